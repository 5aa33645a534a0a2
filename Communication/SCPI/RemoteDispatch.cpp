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

SCPI_ExpString scpi_expstring;


void scpi_comm::scpiCmdsyncToUI(int key) { OnKeyImmediately(key); }

void scpi_comm::scpiCmdAsyncToUI(int key) { AppendKey(static_cast<uint32_t>(key)); }

// A value clamped into [min, max]; out of range shows the tip, as a
// front-panel entry does.
static double ClampWithTip(double v, double min, double max)
{
    if (std::isnan(v) || v < min || v > max) {
        v = std::isnan(v) || v < min ? min : max;
        SetTip(TI_Err_OutOfRange);
    }
    return v;
}

// Modulation-frequency range of the channel's modulation type.
static void ModFreqLimits(CH_ID ch, double* min, double* max)
{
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
    if (gUI.ch != ch) {
        gUI.ch = ch;
        c->scpiCmdsyncToUI(ch == CH1 ? KeyCH1 : KeyCH2);
    }
}

static void ReplayWorkMode(scpi_comm* c, CH_ID ch, int mode)
{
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
    SetChBaseWave(ch, static_cast<uint8_t>(wave));
    c->scpiCmdsyncToUI(KeyMenu);
    c->scpiCmdsyncToUI(KeyVF1);
    c->scpiCmdsyncToUI(KeyVF1);
    gUI.HPage = 0;
    if (wave >= 0 && wave <= 5) {
        c->scpiCmdsyncToUI(KeyF1 + wave);
    } else {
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
        gUI.HPage = static_cast<int8_t>(type - type % kSoftKeyGroup);
        c->scpiCmdsyncToUI(KeyF1 + type % kSoftKeyGroup);
    } else if (type == 13 && ch == CH1) {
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
    gUI.HPage = 0;
    if (type >= 0 && type <= 2)
        c->scpiCmdsyncToUI(KeyF1 + type);
}

static void ExpressionRule(scpi_comm* c, CH_ID ch)
{
    SelectChannel(c, ch);
    int errorAt = -1;
    scpi_expstring.data[sizeof scpi_expstring.data - 1] = '\0';
    if (CheckExpPlayable(ch, scpi_expstring.data, &errorAt)) {
        char* field = pCHData[ch]->ExpStr;
        std::memset(field, 0, sizeof pCHData[ch]->ExpStr);
        int n = scpi_expstring.len;
        if (n < 0)
            n = 0;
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
    if (GetChModSrc(ch) == 1)
        SetChModSrcExtEdge(ch, edge);
    else
        SetChTrigerOutEdge(ch, edge);
}

static uint8_t GetEdge(CH_ID ch)
{
    return GetChModSrc(ch) == 1 ? GetChModSrcExtEdge(ch) : GetChTrigerOutEdge(ch);
}

// ---- The table ----

// Getters and setters of the rows, from the accessors.
template <auto Get>
static double Rd(CH_ID ch, int) { return static_cast<double>(Get(ch)); }
template <auto Set>
static bool WrV(const RemoteValue& x) { Set(x.ch, x.v); return true; }
template <auto Set>
static bool WrFlag(const RemoteValue& x) { Set(x.ch, x.flag); return true; }
template <auto Set>
static bool WrByte(const RemoteValue& x) { Set(x.ch, x.byte); return true; }
template <auto Set>
static bool WrUByte(const RemoteValue& x) { Set(x.ch, x.ubyte); return true; }

static void LoadLimits(CH_ID, double* lo, double* hi) { *lo = HBW.OutLoadMin, *hi = HBW.OutLoadMax; }
static void SweepTimeLimits(CH_ID, double* lo, double* hi) { *lo = HBW.SweepTimeMin, *hi = HBW.SweepTimeMax; }

static bool FactoryReset(const RemoteValue& x)
{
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
    SetRegChOnOff(x.ch, GetChOnOff(x.ch));
    return false;
}

static bool CoupleRate(const RemoteValue& x, void (*type)(CH_ID, uint8_t), uint8_t t, void (*set)(CH_ID, F64))
{
    type(x.ch, t);
    set(x.ch, x.v);
    return true;
}

static bool LevelRule(const RemoteValue& x, int unit, bool high)
{
    if (high) {
        SetValueHighOrAmp(x.ch, &HighOrAmp, x.v, unit);
        return true;
    }
    SetValueLowOrOffset(x.ch, &LowOrOffset, x.v, unit);
    return true;
}

static bool PulseRule(const RemoteValue& x, uint8_t widthUnit)
{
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
     [](const RemoteValue& x) { ReplayWorkMode(x.comm, x.ch, x.i); return false; }, Rd<GetChWorkMode>, nullptr},
    {eRM_CH_SW, 1, eRS_Channel, false, OutputSwitch, Rd<GetChOnOff>, nullptr},
    {eRM_SYNC_SW, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         if (x.i >= 0 && x.i <= 2)
             SetChSYNC_OnOffInv(x.ch, x.byte);
         return true;
     },
     Rd<GetChSYNC_OnOffInv>, nullptr},
    {eRM_Revertse, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         SetChChInversion(x.ch, x.flag);
         SetRegChReverse(x.ch, x.flag);
         return true;
     },
     Rd<GetChChInversion>, nullptr},
    {eRM_SyncOut, 1, eRS_Channel, false, WrByte<SetChSYNC_OnOffInv>, Rd<GetChSYNC_OnOffInv>, nullptr, kNotPcLink},
    {eRM_Load, 1, eRS_Channel, false, WrV<SetChLoad>, Rd<GetChLoad>, LoadLimits},
    {eRM_Add, 1, eRS_Channel, false,
     [](const RemoteValue& x) { (x.ch == CH1 ? SetCh1Sum : SetCh2Sum)(x.ch, x.flag); return true; },
     [](CH_ID ch, int) { return static_cast<double>(ch == CH1 ? GetCh1Sum(ch) : GetCh2Sum(ch)); }, nullptr, kNotPcLink},
    {eRM_Copy, 1, eRS_Channel, false,
     [](const RemoteValue& x) { ChCopyOpt(x.ch, OtherCh(x.ch)); return true; }, nullptr, nullptr},
    {eRM_LimitEn, 1, eRS_Channel, false, WrFlag<SetChAmpLimit>, Rd<GetChAmpLimit>, nullptr},
    {eRM_LimitMin, 1, eRS_Channel, false, WrV<SetChAmpMin>, Rd<GetChAmpMin>, nullptr},
    {eRM_LimitMax, 1, eRS_Channel, false, WrV<SetChAmpMax>, Rd<GetChAmpMax>, nullptr},
    {eRM_CoupleSW, 1, eRS_System, false, WrFlag<SetCouplingOnOff>, Rd<GetCouplingOnOff>, nullptr, kNotPcLink},
    {eRM_CoupleType, 1, eRS_System, false, WrByte<SetChFollow>, Rd<GetChFollow>, nullptr, kNotPcLink},
    {eRM_CoupleFreqSW, 1, eRS_System, false,
     [](const RemoteValue& x) { CoupleSwitch(x.ch, x.flag, GetCouplingTypeFreq, SetCouplingTypeFreq); return true; },
     Rd<GetCouplingTypeFreq>, nullptr, kNotPcLink},
    {eRM_CoupleFreqScale, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypeFreq, 2, SetCouplingRateFreq); },
     Rd<GetCouplingRateFreq>, nullptr, kNotPcLink},
    {eRM_CoupleFreqDev, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypeFreq, 1, SetCouplingDevFreq); },
     Rd<GetCouplingDevFreq>, nullptr, kNotPcLink},
    {eRM_CoupleAmplSW, 1, eRS_System, false,
     [](const RemoteValue& x) { CoupleSwitch(x.ch, x.flag, GetCouplingTypeAmp, SetCouplingTypeAmp); return true; },
     Rd<GetCouplingTypeAmp>, nullptr, kNotPcLink},
    {eRM_CoupleAmplScale, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypeAmp, 2, SetCouplingRateAmp); },
     Rd<GetCouplingRateAmp>, nullptr, kNotPcLink},
    {eRM_CoupleAmplDev, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypeAmp, 1, SetCouplingDevAmp); },
     Rd<GetCouplingDevAmp>, nullptr, kNotPcLink},
    {eRM_CouplePhaseSW, 1, eRS_System, false,
     [](const RemoteValue& x) { CoupleSwitch(x.ch, x.flag, GetCouplingTypePhase, SetCouplingTypePhase); return true; },
     Rd<GetCouplingTypePhase>, nullptr, kNotPcLink},
    {eRM_CouplePhaseScale, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypePhase, 2, SetCouplingRatePhase); },
     Rd<GetCouplingRatePhase>, nullptr, kNotPcLink},
    {eRM_CouplePhaseDev, 1, eRS_System, false,
     [](const RemoteValue& x) { return CoupleRate(x, SetCouplingTypePhase, 1, SetCouplingDevPhase); },
     Rd<GetCouplingDevPhase>, nullptr, kNotPcLink},
    {eRM_BaseWave, 1, eRS_Channel, true,
     [](const RemoteValue& x) { ReplayBaseWave(x.comm, x.ch, x.i); return false; }, Rd<GetChBaseWave>, nullptr},
    {eRM_Freq, 1, eRS_Channel, false,
     [](const RemoteValue& x) { ScpiPeriodFreq(x.ch, x.v, UintFre); return true; }, Rd<GetChFrequency>, nullptr},
    {eRM_Period, 1, eRS_Channel, false,
     [](const RemoteValue& x) { ScpiPeriodFreq(x.ch, x.v, UintPeriod); return true; }, Rd<GetChPeriod>, nullptr, kNotPcLink},
    {eRM_Phase, 1, eRS_Channel, false, WrV<SetChPhase>, Rd<GetChPhase>, GetBWPhaseMaxMin},
    {eRM_AmpNuit, 1, eRS_Channel, false, WrUByte<SetChAmpUnit>, Rd<GetChAmpUnit>, nullptr, kNotPcLink},
    {eRM_AmpVpp, 1, eRS_Channel, false, [](const RemoteValue& x) { return LevelRule(x, UintAmpVpp, true); },
     Rd<GetChVpp>, nullptr},
    {eRM_AmpVrms, 1, eRS_Channel, false, [](const RemoteValue& x) { return LevelRule(x, UintAmpVrms, true); },
     Rd<GetChVrms>, nullptr},
    {eRM_AmpVDbm, 1, eRS_Channel, false, [](const RemoteValue& x) { return LevelRule(x, UintAmpVDbm, true); },
     Rd<GetChVDbm>, nullptr},
    {eRM_Offset, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         if (GetChOffsetUnit(x.ch) == 0)
             SetChOffsetUnit(x.ch, 1);
         return LevelRule(x, UintVoltage, false);
     },
     Rd<GetChOffset>, nullptr},
    {eRM_Hight, 1, eRS_Channel, false, [](const RemoteValue& x) { return LevelRule(x, UintVoltage, true); },
     Rd<GetChHigh>, nullptr},
    {eRM_Low, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         SetChOffsetUnit(x.ch, 0);
         return LevelRule(x, UintVoltage, false);
     },
     Rd<GetChLow>, nullptr},
    {eRM_Duty, 1, eRS_Channel, false, [](const RemoteValue& x) { return PulseRule(x, 0); }, Rd<GetChDuty>, nullptr},
    {eRM_RiseTime, 1, eRS_Channel, false, WrV<SetChRise>, Rd<GetChRise>, nullptr},
    {eRM_FallTime, 1, eRS_Channel, false, WrV<SetChFall>, Rd<GetChFall>, nullptr},
    {eRM_ArbPlayEn, 1, eRS_Channel, false, WrByte<SetChDDRPlay>, Rd<GetChDDRPlay>, nullptr},
    {eRM_Symmetry, 1, eRS_Channel, false, WrV<SetChSymmetry>, Rd<GetChSymmetry>, nullptr},
    {eRM_HarmoicType, 1, eRS_Channel, false, WrByte<SetChHmncType>, Rd<GetChHmncType>, nullptr},
    {eRM_HarmonicOnOff, 1, eRS_Channel, false,
     [](const RemoteValue& x) { SetChHmncUser(x.ch, x.i & 0x7FFF); return true; }, Rd<GetChHmncUser>, nullptr},
    {eRM_HarmonicOrder, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         SetChHmncOrder(x.ch, x.i < HMNC_ORDER_MIN ? HMNC_ORDER_MIN : x.i > HMNC_ORDER_MAX ? HMNC_ORDER_MAX : x.i);
         return true;
     },
     Rd<GetChHmncOrder>, nullptr},
    {eRM_HarmonicNum, 1, eRS_Channel, false, WrV<SetChHmncSnNum>, Rd<GetChHmncSnNum>, nullptr},
    {eRM_HarmonicSnAmpN, 1, eRS_Channel, false, WrV<SetChHmncSnAmp>, Rd<GetChHmncSnAmp>, nullptr},
    {eRM_HarmonicSnPhaseN, 1, eRS_Channel, false,
     [](const RemoteValue& x) { SetChHmncSnPhase(x.ch, x.i); return true; }, Rd<GetChHmncSnPhase>, nullptr},
    // A harmonic by number n + 2: selected, then its amplitude or phase set.
    {eRM_HarmonicSnAmp2, HMNC_COUNT, eRS_Channel, false,
     [](const RemoteValue& x) {
         SetChHmncSnNum(x.ch, x.n + HMNC_ORDER_MIN);
         SetChHmncSnAmp(x.ch, x.v);
         return true;
     },
     [](CH_ID ch, int n) { return GetChHmncAmpOf(ch, n + HMNC_ORDER_MIN); }, nullptr},
    {eRM_HarmonicSnPhase2, HMNC_COUNT, eRS_Channel, false,
     [](const RemoteValue& x) {
         SetChHmncSnNum(x.ch, x.n + HMNC_ORDER_MIN);
         SetChHmncSnPhase(x.ch, x.v);
         return true;
     },
     [](CH_ID ch, int n) { return GetChHmncPhaseOf(ch, n + HMNC_ORDER_MIN); }, nullptr},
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
     [](const RemoteValue& x) { ReplayModType(x.comm, x.ch, x.i); return false; }, Rd<GetChModType>, nullptr},
    {eRM_MOD_WAVE, 1, eRS_Channel, false, WrByte<SetChModWave>, Rd<GetChModWave>, nullptr},
    {eRM_MOD_FREQ, 1, eRS_Channel, false, WrV<SetChModFre>, Rd<GetChModFre>, ModFreqLimits},
    {eRM_MOD_RATE, 1, eRS_Channel, false, WrV<SetChModFre>, Rd<GetChModFre>, ModFreqLimits, kNotPcLink},
    {eRM_MOD_SCOPE, 1, eRS_Channel, false, WrV<SetChModDepth>, Rd<GetChModDepth>, nullptr},
    {eRM_MOD_SOURCE, 1, eRS_Channel, false, WrUByte<SetChModSrc>, Rd<GetChModSrc>, nullptr},
    {ERM_MOD_TRIGEROUT, 1, eRS_Channel, false, WrByte<SetChTrigerOut>, Rd<GetChTrigerOut>, nullptr, kNotPcLink},
    {ERM_MOD_TRIGEROUT_EDGE, 1, eRS_Channel, false, WrByte<SetEdge>, Rd<GetEdge>, nullptr, kNotPcLink},
    {eRM_MOD_FRE_DEV, 1, eRS_Channel, false, WrV<SetChModFreDev>, Rd<GetChModFreDev>, nullptr},
    {eRM_MOD_PHASE_DEV, 1, eRS_Channel, false, WrV<SetChModPhaseDev>, Rd<GetChModPhaseDev>, nullptr},
    {eRM_MOD_HOP_FREQ, 1, eRS_Channel, false, WrV<SetChModHopFre>, Rd<GetChModHopFre>, nullptr},
    {eRM_MOD_DATA_SOURCE, 1, eRS_Channel, false, WrUByte<SetChPNCode>, Rd<GetChPNCode>, nullptr},
    // The first keying phase is the channel's base phase.
    {eRM_MOD_PSK_PHASE1, 1, eRS_Channel, false, WrV<SetChPhase>, Rd<GetChPhase>, nullptr, kNotPcLink},
    {eRM_MOD_PSK_PHASE2, 1, eRS_Channel, false, WrV<SetChPhase2>, Rd<GetChPhase2>, nullptr},
    {eRM_MOD_PSK_PHASE3, 1, eRS_Channel, false, WrV<SetChPhase3>, Rd<GetChPhase3>, nullptr},
    {eRM_MOD_PSK_PHASE4, 1, eRS_Channel, false, WrV<SetChPhase4>, Rd<GetChPhase4>, nullptr},
    {eRM_MOD_OSC_TIME, 1, eRS_Channel, false, WrV<SetChModOscTime>, Rd<GetChModOscTime>, nullptr},
    {eRM_MOD_IQ_MAP, 1, eRS_Channel, false, WrByte<SetChQAMMap>, Rd<GetChQAMMap>, nullptr},
    {eRM_MOD_DUTY_DEV, 1, eRS_Channel, false, WrV<SetChModPWMDuty>, Rd<GetChModPWMDuty>, nullptr},
    {eRM_SWEEP_Type, 1, eRS_Channel, true,
     [](const RemoteValue& x) {
         SetChSwpType(x.ch, x.byte);
         ReplayThreeTypes(x.comm, x.ch, KeyVF3, x.byte);
         return false;
     },
     Rd<GetChSwpType>, nullptr},
    {eRM_SWEEP_SOURCE, 1, eRS_Channel, false,
     [](const RemoteValue& x) {
         if (x.i < 0 || x.i > 2)
             return false;  // ignored, no refresh either
         SetChModSrc(x.ch, x.byte);
         return true;
     },
     Rd<GetChModSrc>, nullptr},
    {eRM_SWEEP_TIME, 1, eRS_Channel, false, WrV<SetChSwpTime>, Rd<GetChSwpTime>, SweepTimeLimits},
    {eRM_SWEEP_START_FREQ, 1, eRS_Channel, false,
     [](const RemoteValue& x) { ScpiPeriodFreq(x.ch, x.v, UintFre); return true; }, Rd<GetChSwpStartFre>,
     nullptr},
    {eRM_SWEEP_STOP_FREQ, 1, eRS_Channel, false, WrV<SetChSwpEndFre>, Rd<GetChSwpEndFre>, nullptr},
    {eRM_BURST_Type, 1, eRS_Channel, true,
     [](const RemoteValue& x) {
         SetChBstType(x.ch, x.byte);
         ReplayThreeTypes(x.comm, x.ch, KeyVF4, x.byte);
         return false;
     },
     Rd<GetChBstType>, nullptr},
    {eRM_BURST_SOURCE, 1, eRS_Channel, false, WrUByte<SetChModSrc>, Rd<GetChModSrc>, nullptr},
    {eRM_BURST_TIRG_OUT, 1, eRS_Channel, false, WrFlag<SetChTrigerOut>, Rd<GetChTrigerOut>, nullptr},
    {eRM_BURST_PERIOD, 1, eRS_Channel, false, WrV<SetChBstPeriod>, Rd<GetChBstPeriod>, nullptr},
    {eRM_BURST_PHASE, 1, eRS_Channel, false, WrV<SetChBstPhase>, Rd<GetChBstPhase>, nullptr},
    {eRM_BURST_CYCLES, 1, eRS_Channel, false, WrV<SetChBstCycles>, Rd<GetChBstCycles>, nullptr},
    {eRM_BURST_TIRG_EDGE, 1, eRS_Channel, false, WrUByte<SetEdge>, Rd<GetEdge>, nullptr},
    {ERM_BURST_POLARITY, 1, eRS_Channel, false, WrUByte<SetChBstPolarity>, Rd<GetChBstPolarity>, nullptr},
    {eRM_BURST_DELAY, 1, eRS_Channel, false,
     [](const RemoteValue& x) { EvtSetBurstDelay(x.ch, x.v, UintDefault); return true; }, Rd<GetChBstDelay>,
     nullptr},
    {eRM_PULSE_WIDTH, 1, eRS_Channel, false, [](const RemoteValue& x) { return PulseRule(x, 1); },
     Rd<GetChPulseWidth>, nullptr, kNotPcLink},
    {eRM_SYS_CLKSOURCE, 1, eRS_System, false,
     [](const RemoteValue& x) { SetClockSource(x.ch, static_cast<uint8_t>(x.i)); return true; },
     Rd<GetClockSource>, nullptr, kNotPcLink},
    {eRM_SYS_BACKLIGHT, 1, eRS_System, false,
     [](const RemoteValue& x) { SetBackLight(x.ch, static_cast<uint8_t>(x.i)); return true; }, Rd<GetBackLight>,
     nullptr, kNotPcLink},
    {eRM_SYS_SEPARATOR, 1, eRS_System, false,
     [](const RemoteValue& x) { SetSeparator(x.ch, static_cast<uint8_t>(x.i)); return true; }, Rd<GetSeparator>,
     nullptr, kNotPcLink},
};

const RemoteParam* FindRemoteParam(uint16_t id, int* n)
{
    for (const RemoteParam& r : kRemoteParams) {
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
    const RemoteParam* r = FindRemoteParam(id, nullptr);
    return r && r->pcLink ? r : nullptr;
}

bool GetRemoteParam(int ich, uint16_t id, double* v)
{
    int n = 0;
    const RemoteParam* r = FindRemoteParam(id, &n);
    if ((ich != 0 && ich != 1) || !r || !r->get)
        return false;
    *v = r->get(ChFromIndex(ich), n);
    return true;
}

int scpi_comm::scpiCmdDispatch(int* IsOk, int ich, int addr, void* pvl)
{
    ParamMutexAssertHeld();
    if (ich != 0 && ich != 1) {
        *IsOk = -1;
        return 0;
    }
    RemoteValue x{};
    x.comm = this;
    x.ch = ChFromIndex(ich);
    std::memcpy(&x.v, pvl, sizeof x.v);
    const RemoteParam* row = addr >= 0 && addr <= 0xFFFF ? FindRemoteParam(static_cast<uint16_t>(addr), &x.n) : nullptr;
    if (!row || !row->set) {
        // Not an id this dispatcher applies: refused, nothing stored or posted.
        SCPI_INFO("undefine cmd:ch=%d, addr = 0x%04x, Val = %f\r\n", ich, addr, x.v);
        *IsOk = -1;
        return 0;
    }
    if (row->limits) {
        double lo = 0, hi = 0;
        row->limits(x.ch, &lo, &hi);
        x.v = ClampWithTip(x.v, lo, hi);
    }
    x.flag = x.v >= 1.0;
    // Truncated toward zero; values beyond an int saturate.
    x.i = std::isnan(x.v) ? 0 : x.v >= 2147483647.0 ? 2147483647 : x.v <= -2147483648.0 ? INT32_MIN : static_cast<int>(x.v);
    x.byte = static_cast<uint8_t>(x.i);
    x.ubyte = x.i < 0 ? 0 : static_cast<uint8_t>(x.i);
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
static const int kNotedMax = 32;
static NotedSetting s_noted[kNotedMax];
static int s_notedCount = 0;

static bool SameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The id a setting is checked under: the selected harmonic's component by
// its own number (a later selection must not move the check to another).
static uint16_t NotedId(int ch, uint16_t id)
{
    if (id != eRM_HarmonicSnAmpN && id != eRM_HarmonicSnPhaseN)
        return id;
    const int n = static_cast<int>(GetChHmncSnNum(ChFromIndex(ch))) - HMNC_ORDER_MIN;
    if (n < 0 || n >= HMNC_COUNT)
        return id;
    return static_cast<uint16_t>((id == eRM_HarmonicSnAmpN ? eRM_HarmonicSnAmp2 : eRM_HarmonicSnPhase2) + n);
}

static void NoteSetting(scpi_t* context, int ch, uint16_t id)
{
    id = NotedId(ch, id);
    double held;
    const RemoteParam* row = FindRemoteParam(id, nullptr);
    if (!row || row->replay || !GetRemoteParam(ch, id, &held))
        return;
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

void ScpiAwaitApplied(scpi_t* context)
{
    if (!RemoteChangesAppliedReleasing())
        return;  // not applied yet: checked at the next query
    for (int i = 0; i < s_notedCount; ++i) {
        double now;
        if (s_noted[i].menuInits == MenuInitCount() && GetRemoteParam(s_noted[i].ch, s_noted[i].id, &now) &&
            !SameValue(now, s_noted[i].held))
            SCPI_ErrorPush(context, SCPI_ERROR_OUT_OF_RANGE);
    }
    s_notedCount = 0;
}

static void RemoteDispatchReset() { s_notedCount = 0; }
KRV_POWER_UP_RESET(Communication, RemoteDispatchReset);

int setRemoteMessage(scpi_t* context, int ch, enumRemoteMsgID msgid, double value)
{
    int result = 1;
    auto* comm = context ? static_cast<scpi_comm*>(context->parent) : nullptr;
    if (!comm)
        return -1;
    const uint32_t tips = TipsShown();
    comm->scpiCmdDispatch(&result, static_cast<uint16_t>(ch), static_cast<uint16_t>(msgid), &value);
    // A value the page rule clamped: the tip the panel shows is the script's error.
    if (TipsShown() != tips && GetTip() == TI_Err_OutOfRange)
        SCPI_ErrorPush(context, SCPI_ERROR_OUT_OF_RANGE);
    if (result == 1)
        NoteSetting(context, ch, static_cast<uint16_t>(msgid));
    return result;
}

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
