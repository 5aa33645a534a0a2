// Kernel hot-plug events from the netlink kernel-uevent socket; messages
// from any sender but the kernel are ignored.
#include "platform/BoardUevent.h"

#include "platform/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Opens a netlink socket subscribed to the kernel's uevents and receives one message at a time
// with a bounded wait. Failures to open are logged and give -1, with the socket closed if it was
// already there.
int BoardUeventOpen()
{
    int fd = socket(AF_NETLINK, SOCK_DGRAM, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) {
        LogWrite(stderr, LogLevel::Error, kLogSys, "socket: %s\n", std::strerror(errno));
        return -1;
    }
    const int size = 1024;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    struct sockaddr_nl addr;
    std::memset(&addr, 0, sizeof addr);
    addr.nl_family = AF_NETLINK;
    addr.nl_pid = static_cast<unsigned>(getpid());
    // Group 1 is the multicast group the kernel sends its uevents to; without it the socket would
    // receive none of them.
    addr.nl_groups = 1;
    if (bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) < 0) {
        LogWrite(stderr, LogLevel::Error, kLogSys, "bind: %s\n", std::strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// Returns the message length, 0 when there is nothing to handle, or -1 on an error, which includes
// a wait broken by a signal. No terminating zero is added to buf.
int BoardUeventRecv(int fd, char* buf, int size, int timeoutMs)
{
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r <= 0)
        return r < 0 ? -1 : 0;
    struct sockaddr_nl from;
    std::memset(&from, 0, sizeof from);
    struct iovec iov = {buf, static_cast<size_t>(size)};
    struct msghdr msg;
    std::memset(&msg, 0, sizeof msg);
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    ssize_t n = recvmsg(fd, &msg, 0);
    if (n < 0)
        return -1;
    // The kernel sends from port id 0, while a user-space socket has its own non-zero id. Such a
    // message is consumed and reported like a time-out.
    if (msg.msg_namelen != sizeof from || from.nl_pid != 0)
        return 0;  // not from the kernel
    return static_cast<int>(n);
}
