// The process of KRV5000X: start-up, threads, the UI loop, the hot-plug
// watcher, the power button and the console thread.
#include "platform/Startup.h"

#include "App/Console.h"
#include "App/Chrome.h"
#include "App/Fifo.h"
#include "App/Image.h"
#include "App/Menu.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/ParamAccess.h"
#include "App/Services.h"
#include "App/SysParamSave.h"
#include "App/TextTable.h"
#include "App/WaveData.h"
#include "FPGA/FpgaAccess.h"
#include "Hardware/BoardServices.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "LCD/FrameBuffer.h"
#include "platform/BoardControl.h"
#include "platform/BoardFs.h"
#include "platform/BoardUevent.h"
#include "platform/ParamMutex.h"
#include "platform/TimeUtil.h"
#include "Utility/SystemPrintf.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

volatile bool IsRun = true;
volatile bool ThreadMainExit = false;
int tmcSwitch = 0;
bool isTmc = false;
stUSBStoragList USBStoragList;

// The UI thread's private mutex (only for the timed wait) and its wake-up.
static pthread_mutex_t s_uiMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t UpdateScreenReady = PTHREAD_COND_INITIALIZER;

CMyThread::CMyThread(void* (*start)(void*), void* arg) : phThread(0), stauts(0), pstauts(&stauts)
{
    pthread_t t;
    if (pthread_create(&t, nullptr, start, arg) == 0)
        phThread = static_cast<unsigned long>(t);
    else
        std::printf("thread creation failed\n");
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
    pthread_cond_signal(&UpdateScreenReady);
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
    SwapFrameBuff();
    WriteFBOFullScreen(FrameBuffer.pDisp);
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
    SysWaveInit();
    InitFpga();
    Sleepms(50);
    InitHBW();
    LoadCalData();
    SetAmpOffset(CH1, 0, 0, 0);
    SetAmpOffset(CH2, 0, 0, 0);
    InitInternalArbDir();
    UpdateArbFileName(CH1, "/home/ArbWaveLib/");
    InitMenu();
    KeyPumpStart();
    InitKeyIRQ(__KeyIRQ);
    AppendKey(KeyRepaintAll);
    std::printf("into main loop \r\n");
    InitConfigLAN();
}

uint32_t MainLoopPass()
{
    if (KeybufferIsEmpty()) {
        pthread_mutex_lock(&s_uiMutex);
        pthread_cond_timedwait(&UpdateScreenReady, &s_uiMutex, GetTimespec(500));
        pthread_mutex_unlock(&s_uiMutex);
    }
    const int clockOk = WriteEXT10M();
    if (ChannelProtect()) {
        SetTip(TI_Err_ChannelLoad);
    } else if (!clockOk || GetTip() == TI_Warn_InvalidClk) {
        SetTip(clockOk ? TI_NULL : TI_Warn_InvalidClk);
    } else if (KeybufferIsEmpty()) {
        IsCounterOpen();
    }
    const uint32_t key = PopOneKey();
    pthread_mutex_lock(&param_mutex);
    OnKey(GetGUI());
    OnDraw(GetGUI());
    pthread_mutex_unlock(&param_mutex);
    if (key == KeyRepaintDelay)
        Sleepms(150);
    else if (key == KeyRepaintDelay2s)
        Sleepms(2000);
    SwapFrameBuff();
    WriteFBOFullScreen(FrameBuffer.pDisp);
    if (key == KeyRepaintDelay)
        Sleepms(100);
    AutoSaveRunParmFile();
    const int usbtmc = GetUsbtmc(CH1);
    if (usbtmc != tmcSwitch) {
        if (usbtmc) {
            isTmc = true;
            std::printf("qlk_thread_destroy\r\n");
            qlk_thread_destroy();
            scpi_thread_start();
        } else {
            isTmc = false;
            std::printf("scpi_thread_destroy\r\n");
            scpi_thread_destroy();
            qlk_thread_start();
        }
        tmcSwitch = usbtmc;
    }
    return key;
}

void* ThreadMain(void*)
{
    BindDrawThread(1);
    UiInit();
    while (IsRun)
        MainLoopPass();
    BindDrawThread(0);
    ThreadMainExit = true;
    std::printf("exit ThreadMain!!\n");
    return nullptr;
}

void* ThreadTerminal(void*)
{
    static char line[10240];
    while (IsRun) {
        std::memset(line, 0, sizeof line);
        if (!std::fgets(line, sizeof line, stdin)) {
            // No console (standard input closed or at its end): this thread
            // ends quietly; the program goes on.
            return nullptr;
        }
        if (analysis(line) < 0)
            break;
        printfDebug();
    }
    std::printf("%s %d\n\n\n", __func__, __LINE__);
    IsRun = false;
    Sleepms(2000);
    std::fflush(stdout);
    std::exit(0);
}

void* ThreadUdpSever(void*)
{
    RunUdpServer(IsRun);
    std::printf("exit ThreadUdpSever!!\n");
    return nullptr;
}

void* ThreadTcpSever(void*)
{
    Sleepms(1000);
    RunTcpServer(IsRun);
    std::printf("exit ThreadTcpSever!!\n");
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
    if (FILE* m = BoardFopen("/proc/mounts", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, m)) {
            char dev[256], mnt[256];
            if (std::sscanf(line, "%255s %255s", dev, mnt) == 2 && std::strcmp(mnt, dir) == 0) {
                std::fclose(m);
                return;
            }
        }
        std::fclose(m);
    }
    SystemPrintf("rmdir \"%s\"", dir);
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
        if (!IsPartitionName(name, len2) || USBStoragList.total > 9)
            return;
        char* entry = USBStoragList.DIR[USBStoragList.total];
        std::memset(entry, 0, 128);
        std::snprintf(entry, 128, "/media/%.*s", static_cast<int>(len2), name);
        USBStoragList.total++;
        USBStoragList.Time = GetTimems() + 1000;
    } else if (std::strstr(work, "remove@/host")) {
        Sleepms(100);
        RemoveStaleMountDir(USBStoragList.bak);
    } else if (std::strstr(work, "remove@/devices/platform/omap/musb-ti81xx/musb")) {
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
            std::printf("recv Len = 0\n");
            Sleepms(100);
            continue;
        }
        if (len > 0)
            HotplugMessage(buf, len);
    }
    IsRun = false;
    return nullptr;
}

// Copies the calibration to the SD card's first partition: the new copy is
// made and checked before the old one is replaced.
static void BackupCalibration()
{
    CloseFpga();
    SystemPrintf("killall udhcpc");
    SystemPrintf("rmmod fpga.ko");
    SystemPrintf("mount -t vfat /dev/mmcblk0p1 /media/mmcblk0p1");
    SystemPrintf("rm -rf /media/mmcblk0p1/calnew");
    SystemPrintf("mkdir /media/mmcblk0p1/calnew");
    if (SystemPrintf("cp /AppData/* /media/mmcblk0p1/calnew/") == 0) {
        SystemPrintf("rm /media/mmcblk0p1/*.cal");
        SystemPrintf("cp /media/mmcblk0p1/calnew/* /media/mmcblk0p1/");
        SystemPrintf("rm -rf /media/mmcblk0p1/calnew");
    } else {
        std::printf("calibration backup failed; the old copy is kept\n");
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
    IsRun = false;
    Sleepms(1000);
    // A UI pass can hold for up to 2.5 s (a delayed repaint plus a key being
    // timed): wait that long at most.
    for (int i = 0; i < 300 && !ThreadMainExit; ++i)
        Sleepms(10);
    std::printf("%s %d\n\n\n", __func__, __LINE__);
    SystemPrintf("cat /home/imgui/Poweroff.bmp > /dev/fb0");
    SetLEDStatus(0, 0, 0);
    while (gpio_fd_read("/sys/class/gpio/gpio2/value") == 0)
        Sleepms(100);
    const int newFS = BoardAccess("/tmp/newFS", F_OK);
    std::printf("access(/tmp/newFS,F_OK) == %d\r\n", newFS);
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
    int held = 0;
    for (;;) {
        Sleepms(100);
        if (PowerButtonPoll(&held)) {
            PowerOffSequence();
            held = 0;
        }
    }
    return nullptr;
}

int KRV5000XMain()
{
    pthread_mutex_init(&param_mutex, nullptr);
    InitFBO();
    InitImgforBMP(&ImgBootScreens, BOOT_LOGO_FILE);
    ShowStartScreen();
    BoardPanelStart();
    SysRunParam.Usbtmc = 0;
    SysParamInit(0);
    LoadRunParm();
    LoadSysInfo();
    SetSerialNumber(GetSysSN(CH1));
    comm_thread_mng_init();
    tmcSwitch = GetUsbtmc(CH1);
    if (tmcSwitch) {
        isTmc = true;
        scpi_thread_start();
    } else {
        isTmc = false;
        qlk_thread_start();
    }
    std::printf("update  2023-6-16-11:15 \r\n");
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
    Sleepms(1000);
    UnInitFBO();
    return 0;
}
