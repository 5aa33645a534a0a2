// The exact phase step of a frequency, an oracle independent of the
// firmware's floating-point formula.
#pragma once

#include <cstdint>

// ceil(num / den x 2^48 / 160e6) = ceil(num x 2^37 / (den x 78125)) in 64-bit
// integers (no wider type on the 32-bit board).
inline uint64_t ExactStep(uint64_t num, uint64_t den = 1)
{
    const uint64_t d = den * 78125, whole = num / d, t = (num % d) << 37;  // below 2^64 for den < 1700
    return (whole << 37) + t / d + (t % d ? 1 : 0);
}
