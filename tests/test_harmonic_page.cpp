// The Harmonic page: the order bounded by the frequency, the user mask and
// its editor, amplitudes lowered after a frequency rise, the register
// sequence and the spectrum bars.
#include "WaveFixture.h"

#include "App/KeyDispatch.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/WaveData.h"
#include "BaseWave/HarmonicPage.h"
#include "FPGA/FpgaRegMap.h"
#include "FPGA/ModeMap.h"
#include "LCD/Layout.h"
#include "tests/ScreenTest.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

class HarmonicPageTest : public WaveFixture {
protected:
    void SetUp() override
    {
        WaveFixture::SetUp();
        SysWaveInit();  // the sine table the harmonics are summed from
        InitMenu();
        // Wave menu, the second group of base waves, Harmonic, its items.
        Press({KeyMenu, KeyVF1, KeyVF1, KeyF1, KeyVF2});
    }
    static void Press(std::initializer_list<uint32_t> keys)
    {
        for (uint32_t k : keys) OnKeyImmediately(static_cast<int>(k));
    }
    static void Type(const char* s)
    {
        for (; *s; ++s) OnKeyImmediately(static_cast<uint8_t>(*s));
    }
    // The item at a position made active, as its soft key does (F1 .. F6
    // of its group of six, the Param button paging).
    static void Select(const CstMixParam* item)
    {
        for (int i = 0; i < HarmonicParams.Total; ++i)
            if (HarmonicParams.hMixMenu[i] == item) {
                SetHMenusIndex(&gUI, i);
                SetActiveMenu(&gUI, item);
            }
    }
    // What CH1 plays: the uploaded table and the volts of its full scale
    // from the level registers (range and amplitude word).
    struct Played {
        std::vector<int16_t> table;
        double level;
        // Vpp of the k-th harmonic: its Fourier coefficient against the full scale.
        double Vpp(int k) const
        {
            double re = 0, im = 0;
            for (size_t n = 0; n < table.size(); ++n) {
                const double a = 2 * M_PI * k * static_cast<double>(n) / table.size();
                re += table[n] * std::cos(a);
                im -= table[n] * std::sin(a);
            }
            return 4 * std::hypot(re, im) / table.size() / 32760 * level;
        }
    };
    static Played PlayedNow()
    {
        const uint8_t code = SimFpgaReg(CH1_CNT_ATTEN);
        const uint8_t att = static_cast<uint8_t>(((code & 2) << 2) | ((code & 8) >> 1) |
                                                 ((code & 4) >> 1) | (code & 1));
        return {SimFpgaWaveMem(0), (SimFpgaReg(CH1_VOL_ADJ_QUOT) | SimFpgaReg(CH1_VOL_ADJ_QUOT + 1) << 8) /
                                       65535.0 * GetMapAmpATT(CH1, att)};
    }
    static std::string Digits()
    {
        char s[16];
        return itobina(s, static_cast<uint32_t>(GetChHmncUser(CH1)), 15);
    }
};

TEST_F(HarmonicPageTest, MaximumOrderByFrequency)
{
    ASSERT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Harmonic);
    HBW.FreqHarmonic = 10e6;
    struct Case {
        double f, max;
    } cases[] = {{1e6, 10}, {100e3, 16}, {3e6, 3}, {5e6, 2}, {2.5e6, 4}, {1e-3, 16}};
    for (const Case& c : cases) {
        SetChFrequency(CH1, c.f);
        EXPECT_EQ(GetMaxHmncOrder(CH1, &HmncOrder), c.max) << c.f;
        EXPECT_EQ(HmncSnNum.GetMax(CH1, &HmncSnNum), c.max) << c.f;
    }
    EXPECT_EQ(GetMinHmncOrder(CH1, &HmncOrder), 2);
    // Order and frequency bound each other: after the check their product
    // stays within the limit.
    SetChFrequency(CH1, 100e3);
    SetChHmncOrder(CH1, 16);
    SetChFrequency(CH1, 1e6);
    CheckHarmonic(CH1, &stPT_HM_Harmonic);
    EXPECT_LE(GetChHmncOrder(CH1) * GetChFrequency(CH1), 10e6);
    // An order typed past the bound of the frequency is clamped with the
    // tip, and so is the edited harmonic.
    SetChHmncOrder(CH1, 2);
    SetChFrequency(CH1, 1e6);
    Select(&HmncOrder);
    SetTip(TI_NULL);
    Type("12");
    Press({KeyOK});
    EXPECT_EQ(GetChHmncOrder(CH1), 10);
    EXPECT_EQ(GetTip(), TI_Err_OutOfRange);
    Select(&HmncSnNum);
    Type("16");
    Press({KeyOK});
    EXPECT_EQ(GetChHmncSnNum(CH1), 10);
}

TEST_F(HarmonicPageTest, UserTypeShowsTheMaskInPlaceOfTheOrder)
{
    UpdateHMenusHmnc(&gUI);
    EXPECT_EQ(HarmonicParams.hMixMenu[5], &HmncOrder);
    ASSERT_EQ(HarmonicParams.Total, 9);
    Select(&HmncType);
    Press({KeyF5});  // the type's own key opens its choices on the soft keys
    Press({KeyF4});  // User
    EXPECT_EQ(GetChHmncType(CH1), 3);
    EXPECT_EQ(HarmonicParams.hMixMenu[5], &HmncUser);
}

TEST_F(HarmonicPageTest, UserMaskBits)
{
    SetChHmncType(CH1, 3);
    SetChHmncUser(CH1, 0);
    Press({KeyRepaintAll});
    Select(&HmncUser);
    Press({KeyF6});  // checked: the knob edits the digit at the cursor
    ASSERT_TRUE(IsCheckedMenu(&gUI, &HmncUser));
    // KeyUp on the leftmost digit switches on the 2nd harmonic.
    Press({KeyUp});
    EXPECT_EQ(GetChHmncUser(CH1), 0x4000);
    EXPECT_EQ(Digits(), "100000000000000");
    Press({KeyRight, KeyRight, KeyUp});  // the 4th harmonic
    EXPECT_EQ(GetChHmncUser(CH1), 0x4000 | 0x1000);
    for (int i = 0; i < 20; ++i) Press({KeyRight});
    Press({KeyUp});  // the cursor stops on the 16th
    EXPECT_EQ(Digits(), "101000000000001");
    Press({KeyLeft, KeyUp, KeyDown, KeyDown});
    EXPECT_EQ(Digits(), "101000000000001");
    // The mask decides which harmonics the order lets play.
    SetChHmncOrder(CH1, 16);
    EXPECT_EQ(GetHarmonicOnOffMask(CH1), 0x4000 | 0x1000 | 0x0001);
    SetChHmncOrder(CH1, 4);
    EXPECT_EQ(GetHarmonicOnOffMask(CH1), 0x4000 | 0x1000);

    // Typed: binary digits only, read as a binary number.
    Type("1101");
    EXPECT_TRUE(IsInputing(&gUI));
    Type("2");
    EXPECT_STREQ(gUI.InputBuff, "1101");
    Press({KeyLeft});
    Press({KeyOK});
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetChHmncUser(CH1), 0b110);
    // A k row multiplies: past the 15 bits it is clamped with the tip.
    SetTip(TI_NULL);
    Type("111111");
    Press({KeyF2});
    EXPECT_EQ(GetChHmncUser(CH1), 32767);
    EXPECT_EQ(GetTip(), TI_Err_OutOfRange);
    // F6 ends the entry without storing.
    Type("1");
    Press({KeyF6});
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetChHmncUser(CH1), 32767);
    // The typed mask holds 15 digits at most.
    Type("1000000000000001");
    EXPECT_STREQ(gUI.InputBuff, "100000000000000");
    Press({KeyOK});
    EXPECT_EQ(GetChHmncUser(CH1), 0x4000);
    EXPECT_EQ(gUI.SelectBit, 0) << "the cursor on the leftmost harmonic switched on";
}

TEST_F(HarmonicPageTest, AmplitudesLoweredAfterAFrequencyRise)
{
    SetChLoad(CH1, 50);
    SetChFrequency(CH1, 1000);
    SetChHmncOrder(CH1, 16);
    for (int i = 0; i < 15; ++i) pCHData[CH1]->HmncSnAmp[i] = 10;
    CheckHarmonic(CH1, &stPT_HM_Harmonic);
    const double low = GetHighLimitFreq(CH1, 2000);
    for (int i = 0; i < 15; ++i)
        EXPECT_LE(pCHData[CH1]->HmncSnAmp[i], static_cast<float>(std::fmin(10, GetHighLimitFreq(CH1, 1000.0 * (i + 2)))));
    // A rise to 10 MHz puts the upper harmonics where the level limit is lower.
    SetChFrequency(CH1, 10e6);
    CheckHarmonic(CH1, &stPT_HM_Harmonic);
    int lowered = 0;
    for (int i = 0; i < 15; ++i) {
        const double limit = GetHighLimitFreq(CH1, 10e6 * (i + 2));
        EXPECT_LE(pCHData[CH1]->HmncSnAmp[i], static_cast<float>(limit) * 1.0000001f) << i + 2;
        lowered += limit < low;
    }
    EXPECT_GT(lowered, 0);
    // The edited harmonic's own limit is the one at its frequency.
    SetChHmncSnNum(CH1, 5);
    EXPECT_DOUBLE_EQ(GetMaxSnAmp(CH1, &HmncSnAmp), GetHighLimitFreq(CH1, 50e6));
    EXPECT_EQ(GetMinSnAmp(CH1, &HmncSnAmp), 0);
}

TEST_F(HarmonicPageTest, RegisterSequenceScalesTheLevel)
{
    SetChOnOff(CH1, 1);
    SetChFrequency(CH1, 1000);
    SetChHmncType(CH1, 2);
    SetChHmncOrder(CH1, 3);
    Press({KeyRepaintAll});
    SimFpgaJournalClear();
    ExeHarmonic(CH1);
    EXPECT_EQ(SimFpgaReg(CH1_SIGNAL_SEL), GetFPGABaseWave(CH1));
    EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), FPGA_WORK_Base);
    EXPECT_GT(GetHarmonicRate(CH1), 0);
    // The level programmed is that of the summed wave: rate x the table's
    // reference amplitude, which the plain Vpp is not.
    auto regs = [] {
        std::vector<uint8_t> v;
        for (uint16_t a = 0; a < 512; ++a) v.push_back(SimFpgaReg(a));
        return v;
    };
    const std::vector<uint8_t> programmed = regs();
    const double rate = GetHarmonicRate(CH1);
    ASSERT_GT(std::fabs(rate - 1), 0.01);
    SetAmpOffset(CH1, GetMaxWorkFreq(CH1), GetChVpp(CH1), GetChOffset(CH1));
    EXPECT_NE(regs(), programmed);
    SetAmpOffset(CH1, GetMaxWorkFreq(CH1), rate * GetHarmonicMaxVpp(CH1), GetChOffset(CH1));
    EXPECT_EQ(regs(), programmed);
}

// Each component plays at its set amplitude, also a harmonic larger than the
// fundamental: its Vpp computed from the uploaded table (its Fourier
// coefficient against the table's full scale) and the level registers (range
// and amplitude word).
TEST_F(HarmonicPageTest, ComponentsPlayAtTheirSetAmplitudes)
{
    const struct {
        double fund, h5;
    } cases[] = {{2, 3}, {2, 1}, {1, 4}};
    for (const auto& c : cases) {
        SetChOnOff(CH1, 1);
        SetChFrequency(CH1, 1000);
        SetValueHighOrAmp(CH1, &HighOrAmp, c.fund, UintAmpVpp);
        SetChHmncType(CH1, 3);
        SetChHmncUser(CH1, 0x4000 >> 3);  // the 5th harmonic alone
        SetChHmncOrder(CH1, 5);
        SetChHmncSnNum(CH1, 5);
        SetChHmncSnAmp(CH1, c.h5);
        GreatBaseWave(CH1);
        WaveUpdateForECC(CH1, 0);
        ExeHarmonic(CH1);
        const Played p = PlayedNow();
        ASSERT_EQ(p.table.size(), 8192u);
        EXPECT_NEAR(p.Vpp(1), c.fund, 0.01 * c.fund) << c.fund << " " << c.h5;
        EXPECT_NEAR(p.Vpp(5), c.h5, 0.01 * c.h5) << c.fund << " " << c.h5;
    }
}

TEST_F(HarmonicPageTest, SpectrumBars)
{
    FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
    std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
    SetChVpp(CH1, 4);
    SetChHmncType(CH1, 0);  // odd: 3, 5
    SetChHmncOrder(CH1, 5);
    for (int i = 0; i < 15; ++i) pCHData[CH1]->HmncSnAmp[i] = 1;
    SetRctWave(1);
    OnDrawWaveHarmonic(&gUI, CH1);
    SetRctWave(0);
    const CRct r = RctHmncFreq;
    const int x = (r.x0 + r.x1 - 128) / 2, y = r.y1 - 13, maxH = r.y1 - r.y0 - 25;
    auto height = [&](int bar) {
        const int xc = x + bar * 8 + 4;
        int h = 0;
        while (h < maxH && FrameBuffer.pDraw[y - 1 - h][xc] != 0 &&
               (FrameBuffer.pDraw[y - 1 - h][xc] == 0x00F800 || FrameBuffer.pDraw[y - 1 - h][xc] == 0xF8F8F8))
            ++h;
        return h;
    };
    EXPECT_EQ(FrameBuffer.pDraw[y - 1][x + 4], 0x00F800u);  // the fundamental in green
    EXPECT_EQ(height(0), static_cast<int>(maxH * 0.85));
    EXPECT_EQ(FrameBuffer.pDraw[y - 1][x + 2 * 8 + 4], 0xF8F8F8u);  // the 3rd harmonic in white
    EXPECT_EQ(height(2), static_cast<int>(maxH * 0.85 / 4));
    EXPECT_EQ(height(4), static_cast<int>(maxH * 0.85 / 4));
    EXPECT_NE(FrameBuffer.pDraw[y - 1][x + 1 * 8 + 4], 0xF8F8F8u);  // the 2nd is off
    EXPECT_NE(FrameBuffer.pDraw[y - 1][x + 6 * 8 + 4], 0xF8F8F8u);  // the 7th is past the order
}

// The played sum stays within the level limits with each component at its
// setting: a harmonic whose sum with the fundamental would leave them is
// clamped with the tip. Levels computed from the uploaded table and the
// level registers.
TEST_F(HarmonicPageTest, SumHeldToTheLevelLimits)
{
    const struct {
        double fund, h2, offset;
        bool clamped;
    } cases[] = {{10, 10, 5, true}, {20, 10, 0, true}, {4, 2, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fund);
        SetChOnOff(CH1, 1);
        SetChFrequency(CH1, 1000);
        SetChOffsetUnit(CH1, 1);
        SetValueLowOrOffset(CH1, &LowOrOffset, 0, UintVoltage);
        SetValueHighOrAmp(CH1, &HighOrAmp, c.fund, UintAmpVpp);
        SetValueLowOrOffset(CH1, &LowOrOffset, c.offset, UintVoltage);
        SetChHmncType(CH1, 3);
        SetChHmncUser(CH1, 0x4000);  // the 2nd harmonic alone
        SetChHmncOrder(CH1, 2);
        SetChHmncSnNum(CH1, 2);
        SetChHmncSnAmp(CH1, c.h2);
        SetTip(TI_NULL);
        CheckHarmonic(CH1, &stPT_HM_Harmonic);
        EXPECT_EQ(gUI.Tip == TI_Err_OutOfRange, c.clamped);
        EXPECT_EQ(GetChHmncAmpOf(CH1, 2) < c.h2, c.clamped);
        GreatBaseWave(CH1);
        WaveUpdateForECC(CH1, 0);
        ExeHarmonic(CH1);
        const Played p = PlayedNow();
        ASSERT_EQ(p.table.size(), 8192u);
        EXPECT_NEAR(p.Vpp(1), GetChVpp(CH1), 0.01 * GetChVpp(CH1));
        EXPECT_NEAR(p.Vpp(2), GetChHmncAmpOf(CH1, 2), 0.01 * c.h2);
        const auto [lo, hi] = std::minmax_element(p.table.begin(), p.table.end());
        EXPECT_LE(GetChOffset(CH1) + *hi / 32760.0 * p.level, GetHighLimit(CH1) + 0.01);
        EXPECT_GE(GetChOffset(CH1) + *lo / 32760.0 * p.level, GetLowLimit(CH1) - 0.01);
    }
}
