// Mode mapping to FPGA codes and the arbitration of the shared trigger port.
#include "App/ParamAccess.h"
#include "App/Chrome.h"
#include "App/TextTable.h"
#include "App/SysParamSave.h"
#include "FPGA/ModeMap.h"
#include "Utility/Counter.h"
#include "FpgaFixture.h"
#include "platform/TimeUtil.h"

using ModeMapTest = FpgaFixture;

// Writes the three mode fields straight into the channel record and leaves the rest alone. OnOff,
// Frequency and ModSrc keep their earlier values, so a test whose result depends on them has to
// set them itself.
static void SetMode(CH_ID ch, uint8_t work, uint8_t base, uint8_t mod = MT_AM)
{
    AnalogChannel& c = SysRunParam.CHData[ch];
    c.WorkMode = work;
    c.BaseWave = base;
    c.ModType = mod;
}

// Runs on CH2 and checks two views of one setting: GetRealFPGAMode gives the code for the
// configured mode whether or not the output is on, while GetFPGAMode also takes OnOff into
// account. The MT_Unknown row and the work mode 7 row pin the fallback, FPGA_WORK_Base.
TEST_F(ModeMapTest, WorkModes)
{
    struct Case {
        uint8_t work, base, mod;
        FPGA_WORK_MODE real;
        // Expected IsAnalogModulation result: 1 for the AM, FM, PM, SUM and DSBAM rows, 0 for the
        // keyed types, PWM, sweep and burst.
        int analog;
    } cases[] = {
        {WM_Base, BASE_Sine, 0, FPGA_WORK_Base, 0},   {WM_Base, BASE_DC, 0, FPGA_WORK_DC, 0},
        {WM_Base, BASE_Arb, 0, FPGA_WORK_Base, 0},    {WM_Mod, 0, MT_AM, FPGA_WORK_AM, 1},
        {WM_Mod, 0, MT_FM, FPGA_WORK_FM, 1},          {WM_Mod, 0, MT_PM, FPGA_WORK_PM, 1},
        {WM_Mod, 0, MT_ASK, FPGA_WORK_ASK, 0},        {WM_Mod, 0, MT_FSK, FPGA_WORK_FSK, 0},
        {WM_Mod, 0, MT_PSK, FPGA_WORK_PSK, 0},        {WM_Mod, 0, MT_BPSK, FPGA_WORK_BPSK, 0},
        {WM_Mod, 0, MT_QPSK, FPGA_WORK_QPSK, 0},      {WM_Mod, 0, MT_OSK, FPGA_WORK_OSK, 0},
        {WM_Mod, 0, MT_SUM, FPGA_WORK_SUM, 1},        {WM_Mod, 0, MT_DSBAM, FPGA_WORK_DSBAM, 1},
        {WM_Mod, 0, MT_QAM, FPGA_WORK_QAM, 0},        {WM_Mod, 0, MT_PWM, FPGA_WORK_PWM, 0},
        {WM_Mod, 0, MT_DMODE, FPGA_WORK_DMode, 0},    {WM_Mod, 0, MT_Unknown, FPGA_WORK_Base, 0},
        {WM_Sweep, 0, MT_AM, FPGA_WORK_Sweep, 0},     {WM_Burst, 0, MT_AM, FPGA_WORK_Burst, 0},
        {7, 0, 0, FPGA_WORK_Base, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.work) << "/" << int(c.base) << "/" << int(c.mod));
        SetMode(CH2, c.work, c.base, c.mod);
        // The previous row ended with the output off, so it must be switched on again or
        // GetFPGAMode would return FPGA_WORK_DC here.
        SysRunParam.CHData[CH2].OnOff = 1;
        EXPECT_EQ(GetRealFPGAMode(CH2), c.real);
        EXPECT_EQ(GetFPGAMode(CH2), c.real);
        EXPECT_EQ(IsAnalogModulation(CH2), c.analog);
        SysRunParam.CHData[CH2].OnOff = 0;  // off runs DC whatever the mode
        EXPECT_EQ(GetFPGAMode(CH2), FPGA_WORK_DC);
        EXPECT_EQ(GetRealFPGAMode(CH2), c.real);
    }
}

TEST_F(ModeMapTest, BaseAndModulationWaves)
{
    // The frequency is part of the input because it can change the wave code: a pulse at 9.999999
    // MHz stays FPGA_BASE_Pulse, but at exactly 10 MHz it becomes FPGA_BASE_Sine. The work mode
    // matters too, as PWM turns a sine base into FPGA_BASE_Pulse.
    struct Base {
        uint8_t work, base, mod;
        double freq;
        FPGA_BASE_WAVE wave;
    } bases[] = {
        {WM_Base, BASE_Sine, 0, 1e3, FPGA_BASE_Sine},
        {WM_Base, BASE_Pulse, 0, 10e6, FPGA_BASE_Sine},
        {WM_Base, BASE_Pulse, 0, 9.999999e6, FPGA_BASE_Pulse},
        {WM_Base, BASE_Square, 0, 1e3, FPGA_BASE_Pulse},  // no square-wave board
        {WM_Base, BASE_Square, 0, 20e6, FPGA_BASE_Sine},
        {WM_Base, BASE_Ramp, 0, 1e3, FPGA_BASE_Ramp},
        {WM_Base, BASE_Noise, 0, 1e3, FPGA_BASE_Noise},
        {WM_Base, BASE_Arb, 0, 1e3, FPGA_BASE_Arb},
        {WM_Base, BASE_Harmonic, 0, 1e3, FPGA_BASE_Arb},
        {WM_Base, BASE_Exp, 0, 1e3, FPGA_BASE_Arb},
        {WM_Base, BASE_DC, 0, 1e3, FPGA_BASE_Sine},
        {WM_Mod, BASE_Sine, MT_PWM, 1e3, FPGA_BASE_Pulse},
        {WM_Mod, BASE_Sine, MT_AM, 1e3, FPGA_BASE_Sine},
    };
    for (const Base& b : bases) {
        SetMode(CH1, b.work, b.base, b.mod);
        SysRunParam.CHData[CH1].Frequency = b.freq;
        EXPECT_EQ(GetFPGABaseWave(CH1), b.wave) << int(b.base) << " " << b.freq;
    }

    // In sweep mode the sweep type alone decides: the first row carries an external source and a
    // square wave, yet expects FPGA_Mod_Internal. In modulation mode an external source overrides
    // the chosen wave, and MW_Ext gives FPGA_Mod_EXT even with source 0.
    struct Mod {
        uint8_t work, swpType, src, modWave;
        FPGA_MOD_WAVE wave;
    } mods[] = {
        {WM_Sweep, 0, MS_External, MW_Square, FPGA_Mod_Internal},
        {WM_Sweep, 1, 0, 0, FPGA_Mod_Log},
        {WM_Sweep, 2, 0, 0, FPGA_Mod_EXT},
        {WM_Mod, 0, MS_External, MW_Square, FPGA_Mod_EXT},
        {WM_Mod, 0, 0, MW_Sine, FPGA_Mod_Sine},
        {WM_Mod, 0, 0, MW_Square, FPGA_Mod_Square},
        {WM_Mod, 0, 0, MW_UpRamp, FPGA_Mod_UpRamp},
        {WM_Mod, 0, 0, MW_DnRamp, FPGA_Mod_DnRamp},
        {WM_Mod, 0, 0, MW_Arb, FPGA_Mod_Arb},
        {WM_Mod, 0, 0, MW_Noise, FPGA_Mod_Noise},
        {WM_Mod, 0, 0, MW_Ext, FPGA_Mod_EXT},
    };
    for (const Mod& m : mods) {
        AnalogChannel& c = SysRunParam.CHData[CH1];
        c.WorkMode = m.work;
        c.SwpType = m.swpType;
        c.ModSrc = m.src;
        c.ModWave = m.modWave;
        EXPECT_EQ(GetFPGAModeWave(CH1), m.wave) << int(m.work) << " " << int(m.modWave);
    }
}

TEST_F(ModeMapTest, ModeBits)
{
    // baseBits and bases are parallel arrays matched by index, so a new wave needs an entry at the
    // same position in both and a higher loop bound below.
    const uint32_t baseBits[] = {ePMB_B_Sine, ePMB_B_Square, ePMB_B_Ramp, ePMB_B_Pulse, ePMB_B_Arb,
                                 ePMB_B_Noise, ePMB_B_Harmonic, ePMB_B_Exp, ePMB_B_DC};
    const BASE_WAVE bases[] = {BASE_Sine, BASE_Square, BASE_Ramp, BASE_Pulse, BASE_Arb,
                               BASE_Noise, BASE_Harmonic, BASE_Exp, BASE_DC};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ParamModeBitToBase(baseBits[i]), bases[i]);
    // A mask must hold exactly one known base bit. 0x3 has two bits set and 0x0 has none, so both
    // map to BASE_Unknown.
    for (uint32_t bad : {0x3u, 0x0u, 0x200u, 0x800000u}) EXPECT_EQ(ParamModeBitToBase(bad), BASE_Unknown);

    // The last four rows are the rejected ones: sweep and burst are work modes without a
    // modulation type, AM and FM together are ambiguous, and a base wave bit does not belong to
    // this mapping.
    struct Mod {
        uint32_t bit;
        MOD_Type mod;
    } mods[] = {
        {ePMB_M_AM, MT_AM}, {ePMB_M_FM, MT_FM}, {ePMB_M_PM, MT_PM}, {ePMB_M_ASK, MT_ASK},
        {ePMB_M_FSK, MT_FSK}, {ePMB_M_PSK, MT_PSK}, {ePMB_M_PWM, MT_PWM}, {ePMB_M_BPSK, MT_BPSK},
        {ePMB_M_QPSK, MT_QPSK}, {ePMB_M_OSK, MT_OSK}, {ePMB_M_QAM, MT_QAM}, {ePMB_M_SUM, MT_SUM},
        {ePMB_M_DSBAM, MT_DSBAM}, {ePMB_M_DMODE, MT_DMODE}, {ePMB_M_Sweep, MT_Unknown},
        {ePMb_M_BURST, MT_Unknown}, {ePMB_M_AM | ePMB_M_FM, MT_Unknown}, {ePMB_B_Sine, MT_Unknown},
    };
    for (const Mod& m : mods) EXPECT_EQ(ParamModeBitToMod(m.bit), m.mod) << std::hex << m.bit;
}

// Whether the record is marked for the delayed save.
static bool Marked()
{
    // Passes a time five seconds ahead of now, so a pending save shows up without the test having
    // to wait for its delay.
    return IsUpdateSysParam(GetTimems() + 5000) != 0;
}

// Each row sets up both channels and the counter, calls SetPortTrigFSK once for one channel, then
// checks the routing, the settings it rewrote, the tip, the save mark and the order of register
// writes.
TEST_F(ModeMapTest, TriggerPortArbitration)
{
    // State of one channel before the call. The values expected afterwards are in Case, since
    // arbitration may change trigOut and src.
    struct Side {
        uint8_t on, work, modType, burstType, src, trigOut;
    };
    // In the first row both channels start with trigOut 1. The gated burst on CH1 needs the
    // connector as an input, so both outputs end at 0, CH1's source becomes MS_External and the
    // port is routed to eFSK_IN_CH1.
    struct Case {
        const char* name;
        Side c1, c2;
        uint8_t counter;
        CH_ID apply;
        uint8_t routing;
        uint8_t trigOut1, trigOut2, src1, src2;
        int tip;
        bool marked;
    } cases[] = {
        {"gated burst beats the other channel's trigger output",
         {1, WM_Burst, 0, BT_Geted, 0, 1}, {1, WM_Sweep, 0, 0, 0, 1}, 0, CH1,
         eFSK_IN_CH1, 0, 0, MS_External, 0, 0, true},
        {"counter takes the connector",
         {1, WM_Sweep, 0, 0, 0, 1}, {1, WM_Base, 0, 0, 0, 0}, 1, CH1,
         eFSK_IN_COUNTER, 0, 0, 0, 0, TI_Err_CH_Using, true},
        {"both channels FSK with external source",
         {1, WM_Mod, MT_FSK, 0, MS_External, 0}, {1, WM_Mod, MT_FSK, 0, MS_External, 0}, 0, CH2,
         eFSK_IN_CH1_CH2, 0, 0, MS_External, MS_External, 0, false},
        {"trigger output of the applied channel wins over an external input",
         {1, WM_Mod, MT_FSK, 0, MS_External, 0}, {1, WM_Sweep, 0, 0, 0, 1}, 0, CH2,
         eTRIG_OUT_CH2, 0, 1, 0, 0, 0, true},
        {"base modes and an output that is off never use the connector",
         {1, WM_Base, 0, 0, MS_External, 1}, {0, WM_Sweep, 0, 0, MS_Manual, 0}, 0, CH1,
         eFSK_IN_COUNTER, 0, 0, MS_External, MS_Manual, 0, true},
        {"manual sweep source",
         {1, WM_Sweep, 0, 0, MS_Manual, 0}, {1, WM_Base, 0, 0, 0, 0}, 0, CH1,
         eFSK_IN_CH1, 0, 0, MS_Manual, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetPortTrigFSK rewrites TrigerOut and ModSrc, so every row starts from a freshly
        // initialised record.
        SysParamInit(0);
        const Side* sides[2] = {&c.c1, &c.c2};
        for (int ch = 0; ch < 2; ++ch) {
            AnalogChannel& a = SysRunParam.CHData[ch];
            a.OnOff = sides[ch]->on;
            a.WorkMode = sides[ch]->work;
            a.ModType = sides[ch]->modType;
            a.BurstType = sides[ch]->burstType;
            a.ModSrc = sides[ch]->src;
            a.TrigerOut = sides[ch]->trigOut;
            a.ModSrcExtEdge = 1;
            a.TrigerOutEdge = 1;
        }
        SysRunParam.CounterSW = c.counter;
        IsCounterOpen();  // the UI loop's poll has seen the switch
        // Cleared after the setup, so that Marked() reports only what SetPortTrigFSK does.
        SetUpdateSysParamFlag(0);
        // Only the counter row expects a tip; without this reset it would still be showing when
        // the next row is checked.
        SetTip(TI_NULL);
        SimFpgaJournalClear();
        SetPortTrigFSK(c.apply);
        EXPECT_EQ(SimFpgaReg(FSK_SEL_TYPE), c.routing);
        EXPECT_EQ(SysRunParam.CHData[0].TrigerOut, c.trigOut1);
        EXPECT_EQ(SysRunParam.CHData[1].TrigerOut, c.trigOut2);
        EXPECT_EQ(SysRunParam.CHData[0].ModSrc, c.src1);
        EXPECT_EQ(SysRunParam.CHData[1].ModSrc, c.src2);
        EXPECT_EQ(GetTip(), c.tip);
        // The mark is expected only where the call changed a setting. The double FSK row and the
        // manual sweep row keep their sources and outputs, so they expect false.
        EXPECT_EQ(Marked(), c.marked);
        // Both channels' trigger registers are programmed, the port last.
        std::vector<SimFpgaWrite> j = SimFpgaJournal();
        // An assertion that stops the test, because the checks below index the journal up to j[4].
        ASSERT_EQ(j.size(), 5u);
        // The channels' register blocks lie 256 addresses apart, and the applied channel is
        // written first. With CH2 applied, j[0] is at 256 + CH1_TRIG_OUT and j[2] at CH1_TRIG_OUT.
        EXPECT_EQ(j[0].addr, 256 * c.apply + CH1_TRIG_OUT);
        EXPECT_EQ(j[1].addr, 256 * c.apply + CH1_TRIG_TYPE);
        EXPECT_EQ(j[2].addr, 256 * (1 - c.apply) + CH1_TRIG_OUT);
        EXPECT_EQ(j[4].addr, FSK_SEL_TYPE);
    }
}

TEST_F(ModeMapTest, TriggerTypeFollowsTheSettledSource)
{
    SetMode(CH1, WM_Mod, BASE_Sine, MT_ASK);
    SysRunParam.CHData[CH1].OnOff = 1;
    SysRunParam.CHData[CH1].ModSrc = MS_External;
    SysRunParam.CHData[CH1].ModSrcExtEdge = 1;
    // The modulation type falls back to the default MT_AM, which has no bearing on a burst
    // channel.
    SetMode(CH2, WM_Burst, BASE_Sine);
    SysRunParam.CHData[CH2].OnOff = 1;
    SysRunParam.CHData[CH2].ModSrc = MS_Manual;
    // One call for CH1 programs the trigger type of CH2 as well, which is why both registers are
    // checked.
    SetPortTrigFSK(CH1);
    EXPECT_EQ(SimFpgaReg(CH1_TRIG_TYPE), 2);        // external, falling edge
    EXPECT_EQ(SimFpgaReg(256 + CH1_TRIG_TYPE), 3);  // manual
    // A manual source claims the input routing just as an external one does, so the two channels
    // together give the combined code.
    EXPECT_EQ(SimFpgaReg(FSK_SEL_TYPE), eFSK_IN_CH1_CH2);
}
