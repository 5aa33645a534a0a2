// The shared waveform parameters: level limits and the consistent level set,
// frequency and phase coupling, duty, symmetry and the remote entry points.
#include "WaveFixture.h"

#include "App/ParamAccess.h"
#include "App/Units.h"
#include "Hardware/OutputLevel.h"

#include <cmath>

class WaveParamTest : public WaveFixture {
protected:
    // The six level fields agree with each other.
    static void ExpectConsistent(CH_ID ch)
    {
        const double v = GetChHigh(ch) - GetChLow(ch);
        EXPECT_NEAR(GetChVpp(ch), v, 1e-12);
        EXPECT_NEAR(GetChOffset(ch), (GetChHigh(ch) + GetChLow(ch)) / 2, 1e-12);
        // Sine: Vrms = Vpp / (2 sqrt 2); dBm = 10 log10(Vrms^2 / load / 1 mW).
        const double vrms = v / (2 * std::sqrt(2.0));
        EXPECT_NEAR(GetChVrms(ch), vrms, 1e-9);
        EXPECT_NEAR(GetChVDbm(ch), 10 * std::log10(vrms * vrms / GetChLoad(ch) / 1e-3), 1e-9);
    }
};

// An entered amplitude and offset are held as entered, not rebuilt from high
// and low (0.3 + 0.05 - (0.3 - 0.05) is 0.09999999999999998, which is one
// step below the level word of 0.1 Vpp).
TEST_F(WaveParamTest, EnteredLevelsAreHeldAsEntered)
{
    const struct {
        double offset, vpp;
    } cases[] = {{0.3, 0.1}, {0.7, 0.3}, {-1.1, 0.7}, {2.2, 1.3}};
    for (const auto& c : cases) {
        SetValueLowOrOffset(CH1, &LowOrOffset, c.offset, UintDefault);
        SetValueHighOrAmp(CH1, &HighOrAmp, c.vpp, UintAmpVpp);
        EXPECT_EQ(GetChVpp(CH1), c.vpp) << c.offset;
        EXPECT_EQ(GetChOffset(CH1), c.offset) << c.vpp;
        SetValueLowOrOffset(CH1, &LowOrOffset, c.offset, UintDefault);
        EXPECT_EQ(GetChVpp(CH1), c.vpp) << c.offset;
        ExpectConsistent(CH1);
    }
    // 0.1 Vpp in the 0.25 V range: trunc(0.4 x 0xFFFF) = 26214.
    SetValueLowOrOffset(CH1, &LowOrOffset, 0.3, UintDefault);
    SetValueHighOrAmp(CH1, &HighOrAmp, 0.1, UintAmpVpp);
    SetChOnOff(CH1, 1);
    SetAmpOffset(CH1, 1000, GetChVpp(CH1), GetChOffset(CH1));
    EXPECT_EQ(RegValue(CH1_VOL_ADJ_QUOT, 2), 26214u);
}

TEST_F(WaveParamTest, AmplitudePullsTheOffsetInsideTheLevelLimits)
{
    ASSERT_EQ(GetChLoad(CH1), 1e6);  // high impedance: limits +-10 V
    EXPECT_DOUBLE_EQ(GetHighLimit(CH1), 10);
    EXPECT_DOUBLE_EQ(GetLowLimit(CH1), -10);
    ASSERT_EQ(GetChOffsetUnit(CH1), 1);
    SetValueLowOrOffset(CH1, &LowOrOffset, 9, UintDefault);
    EXPECT_DOUBLE_EQ(GetChOffset(CH1), 9);
    SetValueHighOrAmp(CH1, &HighOrAmp, 4, UintAmpVpp);
    EXPECT_DOUBLE_EQ(GetChOffset(CH1), 8);
    EXPECT_DOUBLE_EQ(GetChHigh(CH1), 10);
    EXPECT_DOUBLE_EQ(GetChLow(CH1), 6);
    ExpectConsistent(CH1);
    EXPECT_EQ(GetTip(), TI_NULL);

    // An offset past H - m/2 leaves the smallest amplitude, never 0.
    SetValueLowOrOffset(CH1, &LowOrOffset, 12, UintDefault);
    EXPECT_NEAR(GetChOffset(CH1), 10 - HBW.VppMin / 2, 1e-12);
    EXPECT_NEAR(GetChVpp(CH1), HBW.VppMin, 1e-12);
    ExpectConsistent(CH1);

    // High/low view: a low level above high - m moves the high level up.
    SetChOffsetUnit(CH1, 0);
    SetValueLowOrOffset(CH1, &LowOrOffset, -3, UintDefault);
    SetValueHighOrAmp(CH1, &HighOrAmp, 2, UintVoltage);
    EXPECT_DOUBLE_EQ(GetChHigh(CH1), 2);
    EXPECT_DOUBLE_EQ(GetChLow(CH1), -3);
    SetValueLowOrOffset(CH1, &LowOrOffset, 5, UintDefault);
    EXPECT_DOUBLE_EQ(GetChLow(CH1), 5);
    EXPECT_NEAR(GetChHigh(CH1), 5 + HBW.VppMin, 1e-12);
    ExpectConsistent(CH1);
}

TEST_F(WaveParamTest, LevelLimitsByLoadAmplitudeLimitAndAMDepth)
{
    SetChLoad(CH1, 50);  // half the open-circuit level
    EXPECT_NEAR(GetHighLimit(CH1), 10 * 50.0 / 100, 1e-12);
    EXPECT_NEAR(GetHighOrAmpMaxByUint(CH1, AmpUintVpp), 10, 1e-12);
    EXPECT_NEAR(GetHighOrAmpMinByUint(CH1, AmpUintVpp), HBW.VppMin / 2, 1e-12);
    SetChLoad(CH1, 1e6);

    SetChAmpLimit(CH1, 1);
    SetChAmpMax(CH1, 3);
    SetChAmpMin(CH1, -2);
    EXPECT_DOUBLE_EQ(GetHighLimit(CH1), 3);
    EXPECT_DOUBLE_EQ(GetLowLimit(CH1), -2);
    SetChAmpLimit(CH1, 0);

    // AM above 100 %: (Max_Vpp / 2) / ((D / 2 + 50) / 100) = 10 / 1.1.
    SetChWorkMode(CH1, WM_Mod);
    SetChModType(CH1, MT_AM);
    SetChModDepth(CH1, 120);
    EXPECT_NEAR(GetHighLimit(CH1), 9.0909090909, 1e-9);
    EXPECT_NEAR(GetLowLimit(CH1), -9.0909090909, 1e-9);
    SetChModDepth(CH1, 100);
    EXPECT_DOUBLE_EQ(GetHighLimit(CH1), 10);
    // The frequency forms do not apply the AM rule.
    SetChModDepth(CH1, 120);
    EXPECT_DOUBLE_EQ(GetHighLimitFreq(CH1, 1000), 10);
}

TEST_F(WaveParamTest, DbmEntryAtHighImpedanceSwitchesToFiftyOhms)
{
    ASSERT_EQ(GetChLoad(CH1), 1e6);
    // 10 dBm into 50 ohms: 10 mW, Vrms = sqrt(0.5), a sine of 2 Vpp.
    SetValueHighOrAmp(CH1, &HighOrAmp, 10, UintAmpVDbm);
    EXPECT_EQ(GetChLoad(CH1), 50);
    EXPECT_NEAR(GetChVpp(CH1), 2, 1e-9);
    EXPECT_EQ(GetChAmpUnit(CH1), AmpUintDbm);
    ExpectConsistent(CH1);
    EXPECT_EQ(GetTip(), TI_NULL);

    // Vrms entry, then the unit key: Vrms -> dBm at 50 ohms, dBm -> Vpp.
    SetValueHighOrAmp(CH1, &HighOrAmp, 1, UintAmpVrms);
    EXPECT_NEAR(GetChVpp(CH1), 2 * std::sqrt(2.0), 1e-9);
    EXPECT_EQ(GetChAmpUnit(CH1), AmpUintVrms);
    ModifyIndexHighOrAmp(CH1, &HighOrAmp, 1, 1);
    EXPECT_EQ(GetChAmpUnit(CH1), AmpUintDbm);
    ModifyIndexHighOrAmp(CH1, &HighOrAmp, 1, 1);
    EXPECT_EQ(GetChAmpUnit(CH1), AmpUintVpp);
    // At high impedance Vrms goes back to Vpp: dBm is never offered.
    SetChLoad(CH1, 1e6);
    ModifyIndexHighOrAmp(CH1, &HighOrAmp, 1, 1);
    EXPECT_EQ(GetChAmpUnit(CH1), AmpUintVrms);
    ModifyIndexHighOrAmp(CH1, &HighOrAmp, 1, 1);
    EXPECT_EQ(GetChAmpUnit(CH1), AmpUintVpp);
}

TEST_F(WaveParamTest, AmplitudeEntryChecks)
{
    struct Case {
        double value;
        int unit;
        double expect;
        OPT_INFO result;
    } cases[] = {
        {0.0005, UintAmpVpp, 0.002, OptOK},          // raised to the minimum without a tip
        {25, UintAmpVpp, 20, OptOutOfRange},
        {0.0001, UintAmpVrms, 0.002 / (2 * std::sqrt(2.0)), OptOutOfRange},
        {11, UintVoltage, 10, OptOutOfRange},
        {-10, UintVoltage, -10 + 0.001, OptOutOfRange},
        {3, UintAmpVpp, 3, OptOK},
    };
    for (const Case& c : cases) {
        double v = c.value;
        EXPECT_EQ(ValueCheckHighOrAmp(CH1, &HighOrAmp, &v, c.unit), c.result) << c.value;
        EXPECT_NEAR(v, c.expect, 1e-12) << c.value;
    }
}

TEST_F(WaveParamTest, ChannelAddSharesTheRangeWithTheOtherChannel)
{
    SetValueHighOrAmp(CH2, &HighOrAmp, 4, UintAmpVpp);
    SetValueHighOrAmp(CH1, &HighOrAmp, 6, UintAmpVpp);
    EXPECT_DOUBLE_EQ(GetHighOrAmpMaxByUint(CH1, AmpUintVpp), 20);
    SetCh1Sum(CH1, 1);
    EXPECT_DOUBLE_EQ(GetHighOrAmpMaxByUint(CH1, AmpUintVpp), 16);
    EXPECT_DOUBLE_EQ(GetHighOrAmpMaxByUint(CH2, AmpUintVpp), 14);
    EXPECT_DOUBLE_EQ(GetHighOrAmpMaxByUint(CH1, AmpUintVoltage), 8);
    SetValueHighOrAmp(CH1, &HighOrAmp, 18, UintAmpVpp);
    EXPECT_DOUBLE_EQ(GetChVpp(CH1), 16);
    EXPECT_EQ(GetTip(), TI_Err_OutOfRange);
}

TEST_F(WaveParamTest, FrequencyCouplingByDeviation)
{
    Couple(1, 0, 0);
    SetCouplingDevFreq(CH1, 1000);
    double min, max;
    GetBWFreMaxMin(CH1, &min, &max);
    EXPECT_DOUBLE_EQ(max, HBW.FreqSine - 1000);
    EXPECT_DOUBLE_EQ(min, HBW.FreqMin);
    GetBWFreMaxMin(CH2, &min, &max);
    EXPECT_DOUBLE_EQ(min, HBW.FreqMin + 1000);
    EXPECT_DOUBLE_EQ(max, HBW.FreqSine);

    ScpiPeriodFreq(CH1, HBW.FreqSine, UintFre);
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), HBW.FreqSine - 1000);
    EXPECT_DOUBLE_EQ(GetChFrequency(CH2), HBW.FreqSine);
    EXPECT_EQ(GetTip(), TI_Err_OutOfRange);

    SetTip(TI_NULL);
    ScpiPeriodFreq(CH1, 5000, UintFre);
    EXPECT_EQ(GetChFrequency(CH2), 6000);
    EXPECT_EQ(GetChPeriod(CH2), 1 / 6000.0);
    EXPECT_EQ(GetTip(), TI_NULL);
    // CH2 pulls CH1 the other way; CH2 cannot go below CH1's minimum + 1 kHz.
    ScpiPeriodFreq(CH2, 10, UintFre);
    EXPECT_DOUBLE_EQ(GetChFrequency(CH2), HBW.FreqMin + 1000);
    EXPECT_NEAR(GetChFrequency(CH1), HBW.FreqMin, 1e-12);
    // A ramp on CH1 narrows CH2 by CH1's own (ramp) maximum.
    SetChBaseWave(CH1, BASE_Ramp);
    GetBWFreMaxMin(CH2, &min, &max);
    EXPECT_DOUBLE_EQ(max, HBW.FreqRamp + 1000);
    // Noise or DC on either channel: no narrowing.
    SetChBaseWave(CH2, BASE_Noise);
    GetBWFreMaxMin(CH1, &min, &max);
    EXPECT_DOUBLE_EQ(max, HBW.FreqRamp);
}

TEST_F(WaveParamTest, FrequencyCouplingByRatioAndPeriodView)
{
    Couple(2, 0, 0);
    SetCouplingRateFreq(CH1, 2);
    double min, max;
    GetBWFreMaxMin(CH1, &min, &max);
    EXPECT_DOUBLE_EQ(max, HBW.FreqSine / 2);
    EXPECT_DOUBLE_EQ(min, HBW.FreqMin);

    // The other channel shows a period: the derived value is stored as one.
    SetChTimeUnit(CH2, 1);
    SetChTimeUnit(CH1, 1);
    SetFreqPeriodValue(CH1, &FreqPeriod, 1e-3, UintDefault);  // CH1 1 kHz as a period
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 1000);
    EXPECT_EQ(GetChTimeUnit(CH1), 1);
    EXPECT_DOUBLE_EQ(GetChFrequency(CH2), 2000);
    EXPECT_DOUBLE_EQ(GetChPeriod(CH2), 5e-4);
    EXPECT_EQ(GetChTimeUnit(CH2), 1);
    // The period limits of CH1 are the inverted frequency limits.
    EXPECT_DOUBLE_EQ(GetBWFreMin(CH1, &FreqPeriod), 2 / HBW.FreqSine);
}

TEST_F(WaveParamTest, RatioOfZeroOrLessCouplesNothing)
{
    Couple(2, 2, 2);
    for (double rate : {0.0, -1.0}) {
        SetCouplingRateFreq(CH1, rate);
        SetCouplingRateAmp(CH1, rate);
        SetCouplingRatePhase(CH1, rate);
        double min, max;
        GetBWFreMaxMin(CH2, &min, &max);
        EXPECT_DOUBLE_EQ(max, HBW.FreqSine);
        EXPECT_DOUBLE_EQ(min, HBW.FreqMin);
        ScpiPeriodFreq(CH2, 2500, UintFre);
        SetValueHighOrAmp(CH2, &HighOrAmp, 3, UintAmpVpp);
        SetValuePhase(CH2, &Phase, 45, UintDefault);
        EXPECT_EQ(GetChFrequency(CH1), 1000);
        EXPECT_EQ(GetChFrequency(CH2), 2500);
        EXPECT_TRUE(std::isfinite(GetChVpp(CH1)));
        EXPECT_EQ(GetChVpp(CH1), 0.1);
        EXPECT_EQ(GetChPhase(CH1), 0);
    }
}

TEST_F(WaveParamTest, CoupledValueTable)
{
    struct Case {
        CH_ID ch;
        int type;
        double dev, rate, in, min, max;
        int derived;
        double out;
    } cases[] = {
        {CH1, 1, 10, 0, 5, -100, 100, 1, 15},
        {CH2, 1, 10, 0, 5, -100, 100, 1, -5},
        {CH1, 2, 0, 3, 5, 0, 100, 1, 15},
        {CH2, 2, 0, 4, 8, 0, 100, 1, 2},
        {CH1, 2, 0, 3, 50, 0, 100, 1, 100},   // clamped to the other range
        {CH2, 1, 10, 0, 5, 0, 100, 1, 0},
        {CH1, 2, 0, 0, 5, 0, 100, 0, 5},      // a zero ratio derives nothing
        {CH2, 2, 0, -2, 5, 0, 100, 0, 5},
        {CH1, 0, 10, 2, 5, 0, 100, 0, 5},
        {CH1, 2, 0, INFINITY, 0, 0, 100, 0, 0},  // 0 times an infinite ratio: no number, nothing derived
    };
    for (const Case& c : cases) {
        double v = c.in;
        EXPECT_EQ(OtherChCouplingValue(c.ch, c.min, c.max, &v, c.type, c.dev, c.rate), c.derived);
        EXPECT_DOUBLE_EQ(v, c.out) << c.ch << " " << c.type << " " << c.in;
    }
    // Range narrowing collapses to one value when nothing else fits.
    double min = 0, max = 10;
    ParamCouplingLogic(CH1, &min, &max, 1, 50, 0, 0, 20);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
}

TEST_F(WaveParamTest, AmplitudeAndPhaseCoupling)
{
    Couple(0, 1, 1);
    SetCouplingDevAmp(CH1, 1);
    SetCouplingDevPhase(CH1, 30);
    SetValueHighOrAmp(CH1, &HighOrAmp, 2, UintAmpVpp);
    EXPECT_DOUBLE_EQ(GetChVpp(CH1), 2);
    EXPECT_DOUBLE_EQ(GetChVpp(CH2), 3);
    // CH1's range leaves room for CH2 = CH1 + 1.
    double max, min;
    GetBWAmp(CH1, &max, &min);
    EXPECT_DOUBLE_EQ(max, 19);
    SetValueHighOrAmp(CH1, &HighOrAmp, 20, UintAmpVpp);
    EXPECT_DOUBLE_EQ(GetChVpp(CH1), 19);
    EXPECT_DOUBLE_EQ(GetChVpp(CH2), 20);
    ExpectConsistent(CH2);

    SetValuePhase(CH1, &Phase, 90, UintDefault);
    EXPECT_DOUBLE_EQ(GetChPhase(CH2), 120);
    EXPECT_DOUBLE_EQ(GetMaxPhase(CH1, &Phase), HBW.PhaseMax - 30);
    SetValuePhase(CH1, &Phase, 360, UintDefault);
    EXPECT_DOUBLE_EQ(GetChPhase(CH1), 330);
    EXPECT_DOUBLE_EQ(GetChPhase(CH2), 360);
}

TEST_F(WaveParamTest, DutyWidthAndSymmetryRanges)
{
    // Pulse at 1 kHz: minimum width 16 ns gives 0.0016 %, shown rounded up.
    SetChFrequency(CH1, 1000);
    SetChPeriod(CH1, 1e-3);
    EXPECT_NEAR(GetMinDuty(CH1), HBW.PulseWidthMin * 100 / 1e-3, 1e-15);
    SetChWidthUnit(CH1, 0);
    EXPECT_NEAR(GetMinPulseDuty(CH1, &PulseDuty), 0.002, 1e-12);
    EXPECT_NEAR(GetMaxPulseDuty(CH1, &PulseDuty), 99.998, 1e-12);
    SetChWidthUnit(CH1, 1);
    EXPECT_NEAR(GetMinPulseDuty(CH1, &PulseDuty), HBW.PulseWidthMin, 1e-18);
    SetPulseDutyValue(CH1, &PulseDuty, 25, UintRatio);
    EXPECT_EQ(GetChWidthUnit(CH1), 0);
    EXPECT_DOUBLE_EQ(GetChPulseWidth(CH1), 2.5e-4);
    SetChWidthUnit(CH1, 1);  // the caller selects the view first
    EXPECT_EQ(ScpiCheckPulse(CH1, 3e-4, UintDefault), OptOK);
    EXPECT_DOUBLE_EQ(GetChDuty(CH1), 30);
    // A period shorter than two minimum widths: 50 %.
    SetChPeriod(CH1, 3e-8);
    EXPECT_EQ(GetMinDuty(CH1), 50);

    // A square on the analog board at 50 MHz (20 ns < 2 / 70 MHz): 50 %.
    SimFpgaSetStatus(SLAVE_BOARD_DETECH, 0);
    SetChBaseWave(CH1, BASE_Square);
    SetChPeriod(CH1, 20e-9);
    EXPECT_EQ(GetMinDuty(CH1), 50);
    SimFpgaSetStatus(SLAVE_BOARD_DETECH, 1);

    struct Sym {
        double f, min;
    } sym[] = {{1e6, 2}, {10, 1e-4}, {49, 1e-4}, {100e3, 0.2}};
    for (const Sym& s : sym) {
        SetChFrequency(CH1, s.f);
        EXPECT_NEAR(GetSymmetryMin(CH1, &Symmetry), s.min, 1e-12) << s.f;
        EXPECT_NEAR(GetSymmetryMax(CH1, &Symmetry), 100 - s.min, 1e-12) << s.f;
    }
}

TEST_F(WaveParamTest, FrequencyEntryThroughThePage)
{
    ShowPage({&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase});
    // 2.5 kHz typed and closed with the kHz key (F4).
    Keys("2.5");
    EXPECT_EQ(Key(KeyF4), OptOK);
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 2500);
    EXPECT_DOUBLE_EQ(GetChPeriod(CH1), 4e-4);
    // Above the sine maximum: clamped, reported.
    Keys("500");
    EXPECT_EQ(Key(KeyF5), OptOutOfRange);
    EXPECT_EQ(GetChFrequency(CH1), HBW.FreqSine);
    EXPECT_EQ(GetTip(), TI_Err_OutOfRange);
    // The key of the active item switches to period.
    Key(KeyF1);
    EXPECT_EQ(GetChTimeUnit(CH1), 1);
    // Amplitude typed as 3 Vpp (F1 of the amplitude units).
    SetTip(TI_NULL);
    Key(KeyF2);
    Keys("3");
    EXPECT_EQ(Key(KeyF2), OptOK);  // Vpp
    EXPECT_DOUBLE_EQ(GetChVpp(CH1), 3);
    ExpectConsistent(CH1);
    EXPECT_EQ(GetTip(), TI_NULL);
}
