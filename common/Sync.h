// Thin wrappers of POSIX threads for the communication threads' start and
// stop: a mutex, its scoped guard, a condition variable on it, and a
// count-down latch (a stop waits until each thread of a personality has
// counted down once).
#pragma once

#include <pthread.h>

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
    explicit Condition(MutexLock& mutex) : mutex_(mutex) { pthread_cond_init(&cond_, nullptr); }
    ~Condition() { pthread_cond_destroy(&cond_); }
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    // The caller holds the mutex.
    void wait() { pthread_cond_wait(&cond_, mutex_.getPthreadMutex()); }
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
