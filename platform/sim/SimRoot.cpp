// Root of the simulated board and the board file system inside it.
//
// The root is one directory of the host: absolute, not "/", owned by the user
// running the program and not writable by group or others. It is opened once
// as a directory and filled from the board seed when new. Every board file
// call resolves its path inside that directory: openat2 with RESOLVE_IN_ROOT,
// or, where the kernel or an emulator lacks openat2, the same walk done here
// one component at a time. "..", absolute symbolic links and links that climb
// out all stay in the board; calls that act on a name (mkdir, remove, rename,
// rmdir) resolve its parent that way and use the *at call on it.
#include "platform/BoardFs.h"
#include "platform/Log.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimInternal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <linux/openat2.h>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

const char* const kSimEepromPath = "/sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom";

static const char* const kDefaultRootName = "KRV5000X-sim";
static const int kMaxLinks = 40;          // symbolic links followed in one path, as the kernel
static const size_t kEepromBytes = 4096;  // AT24 part behind the settings record

static std::mutex s_rootMutex;  // guards s_root and s_rootFd
static std::string s_root;
static int s_rootFd = -1;
static std::once_flag s_envOnce;
static std::atomic<bool> s_noOpenat2{false};  // the kernel (or an emulator) lacks it
static std::atomic<bool> s_userWalk{false};   // tests: resolve in user space

// ---- Resolution inside the root --------------------------------------------

// Open directories of a walk below the root, innermost last.
class DirStack {
public:
    explicit DirStack(int root) : root_(root) {}
    ~DirStack() { Clear(); }
    int Top() const { return dirs_.empty() ? root_ : dirs_.back(); }
    void Push(int fd) { dirs_.push_back(fd); }
    void Pop()
    {
        if (!dirs_.empty()) {
            close(dirs_.back());
            dirs_.pop_back();
        }
    }
    void Clear()
    {
        while (!dirs_.empty())
            Pop();
    }

private:
    int root_;
    std::vector<int> dirs_;
};

// Puts the components of path in front of rest, in order ("" and "." dropped).
static void PrependComponents(std::deque<std::string>& rest, const std::string& path)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string c = path.substr(i, j - i);
        if (!c.empty() && c != ".")
            parts.push_back(c);
        i = j + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
}

static bool IsLinkAt(int dir, const char* name)
{
    struct stat st;
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

static bool ReadLinkAt(int dir, const char* name, std::string* target)
{
    char buf[4096];
    ssize_t n = readlinkat(dir, name, buf, sizeof buf);
    if (n < 0 || n == static_cast<ssize_t>(sizeof buf)) {
        if (n >= 0)
            errno = ENAMETOOLONG;
        return false;
    }
    target->assign(buf, static_cast<size_t>(n));
    return true;
}

// RESOLVE_IN_ROOT done in user space: ".." never climbs above the root and an
// absolute link starts again at the root.
static int WalkInRoot(int root, const char* path, int flags, mode_t mode)
{
    const bool followLast = !(flags & O_NOFOLLOW) && !((flags & O_CREAT) && (flags & O_EXCL));
    DirStack dirs(root);
    std::deque<std::string> rest;
    PrependComponents(rest, path);
    int links = 0;
    while (!rest.empty()) {
        const std::string c = rest.front();
        rest.pop_front();
        if (c == "..") {
            dirs.Pop();
            continue;
        }
        if (rest.empty()) {
            int fd = openat(dirs.Top(), c.c_str(), flags | O_NOFOLLOW, mode);
            if (fd >= 0) {
                struct stat st;
                if (!(flags & O_PATH) || !followLast || fstat(fd, &st) != 0 || !S_ISLNK(st.st_mode))
                    return fd;
                close(fd);
            } else if (!followLast || !IsLinkAt(dirs.Top(), c.c_str())) {
                return -1;
            }
        } else {
            int fd = openat(dirs.Top(), c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                return -1;
            struct stat st;
            if (fstat(fd, &st) != 0) {
                close(fd);
                return -1;
            }
            if (S_ISDIR(st.st_mode)) {
                dirs.Push(fd);
                continue;
            }
            close(fd);
            if (!S_ISLNK(st.st_mode)) {
                errno = ENOTDIR;
                return -1;
            }
        }
        // c is a symbolic link to follow.
        std::string target;
        if (++links > kMaxLinks) {
            errno = ELOOP;
            return -1;
        }
        if (!ReadLinkAt(dirs.Top(), c.c_str(), &target))
            return -1;
        if (!target.empty() && target[0] == '/')
            dirs.Clear();
        PrependComponents(rest, target);
    }
    return openat(dirs.Top(), ".", flags, mode);
}

// Opens a board path inside the root directory root.
static int InRootOpen(int root, const char* path, int flags, mode_t mode)
{
    if (root < 0) {
        errno = EBADF;
        return -1;
    }
    if (!path || path[0] != '/') {
        errno = EINVAL;  // board paths are absolute
        return -1;
    }
    if (!(flags & O_PATH))
        flags |= O_LARGEFILE;  // openat2 takes O_PATH with few other flags
    if (!s_noOpenat2 && !s_userWalk) {
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = static_cast<uint64_t>(flags);
        how.mode = ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) ? mode : 0;
        how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
        for (int tries = 0; tries < 8; ++tries) {
            long fd = syscall(SYS_openat2, root, path, &how, sizeof how);
            if (fd >= 0)
                return static_cast<int>(fd);
            if (errno != EAGAIN)
                break;  // EAGAIN: a rename raced the walk
        }
        if (errno != ENOSYS)
            return -1;
        s_noOpenat2 = true;
    }
    return WalkInRoot(root, path, flags, mode);
}

// Opens the directory that holds the last component of a board path and gives
// that component's name. The root itself and the names "." and ".." have no
// entry to act on (EBUSY, EINVAL).
static int OpenParent(int root, const char* path, std::string* name)
{
    if (!path || path[0] != '/') {
        errno = EINVAL;
        return -1;
    }
    std::string p(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const size_t slash = p.rfind('/');
    *name = p.substr(slash + 1);
    if (name->empty()) {
        errno = EBUSY;
        return -1;
    }
    if (*name == "." || *name == "..") {
        errno = EINVAL;
        return -1;
    }
    const std::string dir = slash == 0 ? "/" : p.substr(0, slash);
    return InRootOpen(root, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
}

static int MkdirIn(int root, const char* path, mode_t mode)
{
    std::string name;
    int dir = OpenParent(root, path, &name);
    if (dir < 0) {
        if (errno == EBUSY)
            errno = EEXIST;
        return -1;
    }
    int r = mkdirat(dir, name.c_str(), mode);
    const int e = errno;
    close(dir);
    errno = e;
    return r;
}

// mkdir -p inside the root.
static void MkdirsIn(int root, const std::string& path, mode_t mode)
{
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            MkdirIn(root, path.substr(0, i).c_str(), mode);
}

// Creates a file with the given bytes unless the name exists.
static void CreateFileIn(int root, const char* path, const std::string& bytes)
{
    int fd = InRootOpen(root, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            done += static_cast<size_t>(n);
    }
    close(fd);
}

// ---- The root ----------------------------------------------------------------

// Directories every board has, whatever the seed holds.
static const char* const kBoardDirs[] = {
    "/dev", "/sys/class/gpio", "/sys/class/backlight/pwm-backlight",
    "/sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050", "/media", "/media/mmcblk0p1", "/tmp",
    "/InternalFlash", "/proc/scsi", "/mnt", "/home", "/etc/init.d",
};
// What the sandbox needs in the root: the host's /usr is mounted on usr, with
// the links a merged-/usr system has beside it; mount points for the host's
// null devices and the simulator's own directories (.sim is hidden from
// sandboxed commands but for these).
static const char* const kSandboxDirs[] = {
    "/usr", "/etc/alternatives", "/.sim/board", "/.sim/usb", "/.sim/mmc/mmcblk0p1",
};
static const struct {
    const char* name;
    const char* target;
} kSandboxLinks[] = {
    {"/bin", "usr/bin"}, {"/sbin", "usr/sbin"}, {"/lib", "usr/lib"}, {"/lib64", "usr/lib64"},
};
// Empty files: device mount points and the simulated kernel's files.
static const char* const kEmptyFiles[] = {
    "/dev/null", "/dev/zero", "/dev/urandom", "/proc/mounts",
    "/sys/class/gpio/export", "/sys/class/gpio/unexport",
};

// A data folder of the simulated board ("board", the seed of a new root;
// "sim-system", the simulated system commands): beside the program (the
// build tree links the sources' folders there), else
// "../share/KRV5000X/NAME" from the program's directory (an installed
// program). Empty when neither exists.
std::string SimDataDir(const char* name)
{
    std::error_code ec;
    const fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec)
        return {};
    for (const fs::path& p : {dir / name, dir.parent_path() / "share" / "KRV5000X" / name})
        if (fs::is_directory(p, ec))
            return fs::canonical(p, ec).string();
    return {};
}

// Copies the seed tree into the root; what exists is kept.
static void SeedRoot(int root)
{
    const std::string seed = SimDataDir("board");
    if (seed.empty()) {
        LogWrite(stderr, LogLevel::Warn, kLogSim, "no board seed beside the program: the root starts empty\n");
        return;
    }
    std::error_code ec;
    fs::recursive_directory_iterator it(seed, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string board = "/" + fs::relative(it->path(), seed, ec).string();
        if (it->is_directory(ec)) {
            MkdirIn(root, board.c_str(), 0755);
        } else if (it->is_regular_file(ec)) {
            FILE* in = std::fopen(it->path().c_str(), "rb");
            if (!in)
                continue;
            std::string bytes;
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
                bytes.append(buf, n);
            std::fclose(in);
            CreateFileIn(root, board.c_str(), bytes);
        }
    }
}

// Gives the board what it needs: the seed the first time, the directories
// and sandbox mount points every time.
static void PrepareRoot(int root)
{
    struct stat st;
    const bool seeded = fstatat(root, ".sim/seeded", &st, AT_SYMLINK_NOFOLLOW) == 0;
    MkdirIn(root, "/.sim", 0700);
    if (!seeded)
        SeedRoot(root);
    for (const char* d : kBoardDirs)
        MkdirsIn(root, d, 0755);
    for (const char* d : kSandboxDirs)
        MkdirsIn(root, d, 0755);
    for (const auto& l : kSandboxLinks)
        if (fstatat(root, l.name + 1, &st, AT_SYMLINK_NOFOLLOW) != 0)
            symlinkat(l.target, root, l.name + 1);
    for (const char* f : kEmptyFiles)
        CreateFileIn(root, f, "");
    // A blank AT24 part reads 0xFF.
    CreateFileIn(root, kSimEepromPath, std::string(kEepromBytes, '\xff'));
    if (!seeded)
        CreateFileIn(root, "/.sim/seeded", "seeded\n");
}

// Checks a root and opens it; -1 with the reason in *why.
static int OpenRoot(const std::string& root, std::string* why)
{
    if (root.empty() || root[0] != '/') {
        *why = "not an absolute path";
        return -1;
    }
    for (size_t i = 0; i < root.size();) {
        size_t j = root.find('/', i + 1);
        if (j == std::string::npos)
            j = root.size();
        const std::string c = root.substr(i + 1, j - i - 1);
        if (c == "." || c == "..") {
            *why = "a path with . or .. components";
            return -1;
        }
        i = j;
    }
    if (root == "/") {
        *why = "the host's own root";
        return -1;
    }
    if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        *why = std::string("cannot be created: ") + std::strerror(errno);
        return -1;
    }
    struct stat st, host;
    if (lstat(root.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        *why = "a symbolic link";
        return -1;
    }
    int fd = open(root.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    char buf[160];
    if (fstat(fd, &st) != 0) {
        *why = std::strerror(errno);
    } else if (stat("/", &host) == 0 && st.st_dev == host.st_dev && st.st_ino == host.st_ino) {
        *why = "the host's own root";
    } else if (st.st_uid != geteuid()) {
        std::snprintf(buf, sizeof buf, "owned by user %u, not by the user running the program (%u)",
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(geteuid()));
        *why = buf;
    } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        std::snprintf(buf, sizeof buf, "writable by group or others (mode %03o)",
                      static_cast<unsigned>(st.st_mode & 0777));
        *why = buf;
    } else {
        return fd;
    }
    close(fd);
    return -1;
}

bool SimSetRoot(const std::string& root)
{
    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    std::string why;
    const int fd = OpenRoot(r, &why);
    if (fd < 0) {
        LogWrite(stderr, LogLevel::Error, kLogSim, "KRV5000X: the board root \"%s\" is refused: %s\n", root.c_str(),
                 why.c_str());
        return false;
    }
    PrepareRoot(fd);
    {
        std::lock_guard<std::mutex> lock(s_rootMutex);
        if (s_rootFd >= 0)
            close(s_rootFd);
        s_root = r;
        s_rootFd = fd;
    }
    SimGpioReset();
    SimShellPowerUp();
    return true;
}

void SimRootResolveInUserSpace(bool on)
{
    s_userWalk = on;
}

bool SimDefaultRoot(std::string* root)
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    std::string base;
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        base = "/tmp/krv5000x-" + std::to_string(geteuid());
        if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
            LogWrite(stderr, LogLevel::Error, kLogSim, "KRV5000X: %s cannot be created: %s\n", base.c_str(),
                     std::strerror(errno));
            return false;
        }
    }
    // The folder must be the user's own and private: nobody else may plant or
    // swap what the program writes there.
    struct stat st;
    if (lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IRWXG | S_IRWXO))) {
        LogWrite(stderr, LogLevel::Error, kLogSim,
                 "KRV5000X: %s is not a private folder of this user (it must be a directory of "
                 "the user running the program with mode 0700); set KRV_SIM_ROOT\n",
                     base.c_str());
        return false;
    }
    *root = base + "/" + kDefaultRootName;
    return true;
}

// The root named by KRV_SIM_ROOT, else the default; the program ends when it
// is refused (the board has no file system to run on).
static void OpenRootFromEnvironment()
{
    {
        std::lock_guard<std::mutex> lock(s_rootMutex);
        if (s_rootFd >= 0)
            return;
    }
    const char* env = std::getenv("KRV_SIM_ROOT");
    std::string root;
    if (env && *env)
        root = env;
    else if (!SimDefaultRoot(&root))
        std::exit(2);
    if (!SimSetRoot(root))
        std::exit(2);
}

int SimRootFd()
{
    {
        std::lock_guard<std::mutex> lock(s_rootMutex);
        if (s_rootFd >= 0)
            return s_rootFd;
    }
    std::call_once(s_envOnce, OpenRootFromEnvironment);
    std::lock_guard<std::mutex> lock(s_rootMutex);
    return s_rootFd;
}

const std::string& SimRoot()
{
    SimRootFd();
    std::lock_guard<std::mutex> lock(s_rootMutex);
    return s_root;
}

// ---- Board file calls ----------------------------------------------------------

std::string BoardPath(const char* path)
{
    if (!path || path[0] != '/')
        return path ? path : "";
    const std::string& root = SimRoot();
    if (std::strncmp(path, root.c_str(), root.size()) == 0 &&
        (path[root.size()] == '/' || path[root.size()] == '\0'))
        return path;  // already a host path inside the root
    return root + path;
}

// open(2) flags of an fopen mode.
static int FopenFlags(const char* mode)
{
    int flags = 0;
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: return -1;
    }
    for (const char* m = mode + 1; *m; ++m) {
        if (*m == '+')
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        else if (*m == 'x')
            flags |= O_EXCL;
        else if (*m == 'e')
            flags |= O_CLOEXEC;
    }
    return flags;
}

FILE* BoardFopen(const char* path, const char* mode)
{
    const int flags = mode ? FopenFlags(mode) : -1;
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = InRootOpen(SimRootFd(), path, flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE* f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

int BoardOpen(const char* path, int flags, mode_t mode)
{
    return InRootOpen(SimRootFd(), path, flags, mode);
}

int BoardAccess(const char* path, int mode)
{
    int fd = InRootOpen(SimRootFd(), path, O_PATH | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int r = mode == F_OK ? 0 : faccessat(fd, "", mode, AT_EMPTY_PATH);
    const int e = errno;
    close(fd);
    errno = e;
    return r;
}

// fstat of a board path opened with O_PATH and the given flags.
static int StatIn(const char* path, int flags, struct stat* st)
{
    int fd = InRootOpen(SimRootFd(), path, O_PATH | O_CLOEXEC | flags, 0);
    if (fd < 0)
        return -1;
    int r = fstat(fd, st);
    const int e = errno;
    close(fd);
    errno = e;
    return r;
}

int BoardStat(const char* path, struct stat* st)
{
    return StatIn(path, 0, st);
}

int BoardLstat(const char* path, struct stat* st)
{
    return StatIn(path, O_NOFOLLOW, st);
}

int BoardStatfs(const char* path, struct statfs* st)
{
    int fd = InRootOpen(SimRootFd(), path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int r = fstatfs(fd, st);
    const int e = errno;
    close(fd);
    errno = e;
    return r;
}

DIR* BoardOpendir(const char* path)
{
    int fd = InRootOpen(SimRootFd(), path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    DIR* d = fdopendir(fd);
    if (!d)
        close(fd);
    return d;
}

int BoardMkdir(const char* path, mode_t mode)
{
    return MkdirIn(SimRootFd(), path, mode);
}

// unlinkat on the parent of a board path.
static int UnlinkIn(const char* path, int flags)
{
    std::string name;
    int dir = OpenParent(SimRootFd(), path, &name);
    if (dir < 0)
        return -1;
    int r = unlinkat(dir, name.c_str(), flags);
    if (r != 0 && flags == 0 && errno == EISDIR)
        r = unlinkat(dir, name.c_str(), AT_REMOVEDIR);  // remove() takes empty directories too
    const int e = errno;
    close(dir);
    errno = e;
    return r;
}

int BoardRemove(const char* path)
{
    return UnlinkIn(path, 0);
}

int BoardRmdir(const char* path)
{
    return UnlinkIn(path, AT_REMOVEDIR);
}

int BoardRename(const char* from, const char* to)
{
    std::string fromName, toName;
    const int root = SimRootFd();
    int fromDir = OpenParent(root, from, &fromName);
    if (fromDir < 0)
        return -1;
    int toDir = OpenParent(root, to, &toName);
    if (toDir < 0) {
        close(fromDir);
        return -1;
    }
    int r = renameat(fromDir, fromName.c_str(), toDir, toName.c_str());
    const int e = errno;
    close(fromDir);
    close(toDir);
    errno = e;
    return r;
}
