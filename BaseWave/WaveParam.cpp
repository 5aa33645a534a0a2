// The shared waveform parameters: descriptors, limits, coupling, set rules
// and preview marks.
#include "BaseWave/WaveParam.h"

#include "App/Chrome.h"
#include "App/ParamAccess.h"
#include "App/Units.h"
#include "FPGA/ModeMap.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "LCD/Layout.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamKinds.h"

#include <algorithm>
#include <cmath>

// Largest pulse width an entry accepts.
static const double kPulseWidthMax = 500000;
// Square wave through the analog board: its shortest pulse.
static const double kAnalogSquareWidthMin = 1 / 70e6;
// A ratio of a duty that has to be shown rounded up (0.001 %).
static const double kDutyResolution = 1000;
// Smallest symmetry, and its growth with frequency (percent per hertz).
static const double kSymmetryFloor = 1e-4;
// Both terms are percentages; SymmetryMinTime takes the larger, and they cross at 50 Hz, where 50
// x 2e-6 = 1e-4.
static const double kSymmetryPerHz = 2e-6;
// Tolerance of a remote frequency/period request.
static const double kScpiFreqTolerance = 1e-10;
// A coupled Vpp this far below its minimum is raised without a tip.
static const double kAmpTipSlack = 1e-4;
// Preview marks: their limits, the ground symbol, the reference colour.
#define MARK_LIMIT 55
// Horizontal distance from the left edge of the trace, not from the preview rectangle.
#define GROUND_SYMBOL_X 123
#define CLR_REFERENCE 0x505050

// Pastes the stem into three text identifiers, so TXT(Freq) needs TI_Freq_Name, TI_Freq_Alias and
// TI_Freq_Help to exist.
#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}

// ---- Descriptors ----

// DataInfo rows: type, unit, texts, getter, setter, min, max, digits shown,
// decimal exponents of the lowest digit and of the smallest knob step.
const DataInfo DataInfoPeriodFreq[2] = {
    {IsPlus, UintFre, TXT(Freq), GetChFrequency, SetChFrequency, &HBW.FreqMin, &HBW.FreqSine, 9,
     -6, -6},
    {IsPlus, UintPeriod, TXT(Period), GetChPeriod, SetChPeriod, &HBW.PeriodSine, &HBW.PeriodMax, 9,
     -10, -10},
};
// The row number is the index kept by SetChAmpUnit, and the code also passes the AmpUint constants
// as that index. Rows and constants must therefore stay in the same order. The last three rows
// point at the plain Vpp limits; the limits converted to the shown unit come from GetHighOrAmpMax
// and GetHighOrAmpMin.
const DataInfo DataInfoHighOrAmp[4] = {
    {IsDouble, UintVoltage, TXT(High), GetChHigh, SetChHigh, &HBW.OffsetMin, &HBW.OffsetMax, 5, -4,
     -4},
    {IsDouble, UintAmpVpp, TXT(Amp), GetChVpp, SetChVpp, &HBW.VppMin, &HBW.VppMax, 5, -4, -4},
    {IsDouble, UintAmpVrms, TXT(Amp), GetChVrms, SetChVrms, &HBW.VppMin, &HBW.VppMax, 4, -4, -4},
    {IsDouble, UintAmpVDbm, TXT(Amp), GetChVDbm, SetChVDbm, &HBW.VppMin, &HBW.VppMax, 5, -3, -3},
};
// Row 0 must be the low level and row 1 the offset, because LevelViewData adds 1 to the table
// pointer in the amplitude view.
const DataInfo DataInfoLowOrOffset[2] = {
    {IsDouble, UintVoltage, TXT(Low), GetChLow, SetChLow, &HBW.OffsetMin, &HBW.OffsetMax, 5, -3,
     -3},
    {IsDouble, UintVoltage, TXT(Offset), GetChOffset, SetChOffset, &HBW.OffsetMin, &HBW.OffsetMax,
     4, -3, -3},
};
// These limits are the uncoupled range; the Phase item replaces its limit hooks so that tracking
// and coupling can narrow it.
const DataInfo DataInfoPhase = {IsDouble, UintAngle, TXT(Phase), GetChPhase, SetChPhase,
                                &HBW.PhaseMin, &HBW.PhaseMax, 5, -2, -2};
// SetPulseDutyValue selects these rows by the literal indices 0 for duty and 1 for width, so they
// can't be reordered alone.
const DataInfo DataInfoPulseDuty[2] = {
    {IsPlus, UintRatio, TXT(Duty), GetChDuty, SetChDuty, &HBW.DutyMin, &HBW.DutyMax, 5, -3, -3},
    {IsPlus, UintPeriod, TXT(PulseWidth), GetChPulseWidth, SetChPulseWidth, &HBW.PulseWidthMin,
     &kPulseWidthMax, 9, -10, -10},
};
// The Symmetry item replaces both limits with functions, since the real bounds move with the
// channel frequency.
const DataInfo DataInfoSymmetry = {IsPlus, UintRatio, TXT(Symmetry), GetChSymmetry, SetChSymmetry,
                                   &HBW.SymmetryMin, &HBW.SymmetryMax, 5, -2, -2};
const DataInfo DataInfoRise = {IsPlus, UintPeriod, TXT(Rise), GetChRise, SetChRise,
                               &HBW.EdgeTimeMin, &HBW.EdgeTimeMax, 8, -9, -9};
const DataInfo DataInfoFall = {IsPlus, UintPeriod, TXT(Fall), GetChFall, SetChFall,
                               &HBW.EdgeTimeMin, &HBW.EdgeTimeMax, 8, -9, -9};
// The page title "DC\n" carries a line break; the item shows the plain name.
const DataInfo DataInfoDC = {IsDouble, UintVoltage, {TI_DC_Alias, TI_DC_Alias, TI_DC_Help, 0},
                             GetChOffset, SetChOffset, &HBW.OffsetMin, &HBW.OffsetMax, 4, -3, -3};

// Declared ahead because the DC item below stores their addresses before the bodies appear.
static double GetDCMax(CH_ID ch, const CstMixParam* obj);
static double GetDCMin(CH_ID ch, const CstMixParam* obj);

// Each lambda starts from a generic item and overrides some hooks, which lets the finished object
// be const. Here the time unit is the row index: 0 shows the frequency, 1 the period.
const CstMixParam FreqPeriod = [] {
    CstMixParam p = MulValueParam(MT_MulValueSelf, 2, DataInfoPeriodFreq, GetChTimeUnit,
                                  SetChTimeUnit);
    p.DrawIndicator = DrawIndicatorPeriodFreq;
    p.SetValue = SetFreqPeriodValue;
    p.GetMax = GetBWFreMax;
    p.GetMin = GetBWFreMin;
    p.ValueCheck = PeriodFreqCheck;
    return p;
}();

// Besides the limits, the index step is replaced, since moving from Vrms to dBm may have to change
// the load.
const CstMixParam HighOrAmp = [] {
    CstMixParam p = MulValueParam(MT_MulValueSelf, 4, DataInfoHighOrAmp, GetChAmpUnit,
                                  SetChAmpUnit);
    p.DrawIndicator = DrawIndicatorHighOrAmp;
    p.SetValue = SetValueHighOrAmp;
    p.GetMax = GetHighOrAmpMax;
    p.GetMin = GetHighOrAmpMin;
    p.ValueCheck = ValueCheckHighOrAmp;
    p.ModifyIndex = ModifyIndexHighOrAmp;
    return p;
}();

// Text, value and string are replaced as well, so that all three pick their row by the offset unit
// through LevelViewData.
const CstMixParam LowOrOffset = [] {
    CstMixParam p = MulValueParam(MT_MulValueSelf, 2, DataInfoLowOrOffset, GetChOffsetUnit,
                                  SetChOffsetUnit);
    p.MenuStr = MenuStrLowOrOffset;
    p.DrawIndicator = DrawIndicatorLowOrOffset;
    p.GetValue = GetValueLowOrOffset;
    p.GetStr = GetStrLowOrOffset;
    p.SetValue = SetValueLowOrOffset;
    p.GetMax = GetLowOrOffsetMax;
    p.GetMin = GetLowOrOffsetMin;
    p.ValueCheck = ValueCheckLowOrOffset;
    p.ModifyIndex = ModifyIndexLowOrOffset;
    return p;
}();

// ValueCheck is left as ValueParam sets it; SetValuePhase clamps by itself and then updates the
// other channel.
const CstMixParam Phase = [] {
    CstMixParam p = ValueParam(MT_ValueSelf, &DataInfoPhase);
    p.DrawIndicator = DrawIndicatorPhase;
    p.SetValue = SetValuePhase;
    p.GetMax = GetMaxPhase;
    p.GetMin = GetMinPhase;
    return p;
}();

// ValueCheck stays the one MulValueParam installs, and SetPulseDutyValue relies on it to clamp
// against the two limit hooks below.
const CstMixParam PulseDuty = [] {
    CstMixParam p = MulValueParam(MT_MulValueSelf, 2, DataInfoPulseDuty, GetChWidthUnit,
                                  SetChWidthUnit);
    p.SetValue = SetPulseDutyValue;
    p.GetMax = GetMaxPulseDuty;
    p.GetMin = GetMinPulseDuty;
    return p;
}();

const CstMixParam Symmetry = [] {
    CstMixParam p = ValueParam(MT_ValueSelf, &DataInfoSymmetry);
    p.GetMax = GetSymmetryMax;
    p.GetMin = GetSymmetryMin;
    return p;
}();

// The edges keep every hook of ValueParam, so their range is just the pair of limits in the
// descriptor row.
const CstMixParam Rise = ValueParam(MT_ValueSelf, &DataInfoRise);
const CstMixParam Fall = ValueParam(MT_ValueSelf, &DataInfoFall);

// DC edits the stored offset but must not use the low/offset accessors: those index a two-row
// table, and this item has one row.
const CstMixParam DC = [] {
    CstMixParam p = ValueParam(MT_ValueSelf, &DataInfoDC);
    p.DrawIndicator = DrawIndicatorDC;
    p.GetMax = GetDCMax;
    p.GetMin = GetDCMin;
    p.ModifyIndex = ModifyIndexLowOrOffset;
    return p;
}();

// ---- Common helpers ----


// The unit of the alternative in use for unit -1.
static int UnitOf(CH_ID ch, const CstMixParam* obj, int unit)
{
    // An explicit unit wins over the shown one. An item without a descriptor leaves the unit at
    // UintDefault.
    if (unit != UintDefault)
        return unit;
    const DataInfo* d = ThisDataInfo(ch, obj);
    return d ? d->UType : UintDefault;
}

// Needs ChFollow equal to 1 while IsCouplingActive needs 0, so tracking and ordinary coupling
// exclude each other.
bool IsTracking() { return SysRunParam.ChFollow == 1 && SysRunParam.CouplingOnOff; }

// True as soon as one of the three quantities is coupled. A caller interested in a single quantity
// must still look at its own type, where 0 means uncoupled.
bool IsCouplingActive()
{
    return SysRunParam.CouplingOnOff && SysRunParam.ChFollow == 0 &&
           (SysRunParam.CouplingTypeFreq || SysRunParam.CouplingTypeAmp ||
            SysRunParam.CouplingTypePhase);
}

static bool IsNoiseOrDC(CH_ID ch)
{
    const uint8_t w = GetChBaseWave(ch);
    return w == BASE_Noise || w == BASE_DC;
}

// Frequency and phase ranges ignore coupling when this holds. Amplitude uses a narrower test that
// excludes only DC.
static bool EitherNoiseOrDC() { return IsNoiseOrDC(CH1) || IsNoiseOrDC(CH2); }

static bool IsChannelAdd() { return GetCh1Sum(CH1) || GetCh2Sum(CH1); }

// ---- Coupling ----

int ParamCouplingLogic(CH_ID ch, double* min, double* max, int type, double dev, double rate,
                       double oMin, double oMax)
{
    // Offset coupling makes CH2 = CH1 + dev, so CH2 sees the deviation with its sign reversed.
    // With both ranges 0 to 10 and dev 3, CH1 is left with 0 to 7 and CH2 with 3 to 10.
    if (type == 1) {
        const double d = ch == CH1 ? dev : -dev;
        if (*max > oMax - d)
            *max = oMax - d;
        // When nothing of the range is left it shrinks to the single value min, so callers don't
        // get a maximum below the minimum.
        if (*min >= *max) {
            *max = *min;
            return 1;
        }
        if (oMin - d > *min)
            *min = oMin - d;
        if (*min >= *max)
            *min = *max;
    } else if (type == 2) {
        // A ratio that is not positive leaves the range as it came, matching CoupledValue, which
        // then couples nothing. It also keeps the divisions below away from zero.
        if (rate <= 0)
            return 1;
        // Ratio coupling makes CH2 = CH1 x rate. With rate 2 and a limit of 10 on the other side,
        // CH1 may reach 5, while CH2 has r = 0.5 and may reach 20.
        const double r = ch == CH1 ? rate : 1 / rate;
        if (*max > oMax / r)
            *max = oMax / r;
        if (*min >= *max) {
            *max = *min;
            return 1;
        }
        if (oMin / r > *min)
            *min = oMin / r;
        if (*min >= *max)
            *min = *max;
    }
    // Any other type falls through with both limits untouched. The result is 1 on every path, so
    // it carries no information.
    return 1;
}

// The coupling rule: the other channel's value for ch's value v, false when
// nothing couples. A ratio that is not positive couples nothing: v / 0
// would store NaN or infinity on the other channel.
static bool CoupledValue(CH_ID ch, double v, int type, double dev, double rate, double* out)
{
    // The two directions are inverses: with dev 100, 1000 on CH1 gives 1100 on CH2, and 1100 on
    // CH2 leads back to 1000.
    if (type == 1)
        v = ch == CH1 ? v + dev : v - dev;
    else if (type == 2 && rate > 0)
        v = ch == CH1 ? v * rate : v / rate;
    else
        return false;
    // An infinite result passes this test, but the callers clamp it before it is stored.
    if (std::isnan(v))  // 0 times an infinite rate, say: nothing to follow
        return false;
    *out = v;
    return true;
}

// Replaces *value by the other channel's value, clamped to min and max, which must be that
// channel's range. On 0 nothing couples and *value still holds the caller's own value, so it must
// not be stored on the other channel.
int OtherChCouplingValue(CH_ID ch, double min, double max, double* value, int type, double dev,
                         double rate)
{
    double v;
    if (!CoupledValue(ch, *value, type, dev, rate, &v))
        return 0;
    if (v < min)
        v = min;
    if (v > max)
        v = max;
    *value = v;
    return 1;
}

// ---- Frequency and period ----

static void OwnFreqRange(CH_ID ch, double* min, double* max)
{
    *min = GetBaseWaveFreMin(ch, GetChBaseWave(ch));
    *max = GetBaseWaveFreMax(ch, GetChBaseWave(ch));
}

// Intersects the channel's own range with the other channel's range mapped back through the
// coupling. The other range is taken uncoupled; asking for its coupled range here would recurse
// without end.
void GetBWFreMaxMin(CH_ID ch, double* min, double* max)
{
    OwnFreqRange(ch, min, max);
    if (!IsCouplingActive() || EitherNoiseOrDC())
        return;
    double oMin, oMax;
    OwnFreqRange(OtherCh(ch), &oMin, &oMax);
    ParamCouplingLogic(ch, min, max, SysRunParam.CouplingTypeFreq, GetCouplingDevFreq(ch),
                       GetCouplingRateFreq(ch), oMin, oMax);
}

// Decides by the unit of the alternative now shown, so the same test serves the frequency item and
// the pulse width item.
static bool IsPeriodView(CH_ID ch, const CstMixParam* obj)
{
    return UnitOf(ch, obj, UintDefault) == UintPeriod;
}

double GetBWFreMax(CH_ID ch, const CstMixParam* obj)
{
    double min, max;
    GetBWFreMaxMin(ch, &min, &max);
    // Taking reciprocals swaps the ends: the longest period belongs to the lowest frequency. A
    // range of 10 Hz to 1 kHz reads as 1 ms to 100 ms.
    return IsPeriodView(ch, obj) ? 1 / min : max;
}

double GetBWFreMin(CH_ID ch, const CstMixParam* obj)
{
    double min, max;
    GetBWFreMaxMin(ch, &min, &max);
    return IsPeriodView(ch, obj) ? 1 / max : min;
}

// Stores one channel without touching the other. The quantity given is kept as it is after
// clamping and only its partner is computed as a reciprocal, so an entered period isn't rounded by
// a trip through frequency. The view switches to the entered quantity.
void SetChFreqPeriodValue(CH_ID ch, double value, int unit)
{
    double min, max;
    GetBWFreMaxMin(ch, &min, &max);
    if (unit == UintPeriod) {
        // With a range of 1 Hz to 1 MHz, a period of 2 s becomes 1 s and the stored frequency 1
        // Hz.
        const double p = dvLimitRang(1 / max, 1 / min, value);
        SetChFrequency(ch, 1 / p);
        SetChPeriod(ch, p);
        SetChTimeUnit(ch, 1);
    } else {
        const double f = dvLimitRang(min, max, value);
        SetChFrequency(ch, f);
        SetChPeriod(ch, 1 / f);
        SetChTimeUnit(ch, 0);
    }
}

void SetFreqPeriodValue(CH_ID ch, const CstMixParam* obj, double value, int unit)
{
    // Must be resolved first, because UintDefault would otherwise be taken as a frequency by the
    // test below.
    unit = UnitOf(ch, obj, unit);
    double min, max;
    GetBWFreMaxMin(ch, &min, &max);
    if (unit == UintPeriod)
        SetChFreqPeriodValue(ch, dvLimitRang(1 / max, 1 / min, value), UintPeriod);
    else
        SetChFreqPeriodValue(ch, dvLimitRang(min, max, value), UintFre);
    if (!IsCouplingActive())
        return;
    const CH_ID o = OtherCh(ch);
    // Coupling works on the frequency read back after clamping, even for a period entry, so the
    // other channel follows what was kept and not what was asked for.
    double v = GetChFrequency(ch), oMin, oMax;
    GetBWFreMaxMin(o, &oMin, &oMax);
    if (OtherChCouplingValue(ch, oMin, oMax, &v, SysRunParam.CouplingTypeFreq,
                             GetCouplingDevFreq(ch), GetCouplingRateFreq(ch))) {
        // The other channel is written in the quantity it already shows, because
        // SetChFreqPeriodValue would switch its view otherwise.
        if (GetChTimeUnit(o) == 1)
            SetChFreqPeriodValue(o, 1 / v, UintPeriod);
        else
            SetChFreqPeriodValue(o, v, UintFre);
    }
}

OPT_INFO PeriodFreqCheck(CH_ID ch, const CstMixParam* obj, double* value, int unit)
{
    if (!value)
        return OptNullPointer;
    // This check really stores the value, on the coupled channel too.
    SetFreqPeriodValue(ch, obj, *value, unit);
    // The set leaves the view on the unit used, so the value read back is the same quantity. An
    // accepted value is kept unchanged, hence the exact comparison; *value itself is not
    // corrected.
    return obj->GetValue(ch, obj) == *value ? OptOK : OptOutOfRange;
}

void ScpiPeriodFreq(CH_ID ch, double value, int unit)
{
    SetFreqPeriodValue(ch, &FreqPeriod, value, unit);
    // Units other than UintPeriod are compared with the stored frequency. The tolerance is an
    // absolute difference in the unit of the request.
    const double stored = unit == UintPeriod ? GetChPeriod(ch) : GetChFrequency(ch);
    if (std::fabs(stored - value) > kScpiFreqTolerance)
        SetTip(TI_Err_OutOfRange);
}

// ---- Level limits ----

// The smallest amplitude at the channel's load.
static double MinVpp(CH_ID ch) { return HBW.VppMin * GetLoadGain(ch); }

// The AM bound on the level magnitude above 100 % depth, else infinity.
static double AMLevelBound(CH_ID ch)
{
    const double D = GetChModDepth(ch);
    // Infinity lets the callers take a plain minimum when AM is off or the depth is at most 100.
    // Writing the test as !(D > 100) sends a NaN depth the same way.
    if (GetRealFPGAMode(ch) != FPGA_WORK_AM || !(D > 100))
        return INFINITY;
    // The divisor is the peak factor relative to 100 % depth: at D = 120 it is (60 + 50) / 100 =
    // 1.1, so the level may reach only 1/1.1 of the half range.
    return (Max_Vpp / 2) * GetLoadGain(ch) / ((D / 2 + 50) / 100);
}

// A user limit can only lower the hardware limit. It is compared after the load gain is applied,
// so it is a level at the load.
double GetHighLimitFreq(CH_ID ch, double f)
{
    double H = GetMaxAmpAtFreq(ch, f) * GetLoadGain(ch);
    if (GetChAmpLimit(ch) && GetChAmpMax(ch) < H)
        H = GetChAmpMax(ch);
    return H;
}

// Mirror of the high limit with negative levels, so a user minimum counts only when it lies above
// the hardware one.
double GetLowLimitFreq(CH_ID ch, double f)
{
    double L = -GetMaxAmpAtFreq(ch, f) * GetLoadGain(ch);
    if (GetChAmpLimit(ch) && GetChAmpMin(ch) > L)
        L = GetChAmpMin(ch);
    return L;
}

// Uses the highest working frequency, which makes the level valid over the whole span the channel
// may run through.
double GetHighLimit(CH_ID ch)
{
    return std::fmin(GetHighLimitFreq(ch, GetMaxWorkFreq(ch)), AMLevelBound(ch));
}

double GetLowLimit(CH_ID ch)
{
    const double L = GetLowLimitFreq(ch, GetMaxWorkFreq(ch));
    const double bound = AMLevelBound(ch);
    // The bound is a magnitude, so the sign is put back: L = -5 with a bound of 4 gives -4.
    return std::fabs(L) > bound ? std::copysign(bound, L) : L;
}

// H and L with the channel-add reduction: the other channel's Vpp is shared.
static void AddedLimits(CH_ID ch, double* H, double* L)
{
    *H = GetHighLimit(ch);
    *L = GetLowLimit(ch);
    // Half of the other channel's swing is taken from each side. With limits of 10 and -10 and 4
    // Vpp on the other channel, 8 and -8 remain, a largest amplitude of 16 Vpp.
    if (IsChannelAdd()) {
        const double v = GetChVpp(OtherCh(ch));
        *H -= v / 2;
        *L += v / 2;
    }
}

static double VppInUnit(CH_ID ch, int u, double vpp)
{
    // The conversions depend on the wave shape, and dBm on the load as well, so limits in these
    // units change with both.
    switch (u) {
    case AmpUintVrms: return VppToVrms(ch, GetChBaseWave(ch), vpp);
    case AmpUintDbm: return VppToDbm(ch, GetChBaseWave(ch), vpp, GetChLoad(ch));
    default: return vpp;
    }
}

double GetHighOrAmpMaxByUint(CH_ID ch, int u)
{
    double H, L;
    AddedLimits(ch, &H, &L);
    // The high level is bounded by H alone, while the amplitude units are bounded by the whole
    // span H - L.
    return u == AmpUintVoltage ? H : VppInUnit(ch, u, H - L);
}

double GetHighOrAmpMinByUint(CH_ID ch, int u)
{
    if (u == AmpUintVoltage)
        return HBW.OffsetMin * GetLoadGain(ch);
    return VppInUnit(ch, u, MinVpp(ch));
}

double GetHighOrAmpMax(CH_ID ch, const CstMixParam*)
{
    return GetHighOrAmpMaxByUint(ch, GetChAmpUnit(ch));
}

double GetHighOrAmpMin(CH_ID ch, const CstMixParam*)
{
    return GetHighOrAmpMinByUint(ch, GetChAmpUnit(ch));
}

// The range already carries the channel-add reduction and coupling only
// narrows it, so it is never wider than the uncoupled one.
void GetBWAmp(CH_ID ch, double* max, double* min)
{
    *min = GetHighOrAmpMinByUint(ch, AmpUintVpp);
    *max = GetHighOrAmpMaxByUint(ch, AmpUintVpp);
    // The pointers come as max, then min, the reverse of the frequency and phase range functions.
    // Noise still couples its amplitude; only DC on either channel switches this off.
    if (!IsCouplingActive() || GetChBaseWave(CH1) == BASE_DC || GetChBaseWave(CH2) == BASE_DC)
        return;
    ParamCouplingLogic(ch, min, max, SysRunParam.CouplingTypeAmp, GetCouplingDevAmp(ch),
                       GetCouplingRateAmp(ch), *min, GetHighOrAmpMaxByUint(OtherCh(ch), AmpUintVpp));
    if (*max < *min)
        *max = *min;
}

// The alternative of the amplitude item that holds unit u, if any.
static void SelectAmpAlternative(CH_ID ch, const CstMixParam* obj, int unit)
{
    const DataInfo* d = static_cast<const DataInfo*>(obj->pDataInfo);
    // Without a matching row the shown alternative stays as it is.
    for (uint32_t i = 0; i < obj->Total; ++i)
        if (d[i].UType == unit) {
            SetMixParamIdex(ch, obj, static_cast<uint8_t>(i));
            return;
        }
}

OPT_INFO ValueCheckHighOrAmp(CH_ID ch, const CstMixParam* obj, double* value, int unit)
{
    if (!value)
        return OptNullPointer;
    // An explicit unit also switches the item to that unit, even if the value is rejected
    // afterwards. UintDefault leaves the selection alone.
    if (unit == UintDefault)
        unit = UnitOf(ch, obj, unit);
    else
        SelectAmpAlternative(ch, obj, unit);
    double lo, hi;
    switch (unit) {
    case UintAmpVpp:
        lo = GetHighOrAmpMinByUint(ch, AmpUintVpp);
        hi = GetHighOrAmpMaxByUint(ch, AmpUintVpp);
        // A Vpp below the minimum is raised and still reported as OptOK, so it gives no tip. The
        // other units report OptOutOfRange at both ends.
        if (*value < lo) {
            *value = lo;
            return OptOK;
        }
        if (*value > hi) {
            *value = hi;
            return OptOutOfRange;
        }
        return OptOK;
    case UintAmpVrms:
    case UintAmpVDbm: {
        const int u = unit == UintAmpVrms ? AmpUintVrms : AmpUintDbm;
        lo = GetHighOrAmpMinByUint(ch, u);
        hi = GetHighOrAmpMaxByUint(ch, u);
        break;
    }
    case UintVoltage:
        // Half a smallest amplitude is added to the offset minimum, since the high level lies
        // above its centre by at least that much.
        lo = HBW.OffsetMin * GetLoadGain(ch) + MinVpp(ch) / 2;
        hi = GetHighOrAmpMaxByUint(ch, AmpUintVoltage);
        break;
    default:
        return OptOK;
    }
    if (*value < lo) {
        *value = lo;
        return OptOutOfRange;
    }
    if (*value > hi) {
        *value = hi;
        return OptOutOfRange;
    }
    return OptOK;
}

// Stores a consistent level set from amplitude v and offset o, both held as
// given (not rebuilt from high and low, which would round them).
static void StoreAmpOffset(CH_ID ch, double v, double o)
{
    // For v = 4 and o = 1 the levels are 3 and -1. Vrms and dBm are computed for the present wave
    // and load, so a load change has to come before this call.
    SetChHigh(ch, o + v / 2);
    SetChLow(ch, o - v / 2);
    SetChVpp(ch, v);
    SetChVrms(ch, VppToVrms(ch, GetChBaseWave(ch), v));
    SetChVDbm(ch, VppToDbm(ch, GetChBaseWave(ch), v, GetChLoad(ch)));
    SetChOffset(ch, o);
}

// Stores a consistent level set from high h and low l, both held as given.
static void StoreLevels(CH_ID ch, double h, double l)
{
    // Fills in all the derived values first, then overwrites high and low with the exact inputs,
    // because o + v / 2 may differ from h in the last digits.
    StoreAmpOffset(ch, h - l, (h + l) / 2);
    SetChHigh(ch, h);
    SetChLow(ch, l);
}

// An amplitude v with the offset pulled inside [L + v/2, H - v/2].
static void StoreAmplitude(CH_ID ch, double v, double H, double L)
{
    // The amplitude has priority and the offset gives way. With limits 5 and -5, v = 8 and an
    // offset of 3, the offset moves to 5 - 4 = 1.
    double o = GetChOffset(ch);
    if (o > H - v / 2)
        o = H - v / 2;
    else if (o < L + v / 2)
        o = L + v / 2;
    StoreAmpOffset(ch, v, o);
}

// dBm is a power into 50 ohms: the load is switched before the value is
// checked and converted, so that both use the load the level is meant for.
// A clamped value shows the out-of-range tip when `tip` is set (an entry),
// not when a page check re-applies a stored level.
static void ApplyHighOrAmp(CH_ID ch, const CstMixParam* obj, double value, int unit, bool tip)
{
    unit = UnitOf(ch, obj, unit);
    // Vrms and dBm are views of the held Vpp: the stored view itself (a page
    // check, a unit switch) re-applies that Vpp in that view, so showing
    // another unit changes neither the level nor the load.
    const bool view = (unit == UintAmpVrms && value == GetChVrms(ch)) ||
                      (unit == UintAmpVDbm && value == GetChVDbm(ch));
    if (view) {
        // The recursion is one level deep, because UintAmpVpp can't match the view test. That path
        // selects the Vpp alternative, so the original one is set again afterwards.
        ApplyHighOrAmp(ch, obj, GetChVpp(ch), UintAmpVpp, tip);
        SetMixParamIdex(ch, obj, unit == UintAmpVrms ? AmpUintVrms : AmpUintDbm);
        return;
    }
    if (unit == UintAmpVDbm)
        SetChLoad(ch, 50);
    // The value is clamped in place whether or not a tip is wanted.
    if (ValueCheckHighOrAmp(ch, obj, &value, unit) != OptOK && tip)
        SetTip(TI_Err_OutOfRange);
    // Read after the load switch above, since all three scale with the load gain.
    const double H = GetHighLimit(ch), L = GetLowLimit(ch), m = MinVpp(ch);
    switch (unit) {
    case UintAmpVpp:
        StoreAmplitude(ch, std::fmax(value, m), H, L);
        SetMixParamIdex(ch, obj, AmpUintVpp);
        break;
    case UintAmpVrms:
        StoreAmplitude(ch, std::fmax(VrmsToVpp(ch, GetChBaseWave(ch), value), m), H, L);
        SetMixParamIdex(ch, obj, AmpUintVrms);
        break;
    case UintAmpVDbm:
        StoreAmplitude(ch, std::fmax(DbmToVpp(ch, GetChBaseWave(ch), value, GetChLoad(ch)), m), H,
                       L);
        SetMixParamIdex(ch, obj, AmpUintDbm);
        break;
    case UintVoltage: {
        // The high level is kept one smallest amplitude above L, then the low level is pushed down
        // where needed. With L = -5 and m = 0.1, an entry of -4.95 becomes -4.9 and the low level
        // -5.
        const double h = value > H ? H : std::fmax(value, L + m);
        const double l = std::fmax(std::fmin(GetChLow(ch), h - m), L);
        StoreLevels(ch, h, l);
        SetMixParamIdex(ch, obj, AmpUintVoltage);
        break;
    }
    default:
        break;
    }
}

// Sets this channel alone; SetValueHighOrAmp is the variant that carries the change to the coupled
// channel.
void SetChHighOrAmp(CH_ID ch, const CstMixParam* obj, double value, int unit)
{
    ApplyHighOrAmp(ch, obj, value, unit, true);
}

// A coupled Vpp into [min, max], with the out-of-range tip when `tip` is set.
static double ClampCoupledVpp(double v, double min, double max, bool tip)
{
    if (v > max) {
        if (tip)
            SetTip(TI_Err_OutOfRange);
        return max;
    }
    if (v < min) {
        // The slack keeps tiny shortfalls from unit conversion and rounding silent.
        if (tip && min - v > kAmpTipSlack)
            SetTip(TI_Err_OutOfRange);
        return min;
    }
    return v;
}

static void ApplyCoupledHighOrAmp(CH_ID ch, const CstMixParam* obj, double value, int unit,
                                  bool tip)
{
    // The entry is applied in its own unit first, which yields the Vpp that coupling works on and
    // is all that is needed when nothing couples.
    ApplyHighOrAmp(ch, obj, value, unit, tip);
    const int type = SysRunParam.CouplingTypeAmp;
    const double dev = GetCouplingDevAmp(ch), rate = GetCouplingRateAmp(ch);
    double v;
    // Only tells whether the amplitude couples at all; the v found here is replaced below.
    if (!IsCouplingActive() || !CoupledValue(ch, GetChVpp(ch), type, dev, rate, &v))
        return;
    const CH_ID o = OtherCh(ch);
    // The coupled entries are Vpp; each channel keeps the unit it shows.
    const uint8_t unitCh = pCHData[ch == CH2 ? 1 : 0]->AmpUnit,
                  unitO = pCHData[o == CH2 ? 1 : 0]->AmpUnit;
    double max, min;
    GetBWAmp(ch, &max, &min);
    // This channel is limited again by the coupled range, and the other one is computed from that
    // limited value, so both stay as close to the coupling rule as their ranges allow.
    v = ClampCoupledVpp(GetChVpp(ch), min, max, tip);
    ApplyHighOrAmp(ch, obj, v, UintAmpVpp, tip);
    // Clamped here, not by OtherChCouplingValue: a coupled value beyond the
    // other channel's range tips.
    if (CoupledValue(ch, v, type, dev, rate, &v)) {
        GetBWAmp(o, &max, &min);
        ApplyHighOrAmp(o, obj, ClampCoupledVpp(v, min, max, tip), UintAmpVpp, tip);
    }
    // Each Vpp store above selected the Vpp alternative, so the units saved earlier are restored
    // last.
    SetChAmpUnit(ch, unitCh);
    SetChAmpUnit(o, unitO);
}

void SetValueHighOrAmp(CH_ID ch, const CstMixParam* obj, double value, int unit)
{
    ApplyCoupledHighOrAmp(ch, obj, value, unit, true);
}

void ModifyIndexHighOrAmp(CH_ID ch, const CstMixParam* obj, int relative, int value)
{
    // An absolute request sets the index directly, without the load handling of a relative step.
    if (!relative) {
        obj->SetIndex(ch, static_cast<uint8_t>(value));
        return;
    }
    switch (GetChAmpUnit(ch)) {
    case AmpUintVrms:
        // dBm needs a finite load, so at high impedance the step skips it and goes to Vpp. The
        // step direction is not used from Vrms or dBm.
        if (GetChLoad(ch) >= HIGH_IMPEDANCE_LOAD) {
            obj->SetIndex(ch, AmpUintVpp);
        } else {
            if (GetChLoad(ch) != 50)
                SetChLoad(ch, 50);
            // Converted after the load is set to 50, so the dBm shown belongs to the new load.
            SetChVDbm(ch, VrmsToDbm(ch, GetChBaseWave(ch), GetChVrms(ch), GetChLoad(ch)));
            obj->SetIndex(ch, AmpUintDbm);
        }
        break;
    case AmpUintDbm:
        obj->SetIndex(ch, AmpUintVpp);
        break;
    default: {
        const int n = static_cast<int>(obj->Total);
        // Adding n before the second remainder handles negative steps: with four rows, index 0 and
        // step -1 give (-1 + 4) % 4 = 3.
        obj->SetIndex(ch, static_cast<uint8_t>(((GetChAmpUnit(ch) + value) % n + n) % n));
        break;
    }
    }
}

void CheckHighOrAmp(CH_ID ch, const CstMixParam* obj)
{
    // Sends the stored value through the full set path again, so changed limits clamp it and the
    // coupled channel follows, without tips.
    ApplyCoupledHighOrAmp(ch, obj, obj->GetValue(ch, obj), UintDefault, false);
}

// ---- Offset and low level ----

static bool IsAmplitudeView(CH_ID ch) { return GetChOffsetUnit(ch) == 1; }

void SetValueLowOrOffset(CH_ID ch, const CstMixParam*, double value, int)
{
    const double H = GetHighLimit(ch), L = GetLowLimit(ch), m = MinVpp(ch);
    if (IsAmplitudeView(ch)) {
        double o = value;
        // Half a smallest amplitude is kept free at each end, so the amplitude reduced below can't
        // fall under m.
        if (o > H - m / 2)
            o = H - m / 2;
        else if (o < L + m / 2)
            o = L + m / 2;
        double v = GetChVpp(ch);
        // Here the offset has priority and the amplitude shrinks, the reverse of StoreAmplitude.
        // With H = 5, an offset of 4 and 4 Vpp, the amplitude becomes 2 x (5 - 4) = 2.
        if (2 * (H - o) < v)
            v = 2 * (H - o);
        else if (2 * (o - L) < v)
            v = 2 * (o - L);
        StoreAmpOffset(ch, v, o);
    } else {
        double l = value;
        if (l > H - m)
            l = H - m;
        else if (l < L)
            l = L;
        double h = GetChHigh(ch);
        // A low level entered above the high one pushes it up: with m = 0.1, low 3 and high 2,
        // high becomes 3.1. Since l is at most H - m, the result stays within H.
        if (l + m > h)
            h = l + m;
        else if (h > H)
            h = H;
        StoreLevels(ch, h, l);
    }
}

OPT_INFO ValueCheckLowOrOffset(CH_ID ch, const CstMixParam* obj, double* value, int)
{
    if (!value)
        return OptNullPointer;
    const double max = obj->GetMax(ch, obj), min = obj->GetMin(ch, obj);
    double hi, lo;
    if (IsAmplitudeView(ch)) {
        const double m = MinVpp(ch);
        // These reduce to max - m / 2 and min + m / 2: limits of 5 and -5 with m = 0.1 give 4.95
        // and -4.95, the same bounds SetValueLowOrOffset applies to the offset.
        hi = (max + min) / 2 + (max - min - m) / 2;
        lo = (max + min) / 2 - (max - min - m) / 2;
    } else {
        hi = max;
        lo = min - MinVpp(ch);
    }
    if (*value > hi) {
        *value = hi;
        return OptOutOfRange;
    }
    if (*value < lo) {
        *value = lo;
        return OptOutOfRange;
    }
    return OptOK;
}

// In high/low view the low level stays one smallest amplitude under high.
static double LowViewTop(CH_ID ch) { return GetChHigh(ch) - HBW.VppMin * GetLoadGain(ch); }

double GetLowOrOffsetMax(CH_ID ch, const CstMixParam*)
{
    const double H = GetHighLimit(ch);
    if (IsAmplitudeView(ch))
        return H;
    // The low level may rise to just under the present high level, but the result is held between
    // the two level limits.
    return std::fmin(H, std::fmax(GetLowLimit(ch), LowViewTop(ch)));
}

double GetLowOrOffsetMin(CH_ID ch, const CstMixParam*)
{
    const double L = GetLowLimit(ch);
    // If the high level sits less than one smallest amplitude above L, the minimum drops with it
    // so that it doesn't exceed the maximum.
    return IsAmplitudeView(ch) ? L : std::fmin(L, LowViewTop(ch));
}

// The DC level is an offset whatever the level view of the wave pages: its
// range is that of the offset, not one bound by a high level it does not have.
static double GetDCMax(CH_ID ch, const CstMixParam*) { return GetHighLimit(ch); }
static double GetDCMin(CH_ID ch, const CstMixParam*) { return GetLowLimit(ch); }

void ModifyIndexLowOrOffset(CH_ID ch, const CstMixParam* obj, int, int)
{
    // Keeps an item with a single alternative, such as DC, from flipping the level view of the
    // wave pages.
    if (obj->Total < 2)
        return;
    // With two views a step in either direction is a toggle, so the step arguments are ignored.
    SetChOffsetUnit(ch, IsAmplitudeView(ch) ? 0 : 1);
}

static const DataInfo* LevelViewData(CH_ID ch, const CstMixParam* obj)
{
    // Requires a table of two rows in the order low, offset; an item with one row would be read
    // past its end.
    return static_cast<const DataInfo*>(obj->pDataInfo) + (IsAmplitudeView(ch) ? 1 : 0);
}

const MenuTEXT* MenuStrLowOrOffset(CH_ID ch, const CstMixParam* obj)
{
    // Points into the constant descriptor table, so the caller must not change or free it.
    return &LevelViewData(ch, obj)->txt;
}

double GetValueLowOrOffset(CH_ID ch, const CstMixParam* obj)
{
    return LevelViewData(ch, obj)->GetValue(ch);
}

const UI_CHAR* GetStrLowOrOffset(CH_ID ch, const CstMixParam* obj, int active, int cursor,
                                 int* cur, int* len, char separator)
{
    const DataInfo* d = LevelViewData(ch, obj);
    return ToStr(d->GetValue(ch), d->UType, d->Length, d->MinBit, active, cursor, cur, len,
                 separator);
}

void CheckLowOrOffset(CH_ID ch, const CstMixParam* obj)
{
    // Re-applies the level in the current view, which also readjusts the amplitude or the high
    // level to the present limits.
    SetValueLowOrOffset(ch, obj, IsAmplitudeView(ch) ? GetChOffset(ch) : GetChLow(ch), UintDefault);
}

// ---- Phase ----

void GetBWPhaseMaxMin(CH_ID ch, double* min, double* max)
{
    *min = HBW.PhaseMin;
    *max = HBW.PhaseMax;
    // A channel with noise or DC leaves the full phase range to both channels.
    if (EitherNoiseOrDC())
        return;
    // Tracking uses the phase deviation alone; type 1 ignores the rate, hence the 0.
    if (IsTracking())
        ParamCouplingLogic(ch, min, max, 1, GetCouplingDevPhase(ch), 0, HBW.PhaseMin, HBW.PhaseMax);
    else if (IsCouplingActive())
        ParamCouplingLogic(ch, min, max, SysRunParam.CouplingTypePhase, GetCouplingDevPhase(ch),
                           GetCouplingRatePhase(ch), HBW.PhaseMin, HBW.PhaseMax);
}

double GetMaxPhase(CH_ID ch, const CstMixParam*)
{
    double min, max;
    GetBWPhaseMaxMin(ch, &min, &max);
    return max;
}

double GetMinPhase(CH_ID ch, const CstMixParam*)
{
    double min, max;
    GetBWPhaseMaxMin(ch, &min, &max);
    return min;
}

void SetValuePhase(CH_ID ch, const CstMixParam*, double value, int)
{
    double min, max;
    GetBWPhaseMaxMin(ch, &min, &max);
    if (value < min)
        value = min;
    if (value > max)
        value = max;
    SetChPhase(ch, value);
    const bool tracking = IsTracking();
    // Tracking moves the other phase whatever the coupling type is, while ordinary coupling needs
    // a phase type of its own.
    if (!tracking && !(IsCouplingActive() && SysRunParam.CouplingTypePhase))
        return;
    const CH_ID o = OtherCh(ch);
    double oMin, oMax;
    GetBWPhaseMaxMin(o, &oMin, &oMax);
    double v = GetChPhase(ch);
    // Type 1 is forced under tracking, so the rate is passed but has no effect there.
    if (OtherChCouplingValue(ch, oMin, oMax, &v, tracking ? 1 : SysRunParam.CouplingTypePhase,
                             GetCouplingDevPhase(ch), GetCouplingRatePhase(ch)))
        SetChPhase(o, v);
}

// ---- Duty and width ----

double GetMinDuty(CH_ID ch)
{
    const double w = IsAnalogSqureWave(ch) ? kAnalogSquareWidthMin : HBW.PulseWidthMin;
    const double T = GetChPeriod(ch);
    // A shortest pulse of 10 ns in a period of 1 us gives 1 %. If two such pulses don't fit, the
    // result is 50, so the minimum and 100 minus it meet and don't cross.
    return 2 * w > T ? 50 : w * 100 / T;
}

double WidthRatioDuty(CH_ID ch)
{
    const double T = GetChPeriod(ch);
    // Percent of duty per second of width: a period of 1 ms gives 100000, so 0.2 ms is 20 %. The
    // fallback for a period that isn't positive keeps the factor above zero, since DutyToWidth
    // divides by it.
    return T > 0 ? 100 / T : 200 / HBW.PulseWidthMin;
}

double WidthTODuty(CH_ID ch, double width) { return width * WidthRatioDuty(ch); }
double DutyToWidth(CH_ID ch, double duty) { return duty / WidthRatioDuty(ch); }

// Rounds up to three decimals: 0.12341 becomes 123.41, then 124, then 0.124.
static double RoundUpDuty(double d) { return std::ceil(d * kDutyResolution) / kDutyResolution; }

double GetMinPulseDuty(CH_ID ch, const CstMixParam* obj)
{
    const double d = GetMinDuty(ch);
    if (obj->Total <= 1)
        return d;
    // In the duty view the minimum is rounded up so that the digits shown don't name a duty
    // shorter than the pulse allows. The width view and single-alternative items use the exact
    // value.
    return IsPeriodView(ch, obj) ? DutyToWidth(ch, d) : RoundUpDuty(d);
}

double GetMaxPulseDuty(CH_ID ch, const CstMixParam* obj)
{
    const double d = GetMinDuty(ch);
    if (obj->Total <= 1)
        return 100 - d;
    // Rounding happens before the subtraction, so the maximum is rounded down and stays
    // symmetrical to the minimum.
    return IsPeriodView(ch, obj) ? DutyToWidth(ch, 100 - d) : 100 - RoundUpDuty(d);
}

void SetPulseDutyValue(CH_ID ch, const CstMixParam* obj, double value, int unit)
{
    unit = UnitOf(ch, obj, unit);
    if (unit == UintRatio) {
        // The alternative is selected before the check, because the limit hooks answer in the unit
        // of the shown alternative. The checked value is stored as it is and its partner computed
        // from it.
        SetMixParamIdex(ch, obj, 0);
        obj->ValueCheck(ch, obj, &value, unit);
        SetChDuty(ch, value);
        SetChPulseWidth(ch, DutyToWidth(ch, value));
    } else {
        SetMixParamIdex(ch, obj, 1);
        obj->ValueCheck(ch, obj, &value, unit);
        SetChPulseWidth(ch, value);
        SetChDuty(ch, WidthTODuty(ch, value));
    }
}

OPT_INFO ScpiCheckPulse(CH_ID ch, double value, int unit)
{
    if (PulseDuty.ValueCheck(ch, &PulseDuty, &value, unit) != OptOK)
        SetTip(TI_Err_OutOfRange);
    PulseDuty.SetValue(ch, &PulseDuty, value, unit);
    // A clamped value is reported by the tip alone; the result is OptOK either way.
    return OptOK;
}

// ---- Symmetry ----

double SymmetryMinTime(CH_ID ch)
{
    // The result is a percentage in spite of the name: at 1 kHz it is 0.002, and below 50 Hz the
    // floor applies.
    return std::fmax(GetChFrequency(ch) * kSymmetryPerHz, kSymmetryFloor);
}

double GetSymmetryMin(CH_ID ch, const CstMixParam*) { return SymmetryMinTime(ch); }
double GetSymmetryMax(CH_ID ch, const CstMixParam*) { return 100 - SymmetryMinTime(ch); }

// ---- Preview marks ----

WaveOrigin GetWaveOrigin()
{
    const CRct r = *GetRctWave();
    // Centres the trace in the preview rectangle; the three numbers are its left edge, middle row
    // and top row.
    return {r, (r.x0 + r.x1 - WAVE_TRACE_W) / 2, (r.y0 + r.y1) / 2,
            (r.y0 + r.y1 - WAVE_TRACE_H) / 2};
}

static int LimitMark(int v) { return std::max(-MARK_LIMIT, std::min(MARK_LIMIT, v)); }

int GetGroundPos(CH_ID ch)
{
    const double vpp = GetChVpp(ch);
    // Zero volts as a percentage of Vpp from the trace centre, positive upwards: a low level of -2
    // at 4 Vpp gives 0, a low level of 0 gives -50. Zero amplitude has no scale, so the centre is
    // used.
    const float q = vpp != 0 ? static_cast<float>(-GetChLow(ch) * 100 / vpp - 50) : 0.0f;
    // Limits are applied before the cast, as converting an out-of-range float to int is undefined.
    // The negated test also catches NaN.
    if (!(q > -MARK_LIMIT))
        return -MARK_LIMIT;
    return q > MARK_LIMIT ? MARK_LIMIT : static_cast<int>(q);
}

// The DC level to the preview's scale: the channel's offset limit at half the
// trace height from the centre.
int GetDCLinePos(CH_ID ch)
{
    const double limit =
        std::max(std::fabs(GetLowOrOffsetMax(ch, &DC)), std::fabs(GetLowOrOffsetMin(ch, &DC)));
    // Positive is downwards here, unlike GetGroundPos: half the limit as offset gives minus a
    // quarter of the trace height, above the centre.
    const double r = limit > 0 ? -GetChOffset(ch) * (WAVE_TRACE_H / 2) / limit : 0;
    if (!(r > -MARK_LIMIT))
        return -MARK_LIMIT;
    return r > MARK_LIMIT ? MARK_LIMIT : static_cast<int>(r);
}

// Reference line and ground symbol at row y.
static void DrawGroundLine(const WaveOrigin& o, int y)
{
    DrawHline(o.X1, o.X1 + WAVE_TRACE_W, y, CLR_REFERENCE);
    DrawGround(o.X1 + GROUND_SYMBOL_X, y, CLR_REFERENCE);
}

void DrawIndicatorPeriodFreq(CH_ID, GUIInfo*)
{
    const WaveOrigin o = GetWaveOrigin();
    DrawArrowsHorizontal(o.X1, o.X1 + WAVE_TRACE_W, o.Y1 - WAVE_ARROW_GAP, WAVE_MARK_COLOR);
}

void DrawIndicatorPhase(CH_ID ch, GUIInfo*)
{
    const WaveOrigin o = GetWaveOrigin();
    const double p = GetChPhase(ch);
    // One trace width is 360 degrees, so 90 degrees moves the mark by a quarter. Clamping and the
    // finite test keep the cast to int in range.
    const int dx = std::isfinite(p) ? static_cast<int>(dvLimitRang(-720, 720, p) * WAVE_TRACE_W / 360)
                                    : 0;
    // A positive phase draws leftwards from the right edge. For a negative one dx is negative too,
    // so the arrow runs rightwards from the left edge.
    if (p > 0)
        DrawArrowsHorizontal(o.X1 + WAVE_TRACE_W, o.X1 + WAVE_TRACE_W - dx, o.Y1 - WAVE_ARROW_GAP,
                             WAVE_MARK_COLOR);
    else
        DrawArrowsHorizontal(o.X1, o.X1 - dx, o.Y1 - WAVE_ARROW_GAP, WAVE_MARK_COLOR);
}

void DrawIndicatorHighOrAmp(CH_ID ch, GUIInfo*)
{
    const WaveOrigin o = GetWaveOrigin();
    const int half = WAVE_TRACE_H / 2;
    // In the amplitude view the arrow spans the whole trace and no ground line is needed;
    // otherwise it runs from the top of the trace to ground.
    if (IsAmplitudeView(ch)) {
        DrawArrowsVertical(o.Yc - half, o.Yc + half, o.X1 - WAVE_LEVEL_ARROW_INSET,
                           WAVE_MARK_COLOR);
        return;
    }
    const int q = LimitMark(GetGroundPos(ch));
    DrawArrowsVertical(o.Yc - half, o.Yc - q, o.X1 - WAVE_LEVEL_ARROW_INSET, WAVE_MARK_COLOR);
    DrawGroundLine(o, o.Yc - q);
}

void DrawIndicatorLowOrOffset(CH_ID ch, GUIInfo*)
{
    const WaveOrigin o = GetWaveOrigin();
    const int q = LimitMark(GetGroundPos(ch));
    // The offset is measured from the middle of the trace, the low level from its bottom; both
    // arrows end at the ground line.
    const int from = IsAmplitudeView(ch) ? o.Yc : o.Yc + WAVE_TRACE_H / 2;
    DrawArrowsVertical(from, o.Yc - q, o.X1 - WAVE_LEVEL_ARROW_INSET, WAVE_MARK_COLOR);
    DrawGroundLine(o, o.Yc - q);
}

void DrawIndicatorDC(CH_ID ch, GUIInfo*)
{
    const WaveOrigin o = GetWaveOrigin();
    const int r = GetDCLinePos(ch);
    // Ground is fixed at the centre row and the level moves around it, whereas on the wave pages
    // the trace is fixed and the ground line moves.
    DrawArrowsVertical(o.Yc + r, o.Yc, o.X1 - WAVE_LEVEL_ARROW_INSET, WAVE_MARK_COLOR);
    DrawGroundLine(o, o.Yc);
}
