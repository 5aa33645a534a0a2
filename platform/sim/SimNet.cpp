// Socket-server addresses of the simulated board: loopback only, the port
// of the sockets handed over in KRV_PCLINK_FDS, else from KRV_PCLINK_PORT
// when it holds a valid port number.
#include "platform/BoardNet.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

uint32_t BoardServerAddr() { return INADDR_LOOPBACK; }

// The handed-over descriptor for a socket type, when it is one of that type.
static int HandedSocket(int type)
{
    const char* s = std::getenv("KRV_PCLINK_FDS");
    if (!s || !*s)
        return -1;
    char* end = nullptr;
    const long tcp = std::strtol(s, &end, 10);
    if (*end != ',')
        return -1;
    const long udp = std::strtol(end + 1, &end, 10);
    if (*end != '\0')
        return -1;
    const long fd = type == SOCK_STREAM ? tcp : udp;
    int got = 0;
    socklen_t n = sizeof got;
    if (fd < 0 || fd > 65535 || getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &got, &n) != 0 || got != type)
        return -1;
    return static_cast<int>(fd);
}

int BoardServerSocket(int type)
{
    const int fd = HandedSocket(type);
    return fd < 0 ? -1 : fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

uint16_t BoardPcLinkPort()
{
    const int handed = HandedSocket(SOCK_STREAM);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (handed >= 0 && getsockname(handed, reinterpret_cast<sockaddr*>(&a), &n) == 0 && a.sin_family == AF_INET)
        return ntohs(a.sin_port);
    const char* s = std::getenv("KRV_PCLINK_PORT");
    if (!s || !*s)
        return PCLINK_PORT;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    return *end == '\0' && v > 0 && v <= 65535 ? static_cast<uint16_t>(v) : PCLINK_PORT;
}
