// Arbitrary-waveform files: header, readers, block engine, thumbnails and
// the per-channel file state (see ArbFile.h).
#include "BaseWave/ArbFile.h"

#include "App/Chrome.h"
#include "App/ParamAccess.h"
#include "App/WaveData.h"
#include "FPGA/FpgaAccess.h"
#include "Utility/StorageMedia.h"
#include "Utility/UploadBudget.h"
#include "platform/BoardFs.h"
#include "platform/MediaFs.h"
#include "platform/PowerUpRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

structArbFiles MuxArbFiles[2];

// Header lines are read this many characters at a time (a longer line is
// read as several).
#define ARB_LINE_CHARS 127
#define ARB_HEAD_LINES 10
#define ARB_THUMB_HEAD_LINES 19
#define ARB_TMP_SAMPLES 2097152
#define ZIP_RECORDS 4096
#define CSV_PROGRESS_POINTS 104857
#define CSV_BLOCK 1048576
#define THUMB_CSV_DIRECT 1024
#define CSV_SCALE_SPAN 32760.0f
// Largest magnitude a CSV value is taken with.
static const float kCsvLargest = 3.0e38f;
// Digits of the whole numbers a float holds exactly (every one below
// 2^FLT_MANT_DIG): seven.
static constexpr int CsvExactDigits()
{
    int n = 0;
    for (long long p = 10; p - 1 < (1LL << FLT_MANT_DIG); p *= 10)
        ++n;
    return n;
}
static const int kCsvExactDigits = CsvExactDigits();

// Working buffers: one load at a time.
static DACDATA fileData[FILE_BUFF_SIZE + 1];
static DACDATA fileDataInsert[2 * FILE_BUFF_SIZE];
static DACDATA ArbTmpBuff[ARB_TMP_SAMPLES];
static DataLog ZipData[ZIP_RECORDS];
// Text of the CSV reader (a line piece never straddles a refill).
#define CSV_TEXT_CHUNK (1 << 20)
static char s_csvText[CSV_TEXT_CHUNK + ARB_LINE_CHARS + 1];

static structArbFiles& Files(CH_ID ch) { return MuxArbFiles[ch == CH2 ? 1 : 0]; }

// A wave or data file for reading, through the medium it lies on.
static FILE* OpenArbFile(const char* path)
{
    return path ? MediumFopen(MediumOf(path).c_str(), path) : nullptr;
}

// ---- Text readers ----

void clearStrEnd(char* str)
{
    for (; str && *str; ++str)
        if (*str == '\r' || *str == '\n')
            *str = '\0';
}

int GetValueFromFileInt(const char* buff, const char* matching, int* value)
{
    const char* p = buff && matching ? std::strstr(buff, matching) : nullptr;
    if (!p)
        return 0;
    const long v = std::strtol(p + std::strlen(matching), nullptr, 10);
    *value = static_cast<int>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, v)));
    return 1;
}

int GetValueFromFileDouble(const char* buff, const char* matching, double* value)
{
    if (!buff || !matching)
        return 0;
    const size_t n = std::strlen(matching);
    if (std::strncmp(buff, matching, n) != 0)
        return 0;
    *value = std::strtod(buff + n, nullptr);
    return 1;
}

unsigned GetMaxBinBit(unsigned v)
{
    if (v > 0x80000000u)
        return 0;
    unsigned p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// ---- Header ----

static off_t FileSize(FILE* fp)
{
    const off_t at = ftello(fp);
    if (at < 0 || fseeko(fp, 0, SEEK_END) != 0)
        return -1;
    const off_t size = ftello(fp);
    return fseeko(fp, at, SEEK_SET) == 0 ? size : -1;
}

// The span CSV values are scaled by, in the single precision they are
// scaled in.
static float CsvSpan(const cstArbParam* p) { return static_cast<float>(p->Max - p->Min); }

// A fixed range a wave can be scaled from: finite, inside the 16-bit
// sample range, MAX above MIN; whole numbers for binary samples, a span
// above 0 in single precision for CSV values (no value divides by 0).
static bool ArbRangeUsable(const cstArbParam* p, bool csv)
{
    auto inside = [csv](double v) {
        return std::isfinite(v) && v >= -32768.0 && v <= 32767.0 && (csv || v == std::floor(v));
    };
    return inside(p->Max) && inside(p->Min) && p->Max > p->Min && (!csv || CsvSpan(p) > 0);
}

// One header line: 1 when it held a key (taken into p; "[DATA]:" into
// *points; ARB_HEAD_MAX or ARB_HEAD_MIN added to *seen), else 0.
#define ARB_HEAD_MAX 1u
#define ARB_HEAD_MIN 2u
static int ReadArbHeadLine(const char* line, cstArbParam* p, int* points, unsigned* seen)
{
    double v;
    int iv;
    unsigned key = 0;
    if (GetValueFromFileDouble(line, "VPP:", &v))
        p->Vpp = v;
    else if (GetValueFromFileDouble(line, "MVPP:", &v))
        p->Vpp = v / 100;
    else if (GetValueFromFileDouble(line, "OFFSET:", &v))
        p->Offset = v;
    else if (GetValueFromFileDouble(line, "HIGH LEVEL:", &v))
        p->High = v;
    else if (GetValueFromFileDouble(line, "LOW LEVEL:", &v))
        p->Low = v;
    else if (GetValueFromFileDouble(line, "FREQUENCY:", &v))
        p->Fre = v;
    else if (GetValueFromFileDouble(line, "PERIOD:", &v))
        p->Fre = v != 0 ? 1 / v : 0;
    else if (GetValueFromFileDouble(line, "SAMPLE RATE:", &v))
        p->SampleRate = v;
    else if (GetValueFromFileDouble(line, "MAX:", &v))
        p->Max = p->fMax = v, key = ARB_HEAD_MAX;
    else if (GetValueFromFileDouble(line, "MIN:", &v))
        p->Min = p->fMin = v, key = ARB_HEAD_MIN;
    else if (GetValueFromFileDouble(line, "ZIP:", &v))
        p->ZIP = std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int32_t>(v) : 1;
    else if (GetValueFromFileInt(line, "[DATA]:", &iv))
        *points = iv;
    else
        return 0;
    *seen |= key;
    return 1;
}

int ReadArbHead(const ArbHeadSource& src, cstArbParam* p)
{
    std::memset(p, 0, sizeof *p);
    p->Max = p->Min = ARB_DEFAULT_LIMIT;
    char line[ARB_LINE_CHARS + 1];
    if (!src.line || !src.line(line, sizeof line) || !std::strstr(line, "[HEAD]:"))
        return 0;
    int n = -1;
    unsigned seen = 0;
    for (int i = 0; i < ARB_HEAD_LINES && n < 0; ++i) {
        if (!src.line(line, sizeof line))
            return 0;
        clearStrEnd(line);
        ReadArbHeadLine(line, p, &n, &seen);
    }
    if (n < ARB_MIN_POINTS)
        return 0;
    if (src.csv && src.csvNeedsRange && seen != (ARB_HEAD_MAX | ARB_HEAD_MIN))
        return 0;
    const long long data = src.dataBytes ? src.dataBytes() : -1;
    if (data < 0 || (p->ZIP == 0 && data < 2 * static_cast<long long>(n)))
        return 0;
    if (n > ARB_ONE_BLOCK_POINTS) {
        // Every block is scaled from one fixed range.
        if (!ArbRangeUsable(p, src.csv))
            return 0;
        p->AvalidLimit = 1;
    }
    if (p->SampleRate > 0)
        p->Fre = p->SampleRate / n;
    p->PointNumTotal = n;
    p->PointNumDDR = n > ARB_DDR_POINTS ? ARB_DDR_POINTS : static_cast<int32_t>(GetMaxBinBit(n));
    return 1;
}

// The header of a file of either kind.
static int LoadArbHeadAs(FILE* fp, cstArbParam* p, bool csv)
{
    ArbHeadSource src;
    src.csv = csv;
    src.line = [fp](char* line, int size) { return fp && std::fgets(line, size, fp) != nullptr; };
    src.dataBytes = [fp]() -> long long {
        const off_t start = ftello(fp);
        const off_t size = FileSize(fp);
        return start < 0 || size < 0 ? -1 : static_cast<long long>(size - start);
    };
    if (!fp) {
        std::memset(p, 0, sizeof *p);
        return 0;
    }
    return ReadArbHead(src, p);
}

int LoadArbHead(FILE* fp, cstArbParam* p) { return LoadArbHeadAs(fp, p, false); }

// ---- Block engine ----

// A collected block of len samples: scaled in place, sampled into the
// table and sent to the DDR memory.
static void SendBlock(DACDATA* data, int len, CH_ID ch, cstArbParam* p, DACDATA* fpgawave, int IsMod)
{
    const long long total = p->PointNumTotal;
    // Onto the DAC range from the fixed range (which the header checked to
    // be whole 16-bit numbers: ArbRangeUsable), a sample outside it held to
    // it first so that every scaled sample lies in -WAVE_AMP ... WAVE_AMP;
    // or from the block's own extremes.
    const int lo = p->AvalidLimit ? static_cast<int>(p->Min) : Min(data, len);
    const int hi = p->AvalidLimit ? static_cast<int>(p->Max) : Max(data, len);
    SNormalizeHeld(data, len, -WAVE_AMP, WAVE_AMP, lo, hi);
    const int tableLen = IsMod ? WAVE_MOD_LEN : WAVE_BASE_LEN;
    int32_t* next = IsMod ? &p->iMArb : &p->iBArb;
    if (total < tableLen)
        SampleLine(fpgawave, tableLen, data, len);
    else
        SampleMultiple(fpgawave, next, tableLen, data, p->iData, len, static_cast<int>(total), FILE_BUFF_SIZE);
    if (!IsMod)
        p->PointWriteDDR = static_cast<int32_t>(
            SetDDRData(ch, static_cast<uint64_t>(p->PointWriteDDR), static_cast<uint64_t>(total),
                       static_cast<uint64_t>(p->PointNumDDR), data, static_cast<uint64_t>(len), fileDataInsert,
                       FILE_BUFF_SIZE));
    p->iData += len;
    p->ReadPointNum += len;
}

long long ArbOwedBytes(const cstArbParam* p)
{
    return (static_cast<long long>(p->PointNumTotal) - p->ReadPointNum) * 2 - p->BuffAvailSize;
}

int ArbBlockRemain(const cstArbParam* p)
{
    return static_cast<int>(std::max<long long>(0, std::min<long long>(ARB_BLOCK_BYTES - p->BuffAvailSize,
                                                                         ArbOwedBytes(p))));
}

int LoadArbBlockInPlace(DACDATA* block, CH_ID ch, cstArbParam* p, DACDATA* fpgawave, int IsMod)
{
    if (p->BuffAvailSize != 0)
        return -1;
    const int len = ArbBlockRemain(p) / 2;
    if (len > 0)
        SendBlock(block, len, ch, p, fpgawave, IsMod);
    const long long left = p->PointNumTotal - p->ReadPointNum;
    return left > 0 ? static_cast<int>(left) : 0;
}

int LoadArbDataOneFrame(const char* buff, int size, CH_ID ch, cstArbParam* p, DACDATA* fpgawave,
                        int IsMod)
{
    const long long total = p->PointNumTotal;
    if (size < 0 || size + total <= 0)
        return -1;
    const long long owed = ArbOwedBytes(p);
    long long c = std::min<long long>(size, ARB_BLOCK_BYTES - p->BuffAvailSize);
    c = std::max<long long>(0, std::min(c, owed));
    if (c > 0)
        std::memcpy(reinterpret_cast<char*>(fileData) + p->BuffAvailSize, buff, static_cast<size_t>(c));
    p->BuffAvailSize += static_cast<int32_t>(c);
    if (owed - c > 0 && p->BuffAvailSize < ARB_BLOCK_BYTES)
        return static_cast<int>((owed - c) / 2);

    const int len = p->BuffAvailSize / 2;
    if (len > 0)
        SendBlock(fileData, len, ch, p, fpgawave, IsMod);
    p->BuffAvailSize = 0;
    // What the block had no room for starts the next one (never more than
    // the file still owes).
    long long rest = size - c;
    rest = std::min(rest, (total - p->ReadPointNum) * 2);
    if (rest > 0 && rest < ARB_BLOCK_BYTES) {
        std::memcpy(fileData, buff + c, static_cast<size_t>(rest));
        p->BuffAvailSize = static_cast<int32_t>(rest);
    }
    const long long left = total - p->ReadPointNum;
    return left > 0 ? static_cast<int>(left) : 0;
}

// Ends a load: the DDR memory closed; on success the table is scaled and
// sent to the wave memory.
void ArbScaleTable(const cstArbParam* p, DACDATA* table, int len)
{
    if (!p->AvalidLimit)
        Normalize(table, len, -WAVE_AMP, WAVE_AMP);
}

static int FinishLoad(CH_ID ch, cstArbParam* p, DACDATA* fpgawave, int IsMod, bool ok, bool bar,
                      bool ddrOpen = true)
{
    if (!IsMod && ddrOpen)
        SetDDREnd(ch);
    if (!ok)
        return 0;
    if (bar)
        ShowProgressBar(100);
    const int len = IsMod ? WAVE_MOD_LEN : WAVE_BASE_LEN;
    ArbScaleTable(p, fpgawave, len);
    WriteFPGAWaveRam(ch, IsMod, fpgawave, static_cast<uint32_t>(len));
    return p->ReadPointNum;
}

// ---- Binary reader ----

// Samples the run-length records from the current position expand to (at
// most `need`); the position is restored.
static long long RunLengthSamples(FILE* fp, long long need)
{
    const off_t start = ftello(fp);
    long long n = 0;
    size_t got;
    while (n < need && (got = std::fread(ZipData, sizeof(DataLog), ZIP_RECORDS, fp)) > 0)
        for (size_t i = 0; i < got; ++i)
            n += ZipData[i].Count;
    fseeko(fp, start, SEEK_SET);
    return n;
}

int LoadArbFileData(FILE* fp, CH_ID ch, cstArbParam* p, DACDATA* fpgawave, int IsMod)
{
    if (!LoadArbHead(fp, p))
        return 0;
    const long long total = p->PointNumTotal;
    // A run-length file must expand to all its points before anything changes.
    if (p->ZIP && RunLengthSamples(fp, total) < total)
        return 0;
    const bool bar = total > ARB_ONE_BLOCK_POINTS;
    if (bar)
        ShowProgressBar(0);
    if (!IsMod)
        SetDDRStart(ch);
    int left = static_cast<int>(total);
    while (left > 0) {
        int r;
        if (p->ZIP) {
            const size_t got = std::fread(ZipData, sizeof(DataLog), ZIP_RECORDS, fp);
            if (got == 0)
                break;
            size_t k = 0;
            for (size_t i = 0; i < got; ++i)
                for (int c = 0; c < ZipData[i].Count; ++c)
                    ArbTmpBuff[k++] = static_cast<DACDATA>(ZipData[i].Value);
            r = LoadArbDataOneFrame(reinterpret_cast<const char*>(ArbTmpBuff),
                                    static_cast<int>(k * 2), ch, p, fpgawave, IsMod);
        } else {
            // Each block is read into the engine's block and scaled where it
            // lies; a file that ends short of it is refused.
            const size_t need = static_cast<size_t>(ArbBlockRemain(p));
            if (need == 0 || std::fread(fileData, 1, need, fp) != need)
                break;
            r = LoadArbBlockInPlace(fileData, ch, p, fpgawave, IsMod);
        }
        if (r < 0)
            return FinishLoad(ch, p, fpgawave, IsMod, false, bar);
        left = r;
        if (bar)
            ShowProgressBar(static_cast<int>((total - left) * 100 / total));
    }
    // Samples carried over from the last read complete the wave.
    if (left > 0)
        left = LoadArbDataOneFrame(nullptr, 0, ch, p, fpgawave, IsMod);
    return FinishLoad(ch, p, fpgawave, IsMod, left == 0, bar);
}

// ---- CSV reader ----

namespace {

// The data section as lines of at most ARB_LINE_CHARS characters, each read
// as the decimal number it starts with (0 when it starts with none).
class CsvLines {
public:
    explicit CsvLines(FILE* fp) : fp_(fp) {}
    // Up to max lines, their values into out (none when out is null); fewer
    // only at the end of the file.
    int Read(float* out, int max)
    {
        int n = 0;
        while (n < max) {
            // More than a piece held, or the end of the file.
            if (end_ - pos_ <= ARB_LINE_CHARS && !eof_) {
                Refill();
                continue;
            }
            if (pos_ == end_)
                break;
            // The lines that lie whole in the text read, without a refill
            // check each.
            const char* p = s_csvText + pos_;
            const char* const end = s_csvText + end_;
            const char* const stop = eof_ ? end : end - ARB_LINE_CHARS;
            for (; n < max && p < stop; ++n)
                p = Piece(p, p + std::min<ptrdiff_t>(end - p, ARB_LINE_CHARS),
                          out ? out + n : nullptr);
            pos_ = static_cast<size_t>(p - s_csvText);
        }
        return n;
    }

    // The value a line of text is loaded as (0 when it starts with no
    // number; never beyond kCsvLargest in magnitude).
    static float LineValue(const char* line, size_t len)
    {
        float v;
        Parse(line, line + len, &v);
        return v;
    }

private:
    void Refill()
    {
        const size_t keep = end_ - pos_;
        std::memmove(s_csvText, s_csvText + pos_, keep);
        pos_ = 0;
        end_ = keep;
        const size_t got = std::fread(s_csvText + keep, 1, CSV_TEXT_CHUNK, fp_);
        end_ += got;
        if (got == 0)
            eof_ = true;
    }
    // The line piece at p, at most up to lim: its value into *value (when
    // given); returns where the next piece starts. A number holds no line
    // end: the end is sought from the number's, mostly the next character.
    __attribute__((always_inline)) static const char* Piece(const char* p, const char* lim, float* value)
    {
        const char* q = value ? Parse(p, lim, value) : p;
        while (q < lim && *q != '\n')
            ++q;
        return q < lim ? q + 1 : lim;
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    // The number at the start of a line piece, after blanks and tabs: an
    // optional sign, digits with an optional point (or a point and digits)
    // and an optional exponent; correctly rounded to single precision.
    // Returns where the number ended (where it would have begun when none).
    __attribute__((always_inline)) static const char* Parse(const char* s, const char* e, float* value)
    {
        *value = 0;
        while (s < e && (*s == ' ' || *s == '\t'))
            ++s;
        bool neg = false;
        if (s < e && (*s == '-' || *s == '+'))
            neg = *s++ == '-';
        // Not "inf" or "nan", which the parser would also take.
        if (!(s < e && (IsDigit(*s) || (*s == '.' && s + 1 < e && IsDigit(s[1])))))
            return s;
        // A whole number of up to seven digits, the common line, is its own
        // exact single-precision value; any other goes to the parser.
        const uint64_t eight = Eight(s, e);
        const int n = LeadingDigits(eight);
        const char* d = s + n;
        const bool more = d < e && (*d == '.' || *d == 'e' || *d == 'E' || IsDigit(*d));
        if (n <= kCsvExactDigits && !more) {
            const float v = static_cast<float>(DigitsValue(eight, n));
            *value = neg ? -v : v;
            return d;
        }
        return ParseOther(s, e, neg, value);
    }
    // The first (up to) eight characters at s, as far as e, in the bytes of
    // a word from its lowest on (zeros past e).
    static uint64_t Eight(const char* s, const char* e)
    {
        uint64_t x = 0;
        if (e - s >= 8)
            std::memcpy(&x, s, 8);
        else
            std::memcpy(&x, s, static_cast<size_t>(e - s));
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        x = __builtin_bswap64(x);
#endif
        return x;
    }
    // The digits that start the eight characters, counted all at once: a
    // byte is a digit when its high half is 3 before and after adding 6 (a
    // carry out of a byte that is no digit reaches only the bytes after it).
    static int LeadingDigits(uint64_t eight)
    {
        const uint64_t high = 0xF0F0F0F0F0F0F0F0ULL, threes = 0x3030303030303030ULL;
        const uint64_t notDigit = ((eight & high) ^ threes) | (((eight + 0x0606060606060606ULL) & high) ^ threes);
        return notDigit ? __builtin_ctzll(notDigit) / 8 : 8;
    }
    // The value of the first n (1 to 8) of the eight characters, digits:
    // placed as the last of eight digits (the first ones zeros), then
    // joined in pairs, fours and the eight.
    static uint32_t DigitsValue(uint64_t eight, int n)
    {
        const int shift = 8 * (8 - n);
        uint64_t v = ((eight - 0x3030303030303030ULL) & (~0ULL >> shift)) << shift;
        v = v * 10 + (v >> 8);
        const uint64_t low = 0x000000FF000000FFULL;
        return static_cast<uint32_t>(((v & low) * 0x000F424000000064ULL + ((v >> 16) & low) * 0x0000271000000001ULL) >>
                                     32);
    }
    // Any other number at s (its sign taken); out of line, so that the
    // common line's parse stays small enough to be inlined.
    __attribute__((noinline)) static const char* ParseOther(const char* s, const char* e, bool neg, float* value)
    {
        float v = 0;
        const std::from_chars_result r = std::from_chars(s, e, v);
        if (r.ec == std::errc::result_out_of_range)
            v = OutOfRange(s, e);
        // Beyond single precision the value is the largest one there.
        v = std::min(v, kCsvLargest);
        *value = neg ? -v : v;
        return r.ptr;
    }
    // A magnitude beyond single precision: too large, or too small (0).
    static float OutOfRange(const char* s, const char* e)
    {
        char text[ARB_LINE_CHARS + 1];
        const size_t n = std::min<size_t>(static_cast<size_t>(e - s), ARB_LINE_CHARS);
        std::memcpy(text, s, n);
        text[n] = '\0';
        const double d = std::strtod(text, nullptr);
        return d >= kCsvLargest ? kCsvLargest : static_cast<float>(d);
    }

    FILE* fp_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
};

// Line ends in [s, e), in runs of 64 bytes (a loop GCC vectorises at -O2
// too), then the rest.
long long CountLineEnds(const char* s, const char* e)
{
    enum { RUN = 64 };
    long long n = 0;
    for (; e - s >= RUN; s += RUN) {
        unsigned char run = 0;
#pragma GCC unroll 1
        for (int l = 0; l < RUN; ++l)
            run = static_cast<unsigned char>(run + (s[l] == '\n'));
        n += run;
    }
    for (; s < e; ++s)
        n += *s == '\n';
    return n;
}

// Lines left in the data section (at most `need`); the position is restored.
// A line longer than a read counts as several, so whole lines are a lower
// bound: only when they fall short are the reads counted one by one.
long long CountCsvLines(FILE* fp, long long need)
{
    const off_t start = ftello(fp);
    long long n = 0;
    size_t got = 0, last = 0;
    while (n < need && (got = std::fread(s_csvText, 1, CSV_TEXT_CHUNK, fp)) > 0) {
        n += CountLineEnds(s_csvText, s_csvText + got);
        last = got;
    }
    if (n < need && last > 0 && s_csvText[last - 1] != '\n')
        ++n;  // a last line without its line end
    if (n < need) {
        fseeko(fp, start, SEEK_SET);
        CsvLines lines(fp);
        n = 0;
        while (n < need) {
            const int want = static_cast<int>(std::min<long long>(need - n, CSV_BLOCK));
            const int got = lines.Read(nullptr, want);
            if (got == 0)
                break;
            n += got;
        }
    }
    fseeko(fp, start, SEEK_SET);
    return std::min(n, need);
}

// A value as a sample: truncated, and held to -WAVE_AMP ... WAVE_AMP first
// (NaN the bottom of it).
DACDATA ClampSample(float v)
{
    const float a = static_cast<float>(WAVE_AMP);
    v = v > -a ? v : -a;
    v = v > a ? a : v;
    return static_cast<DACDATA>(static_cast<int>(v));
}

}  // namespace

float ArbCsvValue(const char* line, size_t len) { return CsvLines::LineValue(line, len); }

void ArbCsvLoad::Begin(CH_ID ch, cstArbParam* p, DACDATA* fpgawave, int IsMod, bool openDdr)
{
    ch_ = ch;
    p_ = p;
    table_ = fpgawave;
    isMod_ = IsMod;
    openDdr_ = openDdr && !IsMod;
    ddrOpened_ = false;
    k_ = 0;
    taken_ = 0;
    result_ = 1;
    if (p->AvalidLimit) {
        mid_ = static_cast<float>((p->Max + p->Min) / 2);
        span_ = CsvSpan(p);
        // The samples arrive scaled: the engine leaves them as they are.
        p->Max = WAVE_AMP;
        p->Min = -WAVE_AMP;
    }
}

float* ArbCsvLoad::Room(int* n)
{
    float* values = reinterpret_cast<float*>(ArbTmpBuff);
    long long room = CSV_BLOCK - k_;
    if (p_->AvalidLimit)
        room = std::min<long long>(room, p_->PointNumTotal - taken_);
    *n = static_cast<int>(std::max<long long>(room, 0));
    return values + k_;
}

void ArbCsvLoad::Send(int len)
{
    if (openDdr_ && !ddrOpened_) {
        SetDDRStart(ch_);
        ddrOpened_ = true;
    }
    // The samples make a whole block where they lie (at most one block, up
    // to the end of the wave): scaled there.
    result_ = len * 2 == ArbBlockRemain(p_)
                  ? LoadArbBlockInPlace(ArbTmpBuff, ch_, p_, table_, isMod_)
                  : LoadArbDataOneFrame(reinterpret_cast<const char*>(ArbTmpBuff), len * 2, ch_, p_, table_, isMod_);
}

int ArbCsvLoad::Took(int n)
{
    if (result_ < 0)
        return -1;
    const float* values = reinterpret_cast<const float*>(ArbTmpBuff);
    if (p_->AvalidLimit) {
        // In place, in runs of eight (a loop GCC vectorises at -O2 too): the
        // samples of a run (bytes 2i ... 2i + 15) never overtake its values
        // (from 4i on).
        const float mid = mid_, span = span_;
        int i = k_;
        for (; i + 8 <= k_ + n; i += 8)
#pragma GCC unroll 1
            for (int l = 0; l < 8; ++l)
                ArbTmpBuff[i + l] = ClampSample((values[i + l] - mid) * CSV_SCALE_SPAN / span);
        for (; i < k_ + n; ++i)
            ArbTmpBuff[i] = ClampSample((values[i] - mid) * CSV_SCALE_SPAN / span);
        k_ += n;
        taken_ += n;
        if (k_ == CSV_BLOCK || taken_ == p_->PointNumTotal) {
            Send(k_);
            k_ = 0;
            if (result_ < 0)
                return -1;
        }
        return taken_ < p_->PointNumTotal && result_ > 0 ? 1 : 0;
    }
    k_ += n;
    taken_ += n;
    return k_ < CSV_BLOCK ? 1 : 0;
}

int ArbCsvLoad::End()
{
    if (result_ < 0)
        return -1;
    if (p_->AvalidLimit)
        return taken_ == p_->PointNumTotal && result_ == 0 ? 0 : -1;
    // One block: the values read (at least the header's count) replace it.
    const int count = k_;
    if (count < p_->PointNumTotal)
        return -1;
    p_->PointNumTotal = count;
    p_->PointNumDDR = static_cast<int32_t>(GetMaxBinBit(static_cast<unsigned>(count)));
    float* values = reinterpret_cast<float*>(ArbTmpBuff);
    fNormalize(values, count, -WAVE_AMP, WAVE_AMP);
    for (int i = 0; i < count; ++i)
        ArbTmpBuff[i] = ClampSample(values[i]);
    k_ = 0;
    Send(count);
    return result_ == 0 ? 0 : -1;
}

int LoadArbFileDataCSV(FILE* fp, CH_ID ch, cstArbParam* p, DACDATA* fpgawave, int IsMod)
{
    if (!LoadArbHeadAs(fp, p, true))
        return 0;
    const long long total = p->PointNumTotal;
    const bool bar = total > CSV_PROGRESS_POINTS;
    // A wave of several blocks must hold all its lines before anything changes.
    if (p->AvalidLimit && CountCsvLines(fp, total) < total)
        return 0;
    if (bar)
        ShowProgressBar(0);
    ArbCsvLoad load;
    load.Begin(ch, p, fpgawave, IsMod, true);
    // Values are read in runs that end at each progress step.
    CsvLines lines(fp);
    long long taken = 0;
    int r = 1;
    while (r > 0) {
        int room;
        float* at = load.Room(&room);
        const int want = static_cast<int>(
            std::min<long long>(room, CSV_PROGRESS_POINTS - taken % CSV_PROGRESS_POINTS));
        const int got = lines.Read(at, want);
        r = load.Took(got);
        taken += got;
        if (bar && got > 0 && taken % CSV_PROGRESS_POINTS == 0)
            ShowProgressBar(static_cast<int>(std::min<long long>(100, taken * 100 / total)));
        if (got < want)
            break;  // the end of the file
    }
    const bool ok = r >= 0 && load.End() == 0;
    return FinishLoad(ch, p, fpgawave, IsMod, ok, bar, load.DdrOpened());
}

// ---- Loading and installing ----

void UpdateArbWaveBuff(CH_ID ch, int IsMod, int filePiont, DACDATA* data, int size)
{
    SampleLine(GetWaveArb(ch, IsMod), GetWaveLen(IsMod), data, size);
    // The channel's preview shows the table only while the channel plays it.
    if (IsMod ? GetChModWave(ch) == MW_Arb : GetChBaseWave(ch) == BASE_Arb) {
        DACDATA small[WAVE_DISP_LEN];
        SampleLine(small, WAVE_DISP_LEN, data, size);
        Normalize(small, WAVE_DISP_LEN, -50, 50);
        DisData* disp = IsMod ? GetDispWaveMod(ch) : GetDispWaveBase(ch);
        for (int i = 0; i < WAVE_DISP_LEN; ++i)
            disp[i] = static_cast<DisData>(small[i]);
    }
    SetArbWaveDataValid(ch, IsMod, 1);
    if (!IsMod) {
        Files(ch).BaseWavePiont = filePiont;
        ArbTableInstalled(ch);
    }
}

bool ArbNameIsCsv(const char* name)
{
    return name && (std::strstr(name, ".csv") || std::strstr(name, ".CSV"));
}

// Loads a file with the CSV reader or the binary one.
static OPT_INFO LoadArbFileWith(CH_ID ch, const char* file, int IsMod, bool csv)
{
    FILE* fp = OpenArbFile(file);
    if (!fp)
        return OptErrFile;
    static DACDATA table[WAVE_BASE_LEN];
    cstArbParam param;
    const int n = csv ? LoadArbFileDataCSV(fp, ch, &param, table, IsMod)
                      : LoadArbFileData(fp, ch, &param, table, IsMod);
    std::fclose(fp);
    if (n <= 0) {
        SetTip(TI_Err_File);
        return OptErrFile;
    }
    UpdateArbWaveBuff(ch, IsMod, param.PointNumDDR, table, IsMod ? WAVE_MOD_LEN : WAVE_BASE_LEN);
    return OptOK;
}

OPT_INFO LoadArbFile(CH_ID ch, const char* file, int IsMod)
{
    return LoadArbFileWith(ch, file, IsMod, ArbNameIsCsv(file));
}

static bool EndsWith(const char* name, const char* ext)
{
    const size_t n = std::strlen(name), e = std::strlen(ext);
    return n > e && strcasecmp(name + n - e, ext) == 0;
}

bool IsRemoteArbName(const char* name)
{
    if (!name || !name[0] || std::strlen(name) > ARB_REMOTE_NAME_MAX)
        return false;
    // A CSV extension in a case the CSV reader is not chosen by is refused.
    return !std::strchr(name, '/') && !std::strstr(name, "..") &&
           (EndsWith(name, ARB_EXT_BSV) || (EndsWith(name, ARB_EXT_CSV) && ArbNameIsCsv(name)));
}

// Bytes the directory's file system can still take.
static long long FreeBytes(const char* dir)
{
    const int fd = BoardOpen(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct statvfs vfs;
    const int rc = fstatvfs(fd, &vfs);
    close(fd);
    return rc == 0 ? static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize) : -1;
}

OPT_INFO RemoteLoadArbFile(CH_ID ch, const char* pfile, const char* buf, long len, int IsMod)
{
    if (!IsRemoteArbName(pfile) || len < 0 || (len > 0 && !buf))
        return OptErrFile;
    if (BoardAccess(ARB_REMOTE_DIR, F_OK) != 0)
        BoardMkdir(ARB_REMOTE_DIR, 0755);
    char path[ARB_NAME_SIZE];
    std::snprintf(path, sizeof path, "%s%s", ARB_REMOTE_DIR, pfile);
    struct stat st;
    const long long old = BoardStat(path, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
    const long long room = FreeBytes(ARB_REMOTE_DIR);
    if (room < 0 || len > room + old)
        return OptErrFile;
    // The folder's budget, for as long as the file is written and loaded.
    UploadReservation share;
    if (!share.Take(kRemoteWaveUploadCap, pfile, static_cast<unsigned long long>(len)))
        return OptErrFile;
    // Written whole (platform/MediaFs.h) and loaded from the temporary file;
    // only a wave that loads takes the name's place, so a refused one leaves
    // the previous file and no half file.
    OPT_INFO loaded = OptErrFile;
    const int rc = MediumWriteWhole(
        ARB_REMOTE_DIR, path, [&](const MediumWriter& write) { return write(buf, static_cast<size_t>(len)); },
        MediumWriteMode::Replace, nullptr, [&](const std::string& temp) {
            // Read as the stored file is read when it is loaded again.
            loaded = LoadArbFileWith(ch, temp.c_str(), IsMod, ArbNameIsCsv(path)) == OptOK ? OptOK : OptInvalid;
            return loaded == OptOK;
        });
    if (rc != 0)
        return loaded == OptInvalid ? OptInvalid : OptErrFile;
    std::snprintf(GetCurArbDir(ch, IsMod), ARB_NAME_SIZE, "%s", path);
    return OptOK;
}

// ---- Digital-modulation data ----

#define TXT_CHUNK_BYTES 2097152
#define TXT_BLOCK_BITS 65536
#define TXT_MIN_BITS 128
#define TXT_MAX_BITS 268435456LL
#define TXT_BAR_BITS 1048576

int LoadArbFileDataTxt(const char* filename, CH_ID ch)
{
    FILE* fp = OpenArbFile(filename);
    if (!fp)
        return OptErrFile;
    const off_t size = FileSize(fp);
    const bool bar = size > CSV_PROGRESS_POINTS;
    if (bar)
        ShowProgressBar(0);
    // The block of bits: 4096 16-bit words in the run-length buffer.
    uint32_t* words = reinterpret_cast<uint32_t*>(ZipData);
    static_assert(sizeof ZipData >= TXT_BLOCK_BITS / 8, "a block of bits fits the buffer");
    std::memset(words, 0, TXT_BLOCK_BITS / 8);
    SetDDRStart(ch);
    char* text = reinterpret_cast<char*>(ArbTmpBuff);
    long long written = 0;
    int bits = 0, shown = -1;
    size_t got;
    while (written <= TXT_MAX_BITS && (got = std::fread(text, 1, TXT_CHUNK_BYTES, fp)) > 0) {
        for (size_t i = 0; i < got && written <= TXT_MAX_BITS; ++i) {
            if (text[i] != '0' && text[i] != '1')
                continue;
            if (text[i] == '1')
                words[bits / 32] |= 1u << (bits % 32);
            if (++bits == TXT_BLOCK_BITS) {
                WriteWaveRamDDR(WAVE_DATA, reinterpret_cast<const int16_t*>(words), TXT_BLOCK_BITS / 16, 0);
                std::memset(words, 0, TXT_BLOCK_BITS / 8);
                written += bits;
                bits = 0;
            }
        }
        const int percent = size > 0 ? static_cast<int>(std::min<long long>(100, written * 100 / size)) : 100;
        if (bar && percent != shown) {
            ShowProgressBar(percent);
            shown = percent;
        }
    }
    std::fclose(fp);
    if (bits > TXT_MIN_BITS) {
        WriteWaveRamDDR(WAVE_DATA, reinterpret_cast<const int16_t*>(words), static_cast<uint32_t>((bits + 15) / 16), 0);
        written += bits;
    }
    SetDDREnd(ch);
    if (written > TXT_BAR_BITS)
        ShowProgressBar(100);
    if (written < TXT_MIN_BITS) {
        SetTip(TI_Err_File);
        return 0;
    }
    return static_cast<int>(written);
}

// ---- Hexadecimal text export ----

OPT_INFO MakeTxtArbData(const char* arbname)
{
    if (!arbname || ArbNameIsCsv(arbname))
        return OptErrFile;
    FILE* fp = OpenArbFile(arbname);
    if (!fp)
        return OptErrFile;
    cstArbParam p;
    const bool plain = LoadArbHead(fp, &p) == 1 && p.ZIP == 0 && p.PointNumTotal <= ARB_TXT_MAX_POINTS;
    const size_t n = plain ? static_cast<size_t>(p.PointNumTotal) : 0;
    const bool read = plain && std::fread(fileData, sizeof(DACDATA), n, fp) == n;
    std::fclose(fp);
    if (!read)
        return OptErrFile;
    Normalize(fileData, static_cast<int>(n), -WAVE_AMP, WAVE_AMP);
    std::string text;
    text.reserve(n * 6);
    char line[8];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%04X\r\n", static_cast<unsigned>(static_cast<uint16_t>(fileData[i])));
        text += line;
    }
    // Written whole: the old text stays until the new one is complete.
    const std::string path = std::string(arbname) + ".txt";
    if (MediumWriteFile(MediumOf(path.c_str()).c_str(), path.c_str(), text.data(), text.size()) != 0)
        return OptErrFile;
    return OptOK;
}

// ---- Thumbnail ----

void GetArbThumbnail(CH_ID ch, const char* arbname)
{
    // Nothing of the previous file stays: a file that cannot be read shows flat.
    std::memset(Files(ch).Thumbnail, 0, sizeof Files(ch).Thumbnail);
    FILE* fp = OpenArbFile(arbname);
    if (!fp)
        return;
    char line[ARB_LINE_CHARS + 1];
    int n = -1, zip = 0;
    for (int i = 0; i < ARB_THUMB_HEAD_LINES && n < 0 && std::fgets(line, sizeof line, fp); ++i) {
        clearStrEnd(line);
        double v;
        if (GetValueFromFileDouble(line, "ZIP:", &v))
            zip = v != 0;
        GetValueFromFileInt(line, "[DATA]:", &n);
    }
    const off_t start = ftello(fp);
    const off_t size = FileSize(fp);
    if (n < 0 || start < 0 || size < start) {
        std::fclose(fp);
        return;
    }
    DisData* out = Files(ch).Thumbnail;
    double pts[ARB_THUMB_POINTS];
    int got = 0;
    if (!ArbNameIsCsv(arbname)) {
        const long long records = (size - start) / 3;
        for (; got < ARB_THUMB_POINTS; ++got) {
            unsigned char b[2];
            const long long off = zip ? start + got * records / ARB_THUMB_POINTS * 3
                                      : start + 2LL * (static_cast<long long>(got) * n / ARB_THUMB_POINTS);
            if (fseeko(fp, static_cast<off_t>(off), SEEK_SET) != 0 || std::fread(b, 1, 2, fp) != 2)
                break;
            pts[got] = static_cast<int16_t>(b[0] | b[1] << 8);
        }
        const double lo = got ? *std::min_element(pts, pts + got) : 0;
        const double hi = got ? *std::max_element(pts, pts + got) : 0;
        for (int i = 0; i < ARB_THUMB_POINTS; ++i) {
            const long long s = static_cast<long long>(pts[i < got ? i : 0]);
            out[i] = (i >= got || hi == lo)
                         ? 0
                         : static_cast<DisData>((s - (static_cast<long long>(lo) + static_cast<long long>(hi)) / 2) *
                                                100 / (static_cast<long long>(hi) - static_cast<long long>(lo)));
        }
        std::fclose(fp);
        return;
    }
    if (n > THUMB_CSV_DIRECT) {
        for (; got < ARB_THUMB_POINTS; ++got) {
            const off_t off = start + static_cast<off_t>(static_cast<long long>(got) * (size - start) / ARB_THUMB_POINTS) - 1;
            if (fseeko(fp, off, SEEK_SET) != 0)
                break;
            const int c = std::fgetc(fp);
            if (c == EOF || !std::fgets(line, sizeof line, fp))
                break;
            if ((c != '\n' && c != '\r') || line[0] == '\n' || line[0] == '\r' || !line[0])
                if (!std::fgets(line, sizeof line, fp))
                    break;
            pts[got] = CsvLines::LineValue(line, std::strlen(line));
        }
    } else {
        int row = 0;
        for (; got < ARB_THUMB_POINTS; ++got) {
            const int want = static_cast<int>(static_cast<long long>(got) * n / ARB_THUMB_POINTS);
            bool ok = true;
            while (row <= want && (ok = std::fgets(line, sizeof line, fp) != nullptr))
                ++row;
            if (!ok)
                break;
            pts[got] = CsvLines::LineValue(line, std::strlen(line));
        }
    }
    std::fclose(fp);
    if (got == 0)
        return;
    // Values in the loader's single-precision range: the sums below stay
    // finite in double precision.
    const double lo = *std::min_element(pts, pts + got);
    const double hi = *std::max_element(pts, pts + got);
    DACDATA scaled[ARB_THUMB_POINTS], res[ARB_THUMB_POINTS];
    for (int i = 0; i < got; ++i)
        scaled[i] = hi == lo ? 0 : static_cast<DACDATA>((pts[i] - (lo + hi) / 2) * 100 / (hi - lo));
    SampleLine(res, ARB_THUMB_POINTS, scaled, got);
    for (int i = 0; i < ARB_THUMB_POINTS; ++i)
        out[i] = static_cast<DisData>(res[i]);
}

// ---- Names and points ----

char* GetCurArbDir(CH_ID ch, int Ismod) { return Ismod ? Files(ch).ModeArbName : Files(ch).BaseArbName; }

int GetArbPoint(CH_ID ch) { return Files(ch).BaseWavePiont; }

void SetArbWavePiont(CH_ID ch, int Ismod, int wavePiont)
{
    if (!Ismod)
        Files(ch).BaseWavePiont = wavePiont;
}

void CheckArbFileDir(CH_ID ch, char* filedir)
{
    const structArbFiles& f = Files(ch);
    if (!filedir || f.total == 0 || !f.NameFull)
        return;
    for (uint32_t i = 0; i < f.total; ++i)
        if (std::strncmp(filedir, f.NameFull[i], std::strlen(f.NameFull[i])) == 0)
            return;
    std::snprintf(filedir, ARB_NAME_SIZE, "%s", f.NameFull[0]);
}

void CleanSysMuxArbFiles()
{
    for (structArbFiles& f : MuxArbFiles) {
        std::snprintf(f.BaseArbName, sizeof f.BaseArbName, "%s", ARB_DIR_DEFAULT);
        std::snprintf(f.ModeArbName, sizeof f.ModeArbName, "%s", ARB_DIR_DEFAULT);
        f.DModeName[0] = '\0';
    }
}

void ArbFileReset()
{
    for (structArbFiles& f : MuxArbFiles) {
        std::free(f.NameFull);
        std::free(f.namebuffer);
        std::memset(&f, 0, sizeof f);
        f.selectmedium = -1;
    }
    CleanSysMuxArbFiles();
}
KRV_POWER_UP_RESET(Pages, ArbFileReset);
