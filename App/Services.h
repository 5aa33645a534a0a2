// Services the settings core calls that other modules provide.
//
// Each has a default here until its module exists; the module that provides
// it takes the declaration into its own header and removes the default from
// Services.cpp.
#pragma once

#include "App/OptInfo.h"
#include "App/SysParam.h"
#include "App/TextTable.h"

#include <cstdint>

// Tips: shows a UI text for 3 s, 0 clears it (caller holds param_mutex).
void SetTip(TEXT_INDEX tip);
extern int SetTipDefaultLast;  // last tip given to the default, until tips exist

// ---- Services of the UI loop and start-up provided by later modules ----
struct GUIInfo;
// Key dispatch and drawing.
void OnKey(GUIInfo* ui);
void OnDraw(GUIInfo* ui);
// Runs the key dispatcher at once with the key word (caller holds
// param_mutex).
void OnKeyImmediately(int key);
// Key words the default OnKey was given, oldest first (the last
// ONKEY_DEFAULT_LOG of them), until key dispatch exists.
#define ONKEY_DEFAULT_LOG 32
extern uint32_t OnKeyDefaultLog[ONKEY_DEFAULT_LOG];
extern int OnKeyDefaultCount;
// Pop-up stack operations (the slots of PopMenu).
int Push(GUIInfo* ui, void (*onKey)(GUIInfo*), void (*onDraw)(GUIInfo*));
int Pop(GUIInfo* ui);
int PopOnKey(GUIInfo* ui);
int PopOnDraw(GUIInfo* ui);
// Key and draw handlers of the vertical menus.
OPT_INFO OnKeyVMenuMain(GUIInfo* ui);
OPT_INFO OnKeyVMenuBase(GUIInfo* ui);
OPT_INFO OnKeyVMod(GUIInfo* ui);
OPT_INFO OnKeyVModCarrier(GUIInfo* ui);
OPT_INFO OnKeyVUtility(GUIInfo* ui);
void OnDrawVMenuMain(GUIInfo* ui);
void OnDrawVMenuBase(GUIInfo* ui);
void OnDrawVMenuUtility(GUIInfo* ui);
// Soft keys of a file list (page and line moves, OK, Cancel).
void DrawButtonsSeletFile(GUIInfo* ui);
// Tip shown now (0 none).
int GetTip();
// Communication threads and the USB personality.
void comm_thread_mng_init();
void scpi_thread_start();
void scpi_thread_destroy();
void qlk_thread_start();
void qlk_thread_destroy();
void comm_thread_exit();
void RunUdpServer(volatile bool& IsRun);
void RunTcpServer(volatile bool& IsRun);
// Storage media.
void InitInternalArbDir();
void UpdateArbFileName(CH_ID ch, const char* dir);
int UpdateUdisk();
// LAN.
void InitConfigLAN();
// Counter: its switch, polled (switches the counter hardware on a change).
int IsCounterOpen();
// Expression page: syntax check; 1 with *index -1 when valid, else 0 with
// *index at the offending character.
int CheckExpStr(const char* text, int* index);
// Previews of the modulation modes, built from the base and modulating
// previews of the wave-table store.
void GreateModAM(CH_ID ch, double ModeDepth);
void GreateModFM(CH_ID ch);
void GreateModPM(CH_ID ch);
void GreateModASK(CH_ID ch);
void GreateModFSK(CH_ID ch);
void GreateModPSK(CH_ID ch);
void GreateModPWM(CH_ID ch);
void GreateModDMODE(CH_ID ch);
void GreateModDSBAM(CH_ID ch);
void GreateModSUM(CH_ID ch);
void GreateModSrcOSK(CH_ID ch);
void GreateModOSK(CH_ID ch);
// Arbitrary-waveform files: the point count of a channel's base wave, and
// making sure its base (isMod 0) or modulating (1) table is loaded.
int GetArbPoint(CH_ID ch);
void SetArbWavePiont(CH_ID ch, int Ismod, int wavePiont);
void InitArbMuxStruct(CH_ID ch, int isMod);
// Previews: plots a 128-point preview as a connected trace from the phase
// (degrees) in the wave area.
void DrawWave(CH_ID ch, const signed char* pbaseWave, int len, double _phase, uint32_t Color);
// Storage media: the mounted USB disk's directory with a trailing "/", empty
// while no disk is usable.
extern char DIR_EXTERNAL[128];
// Generic file list: ClearSTFiles empties it; UpdateFileName lists the files
// of the directories (a list ended by a null or empty entry) whose names end
// in the extension `filter`; GetConfigNotUsedName gives the first name
// namebase + 000..998 + strType not in the list (the "998" name when all are
// taken), in a static buffer.
void ClearSTFiles();
void UpdateFileName(CH_ID ch, const char* const* dirs, const char* filter);
char* GetConfigNotUsedName(const char* namebase, const char* strType);
