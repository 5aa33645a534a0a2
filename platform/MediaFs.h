// Files on a medium: the USB disk, the SD card, the internal storage, the
// built-in library, or a working folder of the board.
//
// A medium's files come from outside (a disk from anywhere, uploads from a
// peer), so a path on it is resolved beneath the medium's directory one
// component at a time, following no symbolic link and no "..": whatever
// links the medium holds, nothing written or read through these calls lands
// off it (EXDEV for a path that is not below the medium, ELOOP or ENOTDIR
// for a link on the way). The medium's directory itself is reached through
// the board file system (platform/BoardFs.h) like any board path; a USB
// disk's (below MEDIUM_DISK_MOUNTS) only while the disk is mounted there,
// each call taking it as a handle and then checking that handle against the
// mount table (ENODEV for the bare mount point), so that what is written
// lands on the disk or nowhere, whenever the disk is pulled.
//
// Writes create new files exclusively and replace only regular files; a
// copy goes to a temporary name beside its target and is renamed into place
// when complete, so a failed write leaves no half file behind.
//
// Temporary names are MEDIUM_TEMP_PREFIX, eight hexadecimal digits and
// MEDIUM_TEMP_SUFFIX, whatever the target's name (so any name the medium
// allows can be written): no file list shows them (they end in ".part" and
// hold "~") and no upload can name one (no peer's or disk's name that the
// instrument writes holds "~" or ends in ".part"), so a temporary file is
// never another file, and what a cut write leaves is found by its name
// alone (IsMediumTempName) and removed at start-up.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

#define MEDIUM_TEMP_PREFIX ".~krv"
#define MEDIUM_TEMP_SUFFIX ".part"
// Where USB disks' partitions are mounted: this and the partition's name.
#define MEDIUM_DISK_MOUNTS "/media/sd"

// medium: a board directory path ending in "/"; path: a board path that
// starts with it. Every call returns -1 with errno set on failure.

// open(2) of path beneath medium (O_NOFOLLOW always; O_CREAT only makes a
// new file: O_EXCL is implied).
int MediumOpen(const char* medium, const char* path, int flags, mode_t mode = 0644);
// A regular file beneath medium opened for reading as a stream (no link
// followed, no wait on a FIFO or device); null with errno set.
FILE* MediumFopen(const char* medium, const char* path);
// The entry's status, a link's own (never followed).
int MediumLstat(const char* medium, const char* path, struct stat* st);
// Removes a regular file or a link (the link itself); never a directory.
int MediumRemove(const char* medium, const char* path);
// Renames within the medium; `to` must be absent or a regular file. A
// regular file is flushed to the medium first, and the folder after: 0 only
// once the new name is on the medium.
int MediumRename(const char* medium, const char* from, const char* to);
int MediumMkdir(const char* medium, const char* path, mode_t mode = 0755);
// The whole-file writer: every file the instrument writes is made through
// it. fill writes the content through the writer it is given (false with
// errno set on failure) into a new temporary file beside path; the file is
// flushed to the medium and renamed over path only when fill succeeded, and
// the folder flushed before 0 is returned (a save is done only once its name
// is on the medium; a failed flush returns -1 with the file in place), so
// path holds its old content or the new, never a part; a refused or failed
// write removes the temporary file, and what a cut leaves of one is removed
// at start-up (IsMediumTempName). Replace takes the place of an absent path
// or a regular file; New only of an absent one (EEXIST). accept, when given,
// sees the complete temporary file (its board path) before the rename; false
// refuses it. 0, or -1 with errno (ENOSPC when the medium is full);
// *replaced tells whether path existed.
using MediumWriter = std::function<bool(const void* data, size_t n)>;
using MediumFill = std::function<bool(const MediumWriter& write)>;
using MediumAccept = std::function<bool(const std::string& temp)>;
enum class MediumWriteMode { Replace, New };
int MediumWriteWhole(const char* medium, const char* path, const MediumFill& fill,
                     MediumWriteMode mode = MediumWriteMode::Replace, bool* replaced = nullptr,
                     const MediumAccept& accept = nullptr);
// Writes n bytes to a new or replaced regular file through MediumWriteWhole.
int MediumWriteFile(const char* medium, const char* path, const void* data, size_t n);
// Copies the regular file src (beneath srcMedium) to dst (beneath dstMedium)
// through MediumWriteWhole; *replaced tells whether dst existed before.
int MediumCopyFile(const char* srcMedium, const char* src, const char* dstMedium, const char* dst,
                   bool* replaced = nullptr);
// Writes all n bytes to fd, retrying short writes; false with errno (ENOSPC
// for a write that takes nothing).
bool WriteFully(int fd, const void* data, size_t n);
// Makes a new temporary file in the folder of path (beneath medium) and
// opens it for writing; *temp receives its path. The descriptor, or -1.
int MediumCreateTemp(const char* medium, const char* path, std::string* temp);
// Whether name (a file name, no folder) is a temporary name.
bool IsMediumTempName(const char* name);
// Whether a file system is mounted at dir (a trailing "/" aside), as
// /proc/mounts lists.
bool IsMountedDir(const char* dir);
// Bytes free for the user on the medium's file system; -1 when unknown.
long long MediumFreeBytes(const char* medium);
