// PC-side helpers of the benchmarks that talk to the PC link's TCP server
// on loopback: connecting, whole sends and receives, the file-transfer
// packets with their check values, their answers, and a free port.
#pragma once

#include "Communication/PCLink/FileTransfer.h"
#include "Communication/PCLink/SocketServer.h"

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

inline int ConnectTo(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A packet and then its frame are two writes: without this, a short
    // frame waits for the packet's delayed acknowledgement (some 40 ms).
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    for (int i = 0; i < 500; ++i) {
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            return fd;
        usleep(10000);
    }
    std::fprintf(stderr, "cannot connect to port %u\n", port);
    std::exit(1);
}

inline void SendAll(int fd, const uint8_t* p, size_t n)
{
    while (n) {
        const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) {
            std::perror("send");
            std::exit(1);
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

inline void RecvAll(int fd, uint8_t* p, size_t n)
{
    while (n) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r <= 0) {
            std::fprintf(stderr, "the peer closed the connection\n");
            std::exit(1);
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
}

inline uint32_t EvenCrc(const uint8_t* p, size_t n, uint32_t crc)
{
    static std::vector<uint8_t> even;
    even.resize((n + 1) / 2);
    for (size_t i = 0; i < even.size(); ++i)
        even[i] = p[2 * i];
    return static_cast<uint32_t>(crc32(crc, even.data(), static_cast<uInt>(even.size())));
}

inline std::vector<uint8_t> Packet(const char* name, uint32_t flags, uint32_t seq, uint32_t len,
                                   const uint8_t* data = nullptr)
{
    std::vector<uint8_t> b(TCP_PKG_SIZE, 0);
    const uint16_t head[2] = {CMD_HEAD, COMM_CMD_FILE_Transfer};
    std::memcpy(&b[0], head, 4);
    std::memcpy(&b[12], &flags, 4);
    std::memcpy(&b[16], &seq, 4);
    std::memcpy(&b[24], &len, 4);
    std::snprintf(reinterpret_cast<char*>(&b[32]), 50, "%s", name);
    uint32_t ecc = EvenCrc(&b[12], b.size() - 12, 0);
    if (data)
        ecc = EvenCrc(data, len, ecc);
    std::memcpy(&b[8], &ecc, 4);
    return b;
}

// The Ack of the next answer, and whether it closes the file.
inline int32_t Answer(int fd, bool* fin)
{
    uint8_t a[TCP_PKG_SIZE];
    RecvAll(fd, a, sizeof a);
    uint32_t flags;
    int32_t ack;
    std::memcpy(&flags, a + 12, 4);
    std::memcpy(&ack, a + 20, 4);
    *fin = flags & CF_DATA_FIN;
    return ack;
}

inline uint16_t ListenFree(int* fd)
{
    *fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(*fd, 4);
    getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

