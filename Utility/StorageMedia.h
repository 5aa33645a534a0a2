// Storage media of arbitrary waves and other files: the built-in library
// (DIR_LOCAL), the internal storage (DIR_INTERNAL) and a USB disk
// (DIR_EXTERNAL); the detection of the disk at start-up and after a
// hot-plug (with its settle time), the listing of a medium's files into a
// channel's MuxArbFiles record, display names of paths, and bringing a
// channel's arbitrary tables into a loaded state.
//
// Listings walk the directories in process (the directory and two levels of
// subdirectories below it) and sort by full path in byte order; no name
// reaches a shell. DIR_EXTERNAL and USBStoragList are shared with the
// hot-plug thread under USBStoragMutex (platform/Startup.h); listings run
// under param_mutex.
#pragma once

#include "App/SysParam.h"
#include "App/UiChar.h"
#include "BaseWave/ArbFile.h"
#include "platform/MediaFs.h"

#include <climits>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

struct CstMixParam;

#define MEDIUM_DIR_SIZE 128
#define MEDIUM_LOCAL 0
#define MEDIUM_INTERNAL 1
#define MEDIUM_EXTERNAL 2
// Files directly in a medium directory and down to two levels below it.
#define MEDIUM_LIST_DEPTH 3
#define DMAX_ARB_NAME 15
// Settle time of a hot-plugged partition.
#define UDISK_SETTLE_MS 1000

// A name buffer of a channel's file holds any path a listing gives.
static_assert(ARB_NAME_SIZE > MEDIUM_DIR_SIZE + MEDIUM_LIST_DEPTH * (NAME_MAX + 1),
              "a listed path fits a channel's name buffer");

extern char DIR_INTERNAL[MEDIUM_DIR_SIZE];
// The mounted USB disk's directory with a trailing "/", empty while no disk
// is usable.
extern char DIR_EXTERNAL[MEDIUM_DIR_SIZE];

void InitInternalArbDir();
// Start-up detection: 0 a disk was adopted, 1 only NTFS partitions, -1 none.
int UpdateUdisk();
// Adopts a settled hot-plugged partition; 0 while DIR_EXTERNAL is set, else -1.
int IsUdiskInserted();
int UpdateUdiskState();
// DIR_EXTERNAL as it stands now ("" without a disk).
std::string GetExternalDir();
// DIR_EXTERNAL while the disk is mounted there, else "": what is written to
// or read from the disk goes through this, so that nothing lands in the
// mount point's own folder once the disk is gone.
std::string MountedExternalDir();
// Media offered by the selector: 2, or 3 with a usable disk (medium >= 2).
int GetMediumToal(int medium);
// {DIR_LOCAL, DIR_INTERNAL, DIR_EXTERNAL, nullptr}.
const char* const* GetArbFilesDir();
// The medium a board path lies on, for the medium calls of
// platform/MediaFs.h: the longest of the library, the remote-wave folder,
// the internal storage and the USB disk that the path starts with, else the
// path's own folder ("" for a path without "/").
std::string MediumOf(const char* path);

// Calls visit with the path, the name and the status of each entry of the
// board directory `dir` (its path ending in "/") but "." and ".."; the
// status is the entry's own (a symbolic link is not followed, so links are
// never listed as files or walked as folders); an entry whose status cannot
// be read is passed over. false when dir cannot be read.
bool ForEachDirEntry(const std::string& dir,
                     const std::function<void(const std::string& path, const char* name,
                                              const struct stat& st)>& visit);

// Files of `dir` and down to depth levels below it whose names match the
// glob "*" + pattern (each of `patterns`), regular files only, sorted by
// full path in byte order. Shared by the arbitrary-file and generic lists.
std::vector<std::string> ListMediumFiles(const char* dir, const std::vector<std::string>& patterns,
                                         int depth);
// Stores paths in a name buffer and pointer table, growing them to fit.
void StoreNameList(const std::vector<std::string>& names, char*** nameFull, char** namebuffer,
                   int32_t* bufferSize, int32_t* nameSize);

// The arbitrary-waveform files of a medium directory as the selector lists
// them: `fileType` (".?sv") matched down to two levels of subdirectories,
// ".bsv" and ".csv" in lower case kept, sorted by full path.
std::vector<std::string> ListArbFilePaths(const char* dir, const char* fileType);
void UpdateFilterFile(CH_ID ch, const char* fileType, const char* dir);
void UpdateArbFileName(CH_ID ch, const char* dir);
// Listed path, or ARB_DIR_DEFAULT for an index outside the list.
const char* GetArbDir(CH_ID ch, int index);
// Display name: with DisDir the path below DIR_EXTERNAL, else the file name;
// longer than Maxlen as its first and last Maxlen / 2 characters around "*".
const char* DirToName(const char* strDir, int Maxlen, int DisDir);
const char* GetArbName(CH_ID ch, int index);
const UI_CHAR* GetBaseStrArbName(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                                 int* len, char separator);
const UI_CHAR* GetModStrArbName(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                                int* len, char separator);
const UI_CHAR* GetModStrDModeName(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                                  int* len, char separator);

// Init of the arbitrary-file parameters: media count, medium list first.
void InitArbName(CH_ID ch);
// Loads the channel's base (isMod 0) or modulating (1) table when it is not
// valid: the named file on its own medium, else the first library file.
void InitArbMuxStruct(CH_ID ch, int isMod);

// At start-up, before any transfer: removes what cut uploads, copies and
// updates left in the board's own folders (the library, the internal
// storage, the remote waves' folder, the working folder): files under a
// temporary name of the media, the parts and received packages an earlier
// firmware left, and the update's working folder. Nothing else; a USB disk
// is left as it is.
void RemoveCutTransferFiles();

// Power-up state: no internal directory chosen, no disk.
void StorageMediaReset();
