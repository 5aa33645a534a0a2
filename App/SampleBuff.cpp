// Sample-buffer numerics (see SampleBuff.h).
#include "App/SampleBuff.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

template <typename T>
static T Largest(const T* p, int len)
{
    if (len < 1)
        return 0;
    T m = p[0];
    for (int i = 1; i < len; ++i)
        if (p[i] > m)
            m = p[i];
    return m;
}

template <typename T>
static T Smallest(const T* p, int len)
{
    if (len < 1)
        return 0;
    T m = p[0];
    for (int i = 1; i < len; ++i)
        if (p[i] < m)
            m = p[i];
    return m;
}

int8_t cMax(const DisData* pBuff, int len) { return Largest(pBuff, len); }
DACDATA Max(const DACDATA* pBuff, int len) { return Largest(pBuff, len); }
DACDATA Min(const DACDATA* pBuff, int len) { return Smallest(pBuff, len); }
float fMax(const float* pBuff, int len) { return Largest(pBuff, len); }
float fMin(const float* pBuff, int len) { return Smallest(pBuff, len); }
double dfMax(const double* pBuff, int len) { return Largest(pBuff, len); }
double dfMin(const double* pBuff, int len) { return Smallest(pBuff, len); }

// The extremes of p[from..len) joined to lo and hi, the first of equal
// samples kept.
static void MinMaxFrom(const float* p, int from, int len, float* lo, float* hi)
{
    for (int i = from; i < len; ++i) {
        if (p[i] < *lo)
            *lo = p[i];
        if (p[i] > *hi)
            *hi = p[i];
    }
}

int fMinMax(const float* pBuff, int len, float* min, float* max)
{
    float lo = len > 0 ? pBuff[0] : 0.0f;
    float hi = lo;
    // Eight running extremes side by side (minimum and maximum instructions),
    // joined at the end. They give the value the plain pass gives; only a
    // zero's sign may differ (it follows the first zero met), so a zero
    // extreme is found again by the plain pass.
    enum { LANES = 8 };
    int i = 1;
    if (len > 2 * LANES) {
        float l[LANES], h[LANES];
        for (int k = 0; k < LANES; ++k)
            l[k] = h[k] = lo;
        for (; i + LANES <= len; i += LANES)
#pragma GCC unroll 1
            for (int k = 0; k < LANES; ++k) {
                const float v = pBuff[i + k];
                l[k] = v < l[k] ? v : l[k];
                h[k] = v > h[k] ? v : h[k];
            }
        MinMaxFrom(l, 0, LANES, &lo, &hi);
        MinMaxFrom(h, 0, LANES, &lo, &hi);
    }
    MinMaxFrom(pBuff, i, len, &lo, &hi);
    if (i > 1 && (lo == 0 || hi == 0)) {
        lo = hi = pBuff[0];
        MinMaxFrom(pBuff, 1, len, &lo, &hi);
    }
    *min = lo;
    *max = hi;
    return 1;
}

DACDATA Middle(const DACDATA* pBuff, int len)
{
    return static_cast<DACDATA>((Min(pBuff, len) + Max(pBuff, len)) / 2);
}

DACDATA Sum(const DACDATA* pBuff, int len)
{
    uint16_t s = 0;
    for (int i = 0; i < len; ++i)
        s = static_cast<uint16_t>(s + static_cast<uint16_t>(pBuff[i]));
    return static_cast<DACDATA>(s);
}

DACDATA SumP(const DACDATA* pBuff, int len, int pos)
{
    uint16_t s = 0;
    int n = 0;
    for (int i = 0; i < len; ++i) {
        if (pBuff[i] > pos) {
            s = static_cast<uint16_t>(s + static_cast<uint16_t>(pBuff[i] - pos));
            ++n;
        }
    }
    return n ? static_cast<DACDATA>(static_cast<DACDATA>(s) / n) : 0;
}

namespace {

// How SNormalize maps [minSrc, maxSrc] onto [minNor, maxNor], chosen once
// per range: every sample to the middle of the target (an empty source), a
// plain integer ratio v * nor / src (both ranges centred on zero), or the
// linear map v * k + b; each truncated.
struct NormRule {
    enum Form { Middle, Ratio, Linear } form;
    int middle;
    int nor, src;
    float k, b;
};

NormRule RuleOf(int minNor, int maxNor, int minSrc, int maxSrc)
{
    NormRule r{};
    const float midNor = static_cast<float>((static_cast<double>(maxNor) + minNor) / 2);
    const float midSrc = static_cast<float>((static_cast<double>(maxSrc) + minSrc) / 2);
    r.middle = static_cast<int>(midNor);
    if (minSrc == maxSrc) {
        r.form = NormRule::Middle;
        return r;
    }
    // A source whose top is 0 (e.g. [-1, 0]) has no ratio and takes the
    // linear map, as does a small source off centre by so much that the
    // ratio would leave the target range (e.g. [0, 1] or [-2, 1]).
    const bool nearlyCentred =
        std::llabs(static_cast<long long>(minSrc) + maxSrc) * std::llabs(static_cast<long long>(maxNor)) <=
        std::llabs(static_cast<long long>(maxSrc));
    if (midNor >= -1 && midNor <= 1 && midSrc >= -1 && midSrc <= 1 && maxSrc != 0 && nearlyCentred) {
        r.form = NormRule::Ratio;
        r.nor = maxNor;
        r.src = maxSrc;
        return r;
    }
    r.form = NormRule::Linear;
    r.k = static_cast<float>((static_cast<double>(maxNor) - minNor) / (static_cast<double>(maxSrc) - minSrc));
    r.b = midNor - r.k * midSrc;
    return r;
}

inline DACDATA RatioOf(DACDATA v, const NormRule& r)
{
    return static_cast<DACDATA>(static_cast<int64_t>(v) * r.nor / r.src);
}

inline DACDATA LinearOf(DACDATA v, const NormRule& r)
{
    return static_cast<DACDATA>(static_cast<int>(static_cast<float>(v) * r.k + r.b));
}

// The ratio in 16-bit steps, for samples inside [-src - src / nor, src]
// with 0 <= nor < 32767 and 0 < src < 32768, which keep every quotient and
// product below 2^16: for u = |v|, q0 = u * (nor / src) + u * f / 2^16 with
// f = (nor % src) * 2^16 / src (both rounded down) is the quotient or one
// less, and the remainder u * nor - q0 * src, below 2 src, tells which.
struct RatioSteps {
    uint16_t whole, frac, nor, src;
};

RatioSteps StepsOf(const NormRule& r)
{
    const uint32_t nor = static_cast<uint32_t>(r.nor), src = static_cast<uint32_t>(r.src);
    return {static_cast<uint16_t>(nor / src), static_cast<uint16_t>(((nor % src) << 16) / src),
            static_cast<uint16_t>(nor), static_cast<uint16_t>(src)};
}

inline DACDATA RatioBySteps(DACDATA v, const RatioSteps& m)
{
    const uint16_t neg = static_cast<uint16_t>(v >> 15);
    const uint16_t u = static_cast<uint16_t>((static_cast<uint16_t>(v) ^ neg) - neg);
    uint16_t q = static_cast<uint16_t>(u * m.whole + ((static_cast<uint32_t>(u) * m.frac) >> 16));
    const uint16_t rest = static_cast<uint16_t>(u * m.nor - q * m.src);
    q = static_cast<uint16_t>(q + (rest >= m.src));
    return static_cast<DACDATA>((q ^ neg) - neg);
}

inline DACDATA Hold(DACDATA v, DACDATA lo, DACDATA hi) { return v < lo ? lo : v > hi ? hi : v; }

// Runs of HOLD_RUN samples (a loop GCC vectorises at -O2 too), then the rest.
enum { HOLD_RUN = 64 };

template <typename Map>
void HoldAndMap(DACDATA* p, int len, DACDATA lo, DACDATA hi, Map map)
{
    int i = 0;
    for (; i + HOLD_RUN <= len; i += HOLD_RUN)
#pragma GCC unroll 1
        for (int l = 0; l < HOLD_RUN; ++l)
            p[i + l] = map(Hold(p[i + l], lo, hi));
    for (; i < len; ++i)
        p[i] = map(Hold(p[i], lo, hi));
}

// Out of line: the steps reach the loop as 16-bit values, which GCC then
// multiplies several at a time (inlined, it widens them to 32 bits).
__attribute__((noinline)) void HoldAndRatio(DACDATA* p, int len, DACDATA lo, DACDATA hi, RatioSteps m)
{
    HoldAndMap(p, len, lo, hi, [m](DACDATA v) { return RatioBySteps(v, m); });
}

}  // namespace

void SNormalize(DACDATA* pOut, const DACDATA* pBuff, int len, int minNor, int maxNor, int minSrc,
                int maxSrc)
{
    const NormRule r = RuleOf(minNor, maxNor, minSrc, maxSrc);
    if (r.form == NormRule::Middle)
        for (int i = 0; i < len; ++i)
            pOut[i] = static_cast<DACDATA>(r.middle);
    else if (r.form == NormRule::Ratio)
        for (int i = 0; i < len; ++i)
            pOut[i] = RatioOf(pBuff[i], r);
    else
        for (int i = 0; i < len; ++i)
            pOut[i] = LinearOf(pBuff[i], r);
}

void SNormalizeHeld(DACDATA* pBuff, int len, int minNor, int maxNor, int minSrc, int maxSrc)
{
    if (len < 1)
        return;
    const DACDATA lo = static_cast<DACDATA>(std::max(minSrc, -32768));
    const DACDATA hi = static_cast<DACDATA>(std::min(maxSrc, 32767));
    const NormRule r = RuleOf(minNor, maxNor, minSrc, maxSrc);
    if (minSrc >= maxSrc || minSrc < -32768 || maxSrc > 32767) {
        HoldAndMap(pBuff, len, lo, hi, [](DACDATA v) { return v; });
        SNormalize(pBuff, pBuff, len, minNor, maxNor, minSrc, maxSrc);
    } else if (minSrc == minNor && maxSrc == maxNor) {
        HoldAndMap(pBuff, len, lo, hi, [](DACDATA v) { return v; });
    } else if (r.form == NormRule::Ratio && r.nor >= 0 && r.nor < 32767) {
        // Held samples lie inside the ratio's steps: a nearly centred source
        // ends at most src / nor below -src.
        HoldAndRatio(pBuff, len, lo, hi, StepsOf(r));
    } else if (r.form == NormRule::Linear) {
        HoldAndMap(pBuff, len, lo, hi, [r](DACDATA v) { return LinearOf(v, r); });
    } else {
        HoldAndMap(pBuff, len, lo, hi, [&r](DACDATA v) { return RatioOf(v, r); });
    }
}

void Normalize(DACDATA* pBuff, int len, int minNor, int maxNor)
{
    const int lo = Min(pBuff, len);
    const int hi = Max(pBuff, len);
    if (lo == minNor && hi == maxNor)
        return;
    SNormalize(pBuff, pBuff, len, minNor, maxNor, lo, hi);
}

void NormalizeMultiple(DACDATA* pBuff, int len, int minNor, int maxNor, int minSrc, int maxSrc)
{
    if (minSrc == minNor && maxSrc == maxNor)
        return;
    SNormalize(pBuff, pBuff, len, minNor, maxNor, minSrc, maxSrc);
}

// A float as a DAC sample: truncated, and held to the 16-bit range first
// (NaN the bottom of it), so that no value converts out of range.
static inline DACDATA ToDac(float v)
{
    v = v > -32768.0f ? (v < 32767.0f ? v : 32767.0f) : -32768.0f;
    return static_cast<DACDATA>(static_cast<int>(v));
}
// A sample stored as float, or truncated to a DAC sample.
static inline void Put(float* o, float v) { *o = v; }
static inline void Put(DACDATA* o, float v) { *o = ToDac(v); }
// A mapped sample, truncated to a DAC sample, stored as float or as DAC sample.
static inline void PutMapped(float* o, float v) { *o = static_cast<float>(ToDac(v)); }
static inline void PutMapped(DACDATA* o, float v) { *o = ToDac(v); }

template <typename Out>
static void SNormalizeInto(Out* pOut, const float* pBuff, int len, float minNor, float maxNor, float minSrc,
                           float maxSrc)
{
    const float midNor = static_cast<float>((static_cast<double>(maxNor) + minNor) / 2);
    const float midSrc = static_cast<float>((static_cast<double>(maxSrc) + minSrc) / 2);
    if (maxSrc - minSrc == 0) {
        for (int i = 0; i < len; ++i)
            Put(pOut + i, midNor);
        return;
    }
    const float k = static_cast<float>((static_cast<double>(maxNor) - minNor) /
                                       (static_cast<double>(maxSrc) - minSrc));
    // Runs of eight samples (a loop GCC vectorises at -O2 too), then the rest.
    enum { RUN = 8 };
    int i = 0;
    for (; i + RUN <= len; i += RUN)
#pragma GCC unroll 1
        for (int l = 0; l < RUN; ++l)
            PutMapped(pOut + i + l, (pBuff[i + l] - midSrc) * k + midNor);
    for (; i < len; ++i)
        PutMapped(pOut + i, (pBuff[i] - midSrc) * k + midNor);
}

void fSNormalize(float* pOut, const float* pBuff, int len, float minNor, float maxNor, float minSrc,
                 float maxSrc)
{
    SNormalizeInto(pOut, pBuff, len, minNor, maxNor, minSrc, maxSrc);
}

void fNormalize(float* pBuff, int len, float minNor, float maxNor)
{
    float lo, hi;
    fMinMax(pBuff, len, &lo, &hi);
    if (lo == minNor && hi == maxNor)
        return;
    fSNormalize(pBuff, pBuff, len, minNor, maxNor, lo, hi);
}

void fNormalizeMultiple(float* pBuff, int len, float minNor, float maxNor, float minSrc, float maxSrc)
{
    if (minSrc == minNor && maxSrc == maxNor)
        return;
    fSNormalize(pBuff, pBuff, len, minNor, maxNor, minSrc, maxSrc);
}

void fNormalizeMultipleToDac(DACDATA* pOut, const float* pBuff, int len, float minNor, float maxNor,
                             float minSrc, float maxSrc)
{
    if (minSrc == minNor && maxSrc == maxNor) {
        for (int i = 0; i < len; ++i)
            Put(pOut + i, pBuff[i]);
        return;
    }
    SNormalizeInto(pOut, pBuff, len, minNor, maxNor, minSrc, maxSrc);
}

void SampleLine(DACDATA* des, int desNumm, const DACDATA* src, int srcNum)
{
    if (des == src || desNumm < 1 || srcNum < 1)
        return;
    if (desNumm == 1) {
        des[0] = src[0];
        return;
    }
    const double step = static_cast<double>(srcNum - 1) / (desNumm - 1);
    for (int i = 0; i < desNumm; ++i) {
        const double p = i * step;
        int lo = static_cast<int>(p);
        int hi = static_cast<int>(std::ceil(p));
        // i * step may round just above the last index.
        if (hi > srcNum - 1)
            hi = srcNum - 1;
        if (lo > hi)
            lo = hi;
        const float f = static_cast<float>(p - lo);
        des[i] = static_cast<DACDATA>(src[lo] + static_cast<int>((src[hi] - src[lo]) * f));
    }
}

void SampleStep(DACDATA* des, int desNumm, const DACDATA* src, int srcNum)
{
    if (desNumm < 1 || srcNum < 1)
        return;
    if (desNumm == 1) {
        des[0] = src[0];
        return;
    }
    for (int i = 0; i < desNumm; ++i)
        des[i] = src[static_cast<int64_t>(srcNum - 1) * i / (desNumm - 1)];
}

void SampleMultiple(DACDATA* des, int* desOffset, int desNumm, const DACDATA* src, int srcOffset,
                    int srcNum, int total, int buffsize)
{
    for (int d = *desOffset; d < desNumm; ++d) {
        const int64_t s = desNumm > 1 ? static_cast<int64_t>(d) * (total - 1) / (desNumm - 1) : 0;
        if (s >= static_cast<int64_t>(srcOffset) + srcNum)
            return;
        des[d] = src[s & (buffsize - 1)];
        *desOffset = d + 1;
    }
}

int gcd(int m, int n)
{
    if (m <= 0 || n <= 0)
        return 1;
    while (n != 0) {
        const int r = m % n;
        m = n;
        n = r;
    }
    return m;
}

template <typename T>
static double VrmsRatio(const T* p, int size, double max)
{
    if (size < 1 || max == 0)
        return 0;
    double s = 0;
    for (int i = 0; i < size; ++i)
        s += static_cast<double>(p[i]) * p[i];
    return std::sqrt(s / max / max / size);
}

// Squares of 16-bit samples are integers below 2^30, so while fewer than
// 2^22 of them are summed every partial sum is an integer below 2^52, which a
// double holds exactly: an integer sum gives the same double, in a loop the
// compiler can vectorise.
template <typename T>
static double VrmsRatioSmallInt(const T* p, int size, double max)
{
    if (size < 1 || max == 0 || size >= (1 << 22))
        return VrmsRatio(p, size, max);
    int64_t s = 0;
    for (int i = 0; i < size; ++i)
        s += static_cast<int32_t>(p[i]) * p[i];
    return std::sqrt(static_cast<double>(s) / max / max / size);
}

double CalcVrmsRatioS8(const int8_t* pdata, int size, double max) { return VrmsRatioSmallInt(pdata, size, max); }
double CalcVrmsRatioShort(const int16_t* pdata, int size, double max) { return VrmsRatioSmallInt(pdata, size, max); }
double CalcVrmsRatioInt(const int32_t* pdata, int size, double max) { return VrmsRatio(pdata, size, max); }
double CalcVrmsRatioFloat(const float* pdata, int size, double max) { return VrmsRatio(pdata, size, max); }
double CalcVrmsRatioDouble(const double* pdata, int size, double max) { return VrmsRatio(pdata, size, max); }

// ---- Clamps ----

// *v within [min, max] (the bounds taken in either order); NaN stays.
template <typename T> static void ClampInPlace(T* v, T min, T max)
{
    if (!v)
        return;
    if (min > max) {
        const T t = min;
        min = max;
        max = t;
    }
    if (*v < min)
        *v = min;
    else if (*v > max)
        *v = max;
}

void LimitRangDouble(double* v, double min, double max) { ClampInPlace(v, min, max); }
void LimitRang(float* v, float min, float max) { ClampInPlace(v, min, max); }
void iLimitRang(int* v, int min, int max) { ClampInPlace(v, min, max); }
