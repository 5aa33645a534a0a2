// The process of KRV5000X: start-up, threads, the UI loop, the hot-plug
// watcher, the power button and the console thread.
//
// Threading model. Each thread, what it touches, under which lock:
//  - main: start-up (framebuffer, boot screen, panel, settings record,
//    identity, USB personality) before any other thread exists; then starts
//    the six threads below, joins them in order, stops the front panel and
//    releases the framebuffer. Returning from main is the only way the
//    program ends (the power cut aside).
//  - UI (ThreadMain): draws the frames and owns the draw buffer; it runs
//    the menus and applies the settings to the FPGA registers under
//    param_mutex, as the remote threads do for the registers they write
//    (output switch, inversion, trigger, wave memories, a key run at once).
//    Without the lock it writes the clock-source switch, which no other
//    thread writes, and the overload status clear (ChannelProtect), which
//    SetRegChOnOff also writes under the lock on any thread; ChannelProtect
//    takes the lock itself to switch an overloaded channel off. It
//    initialises the hardware before its loop, under param_mutex (the remote
//    threads already run); each pass waits on UpdateScreenReady under
//    s_uiMutex (the key queue and a pending console line are checked under
//    it; monotonic deadline), polls clock, overload and counter, pops a key, and under
//    param_mutex runs OnKey, OnDraw and a pending console line; the buffer
//    swap and the copy to the device are under mutexScreenBuff; the record
//    save takes param_mutex itself. What param_mutex guards is listed in
//    platform/ParamMutex.h.
//  - console (ThreadTerminal): reads standard input and hands each line to
//    the UI thread (s_consoleLine under s_uiMutex), which runs it; the
//    console thread touches no other state. A quit stops the run.
//  - UDP and TCP servers: remote threads; every parameter, menu or register
//    change under param_mutex; they end when IsRun falls. An update
//    package's check and installation run outside param_mutex (the USB
//    PC-link thread's too), one installation at a time under the update
//    module's own lock.
//  - hot-plug watcher (ThreadUDisk): USBStoragList and DIR_EXTERNAL under
//    USBStoragMutex (the UI and remote threads take it to read or adopt the
//    disk); the shell commands run outside it.
//  - power (ThreadPowerOff): GPIO files and the shell; the power-off sequence
//    stops the run and waits for the UI thread to end before it touches the
//    screen and the FPGA device.
//  - key pump (App/KeyBoard.cpp): the key queue under its own mutex; wakes
//    the UI thread. The key signal handler only writes to the pump's pipe.
//  - simulated board only: the front panel's thread (platform/sim), which
//    reaches the firmware through the key signal, GPIO files, hot-plug
//    messages and read-only queries under the locks above. A power cut of
//    the board (reboot, poweroff, the switch-off line) clears the run flags
//    from whichever thread ran that shell line (StopAtPowerCut).
// Run flags (IsRun, ThreadMainExit, tmcSwitch, isTmc) are atomic.
#include "platform/Startup.h"

#include "App/Console.h"
#include "App/Chrome.h"
#include "App/Fifo.h"
#include "App/Image.h"
#include "App/Menu.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/TextTable.h"
#include "App/WaveData.h"
#include "Communication/PCLink/SocketServer.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "FPGA/FpgaAccess.h"
#include "Hardware/BoardServices.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "LCD/FrameBuffer.h"
#include "platform/BoardControl.h"
#include "platform/BoardFs.h"
#include "platform/BoardUevent.h"
#include "platform/Log.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"
#include "Utility/ConfigLAN.h"
#include "Utility/Counter.h"
#include "Utility/StorageMedia.h"
#include "platform/SystemPrintf.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

std::atomic<bool> IsRun{true};
std::atomic<bool> ThreadMainExit{false};
std::atomic<int> tmcSwitch{0};
std::atomic<bool> isTmc{false};
std::atomic<bool> UiLoopReady{false};
stUSBStoragList USBStoragList;
std::mutex USBStoragMutex;

// The UI thread's wake-up: keys, a console line and the end of the run.
static std::mutex s_uiMutex;
// Never destroyed: the key pump, a detached thread, may signal it until the
// process is gone.
static std::condition_variable& UpdateScreenReady = *new std::condition_variable;
static const auto kUiIdleWait = std::chrono::milliseconds(500);
// A console line handed to the UI thread and its result (s_uiMutex).
static char* s_consoleLine = nullptr;
static int s_consoleResult = 0;
static std::condition_variable s_consoleDone;

CMyThread::CMyThread(void* (*start)(void*), void* arg) : phThread(0), stauts(0), pstauts(&stauts)
{
    pthread_t t;
    if (pthread_create(&t, nullptr, start, arg) == 0)
        phThread = static_cast<unsigned long>(t);
    else
        LOG_ERROR(kLogSys, "thread creation failed\n");
}

int CMyThread::join()
{
    if (!phThread)
        return -1;
    void* result = nullptr;
    int r = pthread_join(static_cast<pthread_t>(phThread), &result);
    *pstauts = static_cast<int>(reinterpret_cast<intptr_t>(result));
    return r;
}

void SendKeySignal()
{
    std::lock_guard<std::mutex> lock(s_uiMutex);
    UpdateScreenReady.notify_one();
}

void StopRunning()
{
    IsRun = false;
    std::lock_guard<std::mutex> lock(s_uiMutex);
    UpdateScreenReady.notify_one();
}

// On the UI thread, under param_mutex: the console line handed over, if any,
// and the console output queue.
static void RunConsoleLine()
{
    char* line;
    {
        std::lock_guard<std::mutex> lock(s_uiMutex);
        line = s_consoleLine;
    }
    if (!line)
        return;
    const int result = analysis(line);
    if (result >= 0)
        printfDebug();
    std::lock_guard<std::mutex> lock(s_uiMutex);
    s_consoleResult = result;
    s_consoleLine = nullptr;
    s_consoleDone.notify_all();
}

// Hands one line to the UI thread and waits for its result; -1 (quit) when
// the UI loop has ended.
static int HandConsoleLine(char* line)
{
    std::unique_lock<std::mutex> lock(s_uiMutex);
    s_consoleLine = line;
    UpdateScreenReady.notify_one();
    s_consoleDone.wait(lock, [] { return s_consoleLine == nullptr || ThreadMainExit; });
    if (s_consoleLine) {
        s_consoleLine = nullptr;
        return -1;
    }
    return s_consoleResult;
}

void StopAtPowerCut()
{
    comm_thread_exit();
    StopRunning();
}

void SendKeyToMainWindow(uint32_t key)
{
    AppendKey(key);
}

void UpdateDisplayUI()
{
    // Only the UI thread draws frames; any other thread asks it for one.
    if (!IsDrawThread()) {
        AppendKey(KeyRepaint);
        SendKeySignal();
        return;
    }
    OnDraw(GetGUI());
    ShowDrawnFrame();
}

void printfDebug()
{
    static char buf[10240];
    size_t n = 0;
    while (n + 1 < sizeof buf && !FifoUsartTxIsEmpty()) {
        const uint8_t c = ReadFifoUsartTx();
        if (c == 0)
            break;
        buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    if (n) {
        std::fputs(buf, stdout);
        std::fflush(stdout);
    }
}

int gpio_fd_read(const char* buf)
{
    int fd = BoardOpen(buf, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    char c = 0;
    ssize_t n = read(fd, &c, 1);
    close(fd);
    if (n != 1)
        return -1;
    return c == '0' ? 0 : (c == '1' ? 1 : -1);
}

static void UiInit()
{
    initregstr();
    InitResource();
    {
        // The remote threads already run: the tables, limits, calibration
        // and registers are set up under the lock they read them under.
        ParamLock guard;
        SysWaveInit();
        InitFpga();
        Sleepms(50);
        InitHBW();
        LoadCalData();
        SetAmpOffset(CH1, 0, 0, 0);
        SetAmpOffset(CH2, 0, 0, 0);
        InitInternalArbDir();
        UpdateArbFileName(CH1, "/home/ArbWaveLib/");
    }
    InitMenu();
    KeyPumpStart();
    InitKeyIRQ(__KeyIRQ);
    AppendKey(KeyRepaintAll);
    LOG_INFO(kLogSys, "into main loop \r\n");
    InitConfigLAN();
}

uint32_t MainLoopPass()
{
    {
        std::unique_lock<std::mutex> lock(s_uiMutex);
        UpdateScreenReady.wait_for(lock, kUiIdleWait, [] {
            return !KeybufferIsEmpty() || s_consoleLine != nullptr || !IsRun;
        });
    }
    // The key taken is the key run: handed over and run under one hold.
    const TakenKey taken = TakeOneKey();
    const uint32_t key = taken.word;
    // The clock settings are read under the lock (a remote settings image may
    // be replacing them) after the key, so that a source chosen by it is
    // checked before the frame shows it; the clock switch itself may wait on
    // the DAC.
    uint8_t clksrc, clkout;
    {
        ParamLock guard;
        HandOverKey(taken);
        OnKey(GetGUI());
        clksrc = GetClockSource(CHSys);
        clkout = GetClockOut(CHSys);
    }
    const int clockOk = WriteRegEXT10M(clksrc, clkout);
    const bool overload = ChannelProtect() != 0;
    {
        ParamLock guard;
        if (overload) {
            SetTip(TI_Err_ChannelLoad);
        } else if (!clockOk || GetTip() == TI_Warn_InvalidClk) {
            SetTip(clockOk ? TI_NULL : TI_Warn_InvalidClk);
        } else if (KeybufferIsEmpty()) {
            CounterPoll();
        }
        OnDraw(GetGUI());
        // After the frame is drawn, so that what the console draws shows in it.
        RunConsoleLine();
    }
    KeyDone(taken);
    if (key == KeyRepaintDelay)
        Sleepms(150);
    else if (key == KeyRepaintDelay2s)
        Sleepms(2000);
    ShowDrawnFrame();
    if (key == KeyRepaintDelay)
        Sleepms(100);
    AutoSaveRunParmFile();
    // The command thread may replace the settings record (a settings upload).
    int usbtmc;
    {
        ParamLock guard;
        usbtmc = GetUsbtmc(CH1);
    }
    if (usbtmc != tmcSwitch) {
        if (usbtmc) {
            isTmc = true;
            LOG_INFO(kLogSys, "qlk_thread_destroy\r\n");
            qlk_thread_destroy();
            scpi_thread_start();
        } else {
            isTmc = false;
            LOG_INFO(kLogSys, "scpi_thread_destroy\r\n");
            scpi_thread_destroy();
            qlk_thread_start();
        }
        tmcSwitch = usbtmc;
    }
    return key;
}

void* ThreadMain(void*)
{
    const SettingsThread settings;
    // From now on remote changes are applied by this loop: replies wait for
    // them, also for those accepted while the hardware is brought up.
    RemoteApplyLoop(true);
    BindDrawThread(1);
    UiInit();
    if (IsRun) {
        MainLoopPass();
        UiLoopReady = true;
        BoardPanelReady();
    }
    while (IsRun)
        MainLoopPass();
    // A quit or the power-off keeps the change of the last 2 s.
    SaveRunParmNow();
    RemoteApplyLoop(false);
    BindDrawThread(0);
    {
        std::lock_guard<std::mutex> lock(s_uiMutex);
        ThreadMainExit = true;
        s_consoleDone.notify_all();
    }
    LOG_INFO(kLogSys, "exit ThreadMain!!\n");
    return nullptr;
}

#define CONSOLE_LINE_SIZE 10240
static const int kConsolePollMs = 200;

// Standard input read so far and not yet taken as a line.
static char s_consoleIn[CONSOLE_LINE_SIZE];
static size_t s_consoleInLen = 0;

// Drops the first n bytes of s_consoleIn.
static void ConsumeConsoleIn(size_t n)
{
    std::memmove(s_consoleIn, s_consoleIn + n, s_consoleInLen - n);
    s_consoleInLen -= n;
}

// Next line of standard input (with its line end) into line[size]:
// 1 a line, 0 the run ended, -1 no more input. A line that does not fit is
// refused whole.
static int ReadConsoleLine(char* line, size_t size)
{
    bool skipping = false;  // inside a line too long to take
    bool atEnd = false;
    for (;;) {
        const char* nl = static_cast<const char*>(std::memchr(s_consoleIn, '\n', s_consoleInLen));
        if (nl || (atEnd && s_consoleInLen > 0)) {
            const size_t n = nl ? static_cast<size_t>(nl - s_consoleIn) + 1 : s_consoleInLen;
            if (skipping || n > size - 1) {
                std::printf("err: line longer than %zu characters\r\n", size - 2);
                std::fflush(stdout);
                skipping = false;
                ConsumeConsoleIn(n);
                continue;
            }
            std::memcpy(line, s_consoleIn, n);
            line[n] = '\0';
            ConsumeConsoleIn(n);
            return 1;
        }
        if (atEnd)
            return -1;
        if (s_consoleInLen == sizeof s_consoleIn) {
            skipping = true;
            ConsumeConsoleIn(s_consoleInLen);
        }
        if (!IsRun)
            return 0;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        const int r = poll(&p, 1, kConsolePollMs);
        if (r < 0 && errno != EINTR)
            atEnd = true;
        if (r <= 0)
            continue;
        const ssize_t got = read(STDIN_FILENO, s_consoleIn + s_consoleInLen, sizeof s_consoleIn - s_consoleInLen);
        if (got > 0)
            s_consoleInLen += static_cast<size_t>(got);
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            atEnd = true;
    }
}

void* ThreadTerminal(void*)
{
    static char line[CONSOLE_LINE_SIZE];
    while (IsRun) {
        std::memset(line, 0, sizeof line);
        const int r = ReadConsoleLine(line, sizeof line);
        if (r < 0) {
            // No console (standard input closed or at its end): this thread
            // ends quietly; the program goes on.
            return nullptr;
        }
        if (r == 0 || HandConsoleLine(line) < 0)
            break;
    }
    LOG_INFO(kLogSys, "%s %d\n\n\n", __func__, __LINE__);
    std::fflush(stdout);
    StopRunning();
    return nullptr;
}

void* ThreadUdpSever(void*)
{
    RunUdpServer(IsRun);
    LOG_INFO(kLogSys, "exit ThreadUdpSever!!\n");
    return nullptr;
}

void* ThreadTcpSever(void*)
{
    // The board's start-up order: the TCP port opens a second after the
    // other threads start, while the UI thread brings up the hardware. Only
    // the port's opening waits; a request that comes before the UI loop
    // runs is answered after its apply step, as any other.
    Sleepms(1000);
    RunTcpServer(IsRun);
    LOG_INFO(kLogSys, "exit ThreadTcpSever!!\n");
    return nullptr;
}

// Removes the directory of the disk last taken into use when it is left
// behind: only that one, and only when no file system is mounted on it.
static void RemoveStaleMountDir(const char* bak)
{
    if (bak[0] == '\0' || BoardAccess(bak, F_OK) != 0)
        return;
    char dir[128];
    std::snprintf(dir, sizeof dir, "%s", bak);
    size_t n = std::strlen(dir);
    while (n > 1 && dir[n - 1] == '/')
        dir[--n] = '\0';
    if (!IsMountedDir(dir))
        BoardRmdir(dir);
}

// Partition names reach paths and shell commands: letters and digits only.
static bool IsPartitionName(const char* s, size_t n)
{
    if (n == 0 || n >= 100)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

void HotplugMessage(const char* msg, int len)
{
    char work[4096 + 1];
    if (len < 0)
        return;
    const size_t n = static_cast<size_t>(len) < sizeof work - 1 ? static_cast<size_t>(len) : sizeof work - 1;
    std::memcpy(work, msg, n);
    work[n] = '\0';
    if (std::strstr(work, "add@/devices")) {
        const char* b = std::strstr(work, "block/");
        if (!b)
            return;
        const char* name = b + 6;
        const char* slash = std::strchr(name, '/');
        if (slash)
            name = slash + 1;
        size_t len2 = std::strcspn(name, "/");
        if (!IsPartitionName(name, len2))
            return;
        std::lock_guard<std::mutex> lock(USBStoragMutex);
        if (USBStoragList.total <= 9) {
            char* entry = USBStoragList.DIR[USBStoragList.total];
            std::memset(entry, 0, 128);
            std::snprintf(entry, 128, "/media/%.*s", static_cast<int>(len2), name);
            USBStoragList.total++;
            USBStoragList.Time = GetTimems() + 1000;
        }
    } else if (std::strstr(work, "remove@/host")) {
        Sleepms(100);
        char bak[sizeof USBStoragList.bak];
        {
            std::lock_guard<std::mutex> lock(USBStoragMutex);
            std::memcpy(bak, USBStoragList.bak, sizeof bak);
        }
        bak[sizeof bak - 1] = '\0';
        RemoveStaleMountDir(bak);
    } else if (std::strstr(work, "remove@/devices/platform/omap/musb-ti81xx/musb")) {
        std::lock_guard<std::mutex> lock(USBStoragMutex);
        USBStoragList.total = 0;
        std::memset(DIR_EXTERNAL, 0, 128);
        std::memset(USBStoragList.DIR, 0, sizeof USBStoragList.DIR);
    }
}

void* ThreadUDisk(void*)
{
    const int sock = BoardUeventOpen();
    UpdateUdisk();
    static char buf[4096];
    while (IsRun) {
        if (sock < 0) {
            Sleepms(1000);  // no event source: nothing to watch
            continue;
        }
        std::memset(buf, 0, sizeof buf);
        int len = BoardUeventRecv(sock, buf, sizeof buf, 500);
        if (len < 0) {
            LOG_ERROR(kLogSys, "recv Len = 0\n");
            Sleepms(100);
            continue;
        }
        if (len > 0)
            HotplugMessage(buf, len);
    }
    StopRunning();
    return nullptr;
}

// Copies the calibration to the SD card's first partition: the new copy is
// made, checked and flushed beside the old one, then each file takes its
// name in one rename, and only then do the calibration files cleared since
// go. A cut at any line leaves every file old or new.
static void BackupCalibration()
{
    CloseFpga();
    SystemPrintf("killall udhcpc");
    SystemPrintf("rmmod fpga.ko");
    SystemPrintf("mount -t vfat /dev/mmcblk0p1 /media/mmcblk0p1");
    SystemPrintf("rm -rf /media/mmcblk0p1/calnew");
    SystemPrintf("mkdir /media/mmcblk0p1/calnew");
    if (SystemPrintf("cp /AppData/* /media/mmcblk0p1/calnew/") == 0 && SystemPrintf("sync") == 0) {
        SystemPrintf("mv -f /media/mmcblk0p1/calnew/* /media/mmcblk0p1/");
        SystemPrintf("for f in /media/mmcblk0p1/*.cal; do [ -e \"/AppData/${f##*/}\" ] || rm -f \"$f\"; done");
        SystemPrintf("rm -rf /media/mmcblk0p1/calnew");
    } else {
        LOG_ERROR(kLogSys, "calibration backup failed; the old copy is kept\n");
    }
    SystemPrintf("sync");
}

bool PowerButtonPoll(int* held)
{
    *held = gpio_fd_read("/sys/class/gpio/gpio2/value") == 0 ? *held + 100 : 0;
    return *held > 2000;
}

void PowerOffSequence()
{
    comm_thread_exit();
    StopRunning();
    Sleepms(1000);
    // Then up to 3 s more for the UI thread to end: its last pass can hold
    // for up to 2.5 s (a delayed repaint plus a key being timed).
    for (int i = 0; i < 300 && !ThreadMainExit; ++i)
        Sleepms(10);
    LOG_INFO(kLogSys, "%s %d\n\n\n", __func__, __LINE__);
    SystemPrintf("cat /home/imgui/Poweroff.bmp > /dev/fb0");
    SetLEDStatus(0, 0, 0);
    while (gpio_fd_read("/sys/class/gpio/gpio2/value") == 0)
        Sleepms(100);
    const int newFS = BoardAccess("/tmp/newFS", F_OK);
    LOG_INFO(kLogSys, "access(/tmp/newFS,F_OK) == %d\r\n", newFS);
    if (newFS == 0)
        BackupCalibration();
    Sleepms(2000);
    SystemPrintf("echo 117 > /sys/class/gpio/export");
    SystemPrintf("echo out > /sys/class/gpio/gpio117/direction");
    SystemPrintf("echo 1 > /sys/class/gpio/gpio117/value");
}

void* ThreadPowerOff(void*)
{
    SystemPrintf("echo 2 > /sys/class/gpio/export");
    SystemPrintf("echo in > /sys/class/gpio/gpio2/direction");
    // The sequence stops the run; should the power stay on, the thread ends
    // with the others and the program returns.
    int held = 0;
    while (IsRun) {
        Sleepms(100);
        if (PowerButtonPoll(&held)) {
            PowerOffSequence();
            held = 0;
        }
    }
    return nullptr;
}

void MainStartUp()
{
    InitFBO();
    InitImgforBMP(&ImgBootScreens, BOOT_LOGO_FILE);
    ShowStartScreen();
    SysRunParam.Usbtmc = 0;
    SysParamInit(0);
    LoadRunParm();
    LoadSysInfo();
    RemoveCutTransferFiles();
    SetSerialNumber(GetSysSN(CH1));
    comm_thread_mng_init();
}

int KRV5000XMain()
{
    MainStartUp();
    BoardPanelStart();
    tmcSwitch = GetUsbtmc(CH1);
    if (tmcSwitch) {
        isTmc = true;
        scpi_thread_start();
    } else {
        isTmc = false;
        qlk_thread_start();
    }
    LOG_INFO(kLogSys, "update  2023-6-16-11:15 \r\n");
    CMyThread tMain(ThreadMain, nullptr);
    CMyThread tTerminal(ThreadTerminal, nullptr);
    CMyThread tUdp(ThreadUdpSever, nullptr);
    CMyThread tTcp(ThreadTcpSever, nullptr);
    CMyThread tUDisk(ThreadUDisk, nullptr);
    CMyThread tPower(ThreadPowerOff, nullptr);
    tMain.join();
    tTerminal.join();
    tUdp.join();
    tTcp.join();
    tUDisk.join();
    tPower.join();
    qlk_thread_destroy();
    scpi_thread_destroy();
    BoardPanelStop();
    UnInitFBO();
    return 0;
}

void StartupReset()
{
    IsRun = true;
    ThreadMainExit = false;
    tmcSwitch = 0;
    isTmc = false;
    UiLoopReady = false;
    std::memset(&USBStoragList, 0, sizeof USBStoragList);
    s_consoleInLen = 0;
}
KRV_POWER_UP_RESET(Wiring, StartupReset);
