// The PC link over the USB device port: the transport of the PC-link
// personality (CommThreadMng.h starts and stops its thread).
//
// The thread opens the node named in HBW.usbname (g_vdlink's misc device),
// reads the host's 512-byte frames and hands each to its CComm under
// param_mutex; the replies are kept and go back once the lock is released,
// in one write each, so that a host that stops reading holds the thread only
// (until the device's write time-out), never the instrument. A read error, a
// lost host or a short write closes the device, and the loop opens it again
// every USB_REOPEN_MS while the personality runs. Reads end within the
// device's time-out, so the run flag is seen within one pass.
#pragma once

#include "Communication/PCLink/Comm.h"
#include "platform/GadgetDevice.h"

#include <cstdint>

#define USB_RX_BUFFER 262144  // of which each read uses USB_FRAME_SIZE bytes
#define USB_REOPEN_MS 2000

class CUSBComm {
public:
    CUSBComm();
    ~CUSBComm();
    CUSBComm(const CUSBComm&) = delete;
    CUSBComm& operator=(const CUSBComm&) = delete;

    void slotOfThread();
    static void* qlkHandleThread(void* obj);
    // The device read's result, or -1 when the device is closed.
    int usbReadData(uint8_t* buf, uint32_t len);
    // The reply callback: bytes written, or -1 (closed, or a short write,
    // which closes the device).
    int usbSendData(const uint8_t* buf, uint32_t len);

private:
    uint8_t* buff;
    CComm Comm;
};
