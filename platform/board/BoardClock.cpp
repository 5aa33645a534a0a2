// Clock of the board: CLOCK_MONOTONIC and nanosleep.
//
// Sleeps resume after a signal (the FPGA's key signal arrives at any time),
// so a sleep always lasts its full length.
#include "platform/BoardClock.h"

#include <cerrno>
#include <ctime>

uint64_t BoardClockUs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t BoardClockMs()
{
    return BoardClockUs() / 1000;
}

static void SleepNs(uint64_t ns)
{
    struct timespec req;
    req.tv_sec = static_cast<time_t>(ns / 1000000000u);
    req.tv_nsec = static_cast<long>(ns % 1000000000u);
    struct timespec rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

void BoardSleepUs(uint32_t us)
{
    SleepNs(static_cast<uint64_t>(us) * 1000u);
}

void BoardSleepMs(uint32_t ms)
{
    SleepNs(static_cast<uint64_t>(ms) * 1000000u);
}
