// Benchmark of unsigned update packages sent over the PC link's TCP server
// on loopback: six packages of the largest size taken (64 MiB and the
// 64-byte signature field; one of 4 MiB in the short mode), while a panel
// thread takes param_mutex every 5 ms as the UI loop does. The board trusts
// a key and each package ends in a well-formed signature by it (of another
// message), so every package is hashed in full before it is refused. Prints
// the panel's longest and 99th-percentile wait for the lock during the
// uploads, each upload's time, and the process's resident memory at its
// peak against idle (after a first small upload), with the targets (a
// wait within 100 ms, memory within 8 MiB of idle). The PC's side makes its
// frames from one 2 MiB block, so the client adds nothing to the figure.
// Fails when a package is not refused (-93) or leaves a file behind.
#include "BenchCommon.h"
#include "BenchBoard.h"
#include "BenchTcp.h"
#include "App/Menu.h"
#include "App/SysParam.h"
#include "FPGA/FpgaAccess.h"
#include "Utility/UpdatePackage.h"
#include "platform/ParamMutex.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kUploads = BenchCount(6, 1);
const uint64_t kPackage = BenchShort() ? (4u << 20) : uint64_t{UPDATE_MAX_BYTES};
const uint32_t kFrame = FILE_FRAME_MAX;
const uint64_t kSig = 64;

long ResidentKiB()
{
    std::ifstream f("/proc/self/status");
    std::string key;
    long v = 0;
    while (f >> key) {
        if (key == "VmRSS:") {
            f >> v;
            return v;
        }
        f.ignore(4096, '\n');
    }
    return 0;
}

// One upload of `bytes` bytes (the last kSig the signature field), every
// frame made from `block`; the Ack of the finish.
int32_t Upload(uint16_t port, const std::vector<uint8_t>& block, uint64_t bytes)
{
    const int fd = ConnectTo(port);
    bool fin = false;
    const std::vector<uint8_t> announce = Packet("fw.bin", CF_ASK, 0, static_cast<uint32_t>(bytes));
    SendAll(fd, announce.data(), announce.size());
    int32_t ack = Answer(fd, &fin);
    uint32_t seq = 0;
    for (uint64_t at = 0; at < bytes && ack == 0; at += kFrame, ++seq) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kFrame, bytes - at));
        const std::vector<uint8_t> p = Packet("fw.bin", CF_DATA | CF_ASK, seq, n, block.data());
        SendAll(fd, p.data(), p.size());
        SendAll(fd, block.data(), n);
        ack = Answer(fd, &fin);
    }
    if (ack == 0) {
        const std::vector<uint8_t> finish = Packet("fw.bin", CF_DATA_FIN | CF_ASK, 0, 0);
        SendAll(fd, finish.data(), finish.size());
        ack = Answer(fd, &fin);
    }
    close(fd);
    return ack;
}

}  // namespace

int main()
{
    const std::string root = BenchBoardUp("update", false);
    if (sodium_init() < 0)
        return 1;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    {
        std::ofstream keys(root + UPDATE_KEYS_FILE);
        for (unsigned char b : pk) {
            char t[3];
            std::snprintf(t, sizeof t, "%02x", b);
            keys << t;
        }
        keys << "\n";
    }
    int probe;
    const uint16_t port = ListenFree(&probe);
    close(probe);
    setenv("KRV_PCLINK_PORT", std::to_string(port).c_str(), 1);
    std::atomic<bool> run{true};
    std::thread server([&] { RunTcpServer(run); });

    // Every frame is this block; the last one, of kSig bytes, its start: a
    // well-formed signature by the trusted key, of another message, so that
    // each package is hashed whole before it is refused.
    std::vector<uint8_t> block(kFrame);
    randombytes_buf(block.data(), block.size());
    crypto_sign_detached(block.data(), nullptr, block.data() + kSig, 16, sk);
    bool ok = Upload(port, block, kFrame + kSig) == COMM_Err_FileData;  // warm-up
    const long idle = ResidentKiB();

    std::atomic<bool> uploading{true};
    std::vector<double> waitsMs;
    long peak = idle;
    std::thread panel([&] {
        while (uploading) {
            const auto t0 = std::chrono::steady_clock::now();
            { ParamLock hold; }
            waitsMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            peak = std::max(peak, ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::vector<double> seconds;
    for (int i = 0; i < kUploads; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        ok = Upload(port, block, kPackage + kSig) == COMM_Err_FileData && ok;
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    uploading = false;
    panel.join();
    run = false;
    server.join();
    for (const char* left : {"/MyTemp/fw.bin", "/MyTemp/fw.binT", "/MyTemp/fw.bin.sig"})
        ok = ok && !std::filesystem::exists(std::filesystem::symlink_status(root + left));

    std::sort(waitsMs.begin(), waitsMs.end());
    const double worst = waitsMs.empty() ? 0 : waitsMs.back();
    const double p99 = waitsMs.empty() ? 0 : waitsMs[waitsMs.size() * 99 / 100];
    std::printf("%d unsigned uploads of %.1f MiB, each refused: %s\n", kUploads, kPackage / 1048576.0,
                ok ? "yes" : "NO");
    for (size_t i = 0; i < seconds.size(); ++i)
        std::printf("  upload %zu: %.2f s\n", i + 1, seconds[i]);
    std::printf("\n%-40s %10s %10s\n", "figure", "value", "target");
    std::printf("%-40s %10.1f %10s\n", "panel's longest wait for the lock, ms", worst, "<= 100");
    std::printf("%-40s %10.1f %10s\n", "panel's 99th-percentile wait, ms", p99, "");
    std::printf("%-40s %10.1f %10s\n", "resident memory idle, MiB", idle / 1024.0, "");
    std::printf("%-40s %10.1f %10s\n", "resident memory peak - idle, MiB", (peak - idle) / 1024.0, "<= 8");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return ok ? 0 : 1;
}
