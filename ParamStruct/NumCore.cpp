// Numeric core of parameter entry.
#include "ParamStruct/NumCore.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

int64_t GetSi64Power10(int n)
{
    int e = std::abs(n);
    if (e > 18)
        e = 18;
    int64_t p = 1;
    while (e--)
        p *= 10;
    return p;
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

double rounding(double v, double acc)
{
    const double r = std::fmod(v, acc);
    if (v >= 0)
        return (r >= acc / 2) ? v - r + acc : v - r;
    return (acc + r < acc / 2) ? v - r - acc : v - r;
}

double roundingBit(double v, int bit)
{
    if (v == 0)
        return 0;
    if (bit < 0) {
        const double c = static_cast<double>(GetSi64Power10(-bit));
        const double t = v > 0 ? std::trunc(c * v + 0.5) : std::trunc(c * v - 0.5);
        if (std::fabs(t) >= 9.2e18 || std::isnan(t))
            return v;  // beyond the integer range: already finer than the digit
        return static_cast<double>(static_cast<int64_t>(t)) / c;
    }
    const int64_t p = GetSi64Power10(bit);
    const double half = static_cast<double>(p / 2);
    const double pd = static_cast<double>(p);
    const double q = v > 0 ? std::trunc((v + half) / pd) : std::trunc((v - half) / pd);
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
