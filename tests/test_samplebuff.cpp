// Sample-buffer numerics: rescaling, resampling, extremes and rms ratios.
#include "App/SampleBuff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

TEST(SampleBuff, Extremes)
{
    const DACDATA s[] = {5, -7, 300, 2, -7};
    EXPECT_EQ(Max(s, 5), 300);
    EXPECT_EQ(Min(s, 5), -7);
    EXPECT_EQ(Middle(s, 5), (300 - 7) / 2);
    const DisData c[] = {-3, -1, -9};
    EXPECT_EQ(cMax(c, 3), -1);
    const float f[] = {0.5f, -2.5f, 9.0f};
    float lo = 0, hi = 0;
    EXPECT_EQ(fMinMax(f, 3, &lo, &hi), 1);
    EXPECT_EQ(lo, -2.5f);
    EXPECT_EQ(hi, 9.0f);
    EXPECT_EQ(fMax(f, 3), 9.0f);
    EXPECT_EQ(fMin(f, 3), -2.5f);
    const double d[] = {1e9, -1e-9};
    EXPECT_EQ(dfMax(d, 2), 1e9);
    EXPECT_EQ(dfMin(d, 2), -1e-9);
    EXPECT_EQ(Max(s, 0), 0);  // nothing is read from an empty buffer
}

// The extremes of long buffers are those of the plain pass bit for bit: a
// zero's sign that of the first zero met, a leading NaN kept, later NaNs skipped.
TEST(SampleBuff, ExtremesOfLongBuffersMatchThePlainPass)
{
    auto plain = [](const std::vector<float>& v, float* lo, float* hi) {
        *lo = *hi = v[0];
        for (float x : v) {
            if (x < *lo)
                *lo = x;
            if (x > *hi)
                *hi = x;
        }
    };
    auto bits = [](float x) {
        uint32_t u;
        std::memcpy(&u, &x, sizeof u);
        return u;
    };
    std::srand(11);
    const float nan = std::nanf("");
    for (int len : {16, 17, 24, 25, 8192}) {
        std::vector<std::vector<float>> cases;
        std::vector<float> v(len);
        for (float& x : v)
            x = static_cast<float>(std::rand() % 2001 - 1000) / 7;
        cases.push_back(v);
        for (float& x : v)
            x = std::fabs(x);
        v[len / 2] = -0.0f;  // smallest is a zero, the first one met is -0
        v[len - 1] = 0.0f;
        cases.push_back(v);
        for (int i = 0; i < len; ++i)
            v[i] = i % 3 == 1 ? -0.0f : 0.0f;  // all zeros
        cases.push_back(v);
        for (int i = 0; i < len; ++i)
            v[i] = i == 0 ? nan : i % 5 == 0 ? nan : static_cast<float>(i % 13) - 6;
        cases.push_back(v);
        v[0] = 1.5f;
        cases.push_back(v);
        for (size_t c = 0; c < cases.size(); ++c) {
            SCOPED_TRACE(testing::Message() << "len " << len << " case " << c);
            float lo, hi, elo, ehi;
            fMinMax(cases[c].data(), len, &lo, &hi);
            plain(cases[c], &elo, &ehi);
            EXPECT_EQ(bits(lo), bits(elo));
            EXPECT_EQ(bits(hi), bits(ehi));
        }
    }
}

TEST(SampleBuff, SumsWrapIn16Bits)
{
    const DACDATA big[] = {16380, 16380, 16380};
    EXPECT_EQ(Sum(big, 3), static_cast<DACDATA>(3 * 16380 - 65536));
    const DACDATA s[] = {10, 20, -5, 30};
    EXPECT_EQ(SumP(s, 4, 10), (10 + 20) / 2);  // samples above 10: 20, 30
    EXPECT_EQ(SumP(s, 4, 100), 0);
}

TEST(SampleBuff, SNormalizeCases)
{
    struct Case {
        std::vector<DACDATA> in;
        int minSrc, maxSrc;
        std::vector<DACDATA> out;
    } cases[] = {
        {{1, -1, 100, -100}, -100, 100, {163, -163, 16380, -16380}},  // integer ratio
        {{0, 200, 100}, 0, 200, {-16380, 16380, 0}},                   // linear map
        {{7, 7}, 7, 7, {0, 0}},                                        // constant source
        {{-1, 0}, -1, 0, {-16380, 16380}},                             // top 0: no division by zero
        {{-2, -1, 0}, -2, 0, {-16380, 0, 16380}},
        // Off centre and small: the ratio would leave the range or miss its half.
        {{-2, 1}, -2, 1, {-16380, 16380}},
        {{0, 1}, 0, 1, {-16380, 16380}},
        {{-32768, 32767}, -32768, 32767, {-16380, 16380}},  // nearly centred: the ratio
    };
    for (const auto& c : cases) {
        std::vector<DACDATA> out(c.in.size());
        SNormalize(out.data(), c.in.data(), static_cast<int>(c.in.size()), -16380, 16380, c.minSrc,
                   c.maxSrc);
        EXPECT_EQ(out, c.out) << c.minSrc << ".." << c.maxSrc;
    }
}

// Holding samples to a range and mapping them in one pass gives what
// clamping and then SNormalize gives, for every sample value (the tail
// past the last whole run included): centred sources (the integer ratio,
// ending up to src / nor below -src), off-centre ones (the linear map), the
// target itself, an empty source and bounds beyond 16 bits.
TEST(SampleBuff, SNormalizeHeldIsClampThenSNormalize)
{
    struct Range {
        int minNor, maxNor, minSrc, maxSrc;
    };
    std::vector<Range> ranges = {
        {-16380, 16380, -32768, 32767}, {-16380, 16380, -16380, 16380}, {-16380, 16380, 0, 200},
        {-16380, 16380, 0, 32767},      {-16380, 16380, -32768, 0},     {-16380, 16380, -100, 5000},
        {-16380, 16380, -2, 1},         {-16380, 16380, -1, 0},         {-16380, 16380, 7, 7},
        {-16380, 16380, -40000, 40000}, {-50, 50, -32768, 32767},       {-50, 50, -3, 2},
        {0, 0, -5, 5},
    };
    for (int src = 1; src <= 32767; src += src < 64 ? 1 : 251)
        for (int lo : {-src - 1, -src, -src + 1})
            if (lo >= -32768 && lo < src)
                ranges.push_back({-16380, 16380, lo, src});
    std::vector<DACDATA> all(65536 + 5);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<DACDATA>(static_cast<int>(i % 65536) - 32768);
    for (const Range& r : ranges) {
        std::vector<DACDATA> want(all.size()), got = all;
        const int lo = std::max(r.minSrc, -32768), hi = std::min(r.maxSrc, 32767);
        for (size_t i = 0; i < all.size(); ++i)
            want[i] = static_cast<DACDATA>(std::min(hi, std::max(lo, static_cast<int>(all[i]))));
        SNormalize(want.data(), want.data(), static_cast<int>(want.size()), r.minNor, r.maxNor, r.minSrc, r.maxSrc);
        SNormalizeHeld(got.data(), static_cast<int>(got.size()), r.minNor, r.maxNor, r.minSrc, r.maxSrc);
        ASSERT_EQ(got, want) << r.minSrc << ".." << r.maxSrc << " onto " << r.minNor << ".." << r.maxNor;
    }
}

TEST(SampleBuff, NormalizeInPlace)
{
    std::vector<DACDATA> full = {-16380, 3, 16380};
    Normalize(full.data(), 3, -16380, 16380);
    EXPECT_EQ(full, (std::vector<DACDATA>{-16380, 3, 16380}));
    std::vector<DACDATA> w = {0, 100, 200};
    Normalize(w.data(), 3, -16380, 16380);
    EXPECT_EQ(w, (std::vector<DACDATA>{-16380, 0, 16380}));
    // Chunks of one wave share the given source range.
    std::vector<DACDATA> chunk = {100, 200};
    NormalizeMultiple(chunk.data(), 2, -16380, 16380, 0, 200);
    EXPECT_EQ(chunk, (std::vector<DACDATA>{0, 16380}));
    NormalizeMultiple(chunk.data(), 2, -16380, 16380, -16380, 16380);
    EXPECT_EQ(chunk, (std::vector<DACDATA>{0, 16380}));
}

TEST(SampleBuff, FloatNormalize)
{
    std::vector<float> v = {-1.0f, 0.0f, 0.5f, 1.0f};
    fNormalize(v.data(), 4, -16380, 16380);
    EXPECT_EQ(v, (std::vector<float>{-16380, 0, 8190, 16380}));
    std::vector<float> t = {2.0f, 3.0f};  // truncated toward zero
    fSNormalize(t.data(), t.data(), 2, -10, 10, 0, 3);
    EXPECT_EQ(t, (std::vector<float>{3, 10}));
    std::vector<float> c = {4.0f, 4.0f};
    fNormalizeMultiple(c.data(), 2, -16380, 16380, 4.0f, 4.0f);
    EXPECT_EQ(c, (std::vector<float>{0, 0}));
    std::vector<float> same = {1.25f, -3.0f};
    fNormalizeMultiple(same.data(), 2, -16380, 16380, -16380, 16380);
    EXPECT_EQ(same, (std::vector<float>{1.25f, -3.0f}));
}

TEST(SampleBuff, SampleLineAndStep)
{
    const DACDATA three[] = {0, 100, 200};
    DACDATA five[5];
    SampleLine(five, 5, three, 3);
    EXPECT_EQ(std::vector<DACDATA>(five, five + 5), (std::vector<DACDATA>{0, 50, 100, 150, 200}));

    // Sizes where i * step rounds above the last source index (8 -> 26,
    // 4 -> 188): under ASan a
    // read past the end would fail here.
    for (int srcNum : {3, 4, 8, 1000, 4097}) {
        for (int desNumm : {2, 9, 26, 188, 1000, 8192}) {
            std::vector<DACDATA> src(srcNum), des(desNumm);
            for (int i = 0; i < srcNum; ++i)
                src[i] = static_cast<DACDATA>(i * 3 - 1000);
            SampleLine(des.data(), desNumm, src.data(), srcNum);
            EXPECT_EQ(des.front(), src.front());
            EXPECT_EQ(des.back(), src.back()) << srcNum << "->" << desNumm;
        }
    }
    DACDATA one = 9;
    SampleLine(&one, 1, three, 3);  // one destination sample: no division by zero
    EXPECT_EQ(one, 0);
    DACDATA same[] = {1, 2, 3};
    SampleLine(same, 3, same, 3);
    EXPECT_EQ(same[1], 2);

    const DACDATA src[] = {10, 11, 12, 13, 14, 15, 16, 17};
    DACDATA des[4];
    SampleStep(des, 4, src, 8);  // 7 * i / 3
    EXPECT_EQ(std::vector<DACDATA>(des, des + 4), (std::vector<DACDATA>{10, 12, 14, 17}));
    SampleStep(des, 1, src, 8);
    EXPECT_EQ(des[0], 10);
    // (srcNum - 1) * i exceeds 32 bits for long sources.
    std::vector<DACDATA> longSrc(1 << 24);
    longSrc.back() = 77;
    longSrc[(1 << 23)] = 55;
    std::vector<DACDATA> d(8193);
    SampleStep(d.data(), 8193, longSrc.data(), 1 << 24);
    EXPECT_EQ(d.back(), 77);
    EXPECT_EQ(d[4096], longSrc[static_cast<int64_t>((1 << 24) - 1) * 4096 / 8192]);
}

TEST(SampleBuff, SampleMultipleStreams)
{
    const DACDATA wave[] = {0, 1, 2, 3, 4, 5, 6, 7};
    DACDATA ring[4];
    DACDATA des[4] = {-1, -1, -1, -1};
    int off = 0;
    for (int i = 0; i < 4; ++i)
        ring[i] = wave[i];
    SampleMultiple(des, &off, 4, ring, 0, 4, 8, 4);
    EXPECT_EQ(off, 2);  // source 0 and 2; the next needs source 4
    EXPECT_EQ(des[0], 0);
    EXPECT_EQ(des[1], 2);
    for (int i = 4; i < 8; ++i)
        ring[i & 3] = wave[i];
    SampleMultiple(des, &off, 4, ring, 4, 4, 8, 4);
    EXPECT_EQ(off, 4);
    EXPECT_EQ(des[2], 4);
    EXPECT_EQ(des[3], 7);
}

TEST(SampleBuff, GcdAndVrms)
{
    EXPECT_EQ(gcd(12, 18), 6);
    EXPECT_EQ(gcd(18, 12), 6);
    EXPECT_EQ(gcd(0, 5), 1);
    EXPECT_EQ(gcd(-4, 8), 1);
    EXPECT_EQ(gcd(7, 7), 7);

    std::vector<int16_t> sq(8192), sn(8192);
    std::vector<float> fsn(8192);
    std::vector<double> dsn(8192);
    std::vector<int32_t> isq(8192);
    std::vector<int8_t> csq(128);
    for (int i = 0; i < 8192; ++i) {
        sq[i] = i < 4096 ? 16380 : -16380;
        isq[i] = sq[i];
        fsn[i] = static_cast<float>(16380 * std::sin(2 * M_PI * i / 8192));
        sn[i] = static_cast<int16_t>(fsn[i]);
        dsn[i] = fsn[i];
    }
    for (int i = 0; i < 128; ++i)
        csq[i] = i & 1 ? 50 : -50;
    EXPECT_DOUBLE_EQ(CalcVrmsRatioShort(sq.data(), 8192, 16380), 1.0);
    EXPECT_DOUBLE_EQ(CalcVrmsRatioInt(isq.data(), 8192, 16380), 1.0);
    EXPECT_DOUBLE_EQ(CalcVrmsRatioS8(csq.data(), 128, 50), 1.0);
    EXPECT_NEAR(CalcVrmsRatioShort(sn.data(), 8192, 16380), M_SQRT1_2, 1e-4);
    EXPECT_NEAR(CalcVrmsRatioFloat(fsn.data(), 8192, 16380), M_SQRT1_2, 1e-6);
    EXPECT_NEAR(CalcVrmsRatioDouble(dsn.data(), 8192, 16380), M_SQRT1_2, 1e-6);
    EXPECT_EQ(CalcVrmsRatioShort(sq.data(), 0, 16380), 0);
}
