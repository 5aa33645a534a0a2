// USBTMC transport: the thread that serves the gadget's bulk endpoints.
//
// It decodes the bulk-OUT transfers (USBTMC with the USB488 message ids),
// reassembles messages that span several reads or transfers, posts each
// complete message to the SCPI command queue and answers each
// REQUEST_DEV_DEP_MSG_IN with the collected reply, header and data in one
// write, made after the response buffer's lock is released. A message is
// posted as the host sent it (the transfers' data, without their alignment
// bytes); each engages the front-panel lock of SCPI. A message larger than
// the largest upload is refused with -223 and its data skipped, the link
// kept. A failure resets the state and reopens the device; a reset or a new
// host starts without a reply of the earlier one waiting.
#pragma once

#include "Communication/SCPI/ScpiAdapter.h"
#include "platform/GadgetDevice.h"

#include <cstddef>
#include <cstdint>

#define USBTMC_HEADER_SIZE 12
// Largest message taken from the host; a larger one is refused.
#define USBTMC_MAX_MESSAGE SCPI_MESSAGE_MAX

enum USBTMC_MSGID {
    DEV_DEP_MSG_OUT = 1,
    REQUEST_DEV_DEP_MSG_IN = 2,
    DEV_DEP_MSG_IN = 2,
    VENDOR_SPECIFIC_OUT = 126,
    REQUEST_VENDOR_SPECIFIC_IN = 127,
    VENDOR_SPECIFIC_IN = 127,
};
#define USBTMC_ATTR_EOM 0x01
#define USBTMC_ATTR_TERMCHAR 0x02

struct usb_tmc_bulk_header {
    uint8_t MsgID;
    uint8_t bTag;
    uint8_t bTagInverse;
    uint8_t reserved;
    uint32_t transferSize;
    uint8_t bmTransferAttributes;
    uint8_t TermChar;
    uint8_t reserved2[2];
};

// The header at the start of a transfer (little-endian on the wire): false
// when fewer than 12 bytes are given.
bool UsbtmcDecodeHeader(const uint8_t* bytes, size_t length, usb_tmc_bulk_header* h);
void UsbtmcEncodeHeader(const usb_tmc_bulk_header* h, uint8_t out[USBTMC_HEADER_SIZE]);

void* usbtmcThread(void* arg);
// One device read: 0 handled or ignored, 1 reply sent, negative on failure
// (-12 for memory).
int USBTMC_Data_parse(const uint8_t* bytes, int length);
// A link reset: the reassembly state, the unread reply and an upload the
// host armed are dropped (ScpiUsbtmcHostReset).
void USBTMC_Reset();
int usbReadData(uint8_t* buffer, int length);
int usbWriteData(const uint8_t* header, int length);
// Reply bytes available once the reply is complete (or the wait ran out).
int ReadResponseLen(int waitMs);
bool getusbhoststatus();
void close_fd(int fd);

// Where complete messages go (scpi_msg_cmd_write unless replaced; tests and
// fuzzing watch them). Null restores the default.
using UsbtmcPostFn = int (*)(const char* text, int length);
void UsbtmcSetPost(UsbtmcPostFn post);
