// Files on a medium (see MediaFs.h): the taking of the medium's folder (a
// USB disk's only while it is mounted), the walk beneath it, done in user
// space on every kernel (each step an *at call on the directory before it,
// O_NOFOLLOW throughout), and the exclusive writes and the whole-file writer
// built on it, whose steps pass the file fault point (platform/FaultPoint.h).
#include "platform/MediaFs.h"

#include "platform/BoardFs.h"
#include "platform/FaultPoint.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <fcntl.h>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>

#define COPY_BLOCK 0x10000
#define TEMP_DIGITS 8
#define TEMP_TRIES 64

namespace {

// A descriptor closed on scope exit.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Reset(-1); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }
    int Release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd)
    {
        if (fd_ >= 0) {
            const int e = errno;
            close(fd_);
            errno = e;
        }
        fd_ = fd;
    }

private:
    int fd_;
};

}  // namespace

bool IsMountedDir(const char* dir)
{
    std::string want = dir ? dir : "";
    while (want.size() > 1 && want.back() == '/')
        want.pop_back();
    FILE* m = want.empty() ? nullptr : BoardFopen("/proc/mounts", "r");
    if (!m)
        return false;
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, m)) {
        char dev[256], mnt[256];
        found = std::sscanf(line, "%255s %255s", dev, mnt) == 2 && want == mnt;
    }
    std::fclose(m);
    return found;
}

// The length of the mount point a USB disk's medium lies in
// (MEDIUM_DISK_MOUNTS and a partition's letters and digits), 0 for
// another medium.
static size_t DiskMountLength(const char* medium)
{
    const size_t p = sizeof MEDIUM_DISK_MOUNTS - 1;
    if (std::strncmp(medium, MEDIUM_DISK_MOUNTS, p) != 0)
        return 0;
    size_t n = p;
    while (std::isalnum(static_cast<unsigned char>(medium[n])))
        ++n;
    return n > p && medium[n] == '/' ? n : 0;
}

// Takes the folder of medium (ending in "/"); *taken receives how much of
// medium the folder stands for. A USB disk's folder is taken only while the
// disk is mounted there: its mount point is opened, and then the mount table
// must list it and it must still be the folder the handle holds. A disk
// pulled before or while the handle is taken leaves the bare mount point,
// which is refused (ENODEV); one pulled after leaves the handle on the
// disk's own file system, so nothing reached through it lands in the mount
// point's folder.
static int OpenMediumDir(const char* medium, size_t* taken)
{
    FaultReach(FaultSite::MediumFolder);
    const size_t n = DiskMountLength(medium);
    if (!n) {
        *taken = std::strlen(medium);
        return BoardOpen(medium, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    const std::string mount(medium, n);
    Fd dir(BoardOpen(mount.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        return -1;
    struct stat held, now;
    if (!IsMountedDir(mount.c_str()) || fstat(dir.Get(), &held) != 0 || BoardStat(mount.c_str(), &now) != 0 ||
        held.st_dev != now.st_dev || held.st_ino != now.st_ino) {
        errno = ENODEV;
        return -1;
    }
    *taken = n + 1;
    return dir.Release();
}

// Opens the directory holding path's last component, beneath medium, and
// gives that component's name.
static int OpenParent(const char* medium, const char* path, std::string* name)
{
    const size_t m = medium ? std::strlen(medium) : 0;
    if (!m || medium[m - 1] != '/' || !path || std::strncmp(path, medium, m) != 0) {
        errno = EXDEV;
        return -1;
    }
    size_t taken = 0;
    Fd dir(OpenMediumDir(medium, &taken));
    if (dir.Get() < 0)
        return -1;
    std::string rest(path + taken);
    std::string last;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string::npos)
            j = rest.size();
        const std::string c = rest.substr(i, j - i);
        i = j + 1;
        if (c.empty() || c == ".")
            continue;
        if (c == "..") {
            errno = EXDEV;
            return -1;
        }
        if (!last.empty()) {
            const int next = openat(dir.Get(), last.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                return -1;
            dir.Reset(next);
            struct stat st;
            if (fstat(dir.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return -1;
            }
        }
        last = c;
    }
    if (last.empty()) {
        errno = EINVAL;  // the medium itself has no entry to act on
        return -1;
    }
    *name = last;
    return dir.Release();
}

int MediumOpen(const char* medium, const char* path, int flags, mode_t mode)
{
    std::string name;
    Fd dir(OpenParent(medium, path, &name));
    if (dir.Get() < 0)
        return -1;
    if (flags & O_CREAT)
        flags |= O_EXCL;
    const bool plain = !(flags & O_PATH);
    // Not blocking on a FIFO: only regular files are opened for their data.
    Fd fd(openat(dir.Get(), name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | (plain ? O_NONBLOCK : 0), mode));
    if (fd.Get() < 0)
        return -1;
    if (plain) {
        struct stat st;
        if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return -1;
        }
        if (!(flags & O_NONBLOCK))
            fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
    }
    return fd.Release();
}

FILE* MediumFopen(const char* medium, const char* path)
{
    Fd fd(MediumOpen(medium, path, O_RDONLY));
    if (fd.Get() < 0)
        return nullptr;
    FILE* f = fdopen(fd.Get(), "rb");
    if (f)
        fd.Release();
    return f;
}

int MediumLstat(const char* medium, const char* path, struct stat* st)
{
    std::string name;
    Fd dir(OpenParent(medium, path, &name));
    return dir.Get() < 0 ? -1 : fstatat(dir.Get(), name.c_str(), st, AT_SYMLINK_NOFOLLOW);
}

static int RemoveAt(int dir, const std::string& name)
{
    struct stat st;
    if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    return unlinkat(dir, name.c_str(), 0);
}

int MediumRemove(const char* medium, const char* path)
{
    if (!FaultPass(FaultSite::FileStep))
        return -1;
    std::string name;
    Fd dir(OpenParent(medium, path, &name));
    return dir.Get() < 0 ? -1 : RemoveAt(dir.Get(), name);
}

// Flushes the folder dir to its medium (a rename in it lasts a power cut);
// a step of the file fault point.
static bool FlushFolder(int dir)
{
    if (!FaultPass(FaultSite::FileStep))
        return false;
    Fd folder(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Get() >= 0 && fsync(folder.Get()) == 0;
}

// Renames within one directory; the target absent or a regular file.
static int ReplaceAt(int dir, const std::string& from, const std::string& to)
{
    struct stat st;
    if (fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    return renameat(dir, from.c_str(), dir, to.c_str());
}

int MediumRename(const char* medium, const char* from, const char* to)
{
    if (!FaultPass(FaultSite::FileStep))
        return -1;
    std::string fromName, toName;
    Fd fromDir(OpenParent(medium, from, &fromName));
    if (fromDir.Get() < 0)
        return -1;
    Fd toDir(OpenParent(medium, to, &toName));
    if (toDir.Get() < 0)
        return -1;
    struct stat st;
    if (fstatat(toDir.Get(), toName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
        errno = EEXIST;
        return -1;
    }
    // A file takes its name only once it is on the medium.
    Fd file(openat(fromDir.Get(), fromName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() >= 0 && fstat(file.Get(), &st) == 0 && S_ISREG(st.st_mode) && fsync(file.Get()) != 0)
        return -1;
    if (renameat(fromDir.Get(), fromName.c_str(), toDir.Get(), toName.c_str()) != 0)
        return -1;
    // Done once the new name is on the medium (the old one's folder too).
    struct stat a, b;
    const bool oneFolder = fstat(fromDir.Get(), &a) == 0 && fstat(toDir.Get(), &b) == 0 && a.st_dev == b.st_dev &&
                           a.st_ino == b.st_ino;
    return FlushFolder(toDir.Get()) && (oneFolder || FlushFolder(fromDir.Get())) ? 0 : -1;
}

int MediumMkdir(const char* medium, const char* path, mode_t mode)
{
    std::string name;
    Fd dir(OpenParent(medium, path, &name));
    return dir.Get() < 0 ? -1 : mkdirat(dir.Get(), name.c_str(), mode);
}

bool WriteFully(int fd, const void* data, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (n) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

bool IsMediumTempName(const char* name)
{
    const size_t p = sizeof MEDIUM_TEMP_PREFIX - 1, s = sizeof MEDIUM_TEMP_SUFFIX - 1;
    if (!name || std::strlen(name) != p + TEMP_DIGITS + s || std::strncmp(name, MEDIUM_TEMP_PREFIX, p) != 0 ||
        std::strcmp(name + p + TEMP_DIGITS, MEDIUM_TEMP_SUFFIX) != 0)
        return false;
    for (size_t i = p; i < p + TEMP_DIGITS; ++i)
        if (!std::strchr("0123456789abcdef", name[i]))
            return false;
    return true;
}

// Creates a new temporary file in dir, open for writing; *name its name.
static int CreateTempAt(int dir, std::string* name)
{
    static std::atomic<uint32_t> s_next{static_cast<uint32_t>(getpid()) * 0x9E3779B1u};
    for (int i = 0; i < TEMP_TRIES; ++i) {
        char buf[sizeof MEDIUM_TEMP_PREFIX + TEMP_DIGITS + sizeof MEDIUM_TEMP_SUFFIX];
        std::snprintf(buf, sizeof buf, MEDIUM_TEMP_PREFIX "%08x" MEDIUM_TEMP_SUFFIX,
                      static_cast<unsigned>(s_next.fetch_add(1)));
        const int fd = openat(dir, buf, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            *name = buf;
            return fd;
        }
    }
    return -1;
}

int MediumCreateTemp(const char* medium, const char* path, std::string* temp)
{
    std::string name;
    Fd dir(OpenParent(medium, path, &name));
    if (dir.Get() < 0)
        return -1;
    const size_t n = std::strlen(path);
    if (n < name.size() || std::strcmp(path + n - name.size(), name.c_str()) != 0) {
        errno = EINVAL;  // path does not end in its file's name
        return -1;
    }
    std::string t;
    const int fd = CreateTempAt(dir.Get(), &t);
    if (fd >= 0)
        *temp = std::string(path, n - name.size()) + t;
    return fd;
}

int MediumWriteWhole(const char* medium, const char* path, const MediumFill& fill, MediumWriteMode mode,
                     bool* replaced, const MediumAccept& accept)
{
    std::string name;
    Fd dir(OpenParent(medium, path, &name));
    if (dir.Get() < 0)
        return -1;
    struct stat st;
    const bool existed = fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (existed && (mode == MediumWriteMode::New || !S_ISREG(st.st_mode))) {
        errno = EEXIST;
        return -1;
    }
    if (!FaultPass(FaultSite::FileStep))
        return -1;
    std::string part;
    Fd fd(CreateTempAt(dir.Get(), &part));
    if (fd.Get() < 0)
        return -1;
    const int out = fd.Get();
    bool ok = fill([out](const void* data, size_t n) { return FaultPass(FaultSite::FileStep) && WriteFully(out, data, n); });
    // On the medium before it takes the name: a power cut after the rename
    // finds the whole file.
    if (ok && !(FaultPass(FaultSite::FileStep) && fsync(out) == 0))
        ok = false;
    if (close(fd.Release()) != 0 && ok)
        ok = false;
    if (ok && accept) {
        const size_t n = std::strlen(path);
        ok = accept(std::string(path, n - name.size()) + part);
    }
    if (ok && !FaultPass(FaultSite::FileStep))
        ok = false;
    // A target made meanwhile is not replaced by a new file.
    if (ok && mode == MediumWriteMode::New && fstatat(dir.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        ok = false;
    }
    if (!ok || ReplaceAt(dir.Get(), part, name) != 0) {
        const int e = errno;
        if (FaultPass(FaultSite::FileStep))
            unlinkat(dir.Get(), part.c_str(), 0);
        errno = e;
        return -1;
    }
    // Saved once the new name is on the medium.
    if (!FlushFolder(dir.Get()))
        return -1;
    if (replaced)
        *replaced = existed;
    return 0;
}

int MediumWriteFile(const char* medium, const char* path, const void* data, size_t n)
{
    return MediumWriteWhole(medium, path, [&](const MediumWriter& write) { return write(data, n); });
}

int MediumCopyFile(const char* srcMedium, const char* src, const char* dstMedium, const char* dst, bool* replaced)
{
    Fd in(MediumOpen(srcMedium, src, O_RDONLY));
    if (in.Get() < 0)
        return -1;
    return MediumWriteWhole(
        dstMedium, dst,
        [&](const MediumWriter& write) {
            uint8_t block[COPY_BLOCK];
            for (;;) {
                const ssize_t r = read(in.Get(), block, sizeof block);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r < 0)
                    return false;
                if (r == 0)
                    return true;
                if (!write(block, static_cast<size_t>(r)))
                    return false;
            }
        },
        MediumWriteMode::Replace, replaced);
}

long long MediumFreeBytes(const char* medium)
{
    const size_t m = medium ? std::strlen(medium) : 0;
    if (!m || medium[m - 1] != '/')
        return -1;
    size_t taken = 0;
    Fd dir(OpenMediumDir(medium, &taken));
    struct statfs st;
    if (dir.Get() < 0 || fstatfs(dir.Get(), &st) != 0)
        return -1;
    return static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_bsize);
}
