// Test fixture of the PC link in process: frames built from their byte
// layout, a CComm per transport whose replies are captured, and the
// file-transfer packets with their check values computed by an independent
// CRC (zlib's CRC-32 over every second byte).
#pragma once

#include "Communication/PCLink/Comm.h"
#include "platform/ParamMutex.h"
#include "WaveFixture.h"

#include <zlib.h>

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, uint32_t v)
{
    Put16(b, at, v);
    Put16(b, at + 2, v >> 16);
}
inline uint32_t Get32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline int16_t Status(const Bytes& reply) { return static_cast<int16_t>(reply[8] | reply[9] << 8); }
// The double a reply carries.
inline double ReplyValue(const Bytes& r)
{
    double v = 0;
    if (r.size() >= 18)
        std::memcpy(&v, r.data() + 10, sizeof v);
    return v;
}

// CRC-32 of every second byte of b[from, to), continuing crc.
inline uint32_t EvenCrc(const uint8_t* p, size_t n, uint32_t crc = 0)
{
    std::vector<uint8_t> even;
    for (size_t i = 0; i < n; i += 2)
        even.push_back(p[i]);
    return static_cast<uint32_t>(crc32(crc, even.data(), static_cast<uInt>(even.size())));
}

// A command frame of 512 bytes.
inline Bytes Frame(uint16_t cmd, uint16_t ch, uint16_t addr, const void* payload = nullptr, size_t n = 0)
{
    Bytes b(COMM_FRAME_BYTES, 0);
    Put16(b, 0, CMD_HEAD);
    Put16(b, 2, cmd);
    Put16(b, 4, ch);
    Put16(b, 6, addr);
    if (payload)
        std::memcpy(b.data() + COMM_FRAME_HEADER, payload, n);
    return b;
}
inline Bytes ValueFrame(uint16_t cmd, uint16_t ch, uint16_t addr, double v) { return Frame(cmd, ch, addr, &v, sizeof v); }
inline Bytes KeyFrame(int32_t code, const char* text)
{
    uint8_t k[54] = {};
    std::memcpy(k, &code, 4);
    std::snprintf(reinterpret_cast<char*>(k + 4), 50, "%s", text);
    return Frame(COMM_CMD_KEYBOARD, 0, 0, k, sizeof k);
}

// A file-transfer packet of pkgSize bytes; DataECC is the packet's own check
// value unless ecc is given.
inline Bytes FilePacket(uint32_t pkgSize, uint32_t flags, uint32_t seq, uint32_t msgLen, const char* name,
                        uint8_t medium = 0, uint8_t ch = 0, uint8_t mode = 0)
{
    Bytes b(pkgSize, 0);
    Put16(b, 0, CMD_HEAD);
    Put16(b, 2, COMM_CMD_FILE_Transfer);
    Put32(b, 12, flags);
    Put32(b, 16, seq);
    Put32(b, 24, msgLen);
    b[28] = ch;
    b[29] = mode;
    std::snprintf(reinterpret_cast<char*>(b.data() + 32), 50, "%s", name);
    b[82] = medium;
    Put32(b, 8, EvenCrc(b.data() + 12, pkgSize - 12));
    return b;
}
inline uint32_t PacketCrc(const Bytes& pkt) { return EvenCrc(pkt.data() + 12, pkt.size() - 12); }

// A PC-link client of the TCP server on the loopback port: 512-byte frames
// out, 64-byte replies in.
class PcLinkTcpPeer {
public:
    ~PcLinkTcpPeer() { Close(); }
    // Tries for about 5 s (the server may still be starting).
    bool Connect(uint16_t port)
    {
        for (int i = 0; i < 500 && fd_ < 0; ++i) {
            fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(port);
            if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                Close();
                poll(nullptr, 0, 10);
            }
        }
        return fd_ >= 0;
    }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    // One frame and its reply; an empty reply when none came.
    Bytes Exchange(const Bytes& frame)
    {
        Bytes reply(64, 0);
        if (send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
            return {};
        for (size_t got = 0; got < reply.size();) {
            pollfd p{fd_, POLLIN, 0};
            const ssize_t n = poll(&p, 1, 20000) == 1 ? recv(fd_, reply.data() + got, reply.size() - got, 0) : -1;
            if (n <= 0)
                return {};
            got += static_cast<size_t>(n);
        }
        return reply;
    }

private:
    int fd_ = -1;
};

class PcLinkFixture : public WaveFixture {
protected:
    void SetUp() override
    {
        WaveFixture::SetUp();
        KeyInputReset();
    }
    // One frame through a transport's CComm; its replies.
    std::vector<Bytes> Send(CComm& c, const Bytes& frame)
    {
        return Send(c, frame.data(), frame.size());
    }
    std::vector<Bytes> Send(CComm& c, const uint8_t* p, size_t n)
    {
        std::vector<Bytes> replies;
        const CommSendFn send = [&](const uint8_t* b, uint32_t len) {
            replies.emplace_back(b, b + len);
            return static_cast<int>(len);
        };
        {
            ParamLock guard;
            c.CommandAnalysis(eCommUSB, send, p, static_cast<uint32_t>(n));
        }
        c.RunUnlocked(send);  // as the transports do
        return replies;
    }
    // The one reply of a frame (an empty one when there were none or more).
    Bytes One(CComm& c, const Bytes& frame)
    {
        auto r = Send(c, frame);
        EXPECT_EQ(r.size(), 1u);
        return r.size() == 1 ? r[0] : Bytes{};
    }
    // The Ack of an answer packet.
    static int32_t Ack(const Bytes& a) { return a.size() >= 24 ? static_cast<int32_t>(Get32(a, 20)) : 12345; }

    // Announce, frames of `frame` bytes sent in pieces of `piece`, finish; the
    // Acks.
    std::vector<int32_t> UploadWave(CComm& c, uint32_t pkg, const char* name, const std::string& file, size_t frame,
                                    size_t piece, uint8_t ch = 0)
    {
        std::vector<int32_t> acks;
        auto take = [&](const std::vector<Bytes>& rs) {
            for (const Bytes& r : rs)
                acks.push_back(Ack(r));
        };
        take(Send(c, FilePacket(pkg, CF_ASK, 0, static_cast<uint32_t>(file.size()), name, FM_RAM, ch)));
        uint32_t seq = 0;
        for (size_t at = 0; at < file.size(); at += frame, ++seq) {
            const size_t n = std::min(frame, file.size() - at);
            const uint8_t* d = reinterpret_cast<const uint8_t*>(file.data()) + at;
            Bytes p = FilePacket(pkg, CF_DATA | CF_ASK, seq, static_cast<uint32_t>(n), name, FM_RAM, ch);
            Put32(p, 8, EvenCrc(d, n, PacketCrc(p)));
            take(Send(c, p));
            for (size_t k = 0; k < n; k += piece)
                take(Send(c, d + k, std::min(piece, n - k)));
        }
        take(Send(c, FilePacket(pkg, CF_DATA_FIN | CF_ASK, 0, 0, name, FM_RAM, ch)));
        return acks;
    }

    CComm usb_{512, 512};
    CComm lan_{64, 128};
};
