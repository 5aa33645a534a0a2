// Sandbox root of the simulated board and the board file system over it.
#include "platform/BoardFs.h"
#include "platform/sim/SimBoard.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

const char* const kSimEepromPath = "/sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050/eeprom";

static std::mutex s_rootMutex;
static std::string s_root;

// Directories every board has, whatever the seed holds.
static const char* const kBoardDirs[] = {
    "/dev", "/sys/class/gpio", "/sys/class/backlight/pwm-backlight",
    "/sys/devices/platform/omap/omap_i2c.1/i2c-1/1-0050", "/media", "/tmp",
    "/InternalFlash", "/proc/scsi", "/mnt", "/home", "/.sim",
};

// The seed of a new root: "board" beside the program (the build tree links
// the sources' board/ there), else "../share/KRV5000X/board" from the
// program's directory (an installed program). Empty when neither exists.
static fs::path SeedDir()
{
    std::error_code ec;
    const fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (ec)
        return {};
    for (const fs::path& p : {dir / "board", dir.parent_path() / "share" / "KRV5000X" / "board"})
        if (fs::is_directory(p, ec))
            return fs::canonical(p, ec);
    return {};
}

static void SeedRoot(const std::string& root)
{
    std::error_code ec;
    const fs::path marker = fs::path(root) / ".sim" / "seeded";
    if (fs::exists(marker, ec))
        return;
    fs::create_directories(root, ec);
    const fs::path seed = SeedDir();
    if (!seed.empty())
        fs::copy(seed, root, fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    else
        std::fprintf(stderr, "no board seed beside the program: %s starts empty\n", root.c_str());
    for (const char* dir : kBoardDirs)
        fs::create_directories(root + dir, ec);
    const std::string eeprom = root + kSimEepromPath;
    if (!fs::exists(eeprom, ec)) {
        // A blank AT24 part reads 0xFF.
        std::ofstream out(eeprom, std::ios::binary);
        std::string blank(4096, '\xff');
        out.write(blank.data(), static_cast<std::streamsize>(blank.size()));
    }
    std::ofstream(marker.string()) << "seeded\n";
}

const std::string& SimRoot()
{
    std::lock_guard<std::mutex> lock(s_rootMutex);
    if (s_root.empty()) {
        const char* env = std::getenv("KRV_SIM_ROOT");
        std::string root = (env && *env) ? env : "/tmp/KRV5000X-sim";
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        SeedRoot(root);
        s_root = root;
    }
    return s_root;
}

void SimSetRoot(const std::string& root)
{
    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    SeedRoot(r);
    std::lock_guard<std::mutex> lock(s_rootMutex);
    s_root = r;
}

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

FILE* BoardFopen(const char* path, const char* mode)
{
    return std::fopen(BoardPath(path).c_str(), mode);
}

int BoardOpen(const char* path, int flags, mode_t mode)
{
    return ::open(BoardPath(path).c_str(), flags, mode);
}

int BoardAccess(const char* path, int mode)
{
    return ::access(BoardPath(path).c_str(), mode);
}

int BoardStat(const char* path, struct stat* st)
{
    return ::stat(BoardPath(path).c_str(), st);
}

DIR* BoardOpendir(const char* path)
{
    return ::opendir(BoardPath(path).c_str());
}

int BoardMkdir(const char* path, mode_t mode)
{
    return ::mkdir(BoardPath(path).c_str(), mode);
}

int BoardRemove(const char* path)
{
    return std::remove(BoardPath(path).c_str());
}

int BoardRename(const char* from, const char* to)
{
    return std::rename(BoardPath(from).c_str(), BoardPath(to).c_str());
}
