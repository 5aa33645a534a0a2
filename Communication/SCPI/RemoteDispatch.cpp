// Remote parameter dispatch (see RemoteDispatch.h).
#include "Communication/SCPI/RemoteDispatch.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/Units.h"
#include "BaseWave/ExpPage.h"
#include "BaseWave/HarmonicPage.h"
#include "BaseWave/WaveParam.h"
#include "Burst/BurstPages.h"
#include "ModWave/ModWavePages.h"
#include "Sweep/SweepPages.h"
#include "Utility/ChCoupling.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiError.h"
#include "Hardware/HardwareLimits.h"
#include "FPGA/FpgaChannel.h"
#include "ParamStruct/ParamDouble.h"
#include "Utility/ChSetting.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Applies one numeric setting to one channel on behalf of a remote caller. An id is looked up in
// the constant table, whose row says how to range-check, write and read it; the setter then
// replays panel keys, acts on a register or leaves the rest to a posted KeyRemote message. SCPI
// calls enter through setRemoteMessage, which notes the value each setting held, and
// ScpiAwaitApplied later compares those notes once the apply step has run. The finders and gates
// also serve callers outside the SCPI path. Dispatching needs param_mutex held, and the expression
// text travels beside the number in this global.
SCPI_ExpString scpi_expstring;


// The key is handled inside the call, so a replay can press several keys in a row and change gUI
// between them. The asynchronous variant below only appends to the key queue, and the UI acts on
// it later.
void scpi_comm::scpiCmdsyncToUI(int key) { OnKeyImmediately(key); }

void scpi_comm::scpiCmdAsyncToUI(int key) { AppendKey(static_cast<uint32_t>(key)); }

// A value clamped into [min, max]; out of range shows the tip, as a
// front-panel entry does.
static double ClampWithTip(double v, double min, double max)
{
    // NaN fails both comparisons, so it is tested by name and becomes the minimum. With limits 0
    // and 100, 120 gives 100, while -5 and NaN both give 0; each case shows the tip, which
    // setRemoteMessage turns into a SCPI error.
    if (std::isnan(v) || v < min || v > max) {
        v = std::isnan(v) || v < min ? min : max;
        SetTip(TI_Err_OutOfRange);
    }
    return v;
}

// Modulation-frequency range of the channel's modulation type.
static void ModFreqLimits(CH_ID ch, double* min, double* max)
{
    // The range depends on the modulation type set at this moment, so a script has to choose the
    // type before the frequency. The keying types share the digital range, PWM has its own, and
    // everything else falls to the general one.
    switch (GetChModType(ch)) {
    case MT_PWM:
        *min = HBW.PWM_FreqMin, *max = HBW.PWM_FreqMax;
        break;
    case MT_ASK: case MT_FSK: case MT_PSK: case MT_BPSK: case MT_QPSK: case MT_OSK: case MT_QAM:
        *min = HBW.Mod_DigitFreqMin, *max = HBW.Mod_DigitFreqMax;
        break;
    default:
        *min = HBW.Mod_FreqMin, *max = HBW.Mod_FreqMax;
        break;
    }
}

static void SelectChannel(scpi_comm* c, CH_ID ch)
{
    // The channel key is pressed only when the channel shown really changes; gUI.ch is already the
    // new channel when the key handler runs.
    if (gUI.ch != ch) {
        gUI.ch = ch;
        c->scpiCmdsyncToUI(ch == CH1 ? KeyCH1 : KeyCH2);
    }
}

static void ReplayWorkMode(scpi_comm* c, CH_ID ch, int mode)
{
    // The mode is stored before any key is pressed, and the keys then bring the screen to it.
    // KeyVF1 + mode relies on the four VF codes being consecutive: mode 2 presses the third one. A
    // mode outside 0 to 3 stops at the menu key.
    SetChWorkMode(ch, static_cast<uint8_t>(mode));
    SelectChannel(c, ch);
    c->scpiCmdsyncToUI(KeyMenu);
    if (mode >= 0 && mode <= 3)
        c->scpiCmdsyncToUI(KeyVF1 + mode);
}

static void ReplayBaseWave(scpi_comm* c, CH_ID ch, int wave)
{
    SelectChannel(c, ch);
    gUI.HPage = 0;
    *Hand_WorkMode(ch) = 0;
    *Hand_BaseWave(ch) = 0;
    // The wave is stored after the two hand selections are cleared and before the first key, so
    // the key handlers below run with the new wave already in place.
    SetChBaseWave(ch, static_cast<uint8_t>(wave));
    c->scpiCmdsyncToUI(KeyMenu);
    c->scpiCmdsyncToUI(KeyVF1);
    c->scpiCmdsyncToUI(KeyVF1);
    // The page is put back to the first one because the keys just pressed may have moved it, and
    // the F keys count from the page's first entry.
    gUI.HPage = 0;
    if (wave >= 0 && wave <= 5) {
        c->scpiCmdsyncToUI(KeyF1 + wave);
    } else {
        // Waves from 6 up need one more press of KeyVF1 before their F key. Wave 7 is then KeyF1 +
        // 7 - 6, the second key. A wave above 8 gets no F key and rests on the value stored at the
        // start.
        c->scpiCmdsyncToUI(KeyVF1);
        if (wave >= 6 && wave <= 8)
            c->scpiCmdsyncToUI(KeyF1 + wave - 6);
    }
}

static void ReplayModType(scpi_comm* c, CH_ID ch, int type)
{
    SetChModType(ch, static_cast<uint8_t>(type));
    SelectChannel(c, ch);
    c->scpiCmdsyncToUI(KeyMenu);
    c->scpiCmdsyncToUI(KeyVF2);
    if (type >= 0 && type <= 12) {
        // The page is named by the index of its first type, and the remainder picks the key on it.
        // For a group of 6, type 8 gives page 6 and KeyF1 + 2. The page must be set before the
        // key, which is read against it.
        gUI.HPage = static_cast<int8_t>(type - type % kSoftKeyGroup);
        c->scpiCmdsyncToUI(KeyF1 + type % kSoftKeyGroup);
    } else if (type == 13 && ch == CH1) {
        // Type 13 has a key on CH1 only. On CH2 the branch below turns to the same page but
        // presses nothing, so there the type rests on SetChModType alone.
        gUI.HPage = static_cast<int8_t>(type - type % kSoftKeyGroup);
        c->scpiCmdsyncToUI(KeyF2);
    } else if (type >= 0) {
        gUI.HPage = static_cast<int8_t>(type - type % kSoftKeyGroup);
    }
}

// Sweep (VF3) and burst (VF4) types: F1..F3 for 0..2.
static void ReplayThreeTypes(scpi_comm* c, CH_ID ch, int side, int type)
{
    SelectChannel(c, ch);
    c->scpiCmdsyncToUI(KeyMenu);
    c->scpiCmdsyncToUI(side);
    // Set after the side key and before the F key, so that F1 to F3 mean types 0 to 2 whatever
    // page was shown before. The callers have already stored the type; a type outside that range
    // ends on the first page with no key pressed.
    gUI.HPage = 0;
    if (type >= 0 && type <= 2)
        c->scpiCmdsyncToUI(KeyF1 + type);
}

static void ExpressionRule(scpi_comm* c, CH_ID ch)
{
    SelectChannel(c, ch);
    int errorAt = -1;
    // Whoever filled the buffer may have used it to the last byte, and the check below reads it as
    // a C string, so the end is forced first. An expression the check rejects leaves the channel's
    // present text untouched.
    scpi_expstring.data[sizeof scpi_expstring.data - 1] = '\0';
    if (CheckExpPlayable(ch, scpi_expstring.data, &errorAt)) {
        char* field = pCHData[ch]->ExpStr;
        // The whole field is cleared first, so a shorter expression leaves no tail of the longer
        // one before it.
        std::memset(field, 0, sizeof pCHData[ch]->ExpStr);
        int n = scpi_expstring.len;
        if (n < 0)
            n = 0;
        // The length is held within 0 and the field size less one. The last byte therefore stays
        // the zero written by the memset, and the copied text is terminated even when it is cut.
        if (n > static_cast<int>(sizeof pCHData[ch]->ExpStr) - 1)
            n = static_cast<int>(sizeof pCHData[ch]->ExpStr) - 1;
        std::memcpy(field, scpi_expstring.data, static_cast<size_t>(n));
        SetInputing(&gUI, 0);
        SetUpdateSysParamFlag(eSaveChanged);
    }
}

// "As frequency" for the coupling switches: on keeps a set type, else 1.
static void CoupleSwitch(CH_ID ch, bool on, uint8_t (*get)(CH_ID), void (*set)(CH_ID, uint8_t))
{
    set(ch, on ? (get(ch) != 0 ? get(ch) : 1) : 0);
}

// Edge rules of the trigger output and of an external source.
static void SetEdge(CH_ID ch, uint8_t edge)
{
    // The target is chosen by the trigger source at the time of the call: source 1 gets the
    // external edge, any other source the output edge. A script that sends the edge before the
    // source therefore sets the other one of the two.
    if (GetChModSrc(ch) == 1)
        SetChModSrcExtEdge(ch, edge);
    else
        SetChTrigerOutEdge(ch, edge);
}

static uint8_t GetEdge(CH_ID ch)
{
    // The same test as in SetEdge, so a read gives back what was written as long as the source has
    // not changed in between.
    return GetChModSrc(ch) == 1 ? GetChModSrcExtEdge(ch) : GetChTrigerOutEdge(ch);
}

// ---- The table ----

// Getters and setters of the rows, from the accessors.
template <auto Get>
static double Rd(CH_ID ch, int) { return static_cast<double>(Get(ch)); }
// The Wr wrappers differ only in which converted form of the value they pass on: the double, the
// on/off flag, or one of the two bytes the dispatcher prepares. Each returns true, which asks the
// dispatcher to post the apply message.
template <auto Set>
static bool WrV(const RemoteValue& x) { Set(x.ch, x.v); return true; }
template <auto Set>
static bool WrFlag(const RemoteValue& x) { Set(x.ch, x.flag); return true; }
template <auto Set>
static bool WrByte(const RemoteValue& x) { Set(x.ch, x.byte); return true; }
// This form turns negative input into 0, where WrByte would wrap it. Behind a range that starts at
// 0 the two behave alike.
template <auto Set>
static bool WrUByte(const RemoteValue& x) { Set(x.ch, x.ubyte); return true; }

// The limits functions read HBW when a value is checked, not when the table is built, so they
// follow the limits in force at that time.
static void LoadLimits(CH_ID, double* lo, double* hi) { *lo = HBW.OutLoadMin, *hi = HBW.OutLoadMax; }
static void SweepTimeLimits(CH_ID, double* lo, double* hi) { *lo = HBW.SweepTimeMin, *hi = HBW.SweepTimeMax; }
static void FreqLimits(CH_ID ch, double* lo, double* hi) { GetBWFreMaxMin(ch, lo, hi); }
// The range a panel item has for the channel's present state.
template <const CstMixParam* Item>
static void ItemLimits(CH_ID ch, double* lo, double* hi)
{
    *lo = Item->GetMin(ch, Item);
    *hi = Item->GetMax(ch, Item);
}
// The range of a coupling value row (GetChCouplingParam: deviation or ratio
// of frequency, amplitude or phase).
template <int Row>
static void CouplingLimits(CH_ID, double* lo, double* hi)
{
    // The row index picks the coupling value: 0 and 1 are frequency deviation and ratio, 2 and 3
    // those of amplitude, 4 and 5 those of phase. Min and Max are pointers, so the bounds are read
    // afresh at each check.
    const DataInfo* d = GetChCouplingParam(Row);
    *lo = *d->Min;
    *hi = *d->Max;
}
template <int Lo, int Hi>
static void Whole(CH_ID, double* lo, double* hi) { *lo = Lo, *hi = Hi; }

// These range templates give every combination its own constant object, so that table rows can
// hold a plain pointer to one. They differ in what happens outside the bounds: kClamp, kItem,
// kCoupling and kCount pull the value in, kChoice and kWhole refuse it.
template <void (*Limits)(CH_ID, double*, double*)>
static constexpr RemoteRange kClamp = {eRO_Clamp, Limits};
template <const CstMixParam* Item>
static constexpr RemoteRange kItem = {eRO_Clamp, ItemLimits<Item>};
template <int Row>
static constexpr RemoteRange kCoupling = {eRO_Clamp, CouplingLimits<Row>};
// For enumerations, where the nearest value would be a different choice: kChoice<2> refuses 3 as
// illegal instead of taking 2. Only the bounds are tested, so 1.5 passes and is later cut to 1.
template <int Last>
static constexpr RemoteRange kChoice = {eRO_Choice, Whole<0, Last>};
// For bit masks and codes, where clamping would also change the meaning; the refusal is reported
// as data out of range.
template <int Lo, int Hi>
static constexpr RemoteRange kWhole = {eRO_Whole, Whole<Lo, Hi>};
template <int Lo, int Hi>
static constexpr RemoteRange kCount = {eRO_Clamp, Whole<Lo, Hi>};

// The value clamped into an item's range for the present state, with the
// tip (a harmonic's amplitude: its range is that of the harmonic selected).
static double InItem(CH_ID ch, const CstMixParam* item, double v)
{
    return ClampWithTip(v, item->GetMin(ch, item), item->GetMax(ch, item));
}

static bool FactoryReset(const RemoteValue& x)
{
    // Returning false keeps the dispatcher from posting KeyRemote; a repaint is queued instead,
    // once the parameters and the menu are both set up again. The row counts as replayed, so the
    // reset is never noted for a later check.
    SCPI_INFO("RESET_TO_FACTORY\r\n");
    SysParamInit(1);
    InitMenuUnderLock();
    x.comm->scpiCmdAsyncToUI(KeyRepaint);
    return false;
}

static bool OutputSwitch(const RemoteValue& x)
{
    SetChOnOff(x.ch, x.flag);
    if (x.flag)
        return true;  // the apply step switches it on
    // Switching off reaches the register at once and returns false, so no apply message follows.
    // The state is read back from the accessor, so the register follows what was stored and not
    // what was asked for.
    SetRegChOnOff(x.ch, GetChOnOff(x.ch));
    return false;
}

static bool CoupleRate(const RemoteValue& x, void (*type)(CH_ID, uint8_t), uint8_t t, void (*set)(CH_ID, F64))
{
    // The value sent last decides how the pair is coupled: a ratio row passes type 2, a deviation
    // row type 1. Sending a deviation and then a ratio leaves the ratio in force, with no separate
    // switch command.
    type(x.ch, t);
    set(x.ch, x.v);
    return true;
}

static bool LevelRule(const RemoteValue& x, int unit, bool high)
{
    // The level rows have no range in the table, so the gate lets any finite value through and
    // bounding is left to these setters. The unit tells them how to read the number, for instance
    // as Vpp, Vrms or dBm.
    if (high) {
        SetValueHighOrAmp(x.ch, &HighOrAmp, x.v, unit);
        return true;
    }
    SetValueLowOrOffset(x.ch, &LowOrOffset, x.v, unit);
    return true;
}

static bool PulseRule(const RemoteValue& x, uint8_t widthUnit)
{
    // The callers pass 0 for a duty and 1 for a width. The unit is stored before the value is
    // handed over, and for waves other than pulse and square it keeps its setting.
    if (GetChBaseWave(x.ch) == BASE_Pulse || GetChBaseWave(x.ch) == BASE_Square)
        SetChWidthUnit(x.ch, widthUnit);
    ScpiCheckPulse(x.ch, x.v, UintDefault);
    return true;
}

// Columns: first id, ids in the row, channel rule, replayed by keys, setter,
// getter, clamp range, carried by the PC link.
static const RemoteParam kRemoteParams[] = {
    {eRM_SYS_RESET_TO_FACTORY, 1, eRS_System, true, FactoryReset, nullptr, nullptr, kNotPcLink},
    {eRM_WORK_MODE, 1, eRS_Channel, true,
     [](const RemoteValue& x) { ReplayWorkMode(x.comm, x.ch, x.i); return false; }, Rd<GetChWorkMode>,
     &kChoice<WM_Burst>},
    {eRM_CH_SW, 1, eRS_Channel, false, OutputSwitch, Rd<GetChOnOff>, nullptr},
    {eRM_SYNC_SW, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         SetChSYNC_OnOffInv(x.ch, x.byte);
         return true;
     },
     Rd<GetChSYNC_OnOffInv>, &kChoice<2>},
    {eRM_Revertse, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         // The register is written together with the stored setting, so the inversion does not
         // wait for the apply step, which is still requested by returning true.
         SetChChInversion(x.ch, x.flag);
         SetRegChReverse(x.ch, x.flag);
         return true;
     },
     Rd<GetChChInversion>, nullptr},
    {eRM_SyncOut, 1, eRS_Channel, false, WrByte<SetChSYNC_OnOffInv>, Rd<GetChSYNC_OnOffInv>, &kChoice<2>,
     kNotPcLink},
    {eRM_Load, 1, eRS_Channel, false, WrV<SetChLoad>, Rd<GetChLoad>, &kClamp<LoadLimits>},
    {eRM_Add, 1, eRS_Channel, false,
     [](const RemoteValue& x) { (x.ch == CH1 ? SetCh1Sum : SetCh2Sum)(x.ch, x.flag); return true; },
     [](CH_ID ch, int) { return static_cast<double>(ch == CH1 ? GetCh1Sum(ch) : GetCh2Sum(ch)); }, nullptr, kNotPcLink},
    {eRM_Copy, 1, eRS_Channel, false,
     [](const RemoteValue& x) { ChCopyOpt(x.ch, OtherCh(x.ch)); return true; }, nullptr, nullptr},
    {eRM_LimitEn, 1, eRS_Channel, false, WrFlag<SetChAmpLimit>, Rd<GetChAmpLimit>, nullptr},
    {eRM_LimitMin, 1, eRS_Channel, false, WrV<SetChAmpMin>, Rd<GetChAmpMin>, &kItem<&LimitLower>},
    {eRM_LimitMax, 1, eRS_Channel, false, WrV<SetChAmpMax>, Rd<GetChAmpMax>, &kItem<&LimitUpper>},
    {eRM_CoupleSW, 1, eRS_System, false, WrFlag<SetCouplingOnOff>, Rd<GetCouplingOnOff>, nullptr, kNotPcLink},
    {eRM_CoupleType, 1, eRS_System, false, WrByte<SetChFollow>, Rd<GetChFollow>, &kChoice<1>, kNotPcLink},
    {eRM_CoupleFreqSW, 1, eRS_System, false,
     [](const RemoteValue& x) { CoupleSwitch(x.ch, x.flag, GetCouplingTypeFreq, SetCouplingTypeFreq); return true; },
     Rd<GetCouplingTypeFreq>, nullptr, kNotPcLink},
    {eRM_CoupleFreqScale, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypeFreq, 2, SetCouplingRateFreq); },
     Rd<GetCouplingRateFreq>, &kCoupling<1>, kNotPcLink},
    {eRM_CoupleFreqDev, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypeFreq, 1, SetCouplingDevFreq); },
     Rd<GetCouplingDevFreq>, &kCoupling<0>, kNotPcLink},
    {eRM_CoupleAmplSW, 1, eRS_System, false,
     [](const RemoteValue& x) { CoupleSwitch(x.ch, x.flag, GetCouplingTypeAmp, SetCouplingTypeAmp); return true; },
     Rd<GetCouplingTypeAmp>, nullptr, kNotPcLink},
    {eRM_CoupleAmplScale, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypeAmp, 2, SetCouplingRateAmp); },
     Rd<GetCouplingRateAmp>, &kCoupling<3>, kNotPcLink},
    {eRM_CoupleAmplDev, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypeAmp, 1, SetCouplingDevAmp); },
     Rd<GetCouplingDevAmp>, &kCoupling<2>, kNotPcLink},
    {eRM_CouplePhaseSW, 1, eRS_System, false,
     [](const RemoteValue& x) { CoupleSwitch(x.ch, x.flag, GetCouplingTypePhase, SetCouplingTypePhase); return true; },
     Rd<GetCouplingTypePhase>, nullptr, kNotPcLink},
    {eRM_CouplePhaseScale, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypePhase, 2, SetCouplingRatePhase); },
     Rd<GetCouplingRatePhase>, &kCoupling<5>, kNotPcLink},
    {eRM_CouplePhaseDev, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypePhase, 1, SetCouplingDevPhase); },
     Rd<GetCouplingDevPhase>, &kCoupling<4>, kNotPcLink},
    {eRM_BaseWave, 1, eRS_Channel, true,
     [](const RemoteValue& x) { ReplayBaseWave(x.comm, x.ch, x.i); return false; }, Rd<GetChBaseWave>,
     &kChoice<BASE_DC>},
    {eRM_Freq, 1, eRS_Channel, false,
     [](const RemoteValue& x) { ScpiPeriodFreq(x.ch, x.v, UintFre); return true; }, Rd<GetChFrequency>, nullptr},
    {eRM_Period, 1, eRS_Channel, false,
     [](const RemoteValue& x) { ScpiPeriodFreq(x.ch, x.v, UintPeriod); return true; }, Rd<GetChPeriod>, nullptr, kNotPcLink},
    {eRM_Phase, 1, eRS_Channel, false, WrV<SetChPhase>, Rd<GetChPhase>, &kClamp<GetBWPhaseMaxMin>},
    {eRM_AmpNuit, 1, eRS_Channel, false, WrUByte<SetChAmpUnit>, Rd<GetChAmpUnit>, &kChoice<AmpUintDbm>, kNotPcLink},
    {eRM_AmpVpp, 1, eRS_Channel, false, [](const RemoteValue& x) { return LevelRule(x, UintAmpVpp, true); },
     Rd<GetChVpp>, nullptr},
    {eRM_AmpVrms, 1, eRS_Channel, false, [](const RemoteValue& x) { return LevelRule(x, UintAmpVrms, true); },
     Rd<GetChVrms>, nullptr},
    {eRM_AmpVDbm, 1, eRS_Channel, false, [](const RemoteValue& x) { return LevelRule(x, UintAmpVDbm, true); },
     Rd<GetChVDbm>, nullptr},
    {eRM_Offset, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         // Unit 0 means the low level is being edited, as the eRM_Low row shows. It is changed to
         // 1 only in that case, so another offset unit the user chose is kept.
         if (GetChOffsetUnit(x.ch) == 0)
             SetChOffsetUnit(x.ch, 1);
         return LevelRule(x, UintVoltage, false);
     },
     Rd<GetChOffset>, nullptr},
    {eRM_Hight, 1, eRS_Channel, false, [](const RemoteValue& x) { return LevelRule(x, UintVoltage, true); },
     Rd<GetChHigh>, nullptr},
    {eRM_Low, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         // Unit 0 makes the shared low/offset setter treat the value as the low level; without it,
         // the number could be taken as an offset.
         SetChOffsetUnit(x.ch, 0);
         return LevelRule(x, UintVoltage, false);
     },
     Rd<GetChLow>, nullptr},
    {eRM_Duty, 1, eRS_Channel, false, [](const RemoteValue& x) { return PulseRule(x, 0); }, Rd<GetChDuty>, nullptr},
    {eRM_RiseTime, 1, eRS_Channel, false, WrV<SetChRise>, Rd<GetChRise>, &kItem<&Rise>},
    {eRM_FallTime, 1, eRS_Channel, false, WrV<SetChFall>, Rd<GetChFall>, &kItem<&Fall>},
    {eRM_ArbPlayEn, 1, eRS_Channel, false, WrByte<SetChDDRPlay>, Rd<GetChDDRPlay>, &kChoice<1>},
    {eRM_Symmetry, 1, eRS_Channel, false, WrV<SetChSymmetry>, Rd<GetChSymmetry>, &kItem<&Symmetry>},
    {eRM_HarmoicType, 1, eRS_Channel, false, WrByte<SetChHmncType>, Rd<GetChHmncType>, &kChoice<3>},
    // One bit per harmonic 2..16.
    {eRM_HarmonicOnOff, 1, eRS_Channel, false,
     [](const RemoteValue& x) { SetChHmncUser(x.ch, x.i); return true; }, Rd<GetChHmncUser>, &kWhole<0, 0x7FFF>},
    // Order and selection 1 are taken as the lowest harmonic, 2.
    {eRM_HarmonicOrder, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         // The range starts at 1 so that a 1 is raised here without a tip and hence without a SCPI
         // error. A 0 is first clamped to 1 by the gate, with the tip, and then raised to 2 as
         // well.
         SetChHmncOrder(x.ch, x.i < HMNC_ORDER_MIN ? HMNC_ORDER_MIN : x.i);
         return true;
     },
     Rd<GetChHmncOrder>, &kCount<1, HMNC_ORDER_MAX>},
    {eRM_HarmonicNum, 1, eRS_Channel, false, WrV<SetChHmncSnNum>, Rd<GetChHmncSnNum>, &kCount<1, HMNC_ORDER_MAX>},
    {eRM_HarmonicSnAmpN, 1, eRS_Channel, false,
     [](const RemoteValue& x) { SetChHmncSnAmp(x.ch, InItem(x.ch, &HmncSnAmp, x.v)); return true; },
     Rd<GetChHmncSnAmp>, nullptr},
    {eRM_HarmonicSnPhaseN, 1, eRS_Channel, false,
     [](const RemoteValue& x) { SetChHmncSnPhase(x.ch, x.i); return true; }, Rd<GetChHmncSnPhase>,
     &kItem<&HmncSnPhase>},
    // A harmonic by number n + 2: selected, then its amplitude or phase set.
    {eRM_HarmonicSnAmp2, HMNC_COUNT, eRS_Channel, false,
     [](const RemoteValue& x) {
         // The selection must come first: both the amplitude's range and its setter work on the
         // selected harmonic. This is why the row has no range of its own, since the gate runs
         // before the setter and would use the limits of the harmonic selected earlier.
         SetChHmncSnNum(x.ch, x.n + HMNC_ORDER_MIN);
         SetChHmncSnAmp(x.ch, InItem(x.ch, &HmncSnAmp, x.v));
         return true;
     },
     [](CH_ID ch, int n) { return GetChHmncAmpOf(ch, n + HMNC_ORDER_MIN); }, nullptr},
    {eRM_HarmonicSnPhase2, HMNC_COUNT, eRS_Channel, false,
     [](const RemoteValue& x) {
         // As with the amplitude, the number selects the harmonic that the phase setter writes to.
         // The selection stays changed afterwards.
         SetChHmncSnNum(x.ch, x.n + HMNC_ORDER_MIN);
         SetChHmncSnPhase(x.ch, x.v);
         return true;
     },
     [](CH_ID ch, int n) { return GetChHmncPhaseOf(ch, n + HMNC_ORDER_MIN); }, &kItem<&HmncSnPhase>},
    {eRM_ExpStartAngle, 1, eRS_Channel, false,
     [](const RemoteValue& x) { SetStartRadianAngle(x.ch, x.v, UintARAngle); return true; },
     Rd<GetChExpStartAngle>, nullptr},
    {eRM_ExpEndAngle, 1, eRS_Channel, false,
     [](const RemoteValue& x) { SetEndRadianAngle(x.ch, x.v, UintARAngle); return true; }, Rd<GetChExpEndAngle>,
     nullptr},
    {eRM_ExpStartRadian, 1, eRS_Channel, false,
     [](const RemoteValue& x) { SetStartRadianAngle(x.ch, x.v, UintARRadian); return true; },
     Rd<GetChExpStartRadian>, nullptr},
    {eRM_ExpEndRadian, 1, eRS_Channel, false,
     [](const RemoteValue& x) { SetEndRadianAngle(x.ch, x.v, UintARRadian); return true; },
     Rd<GetChExpEndRadian>, nullptr},
    // The text waits in scpi_expstring; the value is not used.
    {eRM_ExpStr, 1, eRS_Channel, false, [](const RemoteValue& x) { ExpressionRule(x.comm, x.ch); return true; },
     nullptr, nullptr},
    {eRM_MOD_Type, 1, eRS_Channel, true,
     [](const RemoteValue& x) { ReplayModType(x.comm, x.ch, x.i); return false; }, Rd<GetChModType>,
     &kChoice<MT_DMODE>},
    {eRM_MOD_WAVE, 1, eRS_Channel, false, WrByte<SetChModWave>, Rd<GetChModWave>, &kChoice<MW_Ext>},
    {eRM_MOD_FREQ, 1, eRS_Channel, false, WrV<SetChModFre>, Rd<GetChModFre>, &kClamp<ModFreqLimits>},
    {eRM_MOD_RATE, 1, eRS_Channel, false, WrV<SetChModFre>, Rd<GetChModFre>, &kClamp<ModFreqLimits>, kNotPcLink},
    {eRM_MOD_SCOPE, 1, eRS_Channel, false, WrV<SetChModDepth>, Rd<GetChModDepth>, &kItem<&AMModDepth>},
    {eRM_MOD_SOURCE, 1, eRS_Channel, false, WrUByte<SetChModSrc>, Rd<GetChModSrc>, &kChoice<MS_Manual>},
    {ERM_MOD_TRIGEROUT, 1, eRS_Channel, false, WrByte<SetChTrigerOut>, Rd<GetChTrigerOut>, &kChoice<1>,
     kNotPcLink},
    {ERM_MOD_TRIGEROUT_EDGE, 1, eRS_Channel, false, WrByte<SetEdge>, Rd<GetEdge>, &kChoice<1>, kNotPcLink},
    {eRM_MOD_FRE_DEV, 1, eRS_Channel, false, WrV<SetChModFreDev>, Rd<GetChModFreDev>, &kItem<&FMModDepth>},
    {eRM_MOD_PHASE_DEV, 1, eRS_Channel, false, WrV<SetChModPhaseDev>, Rd<GetChModPhaseDev>, &kItem<&PhaseDevPM>},
    {eRM_MOD_HOP_FREQ, 1, eRS_Channel, false, WrV<SetChModHopFre>, Rd<GetChModHopFre>, &kItem<&ModHopFreFSK>},
    {eRM_MOD_DATA_SOURCE, 1, eRS_Channel, false, WrUByte<SetChPNCode>, Rd<GetChPNCode>, &kWhole<0, UINT8_MAX>},
    // The first keying phase is the channel's base phase.
    {eRM_MOD_PSK_PHASE1, 1, eRS_Channel, false, WrV<SetChPhase>, Rd<GetChPhase>, &kClamp<GetBWPhaseMaxMin>,
     kNotPcLink},
    {eRM_MOD_PSK_PHASE2, 1, eRS_Channel, false, WrV<SetChPhase2>, Rd<GetChPhase2>, &kItem<&PSKPhase2>},
    {eRM_MOD_PSK_PHASE3, 1, eRS_Channel, false, WrV<SetChPhase3>, Rd<GetChPhase3>, &kItem<&PSKPhase3>},
    {eRM_MOD_PSK_PHASE4, 1, eRS_Channel, false, WrV<SetChPhase4>, Rd<GetChPhase4>, &kItem<&PSKPhase4>},
    {eRM_MOD_OSC_TIME, 1, eRS_Channel, false, WrV<SetChModOscTime>, Rd<GetChModOscTime>, &kItem<&OscTime>},
    {eRM_MOD_IQ_MAP, 1, eRS_Channel, false, WrByte<SetChQAMMap>, Rd<GetChQAMMap>, &kChoice<6>},
    {eRM_MOD_DUTY_DEV, 1, eRS_Channel, false, WrV<SetChModPWMDuty>, Rd<GetChModPWMDuty>, &kItem<&DutyDevPWM>},
    {eRM_SWEEP_Type, 1, eRS_Channel, true,
     [](const RemoteValue& x) {
         // The type is stored before the keys are replayed, and false is returned because those
         // keys already bring the UI up to date.
         SetChSwpType(x.ch, x.byte);
         ReplayThreeTypes(x.comm, x.ch, KeyVF3, x.byte);
         return false;
     },
     Rd<GetChSwpType>, &kChoice<1>},
    {eRM_SWEEP_SOURCE, 1, eRS_Channel, false, WrByte<SetChModSrc>, Rd<GetChModSrc>, &kChoice<MS_Manual>},
    {eRM_SWEEP_TIME, 1, eRS_Channel, false, WrV<SetChSwpTime>, Rd<GetChSwpTime>, &kClamp<SweepTimeLimits>},
    {eRM_SWEEP_START_FREQ, 1, eRS_Channel, false,
     [](const RemoteValue& x) { ScpiPeriodFreq(x.ch, x.v, UintFre); return true; }, Rd<GetChSwpStartFre>,
     nullptr},
    {eRM_SWEEP_STOP_FREQ, 1, eRS_Channel, false, WrV<SetChSwpEndFre>, Rd<GetChSwpEndFre>, &kClamp<FreqLimits>},
    {eRM_BURST_Type, 1, eRS_Channel, true,
     [](const RemoteValue& x) {
         SetChBstType(x.ch, x.byte);
         ReplayThreeTypes(x.comm, x.ch, KeyVF4, x.byte);
         return false;
     },
     Rd<GetChBstType>, &kChoice<BT_Geted>},
    {eRM_BURST_SOURCE, 1, eRS_Channel, false, WrUByte<SetChModSrc>, Rd<GetChModSrc>, &kChoice<MS_Manual>},
    {eRM_BURST_TIRG_OUT, 1, eRS_Channel, false, WrFlag<SetChTrigerOut>, Rd<GetChTrigerOut>, nullptr},
    {eRM_BURST_PERIOD, 1, eRS_Channel, false, WrV<SetChBstPeriod>, Rd<GetChBstPeriod>, &kItem<&BstPeriod>},
    {eRM_BURST_PHASE, 1, eRS_Channel, false, WrV<SetChBstPhase>, Rd<GetChBstPhase>, &kItem<&BstPhase>},
    {eRM_BURST_CYCLES, 1, eRS_Channel, false, WrV<SetChBstCycles>, Rd<GetChBstCycles>, &kItem<&BstCycles>},
    {eRM_BURST_TIRG_EDGE, 1, eRS_Channel, false, WrUByte<SetEdge>, Rd<GetEdge>, &kChoice<1>},
    {ERM_BURST_POLARITY, 1, eRS_Channel, false, WrUByte<SetChBstPolarity>, Rd<GetChBstPolarity>, &kChoice<1>},
    {eRM_BURST_DELAY, 1, eRS_Channel, false,
     [](const RemoteValue& x) { EvtSetBurstDelay(x.ch, x.v, UintDefault); return true; }, Rd<GetChBstDelay>,
     nullptr},
    {eRM_PULSE_WIDTH, 1, eRS_Channel, false, [](const RemoteValue& x) { return PulseRule(x, 1); },
     Rd<GetChPulseWidth>, nullptr, kNotPcLink},
    {eRM_SYS_CLKSOURCE, 1, eRS_System, false,
     [](const RemoteValue& x) { SetClockSource(x.ch, x.byte); return true; }, Rd<GetClockSource>, &kChoice<1>,
     kNotPcLink},
    {eRM_SYS_BACKLIGHT, 1, eRS_System, false,
     [](const RemoteValue& x) { SetBackLight(x.ch, x.byte); return true; }, Rd<GetBackLight>, &kChoice<5>,
     kNotPcLink},
    {eRM_SYS_SEPARATOR, 1, eRS_System, false,
     [](const RemoteValue& x) { SetSeparator(x.ch, x.byte); return true; }, Rd<GetSeparator>, &kChoice<2>,
     kNotPcLink},
};

const RemoteParam* FindRemoteParam(uint16_t id, int* n)
{
    for (const RemoteParam& r : kRemoteParams) {
        // A row covers count consecutive ids, and the distance from the first is handed out as n.
        // The id eRM_HarmonicSnAmp2 + 3 gives n = 3, which the row's functions turn into harmonic
        // 5. The ids of two rows must not overlap, as the first match wins.
        if (id >= r.id && id < r.id + r.count) {
            if (n)
                *n = id - r.id;
            return &r;
        }
    }
    return nullptr;
}

const RemoteParam* FindPcLinkParam(uint16_t id)
{
    // An id the PC link does not carry looks the same to the caller as an unknown one: both give
    // null.
    const RemoteParam* r = FindRemoteParam(id, nullptr);
    return r && r->pcLink ? r : nullptr;
}

bool GetRemoteParam(int ich, uint16_t id, double* v)
{
    int n = 0;
    const RemoteParam* r = FindRemoteParam(id, &n);
    // Rows without a getter, such as reset, copy and expression, fail here like an unknown id. On
    // failure *v is left as it was, so callers must look at the result before using it.
    if ((ich != 0 && ich != 1) || !r || !r->get)
        return false;
    *v = r->get(ChFromIndex(ich), n);
    return true;
}

RemoteGate GateRemoteValue(const RemoteParam& row, CH_ID ch, double* v)
{
    // Infinity and NaN are refused before anything else, even for rows without a range, so no
    // setter and no integer conversion ever sees them.
    if (!std::isfinite(*v))
        return eRG_Illegal;
    if (!row.range)
        return eRG_Taken;
    double lo = 0, hi = 0;
    // The limits are asked for on every call because many depend on the channel's present wave,
    // modulation or level. Both ends belong to the range.
    row.range->limits(ch, &lo, &hi);
    if (*v >= lo && *v <= hi)
        return eRG_Taken;
    switch (row.range->outside) {
    case eRO_Choice: return eRG_Illegal;
    case eRO_Whole: return eRG_OutOfRange;
    default: break;
    }
    *v = ClampWithTip(*v, lo, hi);
    // The clamped value goes back through v, and the caller is expected to apply it. Unlike the
    // two refusals, this result still counts as accepted.
    return eRG_Clamped;
}

RemoteGate GateRegisterValue(CH_ID ch, RemoteRegister what, double v)
{
    // Nothing is clamped here: the caller gets only a verdict and the value stays as sent.
    // Frequencies are judged against the channel's wave, amplitudes in Vpp whatever unit the
    // channel shows, and other registers against its low and high limits.
    if (!std::isfinite(v))
        return eRG_Illegal;
    double lo = 0, hi = 0;
    switch (what) {
    case eRR_Frequency:
        return IsFreqOfChWave(ch, v) ? eRG_Taken : eRG_OutOfRange;
    case eRR_Amplitude:
        lo = GetHighOrAmpMinByUint(ch, AmpUintVpp);
        hi = GetHighOrAmpMaxByUint(ch, AmpUintVpp);
        break;
    default:
        lo = GetLowLimit(ch);
        hi = GetHighLimit(ch);
        break;
    }
    return v >= lo && v <= hi ? eRG_Taken : eRG_OutOfRange;
}

int16_t RemoteGateError(RemoteGate g)
{
    // Taken and clamped values both give 0. The SCPI numbers for the refusals lie below -1, which
    // lets setRemoteMessage tell a refused value from the plain -1 of an unknown id or channel.
    switch (g) {
    case eRG_Illegal: return SCPI_ERROR_ILLEGAL_PARAMETER_VALUE;
    case eRG_OutOfRange: return SCPI_ERROR_DATA_OUT_OF_RANGE;
    default: return 0;
    }
}

int scpi_comm::scpiCmdDispatch(int* IsOk, int ich, int addr, void* pvl)
{
    // The setters change parameters and gUI directly, so the caller must already hold the lock.
    // *IsOk is written only on a refusal and has to be preset by the caller; the return value is 1
    // when a setter ran and 0 when none did.
    ParamMutexAssertHeld();
    if (ich != 0 && ich != 1) {
        *IsOk = -1;
        return 0;
    }
    RemoteValue x{};
    x.comm = this;
    x.ch = ChFromIndex(ich);
    // pvl must point to a double; copying its bytes makes no demand on its alignment.
    std::memcpy(&x.v, pvl, sizeof x.v);
    // The bounds are checked before the cast, since an address such as 0x10005 would otherwise
    // wrap to id 5 and set another parameter.
    const RemoteParam* row = addr >= 0 && addr <= 0xFFFF ? FindRemoteParam(static_cast<uint16_t>(addr), &x.n) : nullptr;
    if (!row || !row->set) {
        // Not an id this dispatcher applies: refused, nothing stored or posted.
        SCPI_INFO("undefine cmd:ch=%d, addr = 0x%04x, Val = %f\r\n", ich, addr, x.v);
        *IsOk = -1;
        return 0;
    }
    // The gate comes before the conversions below, so that the flag and the integer forms are made
    // from the clamped value.
    const RemoteGate gate = GateRemoteValue(*row, x.ch, &x.v);
    if (gate == eRG_Illegal || gate == eRG_OutOfRange) {
        *IsOk = RemoteGateError(gate);
        return 0;
    }
    // Anything from 1 up means on: 0.5 is off, 2 is on.
    x.flag = x.v >= 1.0;
    // Truncated toward zero; a finite value beyond an int (a quantity's)
    // saturates.
    x.i = x.v >= 2147483647.0 ? INT32_MAX : x.v <= -2147483648.0 ? INT32_MIN : static_cast<int>(x.v);
    // The two byte forms differ for negative values only: -1 becomes 255 here and 0 in ubyte.
    // Above 255 both keep the low eight bits, so 300 gives 44, unless the row's range has already
    // refused it.
    x.byte = static_cast<uint8_t>(x.i);
    x.ubyte = x.i < 0 ? 0 : static_cast<uint8_t>(x.i);
    // A setter returning false has done its own UI work, and a replayed row has pressed its keys,
    // so neither needs the message. The channel is packed into the key code, so the UI knows which
    // one to apply.
    if (row->set(x) && !row->replay)
        scpiCmdAsyncToUI(static_cast<int>(AddCHToMsgRemote(static_cast<uint32_t>(ich), KeyRemote)));
    return 1;
}

// SCPI settings applied since the last apply step, with the value each held
// as it was applied (command thread, under param_mutex).
namespace {
struct NotedSetting {
    int ch;
    uint16_t id;
    double held;
    uint32_t menuInits;  // MenuInitCount() then: a settings set taken over since replaces it
};
}  // namespace
// This also sizes the value snapshots on the stack in setRemoteMessage and
// TakeOverChangesOfTheSetting, which are indexed like the list.
static const int kNotedMax = 32;
static NotedSetting s_noted[kNotedMax];
static int s_notedCount = 0;

// The comparison is exact, so even a small correction counts as a change. NaN marks a value that
// could not be read, and two of those must count as equal, which == alone would deny.
static bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The id a setting is checked under: the selected harmonic's component by
// its own number (a later selection must not move the check to another).
static uint16_t NotedId(int ch, uint16_t id)
{
    if (id != eRM_HarmonicSnAmpN && id != eRM_HarmonicSnPhaseN)
        return id;
    // With harmonic 5 selected, n is 3 and the amplitude is noted under eRM_HarmonicSnAmp2 + 3.
    // The range test is written as a negation so that a NaN selection also keeps the original id.
    const double sn = GetChHmncSnNum(ChFromIndex(ch));
    if (!(sn >= HMNC_ORDER_MIN && sn <= HMNC_ORDER_MAX))
        return id;
    const int n = static_cast<int>(sn) - HMNC_ORDER_MIN;
    return static_cast<uint16_t>((id == eRM_HarmonicSnAmpN ? eRM_HarmonicSnAmp2 : eRM_HarmonicSnPhase2) + n);
}

static void NoteSetting(scpi_t* context, int ch, uint16_t id)
{
    id = NotedId(ch, id);
    double held;
    const RemoteParam* row = FindRemoteParam(id, nullptr);
    // Replayed rows and rows without a getter have no single value that could be compared later,
    // so they are not noted.
    if (!row || row->replay || !GetRemoteParam(ch, id, &held))
        return;
    // Setting the same id again replaces its earlier note, so a channel and id appear once and
    // only the latest value is checked.
    for (int i = 0; i < s_notedCount; ++i) {
        if (s_noted[i].ch == ch && s_noted[i].id == id) {
            s_noted[i].held = held;
            s_noted[i].menuInits = MenuInitCount();
            return;
        }
    }
    if (s_notedCount == kNotedMax) {
        // The others are checked now; this one keeps the value it was set
        // to, which the apply step just run may have corrected.
        ScpiAwaitApplied(context);
        if (s_notedCount == kNotedMax)
            return;  // the UI loop is busy: this one goes unchecked
    }
    s_noted[s_notedCount++] = {ch, id, held, MenuInitCount()};
}

// The values the noted settings hold now (NaN: none).
static void NotedValuesNow(double* out)
{
    // Fills one place per noted setting, so out needs room for kNotedMax values. Places beyond the
    // count stay unset.
    for (int i = 0; i < s_notedCount; ++i)
        if (!GetRemoteParam(s_noted[i].ch, s_noted[i].id, &out[i]))
            out[i] = NAN;
}

// A plain setting that changes what an earlier one holds (the sweep start
// is the frequency, a level moves the others): that is the later setting's
// doing, not a correction of the apply step, so the earlier one is checked
// against its new value.
static void TakeOverChangesOfTheSetting(const double* before, int count)
{
    double now[kNotedMax];
    // Entries are matched by position, so this has to run before NoteSetting can add to or empty
    // the list. If a noted frequency of 1000 becomes 2000 through a new sweep start, its held
    // value becomes 2000, and the later check raises no error for it.
    NotedValuesNow(now);
    for (int i = 0; i < count && i < s_notedCount; ++i)
        if (!SameValue(now[i], before[i]))
            s_noted[i].held = now[i];
}

void ScpiAwaitApplied(scpi_t* context)
{
    if (!RemoteChangesAppliedReleasing())
        return;  // not applied yet: checked at the next query
    for (int i = 0; i < s_notedCount; ++i) {
        double now;
        // An error is pushed for each setting whose value was changed by the apply step. Settings
        // noted before a menu initialisation are passed over, since that replaced the values as a
        // whole, as are those that can no longer be read.
        if (s_noted[i].menuInits == MenuInitCount() && GetRemoteParam(s_noted[i].ch, s_noted[i].id, &now) &&
            !SameValue(now, s_noted[i].held))
            SCPI_ErrorPush(context, SCPI_ERROR_OUT_OF_RANGE);
    }
    // The list is emptied only after a finished check, so each correction is reported once; the
    // early return above keeps the notes.
    s_notedCount = 0;
}

// Run at power-up, so notes from before it are not compared with the settings loaded afterwards.
static void RemoteDispatchReset() { s_notedCount = 0; }
KRV_POWER_UP_RESET(Communication, RemoteDispatchReset);

int setRemoteMessage(scpi_t* context, int ch, enumRemoteMsgID msgid, double value)
{
    int result = 1;
    auto* comm = context ? static_cast<scpi_comm*>(context->parent) : nullptr;
    if (!comm)
        return -1;
    const RemoteParam* row = FindRemoteParam(static_cast<uint16_t>(msgid), nullptr);
    double noted[kNotedMax];
    // Both snapshots, of the noted values and of the tip counter, must be taken before the
    // dispatch; afterwards the effects of this setting could not be told from what was there
    // before.
    const int notedCount = s_notedCount;
    NotedValuesNow(noted);
    const uint32_t tips = TipsShown();
    // A negative channel turns into a large number through the cast and is refused by the
    // dispatcher's channel check.
    comm->scpiCmdDispatch(&result, static_cast<uint16_t>(ch), static_cast<uint16_t>(msgid), &value);
    if (row && !row->replay)
        TakeOverChangesOfTheSetting(noted, notedCount);
    // Only values below -1 are SCPI error numbers to push. An unknown id or channel leaves -1,
    // which is returned at the end with no error pushed here.
    if (result < -1) {
        SCPI_ErrorPush(context, static_cast<int16_t>(result));  // a refused value: nothing changed
        return -1;
    }
    // A value the page rule clamped: the tip the panel shows is the script's error.
    if (TipsShown() != tips && GetTip() == TI_Err_OutOfRange)
        SCPI_ErrorPush(context, SCPI_ERROR_OUT_OF_RANGE);
    // A clamped value still has result 1: its error is pushed above, and it is noted with the
    // value the channel really took, not the one sent.
    if (result == 1)
        NoteSetting(context, ch, static_cast<uint16_t>(msgid));
    return result;
}

// Posts the apply message for a channel without setting a parameter. With no context or no comm
// object the key goes straight to the same queue, so the outcome is the same; only a channel other
// than 0 or 1 is refused.
int scpiEXEAsyncToUI(scpi_t* context, int ch)
{
    if (ch != 0 && ch != 1)
        return -1;
    auto* comm = context ? static_cast<scpi_comm*>(context->parent) : nullptr;
    const uint32_t key = AddCHToMsgRemote(static_cast<uint32_t>(ch), KeyRemote);
    if (comm)
        comm->scpiCmdAsyncToUI(static_cast<int>(key));
    else
        AppendKey(key);
    return 1;
}
