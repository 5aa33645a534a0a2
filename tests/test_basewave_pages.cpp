// The base-wave pages: their item lists by mode, the pulse, ramp and square
// checks, point-by-point play, and the register sequences on the simulated
// FPGA.
#include "WaveFixture.h"

#include "App/KeyDispatch.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "BaseWave/BaseWavePages.h"
#include "FPGA/FpgaRegMap.h"
#include "FPGA/ModeMap.h"
#include "LCD/GuiDraw.h"
#include "BaseWave/ArbSelect.h"

#include <cmath>
#include <vector>

namespace {

constexpr long double kPow48 = 281474976710656.0L;

// The phase step of a frequency: ceil(f x 2^48 / 160 MHz), exactly.
uint64_t PhaseStep(long double f)
{
    return static_cast<uint64_t>(std::ceil(f * kPow48 / 160000000.0L));
}

}  // namespace

class BaseWavePagesTest : public WaveFixture {
protected:
    // Position in the journal of the first write to a register, -1 if none.
    static int FirstWrite(uint16_t addr)
    {
        const auto w = Writes();
        for (size_t i = 0; i < w.size(); ++i)
            if (w[i].first == addr)
                return static_cast<int>(i);
        return -1;
    }
    std::vector<const CstMixParam*> Items(const CstHorizontalMenu& page)
    {
        gUI.ch = CH1;
        page.UpdateMenu(&gUI);
        const CstMixParams* ps = page.hMixParams;
        return {ps->hMixMenu, ps->hMixMenu + ps->Total};
    }
};

TEST_F(BaseWavePagesTest, ItemListsByWaveAndMode)
{
    using V = std::vector<const CstMixParam*>;
    struct Case {
        const CstHorizontalMenu* page;
        uint8_t work, mod, on, play;
        V items;
    } cases[] = {
        {&stPT_HM_Sine, WM_Base, 0, 1, 0, {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase}},
        {&stPT_HM_Sine, WM_Mod, MT_BPSK, 1, 0, {&FreqPeriod, &HighOrAmp, &LowOrOffset}},
        // The output switched off does not change the items.
        {&stPT_HM_Sine, WM_Mod, MT_BPSK, 0, 0, {&FreqPeriod, &HighOrAmp, &LowOrOffset}},
        {&stPT_HM_Sine, WM_Mod, MT_AM, 0, 0, {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase}},
        {&stPT_HM_Square, WM_Base, 0, 0, 0,
         {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase, &PulseDuty}},
        {&stPT_HM_Square, WM_Mod, MT_PSK, 1, 0, {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase}},
        {&stPT_HM_Ramp, WM_Base, 0, 1, 0,
         {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase, &Symmetry}},
        {&stPT_HM_Ramp, WM_Mod, MT_QPSK, 1, 0, {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Symmetry}},
        {&stPT_HM_Ramp, WM_Sweep, 0, 1, 0,
         {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase, &Symmetry}},
        {&stPT_HM_Pulse, WM_Mod, MT_PWM, 1, 0,
         {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase, &PulseDuty, &Rise, &Fall}},
        {&stPT_HM_Arb, WM_Base, 0, 1, 0,
         {&ArbPlayMode, &ArbName, &FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase}},
        {&stPT_HM_Arb, WM_Mod, MT_PSK, 1, 0, {&ArbPlayMode, &ArbName, &FreqPeriod, &HighOrAmp, &LowOrOffset}},
        {&stPT_HM_Arb, WM_Base, 0, 1, 1, {&ArbPlayMode, &ArbName, &FreqPeriod, &HighOrAmp, &LowOrOffset}},
        {&stPT_HM_Noise, WM_Base, 0, 1, 0, {&HighOrAmp, &LowOrOffset}},
        {&stPT_HM_DC, WM_Base, 0, 1, 0, {&DC}},
    };
    for (const Case& c : cases) {
        SetChWorkMode(CH1, c.work);
        SetChModType(CH1, c.mod);
        SetChOnOff(CH1, c.on);
        SetChDDRPlay(CH1, c.play);
        SetChBaseWave(CH1, static_cast<uint8_t>(ParamModeBitToBase(c.page->curMode)));
        EXPECT_EQ(Items(*c.page), c.items) << c.page->txt.alias << " " << int(c.work) << "/"
                                           << int(c.mod) << " on " << int(c.on);
    }
}

TEST_F(BaseWavePagesTest, BaseWaveListAndPageDescriptors)
{
    const CstHorizontalMenu* order[] = {&stPT_HM_Sine,  &stPT_HM_Square,   &stPT_HM_Ramp,
                                        &stPT_HM_Pulse, &stPT_HM_Arb,      &stPT_HM_Noise,
                                        &stPT_HM_Harmonic, &stPT_HM_Exp, &stPT_HM_DC};
    ASSERT_EQ(stPT_HM_BaseWave.Total, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(stPT_HM_BaseWave.hhHMenuList[i], order[i]);
        EXPECT_EQ(ParamModeBitToBase(order[i]->curMode), i);
        EXPECT_EQ(order[i]->TipLimit, TI_MOD_Limit_Sine);
        EXPECT_EQ(order[i]->hHMIndex, RP_HMenuSel);
    }
    EXPECT_EQ(stPT_HM_Pulse.allowMode, 0x1408000u);
    EXPECT_EQ(stPT_HM_DC.allowMode, 0u);
    EXPECT_EQ(stPT_HM_Arb.Init, InitHMenuArb);
}

TEST_F(BaseWavePagesTest, NoiseAndDCRegisterSequences)
{
    SetChOnOff(CH1, 1);
    SetChBaseWave(CH1, BASE_Noise);
    SetChPhase(CH1, 30);
    ExeNoise(CH1);
    // 160 MHz / 19531.25 Hz = 8192: the step is 2^48 / 2^13.
    EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC, 6), 1ull << 35);
    EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC, 6), PhaseStep(19531.25L));
    EXPECT_EQ(RegValue(CH1_PHASE_OFFSET, 4), 0u);
    EXPECT_EQ(SimFpgaReg(CH1_SIGNAL_SEL), FPGA_BASE_Noise);
    EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), FPGA_WORK_Base);
    const int sel = FirstWrite(CH1_SIGNAL_SEL), inc = FirstWrite(CH1_SIGNAL_PHASE_INC),
              ph = FirstWrite(CH1_PHASE_OFFSET), mode = FirstWrite(CH1_WORK_MODE);
    EXPECT_TRUE(sel >= 0 && sel < inc && inc < ph && ph < mode) << sel << inc << ph << mode;
    // Nothing of channel 2's registers.
    for (const auto& w : Writes())
        EXPECT_FALSE(w.first >= 256 + CH1_SIGNAL_SEL && w.first < 256 + CH1_SIGNAL_PHASE_INC + 6);

    SimFpgaJournalClear();
    SetChBaseWave(CH1, BASE_DC);
    ExeDC(CH1);
    EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC, 6), 0u);
    EXPECT_NE(RegValue(CH1_PHASE_OFFSET, 4), 0u);  // DC keeps the phase
    EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), FPGA_WORK_DC);

    // Channel 2 at its own offsets, and off: the DC mode.
    SimFpgaJournalClear();
    SetChBaseWave(CH2, BASE_Noise);
    ExeNoise(CH2);
    EXPECT_EQ(RegValue(256 + CH1_SIGNAL_PHASE_INC, 6), 1ull << 35);
    EXPECT_EQ(SimFpgaReg(256 + CH1_WORK_MODE), FPGA_WORK_DC);
}

TEST_F(BaseWavePagesTest, SquareAndPulseRegisterSequences)
{
    SetChOnOff(CH1, 1);
    SetChBaseWave(CH1, BASE_Square);
    SetFreqPeriodValue(CH1, &FreqPeriod, 2500, UintFre);
    SetPulseDutyValue(CH1, &PulseDuty, 25, UintRatio);
    ExeSquare(CH1);
    EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC, 6), PhaseStep(2500));
    // The high point sits at the duty share of the phase cycle (edges of a
    // few ns are negligible at 2.5 kHz).
    const long double high = RegValue(CH1_PULSE_HIGH_POINT, 6);
    EXPECT_NEAR(static_cast<double>(high / kPow48), 0.25, 1e-4);
    EXPECT_LT(FirstWrite(CH1_PHASE_OFFSET), FirstWrite(CH1_PULSE_HIGH_POINT));
    EXPECT_LT(FirstWrite(CH1_PULSE_HIGH_POINT), FirstWrite(CH1_WORK_MODE));

    // A pulse with unequal edges: each edge's width in the phase cycle.
    SimFpgaJournalClear();
    SetChBaseWave(CH1, BASE_Pulse);
    SetFreqPeriodValue(CH1, &FreqPeriod, 10000, UintFre);
    SetPulseDutyValue(CH1, &PulseDuty, 40, UintRatio);
    SetChRise(CH1, 1e-6);
    SetChFall(CH1, 2e-6);
    CheckPulse(CH1, &stPT_HM_Pulse);
    ExePulse(CH1);
    const long double f = 10000, emin = HBW.EdgeTimeMin;
    const long double er = 1e-6L / 0.8L - 0.25L * emin + 1.5e-9L;
    const long double ef = 2e-6L / 0.8L - 0.25L * emin + 1.5e-9L;
    const long double rise = RegValue(CH1_PULSE_RISE_POINT, 6);
    const long double fallWidth = static_cast<long double>(RegValue(CH1_PULSE_FALL_POINT, 6)) -
                                  RegValue(CH1_PULSE_HIGH_POINT, 6);
    EXPECT_NEAR(static_cast<double>(rise / (er * kPow48 * f)), 1, 1e-9);
    EXPECT_NEAR(static_cast<double>(fallWidth / (ef * kPow48 * f)), 1, 1e-6);
    EXPECT_EQ(SimFpgaReg(CH1_SIGNAL_SEL), FPGA_BASE_Pulse);
}

TEST_F(BaseWavePagesTest, PulseEdgesByPeriod)
{
    struct Case {
        double f, rise, expect;
    } cases[] = {
        {1e6, 1, 0.8 * (0.5e-6 - HBW.PulseHighMin)},  // both edges share the bound
        {1e-6, 1e5, 10},                               // never above 10 s
        {4e7, 1e-6, HBW.EdgeTimeMin},                  // never below the minimum
        {1000, 1e-6, 1e-6},                            // fits: unchanged
    };
    SetChBaseWave(CH1, BASE_Pulse);
    for (const Case& c : cases) {
        SetChFrequency(CH1, c.f);
        SetChPeriod(CH1, 1 / c.f);
        SetChDuty(CH1, 50);
        SetChWidthUnit(CH1, 0);
        SetChRise(CH1, c.rise);
        SetChFall(CH1, c.rise);
        CheckDuty(CH1);
        CheckRiseFall(CH1);
        EXPECT_NEAR(GetChRise(CH1), c.expect, c.expect * 1e-9) << c.f;
        EXPECT_NEAR(GetChFall(CH1), c.expect, c.expect * 1e-9) << c.f;
    }
    // PWM: the deviation takes room from the edges.
    SetChWorkMode(CH1, WM_Mod);
    SetChModType(CH1, MT_PWM);
    SetChModPWMDuty(CH1, 40);
    SetChFrequency(CH1, 1000);
    SetChPeriod(CH1, 1e-3);
    SetChRise(CH1, 1);
    SetChFall(CH1, 1);
    CheckRiseFall(CH1);
    EXPECT_NEAR(GetChRise(CH1), 0.8 * 10e-5, 1e-12);  // (50 - 40) % of 1 ms
}

TEST_F(BaseWavePagesTest, SquareAndRampChecks)
{
    // A square whose period is shorter than two minimum widths: 50 %.
    SetChBaseWave(CH1, BASE_Square);
    SetChDuty(CH1, 20);
    // (40 MHz, 25 ns; the check then clamps the frequency to the square's
    // 30 MHz without the square-wave board)
    SetChFrequency(CH1, 40e6);
    SetChPeriod(CH1, 1 / 40e6);
    CheckSquare(CH1, &stPT_HM_Square);
    EXPECT_EQ(GetChFrequency(CH1), 30e6);
    EXPECT_EQ(GetChDuty(CH1), 50);
    EXPECT_NEAR(GetChPulseWidth(CH1), GetChPeriod(CH1) / 2, 1e-18);

    SetChBaseWave(CH1, BASE_Ramp);
    SetChFrequency(CH1, 1e6);
    SetChPeriod(CH1, 1e-6);
    SetChSymmetry(CH1, 99.5);
    CheckRamp(CH1, &stPT_HM_Ramp);
    EXPECT_NEAR(GetChSymmetry(CH1), 98, 1e-12);
}

TEST_F(BaseWavePagesTest, PointByPointPlay)
{
    SetChBaseWave(CH1, BASE_Arb);
    // Without points nothing changes.
    SetChDDRPlay(CH1, 1);
    CheckArbPlayModeFreq(CH1);
    EXPECT_EQ(GetChFrequency(CH1), 1000);
    SetArbWavePiont(CH1, 0, 8192);
    SetArbWaveDataValid(CH1, 0, 1);  // a wave of 8192 points is loaded
    CheckHMenusArb(CH1, &stPT_HM_Arb);
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 39062.5);
    EXPECT_DOUBLE_EQ(GetChPeriod(CH1), 25.6e-6);
    ExeArb(CH1);
    EXPECT_EQ(SimFpgaReg(CH1_DDR_PLAY), 1);
    EXPECT_LT(FirstWrite(CH1_DDR_PLAY), FirstWrite(CH1_SIGNAL_SEL));
    EXPECT_EQ(SimFpgaReg(CH1_SIGNAL_SEL), FPGA_BASE_Arb);

    // FM cannot play point by point: the page check switches it off.
    SetChWorkMode(CH1, WM_Mod);
    SetChModType(CH1, MT_FM);
    CheckHMenusArb(CH1, &stPT_HM_Arb);
    EXPECT_EQ(GetChDDRPlay(CH1), 0);
    // AM can.
    SetChModType(CH1, MT_AM);
    SetChDDRPlay(CH1, 1);
    CheckHMenusArb(CH1, &stPT_HM_Arb);
    EXPECT_EQ(GetChDDRPlay(CH1), 1);
}

TEST_F(BaseWavePagesTest, ArbPointCountText)
{
    EXPECT_STREQ(ArbPointText(1234567), "1,234,567");
    EXPECT_STREQ(ArbPointText(999), "999");
    EXPECT_STREQ(ArbPointText(1000), "1,000");
    EXPECT_STREQ(ArbPointText(8192), "8,192");
    EXPECT_STREQ(ArbPointText(1000001), "1,000,001");
}

// The front panel through the key dispatcher and its apply step: CH1 a
// 2.5 kHz square of 3 Vpp and 25 % duty, CH2 a 100 Hz ramp, both on.
TEST_F(BaseWavePagesTest, KeysSetUpSquareAndRampOnBothChannels)
{
    InitMenu();
    auto press = [](std::initializer_list<uint32_t> keys) {
        for (uint32_t k : keys) OnKeyImmediately(static_cast<int>(k));
    };
    auto type = [](const char* s) {
        for (; *s; ++s) OnKeyImmediately(static_cast<uint8_t>(*s));
    };
    SimFpgaJournalClear();
    // CH1 on, the Square page, its items; the frequency is the active item
    // (its key would switch it to period).
    press({KeyCH1, KeyMenu, KeyVF1, KeyF2, KeyVF2});
    type("2.5");
    press({KeyF4, KeyF2});  // kHz; amplitude
    type("3");
    press({KeyF2, KeyF5});  // Vpp; duty
    type("25");
    press({KeyF1});  // %
    EXPECT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Square);
    EXPECT_EQ(GetChBaseWave(CH1), BASE_Square);
    EXPECT_EQ(GetChFrequency(CH1), 2500);
    EXPECT_EQ(GetChVpp(CH1), 3);
    EXPECT_EQ(GetChDuty(CH1), 25);
    EXPECT_EQ(GetChOnOff(CH1), 1);

    press({KeyCH2, KeyCH2, KeyMenu, KeyVF1, KeyF3, KeyVF2});  // CH2 on, Ramp
    type("100");
    press({KeyF3});  // Hz
    EXPECT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Ramp);
    EXPECT_EQ(GetChBaseWave(CH2), BASE_Ramp);
    EXPECT_EQ(GetChFrequency(CH2), 100);

    EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC, 6), PhaseStep(2500));
    EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), FPGA_WORK_Base);
    EXPECT_EQ(SimFpgaReg(CH1_SIGNAL_SEL), FPGA_BASE_Pulse);  // no square-wave board
    EXPECT_NEAR(static_cast<double>(RegValue(CH1_PULSE_HIGH_POINT, 6) / kPow48), 0.25, 1e-4);
    EXPECT_EQ(SimFpgaReg(CH1_ON_OFF), 1);
    EXPECT_EQ(RegValue(256 + CH1_SIGNAL_PHASE_INC, 6), PhaseStep(100));
    EXPECT_EQ(SimFpgaReg(256 + CH1_SIGNAL_SEL), FPGA_BASE_Ramp);
    EXPECT_EQ(SimFpgaReg(256 + CH1_WORK_MODE), FPGA_WORK_Base);
    EXPECT_EQ(SimFpgaReg(256 + CH1_ON_OFF), 1);
}

// On a fresh board the sine page's frequency takes the keypad at once.
TEST_F(BaseWavePagesTest, FreshBoardEntersTheSineFrequency)
{
    InitMenu();
    EXPECT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Sine);
    EXPECT_EQ(ActiveMenu(&gUI), &FreqPeriod);
    OnKeyImmediately(Key5);
    OnKeyImmediately(KeyF3);  // Hz
    EXPECT_EQ(GetChFrequency(CH1), 5);
    EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC, 6), PhaseStep(5));
}

// Marks in the wave preview, read back from the draw buffer.
TEST_F(BaseWavePagesTest, PreviewMarks)
{
    const WaveOrigin o = GetWaveOrigin();
    auto clear = [] { Fill_Rect(0, 0, LCD_WIDTH, LCD_HIGH, 0); };
    auto rowCount = [&](int y, IRGB c) {
        int n = 0;
        for (int x = o.X1; x <= o.X1 + WAVE_TRACE_W; ++x) n += GetPixel(x, y) == c;
        return n;
    };
    // DC at half its limit: a line in the channel colour a quarter of the
    // trace height above the centre (the limit at half the height), the
    // ground at the centre; the mark is the arrow only.
    clear();
    const double limit = GetLowOrOffsetMax(CH1, &DC);
    SetChOffset(CH1, limit / 2);
    OnDrawWaveDC(&gUI, CH1);
    DrawIndicatorDC(CH1, &gUI);
    EXPECT_EQ(GetDCLinePos(CH1), -WAVE_TRACE_H / 4);
    EXPECT_GT(rowCount(o.Yc - WAVE_TRACE_H / 4, GetBaseWaveColor(CH1)), WAVE_TRACE_W - 8);
    EXPECT_LE(rowCount(o.Yc - WAVE_TRACE_H / 4, WAVE_MARK_COLOR), 3);  // the arrow's bar only
    EXPECT_GT(rowCount(o.Yc, 0x505050), WAVE_TRACE_W / 2);
    SetChOffset(CH1, -limit);
    EXPECT_EQ(GetDCLinePos(CH1), WAVE_TRACE_H / 2);
    // Out-of-range offsets stay inside the preview.
    SetChOffset(CH1, -40);
    EXPECT_EQ(GetDCLinePos(CH1), 55);

    // The pulse schematic while the rise is being set: the top in the
    // channel colour, the mark over the rising edge only.
    clear();
    ShowPage({&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase, &PulseDuty, &Rise, &Fall});
    SetActiveMenu(&gUI, &Rise);
    OnDrawWavePulse(&gUI, CH1);
    EXPECT_EQ(GetPixel(o.X1 + 48, o.Y1), GetBaseWaveColor(CH1));
    EXPECT_EQ(GetPixel(o.X1 + 16, o.Y1 - WAVE_ARROW_GAP), WAVE_MARK_COLOR);
    EXPECT_NE(GetPixel(o.X1 + 80, o.Y1 - WAVE_ARROW_GAP), WAVE_MARK_COLOR);

    // Ground position from the low level: low -1 V of 2 Vpp is the middle.
    SetChVpp(CH1, 2);
    SetChLow(CH1, -1);
    EXPECT_EQ(GetGroundPos(CH1), 0);
    SetChLow(CH1, 0);
    EXPECT_EQ(GetGroundPos(CH1), -50);
}
