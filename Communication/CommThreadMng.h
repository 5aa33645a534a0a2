// The USB device port's two personalities and the threads that serve them.
//
// USBTMC: the outside module g_usbtmc, its node "/dev/usbtmc<bw>" and three
// threads (USBTMC transport, LAN-carrier watcher, SCPI command thread). PC
// link: the module g_vdlink, its node "/dev/DDS<bw>M*" and one thread
// (CUSBComm). A start unloads whichever gadget module the kernel lists
// (/proc/modules: the board's init loads g_vdlink), loads its own with the
// instrument's identity, so that exactly one is loaded, stores the node found
// in HBW.usbname and starts the threads; a stop clears the run flags and
// waits on a count-down latch until every thread of the personality has
// ended (the PC-link thread's read, which waits for good while no host has
// configured the device, is interrupted by SIGUSR1, sent until it ended). Start and stop run on the UI thread (or on main before the other
// threads exist).
#pragma once

#include "common/Sync.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <string>

class scpi_thread;
class CUSBComm;

struct CommThreadMng {
    std::atomic<uint8_t> usbTmcIsRun;
    std::atomic<uint8_t> scpiHotPlugIsRun;
    std::atomic<uint8_t> scpiHandleIsRun;
    std::atomic<uint8_t> qlkIsRun;
    scpi_thread* scpiThread;
    CUSBComm* qlkObj;
    CountDownLatch* scpiEndlatch_;  // count 3: each SCPI thread as it ends
    CountDownLatch* qlkEndlatch_;   // count 1: the PC-link USB thread
    MutexLock* mutex_;
    Condition* cond_;
    pthread_t qlktid;
};
extern CommThreadMng qlkscpiMng;

#define SCPI_THREAD_COUNT 3
#define MODULE_UNLOAD_MS 20
#define USBTMC_LOAD_MS 500  // longest wait for the node after loading g_usbtmc
#define QLK_LOAD_MS 100     // ... after loading g_vdlink
#define QLK_PRODUCT "TWX-Q"
#define QLK_STOP_SIGNAL_MS 50  // a stop signals the PC-link thread this often until it ended

void comm_thread_mng_init();
// Starts the USBTMC personality; the result of scpi_adpt_init, -1 when the
// queue could not be made.
int scpi_thread_start();
// The part of scpi_thread_start after the module is loaded and HBW.usbname
// names its node: queue, run flags, dispatcher holder, threads.
int ScpiPersonalityStart();
void scpi_thread_destroy();
void qlk_thread_start();
void qlk_thread_destroy();
// Power-off: every communication loop ends after its current step.
void comm_thread_exit();

bool get_usbTmc_status();
bool get_scpiHotPlug_status();
bool get_scpiHandle_status();
bool get_qlk_status();
// Each communication thread calls its own once, on every way it ends.
void scpi_count_down();
void qlk_count_down();
// SIGUSR1: interrupts the PC-link thread's blocking read.
void sighand(int signo);

// The command line that loads a gadget module with the instrument's
// identity: each parameter single-quoted; one with characters outside
// letters, digits, '-', '_' and '.' is left out (and reported).
std::string GadgetLoadCommand(const char* module, const char* product, const char* serial);

// Unloads a gadget module normally (its device closed first), then waits
// MODULE_UNLOAD_MS; a refusal is reported, never forced.
void GadgetUnload(const char* module);

// Power-up state: no personality started, fresh latches.
void CommThreadMngReset();
