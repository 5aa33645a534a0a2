// The USB personalities: module switch, node probing and the start and stop
// of the communication threads (see CommThreadMng.h).
#include "Communication/CommThreadMng.h"

#include "App/SysParamSave.h"
#include "Communication/PCLink/UsbComm.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "platform/Log.h"
#include "platform/SystemPrintf.h"
#include "platform/BoardFs.h"
#include "platform/GadgetDevice.h"
#include "platform/PowerUpRegistry.h"

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <thread>

CommThreadMng qlkscpiMng;

static const char kQlkModule[] = "/home/g_vdlink.ko";
static const char kTmcModule[] = "/home/g_usbtmc.ko";
static const char kModuleList[] = "/proc/modules";
static const int kNodePollMs = 10;

// Nodes by bandwidth variant, probed in this order; the last is the name kept
// when none exists.
static const char* const kQlkNodes[] = {
    "/dev/DDS25M*", "/dev/DDS60M*", "/dev/DDS80M*", "/dev/DDS120M*", "/dev/DDS160M*", "/dev/DDS200M*",
    "/dev/DDS0M*",
};
static const char* const kTmcNodes[] = {
    "/dev/usbtmc25", "/dev/usbtmc60", "/dev/usbtmc80", "/dev/usbtmc120", "/dev/usbtmc160", "/dev/usbtmc200",
    "/dev/usbtmc0",
};
enum { NODE_VARIANTS = sizeof kQlkNodes / sizeof kQlkNodes[0] - 1 };
static_assert(sizeof kTmcNodes == sizeof kQlkNodes, "one node of each personality per variant");

static void Sleepms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Stores the first node of the table that exists, waiting up to boundMs for
// the module to make one; the fallback name when none appears.
static void StoreFirstNode(const char* const* nodes, int boundMs)
{
    for (int waited = 0;; waited += kNodePollMs) {
        for (int i = 0; i < NODE_VARIANTS; ++i)
            if (GadgetDevExists(nodes[i])) {
                SetUsbName(nodes[i]);
                return;
            }
        if (waited >= boundMs)
            break;
        Sleepms(kNodePollMs);
    }
    SetUsbName(nodes[NODE_VARIANTS]);
}

// A module parameter reaches the shell only as letters, digits, '-', '_', '.'.
static bool ShellSafeWord(const char* s)
{
    if (!s || !*s)
        return false;
    for (; *s; ++s)
        if (!std::isalnum(static_cast<unsigned char>(*s)) && *s != '-' && *s != '_' && *s != '.')
            return false;
    return true;
}

std::string GadgetLoadCommand(const char* module, const char* product, const char* serial)
{
    std::string cmd = std::string("insmod ") + module;
    const struct {
        const char* name;
        const char* value;
    } params[] = {{"Product", product}, {"Serial", serial}};
    for (const auto& p : params) {
        if (ShellSafeWord(p.value))
            cmd += std::string(" ") + p.name + "='" + p.value + "'";
        else
            LOG_ERROR(kLogUsb, "[usb-ERRO]:%s \"%s\" is not loadable as a module parameter\r\n", p.name,
                      p.value ? p.value : "");
    }
    return cmd;
}

void GadgetUnload(const char* module)
{
    const int r = SystemPrintf("rmmod %s", module);
    if (r != 0)
        LOG_ERROR(kLogUsb, "[usb-ERRO]:rmmod %s failed, status %d\r\n", module, r);
    Sleepms(MODULE_UNLOAD_MS);
}

// Whether the kernel lists the module of file ("/home/g_vdlink.ko") as
// loaded: its name is the first word of a line of /proc/modules.
static bool ModuleLoaded(const char* file)
{
    const char* base = std::strrchr(file, '/');
    std::string name = base ? base + 1 : file;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0)
        name.resize(name.size() - 3);
    FILE* f = BoardFopen(kModuleList, "r");
    if (!f)
        return false;
    bool loaded = false;
    bool atStart = true;  // the piece read starts a line
    char line[256];
    while (!loaded && std::fgets(line, sizeof line, f)) {
        loaded = atStart && std::strncmp(line, name.c_str(), name.size()) == 0 && line[name.size()] == ' ';
        atStart = std::strchr(line, '\n') != nullptr;
    }
    std::fclose(f);
    return loaded;
}

// Before a module is loaded: the other personality's module out, then the
// own one (loaded at boot, or by an earlier run, with another identity), each
// only when the kernel lists it. The loaded modules tell, not a node name:
// at power-up the variant's node names are not known yet.
static void UnloadBefore(const char* other, const char* own)
{
    for (const char* m : {other, own})
        if (ModuleLoaded(m))
            GadgetUnload(m);
}

static void Load(const char* module, const char* product)
{
    const std::string cmd = GadgetLoadCommand(module, product, GetSerialNumber());
    const int r = SystemPrintf("%s", cmd.c_str());
    if (r != 0)
        LOG_ERROR(kLogUsb, "[usb-ERRO]:%s failed, status %d\r\n", cmd.c_str(), r);
}

void comm_thread_mng_init()
{
    qlkscpiMng.usbTmcIsRun = 0;
    qlkscpiMng.scpiHotPlugIsRun = 0;
    qlkscpiMng.scpiHandleIsRun = 0;
    qlkscpiMng.qlkIsRun = 0;
    qlkscpiMng.scpiThread = nullptr;
    qlkscpiMng.qlkObj = nullptr;
    delete qlkscpiMng.scpiEndlatch_;
    delete qlkscpiMng.qlkEndlatch_;
    delete qlkscpiMng.cond_;
    delete qlkscpiMng.mutex_;
    qlkscpiMng.scpiEndlatch_ = new CountDownLatch(SCPI_THREAD_COUNT);
    qlkscpiMng.qlkEndlatch_ = new CountDownLatch(1);
    qlkscpiMng.mutex_ = new MutexLock;
    qlkscpiMng.cond_ = new Condition(*qlkscpiMng.mutex_);
    qlkscpiMng.qlktid = pthread_t();
}

// ---- USBTMC ------------------------------------------------------------------

int scpi_thread_start()
{
    if (qlkscpiMng.scpiThread)
        return 0;  // already running
    UnloadBefore(kQlkModule, kTmcModule);
    Load(kTmcModule, SysInfo.Model);
    StoreFirstNode(kTmcNodes, USBTMC_LOAD_MS);
    return ScpiPersonalityStart();
}

int ScpiPersonalityStart()
{
    if (qlkscpiMng.scpiThread)
        return 0;
    if (!qlkscpiMng.scpiEndlatch_)
        comm_thread_mng_init();
    // Private to the process: a new queue each start, never one of another run.
    const int msgid = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (msgid < 0) {
        LOG_ERROR(kLogUsb, "[usb-ERRO]:failed to create scpi sem!");
        return -1;
    }
    qlkscpiMng.usbTmcIsRun = 1;
    qlkscpiMng.scpiHotPlugIsRun = 1;
    qlkscpiMng.scpiHandleIsRun = 1;
    qlkscpiMng.scpiThread = new scpi_thread;
    scpiInit(&qlkscpiMng.scpiThread->comm);
    return scpi_adpt_init(msgid);
}

void scpi_thread_destroy()
{
    if (!qlkscpiMng.scpiThread)
        return;
    qlkscpiMng.usbTmcIsRun = 0;
    qlkscpiMng.scpiHotPlugIsRun = 0;
    qlkscpiMng.scpiHandleIsRun = 0;
    LOG_INFO(kLogUsb, "destroy scpi\r");
    ScpiAdapterStopping();
    qlkscpiMng.scpiEndlatch_->wait();
    ScpiAdapterStopped();
    delete qlkscpiMng.scpiThread;
    qlkscpiMng.scpiThread = nullptr;
    delete qlkscpiMng.scpiEndlatch_;
    qlkscpiMng.scpiEndlatch_ = new CountDownLatch(SCPI_THREAD_COUNT);
}

// ---- PC link -------------------------------------------------------------------

void sighand(int) {}

void qlk_thread_start()
{
    if (qlkscpiMng.qlkObj)
        return;  // already running
    if (!qlkscpiMng.qlkEndlatch_)
        comm_thread_mng_init();
    UnloadBefore(kTmcModule, kQlkModule);
    Load(kQlkModule, QLK_PRODUCT);
    StoreFirstNode(kQlkNodes, QLK_LOAD_MS);
    qlkscpiMng.qlkIsRun = 1;
    qlkscpiMng.qlkObj = new CUSBComm;
    // No SA_RESTART: the signal ends a blocking read instead of restarting it.
    struct sigaction sa = {};
    sa.sa_handler = sighand;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGUSR1, &sa, nullptr);
    const int r = pthread_create(&qlkscpiMng.qlktid, nullptr, CUSBComm::qlkHandleThread, qlkscpiMng.qlkObj);
    if (r != 0) {
        delete qlkscpiMng.qlkObj;
        qlkscpiMng.qlkObj = nullptr;
        qlkscpiMng.qlkIsRun = 0;
        LOG_ERROR(kLogUsb, "[usb-ERRO]:qlkHandleThread create error,retValue=%d", r);
    }
}

void qlk_thread_destroy()
{
    if (!qlkscpiMng.qlkObj)
        return;
    qlkscpiMng.qlkIsRun = 0;
    pthread_kill(qlkscpiMng.qlktid, SIGUSR1);
    LOG_INFO(kLogUsb, "destroy qlk\r");
    // A signal that comes before the thread enters its read is lost, and with
    // no host the read waits for good: it comes again until the thread ended.
    while (!qlkscpiMng.qlkEndlatch_->waitFor(QLK_STOP_SIGNAL_MS))
        pthread_kill(qlkscpiMng.qlktid, SIGUSR1);
    pthread_join(qlkscpiMng.qlktid, nullptr);
    delete qlkscpiMng.qlkObj;  // closes the device
    qlkscpiMng.qlkObj = nullptr;
    delete qlkscpiMng.qlkEndlatch_;
    qlkscpiMng.qlkEndlatch_ = new CountDownLatch(1);
}

// ---- Flags and latches ------------------------------------------------------------

void comm_thread_exit()
{
    qlkscpiMng.usbTmcIsRun = 0;
    qlkscpiMng.scpiHotPlugIsRun = 0;
    qlkscpiMng.scpiHandleIsRun = 0;
    qlkscpiMng.qlkIsRun = 0;
}

bool get_usbTmc_status() { return qlkscpiMng.usbTmcIsRun; }
bool get_scpiHotPlug_status() { return qlkscpiMng.scpiHotPlugIsRun; }
bool get_scpiHandle_status() { return qlkscpiMng.scpiHandleIsRun; }
bool get_qlk_status() { return qlkscpiMng.qlkIsRun; }

void scpi_count_down() { qlkscpiMng.scpiEndlatch_->countDown(); }
void qlk_count_down() { qlkscpiMng.qlkEndlatch_->countDown(); }

void CommThreadMngReset()
{
    qlk_thread_destroy();
    scpi_thread_destroy();
    comm_thread_mng_init();
}
KRV_POWER_UP_RESET(StopThreads, CommThreadMngReset);
