// Generic page callbacks: parameter selection, rows, soft keys, scroll bar
// and the page check.
#include "App/HMenu.h"

#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/ParamAccess.h"
#include "App/SoftKeys.h"
#include "App/Text.h"
#include "LCD/Layout.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamDouble.h"
#include "ParamStruct/ParamRow.h"
#include "ParamStruct/ParamStr.h"

#include <cstdio>

// Scroll-bar thumb: smallest height.
#define THUMB_MIN 8

// Runs a parameter page of the menu: it keeps the selected position, turns soft keys and knob into
// a selection, and draws rows, buttons and scroll bar. The position lives in a byte that the page
// supplies for the context channel, while the active item is a separate pointer in the GUI state,
// so code that moves one must bring the other along, as OnKeyHMenus and KeepActiveShown do.
// Positions map to soft keys through a grouping, either the page's registered one or six items a
// group. CheckHMenus works apart from the screen and rewrites a page's values through their own
// checks.
void InitHMenus(CH_ID, const CstHorizontalMenu*) {}
void UpdateHMenus(GUIInfo*) {}
OPT_INFO ExecutionHMenus(CH_ID) { return OptOK; }
void OnDrawWaveNull(GUIInfo*, CH_ID) {}
void OnDrawNull(GUIInfo*, int) {}
OPT_INFO CheckNull(CH_ID, const CstHorizontalMenu*) { return OptOK; }
OPT_INFO ExeNull(CH_ID) { return OptOK; }

static const CstHorizontalMenu* Page(const GUIInfo* ui)
{
    return ui->pMenu ? ui->pMenu->hHMenu : nullptr;
}

// A stored position past the end of the list reads as 0 without being written back. This matters
// when pages with different totals are shown one after another, since callers use the result as an
// index.
int HMenuIndex(const GUIInfo* ui)
{
    const CstHorizontalMenu* page = Page(ui);
    if (!page || !page->hMixParams || !page->hHMIndex)
        return 0;
    const uint8_t v = *page->hHMIndex(ContextCh(ui));
    return v < page->hMixParams->Total ? v : 0;
}

// A position outside the list is stored as 0, so the byte never receives a negative or too large
// number from here.
void SetHMenusIndex(GUIInfo* ui, int pos)
{
    const CstHorizontalMenu* page = Page(ui);
    if (!page || !page->hHMIndex)
        return;
    const int n = HMenuTotal(ui);
    SetIndex(page->hHMIndex(ContextCh(ui)), static_cast<uint8_t>(pos >= 0 && pos < n ? pos : 0));
}

// Overshooting lands on the opposite end instead of carrying the remainder: with 5 items, position
// 4 and step 3 give 0, not 2. Position 0 and step -1 give 4.
void AddHMenusIndex(GUIInfo* ui, int step)
{
    const CstHorizontalMenu* page = Page(ui);
    if (!page || !page->hHMIndex)
        return;
    const int n = HMenuTotal(ui);
    int pos = HMenuIndex(ui) + step;
    if (pos < 0)
        pos = n > 0 ? n - 1 : 0;
    else if (pos >= n)
        pos = 0;
    SetIndex(page->hHMIndex(ContextCh(ui)), static_cast<uint8_t>(pos));
}

// ---- Groups ----

#define GROUPED_PAGES 4
// Filled from the front; a null page marks a free slot. Once GROUPED_PAGES different pages are in,
// a further one is not stored and keeps the groups of six.
static struct {
    const CstHorizontalMenu* page;
    const HMenuGroups* groups;
} s_grouped[GROUPED_PAGES];

void SetHMenuGroups(const CstHorizontalMenu* page, const HMenuGroups* groups)
{
    for (auto& g : s_grouped)
        if (!g.page || g.page == page) {
            g = {page, groups};
            return;
        }
}

static int SixGroupOf(int pos, int) { return pos / kSoftKeyGroup; }
// Group 1, key 2 of 9 items is position 8; key 3 would be position 9, past the end, and gives -1.
static int SixItemOnKey(int group, int key, int total)
{
    const int pos = group * kSoftKeyGroup + key;
    return key >= 0 && key < kSoftKeyGroup && pos < total ? pos : -1;
}
static const HMenuGroups kSixGroups = {SixGroupOf, SixItemOnKey};

static const HMenuGroups& GroupsOf(const CstHorizontalMenu* page)
{
    // The null test on page matters: a free slot also holds a null page, and matching it would
    // dereference its null groups pointer.
    for (const auto& g : s_grouped)
        if (page && g.page == page)
            return *g.groups;
    return kSixGroups;
}

int HMenuGroupOf(const GUIInfo* ui, int pos)
{
    return GroupsOf(Page(ui)).GroupOf(pos, HMenuTotal(ui));
}

// Takes the group of the last item as the highest one, so a page's own GroupOf must not decrease
// as positions rise. An empty page counts as one group.
int HMenuGroupCount(const GUIInfo* ui)
{
    const int n = HMenuTotal(ui);
    return n > 0 ? HMenuGroupOf(ui, n - 1) + 1 : 1;
}

int HMenuItemOnKey(const GUIInfo* ui, int key)
{
    const int n = HMenuTotal(ui);
    return GroupsOf(Page(ui)).ItemOnKey(HMenuGroupOf(ui, HMenuIndex(ui)), key, n);
}

// Asks for key 0 of the following group, so a page's own grouping must put an item on the first
// key of each group. With 9 items and position 7, group 2 would start at 12, which gives -1 and so
// wraps to 0.
int HMenuNextGroup(const GUIInfo* ui)
{
    const int next = GroupsOf(Page(ui)).ItemOnKey(HMenuGroupOf(ui, HMenuIndex(ui)) + 1, 0, HMenuTotal(ui));
    return next >= 0 ? next : 0;
}

static int PositionOf(const GUIInfo* ui, const CstMixParam* obj);

void KeepActiveShown(GUIInfo* ui)
{
    const CstMixParam* P = ActiveMenu(ui);
    if (!Page(ui) || HMenuTotal(ui) == 0)
        return;
    const int at = PositionOf(ui, P);
    if (P && at >= 0 && HMenuGroupOf(ui, at) == HMenuGroupOf(ui, HMenuIndex(ui)))
        return;
    // The entry state belongs to the item that gives way, so it is cleared before the new item
    // becomes active; otherwise the next key would be taken as input for the new one.
    SetInputing(ui, 0);
    SetCheckedMenu(ui, nullptr);
    SetActiveMenu(ui, GetActiveMixMenu(ui, HMenuIndex(ui)));
}

// ---- Keys ----

OPT_INFO OnKeyHMenus(GUIInfo* ui)
{
    const CstMixParam* P = ActiveMenu(ui);
    // Codes from 0 to KeyF6 serve directly as soft-key numbers. During an entry they go to the
    // active item instead, through the last line of this function.
    const uint32_t code = ui->key & 0xFF;
    if (code <= KeyF6 && !IsInputing(ui))
        return SelectHMenuItem(ui, HMenuItemOnKey(ui, static_cast<int>(code)));
    if ((code == KeyUp || code == KeyDown) && !IsInputing(ui) && !IsCurCheckedMenu(ui)) {
        const int steps = KnobSteps(ui);
        // Single steps make a fast turn wrap correctly: 3 steps down from position 4 of 5 pass 0
        // and 1 and end on 2, where one call with step 3 would stop at 0.
        for (int i = 0; i < steps; ++i)
            AddHMenusIndex(ui, code == KeyUp ? -1 : 1);
        SetActiveMenu(ui, GetActiveMixMenu(ui, HMenuIndex(ui)));
        return OptOK;
    }
    return P ? P->OnKey(ui) : OptOK;
}

// A key without an item arrives as -1 and changes nothing. Init runs on each selection, also when
// the item is already active.
OPT_INFO SelectHMenuItem(GUIInfo* ui, int target)
{
    const CH_ID ch = ui->ch;
    if (target < 0 || target >= HMenuTotal(ui))
        return OptOK;
    SetHMenusIndex(ui, target);
    const CstMixParam* q = GetActiveMixMenu(ui, target);
    if (!q)
        return OptOK;
    if (q->Init)
        q->Init(ch);
    // Tested before the item is made active, so the first press only selects it and a further
    // press steps to its next alternative. SelectBit is then taken anew from the value as it now
    // reads, since the old digit may not suit it.
    if (q->Total > 1 && IsActiveMenu(ui, q)) {
        q->ModifyIndex(ch, q, 1, 1);
        ui->SelectBit = GetMaxBit(q->GetValue(ch, q));
    } else {
        SetActiveMenu(ui, q);
    }
    return q->OnKey(ui);
}

// Compares pointers, so an item counts as on the page only if the page's own table holds that same
// object. Null or a foreign item gives -1.
static int PositionOf(const GUIInfo* ui, const CstMixParam* obj)
{
    const CstHorizontalMenu* page = Page(ui);
    const CstMixParams* ps = page ? page->hMixParams : nullptr;
    for (int i = 0; ps && ps->hMixMenu && i < ps->Total; ++i)
        if (ps->hMixMenu[i] == obj)
            return i;
    return -1;
}

// The rows: one group of six at a time, with the page counter when there is
// more than one group.
static void DrawRows(GUIInfo* ui, const typImg* frame, bool scrollBar)
{
    CRct area = *GetRctParamAll();
    ShowTipFram(&area, frame);
    const CstMixParam* P = ActiveMenu(ui);
    // A full-screen entry takes the whole area: the return also leaves out the page counter and
    // the scroll bar.
    if (P && IsInputing(ui) && IsMenuType(P->menuType, MT_FullScreen)) {
        P->OnDrawParam(ContextCh(ui), ui, P, 0);
        return;
    }
    const CstHorizontalMenu* page = Page(ui);
    const CstMixParams* ps = page ? page->hMixParams : nullptr;
    const int n = ps && ps->hMixMenu ? ps->Total : 0;
    // With 14 items and position 8, first is 6: items 6 to 11 fill row slots 0 to 5 and the
    // counter below reads 2/3.
    const int first = n > kSoftKeyGroup ? HMenuIndex(ui) / kSoftKeyGroup * kSoftKeyGroup : 0;
    for (int i = first; i < n && i < first + kSoftKeyGroup; ++i)
        ps->hMixMenu[i]->OnDrawParam(ui->ch, ui, ps->hMixMenu[i], i % kSoftKeyGroup);
    if (n > kSoftKeyGroup) {
        char counter[16];
        std::snprintf(counter, sizeof counter, "%d/%d", first / kSoftKeyGroup + 1,
                      (n + kSoftKeyGroup - 1) / kSoftKeyGroup);
        TxtPainterRect(GetRctImgStatus(static_cast<int>(ps->hMixMenu[0]->menuType)),
                       GUI_TA_RIGHT | GUI_TA_VCENTER, strtwcs(counter), TEXT_DIM, 0);
    }
    if (scrollBar) {
        // The two ends of the divider line serve as opposite corners of the scroll-bar strip.
        const CLine* sep = SeparatorLinePint();
        const CRct strip = {sep->P1.x, sep->P1.y, sep->P2.x, sep->P2.y};
        DrawSeparator(&strip, PositionOf(ui, P), n);
    }
}

void OnDrawMixParam(GUIInfo* ui) { DrawRows(ui, WorkPattern[ColorChannel(ui)].MainFram, true); }
void OnDrawMaxMixParam(GUIInfo* ui) { DrawRows(ui, WorkPattern[ColorSys].MainFram, false); }

int ParamAlternatives(CH_ID ch, const CstMixParam* obj)
{
    int n = static_cast<int>(obj->Total);
    // Only the last alternative is examined, so a parameter's dBm entry must stand last in its
    // DataInfo array to be hidden. Three alternatives ending in dBm become two at high impedance.
    const DataInfo* d = static_cast<const DataInfo*>(obj->pDataInfo);
    if (n > 1 && d && IsMenuType(obj->menuType, MT_MulValue) && d[n - 1].UType == UintAmpVDbm &&
        GetChLoad(ch) >= HIGH_IMPEDANCE_LOAD)
        --n;
    return n;
}

void OnDrawHMixButton(GUIInfo* ui)
{
    OnDrawHMixButtonOf(ui, [ui](int k) { return HMenuItemOnKey(ui, k); });
}

void OnDrawHMixButtonOf(GUIInfo* ui, const std::function<int(int key)>& itemAt)
{
    const CstMixParam* P = ActiveMenu(ui);
    const CH_ID ch = ui->ch;
    if (P && IsInputing(ui) && IsMenuType(P->menuType, MT_ButtonSelf)) {
        P->onDrawButtons(ch, ui, P);
        return;
    }
    const int set = ColorChannel(ui);
    const int n = HMenuTotal(ui);
    for (int k = 0; k < kSoftKeyGroup; ++k) {
        const int pos = itemAt(k);
        const CstMixParam* q = pos >= 0 && pos < n ? GetActiveMixMenu(ui, pos) : nullptr;
        const bool active = q && q == P;
        // The button is drawn before the item is tested, so a key without an item shows an empty
        // button and no label left from the previous group.
        DrawButtonH(set, k, active);
        if (!q)
            continue;
        const MenuTEXT* t = q->MenuStr(ch, q);
        DrawButtonHLabel(set, k, active, t ? GetText(t->name) : nullptr,
                         active ? TEXT_BRIGHT : TEXT_DIM, ParamAlternatives(ch, q),
                         q->Index ? q->Index(ch) : 0);
    }
}

void OnDrawHMenus(GUIInfo* ui, int drawButtons)
{
    OnDrawMixParam(ui);
    if (drawButtons)
        OnDrawHMixButton(ui);
}

void OnDrawMaxHMenus(GUIInfo* ui, int drawButtons)
{
    OnDrawMaxMixParam(ui);
    if (drawButtons)
        OnDrawHMixButton(ui);
}

// The last item's thumb ends at the strip's bottom even at the minimum height: for height 100 and
// 20 items, h is 8 and item 19 starts at 19 * 97 / 20 = 92. With 5 items h is 20 and the thumb
// moves 20 rows an item.
void SeparatorThumb(const CRct* rect, int cur, int total, int* y, int* h)
{
    // An empty page would otherwise divide by zero, and an active item that is not on the page
    // comes in as -1.
    if (total <= 0)
        total = 1;
    if (cur < 0 || cur >= total)
        cur = 0;
    const int height = rect->y1 - rect->y0;
    *h = height / total > THUMB_MIN ? height / total : THUMB_MIN;
    *y = rect->y0 + cur * (height + height / total - *h) / total;
}

void DrawSeparator(const CRct* rect, int cur, int total)
{
    if (!rect)
        return;
    ShowImgRect(rect, GUI_TA_LEFT | GUI_TA_VCENTER, &ImgGundongtiaoLine);
    int y, h;
    SeparatorThumb(rect, cur, total, &y, &h);
    const typImg& img = ImgGundongtiao;
    if (!img.data || img.bHigh == 0 || img.bWidth == 0)
        return;
    for (int k = 0; k < h; ++k) {
        // Stretches or shrinks the thumb image by picking rows, keeping its first and last row at
        // the ends: 10 image rows over h 20 give row 0 at k = 0 and row 9 at k = 19.
        const int row = h > 1 ? (img.bHigh - 1) * k / (h - 1) : 0;
        for (int x = 0; x < img.bWidth; ++x)
            SetPixel(rect->x0 + x, y + k, img.data[row * img.bWidth + x]);
    }
}

void ClearParamDivider()
{
    const CLine* sep = SeparatorLinePint();
    Fill_Rect(sep->P1.x, sep->P1.y, sep->P2.x, sep->P2.y, 0);
}

OPT_INFO CheckHMenus(CH_ID ch, const CstHorizontalMenu* page)
{
    const CstMixParams* ps = page ? page->hMixParams : nullptr;
    // Table order counts: each value is stored before the next parameter is read, so a later check
    // sees the earlier results. ValueCheck gets the value by pointer, and what it leaves there is
    // written back.
    for (int i = 0; ps && ps->hMixMenu && i < ps->Total; ++i) {
        const CstMixParam* q = ps->hMixMenu[i];
        if (q->menuType & (MT_Value | MT_MulValue)) {
            double v = q->GetValue(ch, q);
            q->ValueCheck(ch, q, &v, UintDefault);
            q->SetValue(ch, q, v, UintDefault);
        } else if (IsMenuType(q->menuType, MT_Menu)) {
            q->ValueCheck(ch, q, nullptr, UintDefault);
        } else if (IsMenuType(q->menuType, MT_StrSelf)) {
            // A string parameter is checked by the index of its choice, carried as a double
            // because ValueCheck takes one.
            double v = GetStrParamIndex(ch, q);
            q->ValueCheck(ch, q, &v, UintDefault);
            SetStrMenuValue(ch, q, static_cast<int>(v));
        }
    }
    return OptOK;
}
