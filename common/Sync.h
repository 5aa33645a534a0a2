// Thin wrappers of POSIX threads for the communication threads' start and
// stop: a mutex, its scoped guard, a condition variable on it, and a
// count-down latch (a stop waits until each thread of a personality has
// counted down once).
#pragma once

#include <pthread.h>
#include <time.h>

class MutexLock {
public:
    MutexLock() { pthread_mutex_init(&mutex_, nullptr); }
    ~MutexLock() { pthread_mutex_destroy(&mutex_); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;
    void lock() { pthread_mutex_lock(&mutex_); }
    void unlock() { pthread_mutex_unlock(&mutex_); }
    pthread_mutex_t* getPthreadMutex() { return &mutex_; }

private:
    pthread_mutex_t mutex_;
};

class MutexLockGuard {
public:
    explicit MutexLockGuard(MutexLock& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLockGuard() { mutex_.unlock(); }
    MutexLockGuard(const MutexLockGuard&) = delete;
    MutexLockGuard& operator=(const MutexLockGuard&) = delete;

private:
    MutexLock& mutex_;
};

class Condition {
public:
    explicit Condition(MutexLock& mutex) : mutex_(mutex)
    {
        pthread_condattr_t attr;
        pthread_condattr_init(&attr);
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        pthread_cond_init(&cond_, &attr);
        pthread_condattr_destroy(&attr);
    }
    ~Condition() { pthread_cond_destroy(&cond_); }
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    // The caller holds the mutex.
    void wait() { pthread_cond_wait(&cond_, mutex_.getPthreadMutex()); }
    // As wait, until the CLOCK_MONOTONIC time deadline at the latest; false
    // once it has passed.
    bool waitUntil(const timespec& deadline)
    {
        return pthread_cond_timedwait(&cond_, mutex_.getPthreadMutex(), &deadline) == 0;
    }
    void notifyAll() { pthread_cond_broadcast(&cond_); }

private:
    MutexLock& mutex_;
    pthread_cond_t cond_;
};

class CountDownLatch {
public:
    explicit CountDownLatch(int count) : condition_(mutex_), count_(count) {}
    void wait()
    {
        MutexLockGuard guard(mutex_);
        while (count_ > 0)
            condition_.wait();
    }
    // As wait, for at most ms milliseconds: whether the count reached 0.
    bool waitFor(int ms)
    {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += ms / 1000;
        deadline.tv_nsec += (ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_sec++;
            deadline.tv_nsec -= 1000000000L;
        }
        MutexLockGuard guard(mutex_);
        while (count_ > 0)
            if (!condition_.waitUntil(deadline))
                break;
        return count_ == 0;
    }
    void countDown()
    {
        MutexLockGuard guard(mutex_);
        if (count_ > 0 && --count_ == 0)
            condition_.notifyAll();
    }
    int getCount()
    {
        MutexLockGuard guard(mutex_);
        return count_;
    }

private:
    MutexLock mutex_;
    Condition condition_;
    int count_;
};
