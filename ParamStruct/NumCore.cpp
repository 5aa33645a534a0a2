// Numeric core of parameter entry.
#include "ParamStruct/NumCore.h"

#include "App/Units.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const int64_t Si64Power10[19] = {
    1LL,
    10LL,
    100LL,
    1000LL,
    10000LL,
    100000LL,
    1000000LL,
    10000000LL,
    100000000LL,
    1000000000LL,
    10000000000LL,
    100000000000LL,
    1000000000000LL,
    10000000000000LL,
    100000000000000LL,
    1000000000000000LL,
    10000000000000000LL,
    100000000000000000LL,
    1000000000000000000LL,
};

int64_t GetSi64Power10(int n)
{
    int e = std::abs(n);
    if (e > 18)
        e = 18;
    return Si64Power10[e];
}

double POWER64(int n)
{
    const double p = static_cast<double>(GetSi64Power10(n));
    return n < 0 ? 1.0 / p : p;
}

double dvLimitRang(double min, double max, double v)
{
    if (v < min)
        return min;
    if (v > max)
        return max;
    return v;
}

// Rounds half away from zero. A decimal half that the binary form of the
// value puts a few units of the last place below .5 (100 x 1.005 gives
// 100.49999999999999) still counts as a half, as the decimal value intended.
static double RoundHalfAway(double t)
{
    const double tol = std::fabs(t) * 4 * DBL_EPSILON;
    return t >= 0 ? std::trunc(t + 0.5 + tol) : std::trunc(t - 0.5 - tol);
}

double roundingBit(double v, int bit)
{
    if (v == 0)
        return 0;
    if (bit < 0) {
        const double c = static_cast<double>(GetSi64Power10(-bit));
        const double t = RoundHalfAway(c * v);
        if (std::fabs(t) >= 9.2e18 || std::isnan(t))
            return v;  // beyond the integer range: already finer than the digit
        return static_cast<double>(static_cast<int64_t>(t)) / c;
    }
    const double pd = static_cast<double>(GetSi64Power10(bit));
    const double q = RoundHalfAway(v / pd);
    if (std::fabs(q) >= 9.2e18 || std::isnan(q))
        return v;
    return static_cast<double>(static_cast<int64_t>(q)) * pd;
}

int GetMaxBit(double v)
{
    double a = std::fabs(v);
    if (a <= 1e-40 || a > DBL_MAX || std::isnan(a))
        return 0;
    int e = 0;
    while (a >= 10) {
        a /= 10;
        ++e;
    }
    while (a < 1) {
        a *= 10;
        --e;
    }
    return e;
}

// A limit reached by a step that overshoots it by less than u, or from a
// value that already sits within u of it.
static bool SnapsTo(double n, double limit, double old, double u)
{
    return std::fabs(n - limit) < u || std::fabs(old - limit) <= u;
}

// One step up (up) or down at the digit 10^Bit; false when refused or
// when the value stays.
static bool AddF64Step(double* value, double max, double min, int MinStep, int Bit, bool up)
{
    const double old = *value;
    const double u = POWER64(MinStep);
    if (Bit < MinStep) {
        // The decade position: multiply or divide by ten.
        if (!up && std::fabs(old) < u / 2)
            return false;
        const double n = up ? old * 10 : old * 0.1;
        if (n < min || n > max)
            return false;
        *value = n;
        return n != old;
    }
    const double p = POWER64(Bit);
    const double d = std::trunc(std::fmod(old / p, 10));
    const double n = old - d * p + (d + (up ? 1 : -1)) * p;
    if (n < min) {
        if (!SnapsTo(n, min, old, u))
            return false;
        *value = min;
    } else if (n > max) {
        if (!SnapsTo(n, max, old, u))
            return false;
        *value = max;
    } else {
        *value = n;
    }
    return *value != old;
}

// A merged burst goes as far as its single steps: one step at a time, each
// with its own limits; a step refused (or that leaves the value) ends it, as
// every later one would be too.
bool AddF64Data(double* value, double max, double min, int MinStep, int Bit, int step)
{
    if (!value || step == 0)
        return false;
    const double old = *value;
    const int steps = step > 0 ? step : -step;
    for (int i = 0; i < steps; ++i)
        if (!AddF64Step(value, max, min, MinStep, Bit, step > 0))
            break;
    return *value != old;
}

// Decimal exponent of a unit scale (exact powers of ten, or 1024-based).
static int ScaleExponent(double scale)
{
    return static_cast<int>(std::floor(std::log10(scale) + 1e-9));
}

#define TOSTR_NUMBER_LEN 32
#define TOSTR_TEXT_LEN 128
// Digit exponents the formatter works with: down to that of the lowest
// minbit a descriptor holds (a signed byte), up to one past the leading
// digit of the largest double (a rounding carry); a cursor beyond them is
// taken at the nearest one.
static const int kToStrLowBit = INT8_MIN;
static const int kToStrTopBit = DBL_MAX_10_EXP + 1;
// Every digit between them, a decimal point and the end.
static const int kToStrDigits = kToStrTopBit - kToStrLowBit + 1 + 2;

const UI_CHAR* ToStr(double value, int uType, int dLength, int minbit, int active, int cursor,
                     int* cur, int* len, char separator)
{
    static char number[TOSTR_NUMBER_LEN];
    static UI_CHAR text[TOSTR_TEXT_LEN];
    text[0] = 0;
    number[0] = 0;
    if (cur && len)
        *cur = *len = 0;

    minbit = minbit < kToStrLowBit ? kToStrLowBit : minbit > kToStrTopBit ? kToStrTopBit : minbit;
    double v = roundingBit(value, minbit);
    int top = v == 0 ? minbit : GetMaxBit(v);
    if (top < minbit)
        top = minbit;
    if (!active)
        cursor = top;
    const bool cursorValid = cursor >= minbit;
    const int cb = cursorValid ? (cursor > kToStrTopBit ? kToStrTopBit : cursor) : minbit;
    if (cb > top)
        top = cb;

    const UnitStruct* pU = nullptr;
    int size = 0;
    if (!GetUintStruct(&pU, &size, uType) || size <= 0)
        return text;
    const int row = GetUint(pU, size, POWER64(top), uType);
    const double scale = pU[row].scale;
    v /= scale;
    dLength = dLength < 1 ? 1 : dLength > UINT8_MAX ? UINT8_MAX : dLength;
    if (uType == UintFre && scale >= 1e6)
        --dLength;
    if (dLength < 1)
        dLength = 1;
    const int e = ScaleExponent(scale);
    if (e > top)
        top = e;
    const int f = e - minbit > 0 ? e - minbit : 0;

    // All digits from 10^top down to 10^minbit, zero-padded.
    char digits[kToStrDigits];
    char format[32];
    int W = top + (f > 0 ? 1 : 0) - minbit + 1;
    std::snprintf(format, sizeof format, "%%0%d.%df", W, f);
    std::snprintf(digits, sizeof digits, format, std::fabs(v));
    const int digitsLen = static_cast<int>(std::strlen(digits));
    if (digitsLen > W) {  // rounding carried into a new digit
        ++top;
        ++W;
    }
    const int nDigits = top - minbit + 1;
    const int pointDigit = top - e;             // digit index of the row's units digit
    const int pointChar = f > 0 ? pointDigit + 1 : -1;

    // Window of digits, then of characters.
    int first = 0, count = nDigits < dLength ? nDigits : dLength;
    bool cut = false;
    const int cursorDigit = top - cb;
    if (cursorValid && nDigits > dLength && cursorDigit > dLength - 1) {
        first = cursorDigit - dLength + 1;
        cut = true;
    }
    int startChar = first, endChar = first + count;
    if (pointChar >= 0) {
        if (pointChar <= startChar) {
            ++startChar;
            ++endChar;
        } else if (pointChar < endChar) {
            ++endChar;
        }
    }
    const int cursorChar = cursorDigit + (pointChar >= 0 && cursorDigit >= pointChar ? 1 : 0);
    const bool pointInWindow = pointChar >= startChar && pointChar < endChar;

    // Copy with digit grouping.
    int n = 0, cursorPos = -1;
    auto put = [&](char c) {
        if (n < TOSTR_NUMBER_LEN - 1)
            number[n++] = c;
    };
    if (v < 0)
        put('-');
    for (int i = startChar; i < endChar && i < digitsLen; ++i) {
        if (separator && i > startChar) {
            bool sep;
            if (pointInWindow)
                sep = i < pointChar ? (pointChar - i) % 3 == 0
                                    : i > pointChar + 1 && (i - pointChar - 1) % 3 == 0;
            else
                sep = (i - startChar) % 3 == 0;
            if (sep)
                put(separator);
        }
        if (i == cursorChar)
            cursorPos = n;
        put(digits[i]);
    }
    put(' ');
    number[n] = 0;

    int t = 0;
    for (const char* p = number; *p && t < TOSTR_TEXT_LEN - 1; ++p)
        text[t++] = static_cast<unsigned char>(*p);
    const int numberLen = t;
    for (const UI_CHAR* p = pU[row].uint; p && *p && t < TOSTR_TEXT_LEN - 1; ++p)
        text[t++] = *p;
    text[t] = 0;

    if (cur && len && active) {
        if (cursorValid && cursorPos >= 0) {
            *cur = cursorPos;
            *len = 1 + (cut ? 128 : 0);
        } else if (!cursorValid) {
            *cur = numberLen;
            *len = t - numberLen;
        }
    }
    return text;
}
