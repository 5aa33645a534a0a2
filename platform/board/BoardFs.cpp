// File system of the board: board paths are the real paths (absolute ones
// only, as on the simulated board).
#include "platform/BoardFs.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// Hands file calls to the C library once the path has proved absolute. A null, empty or relative
// path sets errno to EINVAL and gives the call's usual failure value, nullptr or -1, so callers
// handle it like a failed system call.
static bool Absolute(const char* path)
{
    if (path && path[0] == '/')
        return true;
    errno = EINVAL;
    return false;
}

// Does not check for an absolute path; null becomes an empty string because a std::string must not
// be built from a null pointer.
std::string BoardPath(const char* path)
{
    return path ? path : "";
}

FILE* BoardFopen(const char* path, const char* mode)
{
    return Absolute(path) ? std::fopen(path, mode) : nullptr;
}

int BoardOpen(const char* path, int flags, mode_t mode)
{
    return Absolute(path) ? ::open(path, flags, mode) : -1;
}

int BoardAccess(const char* path, int mode)
{
    return Absolute(path) ? ::access(path, mode) : -1;
}

int BoardStat(const char* path, struct stat* st)
{
    return Absolute(path) ? ::stat(path, st) : -1;
}

int BoardLstat(const char* path, struct stat* st)
{
    return Absolute(path) ? ::lstat(path, st) : -1;
}

int BoardStatfs(const char* path, struct statfs* st)
{
    return Absolute(path) ? ::statfs(path, st) : -1;
}

DIR* BoardOpendir(const char* path)
{
    return Absolute(path) ? ::opendir(path) : nullptr;
}

int BoardMkdir(const char* path, mode_t mode)
{
    return Absolute(path) ? ::mkdir(path, mode) : -1;
}

// remove() deletes files and empty directories alike, while BoardRmdir takes directories only.
int BoardRemove(const char* path)
{
    return Absolute(path) ? std::remove(path) : -1;
}

int BoardRmdir(const char* path)
{
    return Absolute(path) ? ::rmdir(path) : -1;
}

int BoardRename(const char* from, const char* to)
{
    return Absolute(from) && Absolute(to) ? std::rename(from, to) : -1;
}
