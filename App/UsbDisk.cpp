// The USB disk's hooks and their defaults: no disk, every name free.
#include "App/UsbDisk.h"

#include <cstdio>

// Routes the USB disk queries through replaceable function pointers; until others are set, the
// defaults report no disk and offer the name numbered 000.
static int NoDisk() { return -1; }
static std::string NoDir() { return std::string(); }
static const char* FirstName(const char*, const char* base, const char* ext)
{
    static char name[128];
    std::snprintf(name, sizeof name, "%s000%s", base, ext);
    return name;
}

// Constant initialisation sets these before dynamic initialisers run, so a hook installed while
// the program loads is not overwritten.
static int (*s_inserted)() = NoDisk;
static std::string (*s_dir)() = NoDir;
static const char* (*s_freeName)(const char*, const char*, const char*) = FirstName;

int UsbDiskInserted() { return s_inserted(); }
std::string UsbDiskDir() { return s_dir(); }
const char* FreeFileName(const char* dir, const char* base, const char* ext) { return s_freeName(dir, base, ext); }

void SetUsbDiskHooks(int (*inserted)(), std::string (*dir)())
{
    s_inserted = inserted;
    s_dir = dir;
}

void SetFreeFileNameHook(const char* (*freeName)(const char*, const char*, const char*)) { s_freeName = freeName; }
