// DDS channel registers: phase words, word formulas, relays, output switch,
// pulse and sync edges, routing, re-synchronisation and whole programming
// sequences as the journal of the simulated FPGA shows them.
#include "App/ParamAccess.h"
#include "BaseWave/BaseWavePages.h"
#include "Burst/BurstPages.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "Hardware/HardwareLimits.h"
#include "Sweep/SweepPages.h"
#include "ExactStep.h"
#include "FpgaFixture.h"
#include "StdoutCapture.h"

#include <cmath>

using FpgaChannelTest = FpgaFixture;
using Journal = std::vector<std::pair<uint16_t, uint8_t>>;

// A multi-byte word as the journal shows it.
static void Expect(Journal& j, uint16_t addr, uint64_t value, int bytes = 1)
{
    // Bytes go out least significant first to consecutive addresses, one journal entry each:
    // Expect(j, 10, 0x0102, 2) appends {10, 0x02} and {11, 0x01}. With bytes left at 1 a larger
    // value is cut to its low byte. Entries are appended, so the calls must stand in the order in
    // which the registers are written.
    for (int i = 0; i < bytes; ++i)
        j.emplace_back(static_cast<uint16_t>(addr + i), static_cast<uint8_t>(value >> (8 * i)));
}

// The step is f * 2^48 / 160 MHz with the fraction rounded up: 1000 Hz gives 1759218604.44 and the
// register must hold 1759218605. ExactStep is given integers, so a rounding error in the double
// arithmetic under test does not creep into the expected value.
TEST_F(FpgaChannelTest, PhaseStepsAgainstExactArithmetic)
{
    struct Case {
        uint64_t num, den;  // frequency num / den hertz (exact in a double)
    } cases[] = {
        {1, 1}, {1000, 1}, {3, 2}, {1, 4}, {493827, 4}, {1000000, 1}, {10000000, 1},
        {25000000, 1}, {60000000, 1}, {80000000, 1}, {1234567, 1}, {119999999, 1},
        {120000000, 1},  // the widest variant's maximum
    };
    for (const Case& c : cases) {
        double f = static_cast<double>(c.num) / static_cast<double>(c.den);
        SCOPED_TRACE(f);
        for (CH_ID ch : {CH1, CH2}) {
            SetRegChFreq(ch, f);
            // A channel's registers lie in a block of 256 addresses, so CH2's word is at the CH1
            // address plus 256.
            EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC + 256 * ch, 6), ExactStep(c.num, c.den));
        }
        // The doubles can be compared exactly, because a step of at most 48 bits fits a double
        // without loss.
        EXPECT_EQ(CalcFreToStep(f, 160e6), static_cast<double>(ExactStep(c.num, c.den)));
    }
    SimFpgaJournalClear();
    SetRegChFreq(CH2, 1000);
    Journal j;
    // The address is a plain number instead of CH1_SIGNAL_PHASE_INC, so a changed constant shows
    // up here; 259 is 256 for CH2 plus 3.
    Expect(j, 259, 0x000068DB8BADull, 6);
    EXPECT_EQ(Writes(), j);  // AD 8B DB 68 00 00, least significant first
}

// Phases take the angle's share of the full-scale word and drop the fraction: -90 counts as 270,
// and 0.75 * 4294967295 = 3221225471.25 becomes 0xBFFFFFFF, while 360 is full scale and 720 is 0.
// Frequencies use the step of the previous test. Times become a truncated reciprocal, 2^48 /
// (seconds * 160 MHz): 100 s gives 17592, and 7 ns gives 2^48 / 1.12 = 251316943491657.
TEST_F(FpgaChannelTest, WordFormulas)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture; each one names its
        // channel and argument itself.
        void (*set)();
        uint16_t addr;
        int bytes;
        // The modulation depths share one 48-bit register but not one scale: AM at 100 is 2^47,
        // PWM deviation 25 is a quarter of 2^48, and a phase deviation of 90 degrees is a quarter
        // of 2^47. A deviation of -270 gives the same word as 90.
        uint64_t word;
    } cases[] = {
        {"phase -90", [] { SetRegChPhase(CH1, -90); }, CH1_PHASE_OFFSET, 4, 0xBFFFFFFF},
        {"phase 720", [] { SetRegChPhase(CH1, 720); }, CH1_PHASE_OFFSET, 4, 0},
        {"phase 360", [] { SetRegChPhase(CH1, 360); }, CH1_PHASE_OFFSET, 4, 0xFFFFFFFF},
        {"phase -450", [] { SetRegChPhase(CH2, -450); }, 256 + CH1_PHASE_OFFSET, 4, 0xBFFFFFFF},
        {"phase2 180", [] { SetRegChPhase2(CH1, 180); }, CH1_PHASE_OFFSET2, 2, 32767},
        {"phase4 -90", [] { SetRegChPhase4(CH1, -90); }, CH1_PHASE_OFFSET4, 2, 49151},
        {"AM depth 100", [] { SetRegChModDepth(CH1, 100); }, CH1_MODULA_DEGREE, 6, 1ull << 47},
        {"AM depth 50", [] { SetRegChModDepth(CH1, 50); }, CH1_MODULA_DEGREE, 6, 1ull << 46},
        {"SUM depth 100", [] { SetRegChSumModDepth(CH1, 100); }, CH1_MODULA_DEGREE, 6, (1ull << 47) - 1},
        {"DSB-AM", [] { SetRegChDSBAMDepth(CH1); }, CH1_MODULA_DEGREE, 6, 0x7FFFFFFFFFFF},
        {"FM dev 1 kHz", [] { SetRegChModFreqDev(CH1, 1000); }, CH1_MODULA_DEGREE, 6, 1759218605},
        {"PM dev 90", [] { SetRegChModPhaseDev(CH1, 90); }, CH1_MODULA_DEGREE, 6, 1ull << 45},
        {"PM dev -270", [] { SetRegChModPhaseDev(CH1, -270); }, CH1_MODULA_DEGREE, 6, 1ull << 45},
        {"PWM dev 25", [] { SetRegChModDutyDev(CH1, 25); }, CH1_MODULA_DEGREE, 6, 1ull << 46},
        {"mod freq", [] { SetRegChModFreq(CH1, 1000); }, CH1_MODULA_INC, 6, 1759218605},
        {"FSK hop", [] { SetRegChFSKFreq(CH1, 1000); }, CH1_FREQ_SWEEP_STOP, 6, 1759218605},
        {"burst delay 1 s", [] { SetRegBurstDelay(CH1, 1); }, CH1_BURST_DELAY, 6, 1759218},
        {"burst delay 0", [] { SetRegBurstDelay(CH1, 0); }, CH1_BURST_DELAY, 6, 0},
        {"burst delay -1", [] { SetRegBurstDelay(CH1, -1); }, CH1_BURST_DELAY, 6, 0},
        // Below one clock period (6.25 ns) the word saturates, never wraps.
        {"burst delay 1 ns", [] { SetRegBurstDelay(CH1, 1e-9); }, CH1_BURST_DELAY, 6, 0xFFFFFFFFFFFF},
        {"burst delay 3.125 ns", [] { SetRegBurstDelay(CH1, 3.125e-9); }, CH1_BURST_DELAY, 6, 0xFFFFFFFFFFFF},
        {"burst delay 6.25 ns", [] { SetRegBurstDelay(CH1, 6.25e-9); }, CH1_BURST_DELAY, 6, 0xFFFFFFFFFFFF},
        {"burst delay 7 ns", [] { SetRegBurstDelay(CH1, 7e-9); }, CH1_BURST_DELAY, 6, 251316943491657},
        {"burst delay 100 s", [] { SetRegBurstDelay(CH1, 100); }, CH1_BURST_DELAY, 6, 17592},
        {"OSK 1 ms", [] { SetRegOscTime(CH2, 1e-3); }, 256 + CH1_OSK_FAC, 6, 1759218604},
        {"cycles 1000", [] { SetRegBurstCyss(CH1, 1000); }, CH1_WAVE_NUM, 2, 1000},
        {"cycles 65535", [] { SetRegBurstCyss(CH1, 65535); }, CH1_WAVE_NUM, 2, 65535},
        {"cycles 1e6 clamped",
         [] {
             // The capture lives inside the case, so the message can be compared. The register has
             // 16 bits; without the clamp a cast of 1000000 would leave 16960.
             StdoutCapture out;
             SetRegBurstCyss(CH1, 1000000);
             EXPECT_EQ(out.Take(), "SetRegBurstCyss: 1000000 cycles exceed the register, 65535 programmed\n");
         },
         CH1_WAVE_NUM, 2, 65535},
        {"burst N", [] { SetRegBurstMode(CH1, 0, 1); }, CH1_BURST_MODE, 1, 0},
        {"burst inf", [] { SetRegBurstMode(CH1, 1, 1); }, CH1_BURST_MODE, 1, 1},
        {"burst gated +", [] { SetRegBurstMode(CH1, 2, 0); }, CH1_BURST_MODE, 1, 2},
        {"burst gated -", [] { SetRegBurstMode(CH1, 2, 1); }, CH1_BURST_MODE, 1, 3},
        {"trig external rise", [] { SetRegChTrigType(CH1, 1, 0); }, CH1_TRIG_TYPE, 1, 1},
        {"trig external fall", [] { SetRegChTrigType(CH1, 1, 1); }, CH1_TRIG_TYPE, 1, 2},
        {"trig manual", [] { SetRegChTrigType(CH1, 2, 1); }, CH1_TRIG_TYPE, 1, 3},
        {"trig internal", [] { SetRegChTrigType(CH1, 0, 1); }, CH1_TRIG_TYPE, 1, 0},
        {"vol", [] { SetRegChVolFineAdj(CH2, 0xFFFF); }, 256 + CH1_VOL_ADJ_QUOT, 2, 0xFFFF},
        {"merge vol", [] { SetChMergeVol(CH1, 0x1234); }, CH1_MERGE_VOL, 2, 0x1234},
    };
    for (const Case& c : cases) {
        SimFpgaJournalClear();
        c.set();
        Journal j;
        Expect(j, c.addr, c.word, c.bytes);
        // Comparing the whole journal checks the bytes and their order, and also that the call
        // wrote to no other register.
        EXPECT_EQ(Writes(), j) << c.name;
    }
}

TEST_F(FpgaChannelTest, RampSymmetry)
{
    // The pairs fit 32760 divided by the edge's samples out of 8192, truncated: at 25 the rise has
    // 2048 samples, and 32760 / 2048 = 15.99 gives 15, while the fall has 6144 and gives 5. At 0
    // the rise has no samples and takes the whole 32760 in one step; -5 gives the same words as 0.
    struct Case {
        double symmetry;
        uint16_t riseStep, fallStep;
    } cases[] = {{0, 32760, 3}, {100, 3, 32760}, {50, 7, 7}, {25, 15, 5}, {-5, 32760, 3}};
    for (const Case& c : cases) {
        SimFpgaJournalClear();
        SetRegChTRISymmetry(CH1, c.symmetry);
        Journal j;
        Expect(j, CH1_TRI_RISE_STEP, c.riseStep, 2);
        Expect(j, CH1_TRI_FALL_STEP, c.fallStep, 2);
        EXPECT_EQ(Writes(), j) << c.symmetry;
    }
}

// Writes to one channel's registers (the offset DACs of the level chain are
// left out), with their times.
static std::vector<SimFpgaWrite> ChannelWrites(CH_ID ch)
{
    // Whole records are kept, since the delay checks need timeUs, which the address and value
    // pairs of Writes() lack.
    std::vector<SimFpgaWrite> out;
    // The range is half open: for CH2 it takes the addresses 256 to 511.
    for (auto& w : SimFpgaJournal())
        if (w.addr >= 256 * ch && w.addr < 256 * (ch + 1)) out.push_back(w);
    return out;
}

TEST_F(FpgaChannelTest, RelaySwitchSequenceAndDelays)
{
    // The code holds the four bits of att in another order: bit 3 goes to bit 1, bit 2 to bit 3,
    // bit 1 to bit 2, and bit 0 stays. So 0x0B (1011) becomes 0x07 (0111).
    struct Case {
        uint8_t att, code;
    } codes[] = {{0x0B, 0x07}, {0x07, 0x0D}, {0x06, 0x0C}, {0x08, 0x02}, {0x04, 0x08}, {0x00, 0x00}};
    // Output off: the code alone.
    for (const Case& c : codes) {
        SimFpgaJournalClear();
        SetRegChATT(CH2, c.att);
        EXPECT_EQ(Writes(), (Journal{{256 + CH1_CNT_ATTEN, c.code}})) << int(c.att);
    }
    // The setting alone, without SetRegChOnOff, is enough to bring on the mute sequence below. The
    // loop ended on code 0x00, so 0x0B is a change of relays.
    SetChOnOff(CH2, 1);
    // Output on, new code: mute, move the relays, unmute.
    SimFpgaJournalClear();
    SetRegChATT(CH2, 0x0B);
    std::vector<SimFpgaWrite> w = ChannelWrites(CH2);
    Journal got;
    for (auto& x : w) got.emplace_back(x.addr, x.value);
    EXPECT_EQ(got, (Journal{{256 + 97, 0}, {256 + 98, 0}, {256 + CH1_ON_OFF, 0},
                            {256 + CH1_CNT_ATTEN, 0x07}, {256 + CH1_ON_OFF, 1}}));
    // Stops the test before w[2] to w[4] are read from a shorter list.
    ASSERT_EQ(w.size(), 5u);
    // The relays move at least 2 ms after the mute, and the output returns at least 8 ms after the
    // relay code. These are lower bounds, so longer waits pass.
    EXPECT_GE(w[3].timeUs - w[2].timeUs, 2000u);
    EXPECT_GE(w[4].timeUs - w[3].timeUs, 8000u);
    // The same code again: no switching.
    SimFpgaJournalClear();
    SetRegChATT(CH2, 0x0B);
    EXPECT_EQ(Writes(), (Journal{{256 + CH1_CNT_ATTEN, 0x07}}));
}

TEST_F(FpgaChannelTest, OutputSwitchActsOnChangeOnly)
{
    SetChChInversion(CH1, 1);
    SetChOnOff(CH1, 1);
    // Both status bits are set beforehand, so that the writes of 3 to CH_SAFE_CLR have something
    // to clear and the status of 0 below shows that they did.
    SimFpgaSetStatus(CH_SAFE_STATUS, 0x03);
    SetRegChOnOff(CH1, 1);
    // The status is cleared before and after the output goes on, and the work mode is written
    // last.
    Journal on = {{CH1_REVERSE, 1}, {CH_SAFE_CLR, 3}, {CH1_ON_OFF, 1}, {CH_SAFE_CLR, 3},
                  {CH1_WORK_MODE, FPGA_WORK_Base}};
    EXPECT_EQ(Writes(), on);
    EXPECT_EQ(SimFpgaReg(CH_SAFE_STATUS), 0);
    SimFpgaJournalClear();
    SetRegChOnOff(CH1, 1);
    // Repeating the state writes nothing, so the function must remember what it last programmed.
    EXPECT_TRUE(Writes().empty());
    SetRegChOnOff(CH1, 0);
    EXPECT_EQ(Writes(), (Journal{{CH1_ON_OFF, 0}, {97, 0}, {98, 0}, {CH1_WORK_MODE, 9}}));
    // The first call after start acts even for "off".
    SimFpgaJournalClear();
    SetRegChOnOff(CH2, 0);
    // CH1 has been switched on and off by now, yet the first call for CH2 still writes. The
    // remembered state is therefore kept per channel and starts as neither on nor off.
    EXPECT_EQ(Writes().size(), 4u);
}

TEST_F(FpgaChannelTest, PulseEdges)
{
    SetPulseParam(CH1, 1e6, 50, 10e-9, 10e-9);
    // The points are fractions of the period scaled to 2^48. The 10 ns asked for become an edge of
    // 12.25 ns, which is 0.01225 of 1 us. The high point is half of 2^48 for duty 50, and the fall
    // point is the high point plus the edge.
    EXPECT_EQ(RegValue(CH1_PULSE_RISE_POINT, 6), 3448068464705ull);
    EXPECT_EQ(RegValue(CH1_PULSE_HIGH_POINT, 6), 140737488355328ull);
    EXPECT_EQ(RegValue(CH1_PULSE_FALL_POINT, 6), 144185556820033ull);
    // The offset is the reciprocal of the edge's fraction with a binary scale: 1 / 0.01225 * 1024
    // = 83591.8, truncated. The shift follows the scale: the 1 kHz square further down has 1 /
    // 0.00001225 = 81632 unscaled and a shift of 22, ten less than here.
    EXPECT_EQ(RegValue(CH1_PULSE_REDGE_OFFSET, 3), 83591u);
    EXPECT_EQ(RegValue(CH1_RSTEP_SHIFT, 1), 32u);
    EXPECT_EQ(RegValue(CH1_PULSE_FEDGE_OFFSET, 3), 83591u);
    EXPECT_EQ(RegValue(CH1_FSTEP_SHIFT, 1), 32u);
    // The step follows from the edge's duration, not from the frequency: 12.25 ns is 1.96 clock
    // periods of 6.25 ns, and 2^48 / 1.96 = 143609681995232.
    EXPECT_EQ(RegValue(CH1_PULSE_RISE_STEP, 6), 143609681995232ull);
    EXPECT_EQ(RegValue(CH1_PULSE_FALL_STEP, 6), 143609681995232ull);
    std::vector<uint16_t> order;
    for (auto& w : SimFpgaJournal()) order.push_back(w.addr);
    // Three points of 6 bytes fill entries 0 to 17, so 18 starts the rising offset, 21 is its
    // shift and 22 starts the falling offset. The size is asserted first because the checks below
    // index the list.
    ASSERT_EQ(order.size(), 6u * 3 + 3 + 1 + 3 + 1 + 6 * 2);
    EXPECT_EQ(order[18], CH1_PULSE_REDGE_OFFSET);
    EXPECT_EQ(order[21], CH1_RSTEP_SHIFT);
    EXPECT_EQ(order[22], CH1_PULSE_FEDGE_OFFSET);

    // A falling edge longer than the high time: the start of the falling
    // edge would be negative and is programmed as 0.
    SetPulseParam(CH2, 1e6, 0.1, 8e-9, 500e-9);
    // Duty 0.1 at 1 MHz is a high time of 1 ns, against a falling edge of 500 ns.
    EXPECT_EQ(RegValue(256 + CH1_PULSE_HIGH_POINT, 6), 0u);
    // Edges that come out non-positive give zero offsets and shifts.
    SetPulseParam(CH2, 1e6, 50, 0, 0);
    // The words for CH1 imply a shortest edge of 7 ns, as 10 / 0.8 - 7 / 4 + 1.5 = 12.25. An edge
    // of 0 then comes to -0.25 ns, which has no usable reciprocal.
    EXPECT_EQ(RegValue(256 + CH1_PULSE_REDGE_OFFSET, 3), 0u);
    EXPECT_EQ(RegValue(256 + CH1_RSTEP_SHIFT, 1), 0u);
    EXPECT_EQ(RegValue(256 + CH1_PULSE_RISE_STEP, 6), 0u);
}

TEST_F(FpgaChannelTest, SyncOutput)
{
    // The pairs fit a frequency halved until it is at most 10 MHz: 25 becomes 12.5 and then 6.25,
    // 20 becomes 10, and 10 stays.
    struct Case {
        double f, programmed;
    } cases[] = {{25e6, 6.25e6}, {20e6, 10e6}, {10e6, 10e6}, {1000, 1000}};
    // From here the sync follows CH2, which reads back as 1 in SYNC_SEL.
    SetChSYNC_OnOffInv(CH1, CH2);
    for (const Case& c : cases) {
        SetSyncParam(CH2, c.f);
        EXPECT_EQ(RegValue(SYNC_FREQ, 6), static_cast<uint64_t>(CalcFreToStep(c.programmed, 160e6)))
            << c.f;
    }
    // Programmed again because the loop ended at 1000 Hz. The output runs at 6.25 MHz, a period of
    // 160 ns.
    SetSyncParam(CH2, 25e6);
    EXPECT_EQ(SimFpgaReg(SYNC_SEL), 1);
    // This is 0.1171875 of 2^48, or 18.75 ns of the 160 ns period, three clock periods. The fall
    // point is again the high point plus the edge.
    EXPECT_EQ(RegValue(SYNC_RISE_POINT, 6), 32985348833280ull);
    EXPECT_EQ(RegValue(SYNC_HIGH_POINT, 6), 140737488355328ull);
    EXPECT_EQ(RegValue(SYNC_FALL_POINT, 6), 173722837188608ull);
    EXPECT_EQ(RegValue(SYNC_REDGE_OFFSET, 3), 113743u);
    EXPECT_EQ(RegValue(SYNC_RSTEP_SHIFT, 1), 37u);
    EXPECT_EQ(RegValue(SYNC_FEDGE_OFFSET, 3), 113743u);
    // The sync's step registers are read as 4 bytes, where the channel's pulse steps take 6.
    EXPECT_EQ(RegValue(SYNC_RISE_STEP, 4), 9099506u);
    EXPECT_EQ(RegValue(SYNC_FALL_STEP, 4), 9099506u);
    // The sync follows the other channel: only the select is written.
    SimFpgaJournalClear();
    SetSyncParam(CH1, 1000);
    EXPECT_EQ(Writes(), (Journal{{SYNC_SEL, 1}}));
}

TEST_F(FpgaChannelTest, IntegerRatio)
{
    // The flag does not depend on the reduced ratio alone: 2000 to 3000 and 4000 to 6000 are both
    // 2 to 3, but expect 0 and 1. Zero and 1e-7, which is less than the 1e-6 passed as third
    // argument, count as unrelated.
    struct Case {
        double a, b;
        int related;
    } cases[] = {{1000, 3000, 1}, {2000, 3000, 0}, {4000, 6000, 1}, {1, 100, 1}, {1, 1000, 0},
                 {1000, 1500, 1}, {0, 1000, 0}, {1e-7, 1000, 0}, {1000, 1000, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(IsMultipleNum(c.a, c.b, 1e-6), c.related) << c.a << " " << c.b;
    EXPECT_EQ(gmCommonDivisor(12, 18), 6u);
}

TEST_F(FpgaChannelTest, ResynchronisationPulses)
{
    // In the pulse, bit 0 stands for CH1 and bit 1 for CH2. Related frequencies restart both
    // channels even if one flag is set, hence 3. With unrelated ones and both flags set, one call
    // pulses CH1 and leaves CH2's flag pending. With CH1 off there is no pulse, and its flag stays
    // set.
    struct Case {
        double f1, f2;
        uint8_t on1, on2;
        uint32_t flag1, flag2;
        uint8_t pulse;  // 0: none
        uint32_t left1, left2;
    } cases[] = {
        {1000, 1500, 1, 1, 1, 0, 3, 0, 0},
        {1, 1000, 1, 1, 1, 1, 1, 0, 1},
        {1, 1000, 1, 1, 0, 2, 2, 0, 0},
        {1000, 3000, 0, 1, 1, 0, 0, 1, 0},
        {1000, 3000, 1, 1, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f1 << "/" << c.f2);
        SysRunParam.CHData[0].Frequency = c.f1;
        SysRunParam.CHData[1].Frequency = c.f2;
        SysRunParam.CHData[0].OnOff = c.on1;
        SysRunParam.CHData[1].OnOff = c.on2;
        SysRunParam.CHData[0].UpdateFlag = c.flag1;
        SysRunParam.CHData[1].UpdateFlag = c.flag2;
        SimFpgaJournalClear();
        // The call takes no arguments and works from SysRunParam, so frequencies, switches and
        // flags must be in place before it.
        SetSYNCParamAllCH();
        EXPECT_EQ(Writes(), c.pulse ? (Journal{{CH_SYNC_R, c.pulse}, {CH_SYNC_R, 0}}) : Journal{});
        EXPECT_EQ(SysRunParam.CHData[0].UpdateFlag, c.left1);
        EXPECT_EQ(SysRunParam.CHData[1].UpdateFlag, c.left2);
    }
    // Carriers unrelated, both modulated with related modulation rates.
    SysRunParam.CHData[0].Frequency = 1000;
    SysRunParam.CHData[1].Frequency = 1999;
    SysRunParam.CHData[0].WorkMode = SysRunParam.CHData[1].WorkMode = WM_Mod;
    SysRunParam.CHData[0].ModFre = 100;
    SysRunParam.CHData[1].ModFre = 200;
    // Both outputs are still on from the last case of the loop. CH1's flag alone leads to a pulse
    // of 3, so with both channels in WM_Mod the related ModFre values are enough.
    SysRunParam.CHData[0].UpdateFlag = 1;
    SimFpgaJournalClear();
    SetSYNCParamAllCH();
    EXPECT_EQ(Writes(), (Journal{{CH_SYNC_R, 3}, {CH_SYNC_R, 0}}));
}

TEST_F(FpgaChannelTest, CouplingRewritesTheOtherChannel)
{
    // CH2's settings differ from the 1000 Hz and 0 degrees programmed into CH1 below, so the words
    // show whose values were written.
    SysRunParam.CHData[1].Frequency = 2000;
    SysRunParam.CHData[1].Phase = 90;
    // CouplingOnOff is the main switch: at 0 nothing reaches CH2, even with other flags at 1. With
    // it on, the type flags choose frequency or phase, and ChFollow brings both although the type
    // flags are 0.
    struct Case {
        uint8_t coupling, follow, typeFreq, typePhase;
        bool freqWritten, phaseWritten;
    } cases[] = {
        {0, 0, 1, 1, false, false}, {1, 0, 1, 0, true, false}, {1, 0, 0, 1, false, true},
        {1, 1, 0, 0, true, true},   {0, 1, 1, 1, false, false},
    };
    for (const Case& c : cases) {
        SysRunParam.CouplingOnOff = c.coupling;
        SysRunParam.ChFollow = c.follow;
        SysRunParam.CouplingTypeFreq = c.typeFreq;
        SysRunParam.CouplingTypePhase = c.typePhase;
        SimFpgaJournalClear();
        SetRegChFreq(CH1, 1000);
        SetRegChPhase(CH1, 0);
        bool freq = false, phase = false;
        for (auto& w : SimFpgaJournal()) {
            // Finding the word's first byte is enough to tell that CH2's register was written.
            freq |= w.addr == 256 + CH1_SIGNAL_PHASE_INC;
            phase |= w.addr == 256 + CH1_PHASE_OFFSET;
        }
        EXPECT_EQ(freq, c.freqWritten);
        EXPECT_EQ(phase, c.phaseWritten);
        if (freq && !c.follow) {
            // The step of CH2's own 2000 Hz, 3518437208.88 rounded up.
            EXPECT_EQ(RegValue(256 + CH1_SIGNAL_PHASE_INC, 6), 3518437209u);
        }
        if (phase && !c.follow) {
            // 90 / 360 * 4294967295 = 1073741823.75, truncated.
            EXPECT_EQ(RegValue(256 + CH1_PHASE_OFFSET, 4), 1073741823u);
        }
    }
}

TEST_F(FpgaChannelTest, ManualTriggerAndRouting)
{
    SetChModSrc(CH1, MS_Manual);
    SetRegChManualTrigOnce();
    SetChModSrc(CH2, MS_Manual);
    SetRegChManualTrigOnce();
    // A trigger writes 0 and then the bits of the channels set to MS_Manual, so each call makes a
    // rising edge. The first call finds CH1 alone and writes 1; the second finds both and writes
    // 3.
    EXPECT_EQ(Writes(), (Journal{{MANUAL_TRIG, 0}, {MANUAL_TRIG, 1}, {MANUAL_TRIG, 0}, {MANUAL_TRIG, 3}}));

    // The first field that applies wins: the counter gives 0, then out1 gives 4 even with out2
    // set, then out2 gives 5. With all three at 0, bit 0 is set for a nonzero src1 and bit 1 for a
    // nonzero src2, so sources 2 and 1 give 3.
    struct Case {
        int counter;
        uint8_t out1, out2, src1, src2, value;
    } cases[] = {
        {1, 1, 1, 1, 1, 0}, {0, 1, 1, 1, 1, 4}, {0, 0, 1, 1, 1, 5}, {0, 0, 0, 1, 1, 3},
        {0, 0, 0, 2, 1, 3}, {0, 0, 0, 1, 0, 1}, {0, 0, 0, 0, 2, 2}, {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SetRegChTRIG_FSK_SEL(c.counter, c.out1, c.out2, c.src1, c.src2);
        EXPECT_EQ(SimFpgaReg(FSK_SEL_TYPE), c.value);
    }
}

// Whole programming sequences of a channel as the pages' execution steps
// run them, against the register words of the settings. A periodic wave
// ends with its output level: after the work mode only the level chain's
// registers (relays, amplitude factor, merge, DAC words).
TEST_F(FpgaChannelTest, ChannelProgrammingJournals)
{
    SetChOnOff(CH1, 1);
    // Switched on before the journal is cleared, so these writes stay out of the comparison. With
    // the output on, a new relay code mutes and unmutes it, which is why levelChain accepts
    // CH1_ON_OFF.
    SetRegChOnOff(CH1, 1);
    SetChFrequency(CH1, 1000);
    SetChVpp(CH1, 1);
    // The cases share one state and depend on their order: the square sets no work mode and relies
    // on WM_Base from the sine before it.
    struct Case {
        const char* name;
        OPT_INFO (*program)(CH_ID);
        void (*settings)();
        Journal (*expect)();
        // True demands level chain writes after the listed ones; false demands that nothing
        // follows them.
        bool level;
    } cases[] = {
        {"sine 1 kHz", ExeSine,
         [] {
             SetChWorkMode(CH1, WM_Base);
             SetChBaseWave(CH1, BASE_Sine);
         },
         [] {
             Journal j;
             Expect(j, CH1_SEL_Square, 0);
             Expect(j, CH1_SIGNAL_SEL, FPGA_BASE_Sine);
             Expect(j, CH1_SIGNAL_PHASE_INC, ExactStep(1000), 6);
             Expect(j, CH1_PHASE_OFFSET, 0, 4);
             Expect(j, CH1_WORK_MODE, FPGA_WORK_Base);
             return j;
         },
         true},
        {"square 1 kHz duty 25", ExeSquare,
         [] {
             SetChBaseWave(CH1, BASE_Square);
             SetChDuty(CH1, 25);
             // The square's edges are the shortest: 10.75 ns, an edge of 12.25 ns
             // for the generator (edge / 0.8 - shortest / 4 + 1.5 ns).
             HBW.EdgeTimeMin = 10.75e-9;
         },
         [] {
             Journal j;
             Expect(j, CH1_SEL_Square, 0);
             Expect(j, CH1_SIGNAL_SEL, FPGA_BASE_Pulse);
             Expect(j, CH1_SIGNAL_PHASE_INC, ExactStep(1000), 6);
             Expect(j, CH1_PHASE_OFFSET, 0, 4);
             // At 1 kHz the 12.25 ns edge is 0.00001225 of the period, which gives 3448068464.
             // Duty 25 puts the high point at 2^46, and the fall point is the sum of the two.
             Expect(j, CH1_PULSE_RISE_POINT, 3448068464, 6);
             Expect(j, CH1_PULSE_HIGH_POINT, 1ull << 46, 6);
             Expect(j, CH1_PULSE_FALL_POINT, 70372192246128, 6);
             Expect(j, CH1_PULSE_REDGE_OFFSET, 81632, 3);
             Expect(j, CH1_RSTEP_SHIFT, 22);
             Expect(j, CH1_PULSE_FEDGE_OFFSET, 81632, 3);
             Expect(j, CH1_FSTEP_SHIFT, 22);
             Expect(j, CH1_PULSE_RISE_STEP, 143609681995232, 6);
             Expect(j, CH1_PULSE_FALL_STEP, 143609681995232, 6);
             Expect(j, CH1_WORK_MODE, FPGA_WORK_Base);
             return j;
         },
         true},
        {"burst 5 cycles every 10 ms", ExeBstNCycle,
         [] {
             SetChWorkMode(CH1, WM_Burst);
             SetChBaseWave(CH1, BASE_Sine);
             SetChBstType(CH1, BT_NCycle);
             SetChBstPeriod(CH1, 0.01);
             SetChBstCycles(CH1, 5);
         },
         [] {
             Journal j;
             Expect(j, CH1_BURST_MODE, 0);
             Expect(j, CH1_TRIG_OUT, 0);
             Expect(j, CH1_TRIG_TYPE, 0);
             // CH2's trigger registers are written too, although CH1 is being programmed.
             Expect(j, 256 + CH1_TRIG_OUT, 0);
             Expect(j, 256 + CH1_TRIG_TYPE, 0);
             Expect(j, FSK_SEL_TYPE, eFSK_IN_COUNTER);
             // The modulation step carries the burst's repetition rate, 1 / 0.01 s = 100 Hz.
             Expect(j, CH1_MODULA_INC, ExactStep(100), 6);
             Expect(j, CH1_PHASE_OFFSET, 0, 4);
             Expect(j, CH1_WAVE_NUM, 5, 2);
             Expect(j, CH1_BURST_DELAY, 0, 6);
             Expect(j, CH1_WORK_MODE, FPGA_WORK_Burst);
             return j;
         },
         false},
        {"log sweep 1 kHz to 500 Hz in 2 s", ExeSweepLog,
         [] {
             SetChWorkMode(CH1, WM_Sweep);
             SetChBaseWave(CH1, BASE_Sine);
             SetChSwpType(CH1, 1);
             SetChSwpEndFre(CH1, 500);
             SetChSwpTime(CH1, 2);
         },
         [] {
             Journal j;
             Expect(j, CH1_SEL_Square, 0);
             Expect(j, CH1_SIGNAL_SEL, FPGA_BASE_Sine);
             Expect(j, CH1_MODULA_WAVE_SEL, FPGA_Mod_Log);
             Expect(j, CH1_SWEEP_SEL, 1);
             Expect(j, CH1_SIGNAL_PHASE_INC, ExactStep(1000), 6);
             Expect(j, CH1_FREQ_SWEEP_STOP, ExactStep(500), 6);
             // The end lies below the start, so the direction is 0 and the delta holds the
             // magnitude, 1000 - 500 = 500 Hz.
             Expect(j, CH1_SWEEP_IS_UP, 0);
             Expect(j, CH1_SWEEP_DELTA, ExactStep(500), 6);
             // One sweep in 2 s is 0.5 Hz, passed as the fraction 1 / 2.
             Expect(j, CH1_MODULA_INC, ExactStep(1, 2), 6);
             Expect(j, CH1_TRIG_OUT, 0);
             Expect(j, CH1_TRIG_TYPE, 0);
             Expect(j, 256 + CH1_TRIG_OUT, 0);
             Expect(j, 256 + CH1_TRIG_TYPE, 0);
             Expect(j, FSK_SEL_TYPE, eFSK_IN_COUNTER);
             Expect(j, CH1_WORK_MODE, FPGA_WORK_Sweep);
             return j;
         },
         false},
    };
    auto levelChain = [](uint16_t a) {
        return a == CH1_CNT_ATTEN || a == CH1_ON_OFF || a == CH1_VOL_ADJ_QUOT || a == CH1_VOL_ADJ_QUOT + 1 || a == CH1_MERGE_EN ||
               a == CH1_MERGE_VOL || a == CH1_MERGE_VOL + 1 || a >= DAC1224_DADA_CONFIG;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings come before the clear, so that the journal holds the writes of the program
        // step alone.
        c.settings();
        SimFpgaJournalClear();
        EXPECT_EQ(c.program(CH1), OptOK);
        const Journal got = Writes(), want = c.expect();
        // Guards the iterator arithmetic below, which would run past the end of a shorter journal.
        ASSERT_GE(got.size(), want.size());
        EXPECT_EQ(Journal(got.begin(), got.begin() + static_cast<long>(want.size())), want);
        const Journal rest(got.begin() + static_cast<long>(want.size()), got.end());
        EXPECT_EQ(!rest.empty(), c.level);
        for (const auto& w : rest)
            EXPECT_TRUE(levelChain(w.first)) << "register " << w.first << " after the work mode";
        if (c.level) {
            EXPECT_EQ(SimFpgaReg(CH1_CNT_ATTEN), 0x08) << "1 Vpp: range 0x04";
            // 65535 / 4 = 16383.75, truncated.
            EXPECT_EQ(RegValue(CH1_VOL_ADJ_QUOT, 2), 16383u) << "1 Vpp of 4";
        }
    }
}
