// Expression evaluator: text -> samples against the same formula in C++,
// precedence, failures, malformed texts and the cached parse.
#include "Expression/Expression.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Runs one text through the same two steps as the sampler's reference further down: expPreOpt
// normalises it, expr parses the result, and resuat gives the value at a single x. okOut may be
// null when the caller needs only the value. A text that does not parse gives 0 with ok false, so
// 0 alone does not tell a failure from a real zero.
static double Eval(const char* text, double x, bool* okOut = nullptr)
{
    // Must hold the normalised text, which can be longer than the input because a "0" goes in
    // before a leading minus. LongTextIsCut measures 192 characters for 64 such signs.
    char norm[256];
    expPreOpt(text, norm, sizeof norm);
    expr e(norm);
    bool ok = false;
    const double v = e.resuat(x, ok);
    if (okOut)
        *okOut = ok;
    return v;
}

TEST(Expression, SamplesMatchTheFormula)
{
    struct Case {
        const char* text;
        double start, end;
        // The same formula in C++. A leading minus is written as 0 - x here, since that is what
        // the normaliser turns it into.
        std::function<double(double)> f;
    } cases[] = {
        {"2*sin(x)+1", -M_PI, M_PI, [](double x) { return 2 * std::sin(x) + 1; }},
        {"sin(x)^2", 0, 6, [](double x) { return std::sin(x) * std::sin(x); }},
        {"1+2*x^3/4-5", -2, 2, [](double x) { return 1 + 2 * std::pow(x, 3) / 4 - 5; }},
        {"x-1-2", 0, 1, [](double x) { return x - 1 - 2; }},
        {"(x+1)*(x-1)", -3, 3, [](double x) { return (x + 1) * (x - 1); }},
        {"-x", -1, 1, [](double x) { return 0 - x; }},
        {"-x^2", -1, 1, [](double x) { return 0 - x * x; }},
        {"3*(-x)", -1, 1, [](double x) { return 3 * (0 - x); }},
        {"x^0.5", 0, 4, [](double x) { return std::pow(x, 0.5); }},
        {" 2 * x + 123.25 ", 0, 1, [](double x) { return 2 * x + 123.25; }},
        {"sin(cos(x))*exp(-x)", -1, 1, [](double x) { return std::sin(std::cos(x)) * std::exp(0 - x); }},
        {"sin(x)", -9, 9, [](double x) { return std::sin(x); }},
        {"cos(x)", -9, 9, [](double x) { return std::cos(x); }},
        {"tan(x)", -1.5, 1.5, [](double x) { return std::tan(x); }},
        {"sinc(x)", -6, 6, [](double x) { return x == 0 ? 1 : std::sin(x) / x; }},
        {"abs(x)", -2, 2, [](double x) { return std::fabs(x); }},
        {"lg(x)", 0.1, 100, [](double x) { return std::log10(x); }},
        {"ln(x)", 0.1, 100, [](double x) { return std::log(x); }},
        {"sqrt(x)", 0, 9, [](double x) { return std::sqrt(x); }},
        {"acos(x)", -1, 1, [](double x) { return std::acos(x); }},
        {"asin(x)", -1, 1, [](double x) { return std::asin(x); }},
        {"atan(x)", -9, 9, [](double x) { return std::atan(x); }},
        {"sinh(x)", -3, 3, [](double x) { return std::sinh(x); }},
        {"tanh(x)", -3, 3, [](double x) { return std::tanh(x); }},
        {"ceil(x)", -3, 3, [](double x) { return std::ceil(x); }},
        {"cosh(x)", -3, 3, [](double x) { return std::cosh(x); }},
        {"exp(x)", -3, 3, [](double x) { return std::exp(x); }},
        {"fabs(x)", -3, 3, [](double x) { return std::fabs(x); }},
        {"floor(x)", -3, 3, [](double x) { return std::floor(x); }},
    };
    const int len = 1001;  // odd: the middle sample of a symmetric range is 0
    std::vector<float> out(len);
    for (const auto& c : cases) {
        ASSERT_EQ(CalcExpressionFloat(c.text, out.data(), len, c.start, c.end), 1) << c.text;
        // Dividing by len - 1 puts samples on both ends: 0 .. 4 with 1001 samples has a step of
        // 0.004, and sample 1000 lies at 4.
        const double step = (c.end - c.start) / (len - 1);
        for (int i = 0; i < len; ++i)
            ASSERT_FLOAT_EQ(out[i], static_cast<float>(c.f(c.start + i * step))) << c.text << " i=" << i;
    }
}

TEST(Expression, PrecedenceAndAssociativity)
{
    // Each row would give another value under a different grouping. 2^3^2 is 2^(3^2) = 512, not
    // 8^2 = 64; 8/4/2 is (8/4)/2 = 1, not 4; -2^2 becomes 0-2^2 = -4, not 4. In 1.5.5 the second
    // point is dropped and its digit kept, giving 1.55.
    struct Case {
        const char* text;
        double x, value;
    } cases[] = {
        {"2^3^2", 0, 512},   {"8/4/2", 0, 1},      {"2*3+4", 0, 10},    {"2+3*4", 0, 14},
        {"(2+3)*4", 0, 20},  {"2*3^2", 0, 18},     {"-2^2", 0, -4},     {"(-x)", 3, -3},
        {"10-2-3", 0, 5},    {"(x^2)^0.5", 4, 4},    {"123.25", 0, 123.25}, {"1.5.5", 0, 1.55},
        {"2foo(x)", 7, 2},   // an unknown word is a binary operator giving its left operand
        {"sin(0)+cos(0)*3", 0, 3},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_DOUBLE_EQ(Eval(c.text, c.x, &ok), c.value) << c.text;
        EXPECT_TRUE(ok) << c.text;
    }
    char norm[256];
    // Spaces go, and a minus at the start or after "(" gets a "0" in front. The sign thereby
    // becomes an ordinary subtraction and takes its precedence.
    expPreOpt("- x*(-2)", norm, sizeof norm);
    EXPECT_STREQ(norm, "0-x*(0-2)");
}

TEST(Expression, MalformedTextsAreRefused)
{
    // Covers missing operands, open or stray brackets, two operands without an operator, unknown
    // words, an upper-case X and bytes outside ASCII. All must fail in both the single-point and
    // the sampled form.
    const char* texts[] = {"",      "+",     "2+",   "*3",     "sin",  "sin()", "(",     ")",
                           "()",    "x 2",   "2x",   "foo",    "foo(x)", "2*(x", "1+)*", "^^",
                           "X",     ".5",    "#",    "((((",   "x+(*)", "\xff\x80", "sin(x)cos(x)"};
    std::vector<float> out(64, 7.0f);
    for (const char* t : texts) {
        // Starts true so that a call which leaves the flag untouched is caught.
        bool ok = true;
        EXPECT_EQ(Eval(t, 1.0, &ok), 0) << t;
        EXPECT_FALSE(ok) << t;
        // Refilled for each text: the zeros checked below must come from this call and not from
        // the one before.
        std::fill(out.begin(), out.end(), 7.0f);
        EXPECT_EQ(CalcExpressionFloat(t, out.data(), 64, -1, 1), 0) << t;
        for (float v : out)
            ASSERT_EQ(v, 0.0f) << t;
    }
}

TEST(Expression, NonFiniteValuesFail)
{
    // Five samples over -1 .. 1 lie at -1, -0.5, 0, 0.5 and 1, so 1/x gives -1 and -2 and then
    // fails at index 2. Indices 3 and 4 stay 0 although 1/x has a value there.
    std::vector<float> out(5, 9.0f);
    // 1/x at x = 0 (the middle sample): earlier samples stay, the rest is 0.
    EXPECT_EQ(CalcExpressionFloat("1/x", out.data(), 5, -1, 1), 0);
    EXPECT_EQ(out, (std::vector<float>{-1, -2, 0, 0, 0}));
    // Fails on its first sample, where ln(0) is minus infinity; the next line fails there too,
    // with the root of -1.
    EXPECT_EQ(CalcExpressionFloat("ln(x)", out.data(), 5, 0, 1), 0);
    EXPECT_EQ(CalcExpressionFloat("sqrt(x)", out.data(), 5, -1, 1), 0);
    // The step is 250, and exp(250) is about 1e108: finite as a double, but above the largest
    // float, about 3.4e38. The limit is therefore that of the output type.
    EXPECT_EQ(CalcExpressionFloat("exp(x)", out.data(), 5, 0, 1000), 0);  // beyond float
    EXPECT_EQ(CalcExpressionFloat("x", out.data(), 0, 0, 1), 0);

    // One evaluation when start equals end; the samples stay 0.
    out.assign(5, 9.0f);
    EXPECT_EQ(CalcExpressionFloat("x+1", out.data(), 5, 2, 2), 1);
    EXPECT_EQ(out, std::vector<float>(5, 0.0f));
    // A range of one point is still evaluated, so a failure there is reported even though no
    // sample would be stored.
    EXPECT_EQ(CalcExpressionFloat("1/x", out.data(), 5, 0, 0), 0);
    // A single sample has no step to divide out, since len - 1 is 0; the end value 3 plays no
    // part.
    EXPECT_EQ(CalcExpressionFloat("x", out.data(), 1, 0, 3), 1);  // one sample: x = start
    EXPECT_EQ(out[0], 0.0f);
}

TEST(Expression, TangentFailsOnlyAtPoles)
{
    // M_PI / 2 is only the double nearest to the pole, so std::tan gives a huge finite number
    // there. mytan has to recognise the pole itself and return NaN, which the samplers then treat
    // as a failure.
    for (double pole : {M_PI / 2, -M_PI / 2, 3 * M_PI / 2, 101 * M_PI / 2})
        EXPECT_TRUE(std::isnan(mytan(pole))) << pole;
    // Multiples of pi must not be taken for poles, nor must 1.5707, which is about 1e-4 short of
    // one and has a tangent near 1e4. The tolerance is relative for large values and absolute
    // below 1.
    for (double x : {0.0, M_PI, -M_PI, 2 * M_PI, 1000 * M_PI, 1.0, 1.5707})
        EXPECT_NEAR(mytan(x), std::tan(x), 1e-9 * std::fmax(1, std::fabs(std::tan(x)))) << x;

    std::vector<float> out(8192);
    // Poles lie at 1/4 and 3/4 of this range. With 8191 steps, an odd number, no sample falls on
    // either, so the whole table is valid.
    EXPECT_EQ(CalcExpressionFloat("tan(x)", out.data(), 8192, -M_PI, M_PI), 1);
    EXPECT_NEAR(out.back(), 0, 1e-6);
    EXPECT_EQ(CalcExpressionFloat("tan(x)", out.data(), 3, 0, M_PI), 0);  // samples pi/2
}

TEST(Expression, FunctionTable)
{
    // In table order, which differs from the order of the IDs checked further down.
    const char* names[] = {"sin", "cos", "tan",  "sinc", "abs",  "lg",   "ln",  "sqrt", "acos",
                           "asin", "atan", "sinh", "tanh", "ceil", "cosh", "exp", "fabs", "floor"};
    for (int i = 0; i < 18; ++i) {
        EXPECT_STREQ(FunTable[i].name, names[i]);
        // Compares addresses: both searches return the table's own entry, not a copy.
        EXPECT_EQ(SearchFunForName(names[i]), &FunTable[i]);
        EXPECT_EQ(SearchFunForID(FunTable[i].ID), &FunTable[i]);
    }
    // IDs follow the alphabetical order of the first 16 names; lg and ln last.
    std::vector<std::string> sorted(names, names + 18);
    // Without lg and ln the sorted names line up with consecutive IDs, from abs at 0x8000 to tanh
    // at 0x800F. A function added in the middle of the alphabet would shift those after it.
    sorted.erase(std::find(sorted.begin(), sorted.end(), "lg"));
    sorted.erase(std::find(sorted.begin(), sorted.end(), "ln"));
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(SearchFunForName(sorted[i].c_str())->ID, 0x8000 + i) << sorted[i];
    EXPECT_EQ(SearchFunForName("lg")->ID, 0x8010);
    EXPECT_EQ(SearchFunForName("ln")->ID, 0x8011);
    // A failed search gives the address of FunEnumNull rather than a null pointer, and names are
    // case-sensitive. Its function returns its argument unchanged, so the result can be called
    // without a check.
    EXPECT_EQ(SearchFunForName("SIN"), &FunEnumNull);
    // One past the last ID, 0x8011.
    EXPECT_EQ(SearchFunForID(0x8012), &FunEnumNull);
    EXPECT_EQ(FunEnumNull.fun(3.5), 3.5);
}

TEST(Expression, ParsedOncePerText)
{
    std::vector<float> out(16);
    ASSERT_EQ(CalcExpressionFloat("x*3", out.data(), 16, 0, 1), 1);
    // The counter is shared by all expr objects and other tests may have raised it, so only
    // differences from this value mean anything. An expr built between here and the checks could
    // disturb them.
    const int parses = expr::ParseCount;
    EXPECT_EQ(CalcExpressionFloat("x*3", out.data(), 16, 0, 2), 1);
    EXPECT_EQ(CalcExpressionFloat(" x * 3", out.data(), 16, 0, 2), 1);  // same normalised text
    EXPECT_EQ(expr::ParseCount, parses);
    // The last x is 2, so 6 shows that the reused parse was evaluated over the new range and not
    // over 0 .. 1.
    EXPECT_EQ(out[15], 6.0f);
    EXPECT_EQ(CalcExpressionFloat("x*4", out.data(), 16, 0, 2), 1);
    EXPECT_EQ(expr::ParseCount, parses + 1);
    EXPECT_EQ(out[15], 8.0f);
}

TEST(Expression, LongTextIsCut)
{
    // Two digits at the start make the cut at 128 fall after a whole "+1": 2 + 63 * 2 = 128. With
    // one digit the cut would leave a trailing "+", which does not parse.
    std::string longText = "22";
    while (longText.size() < 200)
        longText += "+1";
    char norm[256];
    StdoutCapture captured;
    expPreOpt(longText.c_str(), norm, sizeof norm);
    EXPECT_EQ(captured.Take(), "cat cal point \r");
    EXPECT_EQ(std::strlen(norm), 128u);
    // The text is normalised a second time inside Eval; at exactly 128 characters it passes
    // through whole, and the sum is 85.
    EXPECT_DOUBLE_EQ(Eval(norm, 0), 22 + 63);  // "22+1+...+1" of 128 characters

    // Each of 128 minus signs after "(" grows by a "0": the buffer still holds.
    std::string minus;
    // 64 pairs make 128 characters, and the "x" added below is the 129th, which is cut and causes
    // the message. Each of the 64 minus signs gains a "0", giving 128 + 64 = 192.
    for (int i = 0; i < 64; ++i)
        minus += "(-";
    StdoutCapture capturedMinus;
    expPreOpt((minus + "x").c_str(), norm, sizeof norm);
    EXPECT_EQ(capturedMinus.Take(), "cat cal point \r");
    EXPECT_EQ(std::strlen(norm), 192u);
    char small[8];
    // The output size is respected as well: 8 bytes take 7 characters and the terminating zero.
    expPreOpt("-x-x-x-x-x", small, sizeof small);
    EXPECT_STREQ(small, "0-x-x-x");
}

// Sampling as one point at a time does it: the reference for the block
// evaluation. The first point that fails ends it; later samples stay 0.
static int SamplePointByPoint(const char* text, float* out, int len, double start, double end)
{
    char norm[256];
    expPreOpt(text, norm, sizeof norm);
    expr e(norm);
    if (len <= 0)
        return 0;
    // Clears only len samples. The caller compares the whole buffer, so anything past len must
    // keep its old content.
    std::fill(out, out + len, 0.0f);
    // The range is tested on the double, before the conversion, because converting a value outside
    // the float range is undefined in C++.
    const auto usable = [](double v, bool ok) { return ok && std::isfinite(v) && std::fabs(v) <= FLT_MAX; };
    bool ok = false;
    // One evaluation decides the result, and its value is not stored.
    if (start == end) {
        const double v = e.resuat(start, ok);
        return usable(v, ok) ? 1 : 0;
    }
    const double step = len < 2 ? 0 : (end - start) / (len - 1);
    for (int i = 0; i < len; ++i) {
        // x is computed from the index, not by adding up steps, so rounding does not build up. The
        // results are compared bit for bit, so another way of forming x could already break the
        // match.
        const double v = e.resuat(start + i * step, ok);
        if (!usable(v, ok))
            return 0;
        out[i] = static_cast<float>(v);
    }
    return 1;
}

TEST(Expression, BlocksGiveThePointValues)
{
    struct Case {
        const char* text;
        double start, end;
    } cases[] = {
        // The benchmark's expressions and other wave shapes.
        {"2*sin(x)+x^2", 1, 10},
        {"sin(x)*cos(3*x)", 1, 10},
        {"(x^2/sin(2*3.14159/x))-x/2", 1, 10},
        {"sin(x)+sin(3*x)/3+sin(5*x)/5", -M_PI, M_PI},
        {"2*sin(x)+1", -M_PI, M_PI},
        {"sin(x)^2-cos(x)^2", 0, 6},
        {"sin(x)^3", -4, 4},
        {"cos(3*x)^0.5", 0, 2},  // negative bases fail part-way
        {"sin(cos(x))*exp(-x)", -1, 1},
        {"abs(sin(x))-0.5", -7, 7},
        {"tan(sin(x))", -7, 7},
        {"sin(x)/x", -1, 1},  // 0/0 at the middle point of odd lengths
        {"sinc(x)", -6, 6},
        {"sin(x)-sin(x)", 0, 6},
        {"1/(sin(x)-sin(x))", 0, 6},
        {"sin(x)/(x-3.14159265358979)", 3, 3.3},
        {"sin(x*1000000)", 0, 10},  // beyond the reduced range
        {"cos(x)*340282346638528859811704183484516925440", -0.01, 0.01},
        {"sin(x)*1e30*1e30", 0, 1},
        {"cos(x)^2+sin(x)^2-1", -100, 100},
        {"sin(x)*sin(x)*sin(x)*sin(x)*sin(x)*sin(x)*sin(x)*sin(x)", 0, 20},
        {"1+x*(2+x*(3+x*(4+x*(5+x))))", -3, 3},
        {"x^x", 0, 3},
        // Domain edges and failures.
        {"tan(x)", -1.5, 1.5},
        {"tan(x)", 0, 4},
        {"1/x", -1, 1},
        {"sqrt(x)", -1, 1},
        {"sqrt(x)", 0, 4},
        {"ln(x)", 0, 1},
        {"lg(x)", 1e-3, 1e3},
        {"asin(x)", -1.5, 1.5},
        {"acos(x)", -1, 1},
        {"exp(x)", 80, 100},  // crosses the float range part-way
        {"exp(x)", 700, 720},  // crosses the double range
        {"sinh(x)*cosh(x)", -50, 50},
        {"floor(x)+ceil(x)", -3, 3},
        {"2foo(x)", 0, 1},
        {"x+", 0, 1},
        {"", 0, 1},
        {"7", 0, 1},
        {"x", -1, 1},
        // Large and out-of-range arguments, values near 0 and near a pole.
        {"sin(x)*cos(x)", -1e5, 1e5},
        {"sin(x)+cos(x)", 999990, 1000010},
        {"1/sin(x)", -0.1, 0.1},
        {"1/sin(x)", 3.1, 3.2},
        {"sin(x)^2+cos(x)^2", -50, 50},
        {"sin(x)/cos(x)-sin(x)", -1.6, 1.6},
        {"sin(sin(sin(x)))*cos(cos(x)/3)", -9, 9},
        {"(sin(x)*1000000-x)/1000000", -3, 3},
        {"sin(x)^2^2", -2, 2},
        {"sin(x)^x", 0, 3},
        {"sin(x)*0", -1, 1},  // zeros of either sign
        {"0-sin(x)*0", -7, 7},
        {"sin(x)*0+0.5000000298023223876953125", -1, 1},  // halfway between two floats
    };
    // 1001 puts a sample in the middle of a symmetric range, 64 and 65 differ by a single leftover
    // sample, 2 takes just the ends, 1 has no step and 0 must fail without writing.
    const int lengths[] = {8192, 1001, 64, 65, 127, 2, 1, 0};
    std::vector<float> got(8192), want(8192);
    for (const auto& c : cases)
        for (int len : lengths) {
            SCOPED_TRACE(testing::Message() << c.text << " [" << c.start << ", " << c.end << "] len " << len);
            // Both buffers get the same filler over their full 8192 samples, so a write past len
            // shows up in the comparison.
            std::fill(got.begin(), got.end(), 5.0f);
            std::fill(want.begin(), want.end(), 5.0f);
            const int r = CalcExpressionFloat(c.text, got.data(), len, c.start, c.end);
            ASSERT_EQ(r, SamplePointByPoint(c.text, want.data(), len, c.start, c.end));
            // Comparing bytes is stricter than ==: it tells -0 from 0 and allows no difference in
            // rounding.
            ASSERT_EQ(std::memcmp(got.data(), want.data(), sizeof(float) * got.size()), 0);
        }
    // One value, start equal to end.
    for (const auto& c : cases)
        EXPECT_EQ(CalcExpressionFloat(c.text, got.data(), 8, c.end, c.end),
                  SamplePointByPoint(c.text, want.data(), 8, c.end, c.end)) << c.text;
}

TEST(Expression, BlockFormOfTheTree)
{
    // The tree's block form against its point form, bit for bit, with NaN and
    // infinity among the values; a text that did not parse gives 0 and not Ok.
    std::vector<double> x(200), out(200);
    for (int i = 0; i < 200; ++i)
        x[i] = -5 + 0.05 * i;
    // The sum above may miss 0 by a rounding error; an exact 0 is needed to reach the infinity of
    // 1/x and the special point of sinc.
    x[100] = 0;
    for (const char* text : {"1/x", "ln(x)*x", "tan(x)", "x^0.5-x", "2*sin(x)+x^2", "x", "3", "sinc(x)"}) {
        char norm[256];
        expPreOpt(text, norm, sizeof norm);
        expr e(norm);
        bool ok = false;
        // Here ok says only that the text parsed: 1/x passes although one of its values is
        // infinite. Callers must check the values for themselves, as the samplers do.
        e.resuat(x.data(), out.data(), 200, ok);
        ASSERT_TRUE(ok) << text;
        for (int i = 0; i < 200; ++i) {
            bool pointOk = false;
            const double v = e.resuat(x[i], pointOk);
            // NaN does not equal itself, so the values are compared by their bytes.
            ASSERT_EQ(std::memcmp(&v, &out[i], sizeof v), 0) << text << " x=" << x[i];
        }
    }
    // Handed over without expPreOpt, which is possible because the text is already in normalised
    // form.
    expr bad("2+");
    bool ok = true;
    out.assign(200, 1.0);
    bad.resuat(x.data(), out.data(), 200, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, std::vector<double>(200, 0.0));
}

TEST(Expression, PolynomialSineStaysWithinItsBound)
{
    // Over the reduced range, against the C library: the largest distance
    // stays well inside the bound the block evaluation relies on.
    std::srand(3);
    const int n = 1 << 16;
    std::vector<double> a(n), s(n), c(n);
    for (double range : {1.0, 10.0, 1000.0, EXPR_TRIG_RANGE}) {
        // Maps 0 .. RAND_MAX onto -range .. range.
        for (int i = 0; i < n; ++i)
            a[i] = (2.0 * std::rand() / RAND_MAX - 1) * range;
        // Fixed points replace the first four random ones, so that zero, pi/4, -pi/2 and the very
        // limit of the reduced range are tested in each pass, even when range is small.
        a[0] = 0;
        a[1] = M_PI / 4;
        a[2] = -M_PI / 2;
        a[3] = EXPR_TRIG_RANGE;
        // The last argument selects sine when false and cosine when true. Both calls read the same
        // angles, and one worst distance covers the two.
        BlockSinCos(a.data(), s.data(), n, false);
        BlockSinCos(a.data(), c.data(), n, true);
        double worst = 0;
        for (int i = 0; i < n; ++i)
            worst = std::max({worst, std::fabs(s[i] - std::sin(a[i])), std::fabs(c[i] - std::cos(a[i]))});
        // Only a quarter of the bound may be used. A change to the polynomial that exceeds this
        // fails here before it reaches the bound itself.
        EXPECT_LT(worst, EXPR_TRIG_ERROR / 4) << range;
    }
}
