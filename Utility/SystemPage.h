// The System page of the Utility menu: language, reference clock, clock
// output, beep, number format, backlight and USB personality, and the actions
// loading and saving settings files ("Config000.qdf" ... on the USB disk,
// loading also from "/AppData/"), the arbitrary-file manager
// (Utility/ArbFileMng.h), firmware update from the USB disk
// (Utility/UpdatePackage.h), help and About.
//
// The load and update pages list their files into the generic file list
// (Utility/FileBrowser.h) when they open and take its keys: the knob and
// F3/F4 (one entry), F1/F2 (a page back and forward), F5 or OK (take) and F6
// (cancel). Runs under param_mutex on the UI thread.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

#include <string>

extern const CstHorizontalMenu stPT_HM_System;
extern const CstMixParam SysLanguage, SysClkSrc, SysClkOut, SysBeep, SysSplit, SysBackLight,
    LoadSetting, SaveSetting, UpdateSoftware, SysHelp, SysAbout, SysUsbtmc;

#define SETTINGS_BASE "Config"
#define SETTINGS_EXT ".qdf"
#define SETTINGS_DIR "/AppData/"

// Lists of the load page ("/AppData/" then the USB disk; entry 0
// "FactorySet" in front of the files found) and of the update page (the USB
// disk); each directory with two levels of subdirectories.
void InitLoadSetting(CH_ID ch);
// Whether a listed entry of the load page is "FactorySet" (not a file).
bool IsFactorySetEntry(const char* name);
void InitSaveSetting(CH_ID ch);
void InitUpdateSoftware(CH_ID ch);

// Entry "FactorySet" restores the factory settings, any other entry of the
// list loads that file; then the menus are rebuilt and the Menu key queued.
// OptErrFile when the file is refused (nothing changes).
OPT_INFO LoadSettingEntry(int entry);
// Saves the record as the first free "ConfigNNN.qdf" of the USB disk; the
// name in *name. OptFileInexistence without a disk, OptOutOfRange when all
// 999 names are taken, OptErrFile when the write failed; each with its tip.
OPT_INFO SaveSettingFile(std::string* name);
// Verifies and installs the chosen update file. OptErrFile (tip "File
// invalid!") when it is refused; the FPGA device is open again afterwards
// unless the update started.
OPT_INFO UpdateSoftwareFile(GUIInfo* ui, const char* fullname);

OPT_INFO OnKeyMenuStrLoadSetting(GUIInfo* ui);
OPT_INFO OnKeyMenuStrSaveSetting(GUIInfo* ui);
OPT_INFO OnKeyMenuStrUpdateSoftware(GUIInfo* ui);
void OnDrawLoadSetting(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void OnDrawSaveSetting(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void OnDrawUpdateSoftware(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void OnDrawHelp(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void OnDrawAbout(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
OPT_INFO ExeSystem(CH_ID ch);

// Power-up state: empty lists, nothing saved.
void SystemPageReset();
