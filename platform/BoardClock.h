// Board clock: a monotonic millisecond counter and sleeping.
//
// The simulated board can drive this clock by hand (tests), so that sleeps
// and timeouts cost no real time.
#pragma once

#include <cstdint>

uint64_t BoardClockMs();   // monotonic milliseconds since an arbitrary start
uint64_t BoardClockUs();   // monotonic microseconds since the same start
void BoardSleepMs(uint32_t ms);
void BoardSleepUs(uint32_t us);
