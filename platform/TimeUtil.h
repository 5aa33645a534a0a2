// Millisecond time helpers used by every timer of the system.
//
// Deadlines are unsigned 32-bit millisecond values that wrap; TimerIsOver
// compares them with a signed difference, so a deadline near the wrap works.
// The clock is monotonic: a step of the wall clock moves no deadline.
#pragma once

#include <cstdint>
#include <ctime>

uint32_t GetTimems();
bool TimerIsOver(uint32_t deadline);
int32_t GetTimeus();
const struct timespec* GetTimespec(uint32_t delayms);  // absolute CLOCK_REALTIME time, not reentrant
void Sleepms(uint32_t ms);
