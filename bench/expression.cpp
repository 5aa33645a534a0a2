// Benchmark: the expression evaluator against muparser, 8192 points per
// table. Each side parses once and then evaluates the whole table in one
// pass; the best of many runs is kept. Prints ours/muparser per expression.
#include "Expression/Expression.h"

#include <muParser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

static const int kLen = 8192;
static const int kRuns = 1000;
static const double kStart = 1.0;
static const double kEnd = 10.0;

// Best times of two runs, measured alternately so that both see the same load.
template <typename A, typename B>
static void BestNs(A&& a, B&& b, double* ta, double* tb)
{
    *ta = *tb = 1e30;
    for (int r = 0; r < kRuns; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        a();
        const auto t1 = std::chrono::steady_clock::now();
        b();
        const auto t2 = std::chrono::steady_clock::now();
        *ta = std::min(*ta, std::chrono::duration<double, std::nano>(t1 - t0).count());
        *tb = std::min(*tb, std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
}

int main()
{
    const char* texts[] = {"2*sin(x)+x^2", "sin(x)*cos(3*x)", "(x^2/sin(2*3.14159/x))-x/2"};
    std::vector<float> ours(kLen), theirs(kLen);
    int status = 0;
    std::printf("%-30s %12s %12s %8s\n", "expression", "ours ns/pt", "muparser", "ratio");
    for (const char* text : texts) {
        if (CalcExpressionFloat(text, ours.data(), kLen, kStart, kEnd) != 1) {
            std::printf("%s: evaluation failed\n", text);
            return 1;
        }
        mu::Parser p;
        double x = 0;
        p.DefineVar("x", &x);
        p.SetExpr(text);
        const double step = (kEnd - kStart) / (kLen - 1);
        auto runMu = [&] {
            for (int i = 0; i < kLen; ++i) {
                x = kStart + i * step;
                theirs[i] = static_cast<float>(p.Eval());
            }
        };
        double tOurs, tMu;
        BestNs([&] { CalcExpressionFloat(text, ours.data(), kLen, kStart, kEnd); }, runMu, &tOurs, &tMu);

        float maxDiff = 0;
        for (int i = 0; i < kLen; ++i)
            maxDiff = std::max(maxDiff, std::abs(ours[i] - theirs[i]) / std::max(1.0f, std::abs(theirs[i])));
        if (maxDiff > 1e-5f) {
            std::printf("%s: results differ by %g\n", text, maxDiff);
            status = 1;
        }
        std::printf("%-30s %12.2f %12.2f %8.3f\n", text, tOurs / kLen, tMu / kLen, tOurs / tMu);
    }
    return status;
}
