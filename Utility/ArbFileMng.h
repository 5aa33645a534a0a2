// The arbitrary-file manager of the System page ("Arb\nManage"): lists the
// arbitrary-waveform files of the internal storage or of the USB disk as the
// selector does (BaseWave/ArbSelect.h: two levels of sub-folders, the same
// numbering, names and drawing), deletes internal files, imports files from
// the disk and exports them to it (into the top folder), with a free-space
// check and a progress bar; a copy or deletion that fails is reported with a
// tip. Its closed cell shows the internal storage's use, walked only when
// the storage changed, not at every redraw.
//
// Names come from the media: each is checked to be a plain path below its
// medium before it enters a command (quoted), and one that fails is skipped
// (and reported as not copied or deleted). Sizes are 64-bit. Runs under
// param_mutex on the UI thread; copies block it and draw their progress
// straight to the screen.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

#include <string>
#include <vector>

extern const CstMixParam ArbManage;

// Capacity taken for the internal flash, whose used space is the sum of its
// files' sizes.
#define INTERNAL_FLASH_DIR "/InternalFlash/"
#define INTERNAL_FLASH_BYTES 20971520ull
// Entries a page of the file list.
#define ARB_MANAGE_PAGE 5

struct ArbManageState {
    int medium = 1;        // media offered: 1 internal only, 2 with the USB disk
    int mediumIndex = 0;   // 0 internal, 1 external
    int selectmedium = -1; // -1 the medium list, else the file list
    int select = 0;        // highlighted file
    int lastKey = -1;      // last of F1..F5 pressed (its button drawn active)
    std::vector<std::string> files;  // full paths
};
extern ArbManageState ArbMng;

// The internal arbitrary-waveform directory (DIR_INTERNAL).
const char* ArbInternalDir();

void InitArbManage(CH_ID ch);
// Lists the arbitrary-waveform files of a medium's directory.
void ListArbFiles(const char* dir);
// Tip "Delete failed!" when a file could not be deleted.
void DeleteArbFile(int start, int end);
// Tips "Not enough storage space!" (nothing copied), "Copy failed!" (a file
// not copied; the bar then stops short of its end) or "The file is
// overwritten!".
void CopyArbFile(const char* dstDir, int start, int end);

// Capacity and free space of a medium (0 and 0 when unreadable); returns the
// free space.
unsigned long long GetDiskInfo(const char* disk, unsigned long long* pDiskSize,
                               unsigned long long* pFreeSize);
unsigned long long get_dir_size(const char* fpath);
// The closed cell's use of the internal storage is kept from one walk to the
// next: the manager's deletions and copies call InternalUseChanged, and a
// change of the internal folder itself is seen by its modification time.
// InternalUseWalks counts the walks made for it since power-up.
void InternalUseChanged();
unsigned InternalUseWalks();
unsigned long long get_file_size(const char* filename);
// "1023B", "1.0KB", "1.5MB", "2.0GB"; returns the text's length.
int getSaveSizeStr(char* str, unsigned long long v);
// 1 when the medium's free space exceeds the file's size.
int StorageSpaceIsPlenty(const char* disk, const char* file);
// A listed path the manager acts on (deletes and copies run in process,
// beneath the medium, whatever the name holds): below dir, with no empty,
// "." or ".." part.
bool IsPlainArbPath(const std::string& path, const char* dir);

OPT_INFO OnKeyMenuStrArbManage(GUIInfo* ui);
void OnDrawManage(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void DrawButtonsSeletArbManage(CH_ID ch, GUIInfo* ui, const CstMixParam* obj);

// Power-up state: closed, internal medium.
void ArbFileMngReset();
