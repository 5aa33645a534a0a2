// Services the settings core calls that other modules provide.
//
// Each has a default here until its module exists; the module that provides
// it takes the declaration into its own header and removes the default from
// Services.cpp.
#pragma once

#include "App/OptInfo.h"
#include "App/SysParam.h"
#include "App/TextTable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Power-up state of the defaults below: no disk directory, empty
// file list. A module that takes over
// a service resets its own state in the board's power-up.
void ServicesReset();

// ---- Services of the UI loop and start-up provided by later modules ----
struct GUIInfo;
// Soft keys of a file list (page and line moves, OK, Cancel).
void DrawButtonsSeletFile(GUIInfo* ui);
// Communication threads and the USB personality.
void comm_thread_mng_init();
void qlk_thread_start();
void qlk_thread_destroy();
void comm_thread_exit();
// Storage media.
void InitInternalArbDir();
void UpdateArbFileName(CH_ID ch, const char* dir);
int UpdateUdisk();
// LAN.
void InitConfigLAN();
// eth0's live IPv4 address as text; its length, 0 when there is none.
int GetSystemIP(char* ostr, int size);
// Counter: its switch, polled (switches the counter hardware on a change).
int IsCounterOpen();
// Previews of DSB-AM, SUM and OSK, built from the base and modulating
// previews of the wave-table store.
void GreateModDSBAM(CH_ID ch);
void GreateModSUM(CH_ID ch);
void GreateModSrcOSK(CH_ID ch);
void GreateModOSK(CH_ID ch);
// Arbitrary-waveform files: the point count of a channel's base wave, and
// making sure its base (isMod 0) or modulating (1) table is loaded.
int GetArbPoint(CH_ID ch);
void SetArbWavePiont(CH_ID ch, int Ismod, int wavePiont);
void InitArbMuxStruct(CH_ID ch, int isMod);
// Storage media: the mounted USB disk's directory with a trailing "/", empty
// while no disk is usable; IsUdiskInserted is >= 0 while one is.
extern char DIR_EXTERNAL[128];
int IsUdiskInserted();
// Generic file list: ClearSTFiles empties it; UpdateFileName lists the files
// of the directories (a list ended by a null or empty entry) whose names end
// in the extension `filter`; GetConfigNotUsedName gives the first name
// namebase + 000..998 + strType not in the list (the "998" name when all are
// taken), in a static buffer.
void ClearSTFiles();
void UpdateFileName(CH_ID ch, const char* const* dirs, const char* filter);
char* GetConfigNotUsedName(const char* namebase, const char* strType);

// ---- Remote control: the counter ----
// Frequency counter readings (the channel argument is ignored).
double GetCounterFreq(CH_ID ch);
double GetCounterPeriod(CH_ID ch);
double GetCounterDuty(CH_ID ch);
double GetCounterPWidth(CH_ID ch);
double GetCounterNWidth(CH_ID ch);
