// The base-wave pages: descriptors, item counts, checks, register sequences
// and previews.
#include "BaseWave/BaseWavePages.h"

#include "App/HMenu.h"
#include "App/Image.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/ArbSelect.h"
#include "BaseWave/WaveParam.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamKinds.h"
#include "Utility/StorageMedia.h"
#include "platform/Log.h"
#include "platform/PowerUpRegistry.h"

#include <algorithm>
#include <cstdio>

// Point-by-point play: one DDR point per 1/320 MHz.
static const double kDDRPointRate = 3.2e8;
// CheckArbPlayModeFreq divides by this clock and then by 2, so the period it stores is n / 3.2e8,
// the reciprocal of the frequency kDDRPointRate / n.
static const double kDDRClock = 1.6e8;
// Pulse edges: share of the room an edge may take, and its longest time.
static const double kEdgeShare = 0.8;
static const double kEdgeMax = 10;
// Preview: the dashes of the pulse schematic, the point count's rows.
#define DASH_CYCLE 5
#define DASH_GAP 1
#define ARB_COUNT_ROWS 30
#define CLR_TEXT 0xF8F8F8

// Needs a real array, because a pointer would give the size of the pointer. The cast limits a list
// to 255 entries.
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))
#define PAGE_TXT(stem, ico) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, ico}

// ---- The Arb page's play mode ----

static const NumStr PlayModeOptions[2] = {{0, TI_Off}, {1, TI_On}};
static const NumStrInfo NSI_ArbPlayMode = {
    IsPlusInt, UintDefault, {TI_PlayMode_Name, TI_PlayMode_Alias, TI_PlayMode_Help, 0}, 2,
    PlayModeOptions};

// A plain two-way choice whose key handler and value check are replaced, so that both ways of
// changing the mode also refresh the frequency that point-by-point play dictates.
const CstMixParam ArbPlayMode = [] {
    CstMixParam p = StrParam(MT_StrSelf, &NSI_ArbPlayMode, GetChDDRPlay, SetChDDRPlay);
    p.OnKey = OnKeyArbPlayMode;
    p.ValueCheck = ValueCheckArbPlayMode;
    return p;
}();

// ---- Item lists (shared by both channels) ----

static const CstMixParam* const SineParam[] = {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase};
static const CstMixParam* const SquareParam[] = {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase,
                                                 &PulseDuty};
// Slots 3 and 4 are rewritten by UpdateHMenusRamp.
static const CstMixParam* SymmetryParam[] = {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase,
                                             &Symmetry};
static const CstMixParam* const PulseParam[] = {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase,
                                                &PulseDuty,  &Rise,      &Fall};
// The phase is the last item, so hiding it shortens the list by one.
static const CstMixParam* const ArbParam[] = {&ArbPlayMode, &ArbName,     &FreqPeriod,
                                              &HighOrAmp,   &LowOrOffset, &Phase};
static const CstMixParam* const NoiseParam[] = {&HighOrAmp, &LowOrOffset};
static const CstMixParam* const DCParam[] = {&DC};

// Total is the number of items shown, not the length of the array. The UpdateHMenus functions
// change it, and items beyond it stay in the array but drop off the page.
CstMixParams SineParams = {COUNT(SineParam), SineParam};
CstMixParams SquareParams = {COUNT(SquareParam), SquareParam};
CstMixParams SymmetryParams = {COUNT(SymmetryParam), SymmetryParam};
CstMixParams PulseParams = {COUNT(PulseParam), PulseParam};
CstMixParams ArbParams = {COUNT(ArbParam), ArbParam};
CstMixParams NoiseParams = {COUNT(NoiseParam), NoiseParam};
CstMixParams DCParams = {COUNT(DCParam), DCParam};

// Power-up state: every item shown, the ramp's phase before its symmetry.
static void BaseWavePagesReset()
{
    SineParams.Total = COUNT(SineParam);
    SquareParams.Total = COUNT(SquareParam);
    // Both slots are written back because the ramp list may have been left with phase and symmetry
    // swapped by UpdateHMenusRamp.
    SymmetryParam[3] = &Phase;
    SymmetryParam[4] = &Symmetry;
    SymmetryParams.Total = COUNT(SymmetryParam);
    ArbParams.Total = COUNT(ArbParam);
}
KRV_POWER_UP_RESET(Pages, BaseWavePagesReset);

// ---- Pages ----

#define BASE_PAGE(name, stem, ico, cur, allow, params, init, update, check, exe, draw)           \
    const CstHorizontalMenu name = {MT_Top,      PAGE_TXT(stem, ico), cur,      allow,             \
                                    TI_MOD_Limit_Sine, &params,       RP_HMenuSel, init,          \
                                    OnKeyHMenus, OnDrawHMenus,        draw,     update,            \
                                    check,       exe}

// The macro takes the callbacks as init, update, check, exe, draw, but fills the descriptor with
// the preview before update, check and exe. Keep to the macro's order when adding a page.
BASE_PAGE(stPT_HM_Sine, Sine, PICS_Sine, ePMB_B_Sine, 0x1BF7E00, SineParams, InitHMenus,
          UpdateHMenusSine, CheckHMenus, ExeSine, OnDrawWaveSine);
BASE_PAGE(stPT_HM_Square, Square, PICS_Square, ePMB_B_Square, 0x1F37E00, SquareParams, InitHMenus,
          UpdateHMenusSquare, CheckSquare, ExeSquare, OnDrawWaveSquare);
BASE_PAGE(stPT_HM_Ramp, Ramp, PICS_Ramp, ePMB_B_Ramp, 0x1B37E00, SymmetryParams, InitHMenus,
          UpdateHMenusRamp, CheckRamp, ExeRamp, OnDrawWaveRamp);
BASE_PAGE(stPT_HM_Pulse, Pulse, PICS_Pulse, ePMB_B_Pulse, 0x1408000, PulseParams, InitHMenus,
          UpdateHMenus, CheckPulse, ExePulse, OnDrawWavePulse);
// This page has its own init, which runs the same InitArbMuxStruct step that CheckHMenusArb starts
// with.
BASE_PAGE(stPT_HM_Arb, Arb, PICS_Arb, ePMB_B_Arb, 0x1B17E00, ArbParams, InitHMenuArb,
          UpdateHMenusArb, CheckHMenusArb, ExeArb, OnDrawWaveArb);
BASE_PAGE(stPT_HM_Noise, Noise, PICS_Noise, ePMB_B_Noise, 0x300E00, NoiseParams, InitHMenus,
          UpdateHMenus, CheckHMenus, ExeNoise, OnDrawWaveNoise);
BASE_PAGE(stPT_HM_DC, DC, PICS_DC, ePMB_B_DC, ePMB_NONE, DCParams, InitHMenus, UpdateHMenus,
          CheckHMenus, ExeDC, OnDrawWaveDC);

// ---- Item counts ----

// The mode the channel runs in, whether or not its output is on: the items
// must not change when the output is switched off.
static bool IsPSKFamily(CH_ID ch)
{
    const FPGA_WORK_MODE m = GetRealFPGAMode(ch);
    return m == FPGA_WORK_PSK || m == FPGA_WORK_BPSK || m == FPGA_WORK_QPSK;
}

void UpdateHMenusSine(GUIInfo* ui)
{
    // The phase is the last entry, so taking one off the total hides it: 4 items normally, 3 in
    // the PSK family.
    SineParams.Total = static_cast<uint8_t>(COUNT(SineParam) - (IsPSKFamily(ui->ch) ? 1 : 0));
}

void UpdateHMenusSquare(GUIInfo* ui)
{
    SquareParams.Total = static_cast<uint8_t>(COUNT(SquareParam) - (IsPSKFamily(ui->ch) ? 1 : 0));
}

void UpdateHMenusRamp(GUIInfo* ui)
{
    // Shortening the list can hide just its last entry, so the phase is first moved behind the
    // symmetry. With a total of 4 the page then shows frequency, high, low and symmetry.
    if (IsPSKFamily(ui->ch)) {
        SymmetryParam[3] = &Symmetry;
        SymmetryParam[4] = &Phase;
        SymmetryParams.Total = 4;
    } else {
        // The order has to be restored here as well, since the list is shared and the channel
        // shown before may have left it swapped.
        SymmetryParam[3] = &Phase;
        SymmetryParam[4] = &Symmetry;
        SymmetryParams.Total = 5;
    }
}

void UpdateHMenusArb(GUIInfo* ui)
{
    // Point-by-point play hides the phase as the PSK family does, and either one takes the list
    // from 6 items to 5. When both apply it still loses just one.
    const bool hidePhase = IsPSKFamily(ui->ch) || GetChDDRPlay(ui->ch);
    ArbParams.Total = static_cast<uint8_t>(COUNT(ArbParam) - (hidePhase ? 1 : 0));
}

// ---- Checks ----

// v within [lo, hi]; lo where the range is empty (lo > hi), hi for NaN.
static double ClampLowerWins(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

OPT_INFO CheckSquare(CH_ID ch, const CstHorizontalMenu* page)
{
    const double d = GetMinDuty(ch);
    CheckHMenus(ch, page);
    // With d = 20 the duty is held within 20 to 80. With d = 60 the range 60 to 40 is empty and
    // the result is 60, so the minimum holds for the high part.
    const double duty = ClampLowerWins(GetChDuty(ch), d, 100 - d);
    SetChDuty(ch, duty);
    // The width is derived from the clamped duty, so that the two stored forms of the same setting
    // agree.
    SetChPulseWidth(ch, DutyToWidth(ch, duty));
    return OptOK;
}

OPT_INFO CheckRamp(CH_ID ch, const CstHorizontalMenu* page)
{
    // The common checks run first, so the symmetry limit below is read from the values they leave
    // behind.
    CheckHMenus(ch, page);
    const double t = SymmetryMinTime(ch);
    // The limit is used as a percentage at both ends: t = 10 keeps the symmetry within 10 to 90.
    SetChSymmetry(ch, ClampLowerWins(GetChSymmetry(ch), t, 100 - t));
    return OptOK;
}

void CheckDuty(CH_ID ch)
{
    // This minimum is a time or a percentage, depending on the form in which the duty item is in
    // use, so it may be compared only within the matching branch below.
    const double m = GetMinPulseDuty(ch, &PulseDuty);
    if (ThisDataInfo(ch, &PulseDuty)->UType == UintPeriod) {
        // In the time form the width leads and the duty follows. With T = 100, m = 16 and w = 95
        // the width becomes 84, and the duty is computed from that.
        double w = GetChPulseWidth(ch);
        const double T = GetChPeriod(ch);
        if (w < m)
            w = m;
        else if (w > T - m)
            w = T - m;
        SetChPulseWidth(ch, w);
        SetChDuty(ch, WidthTODuty(ch, w));
    } else {
        // In the percentage form the duty leads and the width follows: m = 5 turns a duty of 98
        // into 95 before the width is computed.
        double d = GetChDuty(ch);
        if (d < m)
            d = m;
        else if (d > 100 - m)
            d = 100 - m;
        SetChDuty(ch, d);
        SetChPulseWidth(ch, DutyToWidth(ch, d));
    }
}

void CheckRiseFall(CH_ID ch)
{
    const double T = GetChPeriod(ch), D = GetChDuty(ch), Hm = HBW.PulseHighMin;
    // The rise has to fit in the high part and the fall in the low part, each less the minimum
    // high time. With T = 10, D = 30 and Hm = 0.5 the room is 2.5 for the rise and 6.5 for the
    // fall.
    double riseMax = D * T / 100 - Hm;
    double fallMax = T - D * T / 100 - Hm;
    // Pulse width modulation moves the duty by v both ways, so the edges must fit the narrowest
    // high and low parts it reaches, taken as no less than m. With T = 10, D = 30, v = 20 and m =
    // 1 that leaves 1 for the rise and 5 for the fall.
    if (GetChWorkMode(ch) == WM_Mod && GetChModType(ch) == MT_PWM) {
        const double v = GetChModPWMDuty(ch), m = GetMinDuty(ch);
        riseMax = std::min(riseMax, std::max(D - v, m) * T / 100);
        fallMax = std::min(fallMax, std::max(m, 100 - D - v) * T / 100);
    }
    riseMax = std::min(riseMax * kEdgeShare, kEdgeMax);
    fallMax = std::min(fallMax * kEdgeShare, kEdgeMax);
    // Both edges get the smaller of the two limits. Room of 2.5 and 6.5 gives 2 and 5.2 after the
    // 0.8 share, so neither edge may exceed 2.
    const double e = std::min(riseMax, fallMax);
    // The minimum edge time is applied last and therefore wins when the limit is smaller than it.
    SetChRise(ch, std::max(std::min(GetChRise(ch), e), HBW.EdgeTimeMin));
    SetChFall(ch, std::max(std::min(GetChFall(ch), e), HBW.EdgeTimeMin));
}

OPT_INFO CheckPulse(CH_ID ch, const CstHorizontalMenu* page)
{
    CheckHMenus(ch, page);
    // The duty has to be settled before the edges, because CheckRiseFall works out their room from
    // the stored duty.
    CheckDuty(ch);
    CheckRiseFall(ch);
    return OptOK;
}

void CheckArbPlayModeFreq(CH_ID ch)
{
    const int n = GetArbPoint(ch);
    if (n <= 0 || !GetChDDRPlay(ch))
        return;
    // A wave of 3200 points gets 100 kHz and a period of 10 microseconds. The test above also
    // keeps a point count of zero out of this division.
    SetChFrequency(ch, kDDRPointRate / n);
    SetChPeriod(ch, n / kDDRClock / 2);
}

OPT_INFO CheckHMenusArb(CH_ID ch, const CstHorizontalMenu* page)
{
    InitArbMuxStruct(ch, 0);
    // The derived frequency is stored before the common checks, so they work on the frequency that
    // will be played and not on an earlier one.
    CheckArbPlayModeFreq(ch);
    CheckHMenus(ch, page);
    return OptOK;
}

void InitHMenuArb(CH_ID ch, const CstHorizontalMenu*) { InitArbMuxStruct(ch, 0); }

OPT_INFO OnKeyArbPlayMode(GUIInfo* ui)
{
    const OPT_INFO r = OnKeyMenuStr(ui);
    // The key may have switched the mode on, in which case the stored frequency has to follow the
    // point count at once.
    CheckArbPlayModeFreq(ui->ch);
    return r;
}

// Sweep, FM, PM and burst cannot play point by point.
OPT_INFO ValueCheckArbPlayMode(CH_ID ch, const CstMixParam* obj, double* value, int unit)
{
    const OPT_INFO r = ValueCheckNumStr(ch, obj, value, unit);
    CheckArbPlayModeFreq(ch);
    switch (GetRealFPGAMode(ch)) {
    case FPGA_WORK_Sweep:
    case FPGA_WORK_FM:
    case FPGA_WORK_PM:
    case FPGA_WORK_Burst:
        SetChDDRPlay(ch, 0);
        // Ends an entry in progress on this item, since the mode has just been forced off.
        if (IsActiveMenu(&gUI, obj))
            gUI.Inputing = 0;
        break;
    default:
        break;
    }
    // The caller gets the stored mode back, so it reads 0 after the mode was refused above. A null
    // pointer is accepted.
    if (value)
        *value = GetChDDRPlay(ch);
    return r;
}

// ---- Register sequences ----

static void ExeLevel(CH_ID ch, double f, double amplitude)
{
    SetAmpOffset(ch, f, amplitude, GetChOffset(ch));
}

// Base wave, frequency and phase, as every periodic wave starts.
static void ExeTiming(CH_ID ch)
{
    SetRegChBaseWave(ch, GetFPGABaseWave(ch));
    SetRegChFreq(ch, GetChFrequency(ch));
    SetRegChPhase(ch, GetChPhase(ch));
}

// Work mode and output level, as every periodic wave ends.
static void ExeModeAndLevel(CH_ID ch)
{
    SetRegChWorkMode(ch, GetFPGAMode(ch));
    // The level is set for GetMaxWorkFreq and not for the set frequency, unlike noise and DC,
    // which pass their own fixed frequency.
    ExeLevel(ch, GetMaxWorkFreq(ch), GetChVpp(ch));
}

OPT_INFO ExeSine(CH_ID ch)
{
    ExeTiming(ch);
    ExeModeAndLevel(ch);
    return OptOK;
}

OPT_INFO ExeSquare(CH_ID ch)
{
    ExeTiming(ch);
    // A square goes through the same pulse settings as a pulse, with both edges held at the
    // minimum time in place of the channel's rise and fall.
    SetPulseParam(ch, GetChFrequency(ch), GetChDuty(ch), HBW.EdgeTimeMin, HBW.EdgeTimeMin);
    ExeModeAndLevel(ch);
    return OptOK;
}

OPT_INFO ExePulse(CH_ID ch)
{
    LOG_INFO(kLogUi, "Entry ExePulse \ry");
    ExeTiming(ch);
    SetPulseParam(ch, GetChFrequency(ch), GetChDuty(ch), GetChRise(ch), GetChFall(ch));
    ExeModeAndLevel(ch);
    return OptOK;
}

OPT_INFO ExeRamp(CH_ID ch)
{
    ExeTiming(ch);
    SetRegChTRISymmetry(ch, GetChSymmetry(ch));
    ExeModeAndLevel(ch);
    return OptOK;
}

OPT_INFO ExeArb(CH_ID ch)
{
    // When play is on, ExeTiming below loads the frequency that CheckArbPlayModeFreq derived from
    // the point count.
    SetRegDDRPlay(ch, GetChDDRPlay(ch));
    ExeTiming(ch);
    ExeModeAndLevel(ch);
    return OptOK;
}

OPT_INFO ExeNoise(CH_ID ch)
{
    SetRegChBaseWave(ch, GetFPGABaseWave(ch));
    // Noise runs at a fixed frequency and zero phase whatever the channel has stored, which is why
    // its page lists just the two level items.
    SetRegChFreq(ch, NOISE_PLAY_FREQ);
    SetRegChPhase(ch, 0);
    SetRegChWorkMode(ch, GetFPGAMode(ch));
    ExeLevel(ch, NOISE_PLAY_FREQ, GetChVpp(ch));
    return OptOK;
}

OPT_INFO ExeDC(CH_ID ch)
{
    LOG_INFO(kLogUi, "ExeDC \r");
    SetRegChBaseWave(ch, GetFPGABaseWave(ch));
    SetRegChFreq(ch, 0);
    SetRegChPhase(ch, GetChPhase(ch));
    SetRegChWorkMode(ch, GetFPGAMode(ch));
    // With frequency and amplitude at zero, the channel's offset, which ExeLevel adds, is what
    // sets the output.
    ExeLevel(ch, 0, 0);
    return OptOK;
}

// ---- Previews ----

// A pixel offset of the preview from a value that may come from an outside
// settings image: kept on the screen, NaN as 0.
static int Px(double v)
{
    // Written as a negated test so that NaN enters this branch too, where it fails v < 0 and gives
    // 0. The limits come before the cast because converting an out-of-range double to int is
    // undefined.
    if (!(v > -LCD_WIDTH))
        return v < 0 ? -LCD_WIDTH : 0;
    return v > LCD_WIDTH ? LCD_WIDTH : static_cast<int>(v);
}

static void Preview(CH_ID ch, int len, double phase)
{
    DrawWave(ch, GetDispWaveBase(ch), len, phase, GetBaseWaveColor(ch));
}

void OnDrawWaveSine(GUIInfo*, CH_ID ch) { Preview(ch, WAVE_TRACE_W, GetChPhase(ch)); }
// The DC level as a line in the channel's colour, to scale.
void OnDrawWaveDC(GUIInfo*, CH_ID ch)
{
    const WaveOrigin o = GetWaveOrigin();
    DrawHline(o.X1, o.X1 + WAVE_TRACE_W, o.Yc + GetDCLinePos(ch), GetBaseWaveColor(ch));
}
void OnDrawWaveNoise(GUIInfo*, CH_ID ch) { Preview(ch, WAVE_TRACE_W - 1, GetChPhase(ch)); }

// The duty mark of square and pulse: the high part after the rising edge.
static bool DrawDutyPreview(GUIInfo* ui, CH_ID ch)
{
    // A false return tells the caller that nothing was drawn and that the ordinary preview is
    // still due.
    if (!IsActiveMenu(ui, &PulseDuty))
        return false;
    // Drawn with zero phase, so that the pulse starts at the left edge, where the arrows are
    // measured from.
    Preview(ch, WAVE_TRACE_W - 1, 0);
    const WaveOrigin o = GetWaveOrigin();
    const double T = GetChPeriod(ch);
    // The mark starts halfway up the rising edge: a rise of a tenth of the period moves it by a
    // twentieth of the trace. A zero period would divide by zero, so it gives no shift.
    const int x = o.X1 + (T > 0 ? Px(GetChRise(ch) * WAVE_TRACE_W / T / 2) : 0);
    DrawArrowsHorizontal(x, x + Px(GetChDuty(ch) * WAVE_TRACE_W / 100),
                         o.Y1 - WAVE_ARROW_GAP, WAVE_MARK_COLOR);
    return true;
}

void OnDrawWaveSquare(GUIInfo* ui, CH_ID ch)
{
    if (!DrawDutyPreview(ui, ch))
        Preview(ch, WAVE_TRACE_W - 1, GetChPhase(ch));
}

// A schematic pulse with the edge being set marked.
static void DrawEdgeSchematic(CH_ID ch, bool rise)
{
    const WaveOrigin o = GetWaveOrigin();
    // The trace is split into four equal parts, rise, high, fall and low, whatever the real times
    // are.
    const int X1 = o.X1, Y1 = o.Y1, q = WAVE_TRACE_W / 4;
    const IRGB c = GetBaseWaveColor(ch);
    DrawHlineStyle(X1, X1 + WAVE_TRACE_W, Y1 + WAVE_TRACE_H / 2, DASH_CYCLE, DASH_GAP,
                   WAVE_MARK_COLOR, 0);
    Drawline(X1, Y1 + WAVE_TRACE_H, X1 + q, Y1, c);
    DrawHline(X1 + q, X1 + 2 * q, Y1, c);
    Drawline(X1 + 2 * q, Y1, X1 + 3 * q, Y1 + WAVE_TRACE_H, c);
    DrawHline(X1 + 3 * q, X1 + WAVE_TRACE_W, Y1 + WAVE_TRACE_H, c);
    const int from = rise ? X1 : X1 + 2 * q;
    DrawArrowsHorizontal(from, from + q, Y1 - WAVE_ARROW_GAP, WAVE_MARK_COLOR);
}

void OnDrawWavePulse(GUIInfo* ui, CH_ID ch)
{
    // The edge items come first, then the duty mark, then the plain preview, so exactly one of the
    // three is drawn.
    if (IsActiveMenu(ui, &Rise) || IsActiveMenu(ui, &Fall))
        DrawEdgeSchematic(ch, IsActiveMenu(ui, &Rise));
    else if (!DrawDutyPreview(ui, ch))
        Preview(ch, WAVE_TRACE_W - 1, GetChPhase(ch));
}

void OnDrawWaveRamp(GUIInfo* ui, CH_ID ch)
{
    if (!IsActiveMenu(ui, &Symmetry)) {
        Preview(ch, WAVE_TRACE_W, GetChPhase(ch));
        return;
    }
    // Zero phase puts the start of the ramp at the left edge, so an arrow of symmetry percent of
    // the trace width ends at the turning point.
    Preview(ch, WAVE_TRACE_W, 0);
    const WaveOrigin o = GetWaveOrigin();
    DrawArrowsHorizontal(o.X1, o.X1 + Px(GetChSymmetry(ch) * WAVE_TRACE_W / 100),
                         o.Y1 - WAVE_ARROW_GAP, WAVE_MARK_COLOR);
}

const char* ArbPointText(int n)
{
    // The text lives in one static buffer and is overwritten by the next call. The largest int
    // needs 13 characters, and the zero padding keeps 1005 as "1,005".
    static char text[24];
    if (n < 1000)
        std::snprintf(text, sizeof text, "%d", n);
    else if (n < 1000000)
        std::snprintf(text, sizeof text, "%d,%03d", n / 1000, n % 1000);
    else
        std::snprintf(text, sizeof text, "%d,%03d,%03d", n / 1000000, n / 1000 % 1000, n % 1000);
    return text;
}

void OnDrawWaveArb(GUIInfo* ui, CH_ID ch)
{
    // The file selector owns the area while it is open.
    if (IsActiveMenu(ui, &ArbName) && IsInputing(ui))
        return;
    Preview(ch, WAVE_TRACE_W - 1, GetChPhase(ch));
    const WaveOrigin o = GetWaveOrigin();
    // The count takes the bottom 30 rows of the preview area and is drawn after the wave.
    const CRct rows = {o.r.x0, static_cast<int16_t>(o.r.y1 - ARB_COUNT_ROWS), o.r.x1, o.r.y1};
    TxtPainterRect(&rows, GUI_TA_HCENTER | GUI_TA_VCENTER, strtwcs(ArbPointText(GetArbPoint(ch))),
                   CLR_TEXT, 0);
}
