// Device nodes of the USB gadget modules: g_usbtmc's ("/dev/usbtmc120", ...)
// for the USBTMC transport and g_vdlink's ("/dev/DDS120M*", ...) for the
// PC-link transport.
//
// The transports reach the bulk endpoints only through these calls. A read
// returns bytes of one bulk-OUT transfer, at most one USB packet's worth per
// call and never bytes of two transfers; a write sends one bulk-IN transfer.
// On the board they are the node's read and write; the simulated board
// serves the node as a Unix socket in the board's root (platform/sim).
#pragma once

#include <cstddef>

// One bulk packet at high speed: each transport reads a packet's worth at a
// time, and the PC-link host sends frames of that size.
#define USB_FRAME_SIZE 512

// The gadget module's time-outs: a read finds no transfer within
// GADGET_READ_TIMEOUT_MS and returns 0; a write whose host takes nothing for
// GADGET_WRITE_TIMEOUT_MS (50 kernel ticks at 100 Hz) fails, and the device
// fails until it is opened again.
#define GADGET_READ_TIMEOUT_MS 500
#define GADGET_WRITE_TIMEOUT_MS 500

// True when the node exists.
bool GadgetDevExists(const char* path);
// Opens the node read-write; -1 when it is missing or cannot be opened.
int GadgetDevOpen(const char* path);
// Bytes read (> 0); 0 when nothing came within a short wait or a signal
// interrupted the read (the caller polls its run flags and reads again); -1
// when the host is gone or the device failed. On g_vdlink's node no host yet
// means no short wait: the read waits for one, or for a signal.
int GadgetDevRead(int fd, void* buf, size_t len);
// Writes one bulk-IN transfer: the count written, or -1 (the host is gone or
// took nothing within the write time-out).
int GadgetDevWrite(int fd, const void* buf, size_t len);
void GadgetDevClose(int fd);
