// The LAN-carrier watcher of the USBTMC personality: while the personality
// runs and its node exists, the carrier of eth0 is read every
// HOT_PLUG_PERIOD_MS into the LXI bit of the interface status.
#include "Communication/SCPI/ScpiAdapter.h"
#include "Hardware/HardwareLimits.h"
#include "platform/BoardFs.h"
#include "platform/GadgetDevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#define HOT_PLUG_PERIOD_MS 2000
#define HOT_PLUG_STEP_MS 20  // the run flag is seen within this
static const char kCarrierFile[] = "/sys/class/net/eth0/carrier";

// Waits a period, or less when the personality stops.
static void Wait()
{
    for (int t = 0; t < HOT_PLUG_PERIOD_MS && get_scpiHotPlug_status(); t += HOT_PLUG_STEP_MS)
        std::this_thread::sleep_for(std::chrono::milliseconds(HOT_PLUG_STEP_MS));
}

void* scpi_hot_plug_thread(void*)
{
    pthread_setname_np(pthread_self(), "scpi_hot_plug");
    while (get_scpiHotPlug_status()) {
        if (!GadgetDevExists(GetUsbName().c_str())) {
            SCPI_INFO("scpi_hot_plug_thread stop\n\r\r\n");
            break;
        }
        const int fd = BoardOpen(kCarrierFile, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            SCPI_INFO("~open fiel err=%d\r\n", fd);
            break;
        }
        char text[50 + 1] = {};
        if (read(fd, text, 50) < 0) {
            close(fd);
            Wait();
            continue;
        }
        const bool up = std::strtol(text, nullptr, 10) != 0;
        const bool was = scpi_device_status(SCPI_LXI_ID) == 0;
        if (was && !up) {
            scpi_device_clr(SCPI_LXI_ID);
            SCPI_INFO("~connect->disconnect\r\n");
        } else if (!was && up) {
            scpi_device_set(SCPI_LXI_ID);
            SCPI_INFO("~disconnect->connect\r\n");
        }
        close(fd);
        Wait();
    }
    LOG_INFO(kLogScpi, "scpi_hot_plug_thread scpi_count_down\r");
    scpi_count_down();
    return nullptr;
}
