// The parameter lock, param_mutex: serialises every change of the settings
// between the UI thread and the remote-control threads.
//
// What it guards:
//  - the settings record SysRunParam and the channel views pCHData (every
//    Set... accessor of App/ParamAccess.h), with RunParam, the harmonic rates
//    and the save and apply marks the setters leave (App/SysParamSave.h);
//  - gUI and the menus, pages and pop-ups behind it (OnKey, OnDraw);
//  - the channel data: wave tables, DDR point memory and thumbnails
//    (App/WaveData.h), the arbitrary-file state MuxArbFiles and the
//    working buffers of a load (BaseWave/ArbFile.h);
//  - the hardware limits HBW, read by every limit check (InitHBW fills
//    them on the UI thread as it starts), and the calibration tables;
//  - the SCPI context (parser, error queue, status registers) and the
//    PC-link frame state (CComm) of the transport that holds it;
//  - the FPGA registers written outside the UI thread: a remote thread
//    writes the output switch, inversion, manual trigger, factory and wave
//    memory registers, and runs key handlers at once (OnKeyImmediately),
//    all under it.
// Who owns what: the UI thread alone writes, without the lock, the clock
// source (WriteRegEXT10M), the frame swap and the screen. It reads the
// overload status and writes its clear without the lock (ChannelProtect);
// the same clear (CleanChannelProtect, one register write of the same
// value) comes from SetRegChOnOff on any thread under the lock, and
// ChannelProtect takes the lock itself to switch an overloaded channel off.
// Every other register write, on the UI thread too (OnKey), runs under the
// lock. The SCPI command thread and the PC link's USB and TCP
// threads take it around each command or frame; the USBTMC and VXI-11
// transports only to set the panel lock or read the status byte. None waits
// on its peer (socket, USB host, disk) while it holds it: replies are queued
// and sent after the release.
//
// ParamLock takes it for one scope (std::unique_lock's shape: unlock and
// lock again within the scope, never left held). ParamMutexAssertHeld() in
// code that needs the lock checks, in the test and sanitizer builds
// (KRV_LOCK_CHECK), that the calling thread holds it; in other builds it is
// no code. It sits at the choke points: the store helpers behind every Set...
// accessor (App/ParamAccess.cpp) and SetUpdataSysEEPROM, the remote
// dispatcher (scpiCmdDispatch), the key handler (OnKey, also behind
// OnKeyImmediately) and the PC link's frame handler (CComm::CommandAnalysis).
//
// The rule the check applies: the caller must hold param_mutex while another
// settings thread runs. The threads that run settings code register for
// their lifetime (SettingsThread): the UI loop, the SCPI command thread and
// the PC link's USB and TCP threads (the USBTMC and VXI-11 transports only
// post messages to the command thread). A caller without the lock fails the
// check only while some registered thread other than itself exists. The
// start-up (main, before the threads) and a unit test calling setters with
// no other thread running race with nobody and pass; a test that changes
// settings while a fixture's thread runs must take the lock, as firmware
// code must.
#pragma once

#include "platform/CountedMutex.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>

class ParamMutex {
public:
    constexpr ParamMutex() = default;
    ParamMutex(const ParamMutex&) = delete;
    ParamMutex& operator=(const ParamMutex&) = delete;

    void lock();
    void unlock();
    // False if the lock was not had within the time-out.
    bool try_lock_for(std::chrono::milliseconds timeout);
    // True when the calling thread holds the lock.
    bool HeldByMe() const;
    // Threads inside lock() or try_lock_for() that do not hold it yet: a
    // test knows a thread waits for the lock by it.
    int Waiters() const { return waiters_.load(); }

private:
    void Own();

    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    // The holder's thread marker (null while free): written by the holder
    // only, read by anyone.
    std::atomic<const void*> owner_{nullptr};
    std::atomic<int> waiters_{0};
};

extern ParamMutex param_mutex;

// Holds param_mutex from construction to the end of the scope; unlock() and
// lock() release and retake it in between.
class ParamLock {
public:
    ParamLock() : owns_(true) { param_mutex.lock(); }
    explicit ParamLock(std::defer_lock_t) {}
    // Tries for the time-out; owns_lock() tells whether it was had.
    explicit ParamLock(std::chrono::milliseconds timeout) : owns_(param_mutex.try_lock_for(timeout)) {}
    ~ParamLock()
    {
        if (owns_)
            param_mutex.unlock();
    }
    ParamLock(const ParamLock&) = delete;
    ParamLock& operator=(const ParamLock&) = delete;

    void lock()
    {
        param_mutex.lock();
        owns_ = true;
    }
    void unlock()
    {
        owns_ = false;
        param_mutex.unlock();
    }
    bool owns_lock() const { return owns_; }

private:
    bool owns_ = false;
};

// Registers the calling thread as one that touches the settings, for the
// object's lifetime (the thread function's scope). No code without
// KRV_LOCK_CHECK.
class SettingsThread {
public:
#ifdef KRV_LOCK_CHECK
    SettingsThread();
    ~SettingsThread();
#else
    SettingsThread() {}
#endif
    SettingsThread(const SettingsThread&) = delete;
    SettingsThread& operator=(const SettingsThread&) = delete;
};

// Called with the function's name when the check fails; the default prints
// nothing more and aborts. Returns the handler it replaces.
using ParamLockFailHandler = void (*)(const char* function);
ParamLockFailHandler SetParamLockFailHandler(ParamLockFailHandler handler);

// The check behind ParamMutexAssertHeld: on failure one line naming the
// function on standard error, then the failure handler.
void ParamMutexCheckHeld(const char* function);

// ParamMutexAssertHeldBy names another function than the one it is in (the
// caller of a shared helper).
#ifdef KRV_LOCK_CHECK
#define ParamMutexAssertHeld() ParamMutexCheckHeld(__func__)
#define ParamMutexAssertHeldBy(function) ParamMutexCheckHeld(function)
#else
#define ParamMutexAssertHeld() ((void)0)
#define ParamMutexAssertHeldBy(function) ((void)0)
#endif
