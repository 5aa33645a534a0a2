// The registry of power-up resets: kept sorted by stage, name and file as
// the registrars arrive. Registrations come before main, runs from the thread
// that powers the board up; the lock keeps the two apart all the same.
#include "platform/PowerUpRegistry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Entry {
    PowerUpStage stage;
    const char* name;
    const char* file;
    PowerUpResetFn fn;
};

bool Before(const Entry& a, const Entry& b)
{
    if (a.stage != b.stage)
        return a.stage < b.stage;
    if (const int c = std::strcmp(a.name, b.name))
        return c < 0;
    return std::strcmp(a.file, b.file) < 0;
}

struct Registry {
    std::mutex mutex;
    std::vector<Entry> entries;  // in run order
};

Registry& TheRegistry()
{
    static Registry r;
    return r;
}

}  // namespace

PowerUpResetRegistrar::PowerUpResetRegistrar(PowerUpStage stage, const char* name, const char* file,
                                             PowerUpResetFn fn)
{
    Registry& r = TheRegistry();
    const Entry e{stage, name, file, fn};
    std::lock_guard<std::mutex> lock(r.mutex);
    r.entries.insert(std::upper_bound(r.entries.begin(), r.entries.end(), e, Before), e);
}

void RunPowerUpStage(PowerUpStage stage)
{
    Registry& r = TheRegistry();
    std::vector<PowerUpResetFn> run;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        for (const Entry& e : r.entries)
            if (e.stage == stage)
                run.push_back(e.fn);
    }
    // Outside the lock: a reset waits for threads to end.
    for (PowerUpResetFn fn : run)
        fn();
}
