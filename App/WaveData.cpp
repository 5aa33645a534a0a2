// Wave-table store and generation (see WaveData.h).
#include "App/WaveData.h"

#include "App/CoreHooks.h"
#include "App/ParamAccess.h"
#include "App/TextTable.h"
#include "App/Units.h"
#include "Expression/Expression.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/ModeMap.h"
#include "Hardware/BoardServices.h"
#include "Hardware/HardwareLimits.h"
#include "common/Crc.h"
#include "platform/PowerUpRegistry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

CSysWaveData SysWaveData;

// Work buffers shared by the builders (param_mutex).
static float s_harmonicSum[WAVE_BASE_LEN];
static float s_expScratch[WAVE_BASE_LEN];
static DACDATA s_edgeRise[WAVE_BASE_LEN];
static DACDATA s_edgeFall[WAVE_BASE_LEN];
// The sine table widened to double (exactly), which the harmonic sums read
// without a conversion per term (64 KB).
static double s_sineDouble[WAVE_BASE_LEN];

// What a harmonic table is made from: the fundamental's relative amplitude
// and its phase as an offset into the sine table, and the harmonics that are
// on, in order of harmonic number.
struct HarmonicSet {
    struct Harmonic {
        int order, phase;
        double amp;
    } on[15];
    int count;
    double fund;
    int p0;
    bool operator==(const HarmonicSet& o) const
    {
        if (count != o.count || fund != o.fund || p0 != o.p0)
            return false;
        for (int j = 0; j < count; ++j)
            if (on[j].order != o.on[j].order || on[j].phase != o.on[j].phase || on[j].amp != o.on[j].amp)
                return false;
        return true;
    }
};

// What the last table of each channel was made from, for the waves whose
// table depends on settings alone (sine, square, ramp, pulse, noise, DC,
// harmonic). GreatBaseWave skips the work when they did not change: a
// frequency change of a sine then costs nothing (the channel's own preview
// still shows that table).
struct BaseInputs {
    bool valid;
    uint8_t wave;
    int slaveBoard;
    double duty, period, freq, symmetry, rise, fall, edgeMin, freqSquare;
    double vrmsRatio;  // the record's ratio as the table left it
    HarmonicSet harmonic;
    bool operator==(const BaseInputs& o) const
    {
        return valid == o.valid && wave == o.wave && slaveBoard == o.slaveBoard &&
               vrmsRatio == o.vrmsRatio && duty == o.duty &&
               period == o.period && freq == o.freq && symmetry == o.symmetry && rise == o.rise &&
               fall == o.fall && edgeMin == o.edgeMin && freqSquare == o.freqSquare &&
               harmonic == o.harmonic;
    }
};
static BaseInputs s_lastBase[2];


static int Idx(CH_ID ch) { return ch == CH2 ? 1 : 0; }
static CWaveData& ChWave(CH_ID ch) { return SysWaveData.ChannelWave[Idx(ch)]; }
static AnalogChannel* View(CH_ID ch) { return pCHData[Idx(ch)]; }

// Truncation toward zero of a value that indexes or sizes a table; values
// far outside any table are held at a bound instead of overflowing.
static int TruncInt(double v)
{
    if (!(v > -1e9))
        return -1000000000;
    if (v > 1e9)
        return 1000000000;
    return static_cast<int>(v);
}

DACDATA* GetWave(CH_ID ch, int IsMod) { return IsMod ? ChWave(ch).WaveMod : ChWave(ch).WaveBase; }
DACDATA* GetWaveArb(CH_ID ch, int IsMod) { return IsMod ? ChWave(ch).WaveModArb : ChWave(ch).WaveBaseArb; }
int GetWaveLen(int IsMod) { return IsMod ? WAVE_MOD_LEN : WAVE_BASE_LEN; }
DACDATA* GetWaveSine() { return SysWaveData.WaveSine; }
float* GetWaveSinefloat() { return SysWaveData.WaveSinefloat; }
DACDATA* GetWaveNoise() { return SysWaveData.WaveNoise; }
DACDATA* GetWave2ex() { return SysWaveData.Wave2ex; }
float* GetWaveExp(CH_ID ch) { return ChWave(ch).WaveExp; }
DisData* GetDispWaveBase(CH_ID ch) { return ChWave(ch).DispBase; }
DisData* GetDispWaveMod(CH_ID ch) { return ChWave(ch).DispMod; }
DisData* GetDispWaveMixer(CH_ID ch) { return ChWave(ch).DispMix; }
char* GetExpStr(CH_ID ch) { return ChWave(ch).exp; }
double GetExpStart(CH_ID ch) { return ChWave(ch).xstart; }
void SetExpStart(CH_ID ch, double v) { ChWave(ch).xstart = v; }
double GetExpEnd(CH_ID ch) { return ChWave(ch).xend; }
void SetExpEnd(CH_ID ch, double v) { ChWave(ch).xend = v; }
int IsExpWaveFlageDC(CH_ID ch) { return ChWave(ch).IsExpWaveDC; }
void SetExpWaveFlageDC(CH_ID ch, int IsDC) { ChWave(ch).IsExpWaveDC = IsDC; }

void SetWaveEcc(CH_ID ch, int IsMod, uint32_t Ecc)
{
    if (IsMod)
        ChWave(ch).WaveEccMod = Ecc;
    else
        ChWave(ch).WaveEcc = Ecc;
}

int ArbWaveDataIsValid(CH_ID ch, int IsMod)
{
    if (IsMod == 1)
        return ChWave(ch).IsValidArbWaveMode;
    if (IsMod == 2)
        return ChWave(ch).IsValidDataMode;
    return ChWave(ch).IsValidArbWaveBase;
}

void SetArbWaveDataValid(CH_ID ch, int IsMod, int valid)
{
    CWaveData& w = ChWave(ch);
    if (IsMod == 1) {
        w.IsValidArbWaveMode = valid;
    } else if (IsMod == 2) {
        w.IsValidDataMode = valid;
        w.IsValidArbWaveBase = !valid;
    } else if (IsMod == 0) {
        w.IsValidArbWaveBase = valid;
        w.IsValidDataMode = !valid;
    }
}

void CleanValidArbWave(CH_ID ch, int mod, int v)
{
    CWaveData& w = ChWave(ch);
    if (mod) {
        w.IsValidArbWaveMode = v;
    } else {
        w.IsValidArbWaveBase = v;
        w.IsValidDataMode = v;
    }
}

void CleanSysWaveDataFlag()
{
    for (CWaveData& w : SysWaveData.ChannelWave)
        w.IsValidArbWaveBase = w.IsValidArbWaveMode = w.IsValidDataMode = 0;
}

void SampleWaveData(DACDATA* obj, int objlen, const DACDATA* src, int srclen, int offset)
{
    if (objlen < 1)
        objlen = 1;
    if (srclen < 1)
        return;
    for (int i = 0; i < objlen; ++i)
        obj[i] = src[(offset + static_cast<int64_t>(srclen) * i / objlen) % srclen];
}

void SetWaveData(DACDATA* obj, DACDATA v, int len, int offset)
{
    if (len < 1)
        return;
    // A few samples by hand, then the filled part copied onto the rest in
    // doubling pieces.
    DACDATA* p = obj + offset;
    int done = len < 8 ? len : 8;
    for (int i = 0; i < done; ++i)
        p[i] = v;
    while (done < len) {
        const int n = done < len - done ? done : len - done;
        std::memcpy(p + done, p, sizeof(DACDATA) * static_cast<size_t>(n));
        done += n;
    }
}

double LimitPhase(double phase)
{
    if (!std::isfinite(phase))
        return 0;
    double p = std::fmod(phase, 360.0);
    if (p < 0)
        p += 360;
    return p;
}

void SysWaveInit()
{
    CSysWaveData& s = SysWaveData;
    s_lastBase[0].valid = s_lastBase[1].valid = false;
    double x = 0;
    for (int i = 0; i < WAVE_BASE_LEN; ++i) {
        s.WaveSinefloat[i] = static_cast<float>(WAVE_AMP * std::sin(x));
        s.WaveSine[i] = static_cast<DACDATA>(static_cast<int>(s.WaveSinefloat[i]));
        s_sineDouble[i] = s.WaveSinefloat[i];
        x += 2 * M_PI / WAVE_BASE_LEN;
    }
    for (int i = 0; i < WAVE_BASE_LEN; ++i)
        s.Wave2ex[i] = static_cast<DACDATA>(
            static_cast<int>((std::pow(10.0, 3.0 * i / 8191) - 1) * WAVE_AMP / 500 - WAVE_AMP));

    // The noise table is defined by the C library's generator and this seed.
    std::srand(31415926);
    for (int i = 0; i < WAVE_BASE_LEN; ++i)
        s.WaveNoise[i] = static_cast<DACDATA>(std::rand() & 0xFFFF);
    const int lo = Min(s.WaveNoise, WAVE_BASE_LEN);
    const int hi = Max(s.WaveNoise, WAVE_BASE_LEN);
    const int mid = (lo + hi) / 2;
    const int half = (hi - lo) / 2;
    for (int i = 0; i < WAVE_BASE_LEN; ++i)
        s.WaveNoise[i] = static_cast<DACDATA>(half ? WAVE_AMP * (s.WaveNoise[i] - mid) / half : 0);
}

void UpdateDispWave(DisData* pdisp, const DACDATA* pBase, int len)
{
    const int step = len / WAVE_DISP_LEN;
    DACDATA pick[WAVE_DISP_LEN];
    for (int n = 0; n < WAVE_DISP_LEN; ++n)
        pick[n] = pBase[n * step];
    const float lo = Min(pick, WAVE_DISP_LEN);
    const float hi = Max(pick, WAVE_DISP_LEN);
    const float mid = (hi + lo) / 2;
    const float span = hi - lo;
    for (int n = 0; n < WAVE_DISP_LEN; ++n)
        pdisp[n] = span != 0 ? static_cast<DisData>(static_cast<int>((pick[n] - mid) * 100 / span)) : 0;
}

// Clamps a segment end to the table.
static int SegmentEnd(int64_t end, int len) { return static_cast<int>(end < 0 ? 0 : end > len ? len : end); }

void GreatPulseWave(DACDATA* pWave, int _len, int _amp, double _rise, double _fall, double _period,
                    double _pduty)
{
    int rise = TruncInt(_len * _rise / _period);
    int fall = TruncInt(_len * _fall / _period);
    if (rise < 1)
        rise = 1;
    if (fall < 1)
        fall = 1;
    int hi = TruncInt(_len * _pduty / 100 + rise / 2 - fall / 2);
    if (hi < rise + 1)
        hi = rise + 1;
    // Rising edge, high level, falling edge, low level, one run each.
    int i = 0;
    for (const int e = SegmentEnd(rise, _len); i < e; ++i)
        pWave[i] = static_cast<DACDATA>(static_cast<int>(2.0 * _amp * i / rise - _amp));
    const int high = SegmentEnd(hi, _len);
    SetWaveData(pWave, static_cast<DACDATA>(_amp), high - i, i);
    const int falling = SegmentEnd(static_cast<int64_t>(hi) + fall, _len);
    for (i = high; i < falling; ++i)
        pWave[i] = static_cast<DACDATA>(static_cast<int>(_amp - 2.0 * _amp * (i - hi + 1) / fall));
    SetWaveData(pWave, static_cast<DACDATA>(-_amp), _len - i, i);
}

// Edge lengths in samples: each edge shape spans twice its edge in a buffer of
// WAVE_BASE_LEN samples, so an edge is held at half the table.
static int EdgePoints(double edge, double period)
{
    const int n = TruncInt(edge * WAVE_BASE_LEN / period);
    if (n < 0)
        return 0;
    return n > WAVE_BASE_LEN / 2 ? WAVE_BASE_LEN / 2 : n;
}

void GreatSquareWave(DACDATA* pWave, int _len, int _amp, double _rise, double _fall, double _period,
                     double _pduty, double refPreq)
{
    if (TruncInt(WAVE_BASE_LEN / refPreq / _period) > WAVE_BASE_LEN) {
        std::memcpy(pWave, SysWaveData.WaveSine, sizeof(DACDATA) * static_cast<size_t>(_len));
        return;
    }
    const int nr = EdgePoints(_rise, _period);
    const int nf = EdgePoints(_fall, _period);
    SampleWaveData(s_edgeRise, 2 * nr, SysWaveData.WaveSine, WAVE_BASE_LEN, 6144);
    SampleWaveData(s_edgeFall, 2 * nf, SysWaveData.WaveSine, WAVE_BASE_LEN, 2048);
    const int hi = TruncInt(_len * _pduty / 100) + nr / 2 - nf / 2;
    // Rising edge, high level, falling edge, low level, one run each; a run
    // starts where the one before ended, so a run cut by the one before it is
    // shorter or empty.
    int i = 0;
    for (const int e = SegmentEnd(nr, _len); i < e; ++i)
        pWave[i] = s_edgeRise[i];
    const int high = SegmentEnd(hi, _len);
    if (high > i) {
        SetWaveData(pWave, static_cast<DACDATA>(_amp), high - i, i);
        i = high;
    }
    for (const int e = SegmentEnd(static_cast<int64_t>(hi) + nf, _len); i < e; ++i)
        pWave[i] = s_edgeFall[i - hi];
    SetWaveData(pWave, static_cast<DACDATA>(-_amp), _len - i, i);
}

// Smoothed end of a blended edge.
static DACDATA CalcPulseEdgeValue(const DACDATA* tab, int tabLen, int amp, int edge, int index,
                                  int start, int CurLen, int jitterLen, double Rate)
{
    auto at = [&](int k) { return tab[k < 0 ? 0 : (k >= tabLen ? tabLen - 1 : k)]; };
    const int d = index - start;
    const int ix = CurLen ? static_cast<int>(static_cast<int64_t>(d) * jitterLen / CurLen) : 0;
    const int i0 = d < jitterLen ? d : jitterLen - 1;
    const double r = CurLen ? static_cast<double>(i0) / CurLen : 0;
    const double w = (1 - r) * (1 - Rate);
    const int v = TruncInt(at(start + ix) * (1 - w) + at(start + i0) * w);
    const int ramp = edge ? (start + ix) * 2 * amp / edge - amp : -amp;
    return static_cast<DACDATA>(TruncInt((1 - Rate) * ramp + v * Rate));
}

void GreatSquareWaveSin(DACDATA* pWave, int _len, int _amp, double _rise, double _fall,
                        double _period, double _pduty, double refPreq, double minEdge)
{
    const int sinPiont = TruncInt(WAVE_BASE_LEN / refPreq / _period);
    const double rise = _rise > _period ? _period : (_rise - 2e-10) / 0.8;
    const double fall = _fall > _period ? _period : (_fall - 2e-10) / 0.8;
    if (sinPiont > WAVE_BASE_LEN) {
        std::memcpy(pWave, SysWaveData.WaveSine, sizeof(DACDATA) * static_cast<size_t>(_len));
        return;
    }
    const int PiontRise = EdgePoints(rise, _period);
    const int PiontFall = EdgePoints(fall, _period);
    const double jitterR = 1e-9 / rise;
    const double jitterF = 1e-9 / fall;
    const int jitterLen = TruncInt((minEdge - 2e-10) / 0.8 * WAVE_BASE_LEN / _period / 2);
    int jitterRiseStart = PiontRise - jitterLen;
    if (jitterRiseStart < 0)
        jitterRiseStart = 0;
    const int jitterRiseEnd = TruncInt(PiontRise * (jitterR + 1));
    const int jitterRiseLen = jitterRiseEnd - jitterRiseStart;
    int jitterFallStart = PiontFall - jitterLen;
    if (jitterFallStart < 0)
        jitterFallStart = 0;
    const int jitterFallEnd = TruncInt(PiontFall * (jitterF + 1));
    const int jitterFallLen = jitterFallEnd - jitterFallStart;
    const double sinRateRise = (minEdge / rise) * (minEdge / rise);
    const double sinRateFall = (minEdge / fall) * (minEdge / fall);
    const int hi = TruncInt(_len * _pduty / 100) + PiontRise / 2 - PiontFall / 2;

    const int nR = 2 * PiontRise > 0 ? 2 * PiontRise : 1;
    const int nF = 2 * PiontFall > 0 ? 2 * PiontFall : 1;
    SampleWaveData(s_edgeRise, nR, SysWaveData.WaveSine, WAVE_BASE_LEN, 6144);
    SampleWaveData(s_edgeFall, nF, SysWaveData.WaveSine, WAVE_BASE_LEN, 6144);
    const int pr = PiontRise ? PiontRise : 1;
    const int pf = PiontFall ? PiontFall : 1;
    for (int i = 0; i < _len; ++i) {
        int v;
        if (i < jitterRiseStart)
            v = TruncInt((1 - sinRateRise) * (2.0 * _amp * i / pr - _amp) + s_edgeRise[i] * sinRateRise);
        else if (i < jitterRiseEnd)
            v = CalcPulseEdgeValue(s_edgeRise, nR, _amp, PiontRise, i, jitterRiseStart, jitterRiseLen,
                                   jitterLen, sinRateRise);
        else if (i < hi)
            v = _amp;
        else if (i < hi + jitterFallStart)
            v = -TruncInt((1 - sinRateFall) * (2.0 * _amp * (i - hi) / pf - _amp) +
                          s_edgeFall[i - hi] * sinRateFall);
        else if (i < hi + jitterFallEnd)
            v = -CalcPulseEdgeValue(s_edgeFall, nF, _amp, PiontFall, i - hi, jitterFallStart,
                                    jitterFallLen, jitterLen, sinRateFall);
        else
            v = -_amp;
        pWave[(i + WAVE_BASE_LEN - PiontRise / 2) % WAVE_BASE_LEN] = static_cast<DACDATA>(v);
    }
}

void GreatRamp(DACDATA* pWave, int _len, int _amp, double _symmetry)
{
    int a = TruncInt(_len * _symmetry / 100);
    if (a > _len - 1)
        a = _len - 1;
    if (a < 1)
        a = 1;
    for (int i = 0; i < _len; ++i) {
        // The low bit tells the rising part (set) from the falling part.
        if (i < a)
            pWave[i] = static_cast<DACDATA>(static_cast<int>(2.0 * _amp * i / a - _amp) | 1);
        else
            pWave[i] = static_cast<DACDATA>(static_cast<int>(_amp - 2.0 * _amp * (i - a) / (_len - a)) & ~1);
    }
}

// Fixed preview of a square or pulse whose duty is too small or too large to
// show: one high and 127 low points, or the reverse. Returns whether it applies.
static bool ExtremeDutyPreview(CH_ID ch, double duty)
{
    DisData* d = GetDispWaveBase(ch);
    if (duty < 0.78125) {
        d[0] = 50;
        for (int n = 1; n < WAVE_DISP_LEN; ++n)
            d[n] = -50;
        return true;
    }
    if (duty > 99.21875) {
        for (int n = 0; n < WAVE_DISP_LEN - 1; ++n)
            d[n] = 50;
        d[WAVE_DISP_LEN - 1] = -50;
        return true;
    }
    return false;
}

static HarmonicSet HarmonicSetOf(CH_ID ch)
{
    const AnalogChannel* c = View(ch);
    HarmonicSet set{};
    const double refVpp = GetHarmonicMaxVpp(ch);
    // Amplitudes are relative to the largest; with none above 0 the table is flat.
    set.fund = refVpp > 0 ? c->Vpp / refVpp : 0;
    // Phases are offsets into the sine table, in 0 .. WAVE_BASE_LEN.
    set.p0 = static_cast<int>(LimitPhase(GetChPhase(ch)) * WAVE_BASE_LEN / 360) % WAVE_BASE_LEN;
    const uint16_t mask = GetHarmonicOnOffMask(ch);
    for (int pos = 0; pos + 2 <= static_cast<int>(c->HmncOrder) && pos < 15; ++pos) {
        if (!((mask << pos) & 0x4000) || !(refVpp > 0))
            continue;
        const double a = c->HmncSnAmp[pos] / refVpp;
        if (!(a > 0))
            continue;
        const int ph = static_cast<int>(LimitPhase(c->HmncSnPhase[pos]) * WAVE_BASE_LEN / 360);
        set.on[set.count++] = {pos + 2, ph, a};
    }
    return set;
}

// Harmonic sums are made HARMONIC_BLOCK samples at a time, the block held in
// pairs of samples (in registers) while every harmonic is added to it. Each
// sum is rounded to float after each term, as adding the terms one at a time
// in float samples does: every sample comes out as
//     s = float(fund * sine[k + p0]), then s = float(s + row_j[k] * amp_j)
// for each harmonic j in order, row_j[k] = sine[(order_j * k + phase_j) mod N].
enum { HARMONIC_PAIRS = 8, HARMONIC_BLOCK = 2 * HARMONIC_PAIRS };
static_assert(WAVE_BASE_LEN % HARMONIC_BLOCK == 0, "whole blocks");

#if defined(__SSE2__)
// Two sums as doubles (each a float value), an amplitude in both halves.
typedef __m128d SamplePair;
typedef __m128d PairAmp;
static inline SamplePair PairStart() { return _mm_set1_pd(-0.0); }
static inline PairAmp PairAmpOf(double a) { return _mm_set1_pd(a); }
// s + (x0, x1) * a, each rounded to float.
static inline SamplePair AddTerm(SamplePair s, const double* x0, const double* x1, PairAmp a)
{
    const __m128d x = _mm_loadh_pd(_mm_load_sd(x0), x1);
    return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(s, _mm_mul_pd(x, a))));
}
static inline void StorePair(float* d, SamplePair s)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(d), _mm_cvtpd_ps(s));
}
#else
// Two sums held as floats: GCC 12's vectoriser (-O2) turns a conversion of
// doubles to float and back into nothing.
struct SamplePair {
    float v0, v1;
};
typedef double PairAmp;
static inline SamplePair PairStart() { return {-0.0f, -0.0f}; }
static inline PairAmp PairAmpOf(double a) { return a; }
static inline SamplePair AddTerm(SamplePair s, const double* x0, const double* x1, PairAmp a)
{
    return {static_cast<float>(s.v0 + *x0 * a), static_cast<float>(s.v1 + *x1 * a)};
}
static inline void StorePair(float* d, SamplePair s)
{
    d[0] = s.v0;
    d[1] = s.v1;
}
#endif

// One term added to a block whose first index into the sine table is idx.
static inline void AddBlockTerm(SamplePair* s, int idx, int order, PairAmp a)
{
    const double* sine = s_sineDouble;
    const double* x = sine + idx;
    double wrapped[HARMONIC_BLOCK];
    if (idx + (HARMONIC_BLOCK - 1) * order >= WAVE_BASE_LEN) {
        // The block's sine values, the indices wrapped, in a row of their own.
        for (int t = 0; t < HARMONIC_BLOCK; ++t)
            wrapped[t] = sine[(idx + t * order) & (WAVE_BASE_LEN - 1)];
        x = wrapped;
        order = 1;
    }
#pragma GCC unroll 8
    for (int q = 0; q < HARMONIC_PAIRS; ++q, x += 2 * order)
        s[q] = AddTerm(s[q], x, x + order, a);
}

static void GreatHarmonicWave(CH_ID ch)
{
    float* sum = s_harmonicSum;
    const HarmonicSet set = HarmonicSetOf(ch);
    const int count = set.count;
    enum { TERMS = 1 + sizeof set.on / sizeof set.on[0] };
    PairAmp amp[TERMS];
    int order[TERMS], idx[TERMS];
    // The fundamental is the first term: order 1, offset p0, added to -0
    // (which keeps the sign of a zero product).
    amp[0] = PairAmpOf(set.fund);
    order[0] = 1;
    idx[0] = set.p0;
    for (int j = 0; j < count; ++j) {
        amp[j + 1] = PairAmpOf(set.on[j].amp);
        order[j + 1] = set.on[j].order;
        idx[j + 1] = set.on[j].phase;
    }
    for (int k0 = 0; k0 < WAVE_BASE_LEN; k0 += HARMONIC_BLOCK) {
        SamplePair s[HARMONIC_PAIRS];
        for (SamplePair& p : s)
            p = PairStart();
        for (int j = 0; j <= count; ++j) {
            AddBlockTerm(s, idx[j], order[j], amp[j]);
            idx[j] = (idx[j] + HARMONIC_BLOCK * order[j]) & (WAVE_BASE_LEN - 1);
        }
        for (int q = 0; q < HARMONIC_PAIRS; ++q)
            StorePair(sum + k0 + 2 * q, s[q]);
    }
    float lo, hi;
    fMinMax(sum, WAVE_BASE_LEN, &lo, &hi);  // fMin and fMax in one pass
    SetHarmonicRate(ch, (hi - lo) / 32760.0);
    fNormalizeMultipleToDac(ChWave(ch).WaveBase, sum, WAVE_BASE_LEN, -WAVE_AMP, WAVE_AMP, lo, hi);
}

double HarmonicSumVpp(CH_ID ch, double fund, const double* amps)
{
    const AnalogChannel* c = View(ch);
    const uint16_t mask = GetHarmonicOnOffMask(ch);
    const int p0 = static_cast<int>(LimitPhase(GetChPhase(ch)) * WAVE_BASE_LEN / 360) % WAVE_BASE_LEN;
    struct Term {
        int order, phase;
        double amp;
    } terms[16];
    int n = 0;
    terms[n++] = {1, p0, fund};
    for (int pos = 0; pos + 2 <= static_cast<int>(c->HmncOrder) && pos < 15; ++pos)
        if (((mask << pos) & 0x4000) && amps[pos] > 0)
            terms[n++] = {pos + 2, static_cast<int>(LimitPhase(c->HmncSnPhase[pos]) * WAVE_BASE_LEN / 360), amps[pos]};
    double lo = INFINITY, hi = -INFINITY;
    for (int k = 0; k < WAVE_BASE_LEN; ++k) {
        double v = 0;
        for (int j = 0; j < n; ++j)
            v += terms[j].amp * s_sineDouble[(terms[j].order * k + terms[j].phase) & (WAVE_BASE_LEN - 1)];
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    // The sine table spans +-WAVE_AMP: a term of a Vpp swings a Vpp.
    return hi > lo ? (hi - lo) / (2.0 * WAVE_AMP) : 0;
}

bool IsExpPlayable(const char* text, double start, double end)
{
    int index = -1;
    return text && CoreCheckExpStr(text, &index) &&
           CalcExpressionFloat(text, s_expScratch, WAVE_BASE_LEN, start, end) != 0;
}

// Returns false when the expression could not be evaluated: the table, the
// stored text, interval and samples are then left as they were.
static bool GreatExpWave(CH_ID ch)
{
    CWaveData& w = ChWave(ch);
    AnalogChannel* c = View(ch);
    const double start = GetChExpStartRadian(ch);
    const double end = GetChExpEndRadian(ch);
    // The record's text need not be terminated within its field.
    char text[sizeof c->ExpStr + 1];
    std::memcpy(text, c->ExpStr, sizeof c->ExpStr);
    text[sizeof c->ExpStr] = 0;
    if (std::strcmp(text, w.exp) != 0 || start != w.xstart || end != w.xend) {
        int index = -1;
        if (CoreCheckExpStr(text, &index)) {
            if (!CalcExpressionFloat(text, s_expScratch, WAVE_BASE_LEN, start, end)) {
                CoreSetTip(TI_Err_OutOfDefine);
                return false;
            }
            std::memcpy(w.WaveExp, s_expScratch, sizeof w.WaveExp);
            std::strcpy(w.exp, text);
            w.xstart = start;
            w.xend = end;
        }
    }
    const float hi = fMax(w.WaveExp, WAVE_BASE_LEN);
    const float lo = fMin(w.WaveExp, WAVE_BASE_LEN);
    if (hi == lo) {
        w.IsExpWaveDC = 1;
        std::memset(w.WaveBase, 0, sizeof w.WaveBase);
        return true;
    }
    w.IsExpWaveDC = 0;
    fNormalizeMultiple(w.WaveExp, WAVE_BASE_LEN, -WAVE_AMP, WAVE_AMP, lo, hi);
    c->ArbVrmsRatio = CalcVrmsRatioFloat(w.WaveExp, WAVE_BASE_LEN, WAVE_AMP);
    for (int i = 0; i < WAVE_BASE_LEN; ++i)
        w.WaveBase[i] = static_cast<DACDATA>(static_cast<int>(w.WaveExp[i]));
    return true;
}

static void LevelViewsFollowTable(CH_ID ch);

static double ArbRatio(CH_ID ch)
{
    return CalcVrmsRatioShort(ChWave(ch).WaveBaseArb, WAVE_BASE_LEN, WAVE_AMP);
}

void GreatBaseWaveForce(CH_ID ch)
{
    s_lastBase[Idx(ch)].valid = false;
    CWaveData& w = ChWave(ch);
    AnalogChannel* c = View(ch);
    DACDATA* base = w.WaveBase;
    const size_t bytes = sizeof w.WaveBase;
    const double edgeMin = HBW.EdgeTimeMin;
    bool preview = true;  // preview from the finished table
    switch (c->BaseWave) {
    case BASE_Sine:
        std::memcpy(base, SysWaveData.WaveSine, bytes);
        break;
    case BASE_Square:
        if (!ExtremeDutyPreview(ch, c->Duty)) {
            // The preview's own table; the change check that follows the
            // played table covers the table that is uploaded.
            GreatSquareWave(base, WAVE_BASE_LEN, WAVE_AMP, 1e-9, 1e-9, c->Period, c->Duty, HBW.FreqSquare);
            UpdateDispWave(w.DispBase, base, WAVE_BASE_LEN);
        }
        preview = false;
        if (ReadRegSqurSlaveBoard())
            GreatSquareWave(base, WAVE_BASE_LEN, WAVE_AMP, 12.5e-9, 12.5e-9, c->Period, c->Duty, 40e6);
        else if (c->Frequency >= 10e6)
            GreatSquareWaveSin(base, WAVE_BASE_LEN, WAVE_AMP, edgeMin, edgeMin, c->Period, c->Duty, 60e6,
                               edgeMin);
        else
            GreatPulseWave(base, WAVE_BASE_LEN, WAVE_AMP, edgeMin, edgeMin, c->Period, c->Duty);
        c->ArbVrmsRatio = CalcVrmsRatioShort(base, WAVE_BASE_LEN, WAVE_AMP);
        break;
    case BASE_Ramp:
        GreatRamp(base, WAVE_BASE_LEN, WAVE_AMP, c->Symmetry);
        break;
    case BASE_Pulse:
        if (c->Frequency >= 10e6)
            GreatSquareWaveSin(base, WAVE_BASE_LEN, WAVE_AMP, c->Rise, c->Fall, c->Period, c->Duty, 60e6,
                               edgeMin);
        else
            GreatPulseWave(base, WAVE_BASE_LEN, WAVE_AMP, c->Rise / 0.8, c->Fall / 0.8, c->Period, c->Duty);
        c->ArbVrmsRatio = CalcVrmsRatioShort(base, WAVE_BASE_LEN, WAVE_AMP);
        preview = !ExtremeDutyPreview(ch, c->Duty);
        break;
    case BASE_Arb:
        std::memcpy(base, w.WaveBaseArb, bytes);
        c->ArbVrmsRatio = ArbRatio(ch);
        break;
    case BASE_Noise:
        std::memcpy(base, SysWaveData.WaveNoise, bytes);
        c->ArbVrmsRatio = CalcVrmsRatioShort(base, WAVE_BASE_LEN, WAVE_AMP) / 1.283;
        break;
    case BASE_Harmonic:
        GreatHarmonicWave(ch);
        break;
    case BASE_Exp:
        preview = GreatExpWave(ch);
        break;
    case BASE_DC:
        std::memset(base, 0, bytes);
        break;
    default:
        preview = false;
        break;
    }
    if (preview)
        UpdateDispWave(w.DispBase, base, WAVE_BASE_LEN);
    LevelViewsFollowTable(ch);
}

// The stored Vrms and dBm describe the table the channel plays: they follow
// the held Vpp (derived, like the ratio, so no new apply is asked for).
static void LevelViewsFollowTable(CH_ID ch)
{
    AnalogChannel* c = View(ch);
    c->Vrms = VppToVrms(ch, c->BaseWave, c->Vpp);
    c->VDbm = VppToDbm(ch, c->BaseWave, c->Vpp, GetChLoad(ch));
}

void ArbTableInstalled(CH_ID ch)
{
    AnalogChannel* c = View(ch);
    if (c->BaseWave != BASE_Arb)
        return;
    c->ArbVrmsRatio = ArbRatio(ch);
    LevelViewsFollowTable(ch);
}

static BaseInputs BaseInputsOf(CH_ID ch)
{
    const AnalogChannel* c = View(ch);
    BaseInputs in{};
    switch (c->BaseWave) {
    case BASE_Sine:
    case BASE_Noise:
    case BASE_DC:
        in.valid = true;
        break;
    case BASE_Ramp:
        in.valid = true;
        in.symmetry = c->Symmetry;
        break;
    case BASE_Square:
    case BASE_Pulse:
        in.valid = true;
        in.slaveBoard = c->BaseWave == BASE_Square ? ReadRegSqurSlaveBoard() : 0;
        in.duty = c->Duty;
        in.period = c->Period;
        in.freq = c->Frequency;
        in.rise = c->Rise;
        in.fall = c->Fall;
        in.edgeMin = HBW.EdgeTimeMin;
        in.freqSquare = HBW.FreqSquare;
        break;
    case BASE_Harmonic:
        in.valid = true;
        in.harmonic = HarmonicSetOf(ch);
        break;
    default:  // arbitrary, expression: made every time
        return in;
    }
    in.wave = c->BaseWave;
    in.vrmsRatio = c->ArbVrmsRatio;
    return in;
}

void GreatBaseWave(CH_ID ch)
{
    const BaseInputs in = BaseInputsOf(ch);
    BaseInputs& last = s_lastBase[Idx(ch)];
    if (in.valid && in == last)
        return;
    GreatBaseWaveForce(ch);
    CheckWaveDataChenge(ch, 0);
    last = BaseInputsOf(ch);
}

void GreatModWaveForce(CH_ID ch)
{
    CWaveData& w = ChWave(ch);
    DACDATA* m = w.WaveMod;
    switch (View(ch)->ModWave) {
    case MW_Square:
        SetWaveData(m, WAVE_AMP, WAVE_MOD_LEN / 2, 0);
        SetWaveData(m, -WAVE_AMP, WAVE_MOD_LEN / 2, WAVE_MOD_LEN / 2);
        break;
    case MW_UpRamp:
        for (int i = 0; i < WAVE_MOD_LEN; ++i)
            m[i] = static_cast<DACDATA>(i * WAVE_AMP * 2 / WAVE_MOD_LEN - WAVE_AMP);
        break;
    case MW_DnRamp:
        for (int i = 0; i < WAVE_MOD_LEN; ++i)
            m[i] = static_cast<DACDATA>(WAVE_AMP - i * WAVE_AMP * 2 / WAVE_MOD_LEN);
        break;
    case MW_Arb:
        SampleWaveData(m, WAVE_MOD_LEN, w.WaveModArb, WAVE_MOD_LEN, 0);
        break;
    case MW_Noise:
        SampleWaveData(m, WAVE_MOD_LEN, SysWaveData.WaveNoise, WAVE_MOD_LEN, 1536);
        break;
    default:  // sine, external
        for (int i = 0; i < WAVE_MOD_LEN; ++i)
            m[i] = SysWaveData.WaveSine[4 * i];
        break;
    }
    UpdateDispWave(w.DispMod, m, WAVE_MOD_LEN);
}

void GreateSweep(CH_ID ch)
{
    const AnalogChannel* c = View(ch);
    DACDATA* m = ChWave(ch).WaveMod;
    const DACDATA* ex = SysWaveData.Wave2ex;
    const bool log = c->SwpType == 1;
    const float s = static_cast<float>(c->Frequency);
    float e = static_cast<float>(c->SwpEndFre);
    float step;
    if (s < e) {
        if (e > 20 * s)
            e = 20 * s;
        step = (e - s) / s / 50;
        for (int i = 0; i < WAVE_MOD_LEN; ++i)
            m[i] = log ? ex[4 * i] : static_cast<DACDATA>(i * 32760 / 2047 - WAVE_AMP);
    } else {
        if (e < s / 20)
            e = s / 20;
        step = (s - e) / e / 50;
        for (int i = 0; i < WAVE_MOD_LEN; ++i)
            m[i] = log ? ex[8191 - 4 * i] : static_cast<DACDATA>(WAVE_AMP - i * 32760 / 2047);
    }
    if (!std::isfinite(step))  // a start frequency of 0
        step = 0;
    CWaveData& w = ChWave(ch);
    UpdateDispWave(w.DispMod, m, WAVE_MOD_LEN);
    // The preview spans at most a factor of 20.
    float phase = 0;
    for (int n = 0; n < WAVE_DISP_LEN; ++n) {
        phase += (w.DispMod[n] + 50) * step + 1;
        w.DispMix[n] = w.DispBase[static_cast<int>(phase) % WAVE_DISP_LEN];
    }
}

// ---- Modulation previews ----

#define N WAVE_DISP_LEN
// Preview sample levels.
#define LEVEL_FULL 50
#define LEVEL_HALF 25
// Carrier step with an external modulating source.
static const float kExternalStep = 10.0f;
// OSK envelope: rising around column 32, falling around 96, a ramp of 1 .. 64.
#define OSK_RISE 32
#define OSK_FALL 96
#define OSK_RAMP_MIN 1
#define OSK_RAMP_MAX 64

int WrapPreview(long i) { return static_cast<int>(((i % N) + N) % N); }

// A preview position from an accumulated phase that may have grown large
// (a deviation far above the carrier); not a number gives 0.
static int WrapF(float w)
{
    if (!std::isfinite(w))
        return 0;
    // Whole preview periods do not change the position.
    return WrapPreview(static_cast<long>(std::fmod(static_cast<double>(w), 1 << 20)));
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

void GreateModAM(CH_ID ch, double depth)
{
    DisData* base = GetDispWaveBase(ch);
    DisData* mod = GetDispWaveMod(ch);
    DisData* mix = GetDispWaveMixer(ch);
    const int s = PreviewPhaseIndex(GetChPhase(ch), 96);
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
            mix[j] = static_cast<DisData>(base[WrapPreview(static_cast<int>(i * R) + s)] * m[i % N] / 50);
            mod[j] = static_cast<DisData>(m[i % N]);
        }
    } else {
        const float Ri = 1 / R;
        const float rate = Ri < 4 ? Ri / 4 : 1;
        for (int i = 0; i * rate < N; ++i) {
            const int j = static_cast<int>(i * rate);
            const int mi = m[WrapPreview(static_cast<int>(i * Ri))];
            mix[j] = static_cast<DisData>(base[WrapPreview(i + s)] * mi / 50);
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
            mix[WrapPreview(static_cast<int>(i / b))] = base[WrapF(w)];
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
    // The deviation within its range (a peer may store any); no number: none.
    double dev = GetChModPhaseDev(ch);
    if (!std::isfinite(dev))
        dev = 0;
    LimitRangDouble(&dev, HBW.PM_DevPhaseMin, HBW.PM_DevPhaseMax);
    const long a = static_cast<long>(dev) * N;
    auto o = [&](int k) { return a * mod[k] / 18000; };
    const float R = External(ch) ? 5.0f : Ratio(GetChFrequency(ch), GetChModFre(ch), 0.05f, 20.0f);
    float w = 0;
    if (R > 1) {
        const float b = R > 4 ? 1 : 4 / R;
        for (int i = 0; i / b < N; ++i) {
            mix[static_cast<int>(i / b)] =
                base[WrapPreview(static_cast<long>(o(i % N) + w + N))];
            w += R;
        }
    } else {
        const float r = 1 / R > 4 ? 1 : 4 * R;
        for (int c = 0; c / r < N; ++c) {
            mix[static_cast<int>(c / r)] =
                base[WrapPreview(static_cast<long>(o(WrapPreview(static_cast<int>(c / R))) + w + N))];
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
        const DisData b = base[WrapPreview(static_cast<int>(k * R))];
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
        mix[k] = base[WrapPreview(static_cast<int>(w))];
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
    const int p = PreviewPhaseIndex(GetChPhase(ch), 0);
    const float R = External(ch) ? 4.0f : Ratio(GetChFrequency(ch), GetChModFre(ch), 0.05f, 20.0f);
    for (int k = 0; k < N; ++k) {
        if (R >= 1) {
            mix[k] = base[WrapPreview(static_cast<int>(k * R) + (k < N / 2 ? 0 : p))];
        } else {
            const int n = static_cast<int>(k / R);
            mix[k] = base[WrapPreview(n + (n % N < N / 2 ? 0 : p))];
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
        const int m = mod[std::isfinite(at) ? WrapPreview(static_cast<int>(at)) : 0];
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
        mix[k] = static_cast<DisData>(base[WrapPreview(static_cast<int>(k * R))] * bit);
    }
}

// Settings may come from an outside image unchecked (a phase or depth not a
// number, or far out of range): sample values saturate, phases fold into one
// turn, so that no conversion leaves its type's range.
static DisData ToDis(double v)
{
    if (!(v > INT8_MIN))
        return v < 0 ? INT8_MIN : 0;
    return v >= INT8_MAX ? INT8_MAX : static_cast<DisData>(v);
}

int PreviewPhaseIndex(double degrees, int offset)
{
    const double turn = std::isfinite(degrees) ? std::fmod(degrees, 360) : 0;
    return WrapPreview(static_cast<long>(turn * N / 360 + offset + N));
}

float CarrierStep(CH_ID ch, float lo, float hi)
{
    if (GetChModSrc(ch) != MS_Internal)
        return kExternalStep;
    float s = static_cast<float>(GetChFrequency(ch) / GetChModFre(ch));
    if (std::isnan(s))
        s = lo;
    return s < lo ? lo : s > hi ? hi : s;
}

void GreateModSUM(CH_ID ch)
{
    const DisData* B = GetDispWaveBase(ch);
    DisData* M = GetDispWaveMod(ch);
    DisData* X = GetDispWaveMixer(ch);
    const float a = static_cast<float>(GetChModDepth(ch));
    const float s = CarrierStep(ch, 1, 20);
    for (int i = 0; i < N; ++i) {
        const float b = B[WrapPreview(static_cast<long>(i * s))];
        X[i] = ToDis((b * (100 - a) + M[i] * a) / 100);
        M[i] = static_cast<DisData>(M[i] / 2);
    }
}

void GreateModDSBAM(CH_ID ch)
{
    const DisData* B = GetDispWaveBase(ch);
    DisData* M = GetDispWaveMod(ch);
    DisData* X = GetDispWaveMixer(ch);
    const int p = PreviewPhaseIndex(GetChPhase(ch), 96);
    const double depth = GetChModDepth(ch);
    DisData S[N];
    for (int i = 0; i < N; ++i)
        S[i] = M[i] = ToDis(M[i] * depth / 100);
    const float s = CarrierStep(ch, 1.0f / 16, 16);
    if (s >= 1) {
        const float k = s < 4 ? s / 4 : 1;
        for (int i = 0; i * k < N; ++i) {
            const int j = static_cast<int>(i * k);
            X[j] = ToDis(B[WrapPreview(static_cast<long>(i * s) + p)] * S[i % N] / 50);
            M[j] = S[i % N];
        }
    } else {
        const float si = 1 / s;
        const float k = si < 4 ? si / 4 : 1;
        for (int i = 0; i * k < N; ++i) {
            const int j = static_cast<int>(i * k);
            const DisData m = S[WrapPreview(static_cast<long>(i * si))];
            X[j] = ToDis(B[WrapPreview(i + p)] * m / 50);
            M[j] = m;
        }
    }
}

void GreateModSrcOSK(CH_ID ch)
{
    DisData* M = GetDispWaveMod(ch);
    const double span = GetChModOscTime(ch) * GetChModFre(ch) * N;
    int w = span > OSK_RAMP_MAX ? OSK_RAMP_MAX : span > OSK_RAMP_MIN ? static_cast<int>(span)
                                                                     : OSK_RAMP_MIN;
    const int h = w / 2;
    for (int i = 0; i < N; ++i) {
        int v;
        if (i <= OSK_RISE - h)
            v = 0;
        else if (i <= OSK_RISE + h)
            v = (h + i - OSK_RISE) * LEVEL_FULL / w;
        else if (i < OSK_FALL - h)
            v = LEVEL_FULL;
        else if (i < OSK_FALL + h)
            v = LEVEL_FULL - (h + i - OSK_FALL) * LEVEL_FULL / w;
        else
            v = 0;
        M[i] = static_cast<DisData>(v);
    }
}

void GreateModOSK(CH_ID ch)
{
    const DisData* B = GetDispWaveBase(ch);
    const DisData* M = GetDispWaveMod(ch);
    DisData* X = GetDispWaveMixer(ch);
    const int e = cMax(M, N);
    const float s = CarrierStep(ch, 1, 20);
    for (int i = 0; i < N; ++i)
        X[i] = e > 0 ? ToDis(B[WrapPreview(static_cast<long>(i * s))] * M[i] / e) : 0;
}

#undef N

void GreatModWave(CH_ID ch)
{
    const double depth = View(ch)->ModDepth;
    switch (GetRealFPGAMode(ch)) {
    case FPGA_WORK_Sweep: GreateSweep(ch); break;
    case FPGA_WORK_FM: GreatModWaveForce(ch); GreateModFM(ch); break;
    case FPGA_WORK_PM: GreatModWaveForce(ch); GreateModPM(ch); break;
    case FPGA_WORK_AM: GreatModWaveForce(ch); GreateModAM(ch, depth); break;
    case FPGA_WORK_FSK: GreateModFSK(ch); break;
    case FPGA_WORK_ASK: GreateModASK(ch); break;
    case FPGA_WORK_PWM: GreatModWaveForce(ch); GreateModPWM(ch); break;
    case FPGA_WORK_PSK: GreateModPSK(ch); break;
    case FPGA_WORK_BPSK: GreatModWaveForce(ch); GreateModDSBAM(ch); break;
    case FPGA_WORK_OSK: GreateModSrcOSK(ch); GreateModOSK(ch); break;
    case FPGA_WORK_SUM: GreatModWaveForce(ch); GreateModSUM(ch); break;
    case FPGA_WORK_DSBAM: GreatModWaveForce(ch); GreateModAM(ch, 200); break;
    case FPGA_WORK_DMode: GreatModWaveForce(ch); GreateModDMODE(ch); break;
    default: return;  // base, burst, DC, QPSK, QAM: table and CRC stay
    }
    CheckWaveDataChenge(ch, 1);
}

// The change check covers every byte of the table (Crc32 would see only the
// low bytes of the samples).
void CheckWaveDataChenge(CH_ID ch, int IsMod)
{
    const uint32_t crc = Crc32Bytes(GetWave(ch, IsMod), sizeof(DACDATA) * GetWaveLen(IsMod), 0);
    SetWaveEcc(ch, IsMod, crc);
}

int WaveEccIsUpdate(CH_ID ch, int IsMod)
{
    CWaveData& w = ChWave(ch);
    uint32_t& cur = IsMod ? w.WaveEccMod : w.WaveEcc;
    uint32_t& old = IsMod ? w.WaveEccModOld : w.WaveEccOld;
    if (cur == old)
        return 0;
    old = cur;
    return 1;
}

int WaveUpdateForECC(CH_ID ch, int IsMod)
{
    if (WaveEccIsUpdate(ch, IsMod)) {
        const DACDATA* t = GetWave(ch, IsMod);
        const uint32_t n = static_cast<uint32_t>(GetWaveLen(IsMod));
        WriteFPGAWaveRam(Idx(ch), IsMod, t, n);
        if (SysRunParam.ChFollow == 1 && SysRunParam.CouplingOnOff)
            WriteFPGAWaveRam(Idx(ch) ^ 1, IsMod, t, n);
    }
    return 1;
}

void WaveDataReset()
{
    std::memset(&SysWaveData, 0, sizeof SysWaveData);
    std::memset(s_sineDouble, 0, sizeof s_sineDouble);
    s_lastBase[0] = s_lastBase[1] = BaseInputs{};
}
KRV_POWER_UP_RESET(Core, WaveDataReset);
