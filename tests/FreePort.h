// A loopback port for the PC-link servers of a test (KRV_PCLINK_PORT), so
// that test processes running side by side do not meet.
#pragma once

#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A port free for TCP and UDP on loopback; 0 when none was found.
inline uint16_t FreePort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int t = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(t, reinterpret_cast<sockaddr*>(&a), &n);
        const int u = socket(AF_INET, SOCK_DGRAM, 0);
        const bool udpFree = bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(u);
        close(t);
        if (udpFree)
            return ntohs(a.sin_port);
    }
    return 0;
}
