// Network interface of the board: interface requests on a stream socket.
#include "platform/NetDevice.h"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// Reads and sets an interface's IPv4 address, netmask, flags and hardware address by ioctl. The
// public calls prepare a zeroed ifreq, and IfRequest adds the interface name and sends it on a
// socket opened for that one request.
static const unsigned kRaisedFlags = IFF_UP | IFF_RUNNING;

// One interface request; 0 or -1 with errno.
static int IfRequest(const char* ifname, unsigned long request, ifreq* req)
{
    // IFNAMSIZ counts the terminating zero, so a name of 16 characters is refused rather than cut
    // to one that might match another interface.
    if (!ifname || std::strlen(ifname) >= IFNAMSIZ) {
        errno = ENODEV;
        return -1;
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Copies at most 15 bytes; the terminator comes from the callers' zeroed ifreq.
    std::strncpy(req->ifr_name, ifname, IFNAMSIZ - 1);
    const int r = ioctl(fd, request, req);
    // close may change errno, so the ioctl's value is kept across it for the caller.
    const int saved = errno;
    close(fd);
    errno = saved;
    return r < 0 ? -1 : 0;
}

int NetIfGetIpv4(const char* ifname, NetIfField field, in_addr* out)
{
    ifreq req{};
    if (IfRequest(ifname, field == NetIfAddress ? SIOCGIFADDR : SIOCGIFNETMASK, &req) != 0)
        return -1;
    sockaddr_in sin;
    // The ifreq holds a generic sockaddr; copying the bytes avoids reading it through a pointer of
    // another type.
    std::memcpy(&sin, field == NetIfAddress ? &req.ifr_addr : &req.ifr_netmask, sizeof sin);
    *out = sin.sin_addr;
    return 0;
}

int NetIfSetIpv4(const char* ifname, NetIfField field, in_addr value)
{
    ifreq req{};
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr = value;
    std::memcpy(field == NetIfAddress ? &req.ifr_addr : &req.ifr_netmask, &sin, sizeof sin);
    return IfRequest(ifname, field == NetIfAddress ? SIOCSIFADDR : SIOCSIFNETMASK, &req);
}

int NetIfRaise(const char* ifname)
{
    ifreq req{};
    req.ifr_flags = static_cast<short>(kRaisedFlags);
    return IfRequest(ifname, SIOCSIFFLAGS, &req);
}

// ifr_flags is a signed short: without the step through unsigned short, flags of 0x9043 would come
// out as 0xFFFF9043.
int NetIfGetFlags(const char* ifname, unsigned* flags)
{
    ifreq req{};
    if (IfRequest(ifname, SIOCGIFFLAGS, &req) != 0)
        return -1;
    *flags = static_cast<unsigned short>(req.ifr_flags);
    return 0;
}

int NetIfGetMac(const char* ifname, uint8_t mac[6])
{
    ifreq req{};
    if (IfRequest(ifname, SIOCGIFHWADDR, &req) != 0)
        return -1;
    std::memcpy(mac, req.ifr_hwaddr.sa_data, 6);
    return 0;
}
