// The process: start-up, the six threads, the UI loop, the USB-disk hot-plug
// watcher, the power button and the debug-console thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>

// Run flags (the threading model is described atop Startup.cpp).
extern std::atomic<bool> IsRun;
extern std::atomic<bool> ThreadMainExit;
extern std::atomic<int> tmcSwitch;
extern std::atomic<bool> isTmc;
// Set once the UI thread has initialised the hardware and run its first pass.
extern std::atomic<bool> UiLoopReady;

// The program: returns after all six threads have ended.
int KRV5000XMain();
// main's start-up before its first personality start and its threads: the
// parameter lock, the frame buffer with the boot screen, the settings record,
// the identity and the communication thread manager.
void MainStartUp();

void* ThreadMain(void* arg);
void* ThreadTerminal(void* arg);
void* ThreadUdpSever(void* arg);
void* ThreadTcpSever(void* arg);
void* ThreadUDisk(void* arg);
void* ThreadPowerOff(void* arg);

// Wakes the UI loop (a key was queued).
void SendKeySignal();
// Clears IsRun and wakes the UI loop so that it ends at once.
void StopRunning();
// The board's power went while the program runs (a reboot or poweroff from
// its shell, the switch-off line): every loop ends, communication threads
// included; main joins the threads and returns 0, as after a power-off.
void StopAtPowerCut();
void SendKeyToMainWindow(uint32_t key);
void UpdateDisplayUI();
int gpio_fd_read(const char* buf);
void printfDebug();

// One poll of the power button (every 100 ms): true once it has been held
// for more than 2 s.
bool PowerButtonPoll(int* held);
// Stops the threads, shows the power-off image, waits for the button's
// release, backs the calibration up when it changed, and switches off.
void PowerOffSequence();

// Power-up state of the run flags, the USB personality, the disk list and the
// console input read and not yet taken.
void StartupReset();

// One pass of the UI loop (for tests): returns the key word handled. A test
// that runs passes in a loop of its own while remote replies come calls
// RemoteApplyLoop(true) first, as ThreadMain does.
uint32_t MainLoopPass();

// USB-disk list of the hot-plug watcher. USBStoragMutex guards it and
// DIR_EXTERNAL: the watcher holds it while it changes them, every other thread
// while it reads or adopts the disk.
struct stUSBStoragList {
    int total;
    uint32_t Time;
    char bak[128];
    char DIR[10][128];
};
extern stUSBStoragList USBStoragList;
extern std::mutex USBStoragMutex;
// Takes one kernel hot-plug message into the list.
void HotplugMessage(const char* msg, int len);

// CMyThread: the thread wrapper of the six threads.
class CMyThread {
public:
    CMyThread(void* (*start)(void*), void* arg);
    int join();

private:
    unsigned long phThread;
    int stauts;
    int* pstauts;
};
