// Expression evaluator: text -> samples against the same formula in C++,
// precedence, failures, malformed texts and the cached parse.
#include "Expression/Expression.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

static double Eval(const char* text, double x, bool* okOut = nullptr)
{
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
        const double step = (c.end - c.start) / (len - 1);
        for (int i = 0; i < len; ++i)
            ASSERT_FLOAT_EQ(out[i], static_cast<float>(c.f(c.start + i * step))) << c.text << " i=" << i;
    }
}

TEST(Expression, PrecedenceAndAssociativity)
{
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
    expPreOpt("- x*(-2)", norm, sizeof norm);
    EXPECT_STREQ(norm, "0-x*(0-2)");
}

TEST(Expression, MalformedTextsAreRefused)
{
    const char* texts[] = {"",      "+",     "2+",   "*3",     "sin",  "sin()", "(",     ")",
                           "()",    "x 2",   "2x",   "foo",    "foo(x)", "2*(x", "1+)*", "^^",
                           "X",     ".5",    "#",    "((((",   "x+(*)", "\xff\x80", "sin(x)cos(x)"};
    std::vector<float> out(64, 7.0f);
    for (const char* t : texts) {
        bool ok = true;
        EXPECT_EQ(Eval(t, 1.0, &ok), 0) << t;
        EXPECT_FALSE(ok) << t;
        std::fill(out.begin(), out.end(), 7.0f);
        EXPECT_EQ(CalcExpressionFloat(t, out.data(), 64, -1, 1), 0) << t;
        for (float v : out)
            ASSERT_EQ(v, 0.0f) << t;
    }
}

TEST(Expression, NonFiniteValuesFail)
{
    std::vector<float> out(5, 9.0f);
    // 1/x at x = 0 (the middle sample): earlier samples stay, the rest is 0.
    EXPECT_EQ(CalcExpressionFloat("1/x", out.data(), 5, -1, 1), 0);
    EXPECT_EQ(out, (std::vector<float>{-1, -2, 0, 0, 0}));
    EXPECT_EQ(CalcExpressionFloat("ln(x)", out.data(), 5, 0, 1), 0);
    EXPECT_EQ(CalcExpressionFloat("sqrt(x)", out.data(), 5, -1, 1), 0);
    EXPECT_EQ(CalcExpressionFloat("exp(x)", out.data(), 5, 0, 1000), 0);  // beyond float
    EXPECT_EQ(CalcExpressionFloat("x", out.data(), 0, 0, 1), 0);

    // One evaluation when start equals end; the samples stay 0.
    out.assign(5, 9.0f);
    EXPECT_EQ(CalcExpressionFloat("x+1", out.data(), 5, 2, 2), 1);
    EXPECT_EQ(out, std::vector<float>(5, 0.0f));
    EXPECT_EQ(CalcExpressionFloat("1/x", out.data(), 5, 0, 0), 0);
    EXPECT_EQ(CalcExpressionFloat("x", out.data(), 1, 0, 3), 1);  // one sample: x = start
    EXPECT_EQ(out[0], 0.0f);
}

TEST(Expression, TangentFailsOnlyAtPoles)
{
    for (double pole : {M_PI / 2, -M_PI / 2, 3 * M_PI / 2, 101 * M_PI / 2})
        EXPECT_TRUE(std::isnan(mytan(pole))) << pole;
    for (double x : {0.0, M_PI, -M_PI, 2 * M_PI, 1000 * M_PI, 1.0, 1.5707})
        EXPECT_NEAR(mytan(x), std::tan(x), 1e-9 * std::fmax(1, std::fabs(std::tan(x)))) << x;

    std::vector<float> out(8192);
    EXPECT_EQ(CalcExpressionFloat("tan(x)", out.data(), 8192, -M_PI, M_PI), 1);
    EXPECT_NEAR(out.back(), 0, 1e-6);
    EXPECT_EQ(CalcExpressionFloat("tan(x)", out.data(), 3, 0, M_PI), 0);  // samples pi/2
}

TEST(Expression, FunctionTable)
{
    const char* names[] = {"sin", "cos", "tan",  "sinc", "abs",  "lg",   "ln",  "sqrt", "acos",
                           "asin", "atan", "sinh", "tanh", "ceil", "cosh", "exp", "fabs", "floor"};
    for (int i = 0; i < 18; ++i) {
        EXPECT_STREQ(FunTable[i].name, names[i]);
        EXPECT_EQ(SearchFunForName(names[i]), &FunTable[i]);
        EXPECT_EQ(SearchFunForID(FunTable[i].ID), &FunTable[i]);
    }
    // IDs follow the alphabetical order of the first 16 names; lg and ln last.
    std::vector<std::string> sorted(names, names + 18);
    sorted.erase(std::find(sorted.begin(), sorted.end(), "lg"));
    sorted.erase(std::find(sorted.begin(), sorted.end(), "ln"));
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(SearchFunForName(sorted[i].c_str())->ID, 0x8000 + i) << sorted[i];
    EXPECT_EQ(SearchFunForName("lg")->ID, 0x8010);
    EXPECT_EQ(SearchFunForName("ln")->ID, 0x8011);
    EXPECT_EQ(SearchFunForName("SIN"), &FunEnumNull);
    EXPECT_EQ(SearchFunForID(0x8012), &FunEnumNull);
    EXPECT_EQ(FunEnumNull.fun(3.5), 3.5);
}

TEST(Expression, ParsedOncePerText)
{
    std::vector<float> out(16);
    ASSERT_EQ(CalcExpressionFloat("x*3", out.data(), 16, 0, 1), 1);
    const int parses = expr::ParseCount;
    EXPECT_EQ(CalcExpressionFloat("x*3", out.data(), 16, 0, 2), 1);
    EXPECT_EQ(CalcExpressionFloat(" x * 3", out.data(), 16, 0, 2), 1);  // same normalised text
    EXPECT_EQ(expr::ParseCount, parses);
    EXPECT_EQ(out[15], 6.0f);
    EXPECT_EQ(CalcExpressionFloat("x*4", out.data(), 16, 0, 2), 1);
    EXPECT_EQ(expr::ParseCount, parses + 1);
    EXPECT_EQ(out[15], 8.0f);
}

TEST(Expression, LongTextIsCut)
{
    std::string longText = "22";
    while (longText.size() < 200)
        longText += "+1";
    char norm[256];
    StdoutCapture captured;
    expPreOpt(longText.c_str(), norm, sizeof norm);
    EXPECT_EQ(captured.Take(), "cat cal point \r");
    EXPECT_EQ(std::strlen(norm), 128u);
    EXPECT_DOUBLE_EQ(Eval(norm, 0), 22 + 63);  // "22+1+...+1" of 128 characters

    // Each of 128 minus signs after "(" grows by a "0": the buffer still holds.
    std::string minus;
    for (int i = 0; i < 64; ++i)
        minus += "(-";
    StdoutCapture capturedMinus;
    expPreOpt((minus + "x").c_str(), norm, sizeof norm);
    EXPECT_EQ(capturedMinus.Take(), "cat cal point \r");
    EXPECT_EQ(std::strlen(norm), 192u);
    char small[8];
    expPreOpt("-x-x-x-x-x", small, sizeof small);
    EXPECT_STREQ(small, "0-x-x-x");
}
