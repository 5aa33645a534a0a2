// Benchmark: an arbitrary wave of 16 Mi points (32 MiB of samples) uploaded
// over the PC link's TCP server on loopback, against a plain TCP copy of the
// same bytes in the same run (the floor: what loopback moves). Both sides
// run alternately; prints the best time and rate of each, their ratio and
// the targets (at least 30 MB/s, within 1.5 x of the copy). The PC's packets,
// check values included, are made before the clock starts, as the copy's
// bytes are (their time is printed apart): the upload's time is the
// exchange and the instrument's work. The upload is checked: every frame
// and the finish answered 0, and the DDR memory holds exactly the points.
#include "BenchCommon.h"
#include "BenchBoard.h"
#include "BenchTcp.h"
#include "App/Menu.h"
#include "App/SysParam.h"
#include "Communication/PCLink/SocketServer.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaRegMap.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

static const uint32_t kPoints = BenchShort() ? 1u << 20 : 16u << 20;  // short: still two frames
static const uint32_t kFrame = 0x200000;
static const int kReps = BenchCount(20, 1);

static uint16_t g_port;

// The PC's side of an upload: the announce, each frame's data packet and
// the finish.
struct UploadPackets {
    std::vector<uint8_t> announce, finish;
    std::vector<std::vector<uint8_t>> data;
};

static UploadPackets MakePackets(const std::vector<uint8_t>& file)
{
    UploadPackets u;
    u.announce = Packet("bench.bsv", CF_ASK, 0, static_cast<uint32_t>(file.size()));
    uint32_t seq = 0;
    for (size_t at = 0; at < file.size(); at += kFrame, ++seq) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kFrame, file.size() - at));
        u.data.push_back(Packet("bench.bsv", CF_DATA | CF_ASK, seq, n, &file[at]));
    }
    u.finish = Packet("bench.bsv", CF_DATA_FIN | CF_ASK, 0, 0);
    return u;
}

static void Upload(const std::vector<uint8_t>& file, const UploadPackets& u)
{
    const int fd = ConnectTo(g_port);
    bool fin = false;
    SendAll(fd, u.announce.data(), TCP_PKG_SIZE);
    int32_t bad = Answer(fd, &fin);
    size_t frame = 0;
    for (size_t at = 0; at < file.size() && bad == 0; at += kFrame, ++frame) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kFrame, file.size() - at));
        SendAll(fd, u.data[frame].data(), TCP_PKG_SIZE);
        SendAll(fd, &file[at], n);
        bad = Answer(fd, &fin);
    }
    SendAll(fd, u.finish.data(), TCP_PKG_SIZE);
    while (bad == 0 && !fin)
        bad = Answer(fd, &fin);
    close(fd);
    if (bad != 0) {
        std::fprintf(stderr, "upload refused: %d\n", bad);
        std::exit(1);
    }
}

// The plain copy: the same bytes through a loopback connection.
static int g_copyListen = -1;
static uint16_t g_copyPort;

static void PlainCopy(const std::vector<uint8_t>& file)
{
    std::thread rx([&] {
        const int c = accept(g_copyListen, nullptr, nullptr);
        static std::vector<uint8_t> buf(TCP_RX_BYTES);
        size_t left = file.size();
        while (left) {
            const ssize_t r = recv(c, buf.data(), std::min(buf.size(), left), 0);
            if (r <= 0)
                break;
            left -= static_cast<size_t>(r);
        }
        const uint8_t done = 1;
        send(c, &done, 1, MSG_NOSIGNAL);
        close(c);
    });
    const int fd = ConnectTo(g_copyPort);
    SendAll(fd, file.data(), file.size());
    uint8_t done;
    RecvAll(fd, &done, 1);
    close(fd);
    rx.join();
}

int main()
{
    const std::string root = BenchBoardUp("pclink", false);

    // The server's port: a free one, found through a listening probe.
    int probe;
    g_port = ListenFree(&probe);
    close(probe);
    setenv("KRV_PCLINK_PORT", std::to_string(g_port).c_str(), 1);
    g_copyPort = ListenFree(&g_copyListen);
    std::atomic<bool> run{true};
    std::thread server([&] { RunTcpServer(run); });

    std::string head = "[HEAD]:\r\nMAX:16380\r\nMIN:-16380\r\n[DATA]:" + std::to_string(kPoints) + "\r\n";
    std::vector<uint8_t> file(head.begin(), head.end());
    file.resize(head.size() + 2 * size_t{kPoints});
    for (uint32_t i = 0; i < kPoints; ++i) {
        const int16_t s = static_cast<int16_t>(static_cast<int>((i * 2654435761u) >> 16) % 32761 - 16380);
        std::memcpy(&file[head.size() + 2 * size_t{i}], &s, 2);
    }

    using clock = std::chrono::steady_clock;
    const auto tp = clock::now();
    const UploadPackets packets = MakePackets(file);
    const double packetSeconds = std::chrono::duration<double>(clock::now() - tp).count();
    double best[2] = {1e300, 1e300};
    for (int r = 0; r < kReps; ++r) {
        auto t0 = clock::now();
        Upload(file, packets);
        auto t1 = clock::now();
        PlainCopy(file);
        auto t2 = clock::now();
        best[0] = std::min(best[0], std::chrono::duration<double>(t1 - t0).count());
        best[1] = std::min(best[1], std::chrono::duration<double>(t2 - t1).count());
    }
    run = false;
    server.join();
    const uint8_t ddr = static_cast<uint8_t>(eFWR_DDR + CH1);
    const std::vector<int16_t> held = SimFpgaWaveMem(ddr);
    if (SimFpgaWaveMemLoaded(ddr) != kPoints || held.size() != kPoints ||
        std::memcmp(held.data(), &file[head.size()], 2 * size_t{kPoints}) != 0) {
        std::fprintf(stderr, "the DDR memory does not hold exactly the points\n");
        return 1;
    }
    close(g_copyListen);

    const double mb = file.size() / 1e6;
    std::printf("%-28s %10s %10s\n", "", "best s", "MB/s");
    std::printf("%-28s %10.3f %10.1f\n", "PC-link upload (16 Mi pts)", best[0], mb / best[0]);
    std::printf("%-28s %10.3f %10.1f\n", "plain TCP copy", best[1], mb / best[1]);
    std::printf("%-28s %10.3f   (made before the clock starts)\n", "PC's packets and CRCs", packetSeconds);
    std::printf("ratio upload / copy: %.2f (target <= 1.5), upload %.1f MB/s (target >= 30)\n",
                best[0] / best[1], mb / best[0]);
    std::string cmd = "rm -rf '" + root + "'";
    if (std::system(cmd.c_str()) != 0)
        return 1;
    return 0;
}
