// The PC-link port of a test (test processes run side by side): its TCP and
// UDP sockets bound once on a loopback port the kernel chose and handed to
// the PC-link servers (KRV_PCLINK_FDS), the number in KRV_PCLINK_PORT for the
// tools. The port stays the test's until the object goes; it is never
// released and taken again by number.
#pragma once

#include "ThreadWait.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

class HeldPcLinkPort {
public:
    HeldPcLinkPort()
    {
        for (int attempt = 0; attempt < 50 && !port_; ++attempt) {
            tcp_ = socket(AF_INET, SOCK_STREAM, 0);
            udp_ = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t n = sizeof a;
            if (bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                getsockname(tcp_, reinterpret_cast<sockaddr*>(&a), &n) == 0 &&
                bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                port_ = ntohs(a.sin_port);
                break;
            }
            Close();  // the UDP port of that number is taken: another one
        }
        if (!port_)
            return;
        setenv("KRV_PCLINK_FDS", (std::to_string(tcp_) + "," + std::to_string(udp_)).c_str(), 1);
        setenv("KRV_PCLINK_PORT", std::to_string(port_).c_str(), 1);
    }
    ~HeldPcLinkPort()
    {
        if (port_) {
            unsetenv("KRV_PCLINK_FDS");
            unsetenv("KRV_PCLINK_PORT");
        }
        Close();
    }
    HeldPcLinkPort(const HeldPcLinkPort&) = delete;
    HeldPcLinkPort& operator=(const HeldPcLinkPort&) = delete;
    // 0 when no port could be had.
    uint16_t port() const { return port_; }
    // The TCP socket the server listens on.
    int tcp() const { return tcp_; }
    // Waits (up to 10 s) until a server listens on the TCP socket: a tool
    // that connects once is refused before that.
    bool WaitListening() const
    {
        return WaitUntil(
            [this] {
                int on = 0;
                socklen_t n = sizeof on;
                return getsockopt(tcp_, SOL_SOCKET, SO_ACCEPTCONN, &on, &n) == 0 && on;
            },
            std::chrono::seconds(10));
    }

private:
    void Close()
    {
        if (tcp_ >= 0)
            close(tcp_);
        if (udp_ >= 0)
            close(udp_);
        tcp_ = udp_ = -1;
    }
    int tcp_ = -1, udp_ = -1;
    uint16_t port_ = 0;
};
