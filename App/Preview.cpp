// Modulation previews, preview plotting and the counter plot.
#include "App/Preview.h"

#include "App/Chrome.h"
#include "App/ParamAccess.h"
#include "App/WaveData.h"
#include "LCD/Layout.h"

#include <cmath>
#include <cstring>

#define N PREVIEW_LEN
#define AXIS_COLOUR 0x505050
#define AXIS_CYCLE 5
#define AXIS_GAP 1
// Preview sample levels.
#define LEVEL_FULL 50
#define LEVEL_HALF 25
// Counter plot: frame, height of the trace, colours.
#define COUNTER_X0 8
#define COUNTER_Y0 140
#define COUNTER_X1 392
#define COUNTER_Y1 220
#define COUNTER_HEIGHT 80
#define COUNTER_FRAME 0x181818
#define COUNTER_TRACE 0xF8F800

// Preview positions wrap modulo 128, negative ones too.
static int Wrap(long i) { return static_cast<int>(((i % N) + N) % N); }

// A preview position from an accumulated phase that may have grown large
// (a deviation far above the carrier); not a number gives 0.
static int WrapF(float w)
{
    if (!std::isfinite(w))
        return 0;
    // Whole preview periods do not change the position.
    return Wrap(static_cast<long>(std::fmod(static_cast<double>(w), 1 << 20)));
}

// Frequency ratio in single precision, clamped; a ratio that is not a
// number (0 / 0) takes the lower bound.
static float Ratio(double num, double den, float lo, float hi)
{
    float r = static_cast<float>(num / den);
    if (std::isnan(r))
        r = lo;
    LimitRang(&r, lo, hi);
    return r;
}

static bool External(CH_ID ch) { return GetChModSrc(ch) != 0; }

// Start index of the channel's own base phase in preview samples.
static int PhaseSamples(CH_ID ch) { return static_cast<int>(GetChPhase(ch) * N / 360); }

void GreateModAM(CH_ID ch, double depth)
{
    DisData* base = GetDispWaveBase(ch);
    DisData* mod = GetDispWaveMod(ch);
    DisData* mix = GetDispWaveMixer(ch);
    const int s = Wrap(static_cast<int>(GetChPhase(ch) * N / 360 + 96) + N);
    int m[N];
    for (int k = 0; k < N; ++k) {
        m[k] = static_cast<int>((mod[k] - 50) * depth / 200 + 50);
        mod[k] = static_cast<DisData>(m[k]);
    }
    const float R = External(ch) ? 10.0f
                                 : Ratio(GetChFrequency(ch), GetChModFre(ch), 1.0f / 16, 16.0f);
    if (R >= 1) {
        const float rate = R < 4 ? R / 4 : 1;
        for (int i = 0; i * rate < N; ++i) {
            const int j = static_cast<int>(i * rate);
            mix[j] = static_cast<DisData>(base[Wrap(static_cast<int>(i * R) + s)] * m[i % N] / 50);
            mod[j] = static_cast<DisData>(m[i % N]);
        }
    } else {
        const float Ri = 1 / R;
        const float rate = Ri < 4 ? Ri / 4 : 1;
        for (int i = 0; i * rate < N; ++i) {
            const int j = static_cast<int>(i * rate);
            const int mi = m[Wrap(static_cast<int>(i * Ri))];
            mix[j] = static_cast<DisData>(base[Wrap(i + s)] * mi / 50);
            mod[j] = static_cast<DisData>(mi);
        }
    }
}

void GreateModFM(CH_ID ch)
{
    const DisData* base = GetDispWaveBase(ch);
    const DisData* mod = GetDispWaveMod(ch);
    DisData* mix = GetDispWaveMixer(ch);
    const double f = GetChFrequency(ch);
    double fm = External(ch) ? f / 10 : GetChModFre(ch);
    LimitRangDouble(&fm, f / 20, f * 20);
    // A carrier of 0 Hz leaves no ratio to clamp by: the modulating
    // frequency stays positive and the ratio within the same 1/20 .. 20.
    if (!(fm > 0))
        fm = GetChModFre(ch) > 0 ? GetChModFre(ch) : 1;
    float rate = static_cast<float>(f / fm);
    LimitRang(&rate, 1.0f / 20, 20.0f);
    const double d = GetChModFreDev(ch);
    const float minstep = static_cast<float>((f - d) / fm);
    const float dstep = static_cast<float>(d / fm / 50);
    float w = 0;
    if (rate >= 1) {
        const float b = rate < 4 ? 4 / rate : 1;
        for (int i = 0; i < b * N; ++i) {
            w += (mod[i % N] + 50) * dstep + minstep;
            mix[Wrap(static_cast<int>(i / b))] = base[WrapF(w)];
        }
    } else {
        const float div = 1 / rate < 4 ? 4 : 1 / rate;
        for (int i = 0;; ++i) {
            const float p = i / div;
            if (!(p < N))
                break;
            w += (mod[i % N] + 50) * dstep + minstep;
            mix[static_cast<int>(p)] = base[WrapF(w)];
        }
    }
}

void GreateModPM(CH_ID ch)
{
    const DisData* base = GetDispWaveBase(ch);
    const DisData* mod = GetDispWaveMod(ch);
    DisData* mix = GetDispWaveMixer(ch);
    const long a = static_cast<long>(GetChModPhaseDev(ch)) * N;
    auto o = [&](int k) { return a * mod[k] / 18000; };
    const float R = External(ch) ? 5.0f : Ratio(GetChFrequency(ch), GetChModFre(ch), 0.05f, 20.0f);
    float w = 0;
    if (R > 1) {
        const float b = R > 4 ? 1 : 4 / R;
        for (int i = 0; i / b < N; ++i) {
            mix[static_cast<int>(i / b)] =
                base[Wrap(static_cast<long>(o(i % N) + w + N))];
            w += R;
        }
    } else {
        const float r = 1 / R > 4 ? 1 : 4 * R;
        for (int c = 0; c / r < N; ++c) {
            mix[static_cast<int>(c / r)] =
                base[Wrap(static_cast<long>(o(Wrap(static_cast<int>(c / R))) + w + N))];
            w += 1;
        }
    }
}

void GreateModASK(CH_ID ch)
{
    const DisData* base = GetDispWaveBase(ch);
    DisData* mod = GetDispWaveMod(ch);
    DisData* mix = GetDispWaveMixer(ch);
    const float R = External(ch) ? 10.0f : Ratio(GetChFrequency(ch), GetChModFre(ch), 2.0f, 20.0f);
    for (int k = 0; k < N; ++k) {
        const DisData b = base[Wrap(static_cast<int>(k * R))];
        const bool first = k < N / 2;
        mod[k] = first ? LEVEL_FULL : LEVEL_HALF;
        mix[k] = first ? b : static_cast<DisData>(b / 2);
    }
}

void GreateModFSK(CH_ID ch)
{
    const DisData* base = GetDispWaveBase(ch);
    DisData* mod = GetDispWaveMod(ch);
    DisData* mix = GetDispWaveMixer(ch);
    const bool ext = External(ch);
    const float R1 = ext ? 6.0f : Ratio(GetChFrequency(ch), GetChModFre(ch), 2.0f, 20.0f);
    const float R2 = ext ? 20.0f : Ratio(GetChModHopFre(ch), GetChModFre(ch), 2.0f, 20.0f);
    float w = 0;
    for (int k = 0; k < N; ++k) {
        mix[k] = base[Wrap(static_cast<int>(w))];
        if (k < N / 2) {
            mod[k] = -LEVEL_FULL;
            w += R1;
        } else {
            mod[k] = LEVEL_FULL;
            w += R2;
        }
    }
}

void GreateModPSK(CH_ID ch)
{
    const DisData* base = GetDispWaveBase(ch);
    DisData* mix = GetDispWaveMixer(ch);
    const int p = PhaseSamples(ch);
    const float R = External(ch) ? 4.0f : Ratio(GetChFrequency(ch), GetChModFre(ch), 0.05f, 20.0f);
    for (int k = 0; k < N; ++k) {
        if (R >= 1) {
            mix[k] = base[Wrap(static_cast<int>(k * R) + (k < N / 2 ? 0 : p))];
        } else {
            const int n = static_cast<int>(k / R);
            mix[k] = base[Wrap(n + (n % N < N / 2 ? 0 : p))];
        }
    }
}

// PWM preview: eight pulses of 16 points.
#define PWM_PULSES 8
#define PWM_POINTS 16

void GreateModPWM(CH_ID ch)
{
    if (External(ch))
        return;
    const DisData* mod = GetDispWaveMod(ch);
    DisData* mix = GetDispWaveMixer(ch);
    const int duty = static_cast<int>(GetChDuty(ch) * N / 100);
    const int dev = static_cast<int>(GetChModPWMDuty(ch));
    // The ratio, not clamped, picks the modulating sample of each pulse; the
    // pick is reduced to the preview before it becomes an index, so that no
    // ratio (0 or infinite included) overflows it.
    const float R = static_cast<float>(GetChFrequency(ch) / GetChModFre(ch));
    for (int i = 0; i < PWM_PULSES; ++i) {
        const double at = std::fmod(i * N / static_cast<double>(R), N);
        const int m = mod[std::isfinite(at) ? Wrap(static_cast<int>(at)) : 0];
        int high = (duty + dev * m * 128 / 5000) / 8;
        iLimitRang(&high, 1, 255);
        for (int j = 0; j < PWM_POINTS; ++j)
            mix[PWM_POINTS * i + j] = j < high ? LEVEL_FULL : -LEVEL_FULL;
    }
}

void GreateModDMODE(CH_ID ch)
{
    static const int bits[] = {0, 1, 1, 1, 0, 0};
    const int pointsPerBit = 22;
    const DisData* base = GetDispWaveBase(ch);
    DisData* mod = GetDispWaveMod(ch);
    DisData* mix = GetDispWaveMixer(ch);
    const float R = External(ch) ? 10.0f : Ratio(GetChFrequency(ch), GetChModFre(ch), 2.0f, 20.0f);
    for (int k = 0; k < N; ++k) {
        const int bit = bits[k / pointsPerBit];
        mod[k] = static_cast<DisData>(bit * LEVEL_FULL);
        mix[k] = static_cast<DisData>(base[Wrap(static_cast<int>(k * R))] * bit);
    }
}

// ---- Plotting ----

void GetPlotArea(int* x, int* y)
{
    const CRct r = *GetRctWave();
    if (x)
        *x = (r.x0 + r.x1 - N) / 2;
    if (y)
        *y = (r.y0 + r.y1) / 2;
}

static int StartIndex(double phase) { return Wrap(static_cast<long>(phase * N / 360)); }

void DrawWave(CH_ID, const int8_t* p, int len, double _phase, IRGB Color)
{
    if (!p)
        return;
    int x, y;
    GetPlotArea(&x, &y);
    const int s = StartIndex(_phase);
    int previous = y - p[s];
    for (int i = 0; i <= len; ++i) {
        const int next = y - p[(s + i) % N];
        DrawVline(x + i, previous, next, Color);
        previous = next;
    }
    DrawHlineStyle(x, x + N, y, AXIS_CYCLE, AXIS_GAP, AXIS_COLOUR, 0);
}

void DrawWaveStyle(CH_ID, const int8_t* p, int len, double _phase, IRGB Color, int Reverse, int cyc,
                   int Gap)
{
    if (!p || cyc <= 0)
        return;
    int x, y;
    GetPlotArea(&x, &y);
    const int s = StartIndex(_phase);
    int y2 = y + Reverse * p[s];
    unsigned counter = 0;
    for (int i = 0; i <= len; ++i) {
        const int y1 = y + Reverse * p[(s + i) % N];
        for (;;) {
            if (counter % static_cast<unsigned>(cyc) < static_cast<unsigned>(Gap))
                SetPixel(x + i, y2, Color);
            ++counter;
            if (y2 == y1)
                break;
            y2 += y2 < y1 ? 1 : -1;
        }
    }
}

void DrawCounterWave(const double* pdata, int inlen, int index)
{
    DrawRoundRect(COUNTER_X0, COUNTER_Y0, COUNTER_X1, COUNTER_Y1, COUNTER_FRAME, 0);
    if (!pdata || inlen <= 0)
        return;
    if (index < 0 || index >= inlen)
        index = 0;
    double lo = pdata[0], hi = pdata[0];
    for (int k = 1; k < inlen; ++k) {
        if (pdata[k] < lo)
            lo = pdata[k];
        if (pdata[k] > hi)
            hi = pdata[k];
    }
    // Identical readings lie on the bottom line.
    const double scale = hi > lo ? COUNTER_HEIGHT / (hi - lo) : 0;
    const int count = inlen < COUNTER_PLOT_POINTS ? inlen : COUNTER_PLOT_POINTS;
    int previous = -1;
    for (int k = 0, pos = index; k < count; ++k) {
        int h = static_cast<int>((pdata[pos] - lo) * scale);
        iLimitRang(&h, 0, COUNTER_HEIGHT);
        if (previous < 0)
            previous = h;
        DrawVline(COUNTER_X0 + k, COUNTER_Y1 - previous, COUNTER_Y1 - h, COUNTER_TRACE);
        previous = h;
        if (++pos == inlen)
            pos = 0;
    }
}
