// DDS channel register programming.
#include "FPGA/FpgaChannel.h"

#include "App/ParamAccess.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/ModeMap.h"
#include "Hardware/BoardServices.h"
#include "Hardware/HardwareLimits.h"
#include "platform/Log.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"
#include "Hardware/OutputLevel.h"

#include <cmath>
#include <cstdio>

// Turns a channel's settings, such as frequency, phase, modulation depth, pulse edges and burst
// timing, into fixed-point words and writes them to its registers. The setters compute a word
// through Step, Trunc or a phase or rate helper and hand it to WriteChWord or WriteChByte, which
// drop invalid channels and look the address up through Reg. Frequency and phase setters also
// refresh the other channel when the two are coupled. The last relay code and output switch are
// remembered per channel, so that relays move under mute and a repeated switch request is dropped.
static constexpr double kPow48 = 281474976710656.0;  // 2^48
static constexpr double kPow47 = 140737488355328.0;  // 2^47

// One list serves both channels, so their columns cannot drift apart. A new register has to go in
// at its ascending address, or the static_assert below stops the build.
#define CH_ROW(o)                                                                              \
    {o + CH1_WORK_MODE, o + CH1_MODULA_WAVE_SEL, o + CH1_SIGNAL_SEL, o + CH1_SIGNAL_PHASE_INC, \
     o + CH1_PHASE_OFFSET, o + CH1_PHASE_OFFSET2, o + CH1_PHASE_OFFSET3, o + CH1_PHASE_OFFSET4, \
     o + CH1_FREQ_SWEEP_STOP, o + CH1_MODULA_INC, o + CH1_MODULA_DEGREE, o + CH1_TRI_RISE_STEP, \
     o + CH1_TRI_FALL_STEP, o + CH1_PULSE_RISE_POINT, o + CH1_PULSE_HIGH_POINT,                 \
     o + CH1_PULSE_FALL_POINT, o + CH1_PULSE_REDGE_OFFSET, o + CH1_PULSE_FEDGE_OFFSET,          \
     o + CH1_RSTEP_SHIFT, o + CH1_FSTEP_SHIFT, o + CH1_PULSE_RISE_STEP, o + CH1_PULSE_FALL_STEP, \
     o + CH1_OSK_FAC, o + CH1_WAVE_NUM, o + CH1_BURST_MODE, o + CH1_SWEEP_SEL, o + CH1_TRIG_TYPE, \
     o + CH1_CNT_ATTEN, o + CH1_TRIG_OUT, o + CH1_ON_OFF, o + CH1_VOL_ADJ_QUOT, o + CH1_REVERSE, \
     o + CH1_DDR_PLAY, o + CH1_PN_SEL_EN, o + CH1_QAM_MODE, o + CH1_SEL_Square,                 \
     o + CH1_SWEEP_IS_UP, o + CH1_SWEEP_DELTA, o + CH1_BURST_DELAY, o + CH1_MERGE_EN,           \
     o + CH1_MERGE_VOL}
constexpr uint16_t ChConfFpgaReg[2][CH_REG_COUNT] = {CH_ROW(0), CH_ROW(FPGA_CH_REG_STRIDE)};
#undef CH_ROW

// The table follows the register map: channel 1's addresses ascend within
// its block from CH1_WORK_MODE to CH1_MERGE_VOL, and each channel-2 address
// is its channel-1 address plus the stride.
static constexpr bool TableFollowsRegMap()
{
    if (ChConfFpgaReg[0][0] != CH1_WORK_MODE || ChConfFpgaReg[0][CH_REG_COUNT - 1] != CH1_MERGE_VOL)
        return false;
    for (int i = 0; i < CH_REG_COUNT; ++i) {
        // Staying below the stride keeps the index in MakeRegColumns within its array, and strict
        // ascent rules out two columns with one address.
        if (ChConfFpgaReg[0][i] >= FPGA_CH_REG_STRIDE || (i > 0 && ChConfFpgaReg[0][i] <= ChConfFpgaReg[0][i - 1]))
            return false;
        if (ChConfFpgaReg[1][i] != ChConfFpgaReg[0][i] + FPGA_CH_REG_STRIDE)
            return false;
    }
    return true;
}
static_assert(TableFollowsRegMap(), "ChConfFpgaReg follows FPGA_REG_ADDR_CHANNEL1");

// Column of ChConfFpgaReg for each channel-1 address (-1: no register).
struct RegColumns {
    // Signed so that -1 can mark a gap; column numbers up to 127 fit.
    int8_t of[FPGA_CH_REG_STRIDE];
};
static constexpr RegColumns MakeRegColumns()
{
    RegColumns c{};
    for (int a = 0; a < FPGA_CH_REG_STRIDE; ++a)
        c.of[a] = -1;
    for (int i = 0; i < CH_REG_COUNT; ++i)
        c.of[ChConfFpgaReg[0][i]] = static_cast<int8_t>(i);
    return c;
}
static constexpr RegColumns kRegColumn = MakeRegColumns();

// Last relay code and output switch written per channel; 0xFF none yet.
static const uint8_t kNoneWritten = 0xFF;
// Relay codes use four bits, 0 to 15, so 0xFF differs from each of them and the first code after a
// reset counts as a change.
static uint8_t s_lastATT[2] = {kNoneWritten, kNoneWritten};
static uint8_t s_lastOnOff[2] = {kNoneWritten, kNoneWritten};

void FpgaChannelReset()
{
    s_lastATT[0] = s_lastATT[1] = kNoneWritten;
    s_lastOnOff[0] = s_lastOnOff[1] = kNoneWritten;
}
KRV_POWER_UP_RESET(Core, FpgaChannelReset);

static bool ValidCh(CH_ID ch)
{
    return ch == CH1 || ch == CH2;
}

static uint16_t Reg(CH_ID ch, FPGA_REG_ADDR_CHANNEL1 r)
{
    // Callers check ch beforehand. r must be a register in the table, since a gap would give
    // column -1.
    return ChConfFpgaReg[ch][kRegColumn.of[r]];
}

// Non-negative double to unsigned by truncation; negative and NaN give 0,
// values beyond the range the largest word.
static uint64_t Trunc(double v)
{
    if (!(v > 0)) return 0;
    // As a double this literal is 2^64, so whatever passes the test fits the cast, which would be
    // undefined beyond the range.
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

static uint64_t Step(double f)
{
    return Trunc(CalcFreToStep(f, FPGA_REF_CLOCK));
}

// bytes of value, least significant first.
static void WriteWord(uint16_t addr, uint64_t value, uint32_t bytes)
{
    // bytes must not exceed 8. Higher bits of value are dropped: 0x123456 with 3 bytes goes out as
    // 0x56, 0x34, 0x12.
    uint8_t b[8];
    for (uint32_t i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
    WriteFPGAParam(addr, b, bytes);
}

static void WriteChWord(CH_ID ch, FPGA_REG_ADDR_CHANNEL1 r, uint64_t value, uint32_t bytes)
{
    if (!ValidCh(ch)) return;
    WriteWord(Reg(ch, r), value, bytes);
}

static void WriteChByte(CH_ID ch, FPGA_REG_ADDR_CHANNEL1 r, uint8_t value)
{
    if (!ValidCh(ch)) return;
    WriteFPGAByte(Reg(ch, r), value);
}

// Brings an angle into 0 to 360: 450 becomes 90, and -450 becomes -90 and then 270. Exactly 360 is
// kept, so it maps to the full-scale phase word rather than to 0.
static double Fold(double p)
{
    if (p > 360 || p < -360) p = std::fmod(p, 360);
    if (p < 0) p += 360;
    return p;
}


// The phase increment per clock on a scale where 2^48 is one period. A quarter of RefClock gives
// 2^46. Rounding up keeps a very low positive frequency from becoming 0.
double CalcFreToStep(double fre, double RefClock)
{
    return std::ceil(fre * kPow48 / RefClock);
}

void SetRegChWorkMode(CH_ID ch, uint8_t value)
{
    WriteChByte(ch, CH1_WORK_MODE, value);
}

// Writes when coupling is on and follow is 1, or follow is 0 with frequency coupling chosen. It
// writes the register directly, because going through SetRegChFreq would make the two channels
// call each other without end.
void SetRegChCouplingFreq(CH_ID ch, double freq)
{
    uint8_t coupling = GetCouplingOnOff(CHSys);
    uint8_t follow = GetChFollow(CHSys);
    if ((follow == 1 && coupling) || (follow == 0 && coupling && GetCouplingTypeFreq(CHSys)))
        WriteChWord(ch, CH1_SIGNAL_PHASE_INC, Step(freq), 6);
}

void SetRegChFreq(CH_ID ch, double freq)
{
    if (!ValidCh(ch)) return;
    WriteChWord(ch, CH1_SIGNAL_PHASE_INC, Step(freq), 6);
    // The other channel is given its own GetChFrequency value, not a copy of freq, so the coupled
    // value has to be in place before this call.
    SetRegChCouplingFreq(OtherCh(ch), GetChFrequency(OtherCh(ch)));
}

void SetRegChSweepStopFreq(CH_ID ch, double freq)
{
    WriteChWord(ch, CH1_FREQ_SWEEP_STOP, Step(freq), 6);
}

// Shares its register with the sweep stop frequency; whichever setter ran last wins.
void SetRegChFSKFreq(CH_ID ch, double freq)
{
    WriteChWord(ch, CH1_FREQ_SWEEP_STOP, Step(freq), 6);
}

void SetRegChSweepUpMode(CH_ID ch, uint8_t IsUP)
{
    WriteChByte(ch, CH1_SWEEP_IS_UP, IsUP);
}

void SetRegChSweepFreqDelta(CH_ID ch, double delta)
{
    WriteChWord(ch, CH1_SWEEP_DELTA, Step(delta), 6);
}

void SetRegChSweepFreq(CH_ID ch, double start, double stop)
{
    SetRegChFreq(ch, start);
    SetRegChSweepStopFreq(ch, stop);
    SetRegChSweepUpMode(ch, stop > start);
    // Step turns negative values into 0, so direction and distance are written separately: 2000
    // down to 500 gives up flag 0 and delta 1500.
    SetRegChSweepFreqDelta(ch, std::fabs(stop - start));
}

// A full turn is 2^32 - 1, and fractions are cut off: 180 degrees gives 2147483647.
static uint64_t PhaseWord32(double phase)
{
    return Trunc(Fold(phase) * 4294967295.0 / 360);
}

// Follows the rule of SetRegChCouplingFreq with the phase flag, and likewise avoids calling
// SetRegChPhase, which calls back here.
void SetRegChCouplingPhase(CH_ID ch, double phase)
{
    uint8_t coupling = GetCouplingOnOff(CHSys);
    uint8_t follow = GetChFollow(CHSys);
    if ((follow == 1 && coupling) || (follow == 0 && coupling && GetCouplingTypePhase(CHSys)))
        WriteChWord(ch, CH1_PHASE_OFFSET, PhaseWord32(phase), 4);
}

void SetRegChPhase(CH_ID ch, double phase)
{
    if (!ValidCh(ch)) return;
    WriteChWord(ch, CH1_PHASE_OFFSET, PhaseWord32(phase), 4);
    SetRegChCouplingPhase(OtherCh(ch), GetChPhase(OtherCh(ch)));
}

// The 16-bit counterpart for the extra phases: 90 degrees gives 16383, cut from 16383.75.
static uint64_t PhaseWord16(double phase)
{
    return Trunc(Fold(phase) * 65535.0 / 360);
}

void SetRegChPhase2(CH_ID ch, double phase)
{
    WriteChWord(ch, CH1_PHASE_OFFSET2, PhaseWord16(phase), 2);
}

void SetRegChPhase3(CH_ID ch, double phase)
{
    WriteChWord(ch, CH1_PHASE_OFFSET3, PhaseWord16(phase), 2);
}

void SetRegChPhase4(CH_ID ch, double phase)
{
    WriteChWord(ch, CH1_PHASE_OFFSET4, PhaseWord16(phase), 2);
}

void SetRegChModFreq(CH_ID ch, double freq)
{
    WriteChWord(ch, CH1_MODULA_INC, Step(freq), 6);
}

// 100 percent is 2^47, so a depth of 50 gives 2^46.
void SetRegChModDepth(CH_ID ch, double depth)
{
    WriteChWord(ch, CH1_MODULA_DEGREE, Trunc(std::ceil(depth * kPow47 / 100)), 6);
}

void SetRegChSumModDepth(CH_ID ch, double depth)
{
    // Scaled to 2^47 - 1 so that 100 percent gives 0x7FFFFFFFFFFF and leaves bit 47 clear.
    // SetRegChDSBAMDepth writes that same word as a constant.
    WriteChWord(ch, CH1_MODULA_DEGREE, Trunc(std::ceil(depth * (kPow47 - 1) / 100)), 6);
}

void SetRegChDSBAMDepth(CH_ID ch)
{
    WriteChWord(ch, CH1_MODULA_DEGREE, 0x7FFFFFFFFFFFull, 6);
}

// The depth, frequency, phase and duty setters share CH1_MODULA_DEGREE, each with its own scale,
// so the setter matching the active modulation must be the last to write.
void SetRegChModFreqDev(CH_ID ch, double FreqDev)
{
    WriteChWord(ch, CH1_MODULA_DEGREE, Step(FreqDev), 6);
}

void SetRegChModPhaseDev(CH_ID ch, double PhaseDev)
{
    // Folding comes first, so a deviation of 450 degrees counts as 90 and gives 2^45.
    WriteChWord(ch, CH1_MODULA_DEGREE, Trunc(Fold(PhaseDev) * kPow47 / 360), 6);
}

void SetRegChModDutyDev(CH_ID ch, double PhaseDev)
{
    // Uses the scale of the pulse positions in EdgePoints, where a whole period is 2^48: 25
    // percent gives 2^46.
    WriteChWord(ch, CH1_MODULA_DEGREE, Trunc(PhaseDev * kPow48 / 100), 6);
}

void SetRegChModWave(CH_ID ch, uint8_t modwave)
{
    WriteChByte(ch, CH1_MODULA_WAVE_SEL, modwave);
}

void SetRegChBaseWave(CH_ID ch, uint8_t basewave)
{
    if (!ValidCh(ch)) return;
    // In this case basewave is ignored and CH1_SIGNAL_SEL carries a frequency range flag instead.
    // SetRegChFreq does not update it, so this setter has to run again when the frequency crosses
    // 10 MHz.
    if (GetRealFPGAMode(ch) == FPGA_WORK_Base && IsAnalogSqureWave(ch)) {
        WriteChByte(ch, CH1_SEL_Square, 1);
        WriteChByte(ch, CH1_SIGNAL_SEL, GetChFrequency(ch) < 10e6 ? 1 : 0);
    } else {
        WriteChByte(ch, CH1_SEL_Square, 0);
        WriteChByte(ch, CH1_SIGNAL_SEL, basewave);
    }
}

void SetRegChTRISymmetry(CH_ID ch, double symmetry)
{
    uint64_t r = Trunc(symmetry * 8192 / 100);
    // Both slopes keep at least one of the 8192 points, so neither division below is by zero.
    // Symmetry 50 gives 4096 points and step 7 on both sides; symmetry 100 gives rise 8191 with
    // step 3 and fall 1 with step 32760.
    uint16_t rise = static_cast<uint16_t>(r > 8191 ? 8191 : r);
    if (rise == 0) rise = 1;
    uint16_t fall = static_cast<uint16_t>(8192 - rise);
    WriteChWord(ch, CH1_TRI_RISE_STEP, 32760 / rise, 2);
    WriteChWord(ch, CH1_TRI_FALL_STEP, 32760 / fall, 2);
}

void SetRegChSweepSel(CH_ID ch, uint8_t IsSweep)
{
    WriteChByte(ch, CH1_SWEEP_SEL, IsSweep);
}

void SetRegBurstMode(CH_ID ch, uint8_t BurstType, uint8_t polarity)
{
    // Types 0 and 1 take no polarity; from 2 on it is added, so type 2 with polarity 1 writes 3.
    WriteChByte(ch, CH1_BURST_MODE, static_cast<uint8_t>(BurstType < 2 ? BurstType : BurstType + polarity));
}

void SetRegBurstCyss(CH_ID ch, uint32_t BurstCycles)
{
    // The register takes two bytes, so without this limit 65536 cycles would be written as 0.
    if (BurstCycles > 0xFFFF) {
        LOG_WARN(kLogFpga, "SetRegBurstCyss: %u cycles exceed the register, 65535 programmed\n",
                 BurstCycles);
        BurstCycles = 0xFFFF;
    }
    WriteChWord(ch, CH1_WAVE_NUM, BurstCycles, 2);
}

// A 48-bit rate word: a time shorter than one clock period (whose word
// would not fit) saturates at the largest word instead of wrapping.
static uint64_t RateWord(double seconds)
{
    static constexpr uint64_t kWord48Max = (1ull << 48) - 1;
    // The increment per clock that covers 2^48 in the given time. Zero, negative and NaN times
    // give 0.
    const uint64_t w = seconds > 0 ? Trunc(kPow48 / seconds / FPGA_REF_CLOCK) : 0;
    return w > kWord48Max ? kWord48Max : w;
}

void SetRegBurstDelay(CH_ID ch, double Delay)
{
    WriteChWord(ch, CH1_BURST_DELAY, RateWord(Delay), 6);
}

void SetRegOscTime(CH_ID ch, double OscTime)
{
    WriteChWord(ch, CH1_OSK_FAC, RateWord(OscTime), 6);
}

void SetRegChTrigType(CH_ID ch, uint8_t TrigType, uint8_t edge)
{
    // External triggering writes 1 or 2 for edge 0 or 1, which leaves 3 for manual and 0 for the
    // other sources.
    uint8_t v = TrigType == MS_External ? static_cast<uint8_t>(edge + 1) : TrigType == MS_Manual ? 3 : 0;
    WriteChByte(ch, CH1_TRIG_TYPE, v);
}

void SetRegTrigOutEdge(CH_ID ch, uint8_t fallRise)
{
    WriteChByte(ch, CH1_TRIG_OUT, fallRise);
}

void SetRegChVolFineAdj(CH_ID ch, uint16_t amp)
{
    WriteChWord(ch, CH1_VOL_ADJ_QUOT, amp, 2);
}

void SetRegChReverse(CH_ID ch, uint8_t Reverse)
{
    WriteChByte(ch, CH1_REVERSE, Reverse);
}

void SetRegDDRPlay(CH_ID ch, uint8_t play)
{
    WriteChByte(ch, CH1_DDR_PLAY, play);
}

void SetRegChPN(CH_ID ch, uint8_t PN)
{
    WriteChByte(ch, CH1_PN_SEL_EN, PN);
}

void SetRegChQamMap(CH_ID ch, uint8_t map)
{
    WriteChByte(ch, CH1_QAM_MODE, map);
}

void SetChMergeEn(CH_ID ch, uint8_t En)
{
    WriteChByte(ch, CH1_MERGE_EN, En);
}

void SetChMergeVol(CH_ID ch, uint16_t value)
{
    WriteChWord(ch, CH1_MERGE_VOL, value, 2);
}

void SetRegChATT(CH_ID ch, uint8_t att)
{
    if (!ValidCh(ch)) return;
    // Reorders the four attenuator bits for the relay wiring: bit 3 goes to 1, bit 2 to 3, bit 1
    // to 2, and bit 0 stays. An att of 6 gives code 12.
    uint8_t code = static_cast<uint8_t>(((att & 8) >> 2) | ((att & 4) << 1) | ((att & 2) << 1) |
                                        (att & 1));
    // The mute sequence costs over 10 ms, so it runs only for a changed code with the output on;
    // otherwise the code is written straight away.
    if (code != s_lastATT[ch] && GetChOnOff(ch)) {
        // Mute while the relays move, with a calibrated 0 V in the new range.
        SetRegChVolFineAdj(ch, 0);
        SetOffset(ch, att, 0, 0, 0);
        WriteChByte(ch, CH1_ON_OFF, 0);
        Sleepms(2);
        WriteChByte(ch, CH1_CNT_ATTEN, code);
        Sleepms(8);
        // The switch returns to on without passing through SetRegChOnOff, so its remembered state
        // still holds. The fine amplitude is left at 0 here, and the caller has to write it again.
        WriteChByte(ch, CH1_ON_OFF, 1);
    } else {
        WriteChByte(ch, CH1_CNT_ATTEN, code);
    }
    s_lastATT[ch] = code;
}

void SetRegChOnOff(CH_ID ch, uint8_t OnOff)
{
    static uint32_t config = 0;
    // A reload loses the switch register, so a request equal to the remembered state must not be
    // dropped afterwards.
    if (config != FpgaConfigCount()) {  // a new configuration: nothing applied yet
        config = FpgaConfigCount();
        s_lastOnOff[0] = s_lastOnOff[1] = 0xFF;
    }
    if (!ValidCh(ch) || OnOff == s_lastOnOff[ch]) return;
    s_lastOnOff[ch] = OnOff;
    if (OnOff) {
        LOG_INFO(kLogFpga, "open ch \r");
        // Polarity is set before the output opens. The work mode, which closing leaves at
        // FPGA_WORK_DC, is written only after the switch has had time to act.
        SetRegChReverse(ch, GetChChInversion(ch));
        CleanChannelProtect();
        WriteChByte(ch, CH1_ON_OFF, OnOff);
        delayus(1000);
        CleanChannelProtect();
        SetRegChWorkMode(ch, static_cast<uint8_t>(GetFPGAMode(ch)));
    } else {
        LOG_INFO(kLogFpga, "close ch \r");
        // The output is cut first, then level and mode are parked. Opening restores the mode but
        // not the amplitude, which needs its own SetRegChVolFineAdj call.
        WriteChByte(ch, CH1_ON_OFF, 0);
        SetRegChVolFineAdj(ch, 0);
        SetRegChWorkMode(ch, FPGA_WORK_DC);
    }
}

// Edge offset: mantissa and shift count of an edge of t seconds.
static void EdgeOffset(double t, double f, double scale, double damping, uint32_t& mantissa,
                       uint8_t& shift)
{
    mantissa = 0;
    shift = 0;
    // damping is counted in clock periods and lengthens the edge by that much; pulses pass 0, the
    // sync signal 0.6875.
    double x = (t + damping / FPGA_REF_CLOCK) * CalcFreToStep(f, FPGA_REF_CLOCK);
    if (!(x > 0)) return;
    double e = scale / FPGA_REF_CLOCK / x;
    // Doubles e until it reaches 65536, so small values keep their precision: 1000 becomes 128000
    // with shift 7. A value already that large keeps shift 0, and the limit of 255 keeps shift
    // within its byte.
    while (e < 65536 && e > 0 && shift < 255) {
        e *= 2;
        ++shift;
    }
    mantissa = static_cast<uint32_t>(Trunc(e));
}

// Rising point, start and end of the falling edge of a period of f hertz.
static void EdgePoints(double f, double duty, double er, double ef, uint64_t& rise,
                       uint64_t& high, uint64_t& fall)
{
    // Positions are fractions of the period times 2^48. With edges of a tenth of the period and
    // duty 50, the rise ends at 0.1 and the fall runs from 0.5 to 0.6, so duty is measured between
    // the middles of the edges.
    double epr = er * kPow48 * f, epf = ef * kPow48 * f;
    rise = Trunc(epr);
    high = Trunc(duty * kPow48 / 100 + epr / 2 - epf / 2);
    fall = Trunc(duty * kPow48 / 100 + epr / 2 + epf / 2);
}

void SetPulseParam(CH_ID ch, double _freq, double _duty, double _rise, double _fall)
{
    if (!ValidCh(ch)) return;
    double edgeMin = HBW.EdgeTimeMin;
    // Dividing by 0.8 stretches the requested time to the whole ramp, 8 ns becoming 10 ns, before
    // the correction by the hardware's minimum edge time.
    double er = _rise / 0.8 - 0.25 * edgeMin + 1.5e-9;
    double ef = _fall / 0.8 - 0.25 * edgeMin + 1.5e-9;
    uint64_t rise, high, fall;
    EdgePoints(_freq, _duty, er, ef, rise, high, fall);
    WriteChWord(ch, CH1_PULSE_RISE_POINT, rise, 6);
    WriteChWord(ch, CH1_PULSE_HIGH_POINT, high, 6);
    WriteChWord(ch, CH1_PULSE_FALL_POINT, fall, 6);
    uint32_t m;
    uint8_t s;
    // m and s are reused for the falling edge, so both rising-edge registers must be written
    // before the next EdgeOffset call.
    EdgeOffset(er, _freq, 67108864.0, 0, m, s);
    WriteChWord(ch, CH1_PULSE_REDGE_OFFSET, m, 3);
    WriteChByte(ch, CH1_RSTEP_SHIFT, s);
    EdgeOffset(ef, _freq, 67108864.0, 0, m, s);
    WriteChWord(ch, CH1_PULSE_FEDGE_OFFSET, m, 3);
    WriteChByte(ch, CH1_FSTEP_SHIFT, s);
    // The amount added per clock to cross 2^48 within the edge: an edge of 100 clocks gives 2^48 /
    // 100, cut to 2814749767106.
    WriteChWord(ch, CH1_PULSE_RISE_STEP, Trunc(kPow48 / FPGA_REF_CLOCK / er), 6);
    WriteChWord(ch, CH1_PULSE_FALL_STEP, Trunc(kPow48 / FPGA_REF_CLOCK / ef), 6);
}

void SetSyncParam(CH_ID ch, double _freq)
{
    // The selector is written whatever ch is, but the timing registers follow only the selected
    // channel. A call for the other channel leaves them as they were.
    uint8_t sel = GetChSYNC_OnOffInv(CH1);
    WriteFPGAByte(SYNC_SEL, sel);
    if (sel != ch) return;
    // Above 10 MHz the sync frequency is halved until it fits: 60 MHz ends at 7.5 MHz.
    double f = _freq;
    while (f > 10e6) f /= 2;
    WriteWord(SYNC_FREQ, Step(f), 6);
    // The edge time is fixed. At the 10 MHz limit it takes 0.1875 of the period, so both edges fit
    // beside the flat parts.
    const double edge = 1.875e-8;
    uint64_t rise, high, fall;
    EdgePoints(f, 50, edge, edge, rise, high, fall);
    WriteWord(SYNC_RISE_POINT, rise, 6);
    WriteWord(SYNC_HIGH_POINT, high, 6);
    WriteWord(SYNC_FALL_POINT, fall, 6);
    uint32_t m;
    uint8_t s;
    // Both edges have the same length, so one mantissa and shift serve the rising and the falling
    // registers.
    EdgeOffset(edge, f, 33554432.0, 0.6875, m, s);
    WriteWord(SYNC_REDGE_OFFSET, m, 3);
    WriteFPGAByte(SYNC_RSTEP_SHIFT, s);
    WriteWord(SYNC_FEDGE_OFFSET, m, 3);
    WriteFPGAByte(SYNC_FSTEP_SHIFT, s);
    uint64_t step = Trunc(33554432.0 / FPGA_REF_CLOCK / (edge + 0.6875 / FPGA_REF_CLOCK));
    WriteWord(SYNC_RISE_STEP, step, 4);
    WriteWord(SYNC_FALL_STEP, step, 4);
}

void SetRegChManualTrigOnce()
{
    // Clearing first guarantees a 0 to 1 change even if the previous call left the bits set. Bit 0
    // stands for CH1 and bit 1 for CH2, so both start with one write.
    WriteFPGAByte(MANUAL_TRIG, 0);
    uint8_t v = static_cast<uint8_t>((GetChModSrc(CH1) == MS_Manual ? 1 : 0) |
                                     (GetChModSrc(CH2) == MS_Manual ? 2 : 0));
    WriteFPGAByte(MANUAL_TRIG, v);
}

void SetRegChTRIG_FSK_SEL(int IsOpenConuter, uint8_t ch1TrgOut, uint8_t ch2TrgOut,
                          uint8_t ch1FSK, uint8_t ch2FSK)
{
    // One field holds a single routing, so requests are ranked: counter, trigger output, then FSK
    // input. If both channels ask for a trigger output, CH1 gets it.
    eFskType v;
    if (IsOpenConuter) v = eFSK_IN_COUNTER;
    else if (ch1TrgOut) v = eTRIG_OUT_CH1;
    else if (ch2TrgOut) v = eTRIG_OUT_CH2;
    else if (ch1FSK && ch2FSK) v = eFSK_IN_CH1_CH2;
    else if (ch1FSK) v = eFSK_IN_CH1;
    else if (ch2FSK) v = eFSK_IN_CH2;
    else v = eFSK_IN_COUNTER;
    WriteFPGAByte(FSK_SEL_TYPE, static_cast<uint8_t>(v));
}

static void SyncPulse(uint8_t v)
{
    // Bit 0 is CH1 and bit 1 is CH2; 3 reaches both in one write. The register is left at 0, ready
    // for the next pulse.
    WriteFPGAByte(CH_SYNC_R, v);
    WriteFPGAByte(CH_SYNC_R, 0);
}

void SetSYNCParamAllCH()
{
    AnalogChannel* c1 = pCHData[CH1];
    AnalogChannel* c2 = pCHData[CH2];
    bool on1 = GetChOnOff(CH1) != 0, on2 = GetChOnOff(CH2) != 0;
    bool ch1Changed = c1->UpdateFlag != 0, ch2Changed = c2->UpdateFlag != 0;
    if (on1 && on2 && (ch1Changed || ch2Changed)) {
        // Channels count as related by their output frequencies or, if neither is in WM_Base, by
        // their modulation frequencies. They are then pulsed together, even if only one has
        // changed, so that their relative phase is defined.
        bool related = IsMultipleNum(GetChFrequency(CH1), GetChFrequency(CH2), 1e-6) ||
                       (GetChWorkMode(CH1) != WM_Base && GetChWorkMode(CH2) != WM_Base &&
                        IsMultipleNum(c1->ModFre, c2->ModFre, 1e-6));
        if (related) {
            SyncPulse(3);
            c1->UpdateFlag = 0;
            c2->UpdateFlag = 0;
            return;
        }
    }
    // Pulses at most one channel per call. If both changed but are unrelated, CH1 goes first and
    // CH2 keeps its flag for the next call; a channel that is off keeps its flag too.
    if (on1 && ch1Changed) {
        SyncPulse(1);
        c1->UpdateFlag = 0;
    } else if (on2 && ch2Changed) {
        SyncPulse(2);
        c2->UpdateFlag = 0;
    }
}

bool IsManualTrig(CH_ID ch)
{
    // Relies on the order of the work modes: those after WM_Mod qualify.
    return GetChOnOff(ch) && GetChWorkMode(ch) > WM_Mod && GetChModSrc(ch) == MS_Manual;
}

uint64_t gmCommonDivisor(uint64_t a, uint64_t b)
{
    // Euclid's algorithm: 48 and 36 become 36 and 12, then 12 and 0, giving 12. With b = 0 the
    // result is a.
    while (b) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

static int64_t RoundToUnits(double v, double precision)
{
    double q = v / precision + 0.5;
    // The limits lie just inside the int64_t range, so the cast is defined. NaN and larger values
    // give 0, which IsMultipleNum takes as unrelated.
    if (!(q > -9.2e18 && q < 9.2e18)) return 0;
    return static_cast<int64_t>(q);
}

int IsMultipleNum(double a, double b, double precision)
{
    int64_t sa = RoundToUnits(a, precision), sb = RoundToUnits(b, precision);
    if (sa == 0 || sb == 0) return 0;
    uint64_t A = static_cast<uint64_t>(sa < 0 ? -sa : sa);
    uint64_t B = static_cast<uint64_t>(sb < 0 ? -sb : sb);
    // p becomes the largest power of ten dividing both: 1000 and 1500 at precision 1e-6 shrink to
    // 10 and 15.
    uint64_t p = 1;
    while (A % (p * 10) == 0 && B % (p * 10) == 0) p *= 10;
    A /= p;
    B /= p;
    uint64_t g = gmCommonDivisor(A, B);
    // Rejects pairs in which either number exceeds 100 times the common divisor: 1 and 200 are
    // unrelated, although one divides the other.
    if (g * 100 < A || g * 100 < B) return 0;
    // The divisor equals one of the numbers, so that one divides the other: 1 kHz and 3 kHz shrink
    // to 1 and 3 and are accepted.
    if (g >= A || g >= B) return 1;
    return g > 1 ? 1 : 0;
}
