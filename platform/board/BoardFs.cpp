// File system of the board: board paths are the real paths.
#include "platform/BoardFs.h"

#include <fcntl.h>
#include <unistd.h>

std::string BoardPath(const char* path)
{
    return path ? path : "";
}

FILE* BoardFopen(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}

int BoardOpen(const char* path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

int BoardAccess(const char* path, int mode)
{
    return ::access(path, mode);
}

int BoardStat(const char* path, struct stat* st)
{
    return ::stat(path, st);
}

DIR* BoardOpendir(const char* path)
{
    return ::opendir(path);
}

int BoardMkdir(const char* path, mode_t mode)
{
    return ::mkdir(path, mode);
}

int BoardRemove(const char* path)
{
    return std::remove(path);
}

int BoardRename(const char* from, const char* to)
{
    return std::rename(from, to);
}
