// Vertical-menu key handlers, drawing and the side-key painters.
#include "App/VMenu.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/SoftKeys.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamDouble.h"
#include "ParamStruct/ParamRow.h"

// Buttons of the base, modulation and carrier menus.
#define BUTTON_TYPE 0
#define BUTTON_PARAM 1
// Page mark on a side key: margin from the lower edge, dot radius, gap.
#define VKEY_MARK_MARGIN 4
// Margin 4 plus a dot of 2 * 2 pixels makes the 8 of VKEY_MARK_SPACE; change them together.
#define VKEY_MARK_R 2
#define VKEY_MARK_GAP 4
// Room the mark takes off the label.
#define VKEY_MARK_SPACE 8

// Reads pMenu unchecked: the key and draw entry points test it before they get here. The page
// itself may be null.
static const CstHorizontalMenu* Page(const GUIInfo* ui) { return ui->pMenu->hHMenu; }

static OPT_INFO PageKey(GUIInfo* ui)
{
    const CstHorizontalMenu* p = Page(ui);
    return p && p->OnKey ? p->OnKey(ui) : OptOK;
}

static void PageUpdate(GUIInfo* ui)
{
    const CstHorizontalMenu* p = Page(ui);
    if (p && p->UpdateMenu)
        p->UpdateMenu(ui);
}

// Looks up the entry by the current parameter index, so it goes after the calls that set the page
// or that index.
static void ActivateStored(GUIInfo* ui) { SetActiveMenu(ui, GetActiveMixMenu(ui, HMenuIndex(ui))); }

static void MarkChanged(CH_ID ch)
{
    SetUpdateSysParamFlag(eSaveChanged);
    pCHData[ch == CH2 ? CH2 : CH1]->UpdateFlag |= ePUF_X_Freq;
}

// Soft keys are the lowest codes, 0 to KeyF6, and ListPosition relies on that to use a code as an
// offset.
static bool IsSoftKey(uint32_t code) { return code <= KeyF6; }
static bool IsKnob(uint32_t code) { return code == KeyUp || code == KeyDown; }
static bool IsNumberKey(uint32_t code)
{
    return code == KeySymbol || code == KeyDot || (code >= Key0 && code <= Key9);
}

// Position in a list of the soft key pressed, in the group of six shown.
static int ListPosition(const GUIInfo* ui, uint32_t code)
{
    // HPage 8 lies in the group starting at 8 - 8 % 6 = 6, so soft key code 2 means position 8.
    // The result can pass the end of the list; callers compare it with Total.
    return ui->HPage - ui->HPage % kSoftKeyGroup + static_cast<int>(code);
}

static const CstHMenuList* TypeList(const GUIInfo* ui)
{
    return GetVButtonSubList(ContextCh(ui), ui->pMenu->hVMenu, BUTTON_TYPE);
}

// VF1 on a Type/Param menu: Type, paging the list by six when already there.
static void TypeKey(GUIInfo* ui)
{
    const CH_ID ch = ContextCh(ui);
    const CstHMenuList* list = TypeList(ui);
    int first = ui->HPage - ui->HPage % kSoftKeyGroup;
    // Asks for the selected button before SetVMenuIndex changes it: coming from Param shows the
    // current group again, while a repeated press moves on. With 14 entries the groups start at 0,
    // 6 and 12, and 18 wraps to 0.
    if (GetVMenuIndex(ch, ui->pMenu->hVMenu) == BUTTON_TYPE)
        first += kSoftKeyGroup;
    if (!list || first >= list->Total)
        first = 0;
    ui->HPage = static_cast<int8_t>(first);
    SetVMenuIndex(ui, BUTTON_TYPE);
}

// VF2: Param, paging the parameters by six when already there.
static void ParamKey(GUIInfo* ui)
{
    if (GetVMenuIndex(ContextCh(ui), ui->pMenu->hVMenu) == BUTTON_PARAM) {
        SetHMenusIndex(ui, HMenuNextGroup(ui));
        ActivateStored(ui);
    } else {
        SetVMenuIndex(ui, BUTTON_PARAM);
    }
}

static void KnobToParam(GUIInfo* ui)
{
    const CstVerticalMenu* m = ui->pMenu->hVMenu;
    if (m && m->hIndex)
        SetIndex(m->hIndex(ContextCh(ui)), BUTTON_PARAM);
}

// Opens the selected page of a vertical menu, with HPage at its position.
static void OpenMenu(GUIInfo* ui, const CstVerticalMenu* m)
{
    const CH_ID ch = ContextCh(ui);
    ui->pMenu->hVMenu = m;
    ui->HPage = static_cast<int8_t>(GetVButtonActiveHMLIndex(ch, m));
    SetHMenu(ui, GetVButtonActiveSub(ch, m));
}

// A side key picks the work mode: VF1 opens the base menu, VF2 modulation, VF3 sweep and VF4
// burst. Other real keys reopen the menu stored for the channel and are then handed to the
// work-mode menu's handler, so a key pressed here acts as if that menu had been open already.
OPT_INFO OnKeyVMenuMain(GUIInfo* ui)
{
    if (!ui->pMenu)
        return OptOK;
    const CH_ID ch = ContextCh(ui);
    const uint32_t code = ui->key & 0xFF;
    // Repaints and delays are no work-mode key.
    if (code >= KeyVirtual)
        return OptOK;
    const bool side = code >= KeyVF1 && code <= KeyVF4;
    // A stored index of 2 gives KeyVF1 + 2 = KeyVF3, the sweep menu; this relies on the four
    // side-key codes being consecutive.
    const uint32_t k = side ? code : KeyVF1 + VMenuIndex(ch, VM_MAIN);
    SetVMenuIndex(ui, static_cast<int>(k - KeyVF1));
    if (k == KeyVF1) {
        const CstVerticalMenu* base = GetVMenu(VM_BASE_WAVE);
        ui->pMenu->hVMenu = base;
        SetHMenu(ui, GetVButtonActiveSub(ch, base));
        ui->HPage = static_cast<int8_t>(GetVButtonActiveHMLIndex(ch, base));
    } else {
        const CstVerticalMenu* m = GetVMenu(k == KeyVF2   ? VM_MOD_MENU
                                            : k == KeyVF3 ? VM_SWEEP_MENU
                                                          : VM_BURST_MENU);
        ui->pMenu->hVMenu = m;
        ui->HPage = static_cast<int8_t>(GetVButtonActiveHMLIndex(ch, m));
        const CstHorizontalMenu* page = GetVButtonActiveSub(ch, m);
        CheckModBase(ui, page);
        SetHMenu(ui, page);
    }
    MarkChanged(ch);
    // A side key has done its work by opening the menu; forwarding it would make the new menu's
    // handler take it as its own Type or Param key.
    if (!side) {
        const CstVerticalMenu* m = GetVMenuWorKMode(ch);
        if (m && m->OnKey)
            return m->OnKey(ui);
    }
    return OptOK;
}

// Soft keys mean three things here: during an entry they go to the page, with Param selected they
// go to the page and then update it, and with Type selected they choose a page from the list. VF1
// and VF2 switch between the two buttons.
OPT_INFO OnKeyVMenuBase(GUIInfo* ui)
{
    if (!ui->pMenu)
        return OptOK;
    const CH_ID ch = ContextCh(ui);
    const uint32_t code = ui->key & 0xFF;
    if (IsSoftKey(code)) {
        if (IsInputing(ui))
            return PageKey(ui);
        if (GetVMenuIndex(ch, ui->pMenu->hVMenu) == BUTTON_PARAM) {
            const OPT_INFO r = PageKey(ui);
            PageUpdate(ui);
            return r;
        }
        const CstHMenuList* list = TypeList(ui);
        const int pos = ListPosition(ui, code);
        if (list && pos < list->Total) {
            SetHMLIndex(ui, list, pos);
            SetHMenu(ui, list->hhHMenuList[pos]);
            ActivateStored(ui);
            pCHData[ch == CH2 ? CH2 : CH1]->UpdateFlag |= ePUF_X_Freq;
        }
        return OptOK;
    }
    switch (code) {
    case KeyVF1: TypeKey(ui); return OptOK;
    case KeyVF2: ParamKey(ui); return OptOK;
    case KeyVF3:
    case KeyVF4: return OptOK;
    default: break;
    }
    // Typing swaps the base menu for the work-mode menu before the page sees the digit; a knob
    // turn just moves the stored selection to Param.
    if (IsNumberKey(code))
        ui->pMenu->hVMenu = GetVMenuWorKMode(ch);
    else if (IsKnob(code))
        SetIndex(VMenuhIndex(ch, VM_BASE_WAVE), BUTTON_PARAM);
    return PageKey(ui);
}

// Keys other than the soft keys in a modulation, sweep or burst menu
// (carrierView false) or in its carrier menu: VF1 Type, VF2 Param, VF3 to
// the other of the two menus, the knob to Param, the rest to the page.
static OPT_INFO ModViewKey(GUIInfo* ui, uint32_t code, bool carrierView)
{
    switch (code) {
    case KeyVF1:
        // A carrier list is not paged, so the button is selected and HPage stays as it is; TypeKey
        // could move to the next group.
        if (carrierView)
            SetVMenuIndex(ui, BUTTON_TYPE);
        else
            TypeKey(ui);
        return OptOK;
    case KeyVF2: ParamKey(ui); return OptOK;
    case KeyVF3: {
        // Leads to the counterpart of the view now open: in sweep mode the sweep menu goes to its
        // carrier menu, and the carrier menu back. Modes other than sweep and burst use the
        // modulation pair.
        const uint8_t mode = GetChWorkMode(ContextCh(ui));
        const int sweep = carrierView ? VM_SWEEP_MENU : VM_SWEEP_CARRIER;
        const int burst = carrierView ? VM_BURST_MENU : VM_BURST_CARRIER;
        const int mod = carrierView ? VM_MOD_MENU : VM_MOD_CARRIER;
        OpenMenu(ui, GetVMenu(mode == WM_Sweep ? sweep : mode == WM_Burst ? burst : mod));
        return OptOK;
    }
    case KeyVF4: return OptOK;
    default: break;
    }
    if (IsKnob(code))
        KnobToParam(ui);
    return PageKey(ui);
}

// Unlike in the base menu, the page's own result is dropped for OptOK, and the channel is marked
// changed after a soft key handled by the page as well as after a new choice. With Type selected
// and no list, or a key code past its length, it returns unmarked.
OPT_INFO OnKeyVMod(GUIInfo* ui)
{
    if (!ui->pMenu)
        return OptOK;
    const CH_ID ch = ContextCh(ui);
    const uint32_t code = ui->key & 0xFF;
    if (IsSoftKey(code)) {
        const CstHMenuList* list = TypeList(ui);
        if (IsInputing(ui) || GetVMenuIndex(ch, ui->pMenu->hVMenu) == BUTTON_PARAM) {
            PageKey(ui);
        } else if (list && code < list->Total) {
            const int pos = ListPosition(ui, code);
            if (pos < list->Total) {
                const CstHorizontalMenu* page = list->hhHMenuList[pos];
                CheckModBase(ui, page);
                SetHMLIndex(ui, list, pos);
                SetHMenu(ui, page);
            }
        } else {
            return OptOK;
        }
        MarkChanged(ch);
        return OptOK;
    }
    return ModViewKey(ui, code, false);
}

OPT_INFO OnKeyVModCarrier(GUIInfo* ui)
{
    if (!ui->pMenu)
        return OptOK;
    const CH_ID ch = ContextCh(ui);
    const uint32_t code = ui->key & 0xFF;
    if (IsSoftKey(code)) {
        if (IsInputing(ui) || GetVMenuIndex(ch, ui->pMenu->hVMenu) == BUTTON_PARAM) {
            const OPT_INFO r = PageKey(ui);
            PageUpdate(ui);
            return r;
        }
        const CstHMenuList* list = TypeList(ui);
        if (!list || code >= list->Total)
            return OptOK;
        // A carrier view shows at most six carriers: no paging.
        const CstHorizontalMenu* carrier = list->hhHMenuList[code];
        const CstHorizontalMenu* mode = ui->pMenu->hModeMenu;
        // curMode and allowMode are bit masks: a carrier with curMode 4 passes an allowMode of 6
        // (4 & 6 = 4) but not one of 3, where the carrier's own tip is shown and the old carrier
        // stays. Without a mode page the tip is shown too.
        if (mode && (carrier->curMode & mode->allowMode)) {
            SetHMLIndex(ui, list, static_cast<int>(code));
            SetHMenu(ui, carrier);
            pCHData[ch == CH2 ? CH2 : CH1]->UpdateFlag |= ePUF_X_Freq;
        } else {
            SetTip(static_cast<TEXT_INDEX>(carrier->TipLimit));
        }
        return OptOK;
    }
    return ModViewKey(ui, code, true);
}

// First side button shown: VPage's group of four, 0 when that is empty.
int FirstVButton(const GUIInfo* ui, const CstVerticalMenu* m)
{
    // VPage 5 gives 4, which holds for a menu of six buttons; with four buttons 4 is past the end
    // and the first group is shown.
    const int first = ui->VPage - ui->VPage % VButton_MaxNum;
    return first < GetVButtonElementNum(m) ? first : 0;
}

OPT_INFO OnKeyVUtility(GUIInfo* ui)
{
    if (!ui->pMenu)
        return OptOK;
    const uint32_t code = ui->key & 0xFF;
    const CstVerticalMenu* m = ui->pMenu->hVMenu;
    if (IsSoftKey(code)) {
        const OPT_INFO r = PageKey(ui);
        PageUpdate(ui);
        ActivateStored(ui);
        return r;
    }
    if (code >= KeyVF1 && code <= KeyVF4) {
        // Side keys count from the first button shown, so this handler and OnDrawVButton both use
        // FirstVButton: with first 4, VF2 means button 5.
        const int button = FirstVButton(ui, m) + static_cast<int>(code - KeyVF1);
        if (button < GetVButtonElementNum(m)) {
            // Indexed by the button number, so stPT_Utility needs an entry for each button of m.
            // For the two channel pages ui->ch is switched before SetVMenuSub, which asks
            // ContextCh for the channel it works on.
            const CstHorizontalMenu* page = stPT_Utility.hhHMenuList[button];
            if (page == &stPT_HM_Ch1Setting)
                ui->ch = CH1;
            else if (page == &stPT_HM_Ch2Setting)
                ui->ch = CH2;
            SetVMenuSub(ui, m, button, 1);
            ActivateStored(ui);
        }
        return OptOK;
    }
    if (IsKnob(code) && !IsVMenu(ui, VM_UTILITY))
        KnobToParam(ui);
    return PageKey(ui);
}

// Selects a button and, with activeEn set, opens the page its list holds as current. Pressing the
// selected button again while its page shows moves to the next parameter group; otherwise an index
// past the page's parameters goes back to 0. With activeEn 0 the selection alone changes.
void SetVMenuSub(GUIInfo* ui, const CstVerticalMenu* hVMenu, int index, int activeEn)
{
    if (!ui->pMenu || !hVMenu)
        return;
    const CH_ID ch = ContextCh(ui);
    // Read before SetVMenuIndex, or a repeated press could not be told from a first one.
    const int previous = GetVMenuIndex(ch, hVMenu);
    SetVMenuIndex(ui, index);
    if (!activeEn)
        return;
    const CstHMenuList* list = GetVButtonSubList(ch, hVMenu, index);
    if (!list || list->Total == 0)
        return;
    const CstHorizontalMenu* page = list->hhHMenuList[GetHMenuListIndex(ch, list)];
    const int count = page->hMixParams ? page->hMixParams->Total : 0;
    if (previous == index && IsHMenu(ui, page) && HMenuGroupCount(ui) > 1)
        SetHMenusIndex(ui, HMenuNextGroup(ui));
    else if (HMenuIndex(ui) >= count && page->hHMIndex)
        SetIndex(page->hHMIndex(ch), 0);
    SetHMenu(ui, page);
    if (count > kSoftKeyGroup - 1)
        ActivateStored(ui);
}

// ---- Drawing ----

void OnDrawVMenu(GUIInfo* ui)
{
    if (ui->pMenu && ui->pMenu->hVMenu && ui->pMenu->hVMenu->OnDraw)
        ui->pMenu->hVMenu->OnDraw(ui);
}

static void DrawPage(GUIInfo* ui, int drawButtons)
{
    const CstHorizontalMenu* p = Page(ui);
    if (p && p->OnDraw)
        p->OnDraw(ui, drawButtons);
}

// The page with its own soft keys, or, while the first (Type) button is
// selected, with the page list of that button on the soft keys.
static void DrawPageOrList(GUIInfo* ui, const CstVerticalMenu* m)
{
    const CH_ID ch = ContextCh(ui);
    OnDrawVButton(ui);
    if (GetVMenuIndex(ch, m) != BUTTON_TYPE || IsInputing(ui)) {
        DrawPage(ui, 1);
    } else {
        // Asks the page to leave out its soft keys, whose place the list then takes.
        DrawPage(ui, 0);
        OnDrawHMenuSubButton(ui, GetVButtonSubList(ch, m, BUTTON_TYPE));
    }
}

void OnDrawVMenuMain(GUIInfo* ui)
{
    // The side keys still come from pMenu->hVMenu, while the soft keys follow the work-mode menu,
    // whose Type or Param selection decides what they show.
    if (ui->pMenu)
        DrawPageOrList(ui, GetVMenuWorKMode(ContextCh(ui)));
}

void OnDrawVMenuBase(GUIInfo* ui)
{
    if (ui->pMenu)
        DrawPageOrList(ui, ui->pMenu->hVMenu);
}

void OnDrawVMenuUtility(GUIInfo* ui)
{
    if (!ui->pMenu)
        return;
    OnDrawVButton(ui);
    DrawPage(ui, 1);
}

void OnDrawVButton(GUIInfo* ui)
{
    if (!ui->pMenu || !ui->pMenu->hVMenu)
        return;
    const CstVerticalMenu* m = ui->pMenu->hVMenu;
    const CH_ID ch = ContextCh(ui);
    const int set = ColorChannel(ui);
    const int n = GetVButtonElementNum(m);
    const int first = FirstVButton(ui, m);
    const int selected = GetVMenuIndex(ch, m);
    for (int i = 0; i < VButton_MaxNum; ++i) {
        const int b = first + i;
        if (b >= n) {
            DrawButtonV(set, i, 0);
            continue;
        }
        const bool active = b == selected;
        DrawButtonV(set, i, active);
        CRct key = *GetRcetVButton(i);
        // The mark: the group shown of the button's items, and their groups.
        int group = 0, groups = 1;
        // In the utility menu the items are counted by SubTotal: with 14 of them and index 7 the
        // mark shows group 7 / 6 = 1 of (14 + 5) / 6 = 3. An index past the count shows group 0.
        if (m == GetVMenu(VM_UTILITY)) {
            const CstHMenuList* list = m->VButton[b].MenuList;
            const CstHorizontalMenu* page = list && b < list->Total ? list->hhHMenuList[b] : nullptr;
            const int count = m->VButton[b].SubTotal;
            const int cur = page && page->hHMIndex ? *page->hHMIndex(ch) : 0;
            group = (cur < count ? cur : 0) / kSoftKeyGroup;
            groups = (count + kSoftKeyGroup - 1) / kSoftKeyGroup;
        } else if (m != GetVMenu(VM_MAIN) && b == BUTTON_PARAM) {
            group = HMenuGroupOf(ui, HMenuIndex(ui));
            groups = HMenuGroupCount(ui);
        } else if (m != GetVMenu(VM_MAIN)) {
            const CstHMenuList* list = m->VButton[b].MenuList;
            group = ui->HPage / kSoftKeyGroup;
            groups = list ? (list->Total + kSoftKeyGroup - 1) / kSoftKeyGroup : 1;
        }
        if (groups > 1) {
            // Placed against the full key before y1 shrinks; the other way round the mark would
            // move up with the label.
            DrawPageNumMark(&key, GUI_TA_HCENTER, 0, VKEY_MARK_MARGIN, VKEY_MARK_R, VKEY_MARK_GAP,
                            group, groups, TEXT_BRIGHT);
            key.y1 = static_cast<int16_t>(key.y1 - VKEY_MARK_SPACE);  // the label above the mark
        }
        DrawButtonVLabel(&key, GetText(m->VButton[b].txt.name), active ? TEXT_BRIGHT : TEXT_DIM);
    }
}

void OnDrawHMenuSubButton(GUIInfo* ui, const CstHMenuList* list)
{
    if (!ui->pMenu || !list)
        return;
    const int set = ColorChannel(ui);
    const int first = ui->HPage - ui->HPage % kSoftKeyGroup;
    const int selected = GetHMenuListIndex(ContextCh(ui), list);
    for (int i = 0; i < HButton_MaxNum; ++i) {
        const int pos = first + i;
        const bool active = pos == selected;
        DrawButtonH(set, i, active);
        // The key is drawn before this test, so positions past the end of the list still get one,
        // without a label.
        if (pos >= list->Total)
            continue;
        const CstHorizontalMenu* page = list->hhHMenuList[pos];
        const IRGB color = active ? TEXT_BRIGHT : TEXT_DIM;
        if (!page->txt.ico) {
            DrawButtonHLabel(set, i, active, GetText(page->txt.name), color);
            continue;
        }
        // The name at the top, the wave icon where the underline would be.
        const CRct key = *GetRcetHButton(i);
        // bColor may be 0 here because these flags hold no highlight count, and the painter uses
        // bColor just for highlighted glyphs.
        TxtPainterRect(&key, GUI_TA_HCENTER | GUI_TA_TOP, GetText(page->txt.name), color, 0);
        ShowImgBaseWave(&key, GUI_TA_HCENTER | GUI_TA_BOTTOM, static_cast<int>(page->txt.ico));
    }
}
