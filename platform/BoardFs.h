// Board file system.
//
// The firmware names files by their paths on the instrument ("/home/SYSINFO",
// "/AppData/Local.cal", "/dev/fpga", ...). These calls take such board paths,
// always absolute (a relative path is refused with EINVAL); the platform layer
// decides where they live (the real root on the board, the root directory of
// the simulated board on a PC, which no path leaves: "..", symbolic links and
// names from media all resolve inside it).
#pragma once

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

// Host path of a board path, for test helpers: the root joined to the path as
// text (a path that already starts with the root is returned unchanged). It
// resolves nothing; the file calls below never go through it.
std::string BoardPath(const char* path);

FILE* BoardFopen(const char* path, const char* mode);
int BoardOpen(const char* path, int flags, mode_t mode = 0);
int BoardAccess(const char* path, int mode);
int BoardStat(const char* path, struct stat* st);
// The entry's own status: a symbolic link is not followed.
int BoardLstat(const char* path, struct stat* st);
// File-system figures of the medium that holds path.
int BoardStatfs(const char* path, struct statfs* st);
DIR* BoardOpendir(const char* path);
int BoardMkdir(const char* path, mode_t mode);
int BoardRemove(const char* path);
int BoardRmdir(const char* path);
int BoardRename(const char* from, const char* to);
