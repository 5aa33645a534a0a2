// Clock of the simulated board: the host's monotonic clock, or a manual one.
#include "platform/BoardClock.h"
#include "platform/sim/SimBoard.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

// Serves the board clock from the host's steady clock or, in manual mode, from a microsecond
// counter that sleeps and SimClockAdvance push forward. Each such push ends in Advanced, which
// gives the hook the new time in whole milliseconds.
static std::atomic<bool> s_manual{false};
static std::atomic<uint64_t> s_manualUs{0};
static std::function<void(uint64_t)> s_hook;

static void Advanced()
{
    if (s_hook)
        s_hook(s_manualUs / 1000);
}

static uint64_t HostUs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

uint64_t BoardClockUs()
{
    return s_manual ? s_manualUs.load() : HostUs();
}

uint64_t BoardClockMs()
{
    return BoardClockUs() / 1000;
}

void BoardSleepUs(uint32_t us)
{
    if (s_manual) {
        s_manualUs += us;
        Advanced();
        // A manual sleep does not block, so yielding gives other threads a chance to run when a
        // loop does nothing but sleep.
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void BoardSleepMs(uint32_t ms)
{
    if (s_manual) {
        // Widened before multiplying: from 4294968 ms on, the product no longer fits 32 bits.
        s_manualUs += static_cast<uint64_t>(ms) * 1000;
        Advanced();
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void SimClockManual(bool on, uint64_t startMs)
{
    // The start time is stored before the mode changes, so a thread that sees manual mode just
    // switched on does not read the old counter.
    s_manualUs = startMs * 1000;
    s_manual = on;
}

void SimClockAdvance(uint64_t ms)
{
    s_manualUs += ms * 1000;
    Advanced();
}

void SimClockSetHook(std::function<void(uint64_t)> hook)
{
    s_hook = std::move(hook);
}
