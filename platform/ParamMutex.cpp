// The parameter lock, its holder and the held-lock check.
#include "platform/ParamMutex.h"

#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Wraps a pthread mutex so that the holding thread can be recognised, and checks that code which
// needs the lock has it. Both ways of locking record the owner after the mutex is taken, and
// unlock clears it before release. ParamMutexCheckHeld compares that owner with the caller and
// reports a miss only while other settings threads are registered.
ParamMutex param_mutex;

// One per thread: its address names the thread.
static thread_local char t_self;

void ParamMutex::Own()
{
    owner_.store(&t_self, std::memory_order_relaxed);
}

void ParamMutex::lock()
{
    {
        const WaiterCount waiting(waiters_);
        pthread_mutex_lock(&mutex_);
    }
    Own();
}

void ParamMutex::unlock()
{
    // Cleared while still locked: after the release, this store could erase the next holder's
    // mark.
    owner_.store(nullptr, std::memory_order_relaxed);
    pthread_mutex_unlock(&mutex_);
}

bool ParamMutex::try_lock_for(std::chrono::milliseconds timeout)
{
    timespec until{};
    // pthread_mutex_timedlock takes an absolute real-time deadline.
    clock_gettime(CLOCK_REALTIME, &until);
    const auto ms = timeout.count() < 0 ? 0 : timeout.count();
    until.tv_sec += static_cast<time_t>(ms / 1000);
    until.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    // The nanoseconds must stay below one second: 1500 ms from 10.7 s gives 11 s plus 1200000000
    // ns, carried to 12.2 s.
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    int r;
    {
        const WaiterCount waiting(waiters_);
        r = pthread_mutex_timedlock(&mutex_, &until);
    }
    if (r != 0)
        return false;
    Own();
    return true;
}

bool ParamMutex::HeldByMe() const
{
    return owner_.load(std::memory_order_relaxed) == &t_self;
}

static void AbortOnFailure(const char*)
{
    std::abort();
}

static std::atomic<ParamLockFailHandler> s_failHandler{AbortOnFailure};

ParamLockFailHandler SetParamLockFailHandler(ParamLockFailHandler handler)
{
    return s_failHandler.exchange(handler ? handler : AbortOnFailure);
}

// Registrations of settings threads, all and the calling thread's.
static std::atomic<int> s_settingsThreads{0};
static thread_local int t_settingsThread = 0;

#ifdef KRV_LOCK_CHECK
SettingsThread::SettingsThread()
{
    ++t_settingsThread;
    ++s_settingsThreads;
}

SettingsThread::~SettingsThread()
{
    --s_settingsThreads;
    --t_settingsThread;
}
#endif

void ParamMutexCheckHeld(const char* function)
{
    if (param_mutex.HeldByMe())
        return;
    // A lone settings thread gets 1 - 1 = 0 and needs no lock; an unregistered caller beside it
    // gets 1 - 0 = 1.
    const int others = s_settingsThreads.load() - t_settingsThread;
    if (others <= 0)
        return;
    LogWrite(stderr, LogLevel::Error, kLogSys, "param_mutex not held in %s\n", function);
    s_failHandler.load()(function);
}
