// Millisecond time helpers over the board clock.
#include "platform/TimeUtil.h"

#include "platform/BoardClock.h"

#include <sys/time.h>

// Cuts the 64-bit board clock down to 32-bit counters that wrap, and builds absolute wall-clock
// end times in one static timespec.
uint32_t GetTimems()
{
    return static_cast<uint32_t>(BoardClockMs());
}

bool TimerIsOver(uint32_t deadline)
{
    // Wrap-safe "deadline < now".
    return static_cast<int32_t>(deadline - GetTimems()) < 0;
}

int32_t GetTimeus()
{
    return static_cast<int32_t>(static_cast<uint32_t>(BoardClockUs()));
}

const struct timespec* GetTimespec(uint32_t delayms)
{
    static struct timespec ts;
    struct timeval now;
    gettimeofday(&now, nullptr);
    long usec = now.tv_usec + static_cast<long>(delayms % 1000) * 1000;
    ts.tv_sec = now.tv_sec + delayms / 1000;
    // At 900000 us into a second, a 1250 ms delay gives usec 1150000: one more second is carried
    // and 150000 stays, keeping tv_nsec below one second.
    if (usec > 999999) {
        ts.tv_sec += usec / 1000000;
        usec %= 1000000;
    }
    ts.tv_nsec = usec * 1000;
    return &ts;
}

void Sleepms(uint32_t ms)
{
    BoardSleepMs(ms);
}
