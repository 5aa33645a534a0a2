// Locks that count the threads waiting to take them: a test knows by the
// count that a thread waits for that lock, not for some other one.
#pragma once

#include <atomic>
#include <mutex>

// Counts the calling thread as a waiter of `count` for its scope.
class WaiterCount {
public:
    explicit WaiterCount(std::atomic<int>& count) : count_(count) { ++count_; }
    ~WaiterCount() { --count_; }
    WaiterCount(const WaiterCount&) = delete;
    WaiterCount& operator=(const WaiterCount&) = delete;

private:
    std::atomic<int>& count_;
};

// A std::mutex with the number of threads inside lock().
class CountedMutex {
public:
    void lock()
    {
        const WaiterCount waiting(waiters_);
        mutex_.lock();
    }
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }
    int Waiters() const { return waiters_.load(); }

private:
    std::mutex mutex_;
    std::atomic<int> waiters_{0};
};
