// The menu framework: gUI, index bytes, tree accessors, menu state, carrier
// check and the start-up of the menus.
#include "App/Menu.h"

#include "App/Chrome.h"
#include "App/CoreHooks.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/WaveData.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaChannel.h"
#include "ParamStruct/NumCore.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

// The one UI state that key handlers receive as ui. The accessors below reach the current context
// through pMenu, which is null after power-up, so they test it before following it.
GUIInfo gUI;
CPopMenu PopMenu;

// The front panel locked by SCPI over USBTMC: set by the USBTMC thread and
// the key queue, read by both (outside gUI, which is reset as bytes).
static std::atomic<bool> s_scpiLockHWKey{false};

// Runs during static initialisation as well, through s_menuReady, which is therefore defined after
// gUI and PopMenu. The sine page and its parameter list must already hold their values then,
// because hMixMenu[0] is read here.
void MenuPowerUpReset()
{
    PopMenu.Push = Push;
    PopMenu.Pop = Pop;
    PopMenu.OnKey = PopOnKey;
    PopMenu.OnDraw = PopOnDraw;
    PopMenu.StackCnt = -1;
    for (PopMenuInterface& i : PopMenu.Interface)
        i = {nullptr, nullptr};

    // The byte-wise wipe has to come before the assignments below, which fill in the contexts and
    // pointers it would otherwise clear.
    std::memset(&gUI, 0, sizeof gUI);
    s_scpiLockHWKey = false;
    gUI.ch = CH1;
    // The sine page with its first item (frequency or period) active.
    const CstMixParam* first = stPT_HM_Sine.hMixParams->hMixMenu[0];
    // Each context's ID equals its array position, and ContextCh later turns that ID back into a
    // channel argument.
    for (uint32_t i = 0; i < MENU_CONTEXTS; ++i) {
        gUI.ChMenus[i] = {i, &VM_MainMenu[VM_MAIN], &stPT_HM_Sine, &stPT_HM_Sine, &stPT_AM,
                          first, nullptr};
    }
    // With no current context, ContextCh falls back to gUI.ch, and the setters for page, carrier
    // and active or checked parameter do nothing.
    gUI.pMenu = nullptr;
    gUI.Pop = &PopMenu;
    gUI.Tip = TI_NULL;
}
KRV_POWER_UP_RESET(Menu, MenuPowerUpReset);

// gUI starts in its power-up state before anything runs.
[[maybe_unused]] static const bool s_menuReady = (MenuPowerUpReset(), true);

GUIInfo* GetGUI() { return &gUI; }

// The key queue calls this outside param_mutex; the UI state it writes is
// shared with the remote threads.
void SetKey(uint32_t key, int8_t step)
{
    // The lock is not recursive, so the caller must not already hold param_mutex.
    ParamLock guard;
    gUI.key = key;
    gUI.step = step;
}

// A step of 0, 1 or less counts as one, so a handler moves at least once; a merged turn with step
// 5 gives 5.
int KnobSteps(const GUIInfo* ui) { return ui->step > 1 ? ui->step : 1; }

// Relaxed order is enough because the flag stands alone: no other data is published through it.
bool IsScpiLockHWKey() { return s_scpiLockHWKey.load(std::memory_order_relaxed); }
void ScpiLockHWKey(bool lock) { s_scpiLockHWKey.store(lock, std::memory_order_relaxed); }

void SetIndex(uint8_t* address, uint8_t value)
{
    if (!address)
        return;
    // Compared as integers, because ordering pointers into unrelated objects with < is not defined
    // by the language. The range is half-open: the byte just past the record counts as outside.
    const uintptr_t rec = reinterpret_cast<uintptr_t>(&SysRunParam);
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    if (at < rec || at >= rec + sizeof SysRunParam) {
        *address = value;
        return;
    }
    if (*address == value)
        return;
    *address = value;
    SetUpdataSysEEPROM(address, 1);
}

// In the Utility context this returns 2, neither CH1 nor CH2, so index callbacks called with the
// result must cope with that value.
CH_ID ContextCh(const GUIInfo* ui)
{
    if (!ui->pMenu)
        return ui->ch;
    return static_cast<CH_ID>(ui->pMenu->ID);
}

// ---- Tree accessors ----

const CstVerticalMenu* GetVMenu(int ID)
{
    return ID >= 0 && ID < VM_COUNT ? &VM_MainMenu[ID] : nullptr;
}

bool IsVMenu(const GUIInfo* ui, int ID)
{
    // The hVMenu test matters: GetVMenu gives null for an ID out of range, and a context without a
    // menu would otherwise match it.
    return ui->pMenu && ui->pMenu->hVMenu && ui->pMenu->hVMenu == GetVMenu(ID);
}

const CstVerticalButton* GetVButton(const GUIInfo* ui, int i)
{
    if (!ui->pMenu || !ui->pMenu->hVMenu || i < 0 || i >= VBUTTON_SLOTS)
        return nullptr;
    return &ui->pMenu->hVMenu->VButton[i];
}

const CstHMenuList* GetVButtonMenuList(const GUIInfo* ui, int i)
{
    const CstVerticalButton* b = GetVButton(ui, i);
    return b ? b->MenuList : nullptr;
}

const CstHMenuList* GetVButtonSubList(CH_ID, const CstVerticalMenu* hVMenu, int i)
{
    if (!hVMenu || i < 0 || i >= VBUTTON_SLOTS)
        return nullptr;
    return hVMenu->VButton[i].MenuList;
}

uint8_t GetVButtonSubListTotal(CH_ID, const CstHMenuList* list) { return list ? list->Total : 0; }

int GetVButtonElementNum(const CstVerticalMenu* hVMenu)
{
    int n = 0;
    // Counting stops at the first button without a list: with lists on buttons 0, 1 and 3 the
    // result is 2.
    while (hVMenu && n < VBUTTON_SLOTS && hVMenu->VButton[n].MenuList)
        ++n;
    return n;
}

uint8_t GetVMenuCurIndex(const GUIInfo* ui)
{
    if (!ui->pMenu || !ui->pMenu->hVMenu || !ui->pMenu->hVMenu->hIndex)
        return 0;
    return *ui->pMenu->hVMenu->hIndex(ContextCh(ui));
}

uint8_t* GetVMenuhIndex(CH_ID ch, const CstVerticalMenu* hVMenu)
{
    if (!hVMenu || !hVMenu->hIndex)
        return nullptr;
    uint8_t* p = hVMenu->hIndex(ch);
    // Repairs a stored selection that is out of range or points at an empty button. The range test
    // comes first because it guards the VButton read. Going through SetIndex means a repair inside
    // the settings record also schedules a save. VMenuhIndex returns the same byte unchecked.
    if (*p >= VBUTTON_SLOTS || hVMenu->VButton[*p].menuType == MT_NULL)
        SetIndex(p, 0);
    return p;
}

uint8_t GetVMenuIndex(CH_ID ch, const CstVerticalMenu* hVMenu)
{
    const uint8_t* p = GetVMenuhIndex(ch, hVMenu);
    return p ? *p : 0;
}

uint8_t VMenuIndex(CH_ID ch, int ID) { return GetVMenuIndex(ch, GetVMenu(ID)); }

uint8_t* VMenuhIndex(CH_ID ch, int ID)
{
    const CstVerticalMenu* m = GetVMenu(ID);
    return m && m->hIndex ? m->hIndex(ch) : nullptr;
}

void SetVMenuIndex(GUIInfo* ui, int i)
{
    if (i < 0 || i >= VBUTTON_SLOTS || !ui->pMenu || !ui->pMenu->hVMenu)
        return;
    const CstVerticalMenu* m = ui->pMenu->hVMenu;
    // Refusing empty buttons here keeps GetVMenuhIndex from resetting the selection to 0 on the
    // next read.
    if (m->VButton[i].menuType == MT_NULL || !m->hIndex)
        return;
    SetIndex(m->hIndex(ContextCh(ui)), static_cast<uint8_t>(i));
}

uint8_t GetHMenuListIndex(CH_ID ch, const CstHMenuList* list)
{
    if (!list || !list->hHMLIndex)
        return 0;
    uint8_t* p = list->hHMLIndex(ch);
    // An index at or past Total is put back to 0 by a direct write, which schedules no save. For
    // an empty list the result is still 0, so callers must check Total before using it as a
    // position, as GetVButtonActiveSub does.
    if (*p < list->Total)
        return *p;
    *p = 0;
    return 0;
}

void SetHMLIndex(GUIInfo* ui, const CstHMenuList* list, int i)
{
    if (list && list->hHMLIndex)
        SetIndex(list->hHMLIndex(ContextCh(ui)), static_cast<uint8_t>(i));
    // HPage follows the selection even when the list has no index byte of its own.
    ui->HPage = static_cast<int8_t>(i);
}

uint8_t GetVButtonActiveHMLIndex(CH_ID ch, const CstVerticalMenu* hVMenu)
{
    return GetHMenuListIndex(ch, GetVButtonSubList(ch, hVMenu, GetVMenuIndex(ch, hVMenu)));
}

const CstHorizontalMenu* GetVButtonActiveSub(CH_ID ch, const CstVerticalMenu* hVMenu)
{
    const CstHMenuList* list = GetVButtonSubList(ch, hVMenu, GetVMenuIndex(ch, hVMenu));
    if (!list || list->Total == 0)
        return nullptr;
    return list->hhHMenuList[GetHMenuListIndex(ch, list)];
}

const CstVerticalMenu* GetVMenuWorKMode(CH_ID ch)
{
    // The selected button of the main menu is the work mode; a value other than the three cases
    // means the base wave.
    switch (VMenuIndex(ch, VM_MAIN)) {
    case WM_Mod: return GetVMenu(VM_MOD_MENU);
    case WM_Sweep: return GetVMenu(VM_SWEEP_MENU);
    case WM_Burst: return GetVMenu(VM_BURST_MENU);
    default: return GetVMenu(VM_BASE_WAVE);
    }
}

// Soft keys page by six: entries 0 to 5 give 6, and 6 to 11 give 12. The list length is not
// checked here, so the caller must compare the result with it.
uint8_t HMenuNextPage(int i) { return static_cast<uint8_t>(i / 6 * 6 + 6); }

bool IsActiveChannel(uint32_t ID) { return gUI.pMenu && gUI.pMenu->ID == ID; }

enumColorCH ColorChannel(const GUIInfo* ui)
{
    // The two channel setting pages are tested before the Utility menu, so they keep their own
    // channel's colour even when shown under it.
    const CstHorizontalMenu* page = ui->pMenu ? ui->pMenu->hHMenu : nullptr;
    if (page == &stPT_HM_Ch1Setting)
        return ColorCH1;
    if (page == &stPT_HM_Ch2Setting)
        return ColorCH2;
    if (IsVMenu(ui, VM_UTILITY))
        return ColorSys;
    return ui->ch == CH2 ? ColorCH2 : ColorCH1;
}

// ---- Menu state ----

void SetBaseMenu(GUIInfo* ui, const CstHorizontalMenu* page)
{
    if (!ui->pMenu || !page || page == ui->pMenu->hBaseMenu)
        return;
    ui->pMenu->hBaseMenu = page;
    SetChBaseWave(ui->ch, static_cast<uint8_t>(ParamModeBitToBase(page->curMode)));
}

void SetModeMenu(GUIInfo* ui, const CstHorizontalMenu* page)
{
    if (ui->pMenu)
        ui->pMenu->hModeMenu = page;
}

void SetHMenu(GUIInfo* ui, const CstHorizontalMenu* page)
{
    if (!ui->pMenu || !page || ui->pMenu->hHMenu == page)
        return;
    ui->pMenu->hHMenu = page;
    // hHMenu must already be the new page, since GetActiveMixMenu reads the parameter list from
    // it. A page without parameters leaves no active one.
    SetActiveMenu(ui, GetActiveMixMenu(ui, 0));
    // Carrier bits are tested first, so a page with both kinds of bit counts as a carrier; a page
    // with neither changes neither remembered page.
    if (page->curMode & PMB_BASE_MASK)
        SetBaseMenu(ui, page);
    else if (page->curMode & PMB_MODE_MASK)
        SetModeMenu(ui, page);
    if (page->Init)
        page->Init(ui->ch, page);
}

const CstMixParam* ActiveMenu(const GUIInfo* ui) { return ui->pMenu ? ui->pMenu->hActive : nullptr; }

const CstMixParam* GetActiveMixMenu(const GUIInfo* ui, int Fn)
{
    const CstHorizontalMenu* page = ui->pMenu ? ui->pMenu->hHMenu : nullptr;
    const CstMixParams* ps = page ? page->hMixParams : nullptr;
    if (!ps || ps->Total == 0 || !ps->hMixMenu)
        return nullptr;
    // A position outside the list falls back to the first parameter instead of failing.
    return ps->hMixMenu[Fn >= 0 && Fn < ps->Total ? Fn : 0];
}

bool IsHMenu(const GUIInfo* ui, const CstHorizontalMenu* page)
{
    return ui->pMenu && ui->pMenu->hHMenu == page;
}

int HMenuTotal(const GUIInfo* ui)
{
    const CstHorizontalMenu* page = ui->pMenu ? ui->pMenu->hHMenu : nullptr;
    return page && page->hMixParams ? page->hMixParams->Total : 0;
}

void SetActiveMenu(GUIInfo* ui, const CstMixParam* obj)
{
    if (!ui->pMenu || ui->pMenu->hActive == obj)
        return;
    // Text parameters start with the cursor at 0, others at the leading digit of their value. A
    // null parameter leaves the cursor where it was.
    if (obj)
        ui->SelectBit = IsMenuType(obj->menuType, MT_Str) ? 0 : GetMaxBit(obj->GetValue(ui->ch, obj));
    ui->pMenu->hActive = obj;
}

bool IsActiveMenu(const GUIInfo* ui, const CstMixParam* obj)
{
    return obj && ActiveMenu(ui) == obj;
}

bool IsCheckedMenu(const GUIInfo* ui, const CstMixParam* obj)
{
    return obj && GetCheckedMenu(ui) == obj && ActiveMenu(ui) == obj;
}

bool IsCurCheckedMenu(const GUIInfo* ui) { return IsCheckedMenu(ui, ActiveMenu(ui)); }

const CstMixParam* GetCheckedMenu(const GUIInfo* ui)
{
    return ui->pMenu ? ui->pMenu->hChecked : nullptr;
}

void SetCheckedMenu(GUIInfo* ui, const CstMixParam* obj)
{
    if (!ui->pMenu)
        return;
    ui->pMenu->hChecked = obj;
    if (!obj)
        return;
    const double v = obj->GetValue(ui->ch, obj);
    const int b = obj->GetMinBit(ui->ch, obj);
    // A value smaller than one unit of the lowest digit b, zero included, puts the cursor on b:
    // with b = -3, 0.0004 gives -3. Otherwise the value is rounded first, because rounding can
    // carry into a new leading digit.
    ui->SelectBit = POWER64(b) > std::fabs(v) ? b : GetMaxBit(roundingBit(v, b));
}

// Only the pointer is stored, so the array must outlive the record or be replaced by another call.
void SetMixParams(CstMixParams* record, uint8_t count, const CstMixParam* const* array)
{
    if (!record)
        return;
    record->Total = count;
    record->hMixMenu = array;
}

// ---- Carrier check ----

const CstHorizontalMenu* SearchallowMod(CH_ID ch, const CstHMenuList* list, uint32_t allow)
{
    if (!list || list->Total == 0)
        return nullptr;
    uint8_t* index = list->hHMLIndex ? list->hHMLIndex(ch) : nullptr;
    for (uint8_t i = 0; i < list->Total; ++i) {
        if (list->hhHMenuList[i]->curMode & allow) {
            if (index)
                *index = i;
            return list->hhHMenuList[i];
        }
    }
    // Nothing matched, yet the first page is still returned, so a non-null result does not prove
    // that the page meets allow.
    if (index)
        *index = 0;
    return list->hhHMenuList[0];
}

// Side buttons of the modulation, sweep and burst menus: the type list
// first, the carrier list third.
#define TYPE_BUTTON 0
#define CARRIER_BUTTON 2

// The carrier list of the channel's work mode (none in the base mode),
// whichever vertical menu is shown.
static const CstHMenuList* WorkModeCarriers(CH_ID ch)
{
    return GetVButtonSubList(ch, GetVMenuWorKMode(ch), CARRIER_BUTTON);
}

void CheckModBase(GUIInfo* ui, const CstHorizontalMenu* page)
{
    if (!ui->pMenu || !page)
        return;
    const CstHorizontalMenu* base = ui->pMenu->hBaseMenu;
    if (base && base->curMode != 0 && (base->curMode & page->allowMode))
        return;
    // A carrier with no mode bits is refused by every page and brings its own tip; otherwise the
    // page's tip is shown. For example, a Harmonic carrier shares no bit with the mask of stPT_AM,
    // so the AM tip appears and the work mode's carrier list is searched. Without such a list the
    // carrier stays.
    SetTip(static_cast<TEXT_INDEX>(base && base->curMode == 0 ? base->TipLimit : page->TipLimit));
    const CH_ID ch = ContextCh(ui);
    const CstHorizontalMenu* found = SearchallowMod(ch, WorkModeCarriers(ch), page->allowMode);
    if (found)
        SetBaseMenu(ui, found);
}

// ---- Start-up ----

static void SetOutputFlag(CH_ID ch, uint8_t OnOff)
{
    SetChOnOff(ch, OnOff);
    SetUpdateSysParamTime(0);
}

// Side key of each stored work mode.
static uint32_t WorkModeKey(CH_ID ch)
{
    switch (GetChWorkMode(ch)) {
    case WM_Mod: return KeyVF2;
    case WM_Sweep: return KeyVF3;
    case WM_Burst: return KeyVF4;
    default: return KeyVF1;
    }
}

// A channel's context as its settings say, before any key runs: the carrier
// page of the stored base wave (its list position with it), the page of the
// stored modulation, sweep or burst type, and no page shown, so that the
// apply steps of the keys below check and execute the stored waves, never
// the pages the context showed before, and the Menu key opens (and
// initialises) the page of the stored work mode.
static void PagesFromSettings(CH_ID ch)
{
    ChannelMenu& m = gUI.ChMenus[ch == CH2 ? CH2 : CH1];
    const uint8_t wave = GetChBaseWave(ch);
    // A stored wave beyond the list leaves both the index byte and the carrier page as they were.
    if (wave < stPT_HM_BaseWave.Total) {
        SetIndex(Hand_BaseWave(ch), wave);
        m.hBaseMenu = stPT_HM_BaseWave.hhHMenuList[wave];
    }
    const CstVerticalMenu* menu = GetVMenuWorKMode(ch);
    if (menu != GetVMenu(VM_BASE_WAVE)) {
        const CstHMenuList* types = GetVButtonSubList(ch, menu, TYPE_BUTTON);
        if (types && types->Total > 0)
            m.hModeMenu = types->hhHMenuList[GetHMenuListIndex(ch, types)];
    }
    // SetHMenu returns early for the page already shown; null here makes the next call run in
    // full, Init included, even for the same page.
    m.hHMenu = nullptr;
}

void InitChMenu(CH_ID ch, uint8_t OnOff)
{
    PagesFromSettings(ch);
    SetRegChOnOff(ch, OnOff);
    SetOutputFlag(ch, OnOff);
    // The channel key goes first so that the keys after it act on this channel's context.
    OnKeyImmediately(ch == CH2 ? KeyCH2 : KeyCH1);
    // Written again so that the caller's on/off value stands whatever the key handling did to it.
    SetOutputFlag(ch, OnOff);
    OnKeyImmediately(KeyMenu);
    SetUpdateSysParamTime(0);
    GreatBaseWave(ch);
    GreatModWave(ch);
    // A side key acts on the vertical menu current at that moment, so it has to follow the channel
    // and Menu keys.
    OnKeyImmediately(WorkModeKey(ch));
    SetChOnOff(ch, OnOff);
    // Both waves are generated again because the work mode key may have changed the settings they
    // depend on; the uploads below must come after this.
    GreatBaseWave(ch);
    GreatModWave(ch);
    WriteFPGAWaveRam(ch, 0, GetWave(ch, 0), GetWaveLen(0));
    WriteFPGAWaveRam(ch, 1, GetWave(ch, 1), GetWaveLen(1));
}
// The settings core re-initialises channel 2's menus when tracking ends.
[[maybe_unused]] static const bool s_initChMenuHook = (SetInitChMenuHook(InitChMenu), true);

// Runs of InitMenuUnderLock (under param_mutex): a whole settings set taken over.
static uint32_t s_menuInits = 0;

uint32_t MenuInitCount() { return s_menuInits; }

void InitMenuUnderLock()
{
    ++s_menuInits;
    // CH2 goes first so that CH1, whose channel key comes last, ends up as the current channel.
    InitChMenu(CH2, 0);
    InitChMenu(CH1, 0);
    // Repeated for both channels once all keys have run, because the apply step for one channel
    // can also program the other when they are tracked or coupled.
    SetRegChOnOff(CH2, 0);
    SetRegChOnOff(CH1, 0);
}

void InitMenu()
{
    ParamLock guard;
    InitMenuUnderLock();
}
