// Key dispatch, the apply step, the sync output and the pop-up stack.
#include "App/KeyDispatch.h"

#include "App/HMenu.h"
#include "App/KeyBoard.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Screenshot.h"
#include "App/SysParamSave.h"
#include "App/UsbDisk.h"
#include "App/WaveData.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "ParamStruct/ParamDouble.h"
#include "platform/BoardFs.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sodium.h>

// ---- Pop-up stack ----

int Push(GUIInfo*, PopHandlerFn onKey, PopHandlerFn onDraw)
{
    // StackCnt is the index of the top entry, not a count: it is -1 when the stack is empty and
    // POP_MENU_DEPTH - 1 when it is full, at which point the push is refused with 0.
    if (PopMenu.StackCnt >= POP_MENU_DEPTH - 1)
        return 0;
    PopMenu.Interface[++PopMenu.StackCnt] = {onKey, onDraw};
    return 1;
}

int Pop(GUIInfo*)
{
    if (PopMenu.StackCnt < 0)
        return 0;
    PopMenu.Interface[PopMenu.StackCnt--] = {nullptr, nullptr};
    return 1;
}

// Returns 1 when the top entry's handler ran, whatever that handler did with the key, and 0 when
// the stack is empty or the top entry takes no keys. Entries below the top are not asked.
int PopOnKey(GUIInfo* ui)
{
    if (PopMenu.StackCnt < 0 || !PopMenu.Interface[PopMenu.StackCnt].OnKey)
        return 0;
    PopMenu.Interface[PopMenu.StackCnt].OnKey(ui);
    return 1;
}

int PopOnDraw(GUIInfo* ui)
{
    if (PopMenu.StackCnt < 0 || !PopMenu.Interface[PopMenu.StackCnt].OnDraw)
        return 0;
    PopMenu.Interface[PopMenu.StackCnt].OnDraw(ui);
    return 1;
}

// ---- Sync output ----

// SYNC_SEL values other than a channel number.
#define SYNC_SEL_OFF 2

// One sync output serves both channels, and its source is read from CH1's record alone. The call
// acts only if ch is that source or the output is off, so the apply step may call it for either
// channel in turn.
void SetSync(CH_ID ch)
{
    const uint8_t src = GetChSYNC_OnOffInv(CH1);
    if (src >= SYNC_SEL_OFF) {
        WriteFPGAByte(SYNC_SEL, SYNC_SEL_OFF);
        return;
    }
    // With CH2 as the source, SetSync(CH1) ends here without a write, leaving what the call for
    // CH2 set up.
    if (src != ch)
        return;
    if (!GetChOnOff(ch)) {
        WriteFPGAByte(SYNC_SEL, SYNC_SEL_OFF);
        return;
    }
    WriteFPGAByte(SYNC_SEL, static_cast<uint8_t>(ch));
    double f = 0;
    switch (GetChWorkMode(ch)) {
    case WM_Base: {
        const uint8_t wave = GetChBaseWave(ch);
        if (wave == BASE_Noise || wave == BASE_DC || (wave == BASE_Exp && IsExpWaveFlageDC(ch))) {
            WriteFPGAByte(SYNC_SEL, SYNC_SEL_OFF);
            return;
        }
        f = GetChFrequency(ch);
        break;
    }
    case WM_Mod:
        // Noise as the modulating wave has no rate to follow, so under analog modulation the sync
        // then follows the carrier frequency.
        f = IsAnalogModulation(ch) && GetChModWave(ch) == MW_Noise ? GetChFrequency(ch)
                                                                    : GetChModFre(ch);
        break;
    case WM_Sweep:
    case WM_Burst: {
        const double t = GetChWorkMode(ch) == WM_Sweep ? GetChSwpTime(ch) : GetChBstPeriod(ch);
        // The rate is the reciprocal of the sweep time or burst period: 0.01 gives 100. A time of
        // zero, a negative time or NaN fails t > 0, and a tiny one whose reciprocal overflows
        // fails isfinite; each turns the sync off.
        f = 1 / t;
        if (!(t > 0) || !std::isfinite(f)) {  // no rate to follow (a time too short for one too)
            WriteFPGAByte(SYNC_SEL, SYNC_SEL_OFF);
            return;
        }
        break;
    }
    default:
        WriteFPGAByte(SYNC_SEL, SYNC_SEL_OFF);
        return;
    }
    SetSyncParam(ch, f);
}

// ---- The apply step ----


static void PageUpdate(GUIInfo* ui, const CstHorizontalMenu* p)
{
    if (p && p->UpdateMenu)
        p->UpdateMenu(ui);
}
static void PageCheck(const CstHorizontalMenu* p, CH_ID ch)
{
    if (p && p->Check)
        p->Check(ch, p);
}
static void PageExe(const CstHorizontalMenu* p, CH_ID ch)
{
    if (p && p->Execution)
        p->Execution(ch);
}

// Regenerates a channel's tables (and its own previews) and uploads those
// whose CRC changed.
static void RegenerateAndUpload(CH_ID x)
{
    GreatBaseWave(x);
    GreatModWave(x);
    WaveUpdateForECC(x, 0);
    WaveUpdateForECC(x, 1);
}

// Writes the output switches from the on/off flags, starting with first. With only at 0 just the
// channels flagged off are written, at 1 just those flagged on, and a negative value writes both
// kinds.
static void OutputsFromFlags(CH_ID first, int only)
{
    const CH_ID order[2] = {first, OtherCh(first)};
    for (CH_ID x : order) {
        const uint8_t on = GetChOnOff(x) ? 1 : 0;
        if (only < 0 || on == only)
            SetRegChOnOff(x, on);
    }
}

// Which pages the step executes.
enum ApplyCase { eApplyMode, eApplyBase, eApplyUtility };

// The checks of one channel that come before its tables are regenerated, so
// that a clamped value reaches the tables and registers in this pass.
static void ChecksBeforeRegeneration(GUIInfo* ui, ChannelMenu* ctx, ApplyCase c, CH_ID x)
{
    const bool modulated = GetChWorkMode(x) != WM_Base;
    switch (c) {
    case eApplyMode: {
        // The carrier check works on the current context and channel.
        ChannelMenu* savedMenu = ui->pMenu;
        const CH_ID savedCh = ui->ch;
        ui->pMenu = ctx;
        ui->ch = x;
        // CheckModBase is given no channel and works on ui->pMenu and ui->ch, so both are swapped
        // for the call and put back at once; otherwise the rest of the step would run with the
        // wrong context selected.
        CheckModBase(ui, ctx->hModeMenu);
        ui->pMenu = savedMenu;
        ui->ch = savedCh;
        PageCheck(ctx->hBaseMenu, x);
        break;
    }
    case eApplyBase:
        if (modulated)
            PageCheck(ctx->hModeMenu, x);
        break;
    case eApplyUtility:
        if (modulated)
            PageCheck(ctx->hModeMenu, x);
        PageCheck(ctx->hBaseMenu, x);
        break;
    }
}

// The order of the two pages depends on the case: the base page goes first only in eApplyBase. The
// mode page is skipped for an unmodulated channel, except in eApplyMode, where it is the page open
// on the channel.
static void Executions(ChannelMenu* ctx, ApplyCase c, CH_ID x)
{
    const bool modulated = GetChWorkMode(x) != WM_Base;
    switch (c) {
    case eApplyMode:
        PageExe(ctx->hModeMenu, x);
        PageExe(ctx->hBaseMenu, x);
        break;
    case eApplyBase:
        PageExe(ctx->hBaseMenu, x);
        if (modulated)
            PageExe(ctx->hModeMenu, x);
        break;
    case eApplyUtility:
        if (modulated)
            PageExe(ctx->hModeMenu, x);
        PageExe(ctx->hBaseMenu, x);
        break;
    }
}

// The step for channel ch after a key (remote false) or a remote change.
static void ApplyStep(GUIInfo* ui, CH_ID ch, bool remote)
{
    const CH_ID other = OtherCh(ch);
    // Coupling and tracking share the CouplingOnOff switch and differ by ChFollow, so at most one
    // of them is in force.
    const bool coupled = SysRunParam.ChFollow == 0 && SysRunParam.CouplingOnOff != 0;
    const bool tracking = SysRunParam.ChFollow == 1 && SysRunParam.CouplingOnOff != 0;
    const bool ampCoupling = coupled && SysRunParam.CouplingTypeAmp != 0;
    const bool anyCoupling = coupled && (SysRunParam.CouplingTypeFreq != 0 || ampCoupling ||
                                         SysRunParam.CouplingTypePhase != 0);
    const bool chAdd = SysRunParam.Ch1Sum != 0 || SysRunParam.Ch2Sum != 0;

    SetChannelFollow(tracking ? 1 : 0);
    ChannelMenu* own = &ui->ChMenus[ch];
    if (tracking) {
        ChannelMenu* o = &ui->ChMenus[other];
        o->hVMenu = own->hVMenu;
        o->hHMenu = own->hHMenu;
        o->hBaseMenu = own->hBaseMenu;
        o->hModeMenu = own->hModeMenu;
    }
    ChannelMenu* cur = ui->pMenu;
    // Without a current context only the backlight is set. The step ends before ChangeApplied, so
    // a pending change is not marked as applied here.
    if (!cur) {
        SetRegLCDBackLight(SysRunParam.BackLight);
        return;
    }
    // The Utility context shows a Utility page; otherwise the channel's own
    // pages apply, also when a remote change hits the channel not shown.
    const bool utility = cur->ID == CHSys;
    ChannelMenu* ctx = utility || cur->ID == static_cast<uint32_t>(ch) ? cur : own;

    PageUpdate(ui, cur->hHMenu);
    PageCheck(ctx->hHMenu, ch);

    // While tracking the channels share one record: a change of either is
    // a change of both.
    if (IsChangePending(ch) || (tracking && IsChangePending(other))) {
        // After a local key, outputs flagged off are switched off before any register gets new
        // settings, and those flagged on are switched on as the last write of this block. A remote
        // change writes both kinds together near the end instead.
        if (!remote)
            OutputsFromFlags(ch, 0);
        ChangeApplied(ch);
        // The page open on the channel decides the case: its mode page gives eApplyMode, its base
        // page eApplyBase. No page, another page or the Utility context leaves eApplyUtility.
        ApplyCase c = eApplyUtility;
        if (!utility && own->hHMenu && own->hHMenu == own->hModeMenu)
            c = eApplyMode;
        else if (!utility && own->hHMenu && own->hHMenu == own->hBaseMenu)
            c = eApplyBase;
        ChannelMenu* pages = c == eApplyUtility ? own : ctx;

        PageCheck(own->hHMenu, ch);
        ChecksBeforeRegeneration(ui, pages, c, ch);
        RegenerateAndUpload(ch);
        SetSync(ch);
        // The shown page is executed here only if it differs from the channel's own page, which
        // runs next; without the test the same page would run twice.
        if (c == eApplyUtility && cur->hHMenu != own->hHMenu)
            PageExe(cur->hHMenu, ch);
        if (c == eApplyUtility)
            PageExe(own->hHMenu, ch);
        Executions(pages, c, ch);

        // Decides whether the other channel must be redone too. With only frequency coupled, for
        // example, a change on the base page reaches the other channel, but one on the mode page
        // does not.
        const bool withOther = tracking || (c == eApplyMode && ampCoupling) ||
                               (c == eApplyBase && anyCoupling) ||
                               (c == eApplyUtility && (ampCoupling || chAdd));
        if (withOther) {
            // The other channel runs its own pages (the same ones while
            // tracking) with its own tables in place.
            ChannelMenu* o = &ui->ChMenus[other];
            if (GetChWorkMode(other) != WM_Base)
                PageCheck(o->hModeMenu, other);
            PageCheck(o->hBaseMenu, other);
            RegenerateAndUpload(other);
            SetSync(other);
            // The order follows the page open on the other channel, not the case chosen for ch.
            Executions(o, o->hHMenu && o->hHMenu == o->hModeMenu ? eApplyMode : eApplyBase, other);
            ChangeApplied(other);
        }
        if (remote)
            OutputsFromFlags(ch, -1);
        SetSYNCParamAllCH();
        SetPortTrigFSK(ch);
        if (!remote)
            OutputsFromFlags(ch, 1);
    }
    SetRegLCDBackLight(SysRunParam.BackLight);
    PageUpdate(ui, ui->pMenu ? ui->pMenu->hHMenu : nullptr);
}

// The channel sits in bits 8 to 10 of the key word: 0x1FF is KeyRemote for CH2. A channel number
// other than CH2 is handled as CH1.
void RemoteMsgHandle(GUIInfo* ui)
{
    const uint32_t rch = GetCHFromMsgRemote(ui->key);
    ApplyStep(ui, rch == CH2 ? CH2 : CH1, true);
}

// ---- Dispatch ----

static void EndEntry(GUIInfo* ui)
{
    SetInputing(ui, 0);
    SetCheckedMenu(ui, nullptr);
}

static void VMenuKey(GUIInfo* ui)
{
    if (ui->pMenu && ui->pMenu->hVMenu && ui->pMenu->hVMenu->OnKey)
        ui->pMenu->hVMenu->OnKey(ui);
}

// ch is the caller's copy, passed by reference, so the apply step that follows works on the
// channel chosen here.
static void MenuKey(GUIInfo* ui, CH_ID& ch)
{
    if (ch > CH2)
        ch = CH1;
    ui->pMenu = &ui->ChMenus[ch];
    ui->pMenu->hVMenu = GetVMenu(VM_MAIN);
    const CstHorizontalMenu* page = GetVButtonActiveSub(ch, GetVMenuWorKMode(ch));
    ui->HPage = static_cast<int8_t>(GetVButtonActiveHMLIndex(ch, GetVMenu(VM_MAIN)));
    SetHMenu(ui, page);
}

// Side keys shown at a time.
#define VPAGE_KEYS 4

static void UtilityKey(GUIInfo* ui)
{
    const CstVerticalMenu* utility = GetVMenu(VM_UTILITY);
    if (ui->pMenu && ui->pMenu->ID == CHSys) {
        // In the Utility context a further press flips between the two groups of side keys. With
        // six entries VPage goes 0, 4, 0; with four or fewer it stays put.
        if (GetVButtonElementNum(utility) > VPAGE_KEYS)
            ui->VPage = ui->VPage < VPAGE_KEYS ? VPAGE_KEYS : 0;
        return;
    }
    ui->pMenu = &ui->ChMenus[CHSys];
    ui->pMenu->hVMenu = utility;
    ui->HPage = 0;
    const CstHorizontalMenu* page = GetVButtonActiveSub(CHSys, utility);
    // Must be read before SetHMenu replaces the page. If the page was already open, its Init is
    // called explicitly below.
    const bool already = IsHMenu(ui, page);
    SetHMenu(ui, page);
    if (already && page && page->Init)
        page->Init(ui->ch, page);
    SetHMenusIndex(ui, 0);
    SetActiveMenu(ui, GetActiveMixMenu(ui, 0));
}

// The first press only brings the channel up; a press while it is already shown toggles its output
// flag. Coming from Utility therefore never toggles, as the context ID is CHSys. The output itself
// is written by ApplyStep.
static void ChannelKey(GUIInfo* ui, CH_ID target, CH_ID& ch)
{
    if (ch == target && ui->pMenu && ui->pMenu->ID == static_cast<uint32_t>(target))
        SetChOnOff(target, GetChOnOff(target) ? 0 : 1);
    ui->pMenu = &ui->ChMenus[target];
    ui->ch = target;
    ch = target;
    SetUpdateSysParamFlag(eSaveChanged);
}

// ---- Keypad access sequence ----

bool SuperUserCMD = false;
// Key codes of the dot, the symbol key and the digits equal their ASCII codes, so the buffer holds
// plain text without a terminator; its length is kept beside it.
static char s_cmdSysm[32];
static size_t s_cmdSysmLen = 0;

static bool HexBytes(const char* hex, uint8_t* out, size_t n)
{
    size_t bin = 0;
    // Both tests are needed: the text must be valid hex, and it must fill out exactly, so a short
    // value is refused.
    return sodium_hex2bin(out, n, hex, std::strlen(hex), nullptr, &bin, nullptr) == 0 && bin == n;
}

// The typed sequence against the stored salted hash; no setting, no match.
static bool IsAccessCode(const char* typed, size_t len)
{
    FILE* f = BoardFopen(SUPER_USER_KEY_FILE, "r");
    if (!f)
        return false;
    // Each field has room for one digit more than a valid value, plus the terminator. An overlong
    // salt is thus read as 33 digits and refused by HexBytes, not silently cut to 32.
    char saltHex[2 * 16 + 2] = {}, hashHex[2 * 32 + 2] = {};
    const bool read = std::fscanf(f, "%33s %65s", saltHex, hashHex) == 2;
    std::fclose(f);
    uint8_t salt[16], want[32], got[32];
    if (!read || sodium_init() < 0 || !HexBytes(saltHex, salt, sizeof salt) || !HexBytes(hashHex, want, sizeof want))
        return false;
    // The salt is passed as the key of the BLAKE2b hash, so the stored hash must have been made
    // the same way.
    crypto_generichash(got, sizeof got, reinterpret_cast<const uint8_t*>(typed), len, salt, sizeof salt);
    return sodium_memcmp(got, want, sizeof got) == 0;
}

void OnKeyCmdSysm(char key)
{
    // A plain char may be signed; the cast brings codes such as 250 back from negative for the
    // comparisons below.
    const uint8_t k = static_cast<uint8_t>(key);
    const bool next = (k == KeyDot && s_cmdSysmLen == 0) || (k == KeySymbol && s_cmdSysmLen == 1) ||
                      (k >= Key0 && k <= Key9 && s_cmdSysmLen >= 2 && s_cmdSysmLen < sizeof s_cmdSysm);
    if (!next) {
        // Pseudo-keys such as repaints leave a half-typed sequence alone. Another key that does
        // not fit clears it and withdraws SuperUserCMD, though a dot at once begins a new
        // sequence: dot, symbol, 5, dot leaves a length of 1.
        if (k >= KeyRepaintAll)
            return;
        SuperUserCMD = false;
        s_cmdSysmLen = 0;
        if (k != KeyDot)
            return;
    }
    s_cmdSysm[s_cmdSysmLen++] = static_cast<char>(k);
    if (s_cmdSysmLen == SUPER_USER_CODE_LEN) {
        SuperUserCMD = IsAccessCode(s_cmdSysm, s_cmdSysmLen);
        s_cmdSysmLen = 0;
    }
}

void KeyDispatchReset()
{
    SuperUserCMD = false;
    s_cmdSysmLen = 0;
}
KRV_POWER_UP_RESET(Menu, KeyDispatchReset);

// After a key the active item is one the screen shows (a pop-up shows its own).
static void KeepShown(GUIInfo* ui)
{
    if (!(ui->Pop && ui->Pop->StackCnt >= 0))
        KeepActiveShown(ui);
}

// Runs one key with param_mutex held. An open pop-up is asked first, and a nonzero result keeps
// the key from the switch but not from the apply step. Trigger, repaint, null and remote keys
// return early from the switch; the others go on to ApplyStep.
void OnKey(GUIInfo* ui)
{
    ParamMutexAssertHeld();
    uint32_t code = ui->key & 0xFF;
    // A long press of OK (10 | 0x80 = 138) with a USB disk inserted saves the screen. The key is
    // then turned into KeyNULL, so the menus do not act on it as well.
    if (code == (KeyOK | KEY_LBIT) && UsbDiskInserted() >= 0) {
        SaveScrn();
        ui->key = (ui->key & ~0xFFu) | KeyNULL;
        code = KeyNULL;
    }
    OnKeyCmdSysm(static_cast<char>(code));
    CH_ID ch = ui->ch;
    if (!(ui->Pop && ui->Pop->OnKey && ui->Pop->OnKey(ui))) {
        switch (code) {
        case KeyVF1:
        case KeyVF2:
        case KeyVF3:
        case KeyVF4:
            // Entry is ended before the handler, so that it starts without a half-finished input,
            // and again after it, in case the handler opened one.
            EndEntry(ui);
            VMenuKey(ui);
            EndEntry(ui);
            break;
        case KeyMenu:
            EndEntry(ui);
            MenuKey(ui, ch);
            EndEntry(ui);
            break;
        case KeyUtility:
            EndEntry(ui);
            UtilityKey(ui);
            EndEntry(ui);
            break;
        case KeyCH1:
        case KeyCH2:
            EndEntry(ui);
            ChannelKey(ui, code == KeyCH1 ? CH1 : CH2, ch);
            EndEntry(ui);
            break;
        case KeyTrigger:
            EndEntry(ui);
            SetRegChManualTrigOnce();
            return;
        case KeyRepaint:
        case KeyNULL:
            return;
        case KeyRemote:
            RemoteMsgHandle(ui);
            KeepShown(ui);
            return;
        default:
            VMenuKey(ui);
            break;
        }
    }
    ApplyStep(ui, ch, false);
    EntryHeldAfterApply(ui);
    KeepShown(ui);
}

// Only the key is set: step keeps its earlier value, and the caller must already hold param_mutex,
// which OnKey asserts.
void OnKeyImmediately(int key)
{
    gUI.key = static_cast<uint32_t>(key);
    OnKey(&gUI);
}
