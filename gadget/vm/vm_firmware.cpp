// Gadget side of the VM test's second phase: the firmware's own PC-link
// personality, on the board's platform layer, against the host side
// (vm_host --pclink).
//
// Start-up as the program's main does it (frame buffer and boot screen,
// settings record, identity, thread manager, then the PC-link personality,
// which loads /home/g_vdlink.ko through the shell with the product and the
// serial number, stores the node it made and starts the transport thread),
// then the part of the UI thread's start-up that the PC-link commands read
// (hardware limits, calibration), under the parameter lock because the
// transport thread already runs. The serial number the module was given is
// written to the file named by the argument, for the host side to check.
// Serves until SIGTERM or SIGINT, stops the personality and exits 0; its own
// lines go to standard error, prefixed "vm_firmware:".
//
// Usage: vm_firmware SERIAL_FILE
#include "Communication/CommThreadMng.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "platform/ParamMutex.h"
#include "platform/Startup.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vm_firmware SERIAL_FILE\n");
        return 2;
    }
    // The end signals are taken by sigwait below: blocked before any thread
    // exists, so every thread inherits the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    MainStartUp();
    qlk_thread_start();
    if (!get_qlk_status()) {
        std::fprintf(stderr, "vm_firmware: FAIL the PC-link personality did not start\n");
        return 1;
    }
    {
        ParamLock guard;
        InitHBW();
        LoadCalData();
    }

    std::fprintf(stderr, "vm_firmware: serving %s, serial %s\n", GetUsbName().c_str(), GetSerialNumber());
    // Whole or not at all: the init waits for the file to appear.
    const std::string part = std::string(argv[1]) + ".part";
    FILE* f = std::fopen(part.c_str(), "w");
    if (!f || std::fprintf(f, "%s\n", GetSerialNumber()) < 0 || std::fclose(f) != 0 ||
        std::rename(part.c_str(), argv[1]) != 0) {
        std::fprintf(stderr, "vm_firmware: FAIL cannot write %s\n", argv[1]);
        qlk_thread_destroy();
        return 1;
    }
    int sig = 0;
    sigwait(&stop, &sig);
    qlk_thread_destroy();
    std::fprintf(stderr, "vm_firmware: stopped on signal %d\n", sig);
    return 0;
}
