// Numeric core of parameter entry: the value formatter, rounding against a
// decimal reference, the leading-digit exponent and the knob step.
#include "App/Units.h"
#include "ParamStruct/NumCore.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const UI_CHAR* s)
{
    std::string out;
    for (; s && *s; ++s) {
        const char32_t c = *s;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Decimal rounding of a decimal literal at the digit 10^bit, halves away from
// zero, done on the digits themselves.
std::string DecimalRound(const std::string& literal, int bit)
{
    bool neg = literal[0] == '-';
    std::string s = neg ? literal.substr(1) : literal;
    size_t point = s.find('.');
    std::string ip = point == std::string::npos ? s : s.substr(0, point);
    std::string fp = point == std::string::npos ? "" : s.substr(point + 1);
    // Work on one integer of all digits down to 10^-F.
    const int F = 30;
    fp.resize(F, '0');
    std::string digits = ip + fp;  // value = digits * 10^-F
    const int keep = static_cast<int>(digits.size()) - (F + bit);  // digits kept
    std::string kept = keep > 0 ? digits.substr(0, keep) : "0";
    const char next = keep >= 0 && keep < static_cast<int>(digits.size()) ? digits[keep] : '0';
    if (next >= '5') {
        int i = static_cast<int>(kept.size()) - 1;
        while (i >= 0 && kept[i] == '9')
            kept[i--] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[i];
    }
    // kept * 10^bit as a literal.
    std::string out = kept;
    if (bit >= 0)
        out += std::string(bit, '0');
    else {
        const int d = -bit;
        if (static_cast<int>(out.size()) <= d)
            out.insert(0, d - out.size() + 1, '0');
        out.insert(out.size() - d, ".");
    }
    return (neg ? "-" : "") + out;
}

}  // namespace

TEST(NumCore, ToStrTable)
{
    struct Case {
        double value;
        int type, length, minbit, active, cursor;
        char sep;
        const char* text;
        int cur, len;
    } cases[] = {
        {1000, UintFre, 9, -6, 0, 0, ',', "1.000,000,00 kHz", 0, 0},
        {0, UintFre, 9, -6, 0, 0, ',', "0 µHz", 0, 0},
        {0.5, UintFre, 9, -6, 0, 0, ',', "500.000 mHz", 0, 0},
        {-2.5, UintVoltage, 4, -3, 0, 0, ',', "-2.500 V", 0, 0},
        {25e6, UintFre, 9, -6, 0, 0, ',', "25.000,000 MHz", 0, 0},  // MHz: one digit fewer
        {1234567, UintNum, 10, 0, 0, 0, ',', "1.234,567 M", 0, 0},
        {1000, UintFre, 9, -6, 0, 0, 0, "1.00000000 kHz", 0, 0},
        // The cursor on the hertz digit: third decimal of kHz.
        {1000, UintFre, 9, -6, 1, 0, ',', "1.000,000,00 kHz", 4, 1},
        // The cursor under the last digit: the unit is highlighted.
        {1000, UintFre, 9, -6, 1, -7, ',', "1.000,000,00 kHz", 13, 3},
        // The cursor on the lowest digit of a value longer than the window:
        // the window is cut on the left.
        {12345.678, UintFre, 9, -6, 1, -6, ',', "345,678,000 kHz", 10, 129},
        {-12345.678, UintFre, 9, -6, 1, -6, ',', "-345,678,000 kHz", 11, 129},
        {1.23456789, UintFre, 9, -3, 0, 0, ',', "1.235 Hz", 0, 0},  // rounded to minbit
        {5, 99, 9, -6, 0, 0, ',', "", 0, 0},                          // no unit table
        // Far beyond the digits a limit allows: the leading digits, or with
        // the cursor on the lowest digit the window that holds it.
        {1e300, UintFre, 9, -6, 0, 0, ',', "100,000,00 MHz", 0, 0},
        {1e300, UintFre, 9, -6, 1, -6, ',', "000,000,00 MHz", 9, 129},
    };
    for (const Case& c : cases) {
        int cur = -1, len = -1;
        const std::string text = Utf8(ToStr(c.value, c.type, c.length, c.minbit, c.active, c.cursor,
                                            &cur, &len, c.sep));
        EXPECT_EQ(text, c.text) << c.value << " cursor " << c.cursor;
        EXPECT_EQ(cur, c.cur) << c.value << " cursor " << c.cursor;
        EXPECT_EQ(len, c.len) << c.value << " cursor " << c.cursor;
    }
}

// Far beyond any limit and at the ends of its arguments the formatter stays
// inside its buffers: a terminated text that fits, its highlight inside it.
TEST(NumCore, ToStrBoundsForAnyArguments)
{
    const double values[] = {1e300, -1e300, 1e59, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN,
                             NAN, INFINITY, -INFINITY, 0};
    const int minbits[] = {INT_MIN, INT8_MIN, -6, 0, INT8_MAX, INT_MAX};
    const int cursors[] = {INT_MIN, -7, -6, 0, 308, INT_MAX};
    const int lengths[] = {INT_MIN, 0, 9, UINT8_MAX, INT_MAX};
    for (double v : values)
        for (int minbit : minbits)
            for (int cursor : cursors)
                for (int length : lengths)
                    for (int active : {0, 1}) {
                        int cur = -1, len = -1;
                        const UI_CHAR* t =
                            ToStr(v, UintFre, length, minbit, active, cursor, &cur, &len, ',');
                        const std::u32string text(t);
                        ASSERT_LT(text.size(), 128u) << v << " " << minbit << " " << cursor;
                        EXPECT_GE(cur, 0);
                        EXPECT_LE(cur + (len & 127), static_cast<int>(text.size()))
                            << v << " minbit " << minbit << " cursor " << cursor;
                    }
}

TEST(NumCore, RoundingBitAgainstDecimalReference)
{
    const char* values[] = {"0.15",     "2.5",      "-2.5",      "1234.5678", "-1234.5678",
                            "999.9995", "0.0005",   "-0.0005",   "1250",      "-1250",
                            "0.125",    "12.3449",  "7.77777",   "99999.5",   "0.000001",
                            "3.14159",  "-0.04999", "123456789", "2.675",     "1.0000005",
                            "1.005",    "0.285",    "1.255",     "-8.345",    "4.35"};
    for (const char* v : values)
        for (int bit = -6; bit <= 3; ++bit) {
            const std::string ref = DecimalRound(v, bit);
            EXPECT_EQ(roundingBit(std::strtod(v, nullptr), bit), std::strtod(ref.c_str(), nullptr))
                << v << " at 10^" << bit << " -> " << ref;
        }
}

TEST(NumCore, MaxBitTable)
{
    struct { double v; int bit; } cases[] = {
        {1, 0},       {9.99, 0},    {10, 1},      {999.999, 2}, {1000, 3},   {0.001, -3},
        {1e-6, -6},   {0.5, -1},    {-250, 2},    {25e6, 7},    {1.5e300, 300},
        {0, 0},       {1e-41, 0},   {HUGE_VAL, 0}, {-HUGE_VAL, 0}, {DBL_MAX, 308},
    };
    for (auto& c : cases) EXPECT_EQ(GetMaxBit(c.v), c.bit) << c.v;
}

TEST(NumCore, Powers)
{
    EXPECT_EQ(GetSi64Power10(0), 1);
    EXPECT_EQ(GetSi64Power10(-3), 1000);
    EXPECT_EQ(GetSi64Power10(25), Si64Power10[18]);
    EXPECT_EQ(POWER64(-6), 1e-6);
    EXPECT_EQ(POWER64(9), 1e9);
    EXPECT_EQ(dvLimitRang(1, 5, 7), 5);
    EXPECT_EQ(dvLimitRang(1, 5, -7), 1);
}

TEST(NumCore, KnobStepTable)
{
    // max 25 MHz, min 1 µHz, step unit 10^-6
    struct Case {
        const char* name;
        double value;
        int bit, step;
        double expect;
        bool changed;
    } cases[] = {
        {"digit up", 21e6, 6, 1, 22e6, true},
        {"past max by more than a unit: refused", 21e6, 7, 1, 21e6, false},
        {"at max stays", 25e6, 6, 1, 25e6, false},
        {"overshoot below a unit snaps", 25e6 - 5e-7, 0, 1, 25e6, true},
        {"down below min by more than a unit: refused", 0.05, -1, -1, 0.05, false},
        {"a burst past min takes the steps that fit", 0.5, -1, -6, 0.1, true},
        {"a burst past max stops at it", 21e6, 6, 7, 25e6, true},
        {"at min stays", 1e-6, -6, -1, 1e-6, false},
        {"within a unit of min snaps", 1.5e-6, -6, -1, 1e-6, true},
        {"borrow across digits", 1000, 0, -1, 999, true},
        {"carry across digits", 999, 0, 1, 1000, true},
        {"several steps", 1000, 2, 3, 1300, true},
        {"decade up", 1000, -7, 1, 10000, true},
        {"decade down", 1000, -7, -1, 100, true},
        {"decade past max refused", 1e7, -7, 1, 1e7, false},
        {"decade down 3", 1000, -7, -3, 1, true},
        {"decade up 3, the last past max refused", 1e5, -7, 3, 1e7, true},
        {"division of less than half a unit refused", 4e-7, -7, -1, 4e-7, false},
        {"step 0", 1000, 0, 0, 1000, false},
    };
    for (const Case& c : cases) {
        double v = c.value;
        EXPECT_EQ(AddF64Data(&v, 25e6, 1e-6, -6, c.bit, c.step), c.changed) << c.name;
        EXPECT_DOUBLE_EQ(v, c.expect) << c.name;
    }
}
