// Numeric core of parameter entry: powers of ten, rounding, the range limit
// and the leading-digit exponent. Pure functions.
#pragma once

#include <cstdint>

int64_t GetSi64Power10(int n);
double POWER64(int n);
double dvLimitRang(double min, double max, double v);
double rounding(double v, double acc);
double roundingBit(double v, int bit);
int GetMaxBit(double v);
