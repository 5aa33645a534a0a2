// Board file system.
//
// The firmware names files by their paths on the instrument ("/home/SYSINFO",
// "/AppData/Local.cal", "/dev/fpga", ...). These calls take such board paths;
// the platform layer decides where they live (the real root on the board, the
// sandbox root of the simulated board on a PC). Nothing else maps paths.
#pragma once

#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Host path of a board path (absolute board paths only; others are returned
// unchanged). For platform code that hands a path to the operating system.
std::string BoardPath(const char* path);

FILE* BoardFopen(const char* path, const char* mode);
int BoardOpen(const char* path, int flags, mode_t mode = 0);
int BoardAccess(const char* path, int mode);
int BoardStat(const char* path, struct stat* st);
DIR* BoardOpendir(const char* path);
int BoardMkdir(const char* path, mode_t mode);
int BoardRemove(const char* path);
int BoardRename(const char* from, const char* to);
