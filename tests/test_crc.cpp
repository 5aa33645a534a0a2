// Check values against zlib's CRC-32 and a bitwise CRC-16 reference; the
// CRC-32 cases run through each form of the loop this processor has.
#include "common/Crc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

// Compares the CRC routines with independent references over fixed strings and seeded random data.
// RefCrc16 works bit by bit, ZlibEven picks every second byte and leaves the sum to zlib, and
// ProcessorHas decides which CRC-32 forms may be expected. The selected form is state shared by
// the whole program, so the tests that change it put Widest back before the next one runs.
static uint16_t RefCrc16(const std::vector<uint8_t>& d, uint16_t c)
{
    for (uint8_t x : d) {
        // The byte enters at the top because the register shifts left, highest bit first.
        c ^= static_cast<uint16_t>(x << 8);
        // A set top bit is shifted out and the polynomial is XORed in: 0x8000 becomes 0x1021,
        // while 0x4000 just becomes 0x8000.
        for (int i = 0; i < 8; ++i)
            c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ 0x1021) : static_cast<uint16_t>(c << 1);
    }
    return c;
}

// Offsets count from p: n = 5 takes bytes 0, 2 and 4, n = 4 takes 0 and 2, and n = 0 gives 0.
static uint32_t ZlibEven(const uint8_t* p, size_t n)
{
    std::vector<uint8_t> even;
    for (size_t i = 0; i < n; i += 2)
        even.push_back(p[i]);
    return static_cast<uint32_t>(crc32(0, even.data(), static_cast<uInt>(even.size())));
}

// What this processor has, probed here apart from the code under test.
static bool ProcessorHas(Crc32Path path)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const bool clmul = __builtin_cpu_supports("pclmul");
    if (path == Crc32Path::Clmul128)
        return clmul;
    // The 512-bit form needs all four features; one missing rules it out.
    if (path == Crc32Path::Clmul512)
        return clmul && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("vpclmulqdq");
#else
    if (path == Crc32Path::Clmul128 || path == Crc32Path::Clmul512)
        return false;
#endif
    return true;
}

// A form the processor lacks is never offered, never selected and never
// taken by default; the default is the widest it has.
TEST(Crc, OnlyFormsTheProcessorHasAreTaken)
{
    // Read before this test selects anything, so it sees the default.
    ASSERT_EQ(Crc32PathInUse(), ProcessorHas(Crc32Path::Clmul512)   ? Crc32Path::Clmul512
                                : ProcessorHas(Crc32Path::Clmul128) ? Crc32Path::Clmul128
                                                                    : Crc32Path::Table);
    for (Crc32Path path : {Crc32Path::Table, Crc32Path::Clmul128, Crc32Path::Clmul512}) {
        const int form = static_cast<int>(path);
        EXPECT_EQ(Crc32PathSupported(path), ProcessorHas(path)) << form;
        // Starting from Table makes a refusal visible: the form in use must still be Table
        // afterwards, not the one asked for.
        ASSERT_TRUE(SelectCrc32Path(Crc32Path::Table));
        EXPECT_EQ(SelectCrc32Path(path), ProcessorHas(path)) << form;
        EXPECT_EQ(Crc32PathInUse(), ProcessorHas(path) ? path : Crc32Path::Table) << form;
    }
    SelectCrc32Path(Crc32Path::Widest);
}

// The CRC-32 cases with one form of the loop selected (skipped where the
// processor lacks it), the default form again afterwards.
class Crc32Form : public ::testing::TestWithParam<Crc32Path> {
protected:
    // A skip here keeps the test body from running, but TearDown still runs and restores the
    // default.
    void SetUp() override
    {
        if (!SelectCrc32Path(GetParam()))
            GTEST_SKIP() << "this processor lacks the form";
    }
    void TearDown() override { SelectCrc32Path(Crc32Path::Widest); }
};

// The returned text becomes part of each test's name, so it must be unique and made of plain
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Crc, Crc32Form,
                         ::testing::Values(Crc32Path::Table, Crc32Path::Clmul128, Crc32Path::Clmul512),
                         [](const ::testing::TestParamInfo<Crc32Path>& info) {
                             switch (info.param) {
                             case Crc32Path::Table:
                                 return "Table";
                             case Crc32Path::Clmul128:
                                 return "Clmul128";
                             case Crc32Path::Clmul512:
                                 return "Clmul512";
                             default:
                                 return "Widest";
                             }
                         });

TEST_P(Crc32Form, Crc32IsZlibCrcOfLowBytes)
{
    const uint16_t abc[3] = {'a', 'b', 'c'};
    // Each 16-bit word counts as one byte, so this is the CRC-32 of "abc". A length of 0 hands the
    // start value back unchanged.
    EXPECT_EQ(Crc32(abc, 3, 0), 0x352441C2u);
    EXPECT_EQ(Crc32(abc, 0, 0), 0u);
    EXPECT_EQ(Crc32(abc, 0, 0x1234u), 0x1234u);

    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        // At least one word, since w[0] is changed below.
        std::vector<uint16_t> w(1 + rng() % 3000);
        for (auto& e : w)
            e = static_cast<uint16_t>(rng());
        std::vector<uint8_t> low;
        for (auto e : w)
            low.push_back(static_cast<uint8_t>(e));
        const uint32_t c = Crc32(w.data(), static_cast<uint32_t>(w.size()), 0);
        EXPECT_EQ(c, crc32(0, low.data(), static_cast<uInt>(low.size())));
        // High bytes never count.
        w[0] ^= 0xFF00;
        EXPECT_EQ(Crc32(w.data(), static_cast<uint32_t>(w.size()), 0), c);
        // Chaining over two pieces equals one pass.
        const uint32_t half = static_cast<uint32_t>(w.size() / 2);
        // The first half's CRC is the start value for the second. With a single word, half is 0
        // and the first piece is empty.
        EXPECT_EQ(Crc32(w.data() + half, static_cast<uint32_t>(w.size()) - half, Crc32(w.data(), half, 0)), c);
        EXPECT_EQ(Crc32Bytes(low.data(), static_cast<uint32_t>(low.size()), 0), c);
    }
    // Each side of the lengths where a vector form starts, ends a lane step
    // or leaves a tail, at every alignment.
    std::vector<uint8_t> bytes(1200);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(rng());
    // The furthest read ends at 3 + 1039 = 1042, inside the 1200 bytes.
    for (uint32_t n : {15u, 16u, 127u, 128u, 129u, 143u, 255u, 256u, 257u, 271u, 511u, 512u, 1039u})
        for (uint32_t off = 0; off < 4; ++off)
            EXPECT_EQ(Crc32Bytes(bytes.data() + off, n, 0), crc32(0, bytes.data() + off, n)) << n << " at " << off;
}

TEST(Crc, Crc16IsXmodemAndCcittFalse)
{
    const std::vector<uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The two variants share the polynomial and differ here only in the start value, 0 or 0xFFFF.
    EXPECT_EQ(Crc16(check.data(), 9, 0), 0x31C3);
    EXPECT_EQ(Crc16(check.data(), 9, 0xFFFF), 0x29B1);
    EXPECT_EQ(Crc16(check.data(), 0, 0xBEEF), 0xBEEF);
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        // The length may be 0, where both sides must return the start value.
        std::vector<uint8_t> d(rng() % 2000);
        for (auto& b : d)
            b = static_cast<uint8_t>(rng());
        const uint16_t start = static_cast<uint16_t>(rng());
        EXPECT_EQ(Crc16(d.data(), static_cast<uint32_t>(d.size()), start), RefCrc16(d, start));
    }
}

TEST_P(Crc32Form, CalcEccCoversEvenOffsetsAndChains)
{
    const uint8_t region[] = {0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8};
    // Evenness counts from the given offset, not from the region's start: length 5 at offset 2
    // covers 9, 2 and 4, and length 4 covers 9 and 2.
    EXPECT_EQ(static_cast<uint32_t>(CalcEcc(region, 2, 5, nullptr, 0)), ZlibEven(region + 2, 5));
    EXPECT_EQ(static_cast<uint32_t>(CalcEcc(region, 2, 4, nullptr, 0)), ZlibEven(region + 2, 4));

    // The running value is carried through the pointer. The first call covers offsets 0 and 2, the
    // second 4, 6 and 8, together the same bytes as one call over 10.
    int32_t ecc = 0;
    CalcEcc(region, 0, 4, &ecc, 0);
    CalcEcc(region, 4, 6, &ecc, 0);
    EXPECT_EQ(ecc, CalcEcc(region, 0, 10, nullptr, 0));

    const std::vector<uint8_t> bytes(region, region + sizeof region);
    // With a last argument of 1 the result is the CRC-16 over every byte, odd offsets included.
    EXPECT_EQ(CalcEcc(region, 0, sizeof region, nullptr, 1), static_cast<int32_t>(RefCrc16(bytes, 0)));

    // Long regions at every alignment, chained at any even cut.
    std::mt19937 rng(13);
    std::vector<uint8_t> big(5000);
    for (auto& b : big)
        b = static_cast<uint8_t>(rng());
    for (int round = 0; round < 50; ++round) {
        // At most 63 + 3999 = 4062, so each range stays inside the 5000 bytes.
        const uint32_t off = rng() % 64, n = rng() % 4000;
        const uint32_t want = ZlibEven(big.data() + off, n);
        EXPECT_EQ(static_cast<uint32_t>(CalcEcc(big.data(), off, n, nullptr, 0)), want);
        // Any even cut from 0 to n: with n = 5, a draw of 5 becomes 4 and leaves one byte. An odd
        // cut would make the second call count the bytes that a single pass skips.
        const uint32_t cut = (rng() % (n + 1)) & ~1u;
        int32_t chained = 0;
        CalcEcc(big.data(), off, cut, &chained, 0);
        CalcEcc(big.data(), off + cut, n - cut, &chained, 0);
        EXPECT_EQ(static_cast<uint32_t>(chained), want);
    }
}
