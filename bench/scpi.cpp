// Benchmark: SCPI over the simulated USBTMC node. Round trips of *IDN? and of
// a CHANnel1:BASe:FREQuency setting followed by its query, through the
// transport and the command thread, and the rate of settings sent back to
// back; against a bare echo over the same kind of node in the same run (a
// thread that reads the same bulk transfers, a message and its request, and
// answers with a reply of the same size, without transport or parser). Rounds
// of each case alternate so that all see the same load; the best round
// counts. Prints commands per second and the ratios with their targets.
#include "BenchCommon.h"
#include "App/ParamAccess.h"
#include "App/SysParam.h"
#include "App/SysParamSave.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/USBTMC/Usbtmc.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "platform/BoardFs.h"
#include "platform/PowerUp.h"
#include "platform/Startup.h"
#include "platform/GadgetDevice.h"
#include "platform/sim/SimBoard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

static const int kRounds = BenchCount(7, 1);
static const int kPerRound = BenchCount(1000, 20);
static const char kEchoNode[] = "/dev/usbtmc_echo";

using Bytes = std::vector<uint8_t>;

static Bytes Framed(uint8_t msgId, uint8_t tag, uint32_t size, uint8_t attr, const std::string& data)
{
    const uint32_t total = static_cast<uint32_t>((12 + data.size() + 3) & ~size_t{3});
    Bytes b(4 + total, 0);
    std::memcpy(b.data(), &total, 4);  // the node's framing: the transfer's byte count
    uint8_t* h = b.data() + 4;
    h[0] = msgId, h[1] = tag, h[2] = static_cast<uint8_t>(~tag);
    std::memcpy(h + 4, &size, 4);
    h[8] = attr;
    std::memcpy(h + 12, data.data(), data.size());
    return b;
}

class Host {
public:
    explicit Host(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
        ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Host() { close(fd_); }
    bool ok() const { return ok_; }
    void Write(const std::string& text)
    {
        Put(Framed(DEV_DEP_MSG_OUT, Tag(), static_cast<uint32_t>(text.size()), USBTMC_ATTR_EOM, text));
    }
    // The reply to a request.
    std::string Read()
    {
        Put(Framed(REQUEST_DEV_DEP_MSG_IN, Tag(), 1 << 16, 0, ""));
        uint32_t n = 0;
        if (!Get(&n, 4))
            return "";
        std::string in(n, '\0');
        if (!Get(&in[0], n) || n < 12)
            return "";
        uint32_t size;
        std::memcpy(&size, &in[4], 4);
        return in.substr(12, size);
    }

private:
    uint8_t Tag() { return tag_ = static_cast<uint8_t>(tag_ % 255 + 1); }
    void Put(const Bytes& b) { (void)!send(fd_, b.data(), b.size(), MSG_NOSIGNAL); }
    bool Get(void* p, size_t n)
    {
        auto* c = static_cast<char*>(p);
        while (n > 0) {
            const ssize_t r = recv(fd_, c, n, 0);
            if (r <= 0)
                return false;
            c += r, n -= static_cast<size_t>(r);
        }
        return true;
    }
    int fd_ = -1;
    bool ok_ = false;
    uint8_t tag_ = 0;
};

// The bare echo: reads a message transfer and a request, answers the request
// with a reply of replyBytes data bytes.
static std::atomic<bool> s_echoRun{true};
static void EchoThread(int fd, size_t replyBytes)
{
    uint8_t buf[USB_FRAME_SIZE];
    std::vector<uint8_t> reply((USBTMC_HEADER_SIZE + replyBytes + 3) & ~size_t{3}, 'e');
    reply[0] = DEV_DEP_MSG_IN;
    const uint32_t n = static_cast<uint32_t>(replyBytes);
    std::memcpy(&reply[4], &n, 4);
    reply[8] = USBTMC_ATTR_EOM;
    while (s_echoRun) {
        const int r = GadgetDevRead(fd, buf, sizeof buf);
        if (r >= USBTMC_HEADER_SIZE && buf[0] == REQUEST_DEV_DEP_MSG_IN) {
            reply[1] = buf[1], reply[2] = buf[2];
            GadgetDevWrite(fd, reply.data(), reply.size());
        }
    }
}

static double Seconds(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static void MakeNode(const char* path)
{
    const int fd = BoardOpen(path, O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

int main()
{
    char tmpl[] = "/tmp/krv-bench-scpi-XXXXXX";
    if (!mkdtemp(tmpl) || !SimSetRoot(tmpl))
        return 1;
    // Replies and log lines of the firmware stay out of the figures.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);

    BoardPowerUpReset();
    SysParamInit(0);
    LoadSysInfo();
    SetSerialNumber(GetSysSN(CH1));
    std::snprintf(HBW.usbname, sizeof HBW.usbname, "/dev/usbtmc120");
    MakeNode(HBW.usbname);
    MakeNode(kEchoNode);
    isTmc = true;
    ScpiPersonalityStart();
    const int echoFd = GadgetDevOpen(kEchoNode);
    const std::string root = tmpl;
    while (!std::filesystem::is_socket(root + HBW.usbname))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    Host dev(root + HBW.usbname);
    const std::string idn = (dev.Write("*IDN?\n"), dev.Read());
    std::thread echo(EchoThread, echoFd, idn.size());
    Host bare(root + kEchoNode);
    bool ok = dev.ok() && bare.ok() && idn.rfind("KESTA", 0) == 0;

    double tIdn = 1e300, tQuery = 1e300, tSetQuery = 1e300, tSet = 1e300, tEcho = 1e300;
    for (int r = 0; r < kRounds && ok; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerRound; ++i) {
            dev.Write("*IDN?\n");
            ok &= dev.Read() == idn;
        }
        tIdn = std::min(tIdn, Seconds(t0) / kPerRound);
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerRound; ++i) {
            char cmd[64];
            std::snprintf(cmd, sizeof cmd, "CHANnel1:BASe:FREQuency %d\n", 1000 + i);
            dev.Write(cmd);
            dev.Write("CHANnel1:BASe:FREQuency?\n");
            ok &= std::atof(dev.Read().c_str()) == 1000 + i;
        }
        tSetQuery = std::min(tSetQuery, Seconds(t0) / kPerRound);
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerRound; ++i) {
            dev.Write("CHANnel1:BASe:FREQuency?\n");
            ok &= std::atof(dev.Read().c_str()) == 1000 + kPerRound - 1;
        }
        tQuery = std::min(tQuery, Seconds(t0) / kPerRound);
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerRound; ++i) {
            char cmd[64];
            std::snprintf(cmd, sizeof cmd, "CHANnel1:BASe:FREQuency %d\n", 2000 + i);
            dev.Write(cmd);
        }
        dev.Write("CHANnel1:BASe:FREQuency?\n");  // all settings executed once it answers
        ok &= std::atof(dev.Read().c_str()) == 2000 + kPerRound - 1;
        tSet = std::min(tSet, Seconds(t0) / kPerRound);
        t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kPerRound; ++i) {
            bare.Write("*IDN?\n");
            ok &= bare.Read().size() == idn.size();
        }
        tEcho = std::min(tEcho, Seconds(t0) / kPerRound);
    }
    s_echoRun = false;
    echo.join();
    scpi_thread_destroy();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    if (!ok) {
        std::printf("bench_scpi: a reply was wrong\n");
        return 1;
    }
    std::printf("%-34s %12s %12s\n", "best of rounds", "us each", "per second");
    std::printf("%-34s %12.1f %12.0f\n", "*IDN? round trip", tIdn * 1e6, 1 / tIdn);
    std::printf("%-34s %12.1f %12.0f\n", "frequency query round trip", tQuery * 1e6, 1 / tQuery);
    std::printf("%-34s %12.1f %12.0f\n", "frequency set + query round trip", tSetQuery * 1e6, 1 / tSetQuery);
    std::printf("%-34s %12.1f %12.0f   (target >= 5000/s)\n", "frequency set, back to back", tSet * 1e6, 1 / tSet);
    std::printf("%-34s %12.1f %12.0f\n", "bare echo round trip", tEcho * 1e6, 1 / tEcho);
    std::printf("query / echo: *IDN? %.2f, frequency %.2f   (target: within 3)\n", tIdn / tEcho, tQuery / tEcho);
    std::printf("set + query / echo %.2f (two messages against one)\n", tSetQuery / tEcho);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
