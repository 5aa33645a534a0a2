// The channel-coupling page: item lists by mode, the coupled quantities'
// key routing, value entry and drawing, the coupling values with their
// limits, the check that applies the coupling to both channels, and the
// tracking view.
#include "Utility/ChCoupling.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "BaseWave/WaveParam.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamKinds.h"
#include "ParamStruct/ParamRow.h"
#include "Utility/ChSetting.h"
#include "platform/PowerUpRegistry.h"

#include <cstdlib>
#include <cstring>

// A quantity's stored choice (off, deviation or rate) decides how it behaves: ChosenRow turns the
// choice into a DataInfo row, and the key, value, drawing and button slots work on that row or
// fall back to plain choice handling when there is none. Edits go through the row's setter for
// CHSys. CheckChCoupling then reapplies channel 1 if either channel has a change pending, and
// ExeChCoupling writes the registers. The active item, the checked item, the typed text and the
// edited digit live in GUIInfo, so keys and drawing must read that state alike.
#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}
// Valid for true arrays alone; a pointer would give a wrong count. The result is cut to 8 bits, so
// a list may hold at most 255 items.
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))
#define LARGE_CHOICE (MT_StrSelf | MT_LargeParam)
// Value column of the coupled quantities and of the two plain choices.
#define COUPLING_VALUE_OFFSET 180
// Characters of the keypad buffer shown while entering a coupling value.
#define COUPLING_INPUT_SHOWN 13
// Choices of a coupled quantity.
#define COUPLING_DEV 1
// Both values take part in ChosenRow's index arithmetic and are stored as the choice itself, so
// they must stay 1 and 2, with 0 left for off.
#define COUPLING_RATE 2

// ---- Coupling values ----

static const double kFreqRateMin = 0.000001, kFreqRateMax = 1000000;
// Shared by the amplitude and phase rates; the frequency rate has its own, wider pair.
static const double kRateMin = 0.001, kRateMax = 1000;
// Deviation bounds of the present bandwidth variant (GetChCouplingParam).
static double freqDevMin, freqDevMax, ampDevMin, ampDevMax, phaseDevMin, phaseDevMax;

// DataInfo rows: type, unit, texts, getter, setter, min, max, digits shown,
// decimal exponents of the lowest digit and of the smallest knob step.
#define ROW_TXT(title, help) {title, title, help, 0}
// The order is fixed by ChosenRow: deviation then rate, for frequency, amplitude and phase in
// turn. Limits are held as pointers, so a row follows later changes of the bounds. The deviation
// bounds are zero until GetChCouplingParam has run once, so take rows through that function and
// not straight from the table.
static const DataInfo DataInfoChCouplingParam[6] = {
    {IsDouble, UintFre, ROW_TXT(TI_CH_Freq_DEV, TI_CouplingTypeFreq_Help), GetCouplingDevFreq,
     SetCouplingDevFreq, &freqDevMin, &freqDevMax, 7, -6, -6},
    {IsPlus, UintNum, ROW_TXT(TI_CH_Freq_Rate, TI_CouplingTypeFreq_Help), GetCouplingRateFreq,
     SetCouplingRateFreq, &kFreqRateMin, &kFreqRateMax, 10, -6, -6},
    {IsDouble, UintVpp, ROW_TXT(TI_CH_Amp_DEV, TI_CouplingTypeAmp_Help), GetCouplingDevAmp,
     SetCouplingDevAmp, &ampDevMin, &ampDevMax, 7, -3, -3},
    {IsPlus, UintNum, ROW_TXT(TI_CH_Amp_Rate, TI_CouplingTypeAmp_Help), GetCouplingRateAmp,
     SetCouplingRateAmp, &kRateMin, &kRateMax, 7, -3, -3},
    {IsDouble, UintAngle, ROW_TXT(TI_CH_Phase_DEV, TI_CouplingTypePhase_Help), GetCouplingDevPhase,
     SetCouplingDevPhase, &phaseDevMin, &phaseDevMax, 5, -2, -2},
    {IsPlus, UintNum, ROW_TXT(TI_CH_Phase_Rate, TI_CouplingTypePhase_Help), GetCouplingRatePhase,
     SetCouplingRatePhase, &kRateMin, &kRateMax, 5, -2, -2},
};

// Refreshes the deviation bounds of all three quantities at each call, whichever row is asked for,
// so a row pointer obtained earlier also sees the present limits. The rate bounds are constants
// and need no refresh.
const DataInfo* GetChCouplingParam(int type)
{
    freqDevMax = HBW.FreqSine;
    freqDevMin = -HBW.FreqSine;
    ampDevMax = Max_Vpp;
    ampDevMin = -Max_Vpp;
    phaseDevMax = HBW.PhaseMax;
    phaseDevMin = -HBW.PhaseMax;
    // A type outside 0 to 5 yields row 0, the frequency deviation, so the result is never null.
    return &DataInfoChCouplingParam[type >= 0 && type < 6 ? type : 0];
}

// The choice is read for CHSys, not for the channel being drawn or edited. An unknown type is
// answered with the frequency choice.
static uint8_t ChoiceOf(int type)
{
    switch (type) {
    case CouplingAmp: return GetCouplingTypeAmp(CHSys);
    case CouplingPhase: return GetCouplingTypePhase(CHSys);
    default: return GetCouplingTypeFreq(CHSys);
    }
}

// The value row of the chosen kind, none while the quantity is not coupled.
static const DataInfo* ChosenRow(int type)
{
    const uint8_t choice = ChoiceOf(type);
    // Tested before the index is formed: a choice of 0 would otherwise give type * 2 - 1, which is
    // the rate row of the quantity before, or -1 for type 0.
    if (choice != COUPLING_DEV && choice != COUPLING_RATE)
        return nullptr;
    // Two rows per quantity, with choices counted from 1. For type 1 and COUPLING_RATE this is 1 *
    // 2 + 2 - 1 = 3, the amplitude rate row.
    return GetChCouplingParam(type * 2 + choice - 1);
}

// ---- The tracking view ----

static void BindTrackingView() { SetChannelFollow(IsTracking() ? 1 : 0); }

// Unbinding rebuilds channel 2's menus; the page stays shown.
static void SetCouplingState(CH_ID ch, uint8_t value)
{
    // Must be declared before the setter and live to the end of the function, so that both the
    // change and the rebinding happen while the shown page is held.
    KeepShownContext keep(&gUI);
    SetCouplingOnOff(ch, value);
    BindTrackingView();
}

// Switching between coupling and follow can turn tracking on or off, so the view is bound again
// after the new value is stored; BindTrackingView reads the state through IsTracking and would see
// the old one if called first.
static void SetCouplingFollow(CH_ID ch, uint8_t value)
{
    KeepShownContext keep(&gUI);
    SetChFollow(ch, value);
    BindTrackingView();
}

// ---- Descriptors ----

static const NumStr OffOn[2] = {{0, TI_Off}, {1, TI_On}};
// The value 1 is the one UpdateChCoupling compares with to show the tracking list.
static const NumStr FollowOptions[2] = {{0, TI_CouplingCoupling}, {1, TI_CouplingFollow}};
// One table for the three quantities. Choosing 0 leaves ChosenRow without a row, which brings back
// plain choice handling.
static const NumStr TypeOptions[3] = {
    {0, TI_CouplingType_OFF}, {COUPLING_DEV, TI_CouplingType_DEV}, {COUPLING_RATE, TI_CouplingType_Rate}};

// The number before the option table is its length and has to be kept in step with the array by
// hand, here and in the descriptors below.
static const NumStrInfo NSI_ChCouplingState = {IsPlusInt, UintDefault, TXT(ChannelCoupling), 2,
                                               OffOn};
static const NumStrInfo NSI_ChCouplingType = {IsPlusInt, UintDefault, TXT(CouplingType), 2,
                                              FollowOptions};
static const NumStrInfo NSI_CouplingTypeFreq = {IsPlusInt, UintDefault, TXT(CouplingTypeFreq), 3,
                                                TypeOptions};
static const NumStrInfo NSI_CouplingTypeAmp = {IsPlusInt, UintDefault, TXT(CouplingTypeAmp), 3,
                                               TypeOptions};
static const NumStrInfo NSI_CouplingTypePhase = {IsPlusInt, UintDefault, TXT(CouplingTypePhase), 3,
                                                 TypeOptions};
// Edits the same stored phase deviation as the deviation row of the coupling table, through the
// same getter and setter. Its bounds point straight into HBW, so it needs no call of
// GetChCouplingParam; the lower one is HBW.PhaseMin, where the table's row uses -HBW.PhaseMax.
static const DataInfo DataInfoFollowPhase = {IsDouble, UintAngle, TXT(CouplingPhaseDev),
                                             GetCouplingDevPhase, SetCouplingDevPhase,
                                             &HBW.PhaseMin, &HBW.PhaseMax, 5, -2, -2};

// The one-line slots of each coupled quantity.
#define COUPLED_SLOTS(Name, type)                                                                  \
    static OPT_INFO OnKeyMenuChCoupling##Name(GUIInfo* ui)                                         \
    {                                                                                              \
        return OnKeyMenuChCouplingType(ui, type);                                                  \
    }                                                                                              \
    static void OnDrawCoupling##Name##Str(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)  \
    {                                                                                              \
        OnDrawCouplingParamStr(ch, ui, obj, pos, type);                                            \
    }                                                                                              \
    static void DrawButtonsStrChCoupling##Name(CH_ID ch, GUIInfo* ui, const CstMixParam* obj)      \
    {                                                                                              \
        DrawButtonsStrChCoupling(ch, ui, obj, type);                                               \
    }                                                                                              \
    static double GetValueCoupling##Name(CH_ID ch, const CstMixParam* obj)                         \
    {                                                                                              \
        return CouplingParamValue(ch, obj, type);                                                  \
    }                                                                                              \
    static int8_t GetMinBitCoupling##Name(CH_ID ch, const CstMixParam* obj)                        \
    {                                                                                              \
        return GetMinBitCouplingParam(ch, obj, type);                                              \
    }
// The descriptor's function pointers carry no quantity, so each expansion makes wrappers with the
// type fixed in them. COUPLED_ITEM pastes the same Name to find them; a new quantity needs both
// macros, two rows in the table and a case in ChoiceOf.
COUPLED_SLOTS(Freq, CouplingFreq)
COUPLED_SLOTS(Amp, CouplingAmp)
COUPLED_SLOTS(Phase, CouplingPhase)

#define COUPLED_ITEM(Name, info, get, set)                                                         \
    [] {                                                                                           \
        CstMixParam p = StrParam(LARGE_CHOICE, info, get, set);                                    \
        p.OnKey = OnKeyMenuChCoupling##Name;                                                       \
        p.OnDrawParam = OnDrawCoupling##Name##Str;                                                 \
        p.onDrawButtons = DrawButtonsStrChCoupling##Name;                                          \
        p.GetValue = GetValueCoupling##Name;                                                       \
        p.GetMinBit = GetMinBitCoupling##Name;                                                     \
        return p;                                                                                  \
    }()

const CstMixParam CouplingTypeFreq =
    COUPLED_ITEM(Freq, &NSI_CouplingTypeFreq, GetCouplingTypeFreq, SetCouplingTypeFreq);
const CstMixParam CouplingTypeAmp =
    COUPLED_ITEM(Amp, &NSI_CouplingTypeAmp, GetCouplingTypeAmp, SetCouplingTypeAmp);
const CstMixParam CouplingTypePhase =
    COUPLED_ITEM(Phase, &NSI_CouplingTypePhase, GetCouplingTypePhase, SetCouplingTypePhase);

// Stores through SetCouplingState, not SetCouplingOnOff directly, so that toggling the item also
// rebinds the tracking view.
const CstMixParam ChCouplingState = [] {
    CstMixParam p = StrParam(LARGE_CHOICE, &NSI_ChCouplingState, GetCouplingOnOff, SetCouplingState);
    p.OnDrawParam = OnDrawCoupleParamStr;
    return p;
}();

const CstMixParam ChCouplingType = [] {
    CstMixParam p = StrParam(LARGE_CHOICE, &NSI_ChCouplingType, GetChFollow, SetCouplingFollow);
    p.OnDrawParam = OnDrawCoupleParamStr;
    return p;
}();

// A plain value item with no choice to make: tracking offers just the phase deviation, so it keeps
// the key handling ValueParam gives it and replaces the drawing alone.
const CstMixParam FollowPhase = [] {
    CstMixParam p = ValueParam(MT_ValueSelf | MT_LargeParam, &DataInfoFollowPhase);
    p.OnDrawParam = OnDrawParamFollowPhase;
    return p;
}();

// The three lists hold addresses of descriptors, so they do not depend on the order in which those
// are initialised. They are static because ChCouplingParams goes on pointing at the one in use.
static const CstMixParam* const OffList[] = {&ChCouplingState};
static const CstMixParam* const TrackingList[] = {&ChCouplingState, &ChCouplingType, &FollowPhase};
static const CstMixParam* const CouplingList[] = {&ChCouplingState, &ChCouplingType,
                                                  &CouplingTypeFreq, &CouplingTypeAmp,
                                                  &CouplingTypePhase};
CstMixParams ChCouplingParams = {COUNT(OffList), OffList};

// Power-up state: the list of coupling off.
static void ChCouplingReset() { SetMixParams(&ChCouplingParams, COUNT(OffList), OffList); }
KRV_POWER_UP_RESET(Pages, ChCouplingReset);

// Filled by position, so the entries must keep the order of the structure's members.
// UpdateChCoupling also compares against this object's address to tell whether the page is shown.
const CstHorizontalMenu stPT_HM_ChCoupling = {
    MT_Top,      TXT(ChannelCoupling),   ePMB_NONE,          ePMB_NONE,        TI_NULL,
    &ChCouplingParams, RP_HMenuSel,      InitHMenus,         OnKeyHMenus,      OnDrawHMenusChCoupling,
    OnDrawWaveChCoupling, UpdateChCoupling, CheckChCoupling, ExeChCoupling};

// ---- Page ----

void UpdateChCoupling(GUIInfo* ui)
{
    // Coupling off is tested first, so a stored follow setting has no effect on the list until
    // coupling is on. On with follow 1 gives three items, on with follow 0 gives five.
    if (!GetCouplingOnOff(CHSys))
        SetMixParams(&ChCouplingParams, COUNT(OffList), OffList);
    else if (GetChFollow(CHSys) == 1)
        SetMixParams(&ChCouplingParams, COUNT(TrackingList), TrackingList);
    else
        SetMixParams(&ChCouplingParams, COUNT(CouplingList), CouplingList);
    // The list is swapped even when another page is shown, so it is current when this one opens;
    // the active item is touched only while the page is on screen.
    if (!IsHMenu(ui, &stPT_HM_ChCoupling))
        return;
    // An item the new list no longer holds is not left active.
    const CstMixParam* active = ActiveMenu(ui);
    for (int i = 0; i < ChCouplingParams.Total; ++i)
        if (ChCouplingParams.hMixMenu[i] == active)
            return;
    // Reached, for example, when coupling goes off while the amplitude item is active: the new
    // list holds the on/off item alone, so the active item is taken again from the page's index.
    SetActiveMenu(ui, GetActiveMixMenu(ui, HMenuIndex(ui)));
}

// A channel's base and mode pages checked and executed with its base table
// regenerated (and uploaded when it changed), so that the coupled values of
// the shared items take effect.
static void ApplyCoupledChannel(CH_ID x)
{
    // The order matters: checks first, then the table is rebuilt and uploaded, and executions
    // last, so that they act on checked values and the new table. Each page pointer and hook may
    // be null and is tested before its call.
    const ChannelMenu& m = gUI.ChMenus[x];
    // The mode page's hooks are skipped in base mode, even if a mode page is still attached to the
    // channel.
    const bool modulated = GetChWorkMode(x) != WM_Base;
    if (m.hBaseMenu && m.hBaseMenu->Check)
        m.hBaseMenu->Check(x, m.hBaseMenu);
    if (modulated && m.hModeMenu && m.hModeMenu->Check)
        m.hModeMenu->Check(x, m.hModeMenu);
    // Regenerated before the upload step, which would otherwise work on the old table.
    GreatBaseWave(x);
    WaveUpdateForECC(x, 0);
    // The base page is checked a second time, now with the rebuilt table in place; the mode page
    // is checked once.
    if (m.hBaseMenu && m.hBaseMenu->Check)
        m.hBaseMenu->Check(x, m.hBaseMenu);
    if (m.hBaseMenu && m.hBaseMenu->Execution)
        m.hBaseMenu->Execution(x);
    if (modulated && m.hModeMenu && m.hModeMenu->Execution)
        m.hModeMenu->Execution(x);
}

// Channel 1's values derive channel 2's (whose registers channel 1's
// register setters program while coupled).
OPT_INFO CheckChCoupling(CH_ID, const CstHorizontalMenu*)
{
    // A pending change on either channel leads to channel 1 being applied, so an edit made on
    // channel 2 alone is not missed. With nothing pending the call does no work.
    if (IsChangePending(CH1) || IsChangePending(CH2))
        ApplyCoupledChannel(CH1);
    return OptOK;
}

OPT_INFO ExeChCoupling(CH_ID ch)
{
    {
        // The inner block ends this object's life before the register writes below; it covers the
        // rebinding and the rebuilding of channel 2's menus.
        KeepShownContext keep(&gUI);
        BindTrackingView();
        if (IsTracking())
            InitChMenu(CH2, GetChOnOff(ch));
    }
    // Registers are written from the stored parameters of ch, after any tracking setup above.
    SetSync(ch);
    SetRegChOnOff(ch, GetChOnOff(ch));
    SetRegChReverse(ch, GetChChInversion(ch));
    SetRegChBaseWave(ch, GetFPGABaseWave(ch));
    return OptOK;
}

void OnDrawHMenusChCoupling(GUIInfo* ui, int drawButtons) { OnDrawMaxHMenus(ui, drawButtons); }
// This page shows no waveform, so its wave slot draws nothing.
void OnDrawWaveChCoupling(GUIInfo*, CH_ID) {}

// ---- Coupled quantities ----

double CouplingParamValue(CH_ID ch, const CstMixParam*, int type)
{
    // The row is chosen by the CHSys setting, but the value is read for ch. An uncoupled quantity
    // reports 0.
    const DataInfo* row = ChosenRow(type);
    return row ? row->GetValue(ch) : 0;
}

int8_t GetMinBitCouplingParam(CH_ID, const CstMixParam*, int type)
{
    // For example -6 for the frequency deviation and -3 for the amplitude one; 0 while not
    // coupled.
    const DataInfo* row = ChosenRow(type);
    return row ? row->MinBit : 0;
}

static bool IsNumberKey(uint32_t code)
{
    // The codes of the digit keys must be contiguous, and each number key's code must be its
    // character, because the entry code casts it straight to char.
    return (code >= Key0 && code <= Key9) || code == KeySymbol || code == KeyDot;
}

OPT_INFO OnKeyMenuChCouplingType(GUIInfo* ui, int type)
{
    const CstMixParam* obj = ActiveMenu(ui);
    const DataInfo* row = ChosenRow(type);
    const uint32_t code = ui->key & 0xFF;
    // Not coupled: there is no value to edit, so each key serves the choice.
    if (!row)
        return OnKeyMenuStr(ui);
    // Once checked, the value takes each key, so F1 to F5 mean units during entry and no longer
    // pick a choice.
    if (IsCheckedMenu(ui, obj))
        return OnKeyMenuDoubleCouplingParam(ui, row);
    // Unchecked, these keys start work on the value, while the others, F keys and the knob
    // included, still change the choice.
    if (code == KeyOK || code == KeyLeft || code == KeyRight || IsNumberKey(code))
        return OnKeyMenuDoubleCouplingParam(ui, row);
    return OnKeyMenuStr(ui);
}

// Keypad entry of a value ends with the unit of key k (OK: the first).
static OPT_INFO EndCouplingEntry(GUIInfo* ui, const DataInfo* info, int k)
{
    const UnitStruct* pU;
    int size = 0;
    // Entry is closed before the unit lookup, so a key without a unit also ends it: the typed text
    // is dropped and the value stays as it was.
    SetInputing(ui, 0);
    if (!GetUintStruct(&pU, &size, info->UType) || k >= size)
        return OptOK;
    // An empty or unreadable text converts to 0, which is then checked against the limits like any
    // other entry.
    double v = UnitEntryValue(pU[k], std::strtod(ui->InputBuff, nullptr));
    OPT_INFO r = OptOK;
    // Written as a negation so that a value that is not a number also falls to the minimum. For
    // the amplitude rate (0.001 to 1000), 0 becomes 0.001 and 2000 becomes 1000, each with the
    // tip.
    if (!(v >= *info->Min)) {
        v = *info->Min;
        r = OptOutOfRange;
    } else if (v > *info->Max) {
        v = *info->Max;
        r = OptOutOfRange;
    }
    if (r != OptOK)
        SetTip(TI_Err_OutOfRange);
    // A clamped value is stored too; the return code alone tells the caller that it was changed.
    info->SetValue(CHSys, v);
    // Read back through the getter, so the edited digit starts at the top digit of what was really
    // stored. The quantity stays checked, ready for the knob.
    ui->SelectBit = GetMaxBit(info->GetValue(CHSys));
    return r;
}

static void ValueAddCouplParam(const DataInfo* info, int bit, int step)
{
    double v = info->GetValue(CHSys);
    // The maximum goes before the minimum here, the reverse of the order in a DataInfo row.
    AddF64Data(&v, *info->Max, *info->Min, info->MinStep, bit, step);
    info->SetValue(CHSys, v);
}

// Keypad entry of a coupled value runs with the quantity checked; an open
// choice list is entry without it.
OPT_INFO OnKeyMenuDoubleCouplingParam(GUIInfo* ui, const DataInfo* info)
{
    const CstMixParam* obj = ActiveMenu(ui);
    if (!obj || !info)
        return OptNullPointer;
    const uint32_t code = ui->key & 0xFF;
    const bool checked = IsCheckedMenu(ui, obj);
    // Both conditions are needed: typed text without the checked mark belongs to an open choice
    // list and must not be ended here as a value.
    const bool entering = IsInputing(ui) && checked;
    if (IsNumberKey(code)) {
        // The first number key opens a fresh entry and checks the quantity; later ones add to it.
        if (!entering) {
            OpenEntry(ui, NumberEntry);
            SetCheckedMenu(ui, obj);
        }
        const char c = static_cast<char>(code);
        // The filter depends on the row's number type, and a refused character is dropped
        // silently. Entry is already open by then, so a refused first key still leaves an empty
        // one.
        if (InputCharFilter(info->HType, c))
            AppendCharToBuff(ui->InputBuff, c, InputBuffSize);
        return OptOK;
    }
    switch (code) {
    // During entry F6 abandons the text and unchecks the quantity without storing anything;
    // otherwise it acts like the other F keys.
    case KeyF6:
        if (entering) {
            SetInputing(ui, 0);
            SetCheckedMenu(ui, nullptr);
            break;
        }
        [[fallthrough]];
    case KeyF1:
    case KeyF2:
    case KeyF3:
    case KeyF4:
    case KeyF5:
    case KeyOK:
        // The F key's code serves directly as the unit's index, and OK takes index 0.
        if (entering)
            return EndCouplingEntry(ui, info, code == KeyOK ? 0 : static_cast<int>(code));
        // Outside entry these keys toggle the mark. OnKeyMenuChCouplingType sends F keys here only
        // when the quantity is checked, so from there they leave editing, while OK works both
        // ways.
        SetCheckedMenu(ui, checked ? nullptr : obj);
        break;
    case KeyUp:
    case KeyDown:
        // The knob is ignored during entry, so the stored value cannot move beneath the typed
        // text.
        if (!entering)
            ValueAddCouplParam(info, ui->SelectBit, code == KeyUp ? KnobSteps(ui) : -KnobSteps(ui));
        break;
    case KeyLeft:
        // During entry this is the backspace, and entry stays open even when the text becomes
        // empty; otherwise it moves to the next higher digit.
        if (entering)
            DeleteCharToBuff(ui->InputBuff);
        else
            AddSelectBitInfo(ui, info, 1);
        break;
    case KeyRight:
        if (!entering)
            AddSelectBitInfo(ui, info, -1);
        break;
    default:
        break;
    }
    return OptOK;
}

// The value cell: the typed text during entry, the value with the edited
// digit while checked, else the value.
static void DrawCouplingValue(GUIInfo* ui, const CstMixParam* obj, const CRct& r,
                              const DataInfo* info, bool entering)
{
    const bool active = IsActiveMenu(ui, obj);
    const IRGB color = active ? TEXT_BRIGHT : TEXT_DIM;
    const uint32_t flags = GUI_TA_LEFT | GUI_TA_VCENTER;
    // Entry is a state of the whole GUI, so the active test keeps the typed text out of the other
    // rows.
    if (active && entering) {
        const char* shown = ui->InputBuff;
        const int n = static_cast<int>(std::strlen(shown));
        // Keeps the end of a long text in view: of 16 characters, the first 3 are skipped and the
        // last 13 shown.
        if (n > COUPLING_INPUT_SHOWN)
            shown += n - COUPLING_INPUT_SHOWN;
        const int m = static_cast<int>(std::strlen(shown));
        // The last character is highlighted as the cursor. An empty text gets no highlight, since
        // its index would be -1.
        TxtPainterRect(&r, flags | (m ? GUI_TA_MakeReverse(m - 1, 1) : 0), strtwcs(shown), color,
                       ContextCheckedColor(ui));
        return;
    }
    const double v = info->GetValue(CHSys);
    if (IsCheckedMenu(ui, obj)) {
        // SelectBit is shared by all items and may come from another quantity, so it is brought
        // into this row's range and written back for the next key. The upper end follows the row's
        // maximum, not the present value, so a digit above the value's top one can be chosen.
        const int lo = info->MinBit - 1, hi = GetMaxBit(*info->Max);
        if (ui->SelectBit < lo)
            ui->SelectBit = lo;
        if (ui->SelectBit > hi)
            ui->SelectBit = hi;
        int cur = 0, len = 0;
        // Also reports where the edited digit stands in the text, so it must run before the
        // highlight flags are built from cur and len.
        const UI_CHAR* s = ToStr(v, info->UType, info->Length, info->MinBit, 1, ui->SelectBit, &cur,
                                 &len, SEPARATOR_CHART());
        TxtPainterRect(&r, flags | GUI_TA_MakeReverse(cur, len), s, color, ContextCheckedColor(ui));
        return;
    }
    TxtPainterRect(&r, flags,
                   ToStr(v, info->UType, info->Length, info->MinBit, 0, 0, nullptr, nullptr,
                         SEPARATOR_CHART()),
                   color, 0);
}

void OnDrawCouplingParamStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos, int type)
{
    const DataInfo* row = ChosenRow(type);
    if (!row) {
        OnDrawOneParamStr(ch, ui, obj, pos, COUPLING_VALUE_OFFSET);
        return;
    }
    // The row's own name replaces the item's title, so the cell says whether a deviation or a rate
    // is shown.
    const CRct r = DrawParamRowTitled(ui, obj, pos, COUPLING_VALUE_OFFSET, row->txt.name);
    DrawCouplingValue(ui, obj, r, row, IsInputing(ui) && IsCheckedMenu(ui, obj));
}

void OnDrawParamFollowPhase(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    const CRct r = DrawParamRow(ch, ui, obj, pos, COUPLING_VALUE_OFFSET);
    // No checked test here, unlike the coupled quantities: this item has no choice list whose
    // entry could be mistaken for a value.
    DrawCouplingValue(ui, obj, r, &DataInfoFollowPhase, IsInputing(ui));
}

void OnDrawCoupleParamStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    OnDrawOneParamStr(ch, ui, obj, pos, COUPLING_VALUE_OFFSET);
}

static void DrawButtonsDoubleChCoupling(GUIInfo* ui, const DataInfo* info)
{
    const UnitStruct* pU;
    int size = 0;
    // An unknown unit type is drawn as having no units.
    if (!GetUintStruct(&pU, &size, info->UType))
        size = 0;
    DrawUnitButtons(ui, pU, size, false);
}

void DrawButtonsStrChCoupling(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int type)
{
    const DataInfo* row = ChosenRow(type);
    // The same test as in OnKeyMenuChCouplingType, so the buttons shown match what the F keys do:
    // units while the value is checked, choices otherwise.
    if (row && IsCheckedMenu(ui, obj))
        DrawButtonsDoubleChCoupling(ui, row);
    else
        DrawButtonsStr(ch, ui, obj);
}
