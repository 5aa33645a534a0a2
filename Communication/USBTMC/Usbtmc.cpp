// USBTMC transport over the gadget's device node (platform/GadgetDevice.h).
//
// Runs on its own thread; the reassembly state is used by that thread only.
// It posts to the SCPI queue and copies each reply piece out of the response
// buffer under the buffer's lock, which it never holds while the host reads;
// the front-panel lock it engages is shared with the UI thread under
// param_mutex, taken only to set it.
#include "Communication/USBTMC/Usbtmc.h"

#include "App/Menu.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiError.h"
#include "Hardware/HardwareLimits.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"
#include "platform/Startup.h"
#include "platform/GadgetDevice.h"
#include "platform/SystemPrintf.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <vector>

static const int kNodePollMs = 20;         // re-test of a missing device node
static const int kAssembleWaitMs = 1000;   // for the previous message while a long one arrives
static const int kReplyWaitMs = 10000;     // for the reply of a request
// A transfer up to this size without EOM or line end is dropped; a longer
// one starts a message that goes on in the next transfer.
static const uint32_t kShortTransfer = 64;
// The data of a refused message is skipped in reads of up to this size.
static const uint32_t kSkipRead = 64 * 1024;

static std::atomic<int> DDSfd{-1};  // read by other threads (getusbhoststatus)
static int multframe = 0;
static uint8_t* recvbuf = nullptr;
static uint32_t recvsize = 0;   // 12 + data bytes announced
static uint32_t recvindex = 0;  // 12 + data bytes held
// A refused message: bytes of its current transfer still to come, and
// whether further transfers of it follow (no EOM yet). Both are dropped.
static uint32_t s_skip = 0;
static bool s_refusing = false;
static std::vector<uint8_t> s_txTransfer;  // the bulk-IN transfer being sent
static UsbtmcPostFn s_post = scpi_msg_cmd_write;

void UsbtmcSetPost(UsbtmcPostFn post) { s_post = post ? post : scpi_msg_cmd_write; }

static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool UsbtmcDecodeHeader(const uint8_t* b, size_t length, usb_tmc_bulk_header* h)
{
    if (!b || length < USBTMC_HEADER_SIZE)
        return false;
    h->MsgID = b[0];
    h->bTag = b[1];
    h->bTagInverse = b[2];
    h->reserved = b[3];
    h->transferSize = b[4] | b[5] << 8 | b[6] << 16 | static_cast<uint32_t>(b[7]) << 24;
    h->bmTransferAttributes = b[8];
    h->TermChar = b[9];
    h->reserved2[0] = b[10];
    h->reserved2[1] = b[11];
    return true;
}

void UsbtmcEncodeHeader(const usb_tmc_bulk_header* h, uint8_t out[USBTMC_HEADER_SIZE])
{
    out[0] = h->MsgID;
    out[1] = h->bTag;
    out[2] = h->bTagInverse;
    out[3] = h->reserved;
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(h->transferSize >> (8 * i));
    out[8] = h->bmTransferAttributes;
    out[9] = h->TermChar;
    out[10] = h->reserved2[0];
    out[11] = h->reserved2[1];
}

static void DropAssembly()
{
    std::free(recvbuf);
    recvbuf = nullptr;
    recvsize = recvindex = 0;
    multframe = 0;
    s_skip = 0;
    s_refusing = false;
}

void USBTMC_Reset()
{
    ScpiUsbtmcHostReset();
    DropAssembly();
}

// Power-up state (its thread stopped before): nothing being reassembled,
// messages posted to the SCPI command thread.
static void UsbtmcPowerUpReset()
{
    DropAssembly();
    s_post = scpi_msg_cmd_write;
}
KRV_POWER_UP_RESET(Communication, UsbtmcPowerUpReset);

// Engages the front-panel lock of SCPI and posts one message.
static int PostMessage(const uint8_t* data, uint32_t length)
{
    {
        ParamLock guard;
        if (!IsScpiLockHWKey())
            ScpiLockHWKey(true);
    }
    return s_post(reinterpret_cast<const char*>(data), static_cast<int>(length));
}

static void PostAssembly()
{
    USBTMC_INFO("recv over,sizeof(*bhin):%d datap:%p\r\n\r\n", USBTMC_HEADER_SIZE,
                static_cast<void*>(recvbuf + USBTMC_HEADER_SIZE));
    PostMessage(recvbuf + USBTMC_HEADER_SIZE, recvindex - USBTMC_HEADER_SIZE);
    DropAssembly();
}

// Room for more bytes of the message being assembled (once the messages
// still queued leave room for it).
static bool GrowAssembly(uint32_t more)
{
    scpi_msg_cmd_room(recvsize + more);
    auto* p = static_cast<uint8_t*>(std::realloc(recvbuf, recvsize + more));
    if (!p) {
        USBTMC_ERRO("realloc error\r\n\r\n");
        DropAssembly();
        return false;
    }
    recvbuf = p;
    recvsize += more;
    return true;
}

static int DevDepMsgOut(const usb_tmc_bulk_header& h, const uint8_t* bytes, uint32_t length)
{
    if ((h.bTag ^ h.bTagInverse) != 0xFF) {
        USBTMC_ERRO("ignoring invalid: %x != %x \r\n", h.bTag, static_cast<uint8_t>(~h.bTagInverse));
        return -1;
    }
    const uint8_t* data = bytes + USBTMC_HEADER_SIZE;
    const uint32_t inRead = length - USBTMC_HEADER_SIZE;
    const bool eom = h.bmTransferAttributes & USBTMC_ATTR_EOM;
    const uint32_t held = multframe ? recvsize - USBTMC_HEADER_SIZE : 0;
    if (s_refusing || h.transferSize > USBTMC_MAX_MESSAGE - held) {
        // Too large: its data is skipped up to its last transfer, the host
        // told once, in the order of its messages.
        if (!s_refusing) {
            USBTMC_ERRO("message over %u bytes refused\r\n", USBTMC_MAX_MESSAGE);
            DropAssembly();
            scpi_msg_cmd_refused(SCPI_ERROR_TOO_MUCH_DATA);
        }
        s_skip = h.transferSize > inRead ? h.transferSize - inRead : 0;
        s_refusing = !eom;
        return 0;
    }
    if (h.transferSize > inRead) {
        // The transfer goes on in the next reads.
        LOG_INFO(kLogUsbtmc, "[usb-INFO]:transfer > 1 packet! \r");
        if (!multframe) {
            scpi_msg_cmd_room(USBTMC_HEADER_SIZE + h.transferSize);
            recvbuf = static_cast<uint8_t*>(std::malloc(USBTMC_HEADER_SIZE + h.transferSize));
            if (!recvbuf) {
                USBTMC_ERRO("malloc error\r\n\r\n");
                return -12;
            }
            std::memcpy(recvbuf, bytes, length);
            recvindex = length;
            recvsize = USBTMC_HEADER_SIZE + h.transferSize;
            multframe = 1;
        } else {
            if (!GrowAssembly(h.transferSize))
                return -12;
            std::memcpy(recvbuf, bytes, USBTMC_HEADER_SIZE);
            std::memcpy(recvbuf + recvindex, data, inRead);
            recvindex += inRead;
        }
        scpi_msg_reponse_wait(kAssembleWaitMs);
        return 0;
    }
    // The whole transfer is in this read; what follows its data is padding.
    if (multframe) {
        const uint32_t n = h.transferSize;
        if (!GrowAssembly(n))
            return -12;
        std::memcpy(recvbuf, bytes, USBTMC_HEADER_SIZE);
        std::memcpy(recvbuf + recvindex, data, n);
        recvindex += n;
        if (eom)
            PostAssembly();
        return 0;
    }
    // A message in this one transfer: without EOM it ends with a line end
    // before any zero bytes the host ends it with.
    const uint32_t size = h.transferSize;
    uint32_t n = size;
    while (n > 0 && data[n - 1] == '\0')
        --n;
    if (!eom && !(n > 0 && (data[n - 1] == '\n' || data[n - 1] == '\r'))) {
        if (size <= kShortTransfer) {
            SCPI_INFO("frame Incomplete\r\n");
            return 0;
        }
        // A long transfer without EOM: the message goes on in the next one.
        recvbuf = static_cast<uint8_t*>(std::malloc(USBTMC_HEADER_SIZE + size));
        if (!recvbuf) {
            USBTMC_ERRO("malloc error\r\n\r\n");
            return -12;
        }
        std::memcpy(recvbuf, bytes, USBTMC_HEADER_SIZE + size);
        recvindex = recvsize = USBTMC_HEADER_SIZE + size;
        multframe = 1;
        return 0;
    }
    // The data as sent; an empty message is an empty line.
    if (size == 0)
        PostMessage(reinterpret_cast<const uint8_t*>("\n"), 1);
    else
        PostMessage(data, size);
    return 0;
}

static int RequestDevDepMsgIn(const usb_tmc_bulk_header& req)
{
    if (req.bmTransferAttributes & USBTMC_ATTR_TERMCHAR) {
        USBTMC_ERRO("FAIL! requested term char!\r\n\r\n");
        return -1;
    }
    const int avail = ReadResponseLen(kReplyWaitMs);
    if (avail <= 0) {
        USBTMC_ERRO("no data to read\n\r\n");
        return -1;
    }
    const uint32_t size = req.transferSize < static_cast<uint32_t>(avail) ? req.transferSize : static_cast<uint32_t>(avail);
    usb_tmc_bulk_header in = req;
    in.MsgID = DEV_DEP_MSG_IN;
    in.transferSize = size;
    in.bmTransferAttributes = size == static_cast<uint32_t>(avail) ? USBTMC_ATTR_EOM : 0;
    uint8_t header[USBTMC_HEADER_SIZE];
    UsbtmcEncodeHeader(&in, header);
    usbWriteData(header, static_cast<int>(size));
    return 1;
}

int USBTMC_Data_parse(const uint8_t* bytes, int length)
{
    if (!bytes || length < 0)
        return -1;
    const uint32_t len = static_cast<uint32_t>(length);
    if (s_skip > 0) {
        // More of a refused transfer (a read never holds two transfers).
        s_skip = len < s_skip ? s_skip - len : 0;
        return 0;
    }
    if (multframe && recvindex < recvsize) {
        // More of the transfer being assembled; its padding is dropped.
        const uint32_t n = len < recvsize - recvindex ? len : recvsize - recvindex;
        std::memcpy(recvbuf + recvindex, bytes, n);
        recvindex += n;
        if (recvindex == recvsize && (recvbuf[8] & USBTMC_ATTR_EOM))
            PostAssembly();
        return 0;
    }
    usb_tmc_bulk_header h;
    if (!UsbtmcDecodeHeader(bytes, len, &h)) {
        USBTMC_ERRO("len:%d<12\n\r\n", length);
        return -1;
    }
    switch (h.MsgID) {
    case DEV_DEP_MSG_OUT:
        return DevDepMsgOut(h, bytes, len);
    case REQUEST_DEV_DEP_MSG_IN:
        return RequestDevDepMsgIn(h);
    case VENDOR_SPECIFIC_OUT:
    case REQUEST_VENDOR_SPECIFIC_IN:
        return -1;
    default:
        return 0;
    }
}

int ReadResponseLen(int waitMs)
{
    scpi_msg_reponse_wait(waitMs);
    return scpi_msg_reponse_avail_len();
}

int usbReadData(uint8_t* buffer, int length)
{
    if (DDSfd < 0)
        return -1;
    return GadgetDevRead(DDSfd, buffer, static_cast<size_t>(length));
}

int usbWriteData(const uint8_t* header, int length)
{
    // Header, reply piece and alignment bytes are copied out under the
    // buffer's lock and sent after it is released: the command thread takes
    // that lock under param_mutex, and the host may be slow to read.
    const size_t total = (USBTMC_HEADER_SIZE + static_cast<size_t>(length) + 3) & ~static_cast<size_t>(3);
    s_txTransfer.resize(total);
    std::memcpy(s_txTransfer.data(), header, USBTMC_HEADER_SIZE);
    {
        const ScpiTxRead reply;
        std::memcpy(s_txTransfer.data() + USBTMC_HEADER_SIZE, reply.data(), total - USBTMC_HEADER_SIZE);
    }
    const int r = DDSfd >= 0 ? GadgetDevWrite(DDSfd, s_txTransfer.data(), total) : -1;
    if (r < 0) {
        USBTMC_ERRO("write error ret:%d !\r\n\r\n", r);
        return r;
    }
    // Sent: the piece leaves the buffer (after a failure it stays).
    {
        ScpiTxRead sent;
        sent.consume(length);
    }
    return r;
}

bool getusbhoststatus() { return DDSfd >= 0; }

void close_fd(int fd) { GadgetDevClose(fd); }

static void Recover()
{
    USBTMC_Reset();
    close_fd(DDSfd);
    DDSfd = -1;
    Sleep(1);
}

void* usbtmcThread(void*)
{
    pthread_setname_np(pthread_self(), "usbtmc");
    DDSfd = GadgetDevExists(GetUsbName().c_str()) ? GadgetDevOpen(GetUsbName().c_str()) : -1;
    if (DDSfd < 0)
        LOG_ERROR(kLogUsbtmc, "[usb-ERRO]:Can't Open %s !!! ID:%d.\n\r", GetUsbName().c_str(), DDSfd.load());
    SCPI_INFO("usbtmcThread running\n\r\r\n");
    static uint8_t buf[kSkipRead];
    bool missingLogged = false;
    while (get_usbTmc_status()) {
        if (!GadgetDevExists(GetUsbName().c_str())) {
            if (!missingLogged)
                SCPI_INFO("can't find usbtmc0 device.\n\r\r\n");
            missingLogged = true;
            if (DDSfd >= 0)
                Recover();
            Sleep(kNodePollMs);
            continue;
        }
        missingLogged = false;
        if (DDSfd < 0) {
            DDSfd = GadgetDevOpen(GetUsbName().c_str());
            if (DDSfd < 0) {
                Sleep(kNodePollMs);
                continue;
            }
            SCPI_INFO("DDSfd :%d\n\r\n", DDSfd.load());
        }
        // A transfer being skipped is read in large pieces, its alignment
        // bytes with its last one.
        const uint32_t want = s_skip > USB_FRAME_SIZE ? std::min(s_skip + 3, kSkipRead) : USB_FRAME_SIZE;
        const int n = usbReadData(buf, static_cast<int>(want));
        if (n < 0) {
            LOG_ERROR(kLogUsbtmc, "[usb-ERRO]:Disconnect from the computer! %d\r\n", n);
            Recover();
        } else if (n > 0 && USBTMC_Data_parse(buf, n) < 0) {
            LOG_ERROR(kLogUsbtmc, "[usb-ERRO]:rcv data len < 0");
            Recover();
        }
    }
    close_fd(DDSfd);
    DDSfd = -1;
    // Ending for the PC link: the module goes, its device closed first.
    if (!isTmc) {
        GadgetUnload("g_usbtmc");
        USBTMC_Reset();
        SCPI_INFO("usbtmcThread stop\n\r\r\n");
    }
    DropAssembly();
    std::vector<uint8_t>().swap(s_txTransfer);
    LOG_INFO(kLogUsbtmc, "usbtmcThread scpi_count_down\r");
    scpi_msg_cmd_quit();
    scpi_count_down();
    return nullptr;
}
