// Mode mapping and trigger-port arbitration.
#include "FPGA/ModeMap.h"

#include "App/CoreHooks.h"
#include "App/ParamAccess.h"
#include "App/TextTable.h"
#include "App/SysParamSave.h"
#include "FPGA/FpgaChannel.h"
#include "Hardware/OutputLevel.h"

// The base wave decides between DC and Base only in plain base mode. A modulated, swept or burst
// channel gets its mode code whatever its base wave is, and an unlisted work mode or modulation
// type falls back to Base.
FPGA_WORK_MODE GetRealFPGAMode(CH_ID ch)
{
    switch (GetChWorkMode(ch)) {
    case WM_Base: return GetChBaseWave(ch) == BASE_DC ? FPGA_WORK_DC : FPGA_WORK_Base;
    case WM_Mod:
        switch (GetChModType(ch)) {
        case MT_AM: return FPGA_WORK_AM;
        case MT_FM: return FPGA_WORK_FM;
        case MT_PM: return FPGA_WORK_PM;
        case MT_ASK: return FPGA_WORK_ASK;
        case MT_FSK: return FPGA_WORK_FSK;
        case MT_PSK: return FPGA_WORK_PSK;
        case MT_BPSK: return FPGA_WORK_BPSK;
        case MT_QPSK: return FPGA_WORK_QPSK;
        case MT_OSK: return FPGA_WORK_OSK;
        case MT_SUM: return FPGA_WORK_SUM;
        case MT_DSBAM: return FPGA_WORK_DSBAM;
        case MT_QAM: return FPGA_WORK_QAM;
        case MT_PWM: return FPGA_WORK_PWM;
        case MT_DMODE: return FPGA_WORK_DMode;
        default: return FPGA_WORK_Base;
        }
    case WM_Sweep: return FPGA_WORK_Sweep;
    case WM_Burst: return FPGA_WORK_Burst;
    default: return FPGA_WORK_Base;
    }
}

FPGA_WORK_MODE GetFPGAMode(CH_ID ch)
{
    // TakePair relies on this substitution: a channel that is switched off reads as DC and so asks
    // nothing of the shared connector.
    return GetChOnOff(ch) ? GetRealFPGAMode(ch) : FPGA_WORK_DC;
}

int IsAnalogModulation(CH_ID ch)
{
    if (GetChWorkMode(ch) != WM_Mod) return 0;
    switch (GetChModType(ch)) {
    case MT_AM:
    case MT_FM:
    case MT_PM:
    case MT_SUM:
    case MT_DSBAM: return 1;
    default: return 0;
    }
}

FPGA_BASE_WAVE GetFPGABaseWave(CH_ID ch)
{
    // PWM works on pulse edges, so it forces the pulse wave before the selected base wave or the
    // frequency is looked at.
    if (GetChWorkMode(ch) == WM_Mod && GetChModType(ch) == MT_PWM) return FPGA_BASE_Pulse;
    switch (GetChBaseWave(ch)) {
    case BASE_Square:
        if (IsAnalogSqureWave(ch)) return FPGA_BASE_Sine;
        [[fallthrough]];
    // Reached by pulses and by squares that IsAnalogSqureWave turned down. The limit itself counts
    // as high: 9.9 MHz gives Pulse, 10 MHz gives Sine.
    case BASE_Pulse: return GetChFrequency(ch) >= 10e6 ? FPGA_BASE_Sine : FPGA_BASE_Pulse;
    case BASE_Ramp: return FPGA_BASE_Ramp;
    case BASE_Noise: return FPGA_BASE_Noise;
    case BASE_Arb:
    case BASE_Harmonic:
    case BASE_Exp: return FPGA_BASE_Arb;
    default: return FPGA_BASE_Sine;
    }
}

FPGA_MOD_WAVE GetFPGAModeWave(CH_ID ch)
{
    // Sweep is tested first because its codes reuse the numbers of the modulating waves: Log and
    // DnRamp are both 3. The result therefore has a meaning only together with the work mode, and
    // the modulation source plays no part in a sweep.
    if (GetChWorkMode(ch) == WM_Sweep) {
        switch (GetChSwpType(ch)) {
        case 0: return FPGA_Mod_Internal;  // linear ramp
        case 1: return FPGA_Mod_Log;
        default: return FPGA_Mod_EXT;
        }
    }
    // A source other than internal overrides the selected modulating wave, which is then not read.
    if (GetChModSrc(ch) != MS_Internal) return FPGA_Mod_EXT;
    switch (GetChModWave(ch)) {
    case MW_Square: return FPGA_Mod_Square;
    case MW_UpRamp: return FPGA_Mod_UpRamp;
    case MW_DnRamp: return FPGA_Mod_DnRamp;
    case MW_Noise: return FPGA_Mod_Noise;
    case MW_Ext: return FPGA_Mod_EXT;
    default: return FPGA_Mod_Internal;
    }
}

BASE_WAVE ParamModeBitToBase(uint32_t pmb)
{
    // The match is on the whole value, not bit by bit, so a combined mask such as 0x3 (sine and
    // square) gives BASE_Unknown, as does a modulation bit.
    switch (pmb) {
    case ePMB_B_Sine: return BASE_Sine;
    case ePMB_B_Square: return BASE_Square;
    case ePMB_B_Ramp: return BASE_Ramp;
    case ePMB_B_Pulse: return BASE_Pulse;
    case ePMB_B_Arb: return BASE_Arb;
    case ePMB_B_Noise: return BASE_Noise;
    case ePMB_B_Harmonic: return BASE_Harmonic;
    case ePMB_B_Exp: return BASE_Exp;
    case ePMB_B_DC: return BASE_DC;
    default: return BASE_Unknown;
    }
}

MOD_Type ParamModeBitToMod(uint32_t pmb)
{
    // The sweep and burst bits are no modulation types and give MT_Unknown.
    switch (pmb) {
    case ePMB_M_AM: return MT_AM;
    case ePMB_M_FM: return MT_FM;
    case ePMB_M_PM: return MT_PM;
    case ePMB_M_ASK: return MT_ASK;
    case ePMB_M_FSK: return MT_FSK;
    case ePMB_M_PSK: return MT_PSK;
    case ePMB_M_PWM: return MT_PWM;
    case ePMB_M_BPSK: return MT_BPSK;
    case ePMB_M_QPSK: return MT_QPSK;
    case ePMB_M_OSK: return MT_OSK;
    case ePMB_M_QAM: return MT_QAM;
    case ePMB_M_SUM: return MT_SUM;
    case ePMB_M_DSBAM: return MT_DSBAM;
    case ePMB_M_DMODE: return MT_DMODE;
    default: return MT_Unknown;
    }
}

// Direct store of an arbitration result; a change is marked for saving so
// that the settled state survives a power cycle.
static void Settle(uint8_t& field, uint8_t value)
{
    // Without this return, each repeated arbitration would request a save although nothing had
    // changed.
    if (field == value) return;
    field = value;
    SetUpdateSysParamFlag(eSaveChanged);
}

CH_ID VerdictTrogIO(CH_ID CurCh)
{
    CH_ID other = OtherCh(CurCh);
    AnalogChannel& cur = SysRunParam.CHData[CurCh];
    AnalogChannel& oth = SysRunParam.CHData[other];
    // CurCh on external input clears both trigger outputs but leaves the other channel's source
    // alone, since both channels may listen to the connector at once. In every branch at most one
    // output stays on, and none beside an external source.
    if (pCHData[CurCh]->ModSrc == MS_External) {
        Settle(cur.TrigerOut, 0);
        Settle(oth.TrigerOut, 0);
    } else if (cur.TrigerOut) {
        if (pCHData[other]->ModSrc == MS_External) Settle(pCHData[other]->ModSrc, MS_Internal);
        Settle(oth.TrigerOut, 0);
    } else if (pCHData[other]->ModSrc == MS_External) {
        Settle(oth.TrigerOut, 0);
    }
    return CurCh;
}

namespace {
struct TrigPair {
    uint8_t trigOut;
    uint8_t src;
};
}  // namespace

// What a channel wants of the connector in its current mode.
static TrigPair TakePair(CH_ID ch)
{
    switch (GetFPGAMode(ch)) {
    case FPGA_WORK_Base:
    case FPGA_WORK_FM:
    case FPGA_WORK_PM:
    case FPGA_WORK_AM:
    case FPGA_WORK_DC: return {0, 0};
    case FPGA_WORK_Burst:
        // This burst type needs the external input, so the stored settings are changed first and
        // the pair is read from them below.
        if (GetChBstType(ch) == BT_Geted) {
            SetChTrigerOut(ch, 0);
            SetChModSrc(ch, MS_External);
        }
        break;
    default: break;
    }
    return {GetChTrigerOut(ch), GetChModSrc(ch)};
}

static void ProgramTrigger(CH_ID ch, const TrigPair& p)
{
    SetRegTrigOutEdge(ch, GetChTrigerOutEdge(ch));
    SetRegChTrigType(ch, p.src, GetChModSrcExtEdge(ch));
}

void SetPortTrigFSK(CH_ID ch)
{
    int counterOn = CoreIsCounterOpen();
    if (counterOn) {
        // The test has to come before the two clears, which would otherwise hide that an output
        // was in use and suppress the message.
        if (SysRunParam.CHData[CH1].TrigerOut == 1 || SysRunParam.CHData[CH2].TrigerOut == 1)
            CoreSetTip(TI_Err_CH_Using);
        Settle(SysRunParam.CHData[CH1].TrigerOut, 0);
        Settle(SysRunParam.CHData[CH2].TrigerOut, 0);
    }
    // The pair of ch is taken before the arbitration because TakePair can switch ch to the
    // external source, which VerdictTrogIO must see. The other channel's pair is taken afterwards,
    // to pick up what it lost: with CH1 sweeping with its trigger output on and CH2 in externally
    // keyed FSK, a call for CH1 sets CH2 to internal before CH2 is read.
    TrigPair mine = TakePair(ch);
    VerdictTrogIO(ch);
    ProgramTrigger(ch, mine);
    CH_ID other = OtherCh(ch);
    TrigPair theirs = TakePair(other);
    ProgramTrigger(other, theirs);
    // The routing call takes its arguments in fixed channel order, so for CH2 as ch the pairs
    // swap: p1 is theirs and p2 is mine.
    const TrigPair& p1 = ch == CH1 ? mine : theirs;
    const TrigPair& p2 = ch == CH1 ? theirs : mine;
    SetRegChTRIG_FSK_SEL(counterOn, p1.trigOut, p2.trigOut, p1.src, p2.src);
}
