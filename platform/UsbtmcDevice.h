// USBTMC device node of the gadget module g_usbtmc ("/dev/usbtmc120", ...).
//
// The transport reaches the bulk endpoints only through these calls. A read
// returns bytes of one bulk-OUT transfer, at most one USB packet's worth per
// call and never bytes of two transfers; a write sends one bulk-IN transfer.
// On the board they are the node's read and write; the simulated board
// serves the node as a Unix socket in the board's root (platform/sim).
#pragma once

#include <cstddef>

// True when the node exists.
bool UsbtmcDevExists(const char* path);
// Opens the node read-write; -1 when it is missing or cannot be opened.
int UsbtmcDevOpen(const char* path);
// Bytes read (> 0); 0 when nothing came within a short wait (the caller polls
// its run flags and reads again); -1 when the host is gone or the device
// failed.
int UsbtmcDevRead(int fd, void* buf, size_t len);
// Writes one bulk-IN transfer: the count written, or -1.
int UsbtmcDevWrite(int fd, const void* buf, size_t len);
void UsbtmcDevClose(int fd);
