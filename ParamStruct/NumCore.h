// Numeric core of parameter entry: powers of ten, rounding to a digit, the
// range limit, the leading-digit exponent, the knob step with its limits and
// the value formatter. Pure functions, except that ToStr returns a static buffer.
#pragma once

#include "App/UiChar.h"

#include <cstdint>

extern const int64_t Si64Power10[19];  // 10^0 .. 10^18

int64_t GetSi64Power10(int n);
double POWER64(int n);
double dvLimitRang(double min, double max, double v);
double roundingBit(double v, int bit);
int GetMaxBit(double v);

// step knob steps of *value at the digit 10^Bit (Bit below MinStep: each
// step x10 or /10), taken one at a time: a step past a limit snaps to it
// only when it overshoots by less than 10^MinStep or the value already sits
// within that of the limit, else that step and the rest are refused.
// Returns whether the value changed.
bool AddF64Data(double* value, double max, double min, int MinStep, int Bit, int step);

// The text of a value in the unit row that fits it, with dLength digits down
// to 10^minbit, digit grouping by separator (0: none) and, when active, the
// cursor digit 10^cursor (below minbit: the unit is highlighted). *cur and
// *len get the highlighted range (len + 128 when the window is cut on the
// left). Valid until the next call; not reentrant.
const UI_CHAR* ToStr(double value, int uType, int dLength, int minbit, int active, int cursor,
                     int* cur, int* len, char separator);
