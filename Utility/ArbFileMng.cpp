// The arbitrary-file manager: media, listing, delete, copy, sizes, drawing.
#include "Utility/ArbFileMng.h"

#include "App/Chrome.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/SoftKeys.h"
#include "App/Text.h"
#include "BaseWave/ArbSelect.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamKinds.h"
#include "ParamStruct/ParamRow.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"
#include "platform/Log.h"
#include "platform/SystemPrintf.h"
#include "platform/BoardFs.h"
#include "platform/MediaFs.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Lists the arbitrary-wave files of the internal storage or a USB disk and lets the user delete,
// import and export them. Keys enter through OnKeyMenuStrArbManage, which first offers the media
// when there are two, then the files; keys that act on files go on to FileAction and from there to
// DeleteArbFile or CopyArbFile. Keys and drawing share ArbMng: selectmedium below 0 means the
// media chooser, mediumIndex 0 the internal storage, and select indexes files. Code here that
// changes a medium must call InternalUseChanged, or the closed cell may keep an old figure.
#define KIB 1024ull
#define MIB (1024ull * 1024ull)
#define GIB (1024ull * 1024ull * 1024ull)
// Pauses of a copy.
#define COPY_PAUSE_MS 10
// Drawing: the use text in the closed cell.
#define USE_TEXT_X 165

ArbManageState ArbMng;

// The closed cell's use figure of the internal storage, kept between walks:
// walked again only when the manager changed the storage, the internal
// directory is another one, or its folder changed (its modification time).
struct InternalUse {
    // False forces a walk at the next drawing of the closed cell, whatever the directory and time
    // say.
    bool valid = false;
    std::string dir;
    struct timespec mtime = {};
    unsigned long long size = 0, free = 0;
    // Counts the walks made since the last reset; InternalUseWalks reports it.
    unsigned walks = 0;
};
static InternalUse s_use;

// Whole objects are assigned, so a field added later is reset too, as long as it has a default.
void ArbFileMngReset()
{
    ArbMng = ArbManageState();
    s_use = InternalUse();
}
KRV_POWER_UP_RESET(Pages, ArbFileMngReset);

const char* ArbInternalDir() { return DIR_INTERNAL; }

// Needs both a disk state of 0 or more and a known directory; 0 counts as present.
static bool DiskUsable() { return IsUdiskInserted() >= 0 && DIR_EXTERNAL[0]; }

// ---- Sizes ----

unsigned long long get_file_size(const char* filename)
{
    // A file that cannot be examined counts as 0 bytes, so a size of 0 does not prove that the
    // file is there.
    struct stat st;
    return BoardStat(filename, &st) == 0 ? static_cast<unsigned long long>(st.st_size) : 0;
}

// Adds up regular files and, by calling itself, sub-folders; entries of other types add nothing.
// fpath must not be null. A folder that cannot be walked is logged and what was counted so far is
// returned, so the sum may be too low.
unsigned long long get_dir_size(const char* fpath)
{
    unsigned long long total = 0;
    std::string dir = fpath;
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    const auto add = [&](const std::string& path, const char*, const struct stat& st) {
        if (S_ISDIR(st.st_mode))
            total += get_dir_size(path.c_str());
        else if (S_ISREG(st.st_mode))
            total += static_cast<unsigned long long>(st.st_size);
    };
    if (!ForEachDirEntry(dir, add))
        LOG_ERROR(kLogFile, "get_dir_size: %s cannot be walked\n", fpath);
    return total;
}

// Returns the free bytes and fills whichever of the two outputs is not null. An unknown, null or
// empty disk gives 0 for both, which callers read as no room.
unsigned long long GetDiskInfo(const char* disk, unsigned long long* pDiskSize,
                               unsigned long long* pFreeSize)
{
    unsigned long long size = 0, free = 0;
    // The internal storage has a fixed capacity, and its use is found by walking the folder. The
    // name must equal INTERNAL_FLASH_DIR exactly; any other goes to the file system's own figures.
    if (disk && !std::strcmp(disk, INTERNAL_FLASH_DIR)) {
        const unsigned long long used = get_dir_size(disk);
        size = INTERNAL_FLASH_BYTES;
        // The numbers are unsigned, so use beyond the capacity has to give 0 and not a huge free
        // size.
        free = used < size ? size - used : 0;
    } else if (disk && disk[0]) {
        struct statfs st;
        if (BoardStatfs(disk, &st) == 0) {
            // Widened before the multiplication, so that block count times block size does not
            // overflow a 32-bit type.
            size = static_cast<unsigned long long>(st.f_blocks) * st.f_bsize;
            free = static_cast<unsigned long long>(st.f_bfree) * st.f_bsize;
        }
    }
    if (pDiskSize)
        *pDiskSize = size;
    if (pFreeSize)
        *pFreeSize = free;
    return free;
}

void InternalUseChanged() { s_use.valid = false; }

unsigned InternalUseWalks() { return s_use.walks; }

// Capacity and free space of the internal storage for the closed cell.
static void InternalUseFigures(unsigned long long* size, unsigned long long* free)
{
    const char* dir = ArbInternalDir();
    struct stat st;
    // A folder that cannot be examined gets time zero. That equals the stored zero at the next
    // drawing, so a missing folder is not walked again each time.
    const struct timespec mtime = BoardStat(dir, &st) == 0 ? st.st_mtim : timespec{};
    if (!s_use.valid || s_use.dir != dir || mtime.tv_sec != s_use.mtime.tv_sec ||
        mtime.tv_nsec != s_use.mtime.tv_nsec) {
        // The walk reads the whole folder tree, too much work to repeat at each redraw of the
        // cell.
        GetDiskInfo(dir, &s_use.size, &s_use.free);
        s_use.valid = true;
        s_use.dir = dir;
        s_use.mtime = mtime;
        ++s_use.walks;
    }
    *size = s_use.size;
    *free = s_use.free;
}

// str must have room for 32 bytes. Units change at powers of 1024: 1023 gives 1023B and 1536 gives
// 1.5KB. Rounding comes after the choice of unit, so 1048575 gives 1024.0KB.
int getSaveSizeStr(char* str, unsigned long long v)
{
    const int cap = 32;
    if (v < KIB)
        return std::snprintf(str, cap, "%lluB", v);
    if (v < MIB)
        return std::snprintf(str, cap, "%0.1fKB", static_cast<double>(v) / KIB);
    if (v >= GIB)
        return std::snprintf(str, cap, "%0.1fGB", static_cast<double>(v) / GIB);
    return std::snprintf(str, cap, "%0.1fMB", static_cast<double>(v) / MIB);
}

int StorageSpaceIsPlenty(const char* disk, const char* file)
{
    // Strictly more than the file's size is asked for; an exact fit is refused.
    return GetDiskInfo(disk, nullptr, nullptr) > get_file_size(file) ? 1 : 0;
}

// ---- Listing ----

bool IsPlainArbPath(const std::string& path, const char* dir)
{
    // True when path is dir followed by plain name parts, so that it cannot climb out of dir. dir
    // has to end in a slash: otherwise the rest begins with one, its first part is empty and the
    // path is refused.
    const size_t n = std::strlen(dir);
    if (!n || path.compare(0, n, dir) != 0 || path.size() == n)
        return false;
    const std::string name = path.substr(n);
    size_t from = 0;
    // The bound includes the end of the string, so a trailing slash yields one last empty part and
    // is refused. For a rest of x/../y the parts are x and then .., where the check fails.
    for (size_t to; from <= name.size(); from = to + 1) {
        to = name.find('/', from);
        if (to == std::string::npos)
            to = name.size();
        const std::string part = name.substr(from, to - from);
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    return true;
}

void ListArbFiles(const char* dir)
{
    // Replaces the whole list, so earlier positions and pointers into it no longer hold; the
    // highlight returns to the first file.
    ArbMng.files = ListArbFilePaths(dir, ".?sv");
    ArbMng.select = 0;
}

static const char* ListedDir() { return ArbMng.mediumIndex ? DIR_EXTERNAL : ArbInternalDir(); }

// ---- Delete and copy ----

static void ClampRange(int* start, int* end)
{
    // Callers may pass a full page or an empty list. With 23 files 20 to 29 becomes 20 to 22; with
    // none the end becomes -1, and loops from start to end do nothing.
    const int n = static_cast<int>(ArbMng.files.size());
    *start = std::max(*start, 0);
    *end = std::min(*end, n - 1);
}

// Deletes the listed files from start to end, both included. ArbMng.files is left as it was, so
// the caller has to list again. One failure does not stop the rest; a single tip reports it at the
// end.
void DeleteArbFile(int start, int end)
{
    ClampRange(&start, &end);
    const char* dir = ListedDir();
    bool failed = false;
    for (int i = start; i <= end; ++i) {
        const std::string& path = ArbMng.files[i];
        // The path must lie beneath the medium being shown; otherwise it is skipped and counted as
        // a failure.
        if (!IsPlainArbPath(path, dir)) {
            LOG_WARN(kLogFile, "Arb manage: %s skipped\n", path.c_str());
            failed = true;
            continue;
        }
        // In process, beneath the medium: a name of any length the list
        // shows, and never a shell line.
        if (MediumRemove(dir, path.c_str()) != 0) {
            LOG_ERROR(kLogFile, "Arb manage: %s not deleted: %s\n", path.c_str(), std::strerror(errno));
            failed = true;
        }
    }
    SystemPrintf("sync");
    // The folder's time does not show changes inside sub-folders, so the stored figure is dropped
    // explicitly.
    InternalUseChanged();
    if (failed)
        SetTip(TI_Err_Delete);
}

// The progress bar at the share of the bytes copied; full only once every
// file was copied.
static void CopyProgress(unsigned long long copied, unsigned long long sum, bool failed)
{
    // Nothing to copy counts as 100, which also avoids a division by zero. After a failure the bar
    // stops at 99, even when the files that failed were empty and the byte counts agree.
    const int percent = sum ? static_cast<int>(copied * 100 / sum) : 100;
    ShowProgressBar(failed ? std::min(percent, 99) : percent);
}

// Whether a medium of a copy is still there: the USB disk while it is
// mounted where it was when the copy began; the board's own media always.
static bool MediumThere(const std::string& medium, const std::string& disk)
{
    // Comparing with the directory noted at the start also catches a disk that came back under
    // another one.
    return medium != disk || MountedExternalDir() == disk;
}

// Copies the listed files from start to end, both included, from the shown medium to dstDir. It
// checks media and space before the first file and the media again before each one. A file that
// fails is counted and the rest go on; one tip at the end reports the failures or, if there were
// none, that a file was overwritten.
void CopyArbFile(const char* dstDir, int start, int end)
{
    ClampRange(&start, &end);
    // Both media as they stand when the copy begins (the disk's directory
    // is cleared when its port goes away).
    const std::string src = ListedDir(), dst = dstDir ? dstDir : "", disk = GetExternalDir();
    // The full size of each file is counted, even where it will replace one on the target.
    unsigned long long sum = 0;
    for (int i = start; i <= end; ++i)
        sum += get_file_size(ArbMng.files[i].c_str());
    // An empty range ends here without a tip, before the checks below could report missing room.
    if (start > end)
        return;
    // An empty destination is how FileAction says that no disk is usable; it gets the same tip as
    // too little space. The total has to be below the free space, not equal to it.
    if (dst.empty() || !MediumThere(src, disk) || !MediumThere(dst, disk) ||
        sum >= GetDiskInfo(dst.c_str(), nullptr, nullptr)) {
        SetTip(TI_NoEnough);
        return;
    }
    ShowProgressBar(0);
    Sleepms(COPY_PAUSE_MS);
    TEXT_INDEX tip = TI_NULL;
    unsigned long long copied = 0;
    int skipped = 0;
    for (int i = start; i <= end; ++i) {
        const std::string& path = ArbMng.files[i];
        // A disk pulled meanwhile: nothing more is copied, so that nothing
        // lands in its mount point's own folder.
        if (!MediumThere(src, disk) || !MediumThere(dst, disk)) {
            LOG_WARN(kLogFile, "Arb manage: %s is gone\n", disk.c_str());
            // Counts this file and all after it: stopping at i = 3 with end = 9 adds 7.
            skipped += end - i + 1;
            break;
        }
        if (!IsPlainArbPath(path, src.c_str())) {
            LOG_WARN(kLogFile, "Arb manage: %s skipped\n", path.c_str());
            ++skipped;
            continue;
        }
        // A file of a sub-folder goes to the top of dstDir. The copy runs in
        // process, beneath both media: a link on either cannot redirect it,
        // and only regular files are replaced.
        const std::string target = dst + path.substr(path.rfind('/') + 1);
        bool replaced = false;
        Sleepms(COPY_PAUSE_MS);
        if (MediumCopyFile(src.c_str(), path.c_str(), dst.c_str(), target.c_str(), &replaced) == 0) {
            copied += get_file_size(path.c_str());
            if (replaced)
                tip = TI_FileOverwritten;
        } else {
            LOG_ERROR(kLogFile, "Arb manage: %s not copied\n", path.c_str());
            ++skipped;
        }
        Sleepms(COPY_PAUSE_MS);
        // Already limited to 99 from the first skipped file on.
        CopyProgress(copied, sum, skipped != 0);
        Sleepms(COPY_PAUSE_MS);
        SystemPrintf("sync");
    }
    // Repeated after the loop because a skipped path or a lost disk leaves the loop body before
    // the bar is updated.
    CopyProgress(copied, sum, skipped != 0);
    Sleepms(COPY_PAUSE_MS);
    SystemPrintf("sync");
    InternalUseChanged();
    if (skipped) {
        LOG_ERROR(kLogFile, "Arb manage: %d of %d files not copied\n", skipped, end - start + 1);
        SetTipCount(TI_Err_Copy, skipped, end - start + 1);
    } else if (tip != TI_NULL) {
        SetTip(tip);
    }
}

// ---- Keys ----

void InitArbManage(CH_ID)
{
    // The number of media, 2 with a usable disk and 1 without; mediumIndex has to stay below it.
    ArbMng.medium = DiskUsable() ? 2 : 1;
    // Starts at the media chooser; the key handler moves on to the files when there is nothing to
    // choose.
    ArbMng.selectmedium = -1;
    if (ArbMng.mediumIndex < 0 || ArbMng.mediumIndex > ArbMng.medium - 1)
        ArbMng.mediumIndex = 0;
    // With the internal storage alone its files are listed at once. With two media the listing
    // waits until one is chosen, in ShowList.
    if (ArbMng.medium == 1) {
        ArbMng.mediumIndex = 0;
        ListArbFiles(ArbInternalDir());
    }
}

// Channel 1's thumbnail of the highlighted file.
static void Thumbnail()
{
    // With an empty list select is 0 but names no file, so a null path is passed.
    const bool listed = ArbMng.select >= 0 && ArbMng.select < static_cast<int>(ArbMng.files.size());
    GetArbThumbnail(CH1, listed ? ArbMng.files[ArbMng.select].c_str() : nullptr);
}

static void ShowList()
{
    // The listing comes first, because it resets the highlight that the thumbnail is taken from.
    ListArbFiles(ListedDir());
    ArbMng.selectmedium = 0;
    Thumbnail();
}

// The file list's soft keys that act on files: import from the disk, or
// delete and export on the internal storage; OK chooses nothing.
static const uint32_t kImportKeys =
    FILE_LIST_KEY(KeyF3) | FILE_LIST_KEY(KeyF4) | FILE_LIST_KEY(KeyF5) | FILE_LIST_KEY(KeyOK);
// Keys named here come back from OnKeyFileList as FileListOwnKey; OK is among them so that it ends
// in FileAction, where it matches no case.
static const uint32_t kInternalKeys = FILE_LIST_KEY(KeyF1) | FILE_LIST_KEY(KeyF2) | kImportKeys;

static void FileAction(uint32_t code)
{
    const int n = static_cast<int>(ArbMng.files.size());
    // First file of the highlighted page. The page's end may lie past the list; copy and delete
    // cut it back.
    const int p = ArbMng.select - ArbMng.select % ARB_MANAGE_PAGE;
    // On the disk F3, F4 and F5 import one file, the page or all files. Below, on the internal
    // storage, F1 to F3 delete in the same three sizes, and F4 and F5 export one or all.
    if (ArbMng.mediumIndex) {
        switch (code) {
        case KeyF3:
            CopyArbFile(ArbInternalDir(), ArbMng.select, ArbMng.select);
            break;
        case KeyF4:
            CopyArbFile(ArbInternalDir(), p, p + ARB_MANAGE_PAGE - 1);
            break;
        case KeyF5:
            CopyArbFile(ArbInternalDir(), 0, n - 1);
            break;
        default:
            break;
        }
        return;
    }
    switch (code) {
    case KeyF1:
    case KeyF2:
    case KeyF3:
        if (n) {
            const int start = code == KeyF1 ? ArbMng.select : code == KeyF2 ? p : 0;
            const int end = code == KeyF1 ? ArbMng.select
                            : code == KeyF2 ? p + ARB_MANAGE_PAGE - 1
                                            : n - 1;
            // Listing again puts the highlight at 0, so the old position is kept and cut to the
            // new list: deleting the last of 5 files moves it from 4 to 3, and an empty list gives
            // 0.
            const int keep = ArbMng.select;
            DeleteArbFile(start, end);
            ListArbFiles(ArbInternalDir());
            ArbMng.select = std::min(keep, std::max(0, static_cast<int>(ArbMng.files.size()) - 1));
        }
        break;
    case KeyF4:
        // Without a usable disk the empty destination makes CopyArbFile show its tip instead of
        // copying.
        CopyArbFile(DiskUsable() ? DIR_EXTERNAL : "", ArbMng.select, ArbMng.select);
        break;
    case KeyF5:
        CopyArbFile(DiskUsable() ? DIR_EXTERNAL : "", 0, n - 1);
        break;
    default:
        break;
    }
}

OPT_INFO OnKeyMenuStrArbManage(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
    // Noted before the key is handled; the branches below go by the view in which the key was
    // pressed.
    const bool media = ArbMng.selectmedium < 0;
    // Remembered for drawing the buttons; the media chooser does not record its keys.
    if (IsInputing(ui) && !media && code <= KeyF5)
        ArbMng.lastKey = static_cast<int>(code);
    // One handler serves both views: it gets either the media or the files as position and count,
    // and the new position is read back from l.index.
    FileList l = {IsInputing(ui), media, media ? ArbMng.mediumIndex : ArbMng.select,
                  media ? ArbMng.medium : static_cast<int>(ArbMng.files.size()),
                  ArbMng.mediumIndex ? kImportKeys : kInternalKeys};
    const FileListEvent e = OnKeyFileList(ui, &l);
    if (e == FileListOpened) {
        InitArbManage(ui->ch);
        ArbMng.lastKey = -1;  // no button of the last visit drawn active
        // A single medium needs no choice, and InitArbManage has already listed its files, so the
        // file view follows directly.
        if (ArbMng.medium == 1) {
            ArbMng.selectmedium = 0;
            Thumbnail();
        }
        return OptOK;
    }
    if (!l.open)
        return OptOK;
    if (media) {
        ArbMng.mediumIndex = l.index;
        if (e == FileListChosen)
            ShowList();
        return OptOK;
    }
    ArbMng.select = l.index;
    if (e == FileListOwnKey)
        FileAction(code);
    // Leaves the file view's state behind at the first file; the next opening sets selectmedium
    // afresh.
    if (e == FileListClosed) {
        ArbMng.select = 0;
        ArbMng.selectmedium = 0;
    } else if (code != KeyRepaintDelay) {
        Thumbnail();
    }
    return OptOK;
}

// ---- Drawing ----

void OnDrawManage(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    // The media may have become fewer since the index was set; going back to the chooser keeps the
    // index within them.
    if (ArbMng.mediumIndex > ArbMng.medium - 1) {
        ArbMng.selectmedium = -1;
        ArbMng.mediumIndex = 0;
    }
    if (!(IsActiveMenu(ui, obj) && IsInputing(ui))) {
        // The value offset has no lasting effect here, since x0 is replaced below by the position
        // of the use text.
        CRct r = DrawParamRow(ch, ui, obj, pos, ParamValueOffset(obj));
        unsigned long long size = 0, free = 0;
        InternalUseFigures(&size, &free);
        char used[32], cap[32], text[80];
        // Used space is the capacity less the free part. For the internal storage free never
        // exceeds size, so the unsigned difference cannot wrap.
        getSaveSizeStr(used, size - free);
        getSaveSizeStr(cap, size);
        std::snprintf(text, sizeof text, "%s/%s", used, cap);
        r.x0 = static_cast<int16_t>(GetRctParam(pos, static_cast<int>(obj->menuType))->x0 +
                                    USE_TEXT_X);
        TxtPainterRect(&r, GUI_TA_L_VC, strtwcs(text), IsActiveMenu(ui, obj) ? TEXT_BRIGHT : TEXT_DIM,
                       0);
        return;
    }
    if (ArbMng.selectmedium < 0) {
        static const TEXT_INDEX kMedia[] = {TI_Internal, TI_External};
        DrawMediumChooser(kMedia, ArbMng.medium, ArbMng.mediumIndex);
        return;
    }
    // The title on one line: the parameter's alias (its name has a line break).
    const MenuTEXT* t = obj->MenuStr(ch, obj);
    // The callback returns a pointer into ArbMng.files, valid until the list is changed.
    DrawFileChooser(CH1, t ? GetText(t->alias) : nullptr, ArbMng.select,
                    static_cast<int>(ArbMng.files.size()),
                    [](int i) { return ArbMng.files[static_cast<size_t>(i)].c_str(); });
}

// A nonzero arrow code wins over the text, so text keys pass 0 for it. The active look follows
// lastKey and not the key now being handled.
static void Button(GUIInfo* ui, int k, int text, int arrow)
{
    const bool active = ArbMng.lastKey == k;
    DrawButtonH(ColorChannel(ui), k, active);
    const CRct key = *GetRcetHButton(k);
    if (arrow)
        ShowImgArrow(&key, GUI_TA_HCENTER | GUI_TA_VCENTER, arrow);
    else
        TxtPainterRect(&key, GUI_TA_HCENTER | GUI_TA_VCENTER, GetText(text),
                       active ? TEXT_BRIGHT : TEXT_DIM, 0);
}

// The labels have to match what FileAction does with the same keys for each medium; a change in
// one needs the other.
void DrawButtonsSeletArbManage(CH_ID, GUIInfo* ui, const CstMixParam*)
{
    if (ArbMng.selectmedium < 0) {
        const int arrows[4] = {PICS_Left, PICS_Right, PICS_Up, PICS_Down};
        for (int k = 0; k < 4; ++k)
            Button(ui, k, 0, arrows[k]);
        Button(ui, 4, TI_Ok, 0);
        Button(ui, 5, TI_Cancel, 0);
    } else if (ArbMng.mediumIndex) {
        Button(ui, 0, 0, PICS_Left);
        Button(ui, 1, 0, PICS_Right);
        Button(ui, 2, TI_Import, 0);
        Button(ui, 3, TI_ImportPage, 0);
        Button(ui, 4, TI_ImportAll, 0);
        Button(ui, 5, TI_Return_Name, 0);
    } else {
        const int texts[6] = {TI_Delete, TI_DeletePage, TI_DeleteAll, TI_Export, TI_ExportAll,
                              TI_Return_Name};
        for (int k = 0; k < 6; ++k)
            Button(ui, k, texts[k], 0);
    }
}

// ---- Parameter ----

static const NumStr ArbManageOptions[] = {{0, TI_NULL}, {1, TI_NULL}, {2, TI_NULL},
                                          {3, TI_NULL}, {4, TI_Ok},   {5, TI_Cancel}};
// The option count is written by hand and has to equal the length of ArbManageOptions.
static const NumStrInfo ArbManageInfo = {
    IsPlusInt, UintDefault, {TI_ArbManage_Name, TI_ArbManage_Alias, TI_ArbManage_Help, 0}, 6,
    ArbManageOptions};

// Begins as an ordinary choice and replaces the slots for opening, keys, row and buttons; the
// remaining slots stay those of StrParam.
const CstMixParam ArbManage = [] {
    CstMixParam p = StrParam(MT_FullScreen | MT_LargeParam | MT_StrSelf, &ArbManageInfo,
                             GetIndexTemp, SetIndexTemp);
    p.Init = InitArbManage;
    p.OnKey = OnKeyMenuStrArbManage;
    p.OnDrawParam = OnDrawManage;
    p.onDrawButtons = DrawButtonsSeletArbManage;
    return p;
}();
