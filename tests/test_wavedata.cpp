// Wave tables: start-up tables, every base wave against an independent
// reference, modulation tables by FPGA mode, sweep, previews and the
// CRC-gated upload.
#include "App/ParamAccess.h"
#include "App/Chrome.h"
#include "App/TextTable.h"
#include "App/WaveData.h"
#include "Expression/Expression.h"
#include "FPGA/FpgaRegMap.h"
#include "FpgaFixture.h"
#include "Hardware/HardwareLimits.h"
#include "common/Crc.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Sets the fields of a channel record, runs a table builder and compares the result with a
// reference worked out in the test. The builders read the record through pCHData and leave their
// results in shared tables, previews and CRCs; Base, Mod and Disp copy these out. Uploads go one
// step further: WaveUpdateForECC sends the built tables to the simulated FPGA, whose memories are
// read back. A build must therefore come before its upload, and a base build before a sweep's
// mixed preview. The golden tests at the end reduce many tables to chained CRCs instead.
class WaveDataTest : public FpgaFixture {
protected:
    void SetUp() override
    {
        FpgaFixture::SetUp();
        // The stored CRCs live in this structure, so the wipe keeps a table left by one test from
        // looking already sent in the next. It has to come before SysWaveInit.
        std::memset(&SysWaveData, 0, sizeof SysWaveData);
        SysWaveInit();
        // Several tests expect no tip after a good build, so a tip raised during start-up must not
        // reach them.
        SetTip(TI_NULL);
    }
    static AnalogChannel& C(CH_ID ch = CH1) { return *pCHData[ch]; }
    // Returns a copy, so a test can hold a table across the next build and show that a refused
    // build left it unchanged.
    static std::vector<DACDATA> Base(CH_ID ch = CH1)
    {
        return std::vector<DACDATA>(GetWave(ch, 0), GetWave(ch, 0) + WAVE_BASE_LEN);
    }
    static std::vector<DACDATA> Mod(CH_ID ch = CH1)
    {
        return std::vector<DACDATA>(GetWave(ch, 1), GetWave(ch, 1) + WAVE_MOD_LEN);
    }
    static std::vector<DisData> Disp(const DisData* d) { return std::vector<DisData>(d, d + WAVE_DISP_LEN); }
    static void SetFreq(double f, CH_ID ch = CH1)
    {
        // Frequency and Period are separate fields and nothing here derives one from the other, so
        // both are set together. f must not be 0.
        C(ch).Frequency = f;
        C(ch).Period = 1 / f;
    }
    // Amplitude and phase (degrees) of harmonic h of a table, by a DFT.
    static std::complex<double> Bin(const std::vector<DACDATA>& t, int h)
    {
        // The factor 2 / 8192 turns the sum into a peak amplitude for harmonics from 1 to below
        // half the table. A plain sine of 16380 gives about 16380 at -90 degrees.
        std::complex<double> s = 0;
        for (int k = 0; k < WAVE_BASE_LEN; ++k)
            s += static_cast<double>(t[k]) * std::polar(1.0, -2 * M_PI * h * k / WAVE_BASE_LEN);
        return s * (2.0 / WAVE_BASE_LEN);
    }
    static double PhaseDeg(std::complex<double> z) { return std::arg(z) * 180 / M_PI; }
    // The comparison is strict: with v = 0 a sample exactly on the middle line counts as low.
    static int CountAbove(const std::vector<DACDATA>& t, int v)
    {
        int n = 0;
        for (DACDATA s : t)
            n += s > v;
        return n;
    }
};

TEST_F(WaveDataTest, StartupTables)
{
    for (int i = 0; i < WAVE_BASE_LEN; ++i) {
        const double ref = 16380 * std::sin(2 * M_PI * i / 8192);
        ASSERT_NEAR(GetWaveSinefloat()[i], ref, 1e-3) << i;
        // The integer table is the float table cut towards zero, not rounded: 16379.9 becomes
        // 16379 and -16379.9 becomes -16379.
        ASSERT_EQ(GetWaveSine()[i], static_cast<int>(GetWaveSinefloat()[i])) << i;
        // The curve spans three decades. At i = 0 the power is 1 and the sample is -16380; at i =
        // 8191 it is 1000, giving 999 x 32.76 - 16380 = 16347.24, so the top stays 33 below full
        // scale.
        ASSERT_NEAR(GetWave2ex()[i], (std::pow(10.0, 3.0 * i / 8191) - 1) * 16380 / 500 - 16380, 1.0) << i;
    }
    EXPECT_EQ(GetWave2ex()[0], -16380);
    EXPECT_EQ(GetWave2ex()[8191], 16347);

    // Noise: low 16 bits of the C library's rand after srand(31415926),
    // scaled onto the full range about the middle of their extremes.
    std::srand(31415926);
    // One rand call per sample, in table order. An extra or missing draw in the builder would
    // shift the samples after it and fail the comparison.
    std::vector<int> raw(8192);
    for (int& r : raw)
        r = static_cast<int16_t>(std::rand() & 0xFFFF);
    // The middle and the half span are integer divisions and the table must match exactly. With
    // extremes of -32768 and 32767 the middle would be 0 and the half span 32767, and the lowest
    // sample would land on -16380.
    const int lo = *std::min_element(raw.begin(), raw.end());
    const int hi = *std::max_element(raw.begin(), raw.end());
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ(GetWaveNoise()[i], 16380 * (raw[i] - (lo + hi) / 2) / ((hi - lo) / 2)) << i;
}

TEST_F(WaveDataTest, Previews)
{
    UpdateDispWave(GetDispWaveBase(CH2), GetWaveSine(), 8192);
    const DisData* d = GetDispWaveBase(CH2);
    EXPECT_EQ(Disp(GetDispWaveBase(CH1)), std::vector<DisData>(128, 0)) << "CH1 has a preview of its own";
    // Points lie 64 samples apart and full scale becomes 50, so point 32 stands for sample 2048,
    // the top of the sine. The margin of 1.01 allows for whole-number points.
    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR(d[n], 50 * std::sin(2 * M_PI * n / 128), 1.01) << n;
    EXPECT_EQ(d[32], 50);
    EXPECT_EQ(d[96], -50);
    // A constant table has no span to scale by. It must give a line at 0, whatever its level.
    std::vector<DACDATA> flat(2048, 1234);
    UpdateDispWave(GetDispWaveMod(CH1), flat.data(), 2048);
    EXPECT_EQ(Disp(GetDispWaveMod(CH1)), std::vector<DisData>(128, 0));
}

TEST_F(WaveDataTest, SimpleBaseWaves)
{
    C().BaseWave = BASE_Sine;
    GreatBaseWave(CH1);
    EXPECT_EQ(Base(), std::vector<DACDATA>(GetWaveSine(), GetWaveSine() + 8192));

    C().BaseWave = BASE_Noise;
    GreatBaseWave(CH1);
    EXPECT_EQ(Base(), std::vector<DACDATA>(GetWaveNoise(), GetWaveNoise() + 8192));
    // The noise ratio is stored divided by 1.283, while the square and pulse tables below keep the
    // plain ratio.
    EXPECT_NEAR(C().ArbVrmsRatio, CalcVrmsRatioShort(GetWaveNoise(), 8192, 16380) / 1.283, 1e-12);

    C().BaseWave = BASE_Arb;
    // With each sample at plus or minus full scale the mean square equals 16380 squared, so the
    // rms ratio is exactly 1.
    for (int i = 0; i < 8192; ++i)
        GetWaveArb(CH1, 0)[i] = static_cast<DACDATA>(i % 2 ? 16380 : -16380);
    GreatBaseWave(CH1);
    EXPECT_EQ(Base(), std::vector<DACDATA>(GetWaveArb(CH1, 0), GetWaveArb(CH1, 0) + 8192));
    EXPECT_DOUBLE_EQ(C().ArbVrmsRatio, 1.0);

    C().BaseWave = BASE_DC;
    GreatBaseWave(CH1);
    EXPECT_EQ(Base(), std::vector<DACDATA>(8192, 0));
    EXPECT_EQ(Disp(GetDispWaveBase(CH1)), std::vector<DisData>(128, 0));
}

TEST_F(WaveDataTest, Ramp)
{
    C().BaseWave = BASE_Ramp;
    for (double sym : {0.0, 25.0, 50.0, 100.0}) {
        C().Symmetry = sym;
        GreatBaseWave(CH1);
        const auto t = Base();
        int a = static_cast<int>(8192 * sym / 100);
        // Keeps at least one sample in both parts: symmetry 0 gives a = 1 and symmetry 100 gives
        // 8191 instead of 8192. Without it the reference would divide by zero on the falling side
        // at 100.
        a = std::min(std::max(a, 1), 8191);
        for (int i = 0; i < 8192; ++i) {
            const double ref = i < a ? -16380 + 32760.0 * i / a : 16380 - 32760.0 * (i - a) / (8192 - a);
            // The margin of 2 covers the cut to a whole number and the low bit, which carries the
            // slope marker instead of the value.
            ASSERT_NEAR(t[i], ref, 2.0) << sym << " " << i;
            ASSERT_EQ(t[i] & 1, i < a ? 1 : 0) << sym << " " << i;  // low bit marks the rising part
        }
    }
    // Symmetry 100: 8191 rising samples and one falling one.
    EXPECT_EQ(Base()[8191], 16380);
    EXPECT_EQ(Base()[8190] & 1, 1);
}

TEST_F(WaveDataTest, SquareAndPulseEdges)
{
    struct Case {
        int wave;
        double freq, duty, rise;
        bool board;
    } cases[] = {
        {BASE_Square, 1e3, 50, 0, false},  {BASE_Square, 1e3, 20, 0, false},
        {BASE_Square, 1e6, 50, 0, true},   {BASE_Square, 20e6, 50, 0, false},
        {BASE_Pulse, 1e3, 50, 10e-6, false}, {BASE_Pulse, 1e3, 30, 50e-6, false},
        {BASE_Pulse, 20e6, 50, 10e-9, false},
    };
    for (const auto& c : cases) {
        // The detect input reads 0 with the square-wave board and 1 without it, so the flag is
        // inverted.
        SimFpgaSetStatus(SLAVE_BOARD_DETECH, c.board ? 0 : 1);
        C().BaseWave = static_cast<uint8_t>(c.wave);
        SetFreq(c.freq);
        C().Duty = c.duty;
        C().Rise = C().Fall = c.rise;
        GreatBaseWave(CH1);
        const auto t = Base();
        const int high = CountAbove(t, 0);
        SCOPED_TRACE(testing::Message() << c.wave << " f=" << c.freq << " duty=" << c.duty);
        // The margin is 1 % of the table, about 82 samples: at 20 % duty between 1557 and 1720
        // samples may be above zero.
        EXPECT_NEAR(high, 8192 * c.duty / 100, 8192 * 0.01);
        EXPECT_EQ(*std::max_element(t.begin(), t.end()), 16380);
        EXPECT_EQ(*std::min_element(t.begin(), t.end()), -16380);
        EXPECT_NEAR(C().ArbVrmsRatio, CalcVrmsRatioShort(t.data(), 8192, 16380), 1e-12);
    }

    // Trapezoid below 10 MHz: the pulse edges last rise / 0.8 and the duty is
    // measured between their middles.
    SimFpgaSetStatus(SLAVE_BOARD_DETECH, 1);
    C().BaseWave = BASE_Pulse;
    SetFreq(1e3);
    C().Duty = 30;
    C().Rise = 10e-6;
    C().Fall = 20e-6;
    GreatBaseWave(CH1);
    const auto t = Base();
    const int rise = static_cast<int>(8192 * 12.5e-6 / 1e-3);  // 102
    const int fall = static_cast<int>(8192 * 25e-6 / 1e-3);    // 204
    // Worked through: 2457.6 + 51 - 102 gives 2406. The rising edge has its middle at 51 and the
    // falling one at 2406 + 102 = 2508, which is 2457 samples apart, or 30 % of 8192.
    const int hi = static_cast<int>(8192 * 0.3 + rise / 2 - fall / 2);
    for (int i = 0; i < rise; ++i)
        ASSERT_NEAR(t[i], -16380 + 32760.0 * i / rise, 1.01) << i;
    for (int i = rise; i < hi; ++i)
        ASSERT_EQ(t[i], 16380) << i;
    // The falling edge runs one step ahead of the rising one: its first sample is already about
    // 161 below the top and its last is exactly -16380, while the rising edge begins on -16380
    // itself.
    for (int i = hi; i < hi + fall; ++i)
        ASSERT_NEAR(t[i], 16380 - 32760.0 * (i - hi + 1) / fall, 1.01) << i;
    for (int i = hi + fall; i < 8192; ++i)
        ASSERT_EQ(t[i], -16380) << i;

    // With the board the square's edges are sine-shaped halves of 12.5 ns.
    SimFpgaSetStatus(SLAVE_BOARD_DETECH, 0);
    C().BaseWave = BASE_Square;
    SetFreq(1e6);
    C().Duty = 50;
    GreatBaseWave(CH1);
    const auto s = Base();
    // 12.5 ns of a 1 us period is 102 samples. The cosine starts at -16380 and crosses zero at
    // sample 51; the margin of 2 % is about 328 counts.
    const int nr = static_cast<int>(12.5e-9 * 8192 / 1e-6);
    for (int i = 0; i < nr; ++i)
        ASSERT_NEAR(s[i], -16380 * std::cos(M_PI * i / nr), 16380 * 0.02) << i;
}

// The straight part of a blended edge is the exact ramp -amp .. amp over the
// edge, weighted against the sine shape: its samples carry no staircase from
// a division in integers.
TEST_F(WaveDataTest, BlendedEdgeRampIsExact)
{
    struct Case {
        double period, rise, fall, duty, minEdge;
    } cases[] = {
        {100e-9, 10e-9, 10e-9, 50, 8e-9},
        {50e-9, 6e-9, 9e-9, 40, 5e-9},
        {80e-9, 20e-9, 7e-9, 65, 6e-9},
    };
    const long double amp = 16380;
    std::vector<DACDATA> t(8192);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "period=" << c.period << " rise=" << c.rise);
        GreatSquareWaveSin(t.data(), 8192, 16380, c.rise, c.fall, c.period, c.duty, 60e6, c.minEdge);
        // The edge drawn is longer than the time asked for: 10 ns loses 0.2 ns and is divided by
        // 0.8, giving 12.25 ns, or 1003 samples of a 100 ns period.
        const long double rise = (c.rise - 2e-10L) / 0.8L, fall = (c.fall - 2e-10L) / 0.8L;
        const int nr = static_cast<int>(rise * 8192 / c.period);
        const int nf = static_cast<int>(fall * 8192 / c.period);
        // The last jitter samples of each edge are left out of the comparison. In the first case
        // (7.8 ns / 0.8) is 798 samples, half of it 399, so 1003 - 399 = 604 samples of the rise
        // are looked at.
        const int jitter = static_cast<int>((c.minEdge - 2e-10L) / 0.8L * 8192 / c.period / 2);
        const int hi = static_cast<int>(8192 * c.duty / 100) + nr / 2 - nf / 2;
        // The sine's weight shrinks with the square of the edge length. In the first case (8 /
        // 12.25) squared is 0.43, which leaves 0.57 for the straight ramp; a longer edge gets
        // straighter.
        const long double kr = (c.minEdge / rise) * (c.minEdge / rise);
        const long double kf = (c.minEdge / fall) * (c.minEdge / fall);
        // Sine shape of 2n samples over one period from the minimum.
        auto shape = [](int n, int i) { return GetWaveSine()[(6144 + 8192LL * i / (2 * n)) % 8192]; };
        // The rising edge is centred on the start of the table, so its first half sits at the end:
        // with nr = 1003, i = 0 reads sample 7691 and i = 501 reads sample 0.
        auto at = [&](int i) { return t[(i + 8192 - nr / 2) % 8192]; };
        int checked = 0;
        for (int i = 0; i < nr - jitter; ++i) {
            const long double v = (1 - kr) * (2 * amp * i / nr - amp) + shape(nr, i) * kr;
            if (std::fabs(v - std::trunc(v)) < 1e-6L)
                continue;  // too close to an integer to tell the rounding
            ASSERT_EQ(at(i), static_cast<int>(v)) << "rise i=" << i;
            ++checked;
        }
        // The fall is computed as a rise and negated after the cut to a whole number. Cutting
        // towards zero is symmetric, so the sign change costs no count.
        for (int d = 0; d < nf - jitter; ++d) {
            const long double v = (1 - kf) * (2 * amp * d / nf - amp) + shape(nf, d) * kf;
            if (std::fabs(v - std::trunc(v)) < 1e-6L)
                continue;
            ASSERT_EQ(at(hi + d), -static_cast<int>(v)) << "fall d=" << d;
            ++checked;
        }
        // Skipped samples and the shortened loops could leave a case that compares next to nothing
        // and still passes; this floor rules that out.
        EXPECT_GT(checked, 500);
    }
}

TEST_F(WaveDataTest, LongEdgesStayInTheirBuffers)
{
    // Edges of more than 0.4 of the period: the edge shapes are held at half
    // the table instead of running past their buffers (ASan watches).
    SimFpgaSetStatus(SLAVE_BOARD_DETECH, 1);
    C().BaseWave = BASE_Pulse;
    SetFreq(20e6);
    C().Duty = 50;
    for (double r : {0.3, 0.45, 0.8, 1.5}) {
        // r is the edge as a part of the 50 ns period, so 1.5 asks for edges of 75 ns, longer than
        // the period itself. The shape is left open here; the samples must stay within full scale.
        C().Rise = C().Fall = r / 20e6;
        GreatBaseWave(CH1);
        const auto t = Base();
        EXPECT_LE(*std::max_element(t.begin(), t.end()), 16380) << r;
        EXPECT_GE(*std::min_element(t.begin(), t.end()), -16380) << r;
    }
    std::vector<DACDATA> w(8192);
    GreatSquareWave(w.data(), 8192, 16380, 0.9e-6, 0.9e-6, 1e-6, 50, 40e6);
    EXPECT_EQ(w[0], -16380);
}

TEST_F(WaveDataTest, SquarePreviews)
{
    C().BaseWave = BASE_Square;
    SetFreq(1e3);
    // A duty of 0.5 % is 0.64 of a preview point and could vanish, so a fixed pattern shows one
    // high point at the start. 99.5 % mirrors this with one low point at the end.
    std::vector<DisData> low(128, -50), highs(128, 50);
    low[0] = 50;
    highs[127] = -50;
    C().Duty = 0.5;
    GreatBaseWave(CH1);
    EXPECT_EQ(Disp(GetDispWaveBase(CH1)), low);
    C().Duty = 99.5;
    GreatBaseWave(CH1);
    EXPECT_EQ(Disp(GetDispWaveBase(CH1)), highs);
    C().Duty = 1;  // above 0.78125 %: from a table, about 1 of 128 points high
    GreatBaseWave(CH1);
    const auto d = Disp(GetDispWaveBase(CH1));
    EXPECT_NE(d, low);
    // 1 % is about 82 samples and the points lie 64 apart, so two of them land on the high part.
    // The fixed pattern has one.
    EXPECT_EQ(std::count(d.begin(), d.end(), 50), 2);
    C().BaseWave = BASE_Pulse;  // the pulse shares the fixed patterns
    C().Duty = 0.5;
    GreatBaseWave(CH1);
    EXPECT_EQ(Disp(GetDispWaveBase(CH1)), low);

    // Above the variant's square limit the preview table is the sine table.
    C().BaseWave = BASE_Square;
    C().Duty = 50;
    SetFreq(HBW.FreqSquare * 1.1);
    GreatBaseWave(CH1);
    std::vector<DisData> sine(128);
    UpdateDispWave(sine.data(), GetWaveSine(), 8192);
    EXPECT_EQ(Disp(GetDispWaveBase(CH1)), sine);
}

TEST_F(WaveDataTest, HarmonicAmplitudesAndPhases)
{
    struct Case {
        double vpp, phase;
        uint8_t type;
        uint32_t order;
        std::vector<float> amp, ph;
    } cases[] = {
        {2.0, 30, 2, 4, {1.0f, 0.5f, 0.0f}, {90, 0, 0}},     // all on; the 4th has no amplitude
        {1.0, 0, 2, 3, {2.0f, 0.25f}, {-45, 400}},           // a harmonic is the reference
        {1.0, 200, 1, 5, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 10, 20, 30}},  // odd only: 3rd, 5th
        {1.5, 45, 3, 6, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}},  // user mask 0: fundamental only
    };
    for (const auto& c : cases) {
        AnalogChannel& r = C();
        r.BaseWave = BASE_Harmonic;
        r.Vpp = c.vpp;
        r.Phase = c.phase;
        r.HmncType = c.type;
        r.HmncUser = 0;
        r.HmncOrder = c.order;
        for (size_t i = 0; i < c.amp.size(); ++i) {
            // Entry 0 belongs to the 2nd harmonic: the fundamental has no entry here and takes its
            // amplitude and phase from Vpp and Phase.
            r.HmncSnAmp[i] = c.amp[i];
            r.HmncSnPhase[i] = c.ph[i];
        }
        GreatBaseWave(CH1);
        const auto t = Base();
        SCOPED_TRACE(testing::Message() << "vpp " << c.vpp << " type " << int(c.type));

        // Reference amplitudes relative to the largest of Vpp and the harmonics on.
        const uint16_t mask = GetHarmonicOnOffMask(CH1);
        std::vector<double> want(c.order + 1, 0.0), wantPh(c.order + 1, 0.0);
        want[1] = c.vpp;
        wantPh[1] = std::fmod(c.phase, 360);
        for (uint32_t h = 2; h <= c.order; ++h) {
            // The 2nd harmonic is bit 0x4000 and each higher one sits a bit lower: the 5th is
            // 0x0800 and the 16th 0x0001.
            if (mask & (0x4000 >> (h - 2))) {
                want[h] = c.amp[h - 2];
                // Adding 360 before the second fmod brings negative phases into range: -45 becomes
                // 315 and 400 becomes 40.
                wantPh[h] = std::fmod(std::fmod(c.ph[h - 2], 360) + 360, 360);
            }
        }
        const std::complex<double> b1 = Bin(t, 1);
        // The loop goes one past the order, where nothing may appear. Ratios to the fundamental
        // are compared because the rescale to full range changes the absolute amplitudes but not
        // their ratios.
        for (uint32_t h = 2; h <= c.order + 1; ++h) {
            const double rel = h < want.size() ? want[h] / want[1] : 0;
            EXPECT_NEAR(std::abs(Bin(t, h)) / std::abs(b1), rel, 2e-3) << "h=" << h;
        }
        // sin(w k + p) has DFT phase p - 90 degrees.
        for (uint32_t h = 1; h <= c.order; ++h) {
            if (want[h] == 0)
                continue;
            double d = PhaseDeg(Bin(t, h)) - (wantPh[h] - 90);
            // Folds the difference into -180 to 180, so two phases on either side of a full turn,
            // 359.95 apart, count as 0.05 apart.
            d = std::remainder(d, 360.0);
            EXPECT_NEAR(d, 0, 0.1) << "h=" << h;
        }
        EXPECT_NEAR(*std::max_element(t.begin(), t.end()), 16380, 1);
        EXPECT_NEAR(*std::min_element(t.begin(), t.end()), -16380, 1);
        EXPECT_GT(GetHarmonicRate(CH1), 0);
    }

    // No amplitude anywhere: a flat table, never NaN.
    C().Vpp = 0;
    C().HmncType = 2;
    // With Vpp at 0 too, the largest amplitude, by which the others are divided, is itself 0.
    for (float& a : C().HmncSnAmp)
        a = 0;
    GreatBaseWave(CH1);
    EXPECT_EQ(Base(), std::vector<DACDATA>(8192, 0));
    EXPECT_EQ(GetHarmonicRate(CH1), 0);
}

TEST_F(WaveDataTest, ExpressionTable)
{
    AnalogChannel& r = C();
    r.BaseWave = BASE_Exp;
    std::strcpy(r.ExpStr, "sin(x)");
    r.ExpStartRadian = 0;
    r.ExpEndRadian = M_PI;
    GreatBaseWave(CH1);
    auto t = Base();
    // Dividing by 8191 puts the last sample on the end of the interval. The sine covers 0 to 1
    // there, and that span is stretched over the whole range, so 0 maps to -16380 and 1 to 16380.
    for (int i = 0; i < 8192; ++i)
        ASSERT_NEAR(t[i], -16380 + 32760 * std::sin(M_PI * i / 8191), 2.0) << i;
    EXPECT_EQ(IsExpWaveFlageDC(CH1), 0);
    EXPECT_STREQ(GetExpStr(CH1), "sin(x)");
    EXPECT_EQ(GetTip(), 0);

    // tan over the default interval: defined at pi.
    std::strcpy(r.ExpStr, "tan(x)");
    GreatBaseWave(CH1);
    EXPECT_EQ(GetTip(), 0);
    EXPECT_STREQ(GetExpStr(CH1), "tan(x)");

    // A failed evaluation keeps text, interval, samples, table and preview.
    std::strcpy(r.ExpStr, "sin(x)");
    GreatBaseWave(CH1);
    t = Base();
    const std::vector<float> samples(GetWaveExp(CH1), GetWaveExp(CH1) + 8192);
    const auto preview = Disp(GetDispWaveBase(CH1));
    std::strcpy(r.ExpStr, "ln(x)");
    r.ExpStartRadian = -1;
    GreatBaseWave(CH1);
    EXPECT_EQ(GetTip(), TI_Err_OutOfDefine);
    EXPECT_EQ(Base(), t);
    EXPECT_EQ(std::vector<float>(GetWaveExp(CH1), GetWaveExp(CH1) + 8192), samples);
    EXPECT_EQ(Disp(GetDispWaveBase(CH1)), preview);
    EXPECT_STREQ(GetExpStr(CH1), "sin(x)");
    // The record already asks for -1, yet the getter still gives 0: it reports the interval of the
    // last good evaluation, not the requested one.
    EXPECT_EQ(GetExpStart(CH1), 0);
    // The next apply evaluates again, it does not play the failed text.
    SetTip(TI_NULL);
    GreatBaseWave(CH1);
    EXPECT_EQ(GetTip(), TI_Err_OutOfDefine);
    EXPECT_EQ(Base(), t);

    // Back to a good text: evaluated over the new interval.
    std::strcpy(r.ExpStr, "x");
    GreatBaseWave(CH1);
    EXPECT_EQ(GetExpStart(CH1), -1);
    EXPECT_EQ(Base()[0], -16380);
    EXPECT_EQ(Base()[8191], 16380);

    // A text of bad syntax (a settings image may carry one) is not evaluated:
    // table and text stay, and no tip shows.
    t = Base();
    std::strcpy(r.ExpStr, "x)");
    SetTip(TI_NULL);
    GreatBaseWave(CH1);
    EXPECT_EQ(GetTip(), 0);
    EXPECT_EQ(Base(), t);
    EXPECT_STREQ(GetExpStr(CH1), "x");
}

TEST_F(WaveDataTest, ExpressionConstantAndReuse)
{
    AnalogChannel& r = C();
    r.BaseWave = BASE_Exp;
    std::strcpy(r.ExpStr, "0");
    GreatBaseWave(CH1);
    EXPECT_EQ(IsExpWaveFlageDC(CH1), 1);
    EXPECT_EQ(Base(), std::vector<DACDATA>(8192, 0));

    // Another channel's text takes the evaluator's cache; channel 1's
    // unchanged text is not evaluated again.
    std::strcpy(C(CH2).ExpStr, "x*2");
    C(CH2).BaseWave = BASE_Exp;
    GreatBaseWave(CH2);
    // Read after channel 2 has been evaluated, so a difference can only come from rebuilding
    // channel 1.
    const int parses = expr::ParseCount;
    GreatBaseWave(CH1);
    EXPECT_EQ(expr::ParseCount, parses);
    EXPECT_EQ(IsExpWaveFlageDC(CH1), 1);

    // A text filling its field without a terminator ends at the field: 128
    // characters are one too many, so it is refused and the table kept
    // (what follows the field, which would make it a ramp, is never read).
    std::memset(r.ExpStr, '1', sizeof r.ExpStr);
    // Goes through a pointer to the whole record because the three bytes, the text and its
    // terminator, land behind the field. They overwrite whatever the record holds there.
    std::memcpy(reinterpret_cast<char*>(&r) + offsetof(AnalogChannel, ExpStr) + 128, "+x", 3);
    GreatBaseWave(CH1);
    EXPECT_EQ(IsExpWaveFlageDC(CH1), 1);
    EXPECT_STREQ(GetExpStr(CH1), "0");
    EXPECT_EQ(Base(), std::vector<DACDATA>(8192, 0));
    // One character less is taken.
    std::memset(r.ExpStr, '0', sizeof r.ExpStr);
    // 125 zeros and two characters make 127, and strcpy puts the terminator in the last byte of
    // the field. The text amounts to 0 + x, so the table must be a ramp and no longer constant.
    std::strcpy(r.ExpStr + 125, "+x");
    GreatBaseWave(CH1);
    EXPECT_EQ(IsExpWaveFlageDC(CH1), 0);
    EXPECT_EQ(std::strlen(GetExpStr(CH1)), 127u);
    EXPECT_EQ(Base()[8191], 16380);
}

// Modulation tables have 2048 samples, so the sine is read at every fourth one. The noise uses the
// first 2048 samples rotated: sample 0 comes from 1536 and sample 512 from 0. The up ramp ends one
// step short of the top, at 32744 - 16380 = 16364.
TEST_F(WaveDataTest, ModulationWaves)
{
    struct Case {
        int wave;
        std::function<int(int)> ref;
    } cases[] = {
        {MW_Sine, [](int i) { return GetWaveSine()[4 * i]; }},
        {MW_Ext, [](int i) { return GetWaveSine()[4 * i]; }},
        {MW_Square, [](int i) { return i < 1024 ? 16380 : -16380; }},
        {MW_UpRamp, [](int i) { return i * 16380 * 2 / 2048 - 16380; }},
        {MW_DnRamp, [](int i) { return 16380 - i * 16380 * 2 / 2048; }},
        {MW_Noise, [](int i) { return GetWaveNoise()[(i + 1536) % 2048]; }},
        {MW_Arb, [](int i) { return (i * 37) % 1000 - 500; }},
    };
    for (int i = 0; i < 2048; ++i)
        GetWaveArb(CH1, 1)[i] = static_cast<DACDATA>((i * 37) % 1000 - 500);
    for (const auto& c : cases) {
        C().ModWave = static_cast<uint8_t>(c.wave);
        GreatModWaveForce(CH1);
        const auto m = Mod();
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(m[i], c.ref(i)) << c.wave << " " << i;
        std::vector<DisData> d(128);
        UpdateDispWave(d.data(), m.data(), 2048);
        EXPECT_EQ(Disp(GetDispWaveMod(CH1)), d);
    }
}

TEST_F(WaveDataTest, ModulationTableByFpgaMode)
{
    // Untouched keeps both table and CRC. CrcOnly keeps the table but computes its CRC anew.
    // Regenerated builds the table from ModWave and Sweep builds the sweep ramp, both with a fresh
    // CRC.
    enum Effect { Untouched, CrcOnly, Regenerated, Sweep };
    struct Case {
        uint8_t work, mod, base;
        Effect effect;
    } cases[] = {
        {WM_Base, 0, BASE_Sine, Untouched},        {WM_Base, 0, BASE_DC, Untouched},
        {WM_Burst, 0, BASE_Sine, Untouched},       {WM_Mod, MT_QPSK, BASE_Sine, Untouched},
        {WM_Mod, MT_QAM, BASE_Sine, Untouched},    {WM_Sweep, 0, BASE_Sine, Sweep},
        {WM_Mod, MT_FM, BASE_Sine, Regenerated},   {WM_Mod, MT_PM, BASE_Sine, Regenerated},
        {WM_Mod, MT_AM, BASE_Sine, Regenerated},   {WM_Mod, MT_PWM, BASE_Pulse, Regenerated},
        {WM_Mod, MT_BPSK, BASE_Sine, Regenerated}, {WM_Mod, MT_SUM, BASE_Sine, Regenerated},
        {WM_Mod, MT_DSBAM, BASE_Sine, Regenerated}, {WM_Mod, MT_DMODE, BASE_Sine, Regenerated},
        {WM_Mod, MT_FSK, BASE_Sine, CrcOnly},      {WM_Mod, MT_ASK, BASE_Sine, CrcOnly},
        {WM_Mod, MT_PSK, BASE_Sine, CrcOnly},      {WM_Mod, MT_OSK, BASE_Sine, CrcOnly},
    };
    std::vector<DACDATA> marker(2048), square(2048), sweep(2048);
    // The three patterns differ clearly, so the table found after the call tells which path was
    // taken. The marker runs from -1000 to 1047, a shape neither builder gives.
    for (int i = 0; i < 2048; ++i) {
        marker[i] = static_cast<DACDATA>(i - 1000);
        square[i] = i < 1024 ? 16380 : -16380;
        sweep[i] = static_cast<DACDATA>(i * 32760 / 2047 - 16380);
    }
    for (const auto& c : cases) {
        AnalogChannel& r = C();
        r.WorkMode = c.work;
        r.ModType = c.mod;
        r.BaseWave = c.base;
        r.ModWave = MW_Square;
        r.SwpType = 0;
        std::copy(marker.begin(), marker.end(), GetWave(CH1, 1));
        // Planted again for each case along with the marker, so a CRC that was not rewritten shows
        // up as this value.
        SetWaveEcc(CH1, 1, 0xDEADBEEF);
        GreatModWave(CH1);
        SCOPED_TRACE(testing::Message() << "work " << int(c.work) << " mod " << int(c.mod));
        const std::vector<DACDATA>& want =
            c.effect == Regenerated ? square : c.effect == Sweep ? sweep : marker;
        EXPECT_EQ(Mod(), want);
        // 4096 is the byte length of the 2048 samples of 16 bits.
        const uint32_t crc = c.effect == Untouched ? 0xDEADBEEF : Crc32Bytes(want.data(), 4096, 0);
        EXPECT_EQ(SysWaveData.ChannelWave[0].WaveEccMod, crc);
    }
}

TEST_F(WaveDataTest, Sweep)
{
    AnalogChannel& r = C();
    r.WorkMode = WM_Sweep;
    r.BaseWave = BASE_Sine;
    // The mixed preview checked below steps through the base preview, so the base wave must be
    // built before any sweep.
    GreatBaseWave(CH1);
    struct Case {
        double start, stop;
        uint8_t type;
        std::function<int(int)> ref;
    } cases[] = {
        {1e3, 5e3, 0, [](int i) { return i * 32760 / 2047 - 16380; }},
        {1e3, 5e3, 1, [](int i) { return GetWave2ex()[4 * i]; }},
        {5e3, 1e3, 0, [](int i) { return 16380 - i * 32760 / 2047; }},
        {5e3, 1e3, 1, [](int i) { return GetWave2ex()[8191 - 4 * i]; }},
    };
    // A stop below the start turns the table round. The exponential one is then read from its end,
    // samples 8191 down to 3, whereas the rising sweep reads 0 up to 8188.
    for (const auto& c : cases) {
        SetFreq(c.start);
        r.SwpEndFre = c.stop;
        r.SwpType = c.type;
        GreateSweep(CH1);
        const auto m = Mod();
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(m[i], c.ref(i)) << c.start << " " << int(c.type) << " " << i;
    }

    // Mixed preview: the base preview stepped by the modulating preview.
    auto mix = [&](double start, double stop) {
        SetFreq(start);
        r.SwpEndFre = stop;
        r.SwpType = 0;
        GreateSweep(CH1);
        return Disp(GetDispWaveMixer(CH1));
    };
    const auto wide = mix(1e3, 100e3);
    EXPECT_EQ(wide, mix(1e3, 20e3));  // the span is held at a factor of 20
    EXPECT_NE(wide, mix(1e3, 10e3));
    // Kept in float: the phase is summed over 128 points and cut to an index, so a sum in double
    // could pick a neighbouring point. The step is 19 / 50 = 0.38, and each point advances by 1 at
    // the bottom of the sweep and 39 at the top.
    const float s = 1e3f, e = 20e3f;
    const float step = (e - s) / s / 50;
    float phase = 0;
    const DisData* dm = GetDispWaveMod(CH1);
    const DisData* db = GetDispWaveBase(CH1);
    for (int n = 0; n < 128; ++n) {
        phase += (dm[n] + 50) * step + 1;
        EXPECT_EQ(wide[n], db[static_cast<int>(phase) % 128]) << n;
    }
    EXPECT_EQ(mix(1e3, 10), mix(1e3, 50));  // falling: held at start / 20
}

TEST_F(WaveDataTest, UploadOnlyWhenChanged)
{
    C().BaseWave = BASE_Sine;
    C().ModWave = MW_Sine;
    C().WorkMode = WM_Mod;
    C().ModType = MT_AM;
    auto apply = [](CH_ID ch) {
        GreatBaseWave(ch);
        GreatModWave(ch);
        // The call gives 1 whether the table was sent or skipped as unchanged, so the tests below
        // count blocks to tell the two apart.
        EXPECT_EQ(WaveUpdateForECC(ch, 0), 1);
        EXPECT_EQ(WaveUpdateForECC(ch, 1), 1);
    };
    apply(CH1);
    // Base table to its memory and its second copy, modulation table once.
    ASSERT_EQ(SimFpgaBlocks().size(), 3u);
    EXPECT_EQ(SimFpgaWaveMem(0), Base());
    EXPECT_EQ(SimFpgaWaveMem(6), Base());
    EXPECT_EQ(SimFpgaWaveMem(2), Mod());
    apply(CH1);
    EXPECT_EQ(SimFpgaBlocks().size(), 3u);  // the same tables are not sent again

    // A change in the high bytes only is a change.
    C().BaseWave = BASE_Arb;
    // Samples of 0 to 255 leave the high byte at 0. Adding 0x100 to sample 100 then turns 0x0064
    // into 0x0164 and leaves the low byte alone.
    for (int i = 0; i < 8192; ++i)
        GetWaveArb(CH1, 0)[i] = static_cast<DACDATA>(i & 0xFF);
    apply(CH1);
    ASSERT_EQ(SimFpgaBlocks().size(), 5u);
    GetWaveArb(CH1, 0)[100] = static_cast<DACDATA>(GetWaveArb(CH1, 0)[100] + 0x100);
    apply(CH1);
    // Two more blocks, not three: the base table goes to its two memories and the modulation table
    // has not changed.
    ASSERT_EQ(SimFpgaBlocks().size(), 7u);
    EXPECT_EQ(SimFpgaWaveMem(0)[100], GetWaveArb(CH1, 0)[100]);

    // Tracking with coupling: channel 1's tables also go to channel 2.
    SetChFollow(CH1, 1);
    SetCouplingOnOff(CH1, 1);
    // Noise differs from the table sent last, so this apply has a change to send. Memories 1 and 7
    // are channel 2's counterparts of 0 and 6.
    C().BaseWave = BASE_Noise;
    apply(CH1);
    EXPECT_EQ(SimFpgaWaveMem(1), Base());
    EXPECT_EQ(SimFpgaWaveMem(7), Base());
    EXPECT_EQ(SimFpgaWaveMem(0), Base());
}

TEST_F(WaveDataTest, ArbValidityFlags)
{
    auto flags = [](CH_ID ch) {
        return std::vector<int>{ArbWaveDataIsValid(ch, 0), ArbWaveDataIsValid(ch, 1), ArbWaveDataIsValid(ch, 2)};
    };
    SetArbWaveDataValid(CH1, 0, 1);
    EXPECT_EQ(flags(CH1), (std::vector<int>{1, 0, 0}));
    // Tables 0 and 2 exclude each other: marking 2 valid clears 0, and the other way round. Table
    // 1 is independent, as the next calls show.
    SetArbWaveDataValid(CH1, 2, 1);
    EXPECT_EQ(flags(CH1), (std::vector<int>{0, 0, 1}));
    SetArbWaveDataValid(CH1, 1, 1);
    SetArbWaveDataValid(CH1, 5, 0);  // no such table: nothing
    EXPECT_EQ(flags(CH1), (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(ArbWaveDataIsValid(CH1, 7), 0);  // anything else reads the base flag
    // Unlike SetArbWaveDataValid this writes just the flag named, so 0 and 2 can both be set
    // afterwards.
    CleanValidArbWave(CH1, 0, 1);
    EXPECT_EQ(flags(CH1), (std::vector<int>{1, 1, 1}));
    CleanValidArbWave(CH1, 1, 0);
    EXPECT_EQ(flags(CH1), (std::vector<int>{1, 0, 1}));
    SetArbWaveDataValid(CH2, 1, 1);
    CleanSysWaveDataFlag();
    EXPECT_EQ(flags(CH1), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(flags(CH2), (std::vector<int>{0, 0, 0}));
}

TEST(WaveUtil, SamplingHelpers)
{
    const DACDATA src[] = {0, 1, 2, 3, 4, 5, 6, 7};
    DACDATA obj[8] = {};
    SampleWaveData(obj, 4, src, 8, 6);  // (6 + 8 i / 4) mod 8
    EXPECT_EQ(std::vector<DACDATA>(obj, obj + 4), (std::vector<DACDATA>{6, 0, 2, 4}));
    SampleWaveData(obj, 0, src, 8, 3);  // one sample at least
    EXPECT_EQ(obj[0], 3);
    // Writes the value 9 to three samples from index 2. The 3 and 0 before them are left from the
    // calls above and must survive.
    SetWaveData(obj, 9, 3, 2);
    EXPECT_EQ(std::vector<DACDATA>(obj, obj + 6), (std::vector<DACDATA>{3, 0, 9, 9, 9, 0}));
    // The result is wrapped to 0 up to 360, with 360 itself giving 0 and values that are not
    // finite giving 0. A tiny negative input can still round to 360; the harmonic test below uses
    // one.
    EXPECT_EQ(LimitPhase(370), 10);
    EXPECT_EQ(LimitPhase(-90), 270);
    EXPECT_EQ(LimitPhase(360), 0);
    EXPECT_EQ(LimitPhase(NAN), 0);
    EXPECT_EQ(LimitPhase(-INFINITY), 0);
    EXPECT_EQ(GetWaveLen(0), 8192);
    EXPECT_EQ(GetWaveLen(1), 2048);
}

// The square and harmonic tables are pinned to CRCs recorded from the
// straightforward builders, one per row of cases: any change of a sample,
// preview point or harmonic rate shows here.
class WaveGoldenTest : public WaveDataTest {
protected:
    // The CRC so far is the start value for the next block, so one number covers a whole run of
    // tables. The order of the calls is part of the result.
    static uint32_t Add(uint32_t crc, const void* p, size_t n)
    {
        return Crc32Bytes(p, static_cast<uint32_t>(n), crc);
    }
    static uint32_t AddTable(uint32_t crc, const std::vector<DACDATA>& t)
    {
        return Add(crc, t.data(), t.size() * sizeof(DACDATA));
    }
    static void Expect(const char* what, const std::vector<uint32_t>& got,
                       const std::vector<uint32_t>& want)
    {
        std::string list;
        char buf[16];
        for (uint32_t v : got) {
            // Writes the computed CRCs as an initializer list for the failure message. One entry
            // takes 12 characters and a terminator, which fits the 16 bytes.
            std::snprintf(buf, sizeof buf, "0x%08X, ", v);
            list += buf;
        }
        EXPECT_EQ(got, want) << what << ": " << list;
    }
};

TEST_F(WaveGoldenTest, SquareBuilders)
{
    const double freqs[] = {1e3, 123.4e3, 1e6, 9.99e6, 10e6, 20e6, 37e6, 59e6, 65e6};
    const double duties[] = {0.5, 1, 20, 50, 73.3, 99.5};
    const int amps[] = {16380, 1001};
    std::vector<uint32_t> square, squareSin, pulse;
    std::vector<DACDATA> t(8192);
    for (double f : freqs) {
        const double period = 1 / f;
        const double edges[][2] = {{1e-9, 1e-9}, {12.5e-9, 12.5e-9}, {7e-9, 7e-9}, {3e-9, 11e-9},
                                   {0.3 * period, 0.1 * period}, {0.9 * period, 0.6 * period}};
        uint32_t a = 0, b = 0, c = 0;
        for (double duty : duties)
            for (const auto& e : edges)
                for (int amp : amps) {
                    // Each CRC covers 72 tables of one frequency: 6 duties, 6 edge pairs and 2
                    // amplitudes. Reordering a loop or adding a case changes the recorded values.
                    GreatSquareWave(t.data(), 8192, amp, e[0], e[1], period, duty, 40e6);
                    a = AddTable(a, t);
                    GreatSquareWaveSin(t.data(), 8192, amp, e[0], e[1], period, duty, 60e6, 7e-9);
                    b = AddTable(b, t);
                    // This builder takes the full length of the edge, so the division by 0.8 is
                    // done here: 12.5 ns is passed as 15.625 ns.
                    GreatPulseWave(t.data(), 8192, amp, e[0] / 0.8, e[1] / 0.8, period, duty);
                    c = AddTable(c, t);
                }
        square.push_back(a);
        squareSin.push_back(b);
        pulse.push_back(c);
    }
    // The last two values are equal, and GreatSquareWaveSin ends on the same one: above the limit
    // frequency passed in, the tables no longer depend on the frequency.
    Expect("GreatSquareWave", square,
           {0xE9A649E6, 0xF01F7F3C, 0xF024E638, 0x482913E5, 0xCE25AFFB, 0xB744AEDC, 0xB1401FC7,
            0x8DA57DAF, 0x8DA57DAF});
    Expect("GreatSquareWaveSin", squareSin,
           {0x18928391, 0xAB3529F9, 0xD1A18E9E, 0x230BA129, 0x78D3074C, 0x1DBDE4DC, 0x65E1BAF7,
            0x5FFDE345, 0x8DA57DAF});
    Expect("GreatPulseWave", pulse,
           {0xB5D69112, 0x867819AE, 0x2F6F9185, 0x18A7740E, 0xC1742B9C, 0x7A890C7B, 0x9E6BD0FE,
            0xEF1DA1BF, 0x72C4AF3B});

    // The base-wave path: table, preview and rms ratio, with and without the
    // square-wave board, with the fresh board's limits.
    HBW.FreqSquare = 60e6;
    // The recorded CRCs belong to these two limits, so they are fixed here and do not follow the
    // fixture's values.
    HBW.EdgeTimeMin = 7e-9;
    std::vector<uint32_t> base;
    for (int board = 0; board < 2; ++board) {
        SimFpgaSetStatus(SLAVE_BOARD_DETECH, board ? 0 : 1);
        for (int wave : {BASE_Square, BASE_Pulse}) {
            uint32_t crc = 0;
            for (double f : freqs)
                for (double duty : duties) {
                    C().BaseWave = static_cast<uint8_t>(wave);
                    SetFreq(f);
                    C().Duty = duty;
                    C().Rise = 9e-9;
                    C().Fall = 0.2 / f;
                    GreatBaseWave(CH1);
                    crc = AddTable(crc, Base());
                    crc = Add(crc, GetDispWaveBase(CH1), WAVE_DISP_LEN);
                    // The bytes of the ratio are hashed, so a change in its last bit fails the
                    // test, unlike the comparisons with a margin above.
                    crc = Add(crc, &C().ArbVrmsRatio, sizeof C().ArbVrmsRatio);
                }
            base.push_back(crc);
        }
    }
    // The pulse CRC is the same in both rounds: the board affects the square but not the pulse.
    Expect("GreatBaseWave", base, {0x3E759FF4, 0xB592C1DE, 0x7BD97F7E, 0xB592C1DE});
}

TEST_F(WaveGoldenTest, HarmonicTables)
{
    struct Row {
        uint8_t type;
        uint32_t user;
        double vpp;
    } rows[] = {{0, 0, 1.0}, {1, 0, 2.5}, {2, 0, 0.3}, {3, 0x5A5A, 1.0}, {3, 0x7FFF, 4.0}, {3, 0, 1.0}};
    const uint32_t orders[] = {1, 2, 3, 5, 8, 13, 16};
    const double phases[] = {0, 37.5, -90, 359.99, 725};
    std::vector<uint32_t> got;
    for (const Row& r : rows) {
        uint32_t crc = 0;
        for (uint32_t order : orders)
            for (double phase : phases) {
                AnalogChannel& c = C();
                c.BaseWave = BASE_Harmonic;
                c.HmncType = r.type;
                c.HmncUser = r.user;
                c.HmncOrder = order;
                c.Vpp = r.vpp;
                c.Phase = phase;
                for (int i = 0; i < 15; ++i) {
                    // Amplitudes below, at and above the fundamental; some off.
                    c.HmncSnAmp[i] = i % 4 == 3 ? 0.0f : static_cast<float>(0.2 + 0.45 * ((i * 7) % 11));
                    // Spreads the phases over many turns both ways: for phase 725 the last one is
                    // 10455 degrees and for -90 it is -1770, so the wrapping is tested as well.
                    c.HmncSnPhase[i] = static_cast<float>(phase * (i + 1) - 30 * i);
                }
                GreatBaseWave(CH1);
                crc = AddTable(crc, Base());
                crc = Add(crc, GetDispWaveBase(CH1), WAVE_DISP_LEN);
                const double rate = GetHarmonicRate(CH1);
                crc = Add(crc, &rate, sizeof rate);
            }
        got.push_back(crc);
    }
    Expect("harmonic", got, {0x6D1FB38B, 0x6311A7AB, 0x74BC6E52, 0x36FD857D, 0xF7B98FBF, 0x205C3921});
}

// The harmonic table equals its definition bit for bit: each sample the
// fundamental, then each harmonic in order added in float, then rescaled;
// with a zero fundamental, a phase that lands on the table's end and every
// order on.
TEST_F(WaveDataTest, HarmonicTableIsItsDefinition)
{
    const float* sine = GetWaveSinefloat();
    std::srand(5);
    for (double vpp : {1.3, 0.0}) {
        AnalogChannel& c = C();
        c.BaseWave = BASE_Harmonic;
        c.HmncType = 2;
        c.HmncOrder = 16;
        c.Vpp = vpp;
        c.Phase = 123.4;
        for (int i = 0; i < 15; ++i) {
            c.HmncSnAmp[i] = static_cast<float>(std::rand() % 1000) / 500;
            c.HmncSnPhase[i] = static_cast<float>(std::rand() % 7200) / 10 - 360;
        }
        c.HmncSnPhase[4] = -1e-15f;  // 360 degrees after wrapping: index 8192
        GreatBaseWave(CH1);

        // Type 2 has every harmonic on, so no mask is needed here. Including the harmonics keeps
        // the divisor above 0 in the round where Vpp is 0.
        double ref = vpp;
        for (int i = 0; i < 15; ++i)
            ref = std::max(ref, static_cast<double>(c.HmncSnAmp[i]));
        // Can return 8192, one past the table, when the wrapped phase is 360. The fundamental
        // therefore takes the remainder at once and the harmonics take it after adding their step.
        auto index = [](double deg) { return static_cast<int>(LimitPhase(deg) * WAVE_BASE_LEN / 360); };
        const int p0 = index(c.Phase) % WAVE_BASE_LEN;
        std::vector<float> sum(WAVE_BASE_LEN);
        for (int k = 0; k < WAVE_BASE_LEN; ++k) {
            // The result is rounded to float here and again after each harmonic. Summing in double
            // or in another order would alter the last bits, and the comparison below is exact.
            float v = static_cast<float>(sine[(k + p0) % WAVE_BASE_LEN] * (vpp / ref));
            for (int i = 0; i < 15; ++i) {
                const double a = c.HmncSnAmp[i] / ref;
                if (a > 0)
                    v = static_cast<float>(
                        v + sine[((i + 2) * k + index(c.HmncSnPhase[i])) % WAVE_BASE_LEN] * a);
            }
            sum[k] = v;
        }
        float lo, hi;
        // These are shared helpers, not a reference of the test's own, so the test pins the sum
        // and the final cut to whole numbers rather than the scaling itself.
        fMinMax(sum.data(), WAVE_BASE_LEN, &lo, &hi);
        fNormalizeMultiple(sum.data(), WAVE_BASE_LEN, -WAVE_AMP, WAVE_AMP, lo, hi);
        std::vector<DACDATA> want(WAVE_BASE_LEN);
        for (int k = 0; k < WAVE_BASE_LEN; ++k)
            want[k] = static_cast<DACDATA>(static_cast<int>(sum[k]));
        EXPECT_EQ(Base(), want) << "vpp " << vpp;
        // The rate is the span of the sum before scaling over the full range: a fundamental alone
        // would give about 1.
        EXPECT_EQ(GetHarmonicRate(CH1), (hi - lo) / 32760.0);
    }
}

// The rms ratio of 16-bit and 8-bit samples equals the plain double sum of
// squares bit for bit, extremes included.
TEST(WaveUtil, RmsRatioOfIntegerSamples)
{
    std::srand(7);
    std::vector<int16_t> s(8192);
    std::vector<int8_t> b(8192);
    for (int i = 0; i < 8192; ++i) {
        // Sample 0 falls on the planted minimum, so the run of length 1 checks the extreme by
        // itself.
        s[i] = static_cast<int16_t>(i % 97 == 0 ? -32768 : (std::rand() & 0xFFFF) - 32768);
        b[i] = static_cast<int8_t>(i % 89 == 0 ? -128 : (std::rand() & 0xFF) - 128);
    }
    for (int len : {8192, 1000, 1}) {
        for (double max : {16380.0, 3.0, 1e-3}) {
            // The sum stays exact: 8192 squares of 32768 reach 2 to the 43rd, beyond 32 bits but
            // well inside the 53 bits of a double. That is why an integer sum can match it bit for
            // bit.
            double ss = 0, sb = 0;
            for (int i = 0; i < len; ++i) {
                ss += static_cast<double>(s[i]) * s[i];
                sb += static_cast<double>(b[i]) * b[i];
            }
            // max is divided out twice instead of once as a square, since the two can round
            // differently and equality is exact.
            EXPECT_EQ(CalcVrmsRatioShort(s.data(), len, max), std::sqrt(ss / max / max / len)) << len;
            EXPECT_EQ(CalcVrmsRatioS8(b.data(), len, max), std::sqrt(sb / max / max / len)) << len;
        }
    }
    // An empty run and a zero full scale both give 0 instead of a division by zero.
    EXPECT_EQ(CalcVrmsRatioShort(s.data(), 0, 1), 0);
    EXPECT_EQ(CalcVrmsRatioShort(s.data(), 8, 0), 0);
}
