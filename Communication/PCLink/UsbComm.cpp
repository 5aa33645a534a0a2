// The PC-link USB transport (see UsbComm.h).
#include "Communication/PCLink/UsbComm.h"

#include "App/KeyBoard.h"
#include "Communication/CommThreadMng.h"
#include "Communication/PCLink/CommReplies.h"
#include "Hardware/HardwareLimits.h"
#include "platform/Log.h"
#include "platform/ParamMutex.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <pthread.h>
#include <thread>

#define USB_WAIT_STEP_MS 20  // the run flag is seen within this while waiting to reopen

static std::atomic<int> DDSfd{-1};

CUSBComm::CUSBComm() : buff(new uint8_t[USB_RX_BUFFER]), Comm(USB_FRAME_SIZE, USB_FRAME_SIZE) {}

CUSBComm::~CUSBComm()
{
    if (DDSfd > 0)
        GadgetDevClose(DDSfd.exchange(-1));
    delete[] buff;
}

static void CloseDevice()
{
    const int fd = DDSfd.exchange(-1);
    if (fd >= 0)
        GadgetDevClose(fd);
}

// USB_REOPEN_MS, or less when the personality stops.
static void WaitReopen()
{
    for (int t = 0; t < USB_REOPEN_MS && get_qlk_status(); t += USB_WAIT_STEP_MS)
        std::this_thread::sleep_for(std::chrono::milliseconds(USB_WAIT_STEP_MS));
}

int CUSBComm::usbReadData(uint8_t* buf, uint32_t len)
{
    const int fd = DDSfd;
    return fd < 0 ? -1 : GadgetDevRead(fd, buf, len);
}

int CUSBComm::usbSendData(const uint8_t* buf, uint32_t len)
{
    const int fd = DDSfd;
    if (fd < 0)
        return -1;
    const int n = GadgetDevWrite(fd, buf, len);
    if (n != static_cast<int>(len)) {
        CloseDevice();  // the loop opens it again
        return -1;
    }
    return n;
}

void CUSBComm::slotOfThread()
{
    const SettingsThread settings;
    const CommSendFn send = [this](const uint8_t* b, uint32_t n) { return usbSendData(b, n); };
    CommReplies replies;
    // The host gone: an unfinished upload leaves no file and frees its share
    // of the destination's budget.
    const auto hostGone = [this] {
        ParamLock guard;
        Comm.Reset();
    };
    WaitReopen();
    if (get_qlk_status()) {
        DDSfd = GadgetDevOpen(GetUsbName().c_str());
        if (DDSfd < 0)
            LOG_ERROR(kLogPcLink, "Can't Open %s !!! ID:%d.\n\r", GetUsbName().c_str(), DDSfd.load());
    }
    while (get_qlk_status()) {
        if (DDSfd < 0)
            hostGone();  // a failed read or reply closed the device
        while (DDSfd < 0 && get_qlk_status()) {
            WaitReopen();
            if (!get_qlk_status())
                break;
            DDSfd = GadgetDevOpen(GetUsbName().c_str());
            LOG_INFO(kLogPcLink, "DDSfd :%d\n", DDSfd.load());
        }
        if (DDSfd < 0)
            break;
        const int n = usbReadData(buff, USB_FRAME_SIZE);
        if (n < 0) {
            SetKeyLocalTimer(0);
            LOG_ERROR(kLogPcLink, "Disconnect from the computer! %d\r\n", n);
            CloseDevice();
        } else if (n > 0) {
            LOG_INFO(kLogPcLink, "usb CommandAnalysis.\r");
            {
                ParamLock guard;
                Comm.CommandAnalysis(eCommUSB, replies.Collect(), buff, static_cast<uint32_t>(n));
            }
            Comm.RunUnlocked(replies.Collect());
            if (Comm.TakeParamRead())
                RemoteChangesApplied();
            replies.Flush(send);  // the host may be slow: not under the lock
        }
    }
    LOG_INFO(kLogPcLink, "CUSBComm::slotOfThread call qlk_count_down\r");
    CloseDevice();
    hostGone();
    qlk_count_down();
}

void* CUSBComm::qlkHandleThread(void* obj)
{
    pthread_setname_np(pthread_self(), "qlk_usb");
    static_cast<CUSBComm*>(obj)->slotOfThread();
    return nullptr;
}
