// Calibration tables, the calibration file and the flatness table.
#include "Hardware/Calibration.h"

#include "App/SysParam.h"
#include "FPGA/FpgaAccess.h"
#include "Hardware/HardwareLimits.h"
#include "platform/Log.h"
#include "platform/ParamMutex.h"
#include "platform/SystemPrintf.h"
#include "platform/BoardFs.h"
#include "platform/MediaFs.h"
#include "platform/PowerUpRegistry.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Bracket text becomes calibration tables here, and the tables become the flatness words sent for
// a channel. LoadCalData reads a file into the USB FIFO's buffer, LoadCalDataForFIFO splits it
// into groups, and ApplyCalGroup stores them through the row pointers kept in FileParam. SortACCal
// must then run, because the interpolation behind SetCalValue expects rising frequencies and
// amplitudes; LoadCalData does this itself, while a direct caller of LoadCalDataForFIFO has to.
// SaveCalData writes the same text form back. The tables and the parser state are globals without
// a lock of their own.
CalDataBuffer CalTablBuff[2];
uint16_t CalValue[2][CAL_TABLE_SIZE];
File_Param FileParam;

static const char* const kCalFile = "/AppData/LocalN.cal";
static const char* const kCalFileOld = "/AppData/Local.cal";
static const char* const kCalDir = "/AppData/";

static int ChIndex(CH_ID ch)
{
    return ch == CH2 ? 1 : 0;
}

// A table word from a scaled factor: truncated, limited to 0..0xFFFF.
static uint16_t FactorWord(float w)
{
    // Written as a negation so that NaN also gives 0; converting NaN or an out-of-range float to
    // an integer is undefined.
    if (!(w > 0))
        return 0;
    if (w >= 65535.0f)
        return 0xFFFF;
    return static_cast<uint16_t>(w);
}

void claarFileParam()
{
    FileParam = File_Param{};
}

void CalibrationReset()
{
    // Cleared in place, so pointers held by the range rows stay valid.
    std::memset(CalTablBuff, 0, sizeof CalTablBuff);
    std::memset(CalValue, 0, sizeof CalValue);
    claarFileParam();
}
KRV_POWER_UP_RESET(Core, CalibrationReset);

int GetAcCalDataSize(const ACAdjustValue* AVT)
{
    if (!AVT)
        return 0;
    int n = 0;
    // No count is stored: the first frequency of zero or less ends the list, so points must stay
    // without gaps.
    while (n < CAL_POINTS_MAX && AVT->AcCal[n].A > 0)
        ++n;
    return n;
}

int FindFreqPiont(const ACAdjustValue* AVT, double frq)
{
    // Finds the point to overwrite or else the first free one. With 1000 and 2000 stored, 2000
    // gives 1 and 3000 gives 2. The comparison is exact, without a tolerance.
    for (int i = 0; i < CAL_POINTS_MAX; ++i)
        if (AVT->AcCal[i].A <= 0 || AVT->AcCal[i].A == frq)
            return i;
    return -1;
}

void AppendFreqPiont(ACAdjustValue* AVT, double frq, double rate)
{
    const int i = FindFreqPiont(AVT, frq);
    if (i < 0)
        return;  // full: a further frequency is dropped
    // A known frequency gets its factor replaced. Factors above 1 are cut to 1, as a table word
    // can't exceed full scale. The new point lands at the end, so the list needs sorting
    // afterwards.
    AVT->AcCal[i] = {frq, rate > 1 ? 1 : rate};
}

double GetSquareACCalValue(CH_ID ch, uint8_t ATT, double, int isAcCal)
{
    const AmpSWMap* row = GetATTtoAmpMap(ch, ATT);
    if (!row)
        return 20.0;
    // Neutral factor while calibrating or when no 1 kHz entry was loaded; a stored factor outside
    // 0 to 1 is ignored in the same way.
    if (isAcCal || row->SAC1K->A != 1000)
        return 1.0;
    const double b = row->SAC1K->B;
    return (b > 0 && b <= 1) ? b : 1.0;
}

// ---- Calibration text ----

// A number of the text: its leading numeric part, finite.
static bool Number(const char* text, double* value)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // strtod also accepts "inf" and "nan", hence the finite check. On failure the caller's value
    // is left untouched.
    if (end == text || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Frequencies and amplitudes are single precision in the tables' source.
static bool PositiveFloat(const char* text, float* value)
{
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (end == text || !std::isfinite(v) || v <= 0)
        return false;
    *value = v;
    return true;
}

static bool Integer(const char* text, long* value)
{
    double v;
    // Parsed as a floating-point number, so "3.0" passes and "3.5" doesn't. The 1e6 bound keeps
    // the cast within the range of long.
    if (!Number(text, &v) || v != std::floor(v) || std::fabs(v) > 1e6)
        return false;
    *value = static_cast<long>(v);
    return true;
}

static bool ApplyDataEntry(char** f, int nFields)
{
    File_Param& fp = FileParam;
    // Data needs a row, which an R or T group must have selected first.
    if (!fp.pSWMap)
        return false;
    switch (fp.type) {
    case ACDC_ISDC:
    case ACDC_IS_SQR_DC: {
        AdjustValue* cal = fp.type == ACDC_ISDC ? fp.pSWMap->DC : fp.pSWMap->SDC;
        double v;
        if (!Number(f[1], &v))
            return false;
        // mystrcmp is used as an equality test here: nonzero means the strings match, the reverse
        // of strcmp.
        if (mystrcmp(f[0], "A"))
            cal->A = v;
        else if (mystrcmp(f[0], "B"))
            cal->B = v;
        else
            return false;
        return true;
    }
    case ACDC_ISAC: {
        float fre;
        double rate;
        if (!fp.pAVT || !PositiveFloat(f[0], &fre) || !Number(f[1], &rate))
            return false;
        // The 1 kHz factor is also kept per range, without the cut to 1; SortACCalValue later
        // copies it into the range's used amplitude sets.
        if (fre == 1000)
            *fp.pSWMap->AC1K = {1000, rate};
        AppendFreqPiont(fp.pAVT, fre, rate);
        return true;
    }
    case ACDC_IS_SQR_AC: {
        float fre;
        if (!PositiveFloat(f[0], &fre) || fre != 1000)
            return true;  // only the 1 kHz entry is used
        // The third field is optional: "[1000:0.98]" stores {1000, 0.98, 0}.
        double b, c = 0;
        if (!Number(f[1], &b) || (nFields > 2 && !Number(f[2], &c)))
            return false;
        *fp.pSWMap->SAC1K = {1000, b, c};
        return true;
    }
    default:
        return false;  // data before any section
    }
}

// Applies one group; false rejects the text. The serial number is collected
// in sn and taken only when the whole text is accepted.
static bool ApplyCalGroup(char** f, char* sn, size_t snSize, bool* haveSN)
{
    File_Param& fp = FileParam;
    int nFields = 0;
    // Counts up to the first empty field, so an empty field in the middle hides those after it.
    while (nFields < 8 && f[nFields][0])
        ++nFields;
    const char* key = f[0];
    const char* val = f[1];
    if (mystrcmp(key, "VER"))
        return true;
    if (mystrcmp(key, "SN")) {
        std::snprintf(sn, snSize, "%s", val);
        *haveSN = true;
        return true;
    }
    // Must come before the CH branch, where "END" would be refused as a non-integer. Closing a
    // section changes no state: channel and type stay in force until replaced.
    if ((mystrcmp(key, "CH") || mystrcmp(key, "T")) && mystrcmp(val, "END"))
        return true;
    if (mystrcmp(key, "CH")) {
        long ch;
        if (!Integer(val, &ch) || (ch != 0 && ch != 1))
            return false;
        // The row pointer still belongs to the previous channel until the next R or T group looks
        // it up again.
        fp.ch = static_cast<uint8_t>(ch);
        return true;
    }
    if (mystrcmp(key, "R")) {
        long code;
        if (!Integer(val, &code) || code < 0 || code > 255)
            return false;
        AmpSWMap* row = GetATTtoAmpMap(static_cast<CH_ID>(fp.ch), static_cast<uint8_t>(code));
        if (!row)
            return false;
        fp.ATT = static_cast<uint8_t>(code);
        fp.pSWMap = row;
        // Data goes to the first amplitude set until a V group picks another.
        fp.pAVT = row->AVT;
        return true;
    }
    if (mystrcmp(key, "V")) {
        float a;
        if (!fp.pSWMap || !PositiveFloat(val, &a))
            return false;
        for (int i = 0; i < CAL_AMP_SETS; ++i) {
            ACAdjustValue* set = &fp.pSWMap->AVT[i];
            // Takes the first set that is unused, has this amplitude already, or has no points
            // yet. With filled sets at 1 and 5, "[V:5]" returns to the second and "[V:10]" opens
            // the third. A V group without data is therefore overwritten by the next one.
            if (set->amp == 0 || set->amp == a || set->AcCal[0].A == 0) {
                set->amp = a;
                fp.amp = a;
                fp.pAVT = set;
                return true;
            }
        }
        return false;  // no free amplitude set
    }
    if (mystrcmp(key, "T")) {
        uint8_t type = ACDC_Unknown;
        if (mystrcmp(val, "AC"))
            type = ACDC_ISAC;
        else if (mystrcmp(val, "DC"))
            type = ACDC_ISDC;
        else if (mystrcmp(val, "AC_Square"))
            type = ACDC_IS_SQR_AC;
        else if (mystrcmp(val, "DC_Square"))
            type = ACDC_IS_SQR_DC;
        if (type != ACDC_Unknown) {
            // The row is looked up again with the current channel and the last range code, so a T
            // group may come before or after CH and R.
            AmpSWMap* row = GetATTtoAmpMap(static_cast<CH_ID>(fp.ch), fp.ATT);
            if (!row)
                return false;
            fp.type = type;
            fp.pSWMap = row;
            if (type == ACDC_ISAC)
                fp.pAVT = row->AVT;
            return true;
        }
    }
    return ApplyDataEntry(f, nFields);
}

int LoadCalDataForFIFO(FIFO* DataFIFO)
{
    // Static storage shared by all calls, so two parses must not overlap.
    static CalDataBuffer before[2];
    // A text that fills the whole buffer loses its last byte to the terminator.
    if (!std::memchr(DataFIFO->buff, 0, DataFIFO->Size))
        DataFIFO->buff[DataFIFO->Size - 1] = 0;
    // Groups write straight into the live tables, so undoing a refused text needs this full copy.
    std::memcpy(before, CalTablBuff, sizeof before);
    const File_Param paramBefore = FileParam;

    char* cur = reinterpret_cast<char*>(DataFIFO->buff);
    char str[CMD_BUFF_SIZE];
    char* fields[8];
    char sn[64] = {0};
    bool haveSN = false;
    int result;
    int groups = 0;
    for (;;) {
        // A positive result is a group, 0 the end of the text, and a negative one malformed text.
        result = ReadTextGroup(&cur, str);
        if (result <= 0)
            break;
        ++groups;
        // One refused group discards the whole text, including groups already applied.
        if (!LoadCMd(str, ":", fields, 8) || !ApplyCalGroup(fields, sn, sizeof sn, &haveSN)) {
            result = -1;
            break;
        }
    }
    // A text without a single group (a command line, say) is no calibration.
    if (result == 0 && groups == 0) {
        // No group was read, so the text shown in the log is made empty.
        str[0] = '\0';
        result = -1;
    }
    if (result < 0) {
        LOG_ERROR(kLogHw, "LoadCalDataForFIFO: refused at \"%s\"\n", str);
        std::memcpy(CalTablBuff, before, sizeof before);
        FileParam = paramBefore;
        return 0;
    }
    // Set last, so a refused text can't change the serial number.
    if (haveSN)
        SetSerialNumber(sn);
    return 1;
}

int LoadCalData()
{
    ParamMutexAssertHeld();
    // Needed besides the copy in LoadCalDataForFIFO: that one is taken after the tables are
    // cleared here and would bring back empty tables.
    static CalDataBuffer before[2];
    const char* name = kCalFile;
    FILE* fp = BoardFopen(name, "rb");
    if (!fp) {
        name = kCalFileOld;
        fp = BoardFopen(name, "rb");
    }
    if (!fp)
        return 0;
    std::memcpy(before, CalTablBuff, sizeof before);
    // Cleared first so that ranges missing from the file don't keep their former values.
    std::memset(CalTablBuff, 0, sizeof CalTablBuff);
    FIFO* fifo = &USBRxFiFo;
    // Whatever the FIFO still held is lost.
    FifoClear(fifo);
    // One byte of the buffer stays for the terminator.
    fifo->IWrite = static_cast<uint32_t>(std::fread(fifo->buff, 1, fifo->Size - 1, fp));
    // Reading one byte more detects a file that didn't fit. A file of exactly Size - 1 bytes
    // reaches the end here and passes; a longer one is refused without being parsed, since its
    // tail would be missing.
    const bool tooLong = std::fgetc(fp) != EOF;
    std::fclose(fp);

    if (!tooLong && LoadCalDataForFIFO(fifo)) {
        SortACCal(CH1);
        SortACCal(CH2);
        return 1;
    }
    LOG_ERROR(kLogHw, "LoadCalData: %s refused%s\n", name, tooLong ? " (too long)" : "");
    std::memcpy(CalTablBuff, before, sizeof before);
    return 0;
}

// Appends printf-style text to out.
static void Appendf(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void Appendf(std::string* out, const char* fmt, ...)
{
    va_list ap, again;
    va_start(ap, fmt);
    // The first vsnprintf uses up ap, so the second pass needs its own copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n > 0) {
        const size_t at = out->size();
        // One byte more than the text, for the terminator vsnprintf writes; the last resize takes
        // it off again.
        out->resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&(*out)[at], static_cast<size_t>(n) + 1, fmt, again);
        out->resize(at + static_cast<size_t>(n));
    }
    va_end(again);
}

int SaveCalData()
{
    std::string text;
    // An empty serial number would make a group the reader refuses.
    if (GetSerialNumber()[0])
        Appendf(&text, "[SN:%s]\r\n", GetSerialNumber());
    for (int ch = 0; ch < 2; ++ch) {
        const AmpSWMap* rows = AmpToSW[ch];
        for (int dcType = 0; dcType < 2; ++dcType) {
            Appendf(&text, "%s[CH:%d]\r\n", dcType == 0 ? "[T:DC]\r\n" : "[T:DC_Square]\r\n", ch);
            for (int i = 0; i < OUT_RANGES; ++i) {
                const AdjustValue* cal = dcType == 0 ? rows[i].DC : rows[i].SDC;
                // A range without a DC line is written as the neutral A = 1, B = 0, which a later
                // load then stores as real values.
                const bool set = cal->A > 0;
                Appendf(&text, "[R:%d][A:%f][B:%f]\r\n", rows[i].ATT, set ? cal->A : 1.0, set ? cal->B : 0.0);
            }
            Appendf(&text, "[CH:END]\r\n[T:END]\r\n");
        }
        Appendf(&text, "[T:AC_Square]\r\n[CH:%d]\r\n", ch);
        for (int i = 0; i < OUT_RANGES; ++i) {
            const AdjustValueSQR* sq = rows[i].SAC1K;
            // Without a 1 kHz entry a neutral factor of 1 is written with two fields, and the
            // reader sets the third value to 0.
            if (sq->A == 1000)
                Appendf(&text, "[R:%d]\r\n[%e:%f:%f]\r\n", rows[i].ATT, sq->A, sq->B, sq->C);
            else
                Appendf(&text, "[R:%d]\r\n[%e:%f]\r\n", rows[i].ATT, 1000.0, 1.0);
        }
        Appendf(&text, "[CH:END]\r\n[T:END]\r\n");
        Appendf(&text, "[T:AC]\r\n[CH:%d]\r\n", ch);
        for (int i = 0; i < OUT_RANGES; ++i) {
            for (int s = 0; s < CAL_AMP_SETS; ++s) {
                const ACAdjustValue* set = &rows[i].AVT[s];
                const int n = GetAcCalDataSize(set);
                // Unused sets are left out; an amplitude of 0 would make the reader refuse the
                // whole file.
                if (!(set->amp > 0) || n == 0)
                    continue;
                Appendf(&text, "[R:%d]\r\n[V:%f]\r\n", rows[i].ATT, set->amp);
                for (int p = 0; p < n; ++p)
                    Appendf(&text, "[%e:%f]\r\n", set->AcCal[p].A, set->AcCal[p].B);
            }
        }
        Appendf(&text, "[CH:END]\r\n[T:END]\r\n");
    }
    // Written whole: a cut save leaves the old calibration.
    if (MediumWriteFile(kCalDir, kCalFile, text.data(), text.size()) != 0) {
        LOG_ERROR(kLogHw, "SaveCalData: writing %s failed\n", kCalFile);
        return 0;
    }
    // Reached only after a successful write: cached file data is flushed before the marker file is
    // touched.
    SystemPrintf("sync");
    SystemPrintf("touch /tmp/newFS");
    return 1;
}

int StoreSerialNumber(const char* sn)
{
    // A copy, because the number has to be restored after SetSerialNumber has replaced it.
    char old[sizeof SysRunParam.SN];
    std::snprintf(old, sizeof old, "%s", GetSerialNumber());
    if (!SetSerialNumber(sn))
        return 0;
    if (SaveCalData())
        return 1;
    SetSerialNumber(old);
    return -1;
}

int CalClearAll()
{
    SystemPrintf("touch /tmp/newFS");
    int ok = 1;
    for (const char* file : {kCalFileOld, kCalFile})
        if (BoardRemove(file) != 0 && errno != ENOENT) {
            LOG_ERROR(kLogHw, "CalClearAll: %s not removed: %s\n", file, std::strerror(errno));
            ok = 0;
        }
    // Cleared even when a removal failed; a later LoadCalData could then bring the old data back.
    // The flatness words in CalValue stay until they are next computed.
    std::memset(CalTablBuff, 0, sizeof CalTablBuff);
    return ok;
}

// ---- Ordering ----

static void SwapACCalPiont(ACAdjustValue* a, ACAdjustValue* b)
{
    const ACAdjustValue t = *a;
    *a = *b;
    *b = t;
}

static void SortACCalPiont(ACAdjustValue* set)
{
    int n = 0;
    while (n < CAL_POINTS_MAX && set->AcCal[n].A > 0 && set->AcCal[n].B > 0)
        ++n;
    // Insertion sort in place. Points at 2000, 5000 and an appended 1000 end as 1000, 2000, 5000.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && set->AcCal[j - 1].A > set->AcCal[j].A; --j) {
            const AdjustValue t = set->AcCal[j];
            set->AcCal[j] = set->AcCal[j - 1];
            set->AcCal[j - 1] = t;
        }
}

static void SortACCalValue(ACAdjustValue* sets, const AdjustValue* ac1k)
{
    int n = 0;
    while (n < CAL_AMP_SETS && sets[n].amp > 0 && sets[n].AcCal[0].A > 0) {
        // Must precede the point sort, since a new frequency is appended at the end. Once sorted,
        // the 1 kHz point comes first unless lower frequencies were measured, and CalcCalValue
        // takes its reference factor from that first point.
        if (ac1k->A > 0)
            AppendFreqPiont(&sets[n], ac1k->A, ac1k->B);
        ++n;
    }
    // Whole sets are moved, points included, to give the rising amplitudes that CalcCalValue
    // searches.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && sets[j - 1].amp > sets[j].amp; --j)
            SwapACCalPiont(&sets[j - 1], &sets[j]);
    for (int i = 0; i < CAL_AMP_SETS; ++i)
        SortACCalPiont(&sets[i]);
}

void SortACCal(CH_ID ch)
{
    CalDataBuffer& cal = CalTablBuff[ChIndex(ch)];
    for (int i = 0; i < OUT_RANGES; ++i)
        SortACCalValue(cal.AC_CAL[i], &cal.AC1K_CAL[i]);
}

// ---- Flatness table ----

// Factor of a point list at increasing frequencies: a moving pair of points.
namespace {
// The position is kept between calls, so x must not decrease during one walk; a new table needs a
// new PointWalk. The list must hold at least one point.
struct PointWalk {
    const AdjustValue* p;
    int n;
    int lower = 0;
    int upper = 0;

    double At(double x)
    {
        // With points (1000, 1.0) and (2000, 0.8), x = 0 stays on the first point and gives 1.0, x
        // = 1500 moves on to the pair and gives 0.9, and x = 3000 stops at the end and gives 0.8.
        // Nothing is extrapolated.
        while (x < p[lower].A || x > p[upper].A) {
            if (upper == 0 && x < p[0].A)
                break;  // below the first point
            if (upper >= n - 1)
                break;  // never beyond the last point
            lower = upper;
            ++upper;
        }
        const AdjustValue& lo = p[lower];
        const AdjustValue& hi = p[upper];
        // Equal frequencies, also when both indexes are on the same point, would divide by zero
        // below.
        if (lo.A >= x || lo.A == hi.A)
            return lo.B;
        if (x < hi.A)
            return lo.B + (hi.B - lo.B) * (x - lo.A) / (hi.A - lo.A);
        return hi.B;
    }
};
}  // namespace

void LinearInterpolation(const ACAdjustValue* Points, uint16_t* out, int len, double step)
{
    const int n = GetAcCalDataSize(Points);
    PointWalk walk{Points ? Points->AcCal : nullptr, n};
    for (int i = 0; i < len; ++i) {
        // No points means full scale at all frequencies. A single factor is truncated, longer
        // lists are rounded: 0.5 gives 32767 from one point and 32768 from two.
        if (n == 0)
            out[i] = 0xFFFF;
        else if (n == 1)
            out[i] = FactorWord(static_cast<float>(Points->AcCal[0].B * 0xFFFF));
        else
            out[i] = FactorWord(static_cast<float>(walk.At(i * step)) * 65535.0f + 0.5f);
    }
}

void LinearInterpolationRate(const ACAdjustValue* Points, uint16_t* out, int len, double step,
                             float r)
{
    const int n = GetAcCalDataSize(Points);
    PointWalk walk{Points ? Points->AcCal : nullptr, n};
    for (int i = 0; i < len; ++i) {
        const double factor = n == 0 ? 1.0 : n == 1 ? Points->AcCal[0].B : walk.At(i * step);
        const float newH = static_cast<float>(factor) * 65535.0f;
        // Blends into what out already holds, so the lower amplitude's curve must have been
        // computed first. With out at 60000, a factor of 0.8 and r = 0.25, the word becomes 15000
        // + 39321.375, stored as 54321.
        out[i] = FactorWord(out[i] * r + (newH + 0.5f) * (1 - r));
    }
}

void CalcCalValue(CH_ID ch, uint8_t ATT, uint16_t* out, int len, double step, double Vpp)
{
    const AmpSWMap* own = GetATTtoAmpMap(ch, ATT);
    if (!own) {
        for (int i = 0; i < len; ++i)
            out[i] = 0xFFFF;
        return;
    }
    // Half the peak-to-peak value, referred back to the unloaded output: 5 Vpp into 50 ohms has a
    // gain of 0.5 and gives a = 5.
    float a = static_cast<float>(Vpp / GetLoadGain(ch) / 2);
    const AmpSWMap* ref = own;
    // 255 means the range uses its own curves. Otherwise the amplitude is moved to the same
    // fraction of the reference range: 0.5 of a maximum of 1 becomes 5 of a maximum of 10.
    if (own->ATTRef != 255) {
        ref = GetATTtoAmpMap(ch, own->ATTRef);
        if (!ref)
            ref = own;
        a = static_cast<float>(a / own->MaxAmp * ref->MaxAmp);
    }
    const ACAdjustValue* sets = ref->AVT;
    int count = 0;
    while (count < CAL_AMP_SETS && sets[count].amp > 0)
        ++count;
    int L = 0;
    int H = -1;
    // L is the last set not above a, H the first not below it. For sets at 1, 5 and 10, a = 7
    // gives 5 and 10, while a = 0.5 or a = 12 gives the nearest end set for both.
    for (int i = 0; i < count; ++i) {
        if (sets[i].amp <= a)
            L = i;
        if (H < 0 && sets[i].amp >= a)
            H = i;
    }
    if (H < 0)
        H = L;

    LinearInterpolation(&sets[L], out, len, step);
    float refB = static_cast<float>(sets[L].AcCal[0].B);
    // The second test prevents a division by zero for equal amplitudes. For a = 7 between 5 and
    // 10, r is 0.6, the weight of the lower set.
    if (H != L && sets[H].amp != sets[L].amp) {
        const float r = static_cast<float>((sets[H].amp - a) / (sets[H].amp - sets[L].amp));
        LinearInterpolationRate(&sets[H], out, len, step, r);
        refB = refB * r + static_cast<float>(sets[H].AcCal[0].B) * (1 - r);
    }
    // A borrowed curve is scaled by the own range's 1 kHz factor; an
    // uncalibrated reference leaves it unscaled.
    const float b = static_cast<float>(own->AVT[0].AcCal[0].B);
    if (ref != own && b != 0 && refB > 0) {
        // With b = 0.75 and refB = 0.5, k is 1.5: a word of 40000 becomes 60000, and 50000 is
        // limited to 65535.
        const float k = b / refB;
        for (int i = 0; i < len; ++i)
            out[i] = FactorWord(out[i] * k);
    }
}

void SetCalValue(CH_ID ch, uint8_t ATT, double amp)
{
    uint16_t* table = CalValue[ChIndex(ch)];
    // Both parts start at 0 Hz. The coarse one reaches 159.84375 MHz; the fine one covers the
    // first 625 kHz, four coarse steps, with 128 words per coarse step.
    CalcCalValue(ch, ATT, table, CAL_COARSE_POINTS, CAL_COARSE_STEP, amp);
    CalcCalValue(ch, ATT, table + CAL_COARSE_POINTS, CAL_FINE_POINTS, CAL_FINE_STEP, amp);
    SetRegChAmp(ch, table, CAL_TABLE_SIZE);
}

void SetMaxCalValue(CH_ID ch)
{
    uint16_t* table = CalValue[ChIndex(ch)];
    for (int i = 0; i < CAL_TABLE_SIZE; ++i)
        table[i] = 0xFFFF;
    SetRegChAmp(ch, table, CAL_TABLE_SIZE);
}

void SetSquareCalValue(CH_ID ch, uint8_t, double, int)
{
    // Range, amplitude and mode are ignored: a square wave gets a flat full-scale table.
    SetMaxCalValue(ch);
}
