// The LAN page of the Utility menu: eth0's address mode (DHCP or manual), IP
// address, mask, gateway and MAC.
//
// The stored values live in the settings record; the live ones are read from
// the network tools through "/MyTemp/tmp.txt" (GetSystem*), which one lock of
// this module keeps to one reader at a time, so the discovery thread may call
// GetSystemIP while the UI thread reads the others. The address parameters
// are edited in place, digit by digit (gUI.SelectBit is the digit, 0..11);
// a confirmed address is applied to the interface at once in manual mode,
// read back and saved. Choosing DHCP stores zeros and restarts the network
// on the next key this page handles. Everything but GetSystem* runs under
// param_mutex on the UI thread.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

extern const CstHorizontalMenu stPT_HM_ConfigLAN;
extern const CstMixParam LanDHCP, LanIP, LanMask, LanGateway, LanMAC;

// A network restart for DHCP is pending.
extern bool EnRestartNetWorking;

// Live values of eth0 in the stored format; the length, or 0 with ostr as
// it was when the tool output could not be read.
int GetSystemIP(char* ostr, int size);
int GetSystemMask(char* ostr, int size);
int GetSystemLANGate(char* ostr, int size);
int GetSystemMAC(char* ostr, int size);

// Whether the interface runs (a cable is connected): 1 its running flag is
// set, 0 not, or no such interface (a name of 15 characters at most); -1
// when the question could not be asked.
int net_detect(const char* ifname);

// Applies the stored value of one address parameter (manual mode only; a
// malformed value is not applied) and saves the record at once.
void UpdateLANConfig(CH_ID ch, const CstMixParam* obj);
// Start-up and page entry: DHCP copies the live values into the record,
// manual applies each stored value that differs from the live one.
void InitConfigLAN();
void InitHMenusConfigLAN(CH_ID ch, const CstHorizontalMenu* page);

// Editing helpers. CheckLANConfig restores from cbak each group of config
// outside 0..255 (or "000" when cbak's is outside too); groups are hex for
// ':' and decimal otherwise.
void CheckLANConfig(char* config, const char* cbak, char delimit);
// "192.168.001.010" -> "192.168.1.10" (static buffer).
char* DeleteLanCongfigZero(const char* str);
// Character position of digit `index` (0..11), skipping the delimiters.
int GetLANConfigRealeIndex(const char* config, int index, char delimit);
// Well-formed stored address: "%03d.%03d.%03d.%03d" with groups 0..255, or
// for ':' "%02X:%02X:%02X:%02X:%02X:%02X".
bool IsLanAddrWellFormed(const char* s, char delimit);

OPT_INFO OnKeyDHCP(GUIInfo* ui);
OPT_INFO OnkeyLANAddr(GUIInfo* ui);
void OnDrawLANAddr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);

// Power-up state: no restart pending.
void ConfigLANReset();
