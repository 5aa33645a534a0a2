// Settings persistence: the EEPROM copy of the record (changed bytes only,
// 2000 ms after the last change), settings files and the identity strings.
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

// Save scheduling
void SetUpdataSysEEPROM(const void* data, uint32_t size);
uint32_t IsUpdateSysParam(uint32_t timer);
void SetUpdateSysParamFlag(uint32_t Flag);
void SetUpdateSysParamTime(uint32_t timer);
void SetUpdateSysParamFlagTimer(uint32_t Flag, uint32_t timer);
int AutoSaveRunParmFile();
// Power-up state: no save due, the EEPROM node closed and its mirror
// cleared, no identity strings.
void SysParamSaveReset();

// EEPROM
int openAt24();
int LoadFromAt24(void* pdata);
int SaveToAt24(void* pOlddata, const void* pNewdata, int force);
int SaveRunParm();
int LoadRunParm();

// Settings files
int LoadRunParmFile(const char* filename);
// With a medium (a directory ending in "/", the USB disk) the file is made
// new beneath it (platform/MediaFs.h): no link is followed, nothing is
// replaced, and a failed write leaves no file.
int SaveRunParmFile(const char* filename, const char* medium = nullptr);

// Identity
void LoadSysInfo();
