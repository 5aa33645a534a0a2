// Kernel hot-plug events (the kernel-uevent netlink socket on the board).
#pragma once

// Opens the event source; -1 when it cannot be opened.
int BoardUeventOpen();
// Waits up to timeoutMs for one message from the kernel. Returns its length,
// 0 on timeout or for a message that did not come from the kernel, -1 on a
// receive error.
int BoardUeventRecv(int fd, char* buf, int size, int timeoutMs);
