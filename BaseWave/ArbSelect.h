// The arbitrary-waveform selector behind the ArbName item of the Arb page
// and the ModArbName item of the modulation pages: a medium list, then a
// paged list of five files with the highlighted file's thumbnail, loaded
// with OK. Also the paging step, the keys and the entry rows every file list
// shares (the selector, the file manager and the browser of
// Utility/FileBrowser.h; their soft keys: ParamStruct/ParamStr.h), and the
// chooser's drawing the file manager (Utility/ArbFileMng.h) shares.
//
// The state lives in the channel's MuxArbFiles record; the selector is open
// while the UI's entry flag is set. UI thread (or a remote thread replaying
// keys) under param_mutex.
#pragma once

#include "App/Menu.h"
#include "LCD/GuiDraw.h"
#include "ParamStruct/MenuTypes.h"

#include <functional>

// Files per page of the selector and the page step of every file list.
#define FILE_LIST_PAGE 5

extern const CstMixParam ArbName;
extern const CstMixParam ModArbName;

// Paged index step over vmax entries with wrap-around (|vAdd| >= 2: a page).
int IndexAdd(int vi, int vAdd, int vmin, int vmax);

// The page of a list that holds entry `select`: its first entry, its number
// (from 1) and the number of pages (at least 1).
struct FilePage {
    int start, page, pages;
};
FilePage GetFilePage(int select, int total, int pageSize);
// One entry of a file list: radio image, "[index]" and the label.
void DrawFileEntry(CRct r, bool sel, int index, const UI_CHAR* label);
// The same for a path: its display name (DirToName, at most Maxlen
// characters) cut shorter in the same form where it would not fit the row.
void DrawFileEntryPath(CRct r, bool sel, int index, const char* path, int Maxlen, int DisDir);
// The page row " page/pages " between a left and a right arrow.
void DrawFilePageRow(const CRct& r, int page, int pages);
// The open chooser over the parameter area (the selector's and the file
// manager's), a title row, five entry rows and a page row in a frame: the
// medium list (`labels` as entries 0 ... n-1, `sel` marked) ...
void DrawMediumChooser(const TEXT_INDEX* labels, int n, int sel);
// ... or the page of `total` files that holds `select`, each shown by the
// display name of path(i), with a scroll bar and channel ch's thumbnail.
void DrawFileChooser(CH_ID ch, const UI_CHAR* title, int select, int total,
                     const std::function<const char*(int)>& path);

// The keys of a file list (the selector, the file manager, the browser),
// over what its owner gives: a closed list opens on F1 ... F6 or OK. On the
// medium list F1, F3 and the knob up move one back, F2, F4 and the knob down
// one on (within the media), F5 or OK choose and any other key closes. On
// the file list F1 and F2 move a page back and on, F3 and the knob up one
// back, F4 and the knob down one on (all with wrap-around), F5 or OK choose
// (the highlight brought into the list) and F6 closes; the keys in `ownKeys`
// are left to the owner. F1 ... F5 of the medium list and F1 ... F4 of the
// file list queue KeyRepaintDelay.
struct FileList {
    bool open;         // the list takes its keys
    bool media;        // the medium list is shown, else the file list
    int index;         // in and out: the highlighted medium or file
    int count;         // the media offered or the files listed
    uint32_t ownKeys;  // file-list keys the owner acts on (FILE_LIST_KEY bits)
};
#define FILE_LIST_KEY(code) (1u << (code))
enum FileListEvent {
    FileListNothing,
    FileListOpened,
    FileListMoved,
    FileListChosen,
    FileListClosed,
    FileListOwnKey,
};
FileListEvent OnKeyFileList(GUIInfo* ui, FileList* list);

OPT_INFO OnKeySelectArbFile(GUIInfo* ui, const char* fileType, int IsMod);
OPT_INFO OnKeyMenuStrArb(GUIInfo* ui);
OPT_INFO OnKeyMenuModStrArb(GUIInfo* ui);
void OnDrawArb(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
OPT_INFO ValueCheckModArbStr(CH_ID ch, const CstMixParam* obj, double* value, int unit);
void ModifyIndexArbName(CH_ID ch, const CstMixParam* obj, int relative, int value);
