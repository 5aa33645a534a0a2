// Test fixture of remote control over USBTMC: the waveform fixture's fresh
// board with the USBTMC personality started (module loaded, node served by
// the simulated board, transport and command threads running) and a host
// connected to the node, which speaks in bulk transfers.
#pragma once

#include "App/SysParamSave.h"
#include "platform/sim/SimBoard.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/USBTMC/Usbtmc.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "platform/ParamMutex.h"
#include "platform/Startup.h"
#include "platform/GadgetDevice.h"
#include "ThreadWait.h"
#include "WaveFixture.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

// A bulk-OUT transfer: header, data, padding to 4 bytes. size overrides the
// announced transferSize.
inline Bytes OutTransfer(uint8_t tag, bool eom, const std::string& data, int64_t size = -1)
{
    const uint32_t n = size < 0 ? static_cast<uint32_t>(data.size()) : static_cast<uint32_t>(size);
    Bytes b = {DEV_DEP_MSG_OUT, tag, static_cast<uint8_t>(~tag), 0,
               static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
               static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(eom ? 1 : 0), 0, 0, 0};
    b.resize((12 + data.size() + 3) & ~size_t{3}, 0);
    if (!data.empty())
        std::memcpy(b.data() + 12, data.data(), data.size());
    return b;
}

inline Bytes RequestIn(uint8_t tag, uint32_t size, uint8_t attr = 0, uint8_t term = 0)
{
    return {REQUEST_DEV_DEP_MSG_IN, tag, static_cast<uint8_t>(~tag), 0,
            static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16),
            static_cast<uint8_t>(size >> 24), attr, term, 0, 0};
}

inline bool IsSocket(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The host end of the simulated node.
class UsbtmcHost {
public:
    ~UsbtmcHost() { Close(); }
    bool Connect(const std::string& path)
    {
        Close();
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void Close()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }
    bool Send(const Bytes& transfer)
    {
        const uint32_t n = static_cast<uint32_t>(transfer.size());
        Bytes framed = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                        static_cast<uint8_t>(n >> 24)};
        framed.insert(framed.end(), transfer.begin(), transfer.end());
        return send(fd_, framed.data(), framed.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(framed.size());
    }
    // One bulk-IN transfer; false when the device closed the connection.
    bool Receive(Bytes* out, int timeoutMs = 20000)
    {
        uint8_t size[4];
        if (!Read(size, 4, timeoutMs))
            return false;
        out->resize(size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint32_t>(size[3]) << 24);
        return Read(out->data(), out->size(), timeoutMs);
    }
    // True when the device dropped the connection (recovery).
    bool Dropped(int timeoutMs = 20000)
    {
        pollfd p{fd_, POLLIN, 0};
        uint8_t c;
        return poll(&p, 1, timeoutMs) == 1 && recv(fd_, &c, 1, MSG_PEEK) == 0;
    }
    // Bytes the device sent that the host has not read yet.
    size_t Pending() const
    {
        int n = 0;
        return ioctl(fd_, FIONREAD, &n) == 0 ? static_cast<size_t>(n) : 0;
    }
    int fd() const { return fd_; }

private:
    bool Read(uint8_t* p, size_t n, int timeoutMs)
    {
        while (n > 0) {
            pollfd pf{fd_, POLLIN, 0};
            if (poll(&pf, 1, timeoutMs) != 1)
                return false;
            const ssize_t r = recv(fd_, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    int fd_ = -1;
};

class UsbtmcFixture : public WaveFixture {
protected:
    void SetUp() override
    {
        WaveFixture::SetUp();
        SimClockManual(false);  // the threads wait in real time
        isTmc = true;
        LoadSysInfo();  // the model and serial number the module is loaded with
        SetSerialNumber(GetSysSN(CH1));
        // The node as the module makes it (the module loading has its own test).
        std::snprintf(HBW.usbname, sizeof HBW.usbname, "/dev/usbtmc120");
        int fd = open(HostPath(HBW.usbname).c_str(), O_CREAT | O_WRONLY, 0600);
        close(fd);
        ASSERT_EQ(ScpiPersonalityStart(), 0);
        ASSERT_TRUE(WaitUntil([&] { return IsSocket(NodePath()); }));
        ASSERT_TRUE(host_.Connect(NodePath()));
    }
    void TearDown() override
    {
        host_.Close();
        scpi_thread_destroy();
        UsbtmcSetPost(nullptr);
        isTmc = false;
        WaveFixture::TearDown();
    }
    std::string NodePath() const { return HostPath(HBW.usbname); }
    // One message and, for a query, its whole reply (requests of chunk bytes).
    std::string Query(const std::string& text, uint32_t chunk = 1 << 20)
    {
        EXPECT_TRUE(host_.Send(OutTransfer(++tag_, true, text)));
        std::string reply;
        for (;;) {
            Bytes in;
            EXPECT_TRUE(host_.Send(RequestIn(++tag_, chunk)));
            if (!host_.Receive(&in) || in.size() < 12)
                return reply + "<no reply>";
            const uint32_t n = in[4] | in[5] << 8 | in[6] << 16 | static_cast<uint32_t>(in[7]) << 24;
            reply.append(in.begin() + 12, in.begin() + 12 + n);
            if (in[8] & 1)
                return reply;
        }
    }
    UsbtmcHost host_;
    uint8_t tag_ = 0;
};
