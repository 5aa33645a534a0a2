// Screen chrome: frame composition, status bar, icons, tips and help.
#include "App/Chrome.h"

#include "App/CoreHooks.h"
#include "App/HMenu.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Text.h"
#include "App/UsbDisk.h"
#include "App/VMenu.h"
#include "Hardware/BoardServices.h"
#include "Hardware/HardwareLimits.h"
#include "LCD/FrameBuffer.h"
#include "LCD/Layout.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamDouble.h"
#include "ParamStruct/ParamRow.h"
#include "ParamStruct/ParamStr.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"

#include <atomic>
#include <cstdio>
#include <pthread.h>

// Each frame is built back to front: cleared screen, status bar, a popup or else the side menu
// with the status icons, then the wave, and last the tip box. A tip is a text index plus a
// deadline in gUI, set by SetTip or by the long-press help, and the draw itself removes it once
// the deadline has passed. The help step therefore runs before the tip step, so help for the
// current key appears in the same frame. A tip with a count keeps its finished text in file
// statics, tied to the tip by index and deadline.
#define TIP_TEXT 0xF8F800
// Tip box around its text: margins left and right, above and below.
#define TIP_PAD_X 10
#define TIP_PAD_TOP 5
#define TIP_PAD_BOTTOM 7
// Status icons: gap after each.
#define STATUS_ICON_GAP 10
// The load cell is wider than its third of the status bar.
#define LOAD_CELL_WIDEN 10
#define LOAD_DIGITS 4
// Progress bar of long loads and copies.
#define BAR_X0 100
#define BAR_Y0 120
#define BAR_X1 290
#define BAR_Y1 140
#define BAR_FRAME 0xC0C0C0
#define BAR_FILL 0xA8F828
#define BAR_CORNER 3

// ---- Tips ----

// The count a tip shows after its text, while that tip is on show.
#define TIP_TEXT_MAX 256
// Holds the finished text, because gUI stores a tip only as a table index. It counts only while
// s_countedIndex and s_countedTimer match the tip on show.
static UI_CHAR s_countedTip[TIP_TEXT_MAX];
static int s_countedIndex;
static uint32_t s_countedTimer;
static std::atomic<uint32_t> s_tipsShown{0};

void SetTip(TEXT_INDEX tip)
{
    if (tip)
        ++s_tipsShown;
    // Forgets an earlier count, so the same text shown again without one cannot pick up old
    // numbers, even when both deadlines fall in the same millisecond.
    s_countedIndex = TI_NULL;
    gUI.Tip = tip;
    gUI.TipTimer = tip ? GetTimems() + TIP_SHOW_MS : 0;
    gUI.Repaint = tip ? 1 : 0;
}

void SetTipCount(TEXT_INDEX tip, int n, int total)
{
    // Must come first: it clears the old count and sets the deadline that is copied at the end.
    SetTip(tip);
    const UI_CHAR* text = GetText(tip);
    size_t k = 0;
    // Keeps 32 places for the count and the terminator. A text of 300 characters is cut at 224 and
    // the count adds at most 31, so the closing 0 lands at index 255 at the latest.
    while (text && text[k] && k + 32 < TIP_TEXT_MAX) {
        s_countedTip[k] = text[k];
        ++k;
    }
    char count[32];
    std::snprintf(count, sizeof count, " %d/%d", n, total);
    for (const char* c = count; *c; ++c)
        s_countedTip[k++] = static_cast<UI_CHAR>(*c);
    s_countedTip[k] = 0;
    s_countedIndex = tip;
    s_countedTimer = gUI.TipTimer;
}

// The core shows its tips through SetTip.
[[maybe_unused]] static const bool s_tipHook = (SetTipHook(SetTip), true);

int GetTip() { return gUI.Tip; }

uint32_t TipsShown() { return s_tipsShown; }

static const UI_CHAR* TipText(const GUIInfo* ui)
{
    if (ui->Tip == TI_NULL)
        return U"";
    // Both must match. The long-press help writes Tip and TipTimer without touching the counted
    // text, so the index alone could attach an old count to it.
    const bool counted = ui->Tip == s_countedIndex && ui->TipTimer == s_countedTimer;
    return counted ? s_countedTip : GetText(static_cast<TEXT_INDEX>(ui->Tip));
}

const UI_CHAR* GetTipText() { return TipText(&gUI); }

static void ClearTip(GUIInfo* ui)
{
    ui->Tip = TI_NULL;
    ui->Repaint = 0;
    ui->TipTimer = 0;
}

void OnDrawTip(GUIInfo* ui)
{
    // The deadline is tested only when drawing, so GetTip goes on reporting an expired tip until
    // the next frame.
    if (ui->Tip == TI_NULL || TimerIsOver(ui->TipTimer)) {
        ClearTip(ui);
        return;
    }
    const UI_CHAR* text = TipText(ui);
    const CRct tipArea = *GetRctTip();
    // The text is measured first so that the frame fits it. Text from x 100 to 200 and y 50 to 70
    // gets a box from x 90 to 210 and y 45 to 77.
    const CRct b = TxtPainterBoundingRect(&tipArea, TIP_TEXT_FLAGS, text);
    const CRct box = {static_cast<int16_t>(b.x0 - TIP_PAD_X), static_cast<int16_t>(b.y0 - TIP_PAD_TOP),
                      static_cast<int16_t>(b.x1 + TIP_PAD_X),
                      static_cast<int16_t>(b.y1 + TIP_PAD_BOTTOM)};
    ShowTipFram(&box, &ImgNoticeFram);
    // Takes off the side margins again, which gives the text its measured width, but keeps the
    // full box height for the vertical centring.
    const CRct inner = {static_cast<int16_t>(box.x0 + TIP_PAD_X), box.y0,
                        static_cast<int16_t>(box.x1 - TIP_PAD_X), box.y1};
    TxtPainterRect(&inner, TIP_TEXT_FLAGS, text, TIP_TEXT, 0);
}

// ---- Help texts ----

CRct HelpTextRect()
{
    const CRct a = *GetRctParamMax();
    return {static_cast<int16_t>(a.x0 + HELP_TEXT_INSET), static_cast<int16_t>(a.y0 + HELP_TEXT_INSET),
            static_cast<int16_t>(a.x1 - HELP_TEXT_INSET), static_cast<int16_t>(a.y1 - HELP_TEXT_INSET)};
}

void DrawHelpText(const UI_CHAR* text)
{
    const CRct r = HelpTextRect();
    TxtPainterRect(&r, HELP_TEXT_FLAGS, text, TEXT_BRIGHT, 0);
}

// ---- Long-press help ----

// The vertical menu whose buttons choose what the soft keys show: in the
// main menu that of the work mode (as it is drawn).
static const CstVerticalMenu* SoftKeyMenu(const GUIInfo* ui)
{
    // Gives null while no menu is set, so callers must test the result.
    const CstVerticalMenu* m = ui->pMenu ? ui->pMenu->hVMenu : nullptr;
    return m && m == GetVMenu(VM_MAIN) ? GetVMenuWorKMode(ContextCh(ui)) : m;
}

// The soft keys show a page list (the Type button of a channel's menu),
// not the page's items.
static bool PageListOnSoftKeys(const GUIInfo* ui)
{
    const CstVerticalMenu* m = SoftKeyMenu(ui);
    // Index 0 is the menu's first button. A running entry is excluded because the soft keys then
    // serve the entry.
    return m && m != GetVMenu(VM_UTILITY) && GetVMenuIndex(ContextCh(ui), m) == 0 && !IsInputing(ui);
}

static int ParamHelp(CH_ID ch, const CstMixParam* q)
{
    // MenuStr chooses the text for the channel, and the help comes with that text. A missing item,
    // MenuStr or text gives 0, which callers take as no help.
    const MenuTEXT* t = q && q->MenuStr ? q->MenuStr(ch, q) : nullptr;
    return t ? t->help : 0;
}

int GetHButtonHelpIndex(GUIInfo* ui, int key)
{
    if (!ui->pMenu || key < 0 || key >= HButton_MaxNum)
        return 0;
    const CH_ID ch = ui->ch;
    // The page list is tested first, then a running entry, then the items of the page; the first
    // case that applies decides.
    if (PageListOnSoftKeys(ui)) {
        const CstHMenuList* list = GetVButtonSubList(ContextCh(ui), SoftKeyMenu(ui), 0);
        // Rounds HPage down to the start of its group and adds the key. With a group size of 5,
        // for example, HPage 7 and key 1 give 7 - 2 + 1 = 6.
        const int pos = ui->HPage - ui->HPage % kSoftKeyGroup + key;
        return list && pos < list->Total ? list->hhHMenuList[pos]->txt.help : 0;
    }
    if (IsInputing(ui)) {
        const CstMixParam* P = ActiveMenu(ui);
        // During an entry the soft keys all give the help of the edited item, except that keys
        // beyond the choices of a string menu give none.
        if (P && IsMenuType(P->menuType, MT_Str) && key >= GetStrMenuItemIMax(P))
            return 0;
        return ParamHelp(ch, P);
    }
    const int pos = HMenuItemOnKey(ui, key);
    return pos >= 0 ? ParamHelp(ch, GetActiveMixMenu(ui, pos)) : 0;
}

int GetVButtonHelpIndex(GUIInfo* ui, int key)
{
    const CstVerticalMenu* m = ui->pMenu ? ui->pMenu->hVMenu : nullptr;
    if (!m || key < 0 || key >= VButton_MaxNum)
        return 0;
    // The key number counts from the button FirstVButton returns, not from the start of the menu.
    const CstVerticalButton* b = GetVButton(ui, FirstVButton(ui, m) + key);
    return b && b->menuType != MT_NULL ? b->txt.help : 0;
}

void OnDrawHelpInfo(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
    // This runs with each frame, so codes that are not key presses must leave the tip alone, or a
    // mere repaint could end it.
    if (code == KeyRepaintAll || code == KeyRepaint || code == KeyRepaintDelay || code == KeyNULL ||
        code == KeyRemote)
        return;
    if (code < KEY_LBIT) {
        if (ui->Tip != TI_NULL && ui->Tip <= TIP_SHORT_PRESS_CLEARS)
            SetTip(TI_NULL);
        return;
    }
    const uint32_t k = code & KEY_MASK;
    const CstMixParam* P = ActiveMenu(ui);
    // Holding a soft key here takes down the tip on show, whereas a help index of 0 further down
    // leaves it standing.
    if (IsInputing(ui) && P && IsMenuType(P->menuType, MT_ButtonSelf) && k <= KeyF6) {
        SetTip(TI_NULL);
        return;
    }
    int help;
    // The soft key codes start at 0, so k serves directly as the key number; the side keys need
    // KeyVF1 subtracted.
    if (k <= KeyF6) {
        help = GetHButtonHelpIndex(ui, static_cast<int>(k));
    } else if (k >= KeyVF1 && k <= KeyVF4) {
        help = GetVButtonHelpIndex(ui, static_cast<int>(k - KeyVF1));
    } else if (k == KeyOK) {
        help = TI_Ok_Help;
    } else if (k == KeyMenu) {
        help = TI_Menu_Help;
    } else if (k == KeyUtility) {
        help = TI_Utility_Help;
    } else if (k == KeySymbol || k == KeyDot || (k >= Key0 && k <= Key9)) {
        help = TI_Numeric_Help;
    } else if (k == KeyLeft) {
        help = TI_Left_Help;
    } else if (k == KeyRight) {
        help = TI_Right_Help;
    } else if (k == KeyCH1 || k == KeyCH2) {
        help = TI_Chennal_Help;
    } else if (k == KeyTrigger) {
        help = TI_Trigger_Help;
    } else {
        SetTip(TI_NULL);
        return;
    }
    if (help) {
        // Writes the fields directly instead of calling SetTip, so help stays for 20 seconds
        // rather than 3 and does not raise TipsShown.
        ui->Tip = static_cast<TEXT_INDEX>(help);
        ui->TipTimer = GetTimems() + HELP_SHOW_MS;
    }
}

// ---- Status bar ----

CRct GetStatusBarRang(CH_ID ch, enumStateBarLine line, int col)
{
    const CRct& bar = RctRunningStatus;
    const int half = (bar.x1 - bar.x0) / 2;
    const int x0 = bar.x0 + (ch == CH2 ? half : 0);
    // Each channel has half of the bar, cut into three columns. For a bar from x 0 to 480, w is 80
    // and column 0 of CH2 runs from 240 + 80 = 320 to 400.
    const int w = half / 3;
    const int ym = bar.y0 + (bar.y1 - bar.y0) / 2;
    CRct r;
    r.x0 = static_cast<int16_t>(x0 + (col + 1) * w);
    r.x1 = static_cast<int16_t>(r.x0 + w);
    // eSB_Mid changes neither edge and so gets the full height; the top and bottom lines meet at
    // ym.
    r.y0 = line == eSB_bottom ? static_cast<int16_t>(ym) : bar.y0;
    r.y1 = line == eSB_Top ? static_cast<int16_t>(ym) : bar.y1;
    return r;
}

void OnDrawChStatusBar(GUIInfo* ui, CH_ID ch)
{
    const uint32_t centre = GUI_TA_HCENTER | GUI_TA_VCENTER;
    CRct r = GetStatusBarRang(ch, eSB_Mid, -1);
    TxtPainterRect(&r, centre, GetText(ch == CH2 ? TI_CH2 : TI_CH1), GetChCheckedColor(ch), 0);
    r = GetStatusBarRang(ch, eSB_Top, 0);
    TxtPainterRect(&r, centre, GetText(TI_StatusLimit),
                   GetChAmpLimit(ch) ? TEXT_BRIGHT : TEXT_DISABLED, 0);

    r = GetStatusBarRang(ch, eSB_bottom, 0);
    const double load = GetChLoad(ch);
    // A load at or above the board's maximum means high impedance and is shown as a word instead
    // of a number.
    if (load >= HBW.OutLoadMax) {
        TxtPainterRect(&r, centre, GetText(TI_HighZ), TEXT_BRIGHT, 0);
    } else {
        r.x0 = static_cast<int16_t>(r.x0 - LOAD_CELL_WIDEN);
        r.x1 = static_cast<int16_t>(r.x1 + LOAD_CELL_WIDEN);
        TxtPainterRect(&r, centre,
                       ToStr(load, UintOhm, LOAD_DIGITS, 0, 0, 0, nullptr, nullptr, SEPARATOR_CHART()),
                       TEXT_BRIGHT, 0);
    }

    r = GetStatusBarRang(ch, eSB_Mid, 1);
    const ChannelMenu& m = ui->ChMenus[ch];
    // Off wins over the work mode. Otherwise base mode shows the icon of its wave and other modes
    // show their name; without a menu pointer the cell stays empty.
    if (!GetChOnOff(ch)) {
        TxtPainterRect(&r, centre, GetText(TI_StatusOff), TEXT_BRIGHT, 0);
    } else if (GetChWorkMode(ch) == WM_Base) {
        if (m.hBaseMenu)
            ShowImgBaseWave(&r, centre, static_cast<int>(m.hBaseMenu->txt.ico));
    } else if (m.hModeMenu) {
        TxtPainterRect(&r, centre, GetText(m.hModeMenu->txt.name), TEXT_BRIGHT, 0);
    }
}

void OnDrawStatusBar(GUIInfo* ui)
{
    // The background must go first because the channel cells are drawn on top of it.
    const typImg* bar = WorkPattern[ColorChannel(ui)].StatusBar;
    if (bar)
        ShowImg(RctRunningStatus.x0, RctRunningStatus.y0, bar);
    OnDrawChStatusBar(ui, CH1);
    OnDrawChStatusBar(ui, CH2);
}

// ---- Status icons ----

static const typImg* LockIcon()
{
    switch (GetKeyLockType()) {
    case eKLT_LOCK: return &ImgLock;
    case eKLT_LOCKH: return &ImgLockH;
    case eKLT_LOCKT: return &ImgLockT;
    case eKLT_LOCKHT: return &ImgLockHT;
    // The SCPI lock is looked at only when none of the lock types above is set, and it shares the
    // plain lock icon.
    default: return IsScpiLockHWKey() ? &ImgLock : nullptr;
    }
}

void OnDrawStatusImg(GUIInfo* ui)
{
    const CstMixParam* P = ActiveMenu(ui);
    // An MT_FullScreen item hides the icons only while it is being entered, an MT_Picture item
    // whenever it is active.
    if (P && ((IsInputing(ui) && IsMenuType(P->menuType, MT_FullScreen)) ||
              IsMenuType(P->menuType, MT_Picture)))
        return;
    // At most six entries are used: disk, clock, lock, two sums, and either tracking or coupling.
    const typImg* icons[8];
    int n = 0;
    if (UsbDiskInserted() >= 0)
        icons[n++] = &ImgUDisk;
    if (GetClockSource(CHSys))
        icons[n++] = WriteEXT10M() ? &ImgExtClk : &ImgExtClkErr;
    if (const typImg* lock = LockIcon())
        icons[n++] = lock;
    if (SysRunParam.Ch1Sum)
        icons[n++] = &ImgCH1Add;
    if (SysRunParam.Ch2Sum)
        icons[n++] = &ImgCH2Add;
    // Tracking and coupling exclude each other and both need the switch on. Coupling also needs at
    // least one of frequency, amplitude and phase.
    const bool on = SysRunParam.CouplingOnOff != 0;
    if (SysRunParam.ChFollow == 1 && on)
        icons[n++] = &ImgCHTrack;
    else if (SysRunParam.ChFollow == 0 && on &&
             (SysRunParam.CouplingTypeFreq || SysRunParam.CouplingTypeAmp ||
              SysRunParam.CouplingTypePhase))
        icons[n++] = &ImgChcCupling;
    const CRct line = *GetRctImgStatus(0);
    int x = line.x0;
    const int yc = (line.y0 + line.y1) / 2;
    // Absent icons leave no gap. An icon 24 pixels wide at x 10 puts the next at 10 + 24 + 10 =
    // 44, and each is centred by its own height.
    for (int i = 0; i < n; ++i) {
        ShowImg(x, yc - icons[i]->bHigh / 2, icons[i]);
        x += icons[i]->bWidth + STATUS_ICON_GAP;
    }
}

// ---- Wave area ----

void OnDrawActiveIndicator(GUIInfo* ui)
{
    const CstMixParam* P = ActiveMenu(ui);
    if (P && P->DrawIndicator)
        P->DrawIndicator(ui->ch, ui);
}

void OnDrawWave(GUIInfo* ui, CH_ID ch)
{
    if (!ui->pMenu)
        return;
    const CstHorizontalMenu* page = ui->pMenu->hHMenu;
    const bool harmonic = page && (page->curMode & ePMB_B_Harmonic);
    // SetRctWave changes state that outlasts this call, so it is set back below, but only after
    // the indicator, which must use the same rectangle as the wave.
    if (harmonic)
        SetRctWave(1);
    if (ui->pMenu->hVMenu && page && page->OnDrawWave)
        page->OnDrawWave(ui, ch);
    OnDrawActiveIndicator(ui);
    if (harmonic)
        SetRctWave(0);
}

// ---- The frame ----

static pthread_t s_drawThread;
static std::atomic<int> s_drawThreadBound{0};

void BindDrawThread(int bind)
{
    if (bind)
        s_drawThread = pthread_self();
    // Stored after the thread id. The release pairs with the acquire in IsDrawThread, so a thread
    // that sees 1 also sees the id that belongs to it.
    s_drawThreadBound.store(bind ? 1 : 0, std::memory_order_release);
}

int IsDrawThread()
{
    // With nothing bound the id is not compared, since it may be unset or left over from an ended
    // loop.
    return !s_drawThreadBound.load(std::memory_order_acquire) ||
           pthread_equal(s_drawThread, pthread_self());
}

// Power-up state: no thread bound, so any thread draws.
static void ChromeReset() { BindDrawThread(0); }
KRV_POWER_UP_RESET(Menu, ChromeReset);

void OnDraw(GUIInfo* ui)
{
    // Tested before the LEDs and the buffer are touched, so a refused call has no effect at all.
    if (!IsDrawThread())
        return;
    SetLEDStatus(GetChOnOff(CH1), GetChOnOff(CH2), GetTimems());
    ClearScreen();
    OnDrawStatusBar(ui);
    // A popup whose OnDraw returns nonzero replaces the side menu and the icons. The wave, help
    // and tip steps follow in either case.
    if (!(ui->Pop && ui->Pop->OnDraw && ui->Pop->OnDraw(ui))) {
        OnDrawVMenu(ui);
        OnDrawStatusImg(ui);
    }
    OnDrawWave(ui, ui->ch);
    OnDrawHelpInfo(ui);
    OnDrawTip(ui);
}

void ShowProgressBar(int percent)
{
    DsipProgressBar(BAR_X0, BAR_Y0, BAR_X1, BAR_Y1, BAR_FRAME, BAR_FILL, BAR_CORNER, percent);
}
