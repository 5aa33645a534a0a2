// The arbitrary-waveform selector: keys, drawing, and the paging step and the
// keys every file list shares.
#include "BaseWave/ArbSelect.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/SoftKeys.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "BaseWave/ArbFile.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamDouble.h"
#include "ParamStruct/ParamKinds.h"
#include "ParamStruct/ParamRow.h"
#include "ParamStruct/ParamStr.h"
#include "Utility/StorageMedia.h"

#include <cstdio>
#include <cstring>
#include <string>

// SEL_SCROLL_X0, SEL_SCROLL_X1 and SEL_LIST_RIGHT are fixed screen columns, while the other widths
// are offsets from a frame or row edge. SEL_LIST_RIGHT must stay left of SEL_SCROLL_X0, or file
// names run into the scroll bar.
#define SEL_INSET 5
// One title row, FILE_LIST_PAGE entry rows and one page row share the frame. A change of the page
// size needs the same change here, or the page row covers an entry.
#define SEL_ROWS 7
#define SEL_LIST_RIGHT 235
#define SEL_SCROLL_X0 240
#define SEL_SCROLL_X1 242
#define SEL_RADIO_TEXT 20
#define SEL_INDEX_TEXT 40
#define SEL_ARROW_GAP 18
#define THUMB_DRAWN 127

// The two texts sit at positions 4 and 5, matching F5 (choose) and F6 (close) in FileKey. The 6 in
// both records below is the length of this array.
static const NumStr SelectOptions[6] = {{0, TI_NULL}, {1, TI_NULL}, {2, TI_NULL},
                                        {3, TI_NULL}, {4, TI_Ok},   {5, TI_Cancel}};
static const NumStrInfo NSI_ArbName = {
    IsPlusInt, UintDefault, {TI_ArbSel_Name, TI_ArbSel_Alias, TI_ArbSel_Help, 0}, 6, SelectOptions};
static const NumStrInfo NSI_ModArbName = {
    IsPlusInt, UintDefault, {TI_ModArbSel_Name, TI_ModArbSel_Alias, TI_ModArbSel_Help, 0}, 6,
    SelectOptions};

// Built once at start-up from the common text parameter, with the selector's own handlers put over
// it. OnDrawArb later calls GetStr through this record for the closed row.
const CstMixParam ArbName = [] {
    CstMixParam p = StrParam(MT_FullScreen | MT_ButtonSelf | MT_Str, &NSI_ArbName, GetChArbIndex,
                             SetChArbIndex);
    p.OnKey = OnKeyMenuStrArb;
    p.OnDrawParam = OnDrawArb;
    p.onDrawButtons = DrawButtonsSeletFile;
    p.Init = InitArbName;
    p.GetStr = GetBaseStrArbName;
    p.ModifyIndex = ModifyIndexArbName;
    return p;
}();

// Shares drawing, buttons and Init with ArbName, and so the same file list of the channel. The key
// handler and GetStr differ, so that the choice loads and shows the modulating wave, and a value
// check is added.
const CstMixParam ModArbName = [] {
    CstMixParam p = StrParam(MT_FullScreen | MT_ButtonSelf | MT_Str | MT_Menu, &NSI_ModArbName,
                             GetChModArbIndex, SetChModArbIndex);
    p.OnKey = OnKeyMenuModStrArb;
    p.OnDrawParam = OnDrawArb;
    p.onDrawButtons = DrawButtonsSeletFile;
    p.Init = InitArbName;
    p.GetStr = GetModStrArbName;
    p.ValueCheck = ValueCheckModArbStr;
    p.ModifyIndex = ModifyIndexArbName;
    return p;
}();

// First picks a target by the size of the step, then brings it into vmin ... vmax - 1 by wrapping.
// The page branches count from 0, so a page step expects vmin to be 0. A step of 0 keeps a valid
// index and turns one past the end into vmin.
int IndexAdd(int vi, int vAdd, int vmin, int vmax)
{
    // Entries on the last page: a full page when the count is a multiple
    // of the page size.
    auto lastPage = [vmax](int p) { return p > 0 && vmax % p ? vmax % p : p; };
    int r;
    // With 12 entries and pages of 5 the last page holds 2. From 3 the step gives 8; from 8 it
    // would pass the end, so it stops at 11; from 10, already on the last page, it wraps to 10 % 5
    // = 0.
    if (vAdd >= 2) {
        if (vi + vAdd < vmax)
            r = vi + vAdd;
        else if (vi >= vmax - lastPage(vAdd))
            r = vi % vAdd;
        else
            r = vmax - 1;
    } else if (vAdd <= -2) {
        const int p = -vAdd;
        // Going back from the first page keeps the place within the page if the last page has it.
        // With 12 entries and pages of 5, index 1 becomes 1 + 12 - 2 = 11, while index 3 has no
        // counterpart and takes the last entry, 11.
        if (vi + vAdd >= 0)
            r = vi + vAdd;
        else if (vi % p < lastPage(p))
            r = vi + vmax - lastPage(p);
        else
            r = vmax - 1;
    } else {
        r = vi + vAdd;
    }
    // Must come before the wrap below: in an empty list a step back would otherwise return vmax -
    // 1 = -1.
    if (vmin >= vmax)
        return vmin;
    if (r >= vmax)
        return vmin;
    if (r < vmin)
        return vmax - 1;
    return r;
}

// Works from 0-based indexes. Entry 7 of 12 with five to a page gives start 5, page 2 of 3. A
// selection outside the list falls back to the first page, and an empty list still counts as page
// 1 of 1.
FilePage GetFilePage(int select, int total, int pageSize)
{
    if (pageSize < 1)
        pageSize = FILE_LIST_PAGE;
    if (select < 0 || select >= total)
        select = 0;
    const int start = select - select % pageSize;
    return {start, start / pageSize + 1, total > 0 ? (total + pageSize - 1) / pageSize : 1};
}

static structArbFiles& Files(CH_ID ch) { return MuxArbFiles[ch == CH2 ? 1 : 0]; }

// Moves clamp at both ends here, unlike the wrapping file list. Choosing leaves the entry flag
// set, so the selector stays open and goes on to the files of that medium; only the default case
// clears it.
static FileListEvent MediumKey(GUIInfo* ui, FileList* l, uint32_t code)
{
    if (code <= KeyF5)
        AppendKey(KeyRepaintDelay);
    const int steps = code == KeyUp || code == KeyDown ? KnobSteps(ui) : 1;
    switch (code) {
    case KeyF1:
    case KeyF3:
    case KeyUp:
        l->index = l->index - steps > 0 ? l->index - steps : 0;
        return FileListMoved;
    case KeyF2:
    case KeyF4:
    case KeyDown:
        // The inner test keeps the index at 0 when no medium is offered, where count - 1 would be
        // negative.
        l->index = l->index + steps < l->count - 1 ? l->index + steps : (l->count > 0 ? l->count - 1 : 0);
        return FileListMoved;
    case KeyF5:
    case KeyOK:
        return FileListChosen;
    case KeyRepaintDelay:
        return FileListNothing;
    default:
        SetInputing(ui, 0);
        return FileListClosed;
    }
}

// The owner's keys are tested first, so they can take over even the keys handled below. Both
// choosing and closing clear the entry flag; a key with no meaning here leaves the list open,
// where the medium list would close.
static FileListEvent FileKey(GUIInfo* ui, FileList* l, uint32_t code)
{
    // The bound on code comes first because shifting a 32-bit value by 32 or more is undefined.
    if (code < 32 && (l->ownKeys & FILE_LIST_KEY(code)))
        return FileListOwnKey;
    int step = 0;
    switch (code) {
    case KeyF1:
    case KeyF2:
        step = code == KeyF1 ? -FILE_LIST_PAGE : FILE_LIST_PAGE;
        break;
    case KeyF3:
    case KeyUp:
        step = -1;
        break;
    case KeyF4:
    case KeyDown:
        step = 1;
        break;
    case KeyF5:
    case KeyOK:
        // A step of 0 only checks the range: an index left past the end of a list that became
        // shorter turns into 0 before the owner uses it.
        l->index = IndexAdd(l->index, 0, 0, l->count);
        SetInputing(ui, 0);
        return FileListChosen;
    case KeyF6:
        SetInputing(ui, 0);
        return FileListClosed;
    default:
        return FileListNothing;
    }
    if (code <= KeyF4)
        AppendKey(KeyRepaintDelay);
    const int steps = code == KeyUp || code == KeyDown ? KnobSteps(ui) : 1;
    // Knob steps are applied one by one so that each can wrap: three steps on from entry 11 of 12
    // pass 0 and 1 and end at 2.
    for (int i = 0; i < steps; ++i)
        l->index = IndexAdd(l->index, step, 0, l->count);
    return FileListMoved;
}

// The key that opens a list does nothing else; moving or choosing starts with the next one. The
// caller copies index back afterwards and acts on the returned event, as no file is loaded or
// listed here.
FileListEvent OnKeyFileList(GUIInfo* ui, FileList* list)
{
    const uint32_t code = ui->key & 0xFF;
    if (!list->open) {
        if (code > KeyF6 && code != KeyOK)
            return FileListNothing;
        SetInputing(ui, 1);
        return FileListOpened;
    }
    return list->media ? MediumKey(ui, list, code) : FileKey(ui, list, code);
}

// Loads the highlighted file by its listed path, whole; the name is taken
// only when the load worked. A path its name buffer cannot hold is refused.
static void LoadSelected(CH_ID ch, int IsMod, const char* path)
{
    if (std::strlen(path) >= ARB_NAME_SIZE) {
        SetTip(TI_Err_File);
        return;
    }
    const std::string name = path;  // the list may be the other channel's too
    // GetCurArbDir gives the writable name buffer of the channel, separate for the base and the
    // modulating wave. A refused load leaves the old name beside the old wave.
    if (LoadArbFile(ch, name.c_str(), IsMod) == OptOK)
        std::snprintf(GetCurArbDir(ch, IsMod), ARB_NAME_SIZE, "%s", name.c_str());
    // With coupling on and ChFollow 1 the other channel gets the same file. Its load is tried and
    // named on its own, whatever the result of the first.
    if (SysRunParam.CouplingOnOff && SysRunParam.ChFollow == 1) {
        const CH_ID other = OtherCh(ch);
        if (LoadArbFile(other, name.c_str(), IsMod) == OptOK)
            std::snprintf(GetCurArbDir(other, IsMod), ARB_NAME_SIZE, "%s", name.c_str());
    }
}

// Lists the medium chosen on the medium list and shows its files.
static void ListMedium(CH_ID ch, const char* fileType, int IsMod)
{
    structArbFiles& f = Files(ch);
    const char* dir = f.mediumIndex == MEDIUM_INTERNAL   ? DIR_INTERNAL
                      : f.mediumIndex == MEDIUM_EXTERNAL ? DIR_EXTERNAL
                                                         : DIR_LOCAL;
    char copy[MEDIUM_DIR_SIZE];
    // The path is copied within this statement because the string GetExternalDir returns may be a
    // temporary, which would end with the statement and leave a dangling pointer.
    std::snprintf(copy, sizeof copy, "%s",
                  f.mediumIndex == MEDIUM_EXTERNAL ? GetExternalDir().c_str() : dir);
    UpdateFilterFile(ch, fileType, copy);
    // The highlight stays only if it stands on the file the channel now uses; otherwise it starts
    // at the first file. The comparison needs the new list, so it follows UpdateFilterFile.
    if (std::strcmp(GetCurArbDir(ch, IsMod), GetArbDir(ch, static_cast<int>(f.select))) != 0)
        f.select = 0;
    f.selectmedium = 0;
    GetArbThumbnail(ch, GetArbDir(ch, static_cast<int>(f.select)));
}

// Copies the channel's record into a FileList, lets OnKeyFileList move it, then writes the index
// back and acts on the event. A medium choice lists files; a file choice loads one. IsMod selects
// the wave and the name buffer all the way down.
OPT_INFO OnKeySelectArbFile(GUIInfo* ui, const char* fileType, int IsMod)
{
    const CH_ID ch = ui->ch;
    structArbFiles& f = Files(ch);
    const bool open = IsInputing(ui);
    if ((ui->key & 0xFF) == KeyOK && !open)
        InitArbName(ch);
    // Read after InitArbName, so that a key opening the selector sees the state that call leaves.
    const bool media = f.selectmedium < 0;
    // The file list takes its keys while closed too.
    FileList l = {open || !media, media, static_cast<int>(f.select), static_cast<int>(f.total), 0};
    if (media) {
        l.index = f.mediumIndex;
        l.count = open ? GetMediumToal(f.medium) : 0;
    }
    const int before = static_cast<int>(f.select);
    const FileListEvent e = OnKeyFileList(ui, &l);
    if (media) {
        f.mediumIndex = l.index;
        if (e == FileListChosen)
            ListMedium(ch, fileType, IsMod);
        return OptOK;
    }
    f.select = static_cast<uint32_t>(l.index);
    if (e == FileListChosen) {
        // The highlight as it was when the choice was made is kept, so that closing the list later
        // can return to it after browsing.
        f.selectbak = before;
        LoadSelected(ch, IsMod, GetArbDir(ch, static_cast<int>(f.select)));
        SetUpdateSysParamFlag(eSaveChanged);
    } else if (e == FileListMoved || e == FileListClosed) {
        // Leaving without a choice drops the browsing: the highlight returns to the kept entry, or
        // to the first when none is kept (negative). The thumbnail is then read again to match it.
        if (e == FileListClosed)
            f.select = static_cast<uint32_t>(f.selectbak < 0 ? 0 : f.selectbak);
        GetArbThumbnail(ch, GetArbDir(ch, static_cast<int>(f.select)));
    }
    return OptOK;
}

OPT_INFO OnKeyMenuStrArb(GUIInfo* ui) { return OnKeySelectArbFile(ui, ".?sv", 0); }
OPT_INFO OnKeyMenuModStrArb(GUIInfo* ui) { return OnKeySelectArbFile(ui, ".?sv", 1); }

// The value passed in plays no part and is never refused; the check serves as the moment to run
// InitArbMuxStruct for the modulating wave.
OPT_INFO ValueCheckModArbStr(CH_ID ch, const CstMixParam*, double*, int)
{
    InitArbMuxStruct(ch, 1);
    return OptOK;
}

// Only the absolute value is used, narrowed to 8 bits for SetIndex; the relative step is ignored.
void ModifyIndexArbName(CH_ID ch, const CstMixParam* obj, int, int value)
{
    if (obj && obj->SetIndex)
        obj->SetIndex(ch, static_cast<uint8_t>(value));
}

// ---- Drawing ----

static CRct Row(const CRct& box, int i, int x1)
{
    // The height is divided in whole pixels, so a remainder stays unused at the bottom: 213 pixels
    // give seven rows of 30 and leave 3.
    const int h = (box.y1 - box.y0) / SEL_ROWS;
    return {box.x0, static_cast<int16_t>(box.y0 + h * i), static_cast<int16_t>(x1),
            static_cast<int16_t>(box.y0 + h * (i + 1))};
}

void DrawFileEntry(CRct r, bool sel, int index, const UI_CHAR* label)
{
    r.x0 = static_cast<int16_t>(r.x0 + SEL_INSET);
    ShowImgRect(&r, GUI_TA_LEFT | GUI_TA_VCENTER, sel ? &ImgRadioButtonSel : &ImgRadioButtonNoSel);
    const IRGB color = sel ? TEXT_BRIGHT : TEXT_DISABLED;
    // The label first: it may live in the converter's buffer the index reuses.
    CRct name = r;
    name.x0 = static_cast<int16_t>(r.x0 + SEL_RADIO_TEXT + SEL_INDEX_TEXT);
    TxtPainterRect(&name, GUI_TA_LEFT | GUI_TA_VCENTER, label, color, 0);
    char idx[16];
    std::snprintf(idx, sizeof idx, "[%d]", index);
    r.x0 = static_cast<int16_t>(r.x0 + SEL_RADIO_TEXT);
    TxtPainterRect(&r, GUI_TA_LEFT | GUI_TA_VCENTER, strtwcs(idx), color, 0);
}

void DrawFileEntryPath(CRct r, bool sel, int index, const char* path, int Maxlen, int DisDir)
{
    // What is left for the name after the inset, the radio image and the index column, 5 + 20 + 40
    // = 65 pixels. It must follow the offsets DrawFileEntry uses, or names are cut too early or
    // too late.
    const int width = r.x1 - (r.x0 + SEL_INSET + SEL_RADIO_TEXT + SEL_INDEX_TEXT);
    const char* name = DirToName(path, Maxlen, DisDir);
    // Each pass asks for one character less and measures again, because the width depends on the
    // letters and not only on their number. The loop ends at length 1 even if that is still too
    // wide.
    for (int len = Maxlen - 1; len > 0 && GetStrLength(&FONT_LIB, 0, strtwcsUtf8(name)) > width; --len)
        name = DirToName(path, len, DisDir);
    DrawFileEntry(r, sel, index, strtwcsUtf8(name));
}

void DrawFilePageRow(const CRct& r, int page, int pages)
{
    char counter[32];
    std::snprintf(counter, sizeof counter, " %d/%d ", page, pages);
    // The rectangle the text really took is copied, and the arrows are set against its two ends,
    // so they move outwards as the counter grows, for example from 1/3 to 10/12.
    const CRct drawn = *TxtPainterRect(&r, GUI_TA_HCENTER | GUI_TA_VCENTER, strtwcs(counter), TEXT_BRIGHT, 0);
    CRct arrow = {static_cast<int16_t>(drawn.x0 - SEL_ARROW_GAP), r.y0, drawn.x0, r.y1};
    ShowImgArrow(&arrow, GUI_TA_LEFT | GUI_TA_VCENTER, ARROW_LEFT_CODE);
    arrow = {drawn.x1, r.y0, static_cast<int16_t>(drawn.x1 + SEL_ARROW_GAP), r.y1};
    ShowImgArrow(&arrow, GUI_TA_RIGHT | GUI_TA_VCENTER, ARROW_RIGHT_CODE);
}

// The chooser's rounded frame over the parameter area.
static CRct ChooserBox()
{
    ClearParamDivider();
    const CRct& area = *GetRctParamAll();
    const CRct box = {static_cast<int16_t>(area.x0 + SEL_INSET), static_cast<int16_t>(area.y0 + SEL_INSET),
                      static_cast<int16_t>(area.x1 - SEL_INSET), static_cast<int16_t>(area.y1 - SEL_INSET)};
    DrawRoundRectEx(&box, TEXT_BRIGHT, 3);
    return box;
}

void DrawMediumChooser(const TEXT_INDEX* labels, int n, int sel)
{
    const CRct box = ChooserBox();
    CRct t = Row(box, 0, box.x1);
    TxtPainterRect(&t, GUI_TA_HCENTER | GUI_TA_VCENTER, GetText(TI_Medium_Title), TEXT_BRIGHT, 0);
    // No more entries are drawn than there are rows between the title and the page row. The list
    // does not page, hence the fixed 1/1 below.
    for (int i = 0; i < n && i < FILE_LIST_PAGE; ++i)
        DrawFileEntry(Row(box, 1 + i, box.x1), i == sel, i, GetText(labels[i]));
    DrawFilePageRow(Row(box, SEL_ROWS - 1, box.x1), 1, 1);
}

// A title of two lines (a soft key's label) on the chooser's one title row:
// its lines joined by " / ". UI thread only (a static buffer).
static const UI_CHAR* OneLineTitle(const UI_CHAR* title)
{
    static UI_CHAR line[TEXT_TEMP_LEN];
    size_t n = 0;
    // A line break writes three characters at once, and the terminator needs a place too; the
    // margin of 4 covers both. A longer title is cut. "Base", a line break and "Wave" become "Base
    // / Wave".
    for (; *title && n + 4 < TEXT_TEMP_LEN; ++title) {
        if (*title != U'\n') {
            line[n++] = *title;
            continue;
        }
        for (UI_CHAR c : {U' ', U'/', U' '})
            line[n++] = c;
    }
    line[n] = 0;
    return line;
}

// Calls path only for the entries of the visible page, so a long list costs no more to draw than a
// short one. The thumbnail is taken from the channel's record as it stands; the key handler must
// have refreshed it after a move.
void DrawFileChooser(CH_ID ch, const UI_CHAR* title, int select, int total,
                     const std::function<const char*(int)>& path)
{
    const CRct box = ChooserBox();
    const CRct strip = {SEL_SCROLL_X0, box.y0, SEL_SCROLL_X1, box.y1};
    DrawSeparator(&strip, select, total);
    CRct t = Row(box, 0, SEL_LIST_RIGHT);
    if (title)
        TxtPainterRect(&t, GUI_TA_HCENTER | GUI_TA_VCENTER, OneLineTitle(title), TEXT_BRIGHT, 0);
    const FilePage pg = GetFilePage(select, total, FILE_LIST_PAGE);
    // The second condition ends a short last page: with 12 files the third page draws entries 10
    // and 11 and leaves three rows empty.
    for (int k = 0; k < FILE_LIST_PAGE && pg.start + k < total; ++k)
        DrawFileEntryPath(Row(box, 1 + k, SEL_LIST_RIGHT), pg.start + k == select, pg.start + k,
                          path(pg.start + k), DMAX_ARB_NAME, 0);
    DrawFilePageRow(Row(box, SEL_ROWS - 1, SEL_LIST_RIGHT), pg.page, pg.pages);
    if (total <= 0) {  // an empty list says so, and has no file to picture
        const CRct rows = {box.x0, Row(box, 1, SEL_LIST_RIGHT).y0, SEL_LIST_RIGHT,
                           Row(box, FILE_LIST_PAGE, SEL_LIST_RIGHT).y1};
        TxtPainterRect(&rows, GUI_TA_HCENTER | GUI_TA_VCENTER, GetText(TI_NoFiles), TEXT_DISABLED, 0);
        return;
    }
    DrawWave(ch, Files(ch).Thumbnail, THUMB_DRAWN, 0, GetChCheckedColor(ch));
}

void OnDrawArb(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    structArbFiles& f = Files(ch);
    // The number of media can drop while a file list is shown. The state then returns to the
    // medium list before anything is drawn, so the highlight never points past the media offered.
    if (f.mediumIndex >= GetMediumToal(f.medium)) {
        f.selectmedium = -1;
        f.mediumIndex = 0;
    }
    if (!IsActiveMenu(ui, obj) || !IsInputing(ui)) {
        const CRct r = DrawParamRow(ch, ui, obj, pos, VALUE_OFFSET);
        TxtPainterRect(&r, GUI_TA_LEFT | GUI_TA_VCENTER, obj->GetStr(ch, obj, 0, 0, nullptr, nullptr, 0),
                       IsActiveMenu(ui, obj) ? TEXT_BRIGHT : TEXT_DIM, 0);
        return;
    }
    if (f.selectmedium < 0) {
        // The order must match the medium indexes ListMedium turns into folders. Every medium
        // counted by GetMediumToal needs a label here, since DrawMediumChooser reads as many as it
        // is told.
        static const TEXT_INDEX kLabels[] = {TI_Medium_Local, TI_Internal, TI_External};
        DrawMediumChooser(kLabels, GetMediumToal(f.medium), f.mediumIndex);
        return;
    }
    const MenuTEXT* title = obj->MenuStr(ch, obj);
    DrawFileChooser(ch, title ? GetText(title->name) : nullptr, static_cast<int>(f.select),
                    static_cast<int>(f.total), [ch](int i) { return GetArbDir(ch, i); });
}
