// Settings persistence over the board's I2C EEPROM and settings files.
//
// tmpParam mirrors what the EEPROM holds; a save writes each byte that differs
// from the mirror and updates the mirror only for bytes that were written, so
// a failed write or a missing node is retried by the next save.
#include "App/SysParamSave.h"

#include "platform/BoardFs.h"
#include "platform/Log.h"
#include "platform/MediaFs.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"
#include "platform/SystemPrintf.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

stSysInfo SysInfo;

static Sys_Param tmpParam;
static int at24fd = -1;
// Save state and change time: set by setters on any thread holding
// param_mutex, read and renewed by the UI loop's save check outside it.
static std::atomic<uint32_t> UpdateEEPROM{eSaveIdle};
static std::atomic<uint32_t> UpdateEEPROMTime{0};
// Channels (bit 0 CH1, bit 1 CH2) with changes not yet applied; set and
// cleared under param_mutex.
static std::atomic<uint32_t> s_pendingApply{0};

static const uint32_t kBothChannels = 3u;
static const uint32_t kSaveDelayMs = 2000u;

static uint32_t ChannelBit(CH_ID ch) { return ch == CH2 ? 2u : 1u; }

// The channels whose settings hold the byte at p: both for a system byte
// and for the sync source, which channel 1's record keeps for both.
static uint32_t ChannelsOf(const uint8_t* p)
{
    if (p == &SysRunParam.CHData[0].SYNC_OnOffInv)
        return kBothChannels;
    for (int i = 0; i < 2; ++i) {
        const uint8_t* c = reinterpret_cast<const uint8_t*>(&SysRunParam.CHData[i]);
        if (p >= c && p < c + sizeof SysRunParam.CHData[i])
            return 1u << i;
    }
    return kBothChannels;
}

void SetUpdataSysEEPROM(const void* data, uint32_t)
{
    ParamMutexAssertHeld();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* first = reinterpret_cast<const uint8_t*>(&SysRunParam);
    if (p >= first && p < first + sizeof SysRunParam) {
        s_pendingApply |= ChannelsOf(p);
        UpdateEEPROM = eSaveChanged;
        UpdateEEPROMTime = GetTimems();
    }
}

uint32_t IsUpdateSysParam(uint32_t timer)
{
    return (timer - UpdateEEPROMTime >= kSaveDelayMs) ? UpdateEEPROM.load() : eSaveIdle;
}

bool IsChangePending(CH_ID ch) { return (s_pendingApply & ChannelBit(ch)) != 0; }

void ChangeApplied(CH_ID ch)
{
    s_pendingApply &= ~ChannelBit(ch);
    uint32_t changed = eSaveChanged;
    UpdateEEPROM.compare_exchange_strong(changed, eSaveApplied);
}

// What a state set by hand means for the changes still to apply.
static void PendingFor(uint32_t Flag)
{
    if (Flag == eSaveChanged)
        s_pendingApply |= kBothChannels;
    else if (Flag == eSaveIdle)
        s_pendingApply = 0;
}

void SetUpdateSysParamFlag(uint32_t Flag)
{
    PendingFor(Flag);
    UpdateEEPROM = Flag;
}

void SetUpdateSysParamTime(uint32_t timer)
{
    UpdateEEPROMTime = timer;
}

void SetUpdateSysParamFlagTimer(uint32_t Flag, uint32_t timer)
{
    PendingFor(Flag);
    UpdateEEPROM = Flag;
    UpdateEEPROMTime = timer;
}

void SysParamSaveReset()
{
    UpdateEEPROM = eSaveIdle;
    UpdateEEPROMTime = 0;
    s_pendingApply = 0;
    if (at24fd >= 0)
        close(at24fd);
    at24fd = -1;
    std::memset(&tmpParam, 0, sizeof tmpParam);
    std::memset(&SysInfo, 0, sizeof SysInfo);
}
KRV_POWER_UP_RESET(Core, SysParamSaveReset);

int openAt24()
{
    if (at24fd >= 0)
        return 1;
    SystemPrintf("echo 60 > /sys/class/gpio/export");
    SystemPrintf("echo out > /sys/class/gpio/gpio60/direction");
    SystemPrintf("echo 0 > /sys/class/gpio/gpio60/value");
    at24fd = BoardOpen(EEPROM_PATH, O_RDWR | O_SYNC);
    if (at24fd < 0) {
        LOG_ERROR(kLogSys, "open %s error\n", EEPROM_PATH);
        return 0;
    }
    return 1;
}

int LoadFromAt24(void* pdata)
{
    if (!openAt24())
        return 0;
    ssize_t n = pread(at24fd, pdata, sizeof(Sys_Param), 0);
    return n < 0 ? 0 : static_cast<int>(n);
}

int SaveToAt24(void* pOlddata, const void* pNewdata, int force)
{
    if (!openAt24())
        return 0;
    uint8_t* oldb = static_cast<uint8_t*>(pOlddata);
    const uint8_t* newb = static_cast<const uint8_t*>(pNewdata);
    const int size = static_cast<int>(sizeof(Sys_Param));
    int ok = 1;
    if (force) {
        ssize_t ret = pwrite(at24fd, newb, size, 0);
        if (ret != size) {
            LOG_ERROR(kLogSys, "pwrite error ret:%d = sizeof(HardWareInfo):%d", static_cast<int>(ret), size);
            ok = 0;
        } else {
            std::memcpy(oldb, newb, size);
        }
        return ok;
    }
    for (int i = 0; i < size; ++i) {
        if (newb[i] == oldb[i])
            continue;
        if (pwrite(at24fd, &newb[i], 1, i) == 1)
            oldb[i] = newb[i];
        else
            ok = 0;
    }
    return ok;
}

int SaveRunParm()
{
    MakeRunParmHead(&SysRunParam);
    return SaveToAt24(&tmpParam, &SysRunParam, 0);
}

int LoadRunParm()
{
    std::memset(&tmpParam, 0, sizeof tmpParam);
    int n = LoadFromAt24(&tmpParam);
    LOG_INFO(kLogSys, "read eeprom len:%d / %d\n", n, static_cast<int>(sizeof(Sys_Param)));
    return CheckRunParm(&tmpParam, static_cast<int>(sizeof(Sys_Param)));
}

int AutoSaveRunParmFile()
{
    const uint32_t t = GetTimems();
    if (IsUpdateSysParam(t)) {
        // Cleared whether or not the EEPROM took every byte: the next change
        // tries again, and rewrites every byte the EEPROM does not hold yet
        // (the mirror keeps only the bytes written).
        {
            ParamLock guard;
            SaveRunParm();
            UpdateEEPROM = eSaveIdle;
        }
        UpdateEEPROMTime = t;
    }
    return 1;
}

int SaveRunParmFile(const char* filename, const char* medium)
{
    FILE* f = nullptr;
    if (medium) {
        const int fd = MediumOpen(medium, filename, O_RDWR | O_CREAT);
        f = fd >= 0 ? fdopen(fd, "wb+") : nullptr;
        if (fd >= 0 && !f)
            close(fd);
    } else {
        f = BoardFopen(filename, "wb+");
    }
    if (!f) {
        LOG_ERROR(kLogSys, "Open filse faild\n");
        return 0;
    }
    MakeRunParmHead(&SysRunParam);
    size_t n = std::fwrite(&SysRunParam, 1, sizeof SysRunParam, f);
    int closed = std::fclose(f);
    const bool ok = n == sizeof SysRunParam && closed == 0;
    if (!ok && medium)
        MediumRemove(medium, filename);  // no half image left behind
    SystemPrintf("sync");
    return ok ? 1 : 0;
}

int LoadRunParmFile(const char* filename, const char* medium)
{
    // Through the medium's open: a listed name that became a link or a FIFO
    // since is refused at once (the caller holds param_mutex).
    std::string folder;
    if (!medium) {
        const char* slash = filename ? std::strrchr(filename, '/') : nullptr;
        if (!slash)
            return 0;
        folder.assign(filename, static_cast<size_t>(slash - filename) + 1);
        medium = folder.c_str();
    }
    FILE* f = MediumFopen(medium, filename);
    if (!f) {
        LOG_ERROR(kLogSys, "settings file %s not opened: %s\n", filename ? filename : "", std::strerror(errno));
        return 0;
    }
    static uint8_t image[sizeof(Sys_Param)];
    size_t n = std::fread(image, 1, sizeof image, f);
    std::fclose(f);
    if (n < sizeof image)
        return 0;
    return CheckRunParm(image, static_cast<int>(sizeof image));
}

void LoadSysInfo()
{
    FILE* f = BoardFopen("/home/SYSINFO", "rb");
    if (f) {
        std::memset(&SysInfo, 0, sizeof SysInfo);
        char* fields[5] = {SysInfo.Model, SysInfo.Software, SysInfo.Hardware, SysInfo.Http, SysInfo.EN};
        char line[128];
        for (char* field : fields) {
            if (!std::fgets(line, sizeof line, f))
                break;
            line[std::strcspn(line, "\r\n")] = '\0';
            const char* p = line;
            while (static_cast<unsigned char>(*p) >= 0x80)
                ++p;
            std::snprintf(field, 32, "%.31s", p);
        }
        std::fclose(f);
    }
    std::memset(SysInfo.Software, 0, sizeof SysInfo.Software);
    std::strcpy(SysInfo.Software, SOFTWARE_VERSION);
}
