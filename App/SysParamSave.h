// Settings persistence: the EEPROM copy of the record (changed bytes only,
// 2000 ms after the last change, with a second copy that keeps the record
// through a cut save), settings files and the identity strings.
#pragma once

#include "App/SysParam.h"

#include <cstdint>

struct stSysInfo {
    char Model[32];
    char Software[32];
    char Hardware[32];
    char Http[32];
    char EN[32];
};
extern stSysInfo SysInfo;

#define SOFTWARE_VERSION "V2.01.10"
#define EEPROM_PATH "/sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom"

// Save state of the record. Any state but eSaveIdle lets the UI loop save
// once 2000 ms have passed since the last change.
enum SaveState : uint32_t {
    eSaveIdle = 0,              // nothing to save
    eSaveChanged = 1,           // a setting changed
    eSaveApplied = 3,           // an apply step ran since; the save is still due
    eSaveReset = 0xFFFFFFFFu,   // the record was reset to its defaults
};

// Save scheduling
void SetUpdataSysEEPROM(const void* data, uint32_t size);
// The save state once 2000 ms have passed since the last change at time
// timer, else eSaveIdle.
uint32_t IsUpdateSysParam(uint32_t timer);
void SetUpdateSysParamFlag(uint32_t Flag);
void SetUpdateSysParamTime(uint32_t timer);
void SetUpdateSysParamFlagTimer(uint32_t Flag, uint32_t timer);
int AutoSaveRunParmFile();
// Saves a pending change at once, whatever the clock says (the end of the
// run: a quit or the power-off).
void SaveRunParmNow();

// Changes not yet applied to a channel's outputs, whatever the clock says.
// A mark sets them for the channel whose record holds the changed byte (both
// channels for a system-wide byte, and for SetUpdateSysParamFlag(
// eSaveChanged)); the apply step clears them for each channel it programmed
// (ChangeApplied, which also turns eSaveChanged into eSaveApplied);
// SetUpdateSysParamFlag(eSaveIdle) clears them all.
bool IsChangePending(CH_ID ch);
void ChangeApplied(CH_ID ch);
// Power-up state: no save due, the EEPROM node closed and its mirror
// cleared, no identity strings.
void SysParamSaveReset();

// EEPROM
int openAt24();
int LoadFromAt24(void* pdata);
int SaveToAt24(void* pOlddata, const void* pNewdata, int force);
// Writes the second copy, then the changed bytes at byte 0 (byte 0 first
// where it does not hold the copy's image: a save cut or failed in it); 0
// when the node is missing or a byte was not written (the save is then
// still due).
int SaveRunParm();
// The second copy when it passes its checks (byte 0 then brought to its
// image), else the record at byte 0.
int LoadRunParm();

// Settings files
// Takes over the image of a settings file, opened beneath medium (null: the
// file's folder; platform/MediaFs.h): 1 when it was taken.
int LoadRunParmFile(const char* filename, const char* medium = nullptr);
// Written whole (platform/MediaFs.h): with a medium (a directory ending in
// "/", the USB disk) a new file beneath it, nothing replaced; else within
// the file's own folder, a regular file replaced. No link is followed, and a
// failed or cut write leaves the old file or none.
int SaveRunParmFile(const char* filename, const char* medium = nullptr);

// Identity
void LoadSysInfo();
