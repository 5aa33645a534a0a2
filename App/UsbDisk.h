// The USB disk as the menu framework reaches it: the status bar's disk icon,
// the long-OK screenshot and the screenshot's file name. The disk and the
// generic file list belong to the storage pages above this floor
// (Utility/StorageMedia.h, Utility/FileBrowser.h), which hand in the
// functions behind these as the program loads. Without them there is no
// disk. Callers hold param_mutex, as for the functions behind.
#pragma once

#include <string>

// 0 while a disk is usable (a settled hot-plugged partition adopted first),
// else -1.
int UsbDiskInserted();
// The disk's directory with its trailing "/", "" without a disk.
std::string UsbDiskDir();
// The first name base + 000..998 + ext that no ext file of dir has (the
// "998" name when all are taken), in a static buffer.
const char* FreeFileName(const char* dir, const char* base, const char* ext);

void SetUsbDiskHooks(int (*inserted)(), std::string (*dir)());
void SetFreeFileNameHook(const char* (*freeName)(const char* dir, const char* base, const char* ext));
