// The burst pages: items, item lists, the period/cycles/delay rules,
// register sequences and previews.
#include "Burst/BurstPages.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/WaveData.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "ModWave/ModWavePages.h"
#include "ParamStruct/ParamKinds.h"
#include "Sweep/SweepPages.h"
#include "platform/PowerUpRegistry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

// Room left between the last cycle and the next burst.
static const double kBurstGap = 1e-7;
static const double kPeriodMin = 1e-6, kPeriodMax = 500;
static const double kPhaseMin = 0, kPhaseMax = 360;
static const double kCyclesMin = 1, kCyclesMax = BURST_CYCLES_MAX;
static const double kDelayMin = 0, kDelayMax = 100;
// The shortest delay the burst delay word produces: one clock period, the
// delay of the saturated 48-bit word. Between 0 and it no delay is played.
static const double kDelayShortest = 1 / FPGA_REF_CLOCK;
// A count of cycles that fills the period up to rounding still fits: a
// period grown to n cycles must not shrink them to n - 1 at the next pass.
static const double kCycleTolerance = 1e-6;
// Resolution of the stored period: a period grown to hold the cycles is
// rounded up to it, never down.
static const double kPeriodStep = 1e-7;

#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))

// ---- Items ----

static const NumStr TrgSrcOptions[] = {
    {MS_Internal, TI_Internal}, {MS_External, TI_External}, {MS_Manual, TI_Manual}};
static const NumStrInfo NSI_BurstTrgSrc = {IsPlusInt, UintDefault, TXT(BurstSource),
                                           COUNT(TrgSrcOptions), TrgSrcOptions};
static const NumStr PolarityOptions[] = {{0, TI_Positive}, {1, TI_Negative}};
static const NumStrInfo NSI_BstPolarity = {IsPlusInt, UintDefault, TXT(BurstPolarity),
                                           COUNT(PolarityOptions), PolarityOptions};
static const NumStr OnOffOptions[] = {{0, TI_Off}, {1, TI_On}};
static const NumStrInfo NSI_BstTrgOut = {IsPlusInt, UintDefault, TXT(BurstTrgOut),
                                         COUNT(OnOffOptions), OnOffOptions};
static const NumStrInfo NSI_BstTrgEdge = {IsPlusInt, UintDefault, TXT(BurstTrgEdge),
                                          COUNT(OnOffOptions), OnOffOptions};

// DataInfo rows: type, unit, texts, getter, setter, min, max, digits shown,
// decimal exponents of the lowest digit and of the smallest knob step.
static const DataInfo DataInfoBstPeriod = {IsPlus, UintPeriod, TXT(BurstPeriod), GetChBstPeriod,
                                           SetChBstPeriod, &kPeriodMin, &kPeriodMax, 9, -7, -7};
static const DataInfo DataInfoBstPhase = {IsPlus, UintAngle, TXT(BurstPhase), GetChBstPhase,
                                          SetChBstPhase, &kPhaseMin, &kPhaseMax, 5, -2, -2};
static const DataInfo DataInfoBstCycles = {IsPlus, UintNum, TXT(BurstCycles), GetChBstCycles,
                                           SetChBstCycles, &kCyclesMin, &kCyclesMax, 5, 0, 0};
static const DataInfo DataInfoBstDelay = {IsPlus, UintPeriod, TXT(BurstDelay), GetChBstDelay,
                                          SetChBstDelay, &kDelayMin, &kDelayMax, 10, -9, -9};

const CstMixParam BurstTrgSrc = StrParam(MT_StrSelf, &NSI_BurstTrgSrc, GetChModSrc, SetChModSrc);
const CstMixParam BstPeriod = ValueParam(MT_ValueSelf, &DataInfoBstPeriod);
const CstMixParam BstPhase = ValueParam(MT_ValueSelf, &DataInfoBstPhase);
const CstMixParam BstCycles = ValueParam(MT_ValueSelf, &DataInfoBstCycles);
// The generic range, then a delay the word produces: one below the shortest
// becomes the shortest (0 when the period leaves no room for it).
static OPT_INFO CheckBstDelay(CH_ID ch, const CstMixParam* obj, double* value, int unit)
{
    const OPT_INFO r = ValueCheck(ch, obj, value, unit);
    if (!value || !(*value > 0 && *value < kDelayShortest))
        return r;
    *value = obj->GetMax(ch, obj) >= kDelayShortest ? kDelayShortest : 0;
    return OptOutOfRange;
}

const CstMixParam BstDelay = [] {
    CstMixParam p = ValueParam(MT_ValueSelf, &DataInfoBstDelay);
    p.GetMax = GetMaxBstDelay;
    p.ValueCheck = CheckBstDelay;
    return p;
}();
const CstMixParam BstPolarity = StrParam(MT_StrSelf, &NSI_BstPolarity, GetChBstPolarity,
                                         SetChBstPolarity);
const CstMixParam BstTrgOut = StrParam(MT_StrSelf, &NSI_BstTrgOut, GetChTrigerOut,
                                       SetChTrigerOut);
const CstMixParam BstTrgEdge = StrParam(MT_StrSelf, &NSI_BstTrgEdge, GetChBstTrgEdge,
                                        SetChBstTrgEdge);

// ---- Item lists ----

// Before the first rebuild: the lists with the burst's own trigger items.
#define NCYCLE_START &BurstTrgSrc, &BstTrgOut, &BstTrgEdge, &BstPeriod, &BstPhase, &BstCycles, &BstDelay
#define INFINITE_START &BurstTrgSrc, &BstTrgOut, &BstTrgEdge, &BstPhase, &BstDelay
static const CstMixParam* BstNCycleParam[BURST_NCYCLE_SLOTS] = {NCYCLE_START};
static const CstMixParam* BstInfiniteParam[BURST_INFINITE_SLOTS] = {INFINITE_START};
static const CstMixParam* const BstGatedParam[] = {&BstPhase, &BstPolarity};

CstMixParams BstNCycleParams = {7, BstNCycleParam};
CstMixParams BstInfiniteParams = {5, BstInfiniteParam};
CstMixParams BstGatedParams = {COUNT(BstGatedParam), BstGatedParam};

template <size_t N>
static void Refill(const CstMixParam* (&array)[N], CstMixParams& record,
                   std::initializer_list<const CstMixParam*> items)
{
    ClearMixParam(array, static_cast<int>(N));
    for (const CstMixParam* p : items)
        AppendMixParam(array, p);
    record.Total = static_cast<uint8_t>(TotalMixParam(array));
}

void BurstPagesReset()
{
    Refill(BstNCycleParam, BstNCycleParams, {NCYCLE_START});
    Refill(BstInfiniteParam, BstInfiniteParams, {INFINITE_START});
}
KRV_POWER_UP_RESET(Pages, BurstPagesReset);

// The trigger output and, while it is on, its edge.
template <size_t N>
static void AppendTrigOut(CH_ID ch, const CstMixParam* (&array)[N])
{
    AppendMixParam(array, &ModSourceTrigOut);
    if (GetChTrigerOut(ch))
        AppendMixParam(array, &ModSourceTrigEgde);
}

void UpdateHMenusBstNCycle(GUIInfo* ui)
{
    const CH_ID ch = ui->ch;
    Refill(BstNCycleParam, BstNCycleParams, {&BurstTrgSrc});
    switch (GetChModSrc(ch)) {
    case MS_Internal:
        AppendTrigOut(ch, BstNCycleParam);
        AppendMixParam(BstNCycleParam, &BstPeriod);
        break;
    case MS_External:
        AppendMixParam(BstNCycleParam, &ModSourceExtEgde);
        break;
    default:
        AppendTrigOut(ch, BstNCycleParam);
        break;
    }
    for (const CstMixParam* p : {&BstPhase, &BstCycles, &BstDelay})
        AppendMixParam(BstNCycleParam, p);
    BstNCycleParams.Total = static_cast<uint8_t>(TotalMixParam(BstNCycleParam));
}

void UpdateHMenusBstInfinite(GUIInfo* ui)
{
    const CH_ID ch = ui->ch;
    Refill(BstInfiniteParam, BstInfiniteParams, {&BurstTrgSrc});
    if (GetChModSrc(ch) == MS_External)
        AppendMixParam(BstInfiniteParam, &ModSourceExtEgde);
    else
        AppendTrigOut(ch, BstInfiniteParam);
    AppendMixParam(BstInfiniteParam, &BstPhase);
    AppendMixParam(BstInfiniteParam, &BstDelay);
    BstInfiniteParams.Total = static_cast<uint8_t>(TotalMixParam(BstInfiniteParam));
}

// ---- Period, cycles and delay ----

static double CarrierPeriod(CH_ID ch)
{
    const double f = GetChFrequency(ch);
    return f > 0 ? 1 / f : 0;
}

static bool Internal(CH_ID ch) { return GetChModSrc(ch) == MS_Internal; }

double GetMaxBstDelay(CH_ID ch, const CstMixParam* obj)
{
    const double max = GetMaxGeneral(ch, obj);
    if (!Internal(ch))
        return max;
    double d = GetChBstPeriod(ch) - GetChBstCycles(ch) * CarrierPeriod(ch) - kBurstGap;
    if (!(d >= kDelayShortest))
        d = 0;  // no room for a delay the word produces
    return max >= d ? d : max;
}

void CheckBstPeriod(CH_ID ch, int n)
{
    const double P = GetChBstPeriod(ch), Tc = CarrierPeriod(ch);
    double p = std::max(Tc, P > kPeriodMin ? P : kPeriodMin);
    const double need = n * Tc + kBurstGap;
    if (need > p)
        p = std::ceil(need / kPeriodStep - kCycleTolerance) * kPeriodStep;
    SetChBstPeriod(ch, p < kPeriodMax ? p : kPeriodMax);
}

void CheckCycNum(CH_ID ch, double period)
{
    const double k = std::floor((period - kBurstGap) * GetChFrequency(ch) + kCycleTolerance);
    double n = std::min(GetChBstCycles(ch), k);
    if (!(n >= kCyclesMin))
        n = kCyclesMin;
    if (n > kCyclesMax)
        n = kCyclesMax;
    SetChBstCycles(ch, n);
}

OPT_INFO EvtSetBurstDelay(CH_ID ch, double value, int unit)
{
    const OPT_INFO r = BstDelay.ValueCheck(ch, &BstDelay, &value, unit);
    if (r != OptOK)
        SetTip(TI_Err_OutOfRange);
    BstDelay.SetValue(ch, &BstDelay, value, unit);
    return r;
}

// ---- Register sequences ----

static void ExeBurstMode(CH_ID ch)
{
    SetRegBurstMode(ch, GetChBstType(ch), GetChBstPolarity(ch));
    SetPortTrigFSK(ch);
}

// With an internal source the item being edited wins: editing the cycles
// grows the period, anything else shrinks the cycles to the period. The
// delay then fits what is left of the period.
OPT_INFO ExeBstNCycle(CH_ID ch)
{
    if (Internal(ch)) {
        if (IsActiveMenu(&gUI, &BstCycles)) {
            CheckBstPeriod(ch, static_cast<int>(std::min(GetChBstCycles(ch), kCyclesMax)));
        } else {
            CheckBstPeriod(ch, 1);
            CheckCycNum(ch, GetChBstPeriod(ch));
        }
        const double dmax = GetMaxBstDelay(ch, &BstDelay);
        if (GetChBstDelay(ch) > dmax)
            SetChBstDelay(ch, dmax);
    }
    ExeBurstMode(ch);
    const double P = GetChBstPeriod(ch);
    SetRegChModFreq(ch, P > 0 ? 1 / P : 0);
    SetRegChPhase(ch, GetChBstPhase(ch));
    SetRegBurstCyss(ch, static_cast<uint32_t>(GetChBstCycles(ch)));
    SetRegBurstDelay(ch, GetChBstDelay(ch));
    SetRegChWorkMode(ch, GetFPGAMode(ch));
    return OptOK;
}

OPT_INFO ExeBstInfinite(CH_ID ch)
{
    ExeBurstMode(ch);
    SetRegChPhase(ch, GetChBstPhase(ch));
    SetRegBurstDelay(ch, GetChBstDelay(ch));
    SetRegChWorkMode(ch, GetFPGAMode(ch));
    return OptOK;
}

OPT_INFO ExeBstGated(CH_ID ch)
{
    ExeBurstMode(ch);
    SetRegChWorkMode(ch, GetFPGAMode(ch));
    return OptOK;
}

// ---- Previews ----

// Eight carrier periods across the preview: column c shows sample 8c + 8 of
// the base preview, joined to the previous column; the gaps are a dotted
// baseline.
namespace {
struct BurstPlot {
    int x, y;
    const DisData* base;
    IRGB colour;
    int previous;

    int Level(int c) const { return y - base[(8 * c + 8) % PREVIEW_LEN]; }
    void Carrier(int c)
    {
        const int level = Level(c);
        DrawVline(x + c, previous, level, colour);
        previous = level;
    }
    void Baseline(int c, bool everyColumn)
    {
        if (everyColumn || c % 2)
            SetPixel(x + c, y, colour);
        previous = y;
    }
};

BurstPlot Plot(CH_ID ch)
{
    BurstPlot p;
    GetPlotArea(&p.x, &p.y);
    p.base = GetDispWaveBase(ch);
    p.colour = GetBaseWaveColor(ch);
    p.previous = p.Level(0);
    return p;
}
}  // namespace

void OnDrawWaveBstNCycle(GUIInfo*, CH_ID ch)
{
    BurstPlot p = Plot(ch);
    for (int c = 0; c < PREVIEW_LEN; ++c) {
        if (c < 32 || (c >= 64 && c < 96))
            p.Carrier(c);
        else
            p.Baseline(c, c >= 96);
    }
}

void OnDrawWaveBstInfinite(GUIInfo*, CH_ID ch)
{
    BurstPlot p = Plot(ch);
    for (int c = 0; c < PREVIEW_LEN; ++c) {
        if (c < 48 || c >= 80) {
            p.Carrier(c);
        } else if (c == 48) {
            DrawDotVLine(p.y, p.x + c, p.Level(c), p.colour);
            p.previous = p.y;
        } else {
            p.Baseline(c, false);
        }
    }
}

void OnDrawWaveBstGated(GUIInfo*, CH_ID ch)
{
    BurstPlot p = Plot(ch);
    p.previous = p.y;
    for (int c = 0; c < PREVIEW_LEN; ++c) {
        if (c < 32 || c > 96) {
            p.Baseline(c, false);
        } else if (c < 96) {
            p.Carrier(c);
        } else {
            DrawVline(p.x + c, p.previous, p.y, p.colour);
            p.previous = p.y;
        }
    }
}

// ---- Pages ----

#define BURST_CARRIERS (ePMB_B_Sine | ePMB_B_Square | ePMB_B_Ramp | ePMB_B_Pulse | ePMB_B_Arb)
#define BURST_PAGE(name, stem, allow, params, update, exe, draw)                                \
    const CstHorizontalMenu name = {MT_Top,       TXT(stem),    ePMb_M_BURST, allow,            \
                                    TI_MOD_Limit_Burst, &params, RP_HMenuSel, InitHMenus,       \
                                    OnKeyHMenus,  OnDrawHMenus, draw,         update,           \
                                    CheckHMenus,  exe}

BURST_PAGE(stPT_BstNCycle, BurstNCyc, BURST_CARRIERS, BstNCycleParams, UpdateHMenusBstNCycle,
           ExeBstNCycle, OnDrawWaveBstNCycle);
BURST_PAGE(stPT_BstInfinite, BurstInfinite, BURST_CARRIERS, BstInfiniteParams,
           UpdateHMenusBstInfinite, ExeBstInfinite, OnDrawWaveBstInfinite);
BURST_PAGE(stPT_BstGated, BurstGated, BURST_CARRIERS | ePMB_B_Noise, BstGatedParams, UpdateHMenus,
           ExeBstGated, OnDrawWaveBstGated);
