// Modulation previews against the formulas written out here on their own,
// the plotting start index and the counter plot.
#include "App/Preview.h"
#include "LCD/Layout.h"
#include "App/ParamAccess.h"
#include "App/WaveData.h"
#include "tests/ScreenTest.h"

#include <cmath>
#include <vector>

namespace {

using Vec = std::vector<int>;

// Arbitrary base and modulating previews within -50 .. 50.
Vec BasePattern()
{
    // 37 and 101 share no factor, so 101 samples in a row are all different, and neighbours differ
    // by 37 or 64. A preview that reads one index too far therefore shows up as a mismatch.
    Vec v(128);
    for (int k = 0; k < 128; ++k)
        v[k] = (k * 37) % 101 - 50;
    return v;
}
Vec ModPattern()
{
    // One sine period over the 128 samples, rounded to whole numbers: 0 at sample 0, 50 at 32 and
    // -50 at 96.
    Vec v(128);
    for (int k = 0; k < 128; ++k)
        v[k] = static_cast<int>(std::lround(50 * std::sin(2 * M_PI * k / 128)));
    return v;
}
// The second % is for negative indices, as C++ keeps the sign of the dividend: -1 % 128 is -1,
// plus 128 gives 127.
int M(long i) { return static_cast<int>(((i % 128) + 128) % 128); }
float Clampf(float r, float lo, float hi) { return r < lo ? lo : r > hi ? hi : r; }

// AM rescales and redraws the modulating preview as well, so its reference returns both curves.
struct Out { Vec mod, mix; };

Out RefAM(const Vec& b, Vec m0, double f, double fm, double depth, double phase)
{
    Out o{m0, Vec(128, 0)};
    // Phase in degrees becomes a sample offset that starts three quarters into the table: 0 gives
    // 96, and 90 gives 32 + 96 = 128, which wraps to 0.
    const int s = M(static_cast<int>(phase * 128 / 360 + 96) + 128);
    // The envelope hangs from the top value 50, and depth sets how far it dips: a sample of -50
    // becomes 0 at depth 100, 10 at depth 80 and -50 at depth 200, where the carrier is inverted.
    Vec m(128);
    for (int k = 0; k < 128; ++k)
        m[k] = o.mod[k] = static_cast<int>((m0[k] - 50) * depth / 200 + 50);
    float R = Clampf(static_cast<float>(f / fm), 1.0f / 16, 16);
    if (R >= 1) {
        // Below a ratio of 4 the time axis is compressed so that four carrier periods still fit.
        // At R = 2 the rate is 0.5: i runs to 255, two steps fall on each column and the later one
        // stays. The modulating sample goes to the same column, so both curves keep a common time
        // axis.
        float rate = R < 4 ? R / 4 : 1;
        for (int i = 0; i * rate < 128; ++i) {
            int j = static_cast<int>(i * rate);
            o.mix[j] = b[M(static_cast<int>(i * R) + s)] * m[i % 128] / 50;
            o.mod[j] = m[i % 128];
        }
    } else {
        // With the modulation faster than the carrier the roles swap: i steps the carrier one
        // sample at a time and the modulating index moves by 1 / R.
        float Ri = 1 / R, rate = Ri < 4 ? Ri / 4 : 1;
        for (int i = 0; i * rate < 128; ++i) {
            int j = static_cast<int>(i * rate);
            o.mix[j] = b[M(i + s)] * m[M(static_cast<int>(i * Ri))] / 50;
            o.mod[j] = m[M(static_cast<int>(i * Ri))];
        }
    }
    return o;
}

Vec RefFM(const Vec& b, const Vec& m, double f, double fm, double d)
{
    Vec mix(128, 0);
    // The modulating frequency itself is limited, not just the ratio, so the deviation steps below
    // are scaled by the limited value too. For 1000 Hz and 1 MHz it becomes 20000 and the ratio
    // 0.05.
    fm = fm < f / 20 ? f / 20 : fm > f * 20 ? f * 20 : fm;
    float rate = static_cast<float>(f / fm);
    // The phase step runs from (f - d) / fm at a sample of -50 to (f + d) / fm at 50. With f =
    // 1000, fm = 500 and d = 900 that is 0.2 to 3.8, with 2 in the middle. The sum stays in float
    // because the curves are compared for exact equality.
    float minstep = static_cast<float>((f - d) / fm), dstep = static_cast<float>(d / fm / 50), w = 0;
    if (rate >= 1) {
        float bb = rate < 4 ? 4 / rate : 1;
        for (int i = 0; i < bb * 128; ++i) {
            // The phase advances before the read, so column 0 already shows the carrier one step
            // on.
            w += (m[i % 128] + 50) * dstep + minstep;
            mix[M(static_cast<int>(i / bb))] = b[M(static_cast<int>(w))];
        }
    } else {
        // At least four modulating periods are drawn: a rate of 0.5 still gives div = 4, so 512
        // steps share the 128 columns and the last step in each column stays.
        float div = 1 / rate < 4 ? 4 : 1 / rate;
        for (int i = 0; i / div < 128; ++i) {
            w += (m[i % 128] + 50) * dstep + minstep;
            mix[static_cast<int>(i / div)] = b[M(static_cast<int>(w))];
        }
    }
    return mix;
}

Vec RefPM(const Vec& b, const Vec& m, double f, double fm, double dev)
{
    Vec mix(128, 0);
    long a = static_cast<long>(dev) * 128;
    // Phase offset in samples, in whole-number arithmetic: 90 degrees at a sample of 50 gives
    // 11520 * 50 / 18000 = 32, a quarter of the table.
    auto o = [&](int k) { return a * m[k] / 18000; };
    float R = Clampf(static_cast<float>(f / fm), 0.05f, 20), w = 0;
    if (R > 1) {
        float bb = R > 4 ? 1 : 4 / R;
        // At 360 degrees the offset goes down to -128. Adding 128 keeps the sum from going
        // negative, where the cast would round up instead of down.
        for (int i = 0; i / bb < 128; ++i, w += R)
            mix[static_cast<int>(i / bb)] = b[M(static_cast<long>(o(i % 128) + w + 128))];
    } else {
        float r = 1 / R > 4 ? 1 : 4 * R;
        for (int c = 0; c / r < 128; ++c, w += 1)
            mix[static_cast<int>(c / r)] = b[M(static_cast<long>(o(M(static_cast<int>(c / R))) + w + 128))];
    }
    return mix;
}

}  // namespace

// Each test starts with the two patterns in CH1's preview buffers and an empty mixed curve, so the
// expected curves can be computed from the same patterns.
class PreviewTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        Load(BasePattern(), ModPattern());
    }
    void Load(const Vec& b, const Vec& m)
    {
        for (int k = 0; k < 128; ++k) {
            GetDispWaveBase(CH1)[k] = static_cast<DisData>(b[k]);
            GetDispWaveMod(CH1)[k] = static_cast<DisData>(m[k]);
            GetDispWaveMixer(CH1)[k] = 0;
        }
    }
    // Returns a copy, so a curve taken here can be compared after the next build has overwritten
    // the buffer.
    static Vec Mix() { return Vec(GetDispWaveMixer(CH1), GetDispWaveMixer(CH1) + 128); }
    static Vec Mod() { return Vec(GetDispWaveMod(CH1), GetDispWaveMod(CH1) + 128); }
    void Rates(double f, double fm)
    {
        SetChFrequency(CH1, f);
        SetChModFre(CH1, fm);
    }
};

TEST_F(PreviewTest, AmAtSeveralRatiosAndDepths)
{
    struct Case { double f, fm, depth, phase; };
    // Ratios 16, 2, 3 and 0.1, then two far outside the bounds that must be drawn as 16 and 1/16.
    const Case cases[] = {{16000, 1000, 100, 0}, {2000, 1000, 100, 0}, {3000, 1000, 80, 90},
                          {100, 1000, 100, 45}, {1e6, 1, 200, 0}, {1, 1e6, 100, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f / c.fm);
        // The previous case left its scaled envelope in the modulating buffer; without a reload
        // the depth would be applied twice.
        Load(BasePattern(), ModPattern());
        Rates(c.f, c.fm);
        SetChPhase(CH1, c.phase);
        GreateModAM(CH1, c.depth);
        const Out o = RefAM(BasePattern(), ModPattern(), c.f, c.fm, c.depth, c.phase);
        EXPECT_EQ(Mix(), o.mix);
        EXPECT_EQ(Mod(), o.mod);
    }
    // External source: ratio 10 whatever the frequencies.
    Load(BasePattern(), ModPattern());
    SetChModSrc(CH1, 1);
    // Equal frequencies would give a ratio of 1, so a preview that still used them would differ
    // from the expected 10.
    Rates(1000, 1000);
    SetChPhase(CH1, 0);
    GreateModAM(CH1, 100);
    EXPECT_EQ(Mix(), RefAM(BasePattern(), ModPattern(), 10, 1, 100, 0).mix);
}

TEST_F(PreviewTest, FmAndPm)
{
    struct Case { double f, fm, dev; };
    // Ratios 10, 2 and 0.2, then 0.001 and 1e6, which are limited to 0.05 and 20. The patterns are
    // not reloaded between cases, so a build that altered the modulating buffer would spoil the
    // next comparison.
    const Case fm[] = {{1000, 100, 50}, {1000, 500, 900}, {1000, 5000, 100}, {1000, 1e6, 10}, {1e6, 1, 1e3}};
    for (const Case& c : fm) {
        SCOPED_TRACE(c.fm);
        Rates(c.f, c.fm);
        SetChModFreDev(CH1, c.dev);
        GreateModFM(CH1);
        EXPECT_EQ(Mix(), RefFM(BasePattern(), ModPattern(), c.f, c.fm, c.dev));
    }
    const Case pm[] = {{1000, 100, 90}, {1000, 500, 180}, {1000, 1000, 360}, {1000, 4000, 45}, {1, 1e6, 10}};
    for (const Case& c : pm) {
        SCOPED_TRACE(c.fm);
        Rates(c.f, c.fm);
        SetChModPhaseDev(CH1, c.dev);
        GreateModPM(CH1);
        EXPECT_EQ(Mix(), RefPM(BasePattern(), ModPattern(), c.f, c.fm, c.dev));
    }
}

TEST_F(PreviewTest, PhasesAndDeviationsAPeerStoredOutOfRange)
{
    // The PC link stores a burst phase or a phase deviation as sent; the
    // previews draw it folded into one turn (no number: 0), the deviation
    // within its range, instead of converting it to an integer it overflows.
    struct Case { double stored, drawn; };
    const Case phases[] = {{1e308, std::fmod(1e308, 360.0)}, {-1e308, std::fmod(-1e308, 360.0)}, {NAN, 0},
                           {INFINITY, 0}, {810, 90}};
    Rates(3000, 1000);
    for (const Case& c : phases) {
        SCOPED_TRACE(c.stored);
        Vec want[2], got[2];
        // The first pass draws the folded value as the reference, the second the value as stored;
        // 810, for instance, must look like 90.
        for (int pass = 0; pass < 2; ++pass) {
            SetChBstPhase(CH1, pass == 0 ? c.drawn : c.stored);
            Load(BasePattern(), ModPattern());
            GreateModAM(CH1, 100);
            (pass == 0 ? want : got)[0] = Mix();
            GreateModPSK(CH1);
            (pass == 0 ? want : got)[1] = Mix();
        }
        EXPECT_EQ(got[0], want[0]);
        EXPECT_EQ(got[1], want[1]);
    }
    // Unlike the phases, deviations are limited rather than folded: 1e308 draws as 360 and a
    // negative one as 0.
    const Case devs[] = {{1e308, 360}, {-1e308, 0}, {NAN, 0}};
    for (const Case& c : devs) {
        SCOPED_TRACE(c.stored);
        SetChModPhaseDev(CH1, c.drawn);
        GreateModPM(CH1);
        const Vec want = Mix();
        SetChModPhaseDev(CH1, c.stored);
        GreateModPM(CH1);
        EXPECT_EQ(Mix(), want);
    }
}

TEST_F(PreviewTest, FmAtZeroHertzEnds)
{
    // 0 / 0 has no ratio: the preview is still built, within the buffer.
    Rates(0, 0);
    SetChModFreDev(CH1, 0);
    GreateModFM(CH1);
    // Limiting fm to 20 times f, as RefFM does, would turn 1000 into 0 here, so this is 0 / 0
    // again, now with a deviation other than 0.
    Rates(0, 1000);
    SetChModFreDev(CH1, 500);
    GreateModFM(CH1);
    for (int v : Mix())
        EXPECT_LE(std::abs(v), 50);
}

TEST_F(PreviewTest, AskFskPsk)
{
    const Vec b = BasePattern();
    Rates(3000, 1000);
    SetChModHopFre(CH1, 3000);
    GreateModASK(CH1);
    for (int k = 0; k < 128; ++k) {
        const int full = b[M(static_cast<int>(k * 3.0f))];
        // The second half is drawn at half amplitude, with the division truncating towards zero:
        // -25 becomes -12.
        EXPECT_EQ(Mix()[k], k < 64 ? full : full / 2) << k;
        EXPECT_EQ(Mod()[k], k < 64 ? 50 : 25) << k;
    }
    // FSK with both ratios equal steps alike in both halves.
    GreateModFSK(CH1);
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(Mix()[k], b[M(static_cast<int>(k * 3.0f))]) << k;
        EXPECT_EQ(Mod()[k], k < 64 ? -50 : 50) << k;
    }
    // 90 degrees are 90 * 128 / 360 = 32 samples, the jump expected in the second half of each
    // keying period.
    SetChPhase(CH1, 90);
    for (double fm : {500.0, 4000.0}) {
        Rates(1000, fm);
        GreateModPSK(CH1);
        const float R = static_cast<float>(1000 / fm);
        for (int k = 0; k < 128; ++k) {
            int want;
            if (R >= 1) {
                want = b[M(static_cast<int>(k * R) + (k < 64 ? 0 : 32))];
            } else {
                // At 4000 Hz R is 0.25, so n = 4 * k and the keying changes every 16 columns
                // instead of once at column 64.
                const int n = static_cast<int>(k / R);
                want = b[M(n + (n % 128 < 64 ? 0 : 32))];
            }
            EXPECT_EQ(Mix()[k], want) << k;
        }
    }
}

TEST_F(PreviewTest, PwmAndDigitalMode)
{
    SetChDuty(CH1, 50);
    SetChModPWMDuty(CH1, 20);
    // The ratio picks each pulse's modulating sample unclamped (40 is above
    // the other previews' bound of 20).
    for (double fm : {250.0, 25.0}) {
        Rates(1000, fm);
        GreateModPWM(CH1);
        const Vec m = ModPattern();
        const float R = static_cast<float>(1000 / fm);
        for (int i = 0; i < 8; ++i) {
            const int mm = m[M(static_cast<int>(i * 128 / R))];
            // Eight pulses of 16 columns: the 50 % duty gives 64 / 8 = 8 high columns. At a
            // modulating sample of 50 the swing is 20 * 50 * 128 / 5000 = 25, so 89 / 8 = 11
            // columns are high; at -50 it is 39 / 8 = 4.
            int high = (64 + 20 * mm * 128 / 5000) / 8;
            high = high < 1 ? 1 : high;
            for (int j = 0; j < 16; ++j)
                EXPECT_EQ(Mix()[16 * i + j], j < high ? 50 : -50) << fm << " " << i << " " << j;
        }
    }
    // A ratio of 0, infinity or a tiny one stays inside the buffer.
    for (double f : {1000.0, 0.0, 1e-6})
        for (double fm : {0.0, 1e-300, 1e6}) {
            Rates(f, fm);
            GreateModPWM(CH1);
        }
    // External source: nothing changes.
    SetChModSrc(CH1, 1);
    const Vec before = Mix();
    GreateModPWM(CH1);
    EXPECT_EQ(Mix(), before);
    SetChModSrc(CH1, 0);

    Rates(5000, 1000);
    GreateModDMODE(CH1);
    // Each bit is 22 columns wide, which leaves 18 for the sixth (110 to 127). A 0 bit blanks the
    // carrier and a 1 bit passes it unchanged.
    const int bits[] = {0, 1, 1, 1, 0, 0};
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(Mod()[k], bits[k / 22] * 50) << k;
        EXPECT_EQ(Mix()[k], BasePattern()[M(k * 5)] * bits[k / 22]) << k;
    }
}

class PlotTest : public ScreenFixture {};

TEST_F(PlotTest, DrawWaveStartsAtThePhase)
{
    int8_t ramp[128];
    for (int k = 0; k < 128; ++k)
        ramp[k] = static_cast<int8_t>(k / 4);  // sample k at height k / 4
    int x, y;
    GetPlotArea(&x, &y);
    EXPECT_EQ(x, 254);
    EXPECT_EQ(y, 135);
    // The start index is the phase folded into one turn: -90 is 270 degrees, sample 96, drawn 24
    // pixels above the base line; 450 starts at 32 just as 90 does, 8 pixels up.
    for (auto [phase, first] : {std::pair<double, int>{90, 32}, {-90, 96}, {450, 32}}) {
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        DrawWave(CH1, ramp, 0, phase, 0xF8F800);
        EXPECT_EQ(GetPixel(x, y - first / 4), 0xF8F800u) << phase;
        EXPECT_EQ(GetPixel(x, y - first / 4 - 1), 0u) << phase;
    }
}

TEST_F(PlotTest, CounterHistory)
{
    // All equal: the trace lies on the bottom line.
    std::vector<double> same(10, 42.0);
    // With equal readings the span is 0, so the scale has no range to divide by.
    DrawCounterWave(same.data(), 10, 3);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(GetPixel(COUNTER_PLOT_X0 + k, COUNTER_PLOT_Y1), 0xF8F800u) << k;
        EXPECT_NE(GetPixel(COUNTER_PLOT_X0 + k, COUNTER_PLOT_Y1 - 1), 0xF8F800u) << k;
    }
    // 500 readings: 384 columns, read from the oldest on.
    std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
    std::vector<double> ring(500);
    for (int i = 0; i < 500; ++i)
        ring[i] = (i + 500 - 100) % 500;  // the oldest (0) at index 100
    DrawCounterWave(ring.data(), 500, 100);
    EXPECT_EQ(GetPixel(COUNTER_PLOT_X0, COUNTER_PLOT_Y1), 0xF8F800u) << "oldest reading, the minimum";
    int columns = 0;
    // The whole screen width is scanned, so columns drawn beyond the plot would be counted as
    // well; the break counts a column once however many of its pixels are lit.
    for (int x = 0; x < LCD_WIDTH; ++x)
        for (int y = COUNTER_PLOT_Y0; y <= COUNTER_PLOT_Y1; ++y)
            if (GetPixel(x, y) == 0xF8F800u) {
                ++columns;
                break;
            }
    EXPECT_EQ(columns, 384);
    // The scale spans all 500 readings (0 to 499), although 384 are drawn, so the last column,
    // reading 383, ends at about three quarters of the height.
    const int h383 = static_cast<int>(383 * (double(COUNTER_PLOT_HEIGHT) / 499));
    EXPECT_EQ(GetPixel(COUNTER_PLOT_X0 + 383, COUNTER_PLOT_Y1 - h383), 0xF8F800u);
    // The status icons' row lies under the plot.
    EXPECT_GT(GetRctImgStatus(0)->y0, COUNTER_PLOT_Y1);
}
