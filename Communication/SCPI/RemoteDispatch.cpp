// Remote parameter dispatch (see RemoteDispatch.h).
#include "Communication/SCPI/RemoteDispatch.h"

#include "App/Chrome.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/Services.h"
#include "App/SysParamSave.h"
#include "App/Units.h"
#include "BaseWave/ExpPage.h"
#include "BaseWave/WaveParam.h"
#include "Burst/BurstPages.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Hardware/HardwareLimits.h"
#include "FPGA/FpgaChannel.h"
#include "ParamStruct/ParamDouble.h"
#include "Utility/ChSetting.h"

#include <cmath>
#include <cstdio>
#include <cstring>

SCPI_ExpString scpi_expstring;

static const int kHarmonicFirst = 2, kHarmonicLast = 16;
static const int kModPagesPerScreen = 6;
static const int kApplied = -1;  // not an id: the value was applied before the table  // soft keys of one page of modulation types

void scpi_comm::scpiCmdsyncToUI(int key) { OnKeyImmediately(key); }

void scpi_comm::scpiCmdAsyncToUI(int key) { AppendKey(static_cast<uint32_t>(key)); }

// Stores a value clamped into [min, max]; out of range shows the tip, as a
// front-panel entry does.
static void StoreClamped(CH_ID ch, void (*set)(CH_ID, F64), double v, double min, double max)
{
    if (std::isnan(v) || v < min || v > max) {
        v = std::isnan(v) || v < min ? min : max;
        SetTip(TI_Err_OutOfRange);
    }
    set(ch, v);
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
        gUI.HPage = static_cast<int8_t>(type - type % kModPagesPerScreen);
        c->scpiCmdsyncToUI(KeyF1 + type % kModPagesPerScreen);
    } else if (type == 13 && ch == CH1) {
        gUI.HPage = static_cast<int8_t>(type - type % kModPagesPerScreen);
        c->scpiCmdsyncToUI(KeyF2);
    } else if (type >= 0) {
        gUI.HPage = static_cast<int8_t>(type - type % kModPagesPerScreen);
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
    if (CheckExpStr(scpi_expstring.data, &errorAt)) {
        char* field = pCHData[ch]->ExpStr;
        std::memset(field, 0, sizeof pCHData[ch]->ExpStr);
        int n = scpi_expstring.len;
        if (n < 0)
            n = 0;
        if (n > static_cast<int>(sizeof pCHData[ch]->ExpStr) - 1)
            n = static_cast<int>(sizeof pCHData[ch]->ExpStr) - 1;
        std::memcpy(field, scpi_expstring.data, static_cast<size_t>(n));
        SetInputing(&gUI, 0);
        SetUpdateSysParamFlag(1);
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

int scpi_comm::scpiCmdDispatch(int* IsOk, int ich, int addr, void* pvl)
{
    if (ich != 0 && ich != 1) {
        *IsOk = -1;
        return 0;
    }
    const CH_ID ch = ich == 0 ? CH1 : CH2;
    double v;
    std::memcpy(&v, pvl, sizeof v);
    const bool flag = v >= 1.0;
    // Truncated toward zero; values beyond an int saturate.
    const int iv = std::isnan(v) ? 0 : v >= 2147483647.0 ? 2147483647 : v <= -2147483648.0 ? INT32_MIN : static_cast<int>(v);
    const uint8_t byte = static_cast<uint8_t>(iv);
    const uint8_t ubyte = iv < 0 ? 0 : static_cast<uint8_t>(iv);
    double lo = 0, hi = 0;

    if (addr >= eRM_HarmonicSnAmp2 && addr <= eRM_HarmonicSnPhase16) {
        // A harmonic by number: select it, then set its amplitude or phase.
        const bool amp = addr <= eRM_HarmonicSnAmp16;
        SetChHmncSnNum(ch, amp ? addr - eRM_HarmonicSnAmp2 + kHarmonicFirst : addr - eRM_HarmonicSnPhase2 + kHarmonicFirst);
        (amp ? SetChHmncSnAmp : SetChHmncSnPhase)(ch, v);
        addr = kApplied;
    }
    switch (addr) {
    case kApplied:
        break;
    case eRM_SYS_RESET_TO_FACTORY:
        SCPI_INFO("RESET_TO_FACTORY\r\n");
        SysParamInit(1);
        InitMenuUnderLock();
        scpiCmdAsyncToUI(KeyRepaint);
        return 1;
    case eRM_WORK_MODE: ReplayWorkMode(this, ch, iv); return 1;
    case eRM_CH_SW:
        SetChOnOff(ch, flag);
        if (!flag) {
            SetRegChOnOff(ch, GetChOnOff(ch));
            return 1;
        }
        break;
    case eRM_SYNC_SW:
        if (iv >= 0 && iv <= 2)
            SetChSYNC_OnOffInv(ch, byte);
        break;
    case eRM_Revertse:
        SetChChInversion(ch, flag);
        SetRegChReverse(ch, flag);
        break;
    case eRM_SyncOut: SetChSYNC_OnOffInv(ch, byte); break;
    case eRM_Load: StoreClamped(ch, SetChLoad, v, HBW.OutLoadMin, HBW.OutLoadMax); break;
    case eRM_Add: (ch == CH1 ? SetCh1Sum : SetCh2Sum)(ch, flag); break;
    case eRM_Copy: ChCopyOpt(ch, ch == CH1 ? CH2 : CH1); break;
    case eRM_LimitEn: SetChAmpLimit(ch, flag); break;
    case eRM_LimitMin: SetChAmpMin(ch, v); break;
    case eRM_LimitMax: SetChAmpMax(ch, v); break;
    case eRM_CoupleSW: SetCouplingOnOff(ch, flag); break;
    case eRM_CoupleType: SetChFollow(ch, byte); break;
    case eRM_CoupleFreqSW: CoupleSwitch(ch, flag, GetCouplingTypeFreq, SetCouplingTypeFreq); break;
    case eRM_CoupleFreqScale: SetCouplingTypeFreq(ch, 2); SetCouplingRateFreq(ch, v); break;
    case eRM_CoupleFreqDev: SetCouplingTypeFreq(ch, 1); SetCouplingDevFreq(ch, v); break;
    case eRM_CoupleAmplSW: CoupleSwitch(ch, flag, GetCouplingTypeAmp, SetCouplingTypeAmp); break;
    case eRM_CoupleAmplScale: SetCouplingTypeAmp(ch, 2); SetCouplingRateAmp(ch, v); break;
    case eRM_CoupleAmplDev: SetCouplingTypeAmp(ch, 1); SetCouplingDevAmp(ch, v); break;
    case eRM_CouplePhaseSW: CoupleSwitch(ch, flag, GetCouplingTypePhase, SetCouplingTypePhase); break;
    case eRM_CouplePhaseScale: SetCouplingTypePhase(ch, 2); SetCouplingRatePhase(ch, v); break;
    case eRM_CouplePhaseDev: SetCouplingTypePhase(ch, 1); SetCouplingDevPhase(ch, v); break;
    case eRM_BaseWave: ReplayBaseWave(this, ch, iv); return 1;
    case eRM_Freq: ScpiPeriodFreq(ch, v, UintFre); break;
    case eRM_Period: ScpiPeriodFreq(ch, v, UintPeriod); break;
    case eRM_Phase:
        GetBWPhaseMaxMin(ch, &lo, &hi);
        StoreClamped(ch, SetChPhase, v, lo, hi);
        break;
    case eRM_AmpNuit: SetChAmpUnit(ch, ubyte); break;
    case eRM_AmpVpp: SetValueHighOrAmp(ch, &HighOrAmp, v, UintAmpVpp); break;
    case eRM_AmpVrms: SetValueHighOrAmp(ch, &HighOrAmp, v, UintAmpVrms); break;
    case eRM_AmpVDbm: SetValueHighOrAmp(ch, &HighOrAmp, v, UintAmpVDbm); break;
    case eRM_Offset:
        if (GetChOffsetUnit(ch) == 0)
            SetChOffsetUnit(ch, 1);
        SetValueLowOrOffset(ch, &LowOrOffset, v, UintVoltage);
        break;
    case eRM_Hight: SetValueHighOrAmp(ch, &HighOrAmp, v, UintVoltage); break;
    case eRM_Low:
        SetChOffsetUnit(ch, 0);
        SetValueLowOrOffset(ch, &LowOrOffset, v, UintVoltage);
        break;
    case eRM_Duty:
    case eRM_PULSE_WIDTH:
        if (GetChBaseWave(ch) == BASE_Pulse || GetChBaseWave(ch) == BASE_Square)
            SetChWidthUnit(ch, addr == eRM_PULSE_WIDTH ? 1 : 0);
        ScpiCheckPulse(ch, v, UintDefault);
        break;
    case eRM_RiseTime: SetChRise(ch, v); break;
    case eRM_FallTime: SetChFall(ch, v); break;
    case eRM_ArbPlayEn: SetChDDRPlay(ch, byte); break;
    case eRM_Symmetry: SetChSymmetry(ch, v); break;
    case eRM_HarmoicType: SetChHmncType(ch, byte); break;
    case eRM_HarmonicOnOff: SetChHmncUser(ch, iv & 0x7FFF); break;
    case eRM_HarmonicOrder:
        SetChHmncOrder(ch, iv < kHarmonicFirst ? kHarmonicFirst : iv > kHarmonicLast ? kHarmonicLast : iv);
        break;
    case eRM_HarmonicNum: SetChHmncSnNum(ch, v); break;
    case eRM_HarmonicSnAmpN: SetChHmncSnAmp(ch, v); break;
    case eRM_HarmonicSnPhaseN: SetChHmncSnPhase(ch, iv); break;
    case eRM_ExpStartAngle: SetStartRadianAngle(ch, v, UintARAngle); break;
    case eRM_ExpEndAngle: SetEndRadianAngle(ch, v, UintARAngle); break;
    case eRM_ExpStartRadian: SetStartRadianAngle(ch, v, UintARRadian); break;
    case eRM_ExpEndRadian: SetEndRadianAngle(ch, v, UintARRadian); break;
    case eRM_ExpStr: ExpressionRule(this, ch); break;
    case eRM_MOD_Type: ReplayModType(this, ch, iv); return 1;
    case eRM_MOD_WAVE: SetChModWave(ch, byte); break;
    case eRM_MOD_FREQ:
    case eRM_MOD_RATE:
        ModFreqLimits(ch, &lo, &hi);
        StoreClamped(ch, SetChModFre, v, lo, hi);
        break;
    case eRM_MOD_SCOPE: SetChModDepth(ch, v); break;
    case eRM_MOD_SOURCE: SetChModSrc(ch, ubyte); break;
    case ERM_MOD_TRIGEROUT: SetChTrigerOut(ch, byte); break;
    case ERM_MOD_TRIGEROUT_EDGE: SetEdge(ch, byte); break;
    case eRM_MOD_FRE_DEV: SetChModFreDev(ch, v); break;
    case eRM_MOD_PHASE_DEV: SetChModPhaseDev(ch, v); break;
    case eRM_MOD_HOP_FREQ: SetChModHopFre(ch, v); break;
    case eRM_MOD_DATA_SOURCE: SetChPNCode(ch, ubyte); break;
    case eRM_MOD_PSK_PHASE1: SetChPhase(ch, v); break;
    case eRM_MOD_PSK_PHASE2: SetChPhase2(ch, v); break;
    case eRM_MOD_PSK_PHASE3: SetChPhase3(ch, v); break;
    case eRM_MOD_PSK_PHASE4: SetChPhase4(ch, v); break;
    case eRM_MOD_OSC_TIME: SetChModOscTime(ch, v); break;
    case eRM_MOD_DUTY_DEV: SetChModPWMDuty(ch, v); break;
    case eRM_SWEEP_Type:
        SetChSwpType(ch, byte);
        ReplayThreeTypes(this, ch, KeyVF3, byte);
        return 1;
    case eRM_SWEEP_SOURCE:
        if (iv < 0 || iv > 2)
            return 1;
        SetChModSrc(ch, byte);
        break;
    case eRM_SWEEP_TIME: StoreClamped(ch, SetChSwpTime, v, HBW.SweepTimeMin, HBW.SweepTimeMax); break;
    case eRM_SWEEP_START_FREQ: ScpiPeriodFreq(ch, v, UintFre); break;
    case eRM_SWEEP_STOP_FREQ: SetChSwpEndFre(ch, v); break;
    case eRM_BURST_Type:
        SetChBstType(ch, byte);
        ReplayThreeTypes(this, ch, KeyVF4, byte);
        return 1;
    case eRM_BURST_SOURCE: SetChModSrc(ch, ubyte); break;
    case eRM_BURST_TIRG_OUT: SetChTrigerOut(ch, flag); break;
    case eRM_BURST_PERIOD: SetChBstPeriod(ch, v); break;
    case eRM_BURST_PHASE: SetChBstPhase(ch, v); break;
    case eRM_BURST_CYCLES: SetChBstCycles(ch, v); break;
    case eRM_BURST_TIRG_EDGE: SetEdge(ch, ubyte); break;
    case ERM_BURST_POLARITY: SetChBstPolarity(ch, ubyte); break;
    case eRM_BURST_DELAY: EvtSetBurstDelay(ch, v, UintDefault); break;
    case eRM_SYS_CLKSOURCE: SetClockSource(ch, static_cast<uint8_t>(iv)); break;
    case eRM_SYS_BACKLIGHT: SetBackLight(ch, static_cast<uint8_t>(iv)); break;
    case eRM_SYS_SEPARATOR: SetSeparator(ch, static_cast<uint8_t>(iv)); break;
    default:
        // Not an id this dispatcher applies: refused, nothing stored or posted.
        SCPI_INFO("undefine cmd:ch=%d, addr = 0x%04x, Val = %f\r\n", ich, addr, v);
        *IsOk = -1;
        return 0;
    }
    scpiCmdAsyncToUI(static_cast<int>(AddCHToMsgRemote(static_cast<uint32_t>(ich), KeyRemote)));
    return 1;
}

int setRemoteMessage(scpi_t* context, int ch, enumRemoteMsgID msgid, double value)
{
    int result = 1;
    auto* comm = context ? static_cast<scpi_comm*>(context->parent) : nullptr;
    if (!comm)
        return -1;
    comm->scpiCmdDispatch(&result, static_cast<uint16_t>(ch), static_cast<uint16_t>(msgid), &value);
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
