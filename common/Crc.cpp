// Check values of the system.
//
// Crc32 is the reflected CRC-32 (0xEDB88320) over 16-bit elements of which only
// the low byte counts: stored settings records and the PC-side peer depend on
// exactly this. Crc16 is the CRC-16 of polynomial 0x1021, MSB first, without a
// final complement. CalcEcc is the file-transfer checksum over a byte region.
// The three CRC-32s share one loop that folds sixteen bytes a step; on x86
// with carry-less multiplication, long runs are folded 64 bytes a step
// instead, 256 with its 512-bit form (the same values).
#include "common/Crc.h"

#include <atomic>

#if defined(__x86_64__)
#include <immintrin.h>
#define CRC32_CLMUL 1
#endif

// Slicing tables of the reflected CRC-32: kCrc32[0] is the classic one-byte
// table, kCrc32[k] advances a byte by k further zero bytes, so a step folds
// CRC32_SLICES bytes with independent look-ups.
#define CRC32_POLY 0xEDB88320u
#define CRC32_SLICES 16

struct Crc32Tables {
    uint32_t t[CRC32_SLICES][256];
};

static constexpr Crc32Tables MakeCrc32Tables()
{
    Crc32Tables s{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int b = 0; b < 8; ++b)
            c = (c & 1) ? (c >> 1) ^ CRC32_POLY : c >> 1;
        s.t[0][i] = c;
    }
    for (int k = 1; k < CRC32_SLICES; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            s.t[k][i] = (s.t[k - 1][i] >> 8) ^ s.t[0][s.t[k - 1][i] & 0xFF];
    return s;
}

static constexpr Crc32Tables kCrc32 = MakeCrc32Tables();

// The one CRC-32 loop: the reflected CRC over the bytes at(0) .. at(count - 1)
// of a source (every byte, every second byte, the low bytes of words).
template <typename ByteAt>
static inline uint32_t Crc32Over(ByteAt at, uint32_t count, uint32_t crc)
{
    const auto& t = kCrc32.t;
    uint32_t c = ~crc;
    uint32_t i = 0;
    for (; count - i >= CRC32_SLICES; i += CRC32_SLICES) {
        c = t[15][(c ^ at(i)) & 0xFF] ^ t[14][((c >> 8) ^ at(i + 1)) & 0xFF] ^
            t[13][((c >> 16) ^ at(i + 2)) & 0xFF] ^ t[12][((c >> 24) ^ at(i + 3)) & 0xFF] ^
            t[11][at(i + 4)] ^ t[10][at(i + 5)] ^ t[9][at(i + 6)] ^ t[8][at(i + 7)] ^
            t[7][at(i + 8)] ^ t[6][at(i + 9)] ^ t[5][at(i + 10)] ^ t[4][at(i + 11)] ^
            t[3][at(i + 12)] ^ t[2][at(i + 13)] ^ t[1][at(i + 14)] ^ t[0][at(i + 15)];
    }
    for (; i < count; ++i)
        c = t[0][(c ^ at(i)) & 0xFF] ^ (c >> 8);
    return ~c;
}

static const uint16_t kCrc16Table[256] = {
    0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5, 0x60C6, 0x70E7,
    0x8108, 0x9129, 0xA14A, 0xB16B, 0xC18C, 0xD1AD, 0xE1CE, 0xF1EF,
    0x1231, 0x0210, 0x3273, 0x2252, 0x52B5, 0x4294, 0x72F7, 0x62D6,
    0x9339, 0x8318, 0xB37B, 0xA35A, 0xD3BD, 0xC39C, 0xF3FF, 0xE3DE,
    0x2462, 0x3443, 0x0420, 0x1401, 0x64E6, 0x74C7, 0x44A4, 0x5485,
    0xA56A, 0xB54B, 0x8528, 0x9509, 0xE5EE, 0xF5CF, 0xC5AC, 0xD58D,
    0x3653, 0x2672, 0x1611, 0x0630, 0x76D7, 0x66F6, 0x5695, 0x46B4,
    0xB75B, 0xA77A, 0x9719, 0x8738, 0xF7DF, 0xE7FE, 0xD79D, 0xC7BC,
    0x48C4, 0x58E5, 0x6886, 0x78A7, 0x0840, 0x1861, 0x2802, 0x3823,
    0xC9CC, 0xD9ED, 0xE98E, 0xF9AF, 0x8948, 0x9969, 0xA90A, 0xB92B,
    0x5AF5, 0x4AD4, 0x7AB7, 0x6A96, 0x1A71, 0x0A50, 0x3A33, 0x2A12,
    0xDBFD, 0xCBDC, 0xFBBF, 0xEB9E, 0x9B79, 0x8B58, 0xBB3B, 0xAB1A,
    0x6CA6, 0x7C87, 0x4CE4, 0x5CC5, 0x2C22, 0x3C03, 0x0C60, 0x1C41,
    0xEDAE, 0xFD8F, 0xCDEC, 0xDDCD, 0xAD2A, 0xBD0B, 0x8D68, 0x9D49,
    0x7E97, 0x6EB6, 0x5ED5, 0x4EF4, 0x3E13, 0x2E32, 0x1E51, 0x0E70,
    0xFF9F, 0xEFBE, 0xDFDD, 0xCFFC, 0xBF1B, 0xAF3A, 0x9F59, 0x8F78,
    0x9188, 0x81A9, 0xB1CA, 0xA1EB, 0xD10C, 0xC12D, 0xF14E, 0xE16F,
    0x1080, 0x00A1, 0x30C2, 0x20E3, 0x5004, 0x4025, 0x7046, 0x6067,
    0x83B9, 0x9398, 0xA3FB, 0xB3DA, 0xC33D, 0xD31C, 0xE37F, 0xF35E,
    0x02B1, 0x1290, 0x22F3, 0x32D2, 0x4235, 0x5214, 0x6277, 0x7256,
    0xB5EA, 0xA5CB, 0x95A8, 0x8589, 0xF56E, 0xE54F, 0xD52C, 0xC50D,
    0x34E2, 0x24C3, 0x14A0, 0x0481, 0x7466, 0x6447, 0x5424, 0x4405,
    0xA7DB, 0xB7FA, 0x8799, 0x97B8, 0xE75F, 0xF77E, 0xC71D, 0xD73C,
    0x26D3, 0x36F2, 0x0691, 0x16B0, 0x6657, 0x7676, 0x4615, 0x5634,
    0xD94C, 0xC96D, 0xF90E, 0xE92F, 0x99C8, 0x89E9, 0xB98A, 0xA9AB,
    0x5844, 0x4865, 0x7806, 0x6827, 0x18C0, 0x08E1, 0x3882, 0x28A3,
    0xCB7D, 0xDB5C, 0xEB3F, 0xFB1E, 0x8BF9, 0x9BD8, 0xABBB, 0xBB9A,
    0x4A75, 0x5A54, 0x6A37, 0x7A16, 0x0AF1, 0x1AD0, 0x2AB3, 0x3A92,
    0xFD2E, 0xED0F, 0xDD6C, 0xCD4D, 0xBDAA, 0xAD8B, 0x9DE8, 0x8DC9,
    0x7C26, 0x6C07, 0x5C64, 0x4C45, 0x3CA2, 0x2C83, 0x1CE0, 0x0CC1,
    0xEF1F, 0xFF3E, 0xCF5D, 0xDF7C, 0xAF9B, 0xBFBA, 0x8FD9, 0x9FF8,
    0x6E17, 0x7E36, 0x4E55, 0x5E74, 0x2E93, 0x3EB2, 0x0ED1, 0x1EF0,
};

#ifdef CRC32_CLMUL
// x^n mod P (normal form), bit-reflected and shifted for the reflected
// carry-less products: the constant that moves 64 bits n - 32 places on.
static constexpr uint64_t FoldConstant(unsigned n)
{
    uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i)
        r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
    uint32_t rev = 0;
    for (int i = 0; i < 32; ++i)
        rev |= ((r >> i) & 1u) << (31 - i);
    return static_cast<uint64_t>(rev) << 1;
}

// Constant pairs (low, high) that carry a 128-bit state past the D bits
// after it: x^(D+32) and x^(D-32).
struct FoldPair {
    uint64_t lo, hi;
};
static constexpr FoldPair Fold(unsigned d) { return {FoldConstant(d + 32), FoldConstant(d - 32)}; }
static constexpr FoldPair kFold128 = Fold(128), kFold256 = Fold(256), kFold384 = Fold(384);
static constexpr FoldPair kFold512 = Fold(512), kFold2048 = Fold(2048);

#define CRC32_CLMUL_MIN 128   // shorter runs take the table loop
#define CRC32_WIDE_MIN 256    // four 64-byte lanes of the wide form

#define CRC32_TARGET __attribute__((target("pclmul")))
#define CRC32_WIDE_TARGET __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul")))

CRC32_TARGET static inline __m128i Pair128(FoldPair k)
{
    return _mm_set_epi64x(static_cast<long long>(k.hi), static_cast<long long>(k.lo));
}

// Sixteen CRC bytes of the source from CRC byte i on: the bytes themselves,
// or the even bytes of 32 (the low bytes of little-endian 16-bit elements).
template <bool Even>
CRC32_TARGET static inline __m128i Crc32Vector(const uint8_t* p, uint32_t i)
{
    if (!Even)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i low = _mm_set1_epi16(0xFF);
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i)), low);
    const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16)), low);
    return _mm_packus_epi16(a, b);
}

// x carried past the bits that follow it (by the constant pair k) and added
// to d, the vector that many bits on.
CRC32_TARGET static inline __m128i Crc32Fold(__m128i x, __m128i k, __m128i d)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), d);
}

// Four 16-byte lanes folded 64 bytes a step, joined into one state; *i is
// the CRC bytes taken (vec >= 64).
template <bool Even>
CRC32_TARGET static __m128i Crc32Lanes(const uint8_t* p, uint32_t vec, uint32_t crc, uint32_t* i)
{
    const __m128i k512 = Pair128(kFold512), k128 = Pair128(kFold128);
    __m128i x0 = _mm_xor_si128(Crc32Vector<Even>(p, 0), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = Crc32Vector<Even>(p, 16), x2 = Crc32Vector<Even>(p, 32), x3 = Crc32Vector<Even>(p, 48);
    uint32_t n = 64;
    for (; vec - n >= 64; n += 64) {
        x0 = Crc32Fold(x0, k512, Crc32Vector<Even>(p, n));
        x1 = Crc32Fold(x1, k512, Crc32Vector<Even>(p, n + 16));
        x2 = Crc32Fold(x2, k512, Crc32Vector<Even>(p, n + 32));
        x3 = Crc32Fold(x3, k512, Crc32Vector<Even>(p, n + 48));
    }
    *i = n;
    return Crc32Fold(Crc32Fold(Crc32Fold(x0, k128, x1), k128, x2), k128, x3);
}

// The wide form: 64 CRC bytes a vector (the even bytes narrowed from 128).
template <bool Even>
CRC32_WIDE_TARGET static inline __m512i Crc32WideVector(const uint8_t* p, uint32_t i)
{
    if (!Even)
        return _mm512_loadu_si512(p + i);
    // The zero-masked forms: the plain ones trip GCC's uninitialised warning.
    const __mmask32 all = 0xFFFFFFFFu;
    const __m256i a = _mm512_maskz_cvtepi16_epi8(all, _mm512_loadu_si512(p + 2 * i));
    const __m256i b = _mm512_maskz_cvtepi16_epi8(all, _mm512_loadu_si512(p + 2 * i + 64));
    return _mm512_maskz_inserti64x4(0xFF, _mm512_maskz_inserti64x4(0xFF, _mm512_setzero_si512(), a, 0), b, 1);
}

CRC32_WIDE_TARGET static inline __m512i Pair512(FoldPair k)
{
    const long long lo = static_cast<long long>(k.lo), hi = static_cast<long long>(k.hi);
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

CRC32_WIDE_TARGET static inline __m512i Crc32WideFold(__m512i x, __m512i k, __m512i d)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), d,
                                     0x96);
}

// Four 64-byte lanes folded 256 bytes a step, joined into one 64-byte state
// whose four parts are then carried onto the last; *i as Crc32Lanes
// (vec >= CRC32_WIDE_MIN).
template <bool Even>
CRC32_WIDE_TARGET static __m128i Crc32WideLanes(const uint8_t* p, uint32_t vec, uint32_t crc, uint32_t* i)
{
    const __m512i k2048 = Pair512(kFold2048), k512 = Pair512(kFold512);
    __m512i x0 = _mm512_xor_si512(Crc32WideVector<Even>(p, 0),
                                  _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(~crc))));
    __m512i x1 = Crc32WideVector<Even>(p, 64), x2 = Crc32WideVector<Even>(p, 128), x3 = Crc32WideVector<Even>(p, 192);
    uint32_t n = 256;
    for (; vec - n >= 256; n += 256) {
        x0 = Crc32WideFold(x0, k2048, Crc32WideVector<Even>(p, n));
        x1 = Crc32WideFold(x1, k2048, Crc32WideVector<Even>(p, n + 64));
        x2 = Crc32WideFold(x2, k2048, Crc32WideVector<Even>(p, n + 128));
        x3 = Crc32WideFold(x3, k2048, Crc32WideVector<Even>(p, n + 192));
    }
    *i = n;
    const __m512i x = Crc32WideFold(Crc32WideFold(Crc32WideFold(x0, k512, x1), k512, x2), k512, x3);
    const __m128i l2 = Crc32Fold(_mm512_maskz_extracti32x4_epi32(0xF, x, 2), Pair128(kFold128),
                                 _mm512_maskz_extracti32x4_epi32(0xF, x, 3));
    const __m128i l1 = Crc32Fold(_mm512_maskz_extracti32x4_epi32(0xF, x, 1), Pair128(kFold256), l2);
    return Crc32Fold(_mm512_maskz_extracti32x4_epi32(0xF, x, 0), Pair128(kFold384), l1);
}

static bool HasClmul()
{
    // The CPU is probed before the first use (which may come from a static
    // initialiser, before the probe's own).
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("pclmul"));
    return has;
}

static bool HasWideClmul()
{
    static const bool has = HasClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("vpclmulqdq");
    return has;
}

// The reflected CRC over count CRC bytes, of which the first vec (at least
// CRC32_CLMUL_MIN) may be read as whole vectors: lanes folded (the wide form
// when asked for), single vectors folded in; the remaining 16-byte state and
// the tail go through the table loop.
template <bool Even, typename ByteAt>
CRC32_TARGET static uint32_t Crc32Clmul(const uint8_t* p, ByteAt at, uint32_t count, uint32_t vec, uint32_t crc,
                                        bool wide)
{
    uint32_t i;
    __m128i x = wide && vec >= CRC32_WIDE_MIN ? Crc32WideLanes<Even>(p, vec, crc, &i)
                                              : Crc32Lanes<Even>(p, vec, crc, &i);
    const __m128i k128 = Pair128(kFold128);
    for (; vec - i >= 16; i += 16)
        x = Crc32Fold(x, k128, Crc32Vector<Even>(p, i));
    uint8_t state[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), x);
    // The state is the remainder still to be divided, with a cleared register.
    const uint32_t c = Crc32Over([&state](uint32_t j) { return state[j]; }, 16, ~0u);
    return Crc32Over([at, i](uint32_t j) { return at(i + j); }, count - i, c);
}
#endif

bool Crc32PathSupported(Crc32Path path)
{
    switch (path) {
    case Crc32Path::Widest:
    case Crc32Path::Table:
        return true;
#ifdef CRC32_CLMUL
    case Crc32Path::Clmul128:
        return HasClmul();
    case Crc32Path::Clmul512:
        return HasWideClmul();
#else
    default:
        return false;
#endif
    }
    return false;
}

// The selected form; Widest until a selection.
static std::atomic<Crc32Path> gCrc32Path{Crc32Path::Widest};

bool SelectCrc32Path(Crc32Path path)
{
    if (!Crc32PathSupported(path))
        return false;
    gCrc32Path.store(path, std::memory_order_relaxed);
    return true;
}

Crc32Path Crc32PathInUse()
{
    const Crc32Path path = gCrc32Path.load(std::memory_order_relaxed);
    if (path != Crc32Path::Widest)
        return path;
#ifdef CRC32_CLMUL
    if (HasWideClmul())
        return Crc32Path::Clmul512;
    if (HasClmul())
        return Crc32Path::Clmul128;
#endif
    return Crc32Path::Table;
}

// The CRC over the bytes of p[0 .. size) (Even: over its even bytes).
template <bool Even>
static uint32_t Crc32Of(const uint8_t* p, uint32_t size, uint32_t crc)
{
    const auto at = [p](uint32_t i) { return Even ? p[2 * i] : p[i]; };
    const uint32_t count = Even ? size / 2 + size % 2 : size;
#ifdef CRC32_CLMUL
    // Vectors of even bytes read the odd byte after each: a last even byte
    // without one is left to the tail.
    const uint32_t vec = Even ? size / 2 : size;
    if (vec >= CRC32_CLMUL_MIN) {
        const Crc32Path path = Crc32PathInUse();
        if (path != Crc32Path::Table)
            return Crc32Clmul<Even>(p, at, count, vec, crc, path == Crc32Path::Clmul512);
    }
#endif
    return Crc32Over(at, count, crc);
}

uint32_t Crc32(const uint16_t* data, uint32_t count, uint32_t crc)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (count <= UINT32_MAX / 2)
        return Crc32Of<true>(reinterpret_cast<const uint8_t*>(data), 2 * count, crc);
#endif
    return Crc32Over([data](uint32_t i) { return static_cast<uint8_t>(data[i]); }, count, crc);
}

uint32_t Crc32Bytes(const void* data, uint32_t size, uint32_t crc)
{
    return Crc32Of<false>(static_cast<const uint8_t*>(data), size, crc);
}

uint16_t Crc16(const uint8_t* data, uint32_t count, uint16_t crc)
{
    uint16_t c = crc;
    for (uint32_t i = 0; i < count; ++i)
        c = static_cast<uint16_t>(kCrc16Table[((c >> 8) ^ data[i]) & 0xFF] ^ (c << 8));
    return c;
}

int32_t CalcEcc(const void* psrc, uint32_t offset, uint32_t size, int32_t* pEcc, int mod16)
{
    const uint8_t* region = static_cast<const uint8_t*>(psrc) + offset;
    const uint32_t start = pEcc ? static_cast<uint32_t>(*pEcc) : 0;
    uint32_t result;
    if (mod16) {
        result = Crc16(region, size, static_cast<uint16_t>(start));
    } else {
        // The region is read as 16-bit little-endian elements; only the low
        // byte of each counts, which is the byte at the even offset.
        result = Crc32Of<true>(region, size, start);
    }
    if (pEcc)
        *pEcc = static_cast<int32_t>(result);
    return static_cast<int32_t>(result);
}
