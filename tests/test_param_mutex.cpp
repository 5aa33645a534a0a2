// The parameter lock: its guard, its holder, and the held-lock check at the
// setters, the remote dispatcher and the key handler. A settings thread is
// held running by construction (registered, parked on a future) while the
// test calls the choke points with and without the lock; the failure handler
// is swapped for one that records.
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "SimFixture.h"
#include "platform/ParamMutex.h"

#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex s_failedMutex;
std::vector<std::string> s_failed;

void Record(const char* function)
{
    std::lock_guard<std::mutex> lock(s_failedMutex);
    s_failed.emplace_back(function);
}

std::vector<std::string> TakeFailed()
{
    std::lock_guard<std::mutex> lock(s_failedMutex);
    std::vector<std::string> f;
    f.swap(s_failed);
    return f;
}

// A thread registered as a settings thread until the object goes.
class RunningSettingsThread {
public:
    RunningSettingsThread()
    {
        std::promise<void> registered;
        thread_ = std::thread([this, &registered] {
            const SettingsThread settings;
            registered.set_value();
            release_.get_future().wait();
        });
        registered.get_future().wait();
    }
    ~RunningSettingsThread()
    {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> release_;
    std::thread thread_;
};

class ParamMutexTest : public SimFixture {
protected:
    void SetUp() override
    {
#ifndef KRV_LOCK_CHECK
        GTEST_SKIP() << "the held-lock check is compiled in with KRV_LOCK_CHECK only";
#endif
        SimFixture::SetUp();
        TakeFailed();
        previous_ = SetParamLockFailHandler(Record);
    }
    void TearDown() override
    {
        SetParamLockFailHandler(previous_);
        SimFixture::TearDown();
    }

    ParamLockFailHandler previous_ = nullptr;
};

struct ChokePoint {
    const char* name;  // the function the check names
    std::function<void()> call;
};

const ChokePoint kChokePoints[] = {
    {"SetChFrequency", [] { SetChFrequency(CH1, 2500.0); }},
    {"SetChOnOff", [] { SetChOnOff(CH2, 1); }},
    {"SetChWorkMode", [] { SetChWorkMode(CH1, GetChWorkMode(CH1)); }},  // no change: checked too
    {"scpiCmdDispatch",
     [] {
         scpi_comm comm;
         int ok = 0;
         double v = 0;
         comm.scpiCmdDispatch(&ok, 5, 0, &v);  // a channel it refuses
     }},
    {"OnKey",
     [] {
         gUI.key = KeyNULL;
         OnKey(&gUI);
     }},
};

TEST_F(ParamMutexTest, ChokePointsFailWithoutTheLockWhileASettingsThreadRuns)
{
    for (const ChokePoint& c : kChokePoints) {
        SCOPED_TRACE(c.name);
        c.call();  // no other thread: nobody to race with
        EXPECT_TRUE(TakeFailed().empty());
        {
            RunningSettingsThread other;
            c.call();
            EXPECT_EQ(TakeFailed(), std::vector<std::string>{c.name});
            {
                ParamLock guard;
                c.call();
            }
            EXPECT_TRUE(TakeFailed().empty()) << "under the guard";
        }
        c.call();  // the thread has gone
        EXPECT_TRUE(TakeFailed().empty());
    }
}

// A settings thread alone races with nobody; a second one makes it need the
// lock too.
TEST_F(ParamMutexTest, ASettingsThreadNeedsTheLockOnlyBesideAnother)
{
    auto onSettingsThread = [] {
        std::thread t([] {
            const SettingsThread settings;
            SetChFrequency(CH1, 3000.0);
        });
        t.join();
    };
    onSettingsThread();
    EXPECT_TRUE(TakeFailed().empty());
    RunningSettingsThread other;
    onSettingsThread();
    EXPECT_EQ(TakeFailed(), std::vector<std::string>{"SetChFrequency"});
}

// Whether another thread can take the lock at once.
bool FreeForOthers()
{
    bool got = false;
    std::thread t([&got] { got = ParamLock(std::chrono::milliseconds(0)).owns_lock(); });
    t.join();
    return got;
}

TEST_F(ParamMutexTest, GuardHoldsForItsScopeOnly)
{
    EXPECT_FALSE(param_mutex.HeldByMe());
    {
        ParamLock guard;
        EXPECT_TRUE(param_mutex.HeldByMe());
        EXPECT_FALSE(FreeForOthers());
        bool heldThere = true;
        std::thread([&heldThere] { heldThere = param_mutex.HeldByMe(); }).join();
        EXPECT_FALSE(heldThere) << "held by this thread, not by that one";
        guard.unlock();
        EXPECT_FALSE(param_mutex.HeldByMe());
        EXPECT_TRUE(FreeForOthers());
        guard.lock();
        EXPECT_TRUE(guard.owns_lock());
        EXPECT_FALSE(FreeForOthers());
    }
    EXPECT_FALSE(param_mutex.HeldByMe());
    EXPECT_TRUE(FreeForOthers());
    {
        ParamLock guard;
        guard.unlock();
    }  // released once, not twice
    EXPECT_TRUE(FreeForOthers());
    {
        ParamLock deferred(std::defer_lock);
        EXPECT_FALSE(deferred.owns_lock());
        EXPECT_FALSE(param_mutex.HeldByMe());
    }
    ParamLock held;
    bool timedOut = true;
    std::thread([&timedOut] { timedOut = !ParamLock(std::chrono::milliseconds(10)).owns_lock(); }).join();
    EXPECT_TRUE(timedOut);
}

}  // namespace
