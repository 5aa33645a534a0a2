// Settings persistence over the board's I2C EEPROM and settings files.
//
// tmpParam mirrors what the EEPROM holds at byte 0; a save writes each byte
// that differs from the mirror and updates the mirror only for bytes that
// were written, so a failed write is retried by the next save.
//
// A save cut at any byte (a power cut, a kill) must not cost the record, so
// the EEPROM keeps a second copy beyond the record when the part is large
// enough (kCopyOffset), else the copy is the file kCopyFile, written whole.
// The copy is the image, a CRC-32 over every byte of it (the record's own
// check value covers only every other byte), and then the full CRC-32 of the
// image byte 0 held when the copy was written, with a CRC-32 binding that
// to the copy. A save writes the copy first, then byte 0; while byte 0's
// bytes change its first byte holds no mark, so a cut among them leaves no
// whole record there. The start takes the copy only when byte 0 holds no
// whole record, or holds the image the copy's save replaced (the cut came
// before byte 0 was written), or the copy carries no replaced image (one
// written before the copy did, which is never older than byte 0). A whole
// record at byte 0 that is neither was written by another writer (a
// firmware without the copy, a service tool): it is taken, and the copy
// brought to it. Where the copy holds and byte 0 does not (a save cut or
// failed in it), the start brings byte 0 to the copy, and a save writes
// byte 0 before the copy.
#include "App/SysParamSave.h"

#include "common/Crc.h"
#include "platform/BoardEeprom.h"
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
// The second copy: the image, then (each little-endian) Crc32Bytes of it,
// Crc32Bytes of the image byte 0 held before it, and Crc32Bytes of all
// that. A copy of kOldCopySize bytes carries no replaced image.
static const size_t kOldCopySize = sizeof(Sys_Param) + 4;
static const size_t kCopySize = kOldCopySize + 8;
// What the first byte of byte 0 holds while the record's bytes change (the
// mark's first byte is 0xEF).
static const uint8_t kNoMark = 0x00;
// Mirror of the second copy (kCopyOffset of the EEPROM, or kCopyFile).
static uint8_t tmpCopy[kCopySize];
static int at24fd = -1;
static const off_t kCopyOffset = 2048;
static const char* const kCopyDir = "/AppData/";
static const char* const kCopyFile = "/AppData/SysParam.bak";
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
    std::memset(tmpCopy, 0, sizeof tmpCopy);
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
    at24fd = EepromOpen(EEPROM_PATH);
    if (at24fd < 0) {
        LOG_ERROR(kLogSys, "open %s error\n", EEPROM_PATH);
        return 0;
    }
    return 1;
}

// Whether the part has room for the copy beyond the record (the node open).
static bool CopyInEeprom()
{
    return EepromSize(at24fd) >= static_cast<long long>(kCopyOffset + kCopySize);
}

int LoadFromAt24(void* pdata)
{
    if (!openAt24())
        return 0;
    ssize_t n = EepromRead(at24fd, pdata, sizeof(Sys_Param), 0);
    return n < 0 ? 0 : static_cast<int>(n);
}

// Writes the bytes of newb[size] that differ from the mirror oldb at base + i
// of the EEPROM; the mirror takes each byte written. 1 when every byte was.
// Where most bytes differ (a blank or foreign part) the region is written in
// one transfer, which the part takes a page at a time, instead of a byte
// write cycle for each.
static int WriteChangedBytes(off_t base, uint8_t* oldb, const uint8_t* newb, size_t size)
{
    size_t changed = 0;
    for (size_t i = 0; i < size; ++i)
        changed += newb[i] != oldb[i];
    if (changed > size / 2) {
        const ssize_t n = EepromWrite(at24fd, newb, size, base);
        if (n > 0)
            std::memcpy(oldb, newb, static_cast<size_t>(n));
        if (n == static_cast<ssize_t>(size))
            return 1;
    }
    int ok = 1;
    for (size_t i = 0; i < size; ++i) {
        if (newb[i] == oldb[i])
            continue;
        if (EepromWriteByte(at24fd, base + static_cast<off_t>(i), newb[i]))
            oldb[i] = newb[i];
        else
            ok = 0;
    }
    return ok;
}

int SaveToAt24(void* pOlddata, const void* pNewdata, int force)
{
    if (!openAt24())
        return 0;
    uint8_t* oldb = static_cast<uint8_t*>(pOlddata);
    const uint8_t* newb = static_cast<const uint8_t*>(pNewdata);
    const int size = static_cast<int>(sizeof(Sys_Param));
    if (force) {
        ssize_t ret = EepromWrite(at24fd, newb, sizeof(Sys_Param), 0);
        if (ret != size) {
            LOG_ERROR(kLogSys, "pwrite error ret:%d = sizeof(HardWareInfo):%d", static_cast<int>(ret), size);
            return 0;
        }
        std::memcpy(oldb, newb, sizeof(Sys_Param));
        return 1;
    }
    if (std::memcmp(oldb, newb, sizeof(Sys_Param)) == 0)
        return 1;
    // Byte 0 without its mark until every other byte is written.
    uint8_t unmarked[sizeof(Sys_Param)];
    std::memcpy(unmarked, newb, sizeof unmarked);
    unmarked[0] = kNoMark;
    return WriteChangedBytes(0, oldb, unmarked, sizeof unmarked) && WriteChangedBytes(0, oldb, newb, sizeof unmarked);
}

static void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

static uint32_t GetLe32(const uint8_t* p)
{
    return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

static uint32_t ImageCrc(const void* image) { return Crc32Bytes(image, sizeof(Sys_Param), 0); }

// Whether image is a whole record by its own checks.
static bool RecordWhole(const Sys_Param* image) { return image->MARK == DATA_MARK && image->ECC == RunParmEcc(image); }

// A copy of image written while byte 0 holds the image whose CRC-32 is
// replaced.
static void MakeCopy(const Sys_Param* image, uint32_t replaced, uint8_t* copy)
{
    std::memcpy(copy, image, sizeof *image);
    PutLe32(copy + sizeof *image, ImageCrc(image));
    PutLe32(copy + kOldCopySize, replaced);
    PutLe32(copy + kOldCopySize + 4, Crc32Bytes(copy, kOldCopySize + 4, 0));
}

// Whether copy holds a whole record image: its mark, its check value and
// the CRC-32 over every byte.
static bool CopyWhole(const uint8_t* copy)
{
    Sys_Param image;
    std::memcpy(&image, copy, sizeof image);
    return RecordWhole(&image) && GetLe32(copy + sizeof image) == ImageCrc(&image);
}

// Whether a whole copy carries the CRC-32 of the image it replaced (one
// written before it did carries none); *replaced receives it.
static bool CopyReplaced(const uint8_t* copy, uint32_t* replaced)
{
    if (GetLe32(copy + kOldCopySize + 4) != Crc32Bytes(copy, kOldCopySize + 4, 0))
        return false;
    *replaced = GetLe32(copy + kOldCopySize);
    return true;
}

// Whether the copy holds the record and byte 0 another image: no whole
// record, or the one the copy's save replaced (or the copy names none).
static bool CopyHolds()
{
    if (!CopyWhole(tmpCopy) || std::memcmp(&tmpParam, tmpCopy, sizeof tmpParam) == 0)
        return false;
    uint32_t replaced = 0;
    return !RecordWhole(&tmpParam) || !CopyReplaced(tmpCopy, &replaced) || replaced == ImageCrc(&tmpParam);
}

// Brings the second copy to image (byte 0 holding tmpParam); 1 when it
// holds it.
static int SaveCopy(const Sys_Param* image)
{
    uint8_t copy[kCopySize];
    MakeCopy(image, ImageCrc(&tmpParam), copy);
    uint32_t replaced = 0;
    if (std::memcmp(tmpCopy, copy, kOldCopySize) == 0 && CopyReplaced(tmpCopy, &replaced))
        return 1;
    if (CopyInEeprom())
        return WriteChangedBytes(kCopyOffset, tmpCopy, copy, kCopySize);
    if (MediumWriteFile(kCopyDir, kCopyFile, copy, kCopySize) != 0) {
        LOG_ERROR(kLogSys, "settings copy %s not written\n", kCopyFile);
        return 0;
    }
    std::memcpy(tmpCopy, copy, kCopySize);
    return 1;
}

// Reads the second copy into tmpCopy (zeros where none is readable).
static void LoadCopy()
{
    std::memset(tmpCopy, 0, sizeof tmpCopy);
    if (at24fd < 0)
        return;
    if (CopyInEeprom()) {
        EepromRead(at24fd, tmpCopy, kCopySize, kCopyOffset);
        return;
    }
    if (FILE* f = MediumFopen(kCopyDir, kCopyFile)) {
        const size_t n = std::fread(tmpCopy, 1, kCopySize, f);
        if (n != kCopySize && n != kOldCopySize)
            std::memset(tmpCopy, 0, sizeof tmpCopy);
        std::fclose(f);
    }
}

int SaveRunParm()
{
    MakeRunParmHead(&SysRunParam);
    if (!openAt24())
        return 0;
    // The record at byte 0 is touched only while no whole copy older than
    // it can be left: the copy holds the new image, or a copy file that
    // cannot be written is gone (that save is then not kept through a cut;
    // the next one writes the file again). A copy in the EEPROM that took
    // a byte is torn, one that took none the old image: the save waits.
    // Where the copy holds and byte 0 not, byte 0 is written first: the
    // copy, then the one whole image, is kept until byte 0 is whole.
    if (CopyHolds() && !SaveToAt24(&tmpParam, &SysRunParam, 0))
        return 0;
    if (!SaveCopy(&SysRunParam)) {
        if (CopyInEeprom() || (MediumRemove(kCopyDir, kCopyFile) != 0 && errno != ENOENT))
            return 0;
        std::memset(tmpCopy, 0, sizeof tmpCopy);
    }
    return SaveToAt24(&tmpParam, &SysRunParam, 0);
}

int LoadRunParm()
{
    std::memset(&tmpParam, 0, sizeof tmpParam);
    int n = LoadFromAt24(&tmpParam);
    LOG_INFO(kLogSys, "read eeprom len:%d / %d\n", n, static_cast<int>(sizeof(Sys_Param)));
    LoadCopy();
    // Where a byte is not written, a save is due: it ends what this began.
    uint32_t idle = eSaveIdle;
    if (CopyHolds() && CheckRunParm(tmpCopy, static_cast<int>(sizeof(Sys_Param)))) {
        LOG_WARN(kLogSys, "settings record taken from its copy: the last save was cut\n");
        // Byte 0 made whole again, the copy's image.
        Sys_Param image;
        std::memcpy(&image, tmpCopy, sizeof image);
        if (!SaveToAt24(&tmpParam, &image, 0))
            UpdateEEPROM.compare_exchange_strong(idle, eSaveApplied);
        return 1;
    }
    if (!CheckRunParm(&tmpParam, static_cast<int>(sizeof(Sys_Param))))
        return 0;
    if (CopyWhole(tmpCopy) && std::memcmp(&tmpParam, tmpCopy, sizeof tmpParam) != 0) {
        LOG_WARN(kLogSys, "settings record at byte 0 written by another writer: taken, its copy brought to it\n");
        if (!SaveCopy(&tmpParam))
            UpdateEEPROM.compare_exchange_strong(idle, eSaveApplied);
    }
    return 1;
}

// Saves when a change is pending; a save the EEPROM did not take whole stays
// pending and is tried again kSaveDelayMs later. Without the node the state
// is cleared: the next change tries again.
static void SavePending(uint32_t t)
{
    {
        ParamLock guard;
        if (UpdateEEPROM == eSaveIdle)
            return;
        if (SaveRunParm() || at24fd < 0)
            UpdateEEPROM = eSaveIdle;
    }
    UpdateEEPROMTime = t;
}

int AutoSaveRunParmFile()
{
    const uint32_t t = GetTimems();
    if (IsUpdateSysParam(t))
        SavePending(t);
    return 1;
}

void SaveRunParmNow() { SavePending(GetTimems()); }

int SaveRunParmFile(const char* filename, const char* medium)
{
    // A board path without a medium is written within its own folder.
    const char* slash = filename ? std::strrchr(filename, '/') : nullptr;
    const std::string folder = slash ? std::string(filename, slash + 1) : std::string();
    MakeRunParmHead(&SysRunParam);
    const int rc = MediumWriteWhole(
        medium ? medium : folder.c_str(), filename,
        [](const MediumWriter& write) { return write(&SysRunParam, sizeof SysRunParam); },
        medium ? MediumWriteMode::New : MediumWriteMode::Replace);
    if (rc != 0) {
        LOG_ERROR(kLogSys, "Open filse faild\n");
        return 0;
    }
    SystemPrintf("sync");
    return 1;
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
