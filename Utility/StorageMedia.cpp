// Storage media: the media directories, USB-disk detection, medium listings,
// display names and the loaded state of a channel's arbitrary tables.
#include "Utility/StorageMedia.h"

#include "App/Text.h"
#include "App/UsbDisk.h"
#include "App/WaveData.h"
#include "Utility/ArbFileMng.h"
#include "Utility/FileBrowser.h"
#include "Utility/UpdatePackage.h"
#include "platform/BoardFs.h"
#include "platform/Log.h"
#include "platform/MediaFs.h"
#include "platform/PowerUpRegistry.h"
#include "platform/Startup.h"
#include "platform/TimeUtil.h"
#include "platform/SystemPrintf.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <strings.h>
#include <unistd.h>

// Finds the directories of the internal storage and the USB disk, lists their files, makes display
// names from paths and loads a channel's waveform table when it is not valid. UpdateUdisk sets
// DIR_EXTERNAL from an fdisk listing and IsUdiskInserted from the hot-plug list, both under
// USBStoragMutex; GetExternalDir copies it out under the same lock. Listings run from
// ForEachDirEntry through Walk and ListMediumFiles to StoreNameList, which packs the paths for a
// channel's record or for the generic file list. InitArbMuxStruct uses the disk state and the
// library listing to find a file it can load.
char DIR_INTERNAL[MEDIUM_DIR_SIZE];
char DIR_EXTERNAL[MEDIUM_DIR_SIZE];

#define FDISK_LISTING "/MyTemp/tmp.txt"
#define FDISK_LINE 1024
// Size of DirToName's static buffer, which also limits a display name to 254 characters.
#define NAME_BUFF 256

// Any channel other than CH2 uses record 0.
static structArbFiles& Files(CH_ID ch) { return MuxArbFiles[ch == CH2 ? 1 : 0]; }

static bool IsDir(const char* path)
{
    struct stat st;
    // Null and empty paths give false, so callers can pass the external directory as it is while
    // no disk is set.
    return path && path[0] && BoardStat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Media directories ----

// The SD card's partitions the internal storage may be, by preference.
static const char* const kInternalParts[] = {"mmcblk0p3", "mmcblk0p2", "mmcblk0p1"};

void InitInternalArbDir()
{
    for (const char* part : kInternalParts) {
        const std::string node = std::string("/dev/") + part;
        // The device node is tested, not the mount folder, and the first node that exists wins:
        // with p2 and p1 present the result is "/media/mmcblk0p2/".
        if (BoardAccess(node.c_str(), F_OK) == 0) {
            std::snprintf(DIR_INTERNAL, sizeof DIR_INTERNAL, "/media/%s/", part);
            LOG_INFO(kLogFile, "DIR_INTERNAL:%s\n", DIR_INTERNAL);
            return;
        }
    }
    // With none of the partitions there, a plain folder serves as internal storage and is created
    // when absent.
    std::snprintf(DIR_INTERNAL, sizeof DIR_INTERNAL, "/InternalFlash/");
    if (!IsDir(DIR_INTERNAL))
        BoardMkdir(DIR_INTERNAL, 0755);
    LOG_INFO(kLogFile, "DIR_INTERNAL:%s\n", DIR_INTERNAL);
}

// ---- What cut transfers leave ----

static bool EndsWith(const char* name, const char* tail)
{
    const size_t n = std::strlen(name), t = std::strlen(tail);
    // The length test comes first so that name + n - t cannot point before the name. It is strict:
    // a file called just ".part" does not match, "W1.bsv.part" does, in either case of letters.
    return n > t && strcasecmp(name + n - t, tail) == 0;
}

// Removes the entries of dir (not below it) that `left` takes for leftovers;
// regular files and links only, never followed.
static void RemoveLeftovers(const std::string& dir, bool (*left)(const char* name))
{
    // Paths are collected first and removed afterwards, so the directory does not change while it
    // is being read.
    std::vector<std::string> gone;
    ForEachDirEntry(dir, [&](const std::string& path, const char* name, const struct stat& st) {
        if ((S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) && left(name))
            gone.push_back(path);
    });
    for (const std::string& path : gone) {
        if (MediumRemove(dir.c_str(), path.c_str()) == 0)
            LOG_INFO(kLogFile, "left by a cut transfer, removed: %s\n", path.c_str());
    }
}

// Files of the medium writes (temporary names: platform/MediaFs.h).
static bool IsTempFile(const char* name) { return IsMediumTempName(name); }
// Besides those, the remote waves' folder: parts an earlier firmware wrote
// beside a wave ("NAME.part"; a remote wave's name ends in ".bsv" or ".csv").
static bool IsRemoteWavePart(const char* name) { return IsMediumTempName(name) || EndsWith(name, ".part"); }
// The board's own files: the whole-file writer's temporary files, and the
// calibration file's temporary name of an earlier firmware.
static bool IsAppDataLeftover(const char* name)
{
    return IsMediumTempName(name) || std::strcmp(name, "LocalN.cal.tmp") == 0;
}
// The working folder: update packages received from the PC (under any name
// holding ".bin": received, copied out or their signature), which nothing
// keeps there past the update.
static bool IsUpdateLeftover(const char* name) { return IsMediumTempName(name) || std::strstr(name, ".bin"); }

void RemoveCutTransferFiles()
{
    RemoveLeftovers("/AppData/", IsAppDataLeftover);
    RemoveLeftovers(DIR_LOCAL, IsTempFile);
    RemoveLeftovers(INTERNAL_FLASH_DIR, IsTempFile);
    // Goes through every candidate partition rather than DIR_INTERNAL, so the result does not
    // depend on InitInternalArbDir having run. A folder that cannot be opened is passed over.
    for (const char* part : kInternalParts)
        RemoveLeftovers(std::string("/media/") + part + "/", IsTempFile);
    RemoveLeftovers(ARB_REMOTE_DIR, IsRemoteWavePart);
    RemoveLeftovers(UPDATE_RX_DIR, IsUpdateLeftover);
    struct stat st;
    // The lstat before it avoids starting a shell when there is nothing to remove.
    if (BoardLstat(UPDATE_WORK_DIR, &st) == 0)
        SystemPrintf("rm -rf %s", ShellQuote(UPDATE_WORK_DIR).c_str());
}

// What cut writes left on a disk taken into use: the temporary files of the
// instrument's own writes (names no other writer gives) in its top folder,
// where uploads, copies and settings files go, and the folders below it
// (screenshots); nothing else is touched.
static void RemoveDiskTempFiles(const std::string& disk)
{
    // Depth 2 means the top folder and one level below. The suffix only preselects;
    // IsMediumTempName decides on the bare name.
    for (const std::string& path : ListMediumFiles(disk.c_str(), {MEDIUM_TEMP_SUFFIX}, 2)) {
        const char* name = path.c_str() + path.rfind('/') + 1;
        if (IsMediumTempName(name) && MediumRemove(disk.c_str(), path.c_str()) == 0)
            LOG_INFO(kLogFile, "left by a cut write, removed: %s\n", path.c_str());
    }
}

// Partition names come from tool output and kernel messages: letters and
// digits only.
static bool IsPartitionName(const std::string& s)
{
    // The name is put between "/media/" and "/": 7 + 119 + 1 characters and the terminator fill
    // the 128 bytes exactly, so 119 is the longest name taken.
    if (s.empty() || s.size() >= MEDIUM_DIR_SIZE - 8)
        return false;
    // Letters and digits alone also rule out "/" and "..", so the name cannot lead out of
    // "/media/". The unsigned parameter matters because isalnum is undefined for negative values.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

static void SetExternal(const char* dir)
{
    // The mutex is not recursive, so a caller must not hold it here or in GetExternalDir.
    std::lock_guard<std::mutex> lock(USBStoragMutex);
    if (dir)
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "%s/", dir);
    else
        DIR_EXTERNAL[0] = '\0';
}

std::string GetExternalDir()
{
    // Returns a copy, so the caller's value stays whole while the hot-plug thread changes the
    // buffer.
    std::lock_guard<std::mutex> lock(USBStoragMutex);
    return std::string(DIR_EXTERNAL, strnlen(DIR_EXTERNAL, sizeof DIR_EXTERNAL));
}

int UpdateUdisk()
{
    if (BoardAccess("/proc/scsi/usb-storage", F_OK) != 0) {
        SetExternal(nullptr);
        return -1;
    }
    // A disk already in use is kept as long as its directory exists, without running fdisk again.
    if (IsDir(GetExternalDir().c_str()))
        return 0;
    SystemPrintf("fdisk -l /dev/sd* > " FDISK_LISTING);
    FILE* fp = BoardFopen(FDISK_LISTING, "r");
    if (!fp)
        return -1;
    char line[FDISK_LINE];
    bool first = true, ntfs = false;
    int result = -1;
    // Stops at the first partition that can be used; later ones are not looked at.
    while (result != 0 && std::fgets(line, sizeof line, fp)) {
        if (first) {
            first = false;
            continue;
        }
        if (!std::strstr(line, "/dev/sd"))
            continue;
        const char* sd = std::strstr(line, "sd");
        // Cuts the device name out of the line: "/dev/sda1  2048" gives "sda1", and so the
        // directory "/media/sda1". The colon ends names in lines such as "Disk /dev/sda: 8 GB".
        const std::string name(sd, std::strcspn(sd, " \t:\r\n"));
        const std::string dir = "/media/" + name;
        // The partition counts only if its directory under "/media/" exists.
        if (!IsPartitionName(name) || !IsDir(dir.c_str()))
            continue;
        if (std::strstr(line, "NTFS")) {
            ntfs = true;  // not taken into use
            continue;
        }
        SetExternal(dir.c_str());
        RemoveDiskTempFiles(dir + "/");
        result = 0;
    }
    std::fclose(fp);
    if (result != 0) {
        SetExternal(nullptr);
        // NTFS is reported only when no other partition could be used.
        result = ntfs ? 1 : -1;
    }
    return result;
}

int IsUdiskInserted()
{
    // Filled under the lock and used after it, so that the cleaning of the disk can run unlocked.
    std::string adopted;
    {
        std::lock_guard<std::mutex> lock(USBStoragMutex);
        // Looks for a disk only while none is set, and only once the settle timer has run out.
        if (!DIR_EXTERNAL[0] && USBStoragList.total > 0 && TimerIsOver(USBStoragList.Time)) {
            for (int i = 0; i < USBStoragList.total && i < 10; ++i) {
                char dir[MEDIUM_DIR_SIZE];
                std::memcpy(dir, USBStoragList.DIR[i], sizeof dir);
                dir[sizeof dir - 1] = '\0';
                // A medium path ends with "/": a folder too long for that is passed over.
                const size_t n = std::strlen(dir);
                // The slash and the terminator need two more bytes: a folder of 126 characters
                // fits the 128 bytes, one of 127 does not.
                if (n + 2 > sizeof DIR_EXTERNAL || !IsDir(dir))
                    continue;
                std::memcpy(USBStoragList.bak, dir, sizeof dir);
                // Written directly, since SetExternal would lock the mutex already held here and
                // block.
                std::memcpy(DIR_EXTERNAL, dir, n);
                DIR_EXTERNAL[n] = '/';
                DIR_EXTERNAL[n + 1] = '\0';
                LOG_INFO(kLogFile, "DIR_EXTERNAL:%s\n", DIR_EXTERNAL);
                adopted = DIR_EXTERNAL;
                break;
            }
        }
        // Nothing newly adopted: answers from the current state, still under the lock because it
        // reads DIR_EXTERNAL.
        if (adopted.empty())
            return DIR_EXTERNAL[0] ? 0 : -1;
    }
    // Done once per adoption and outside the lock, so the hot-plug thread does not wait for the
    // walk over the disk.
    RemoveDiskTempFiles(adopted);
    return 0;
}

int UpdateUdiskState() { return IsUdiskInserted(); }

std::string MountedExternalDir()
{
    // Works on one copy, so the directory tested for a mount is the same one that is returned.
    const std::string dir = GetExternalDir();
    return !dir.empty() && IsMountedDir(dir.c_str()) ? dir : "";
}

// The menu framework's view of the disk (App/UsbDisk.h).
static const bool s_diskHooked = (SetUsbDiskHooks(IsUdiskInserted, MountedExternalDir), true);

int GetMediumToal(int medium)
{
    // Called before the medium test on purpose: a settled disk is adopted even when the answer is
    // 2 anyway.
    const bool disk = IsUdiskInserted() >= 0;
    if (medium < 2 || !disk || !IsDir(GetExternalDir().c_str()))
        return 2;
    return 3;
}

const char* const* GetArbFilesDir()
{
    // The entries point at the live buffers, so the table follows later changes. Without a disk
    // the third one is an empty string, which UpdateFileName takes as the end.
    static const char* const kDirs[] = {DIR_LOCAL, DIR_INTERNAL, DIR_EXTERNAL, nullptr};
    return kDirs;
}

std::string MediumOf(const char* path)
{
    if (!path)
        return "";
    const std::string external = GetExternalDir();
    std::string best;
    for (const char* m : {DIR_LOCAL, ARB_REMOTE_DIR, static_cast<const char*>(DIR_INTERNAL), external.c_str()}) {
        const size_t n = strnlen(m, MEDIUM_DIR_SIZE);
        // The length test also rejects empty directories before m[n - 1] is read. The closing
        // slash is part of the comparison, so "/media/sda1/" does not claim "/media/sda10/x.csv".
        if (n > best.size() && m[n - 1] == '/' && std::strncmp(path, m, n) == 0)
            best.assign(m, n);
    }
    // For a path on none of the media its folder is cut out with the slash: "/tmp/a.csv" gives
    // "/tmp/".
    if (best.empty())
        if (const char* slash = std::strrchr(path, '/'))
            best.assign(path, static_cast<size_t>(slash - path) + 1);
    return best;
}

// ---- Listings ----

bool ForEachDirEntry(const std::string& dir,
                     const std::function<void(const std::string& path, const char* name,
                                              const struct stat& st)>& visit)
{
    DIR* d = BoardOpendir(dir.c_str());
    if (!d)
        return false;
    // readdir gives entries in no fixed order; ListMediumFiles sorts afterwards.
    while (const struct dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
            continue;
        const std::string path = dir + e->d_name;
        // A link is listed as a link: none is followed, on a medium or off it.
        struct stat st;
        if (BoardLstat(path.c_str(), &st) == 0)
            visit(path, e->d_name, st);
    }
    closedir(d);
    return true;
}

static void Walk(const std::string& dir, const std::vector<std::string>& globs, int depth,
                 std::vector<std::string>* out)
{
    // Subfolders are walked after the visit has closed this directory, so only one is open at a
    // time however deep the walk goes.
    std::vector<std::string> subdirs;
    ForEachDirEntry(dir, [&](const std::string& path, const char* name, const struct stat& st) {
        if (S_ISDIR(st.st_mode)) {
            // The directory itself counts as one level: depth 3 reaches two levels of subfolders,
            // depth 1 none.
            if (depth > 1)
                subdirs.push_back(path + "/");
            return;
        }
        if (!S_ISREG(st.st_mode))
            return;
        for (const std::string& g : globs)
            if (fnmatch(g.c_str(), name, 0) == 0) {
                out->push_back(path);
                // A file matching several globs is listed once.
                break;
            }
    });
    for (const std::string& s : subdirs)
        Walk(s, globs, depth - 1, out);
}

std::vector<std::string> ListMediumFiles(const char* dir, const std::vector<std::string>& patterns,
                                         int depth)
{
    std::vector<std::string> out;
    if (!dir || !dir[0])
        return out;
    std::string base(dir);
    if (base.back() != '/')
        base += '/';
    std::vector<std::string> globs;
    // An empty pattern becomes "*" and takes every regular file. With no patterns at all, nothing
    // is listed.
    for (const std::string& p : patterns)
        globs.push_back("*" + p);
    Walk(base, globs, depth, &out);
    // std::string compares as unsigned bytes: the board's C-locale order.
    std::sort(out.begin(), out.end());
    return out;
}

void StoreNameList(const std::vector<std::string>& names, char*** nameFull, char** namebuffer,
                   int32_t* bufferSize, int32_t* nameSize)
{
    // Starts at 1 so that an empty list still allocates something and is not mistaken for a
    // failure. "/a" and "/bc" need 1 + 3 + 4 = 8 bytes.
    size_t bytes = 1;
    for (const std::string& n : names)
        bytes += n.size() + 1;
    if (!*namebuffer || bytes > static_cast<size_t>(*bufferSize)) {
        // The old content is not copied, since all names are written anew. Pointers from an
        // earlier listing are invalid after this call.
        std::free(*namebuffer);
        *namebuffer = static_cast<char*>(std::malloc(bytes));
        *bufferSize = *namebuffer ? static_cast<int32_t>(bytes) : 0;
    }
    const size_t entries = std::max<size_t>(names.size(), 1);
    if (!*nameFull || entries > static_cast<size_t>(*nameSize)) {
        std::free(*nameFull);
        *nameFull = static_cast<char**>(std::malloc(entries * sizeof(char*)));
        *nameSize = *nameFull ? static_cast<int32_t>(entries) : 0;
    }
    // A failed allocation leaves a null pointer with size 0; the callers test both pointers and
    // then set their total to 0.
    if (!*namebuffer || !*nameFull)
        return;
    std::memset(*namebuffer, 0, static_cast<size_t>(*bufferSize));
    char* p = *namebuffer;
    for (size_t i = 0; i < names.size(); ++i) {
        // The extra byte copies the terminator, so each table entry is a string of its own within
        // the one buffer.
        std::memcpy(p, names[i].c_str(), names[i].size() + 1);
        (*nameFull)[i] = p;
        p += names[i].size() + 1;
    }
}

// A listed arbitrary file: ".bsv" or ".csv" in lower case, no "?", and no
// line break (it could not be one line of a listing).
static bool IsArbListName(const std::string& path)
{
    // The length test also keeps size() - 4 below from wrapping around.
    if (path.size() <= 4 || path.find_first_of("?\r\n") != std::string::npos)
        return false;
    const std::string ext = path.substr(path.size() - 4);
    return ext == ".bsv" || ext == ".csv";
}

std::vector<std::string> ListArbFilePaths(const char* dir, const char* fileType)
{
    if (!dir || !IsDir(dir))
        return {};
    std::vector<std::string> names = ListMediumFiles(dir, {fileType ? fileType : ""}, MEDIUM_LIST_DEPTH);
    // The glob ".?sv" lets through names such as "x.tsv", which are dropped here. The sorted order
    // is kept.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& n) { return !IsArbListName(n); }),
                names.end());
    return names;
}

void UpdateFilterFile(CH_ID ch, const char* fileType, const char* dir)
{
    structArbFiles& f = Files(ch);
    // Set first, so a missing directory or failed allocation leaves an empty list. Unlike
    // UpdateFileName, each call walks the directory again.
    f.total = 0;
    if (!dir || !IsDir(dir))
        return;
    const std::vector<std::string> names = ListArbFilePaths(dir, fileType);
    StoreNameList(names, &f.NameFull, &f.namebuffer, &f.bufferSize, &f.NameSize);
    f.total = f.NameFull && f.namebuffer ? static_cast<uint32_t>(names.size()) : 0;
}

void UpdateArbFileName(CH_ID ch, const char* dir) { UpdateFilterFile(ch, ".?sv", dir); }

const char* GetArbDir(CH_ID ch, int index)
{
    const structArbFiles& f = Files(ch);
    // The negative test precedes the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<uint32_t>(index) >= f.total || !f.NameFull)
        return ARB_DIR_DEFAULT;
    return f.NameFull[index];
}

const char* DirToName(const char* strDir, int Maxlen, int DisDir)
{
    // Shared by all callers: the next call overwrites the name, so a result to be kept must be
    // copied.
    static char name[NAME_BUFF];
    name[0] = '\0';
    if (!strDir)
        return name;
    const char* s = strDir;
    if (DisDir) {
        const std::string ext = GetExternalDir();
        // A path that is not on the disk stays whole here, with its directories.
        const char* at = ext.empty() ? nullptr : std::strstr(strDir, ext.c_str());
        if (at)
            s = at + ext.size();
    } else if (const char* slash = std::strrchr(strDir, '/')) {
        s = slash + 1;
    }
    // Lengths count characters, not bytes: a UTF-8 name is never cut inside
    // a character.
    auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    const int len = static_cast<int>(std::strlen(s));
    int chars = 0;
    for (int i = 0; i < len; ++i)
        chars += starts(s[i]);
    Maxlen = std::max(1, std::min(Maxlen, NAME_BUFF - 2));
    // Both limits count: a name with few characters but 256 bytes or more would not fit the buffer
    // and is shortened too.
    if (chars <= Maxlen && len < NAME_BUFF) {
        std::memcpy(name, s, static_cast<size_t>(len) + 1);
        return name;
    }
    // Byte offsets after the first half characters and of the last half.
    const int half = Maxlen / 2;
    int head = 0;
    for (int k = 0; k < half && head < len; ++k)
        for (++head; head < len && !starts(s[head]); ++head) {
        }
    int tail = len;
    // Walks back from the end in the same way and stops at head, so the two parts cannot overlap.
    for (int k = 0; k < half && tail > head; ++k)
        for (--tail; tail > head && !starts(s[tail]); --tail) {
        }
    std::snprintf(name, sizeof name, "%.*s*%s", head, s, s + tail);
    return name;
}

const char* GetArbName(CH_ID ch, int index) { return DirToName(GetArbDir(ch, index), DMAX_ARB_NAME, 0); }

static const UI_CHAR* NameStr(const char* path, int* cur, int* len)
{
    // Both are cleared only when both pointers are given; with one of them null the other is left
    // alone.
    if (cur && len)
        *cur = *len = 0;
    return strtwcsUtf8(DirToName(path, DMAX_ARB_NAME, 0));
}

const UI_CHAR* GetBaseStrArbName(CH_ID ch, const CstMixParam*, int, int, int* cur, int* len, char)
{
    return NameStr(Files(ch).BaseArbName, cur, len);
}

const UI_CHAR* GetModStrArbName(CH_ID ch, const CstMixParam*, int, int, int* cur, int* len, char)
{
    return NameStr(Files(ch).ModeArbName, cur, len);
}

const UI_CHAR* GetModStrDModeName(CH_ID ch, const CstMixParam*, int, int, int* cur, int* len, char)
{
    return NameStr(Files(ch).DModeName, cur, len);
}

// ---- Loaded state ----

void InitArbName(CH_ID ch)
{
    structArbFiles& f = Files(ch);
    if (IsUdiskInserted() < 0) {
        f.medium = 2;
        // The library is listed here only without a disk; otherwise the channel's previous list
        // stays.
        UpdateArbFileName(ch, DIR_LOCAL);
    } else {
        f.medium = 3;
    }
    f.selectmedium = -1;
    // The count is taken afresh, so an index left on a disk that is no longer usable goes back to
    // 0.
    if (f.mediumIndex < 0 || f.mediumIndex >= GetMediumToal(f.medium))
        f.mediumIndex = 0;
}

static bool IsFile(const char* path)
{
    struct stat st;
    // Only absolute paths count, so a bare name is not looked up in the current directory.
    return path && path[0] == '/' && BoardStat(path, &st) == 0 && S_ISREG(st.st_mode);
}

void InitArbMuxStruct(CH_ID ch, int isMod)
{
    // A valid table is kept, which makes repeated calls cheap.
    if (ArbWaveDataIsValid(ch, isMod))
        return;
    InitArbName(ch);
    char* name = GetCurArbDir(ch, isMod);
    // The named file on whatever medium it lives, while it is there.
    if (IsFile(name) && LoadArbFile(ch, name, isMod) == OptOK) {
        GetArbThumbnail(ch, name);
        return;
    }
    UpdateArbFileName(ch, DIR_LOCAL);
    char path[ARB_NAME_SIZE];
    // The fallback works on a copy, so the channel keeps its file name unless the other file
    // really loads.
    std::snprintf(path, sizeof path, "%s", name);
    CheckArbFileDir(ch, path);
    if (LoadArbFile(ch, path, isMod) == OptOK) {
        // Copies the whole buffer, so the channel's name must have ARB_NAME_SIZE bytes. If this
        // load fails as well, the name stays and a later call tries again while the table is not
        // valid.
        std::memcpy(name, path, sizeof path);
        GetArbThumbnail(ch, path);
    }
}

void StorageMediaReset()
{
    // Stays empty until InitInternalArbDir chooses a directory again.
    DIR_INTERNAL[0] = '\0';
    DIR_EXTERNAL[0] = '\0';
}
KRV_POWER_UP_RESET(Pages, StorageMediaReset);
