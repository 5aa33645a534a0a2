// Output-level chain on the simulated FPGA: range choice, relay codes,
// amplitude factor and offset DAC words, the square-wave board, the channel
// sum and the flatness upload.
#include "FpgaFixture.h"
#include "App/ParamAccess.h"
#include "FPGA/FpgaChannel.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"

#include <cmath>

namespace {

struct DacWord {
    int value;
    bool coarse;
    int ch;
};

// 16-bit words written to a DAC register pair, in order.
std::vector<DacWord> DacWords(uint16_t addr)
{
    std::vector<DacWord> out;
    int lo = -1;
    for (auto& w : SimFpgaJournal()) {
        if (w.addr == addr)
            lo = w.value;
        else if (w.addr == addr + 1 && lo >= 0) {
            const int word = lo | (w.value << 8);
            EXPECT_TRUE(word & 0x1000);
            out.push_back({word & 0x0FFF, (word & 0x4000) != 0, (word >> 15) & 1});
            lo = -1;
        }
    }
    return out;
}

// The next level a double can hold above v.
double Above(double v)
{
    return std::nextafter(v, 1e9);
}

}  // namespace

class LevelTest : public FpgaFixture {
protected:
    void SetUp() override
    {
        FpgaFixture::SetUp();
        for (CH_ID ch : {CH1, CH2}) {
            SetChLoad(ch, 1e6);
            SetChOnOff(ch, 1);
            SetRegChOnOff(ch, 1);
        }
        SimFpgaJournalClear();
    }
    static int Reg(CH_ID ch, uint16_t addr, int bytes) { return static_cast<int>(RegValue(addr + 256 * ch, bytes)); }
    // The last fine and coarse offset words of a channel.
    static std::pair<int, int> OffsetWords(CH_ID ch)
    {
        int fine = -1, coarse = -1;
        for (auto& w : DacWords(DAC1224_DADA_CONFIG))
            if (w.ch == ch)
                (w.coarse ? coarse : fine) = w.value;
        return {fine, coarse};
    }
};

TEST_F(LevelTest, RangeChoiceAndDacWords)
{
    struct Case {
        const char* what;
        double vpp, offset, load;
        bool on, inverted;
        int code, relay, vol, fine, coarse;
    };
    const Case cases[] = {
        {"1 Vpp", 1, 0, 1e6, true, false, 0x04, 0x08, 16383, 2048, 2048},
        {"20 mVpp on 5 V: mixed code", 0.02, 5, 1e6, true, false, 0x0C, 0x0A, 8191, 1440, 1438},
        {"offset -1 mV", 1, -0.001, 1e6, true, false, 0x04, 0x08, 16383, 2049, 2048},
        {"offset +1 mV", 1, 0.001, 1e6, true, false, 0x04, 0x08, 16383, 2047, 2048},
        {"offset +1 mV inverted", 1, 0.001, 1e6, true, true, 0x04, 0x08, 16383, 2049, 2048},
        {"output off", 1, 3, 1e6, false, false, 0x04, 0x08, 16383, 2048, 2048},
        {"1 Vpp, 1 V into 50 ohm", 1, 1, 50, true, false, 0x04, 0x08, 32767, 1805, 1804},
        {"20 Vpp", 20, 0, 1e6, true, false, 0x00, 0x00, 56986, 2048, 2048},
        {"25 Vpp limited to 20", 25, 0, 1e6, true, false, 0x00, 0x00, 56986, 2048, 2048},
        {"20 Vpp on 10 V", 20, 10, 1e6, true, false, 0x00, 0x00, 56986, 833, 828},
        // no range carries it: the last row, whose DC gain the AC range shares
        {"-1000 V clamps", 1, -1000, 1e6, true, false, 0x04, 0x08, 16383, 4095, 4095},
        {"DC 0.2 V", 0, 0.2, 1e6, true, false, 0x0B, 0x07, 0, 1656, 1658},
        {"0.2 Vpp", 0.2, 0, 1e6, true, false, 0x06, 0x0C, 52428, 2048, 2048},
        {"40 mVpp", 0.04, 0, 1e6, true, false, 0x07, 0x0D, 52427, 2048, 2048},  // 0.04 / 0.05 < 0.8
        {"0.5 Vpp", 0.5, 0, 1e6, true, false, 0x08, 0x02, 40959, 2048, 2048},
        // Each range's top (the full amplitude factor), and the next level a
        // double holds above it (the next range).
        {"10 mVpp: top of 0x0B", 0.01, 0, 1e6, true, false, 0x0B, 0x07, 65535, 2048, 2048},
        {"above 10 mVpp", Above(0.01), 0, 1e6, true, false, 0x07, 0x0D, 13107, 2048, 2048},
        {"50 mVpp: top of 0x07", 0.05, 0, 1e6, true, false, 0x07, 0x0D, 65535, 2048, 2048},
        {"above 50 mVpp", Above(0.05), 0, 1e6, true, false, 0x06, 0x0C, 13107, 2048, 2048},
        {"0.25 Vpp: top of 0x06", 0.25, 0, 1e6, true, false, 0x06, 0x0C, 65535, 2048, 2048},
        {"above 0.25 Vpp", Above(0.25), 0, 1e6, true, false, 0x08, 0x02, 20479, 2048, 2048},
        {"0.8 Vpp: top of 0x08", 0.8, 0, 1e6, true, false, 0x08, 0x02, 65535, 2048, 2048},
        {"above 0.8 Vpp", Above(0.8), 0, 1e6, true, false, 0x04, 0x08, 13107, 2048, 2048},
        {"4 Vpp: top of 0x04", 4, 0, 1e6, true, false, 0x04, 0x08, 65535, 2048, 2048},
        {"above 4 Vpp", Above(4), 0, 1e6, true, false, 0x00, 0x00, 11397, 2048, 2048},
        {"2 Vpp into 50 ohm: top of 0x04", 2, 0, 50, true, false, 0x04, 0x08, 65535, 2048, 2048},
        {"above 2 Vpp into 50 ohm", Above(2), 0, 50, true, false, 0x00, 0x00, 11397, 2048, 2048},
        {"DC 0.625 V: top of 0x0B", 0, 0.625, 1e6, true, false, 0x0B, 0x07, 0, 833, 828},
        {"above DC 0.625 V", 0, Above(0.625), 1e6, true, false, 0x08, 0x02, 0, 1970, 1972},
        {"DC 10 V: top of 0x08", 0, 10, 1e6, true, false, 0x08, 0x02, 0, 833, 828},
        {"above DC 10 V", 0, Above(10), 1e6, true, false, 0x00, 0x00, 0, 833, 828},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetChLoad(CH2, c.load);
        SetChChInversion(CH2, c.inverted);
        SetChOnOff(CH2, c.on);
        SimFpgaJournalClear();
        EXPECT_EQ(SetChAmpOffset(CH2, 1e3, c.vpp, c.vpp, c.offset), c.code);
        EXPECT_EQ(Reg(CH2, CH1_CNT_ATTEN, 1), c.relay);
        EXPECT_EQ(Reg(CH2, CH1_VOL_ADJ_QUOT, 2), c.vol);
        EXPECT_EQ(OffsetWords(CH2), std::make_pair(c.fine, c.coarse));
    }
}

TEST_F(LevelTest, CalibrationReachesOffsetAndFlatness)
{
    ASSERT_EQ(LoadCalData(), 1);
    SimFpgaJournalClear();
    EXPECT_EQ(SetChAmpOffset(CH1, 1e3, 1, 1, 1), 0x04);
    // DC line of range 0x04: 1.0062 x v - 2 x 0.0021
    EXPECT_EQ(OffsetWords(CH1), std::make_pair(1923, 1925));
    // Flatness of the 0.5 V set of range 0x04, uploaded to channel 1's memory.
    const std::vector<int16_t> mem = SimFpgaWaveMem(eFWR_CAL_DATA + CH1);
    ASSERT_EQ(mem.size(), static_cast<size_t>(CAL_TABLE_SIZE));
    EXPECT_EQ(static_cast<uint16_t>(mem[1024]), 64893);  // 0 Hz: the 1 kHz factor 0.9902
    for (int i = 0; i < CAL_TABLE_SIZE; ++i)
        ASSERT_EQ(static_cast<uint16_t>(mem[i]), CalValue[CH1][i]) << i;
    EXPECT_LT(CalValue[CH1][1023], CalValue[CH1][1]);  // falls towards 160 MHz
    EXPECT_NEAR(GetCalTableRate(CH1, 1e3), 0.9902, 1e-4);
}

TEST_F(LevelTest, SquareWaveBoard)
{
    SetChBaseWave(CH1, BASE_Square);
    SetChRise(CH1, 1e-6);
    struct Case {
        bool board;
        uint8_t workMode, sum1, sum2;
        int expected;
    } cases[] = {
        {true, WM_Base, 0, 0, 1},  {false, WM_Base, 0, 0, 0}, {true, WM_Mod, 0, 0, 0},
        {true, WM_Base, 1, 0, 0},  {true, WM_Base, 0, 1, 0},
    };
    for (auto& c : cases) {
        SimFpgaSetStatus(SLAVE_BOARD_DETECH, c.board ? 0 : 1);
        SetChWorkMode(CH1, c.workMode);
        SysRunParam.Ch1Sum = c.sum1;
        SysRunParam.Ch2Sum = c.sum2;
        EXPECT_EQ(IsAnalogSqureWave(CH1), c.expected);
        EXPECT_EQ(GetChRise(CH1), c.expected ? HBW.EdgeTimeMin : 1e-6);
    }

    // With the board: level DAC pair, flat response, full DAC current.
    SimFpgaSetStatus(SLAVE_BOARD_DETECH, 0);
    SetChWorkMode(CH1, WM_Base);
    SysRunParam.Ch1Sum = SysRunParam.Ch2Sum = 0;
    ASSERT_EQ(IsAnalogSqureWave(CH1), 1);
    SimFpgaJournalClear();
    SimFpgaSerialClear();
    EXPECT_EQ(SetChAmpOffset(CH1, 1e3, 1, 1, 0), 0x04);
    auto vga = DacWords(DC_VGA_DAC1224);
    ASSERT_EQ(vga.size(), 2u);
    EXPECT_FALSE(vga[0].coarse);
    EXPECT_EQ(vga[0].value, 618);  // 1 / 4 + 0.125 of 2.5 V, fine
    EXPECT_TRUE(vga[1].coarse);
    EXPECT_EQ(vga[1].value, 614);
    EXPECT_EQ(Reg(CH1, CH1_VOL_ADJ_QUOT, 2), 0xFFFF);
    EXPECT_EQ(SimFpgaReg(DC_VGA_SEL), 0);
    EXPECT_EQ(SimFpgaDacWords(), (std::vector<uint16_t>{0x44FF, 0x4503}));
    for (int16_t w : SimFpgaWaveMem(eFWR_CAL_DATA + CH1))
        ASSERT_EQ(static_cast<uint16_t>(w), 0xFFFF);
    // The level DAC selection is raised only around the two words.
    int selOn = 0;
    for (auto& w : SimFpgaJournal())
        if (w.addr == DC_VGA_SEL)
            selOn += w.value;
    EXPECT_EQ(selOn, 1);
}

TEST_F(LevelTest, EntryPointAndChannelSum)
{
    // Output off: amplitude factor 0, offset untouched.
    SetChOnOff(CH1, 0);
    SetAmpOffset(CH1, 1e3, 1, 2);
    EXPECT_EQ(Reg(CH1, CH1_VOL_ADJ_QUOT, 2), 0);
    EXPECT_EQ(Reg(CH1, CH1_MERGE_EN, 1), 0);
    EXPECT_TRUE(DacWords(DAC1224_DADA_CONFIG).empty());

    // CH1 outputs itself plus CH2: its range covers both amplitudes, CH2 is
    // merged at its share of CH1's range.
    SetChOnOff(CH1, 1);
    SetChFrequency(CH1, 1e3);
    SetChFrequency(CH2, 2e3);
    SetChVpp(CH1, 1);
    SetChVpp(CH2, 0.5);
    SetCh1Sum(CH1, 1);
    SetAmpOffset(CH1, 1e3, 1, 0);
    EXPECT_EQ(Reg(CH1, CH1_MERGE_EN, 1), 3);
    EXPECT_EQ(Reg(CH2, CH1_MERGE_EN, 1), 0);
    EXPECT_EQ(Reg(CH1, CH1_CNT_ATTEN, 1), 0x08);  // 1.5 V: range 0x04
    EXPECT_EQ(Reg(CH2, CH1_CNT_ATTEN, 1), 0x02);  // its own 0.5 V: range 0x08
    EXPECT_EQ(Reg(CH1, CH1_VOL_ADJ_QUOT, 2), 16383);
    EXPECT_EQ(Reg(CH2, CH1_MERGE_VOL, 2), 8191);  // 0.5 of 4 V

    // The other channel's sum: CH2 carries both.
    SetCh2Sum(CH1, 1);
    SetAmpOffset(CH1, 1e3, 1, 0);
    EXPECT_EQ(Reg(CH1, CH1_MERGE_EN, 1), 0);
    EXPECT_EQ(Reg(CH2, CH1_MERGE_EN, 1), 3);
    EXPECT_EQ(Reg(CH1, CH1_MERGE_VOL, 2), 16383);  // 1 of 4 V

    // A mixed code merges at the /25 range reduced by the added /5, not at
    // the 23 V fallback: 10 mV of 0.8 V / 5.
    SetChVpp(CH1, 0.01);
    SetChVpp(CH2, 0.02);
    SetChOffset(CH2, 5);
    SetAmpOffset(CH2, 1e3, 0.02, 5);
    EXPECT_EQ(Reg(CH2, CH1_CNT_ATTEN, 1), 0x0A);  // code 0x0C
    EXPECT_EQ(Reg(CH2, CH1_VOL_ADJ_QUOT, 2), 8191);
    EXPECT_EQ(Reg(CH1, CH1_MERGE_VOL, 2), 4095);

    // Both switches on, as a loaded record may hold them: each channel's range
    // covers the sum, and each is merged into the other at its share.
    SetChVpp(CH1, 1);
    SetChVpp(CH2, 0.5);
    SetChOffset(CH2, 0);
    SysRunParam.Ch1Sum = SysRunParam.Ch2Sum = 1;
    SimFpgaJournalClear();
    SetAmpOffset(CH1, 1e3, 1, 0);
    EXPECT_EQ(Reg(CH1, CH1_MERGE_EN, 1), 3);
    EXPECT_EQ(Reg(CH2, CH1_MERGE_EN, 1), 3);
    EXPECT_EQ(Reg(CH1, CH1_CNT_ATTEN, 1), 0x08);  // 1.5 V: range 0x04
    EXPECT_EQ(Reg(CH2, CH1_CNT_ATTEN, 1), 0x08);
    EXPECT_EQ(Reg(CH1, CH1_VOL_ADJ_QUOT, 2), 16383);  // 1 of 4 V
    EXPECT_EQ(Reg(CH2, CH1_VOL_ADJ_QUOT, 2), 8191);   // 0.5 of 4 V
    EXPECT_EQ(Reg(CH1, CH1_MERGE_VOL, 2), 16383);
    EXPECT_EQ(Reg(CH2, CH1_MERGE_VOL, 2), 8191);
    SetCh1Sum(CH1, 0);

    // Tracking with coupling: both channels get the level.
    SetCh2Sum(CH1, 0);
    SetCouplingOnOff(CH1, 1);
    SetChFollow(CH1, 1);
    SetAmpOffset(CH1, 1e3, 20, 0);
    EXPECT_EQ(Reg(CH1, CH1_CNT_ATTEN, 1), 0x00);
    EXPECT_EQ(Reg(CH2, CH1_CNT_ATTEN, 1), 0x00);
    EXPECT_EQ(Reg(CH1, CH1_MERGE_EN, 1), 0);
    EXPECT_EQ(Reg(CH2, CH1_MERGE_EN, 1), 0);
}
