// Benchmark: the expression evaluator against muparser, 8192 points per
// table. Each side parses once and then evaluates the whole table (muparser
// point by point, as a caller of it ordinarily does); the two sides run
// alternately and the minimum of many runs is kept, so that the ratio comes
// from one run under the same load. Beside the times, the instructions of
// one table under callgrind (the benchmark runs itself once per case under
// valgrind; "n/a" without valgrind).
#include "BenchCommon.h"
#include "Expression/Expression.h"

#include <muParser.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

static const int kLen = 8192;
static const int kReps = BenchCount(1000, 2);
static const double kStart = 1.0;
static const double kEnd = 10.0;
static const char* const kTexts[] = {"2*sin(x)+x^2", "sin(x)*cos(3*x)", "(x^2/sin(2*3.14159/x))-x/2"};

// Both sides of one expression, parsed.
struct Sides {
    explicit Sides(const char* t) : text(t), ours(kLen), theirs(kLen)
    {
        p.DefineVar("x", &x);
        p.SetExpr(text);
        RunMu();
    }
    bool RunOurs() { return CalcExpressionFloat(text, ours.data(), kLen, kStart, kEnd) == 1; }
    void RunMu()
    {
        const double step = (kEnd - kStart) / (kLen - 1);
        for (int i = 0; i < kLen; ++i) {
            x = kStart + i * step;
            theirs[i] = static_cast<float>(p.Eval());
        }
    }
    const char* text;
    std::vector<float> ours, theirs;
    mu::Parser p;
    double x = 0;
};

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0) {
        const int i = std::atoi(argv[2]);
        if (i < 0 || i >= static_cast<int>(sizeof kTexts / sizeof kTexts[0]))
            return 2;
        Sides s(kTexts[i]);
        const bool ours = std::strcmp(argv[3], "ours") == 0;
        s.RunOurs();  // parsed before the counted run
        krv_bench_measured([&] {
            if (ours)
                s.RunOurs();
            else
                s.RunMu();
        });
        return 0;
    }

    int status = 0;
    std::printf("per point; the two sides alternating, minimum of %d runs each;\n"
                "instructions of one table of %d points under callgrind\n",
                kReps, kLen);
    std::printf("%-28s %8s %8s %7s %10s %10s %7s\n", "expression", "ours ns", "mu ns", "ratio",
                "ours ins", "mu ins", "ratio");
    for (size_t t = 0; t < sizeof kTexts / sizeof kTexts[0]; ++t) {
        Sides s(kTexts[t]);
        if (!s.RunOurs()) {
            std::printf("%s: evaluation failed\n", s.text);
            return 1;
        }
        float maxDiff = 0;
        for (int i = 0; i < kLen; ++i)
            maxDiff = std::max(maxDiff, std::abs(s.ours[i] - s.theirs[i]) / std::max(1.0f, std::abs(s.theirs[i])));
        if (maxDiff > 1e-5f) {
            std::printf("%s: results differ by %g\n", s.text, maxDiff);
            status = 1;
        }
        double tOurs, tMu;
        AlternateMinNs(
            kReps, [] {}, [&] { s.RunOurs(); }, [] {}, [&] { s.RunMu(); }, &tOurs, &tMu);
        const std::string index = std::to_string(t);
        const long long iOurs = CallgrindInstructions(argv[0], {"--once", index, "ours"});
        const long long iMu = CallgrindInstructions(argv[0], {"--once", index, "mu"});
        std::printf("%-28s %8.2f %8.2f %7.3f %10s %10s %7s\n", s.text, tOurs / kLen, tMu / kLen, tOurs / tMu,
                    CountText(iOurs).c_str(), CountText(iMu).c_str(), CountRatio(iOurs, iMu).c_str());
    }
    return status;
}
