// Benchmark of update packages sent over the PC link's TCP server on
// loopback, while a panel thread takes param_mutex every 5 ms as the UI
// loop does. The board trusts a key. Three kinds of package:
// - unsigned: six of the largest size taken (64 MiB and the 64-byte
//   signature field; one of 4 MiB in the short mode), each ending in a
//   well-formed signature by the trusted key of another message, so that
//   every package is hashed in full before it is refused;
// - signed, 1.8 MB: a gzip tar whose second member is 400 MiB of zeros,
//   refused as it unpacks too large (the same package in the short mode);
// - signed, 63 MiB of random data (3 MiB in the short mode): an archive
//   without its update script, read whole before it is refused.
// Prints the panel's longest and 99th-percentile wait for the lock during
// the uploads, each upload's time, and for each kind the process's resident
// memory at its peak (the kernel's high-water mark, reset before the kind)
// against idle (after a first small upload), with the targets (a wait
// within 100 ms, memory within 8 MiB of idle). The PC's side makes its
// frames from one 2 MiB block (or reads them from the package's file), so
// the client adds nothing to the figure. Fails when a package is not
// refused (-93) or leaves a file behind, or when a package takes the
// process's memory more than 8 MiB above idle.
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
#include "tests/UpdateArchive.h"

#include <fcntl.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

const int kUploads = BenchCount(6, 1);
const uint64_t kPackage = BenchShort() ? (4u << 20) : uint64_t{UPDATE_MAX_BYTES};
const uint32_t kFrame = FILE_FRAME_MAX;
const uint64_t kSig = 64;
const uint32_t kZerosMiB = 400;
const long kMemoryTargetKiB = 8 << 10;

// A figure of /proc/self/status in KiB.
long StatusKiB(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string k;
    long v = 0;
    while (f >> k) {
        if (k == key) {
            f >> v;
            return v;
        }
        f.ignore(4096, '\n');
    }
    return 0;
}

long ResidentKiB() { return StatusKiB("VmRSS:"); }

// Resets the kernel's high-water mark of resident memory to the present
// figure; false where it cannot be reset.
bool ResetPeak()
{
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    f.flush();
    return static_cast<bool>(f);
}

// The frame of `n` bytes at offset `at` of the upload.
using FrameAt = std::function<const uint8_t*(uint64_t at, uint32_t n)>;

// One upload of `bytes` bytes (the last kSig the signature field), each
// frame from frame(); the Ack of the finish.
int32_t Upload(uint16_t port, uint64_t bytes, const FrameAt& frame)
{
    const int fd = ConnectTo(port);
    bool fin = false;
    const std::vector<uint8_t> announce = Packet("fw.bin", CF_ASK, 0, static_cast<uint32_t>(bytes));
    SendAll(fd, announce.data(), announce.size());
    int32_t ack = Answer(fd, &fin);
    uint32_t seq = 0;
    for (uint64_t at = 0; at < bytes && ack == 0; at += kFrame, ++seq) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kFrame, bytes - at));
        const uint8_t* data = frame(at, n);
        const std::vector<uint8_t> p = Packet("fw.bin", CF_DATA | CF_ASK, seq, n, data);
        SendAll(fd, p.data(), p.size());
        SendAll(fd, data, n);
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

// A signed package as the PC sends it, in the file `path`: the archive,
// then its signature by sk. Its size.
uint64_t WriteSigned(const std::string& path, const std::string& archive, const unsigned char* sk)
{
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), sk);
    std::ofstream(path, std::ios::binary) << archive << std::string(reinterpret_cast<char*>(sig), sizeof sig);
    return archive.size() + sizeof sig;
}

struct Kind {
    std::string what;
    std::vector<double> seconds;
    long peakKiB = 0;
};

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
    // The signed packages, made before the figures are taken.
    const std::string zerosFile = root + "/zeros.pkg", randomFile = root + "/random.pkg";
    const uint64_t zerosBytes = WriteSigned(
        zerosFile, RepeatedMemberTarGz(UPDATE_SCRIPT, "echo ran > /MyTemp/ran\n", "KRV5000B-frm/zeros",
                                       std::string(1u << 20, '\0'), kZerosMiB),
        sk);
    std::string noise(1u << 20, '\0');
    randombytes_buf(noise.data(), noise.size());
    const uint64_t randomBytes = WriteSigned(
        randomFile, RepeatedMemberTarGz("KRV5000B-frm/notes.txt", "no script\n", "KRV5000B-frm/noise", noise,
                                        static_cast<uint32_t>(kPackage >> 20) - 1),
        sk);

    int probe;
    const uint16_t port = ListenFree(&probe);
    close(probe);
    setenv("KRV_PCLINK_PORT", std::to_string(port).c_str(), 1);
    std::atomic<bool> run{true};
    std::thread server([&] { RunTcpServer(run); });

    // Every frame of an unsigned package is this block; the last one, of
    // kSig bytes, its start: a well-formed signature by the trusted key, of
    // another message, so that each package is hashed whole before it is
    // refused.
    std::vector<uint8_t> block(kFrame);
    randombytes_buf(block.data(), block.size());
    crypto_sign_detached(block.data(), nullptr, block.data() + kSig, 16, sk);
    const FrameAt fromBlock = [&](uint64_t, uint32_t) { return block.data(); };
    std::vector<uint8_t> read(kFrame);
    int packageFd = -1;
    const FrameAt fromFile = [&](uint64_t at, uint32_t n) {
        if (pread(packageFd, read.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
            std::exit(1);
        return read.data();
    };
    bool ok = Upload(port, kFrame + kSig, fromBlock) == COMM_Err_FileData;  // warm-up
    const long idle = ResidentKiB();

    std::atomic<bool> uploading{true};
    std::vector<double> waitsMs;
    std::atomic<long> sampled{idle};
    std::thread panel([&] {
        while (uploading) {
            const auto t0 = std::chrono::steady_clock::now();
            { ParamLock hold; }
            waitsMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            sampled = std::max(sampled.load(), ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    char title[3][96];
    std::snprintf(title[0], sizeof title[0], "%d unsigned of %.1f MiB", kUploads, kPackage / 1048576.0);
    std::snprintf(title[1], sizeof title[1], "signed of %.1f MB, %u MiB of zeros", zerosBytes / 1e6, kZerosMiB);
    std::snprintf(title[2], sizeof title[2], "signed of %.1f MiB, no script", randomBytes / 1048576.0);
    std::vector<Kind> kinds = {{title[0], {}, 0}, {title[1], {}, 0}, {title[2], {}, 0}};
    bool exactPeak = true;
    for (size_t k = 0; k < kinds.size(); ++k) {
        const bool reset = ResetPeak();
        exactPeak = exactPeak && reset;
        sampled = ResidentKiB();
        const std::string file = k == 1 ? zerosFile : randomFile;
        packageFd = k == 0 ? -1 : open(file.c_str(), O_RDONLY | O_CLOEXEC);
        for (int i = 0; i < (k == 0 ? kUploads : 1); ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            const int32_t ack = k == 0 ? Upload(port, kPackage + kSig, fromBlock)
                                       : Upload(port, k == 1 ? zerosBytes : randomBytes, fromFile);
            kinds[k].seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            ok = ack == COMM_Err_FileData && ok;
        }
        if (packageFd >= 0)
            close(packageFd);
        kinds[k].peakKiB = reset ? StatusKiB("VmHWM:") : sampled.load();
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(root + "/MyTemp", ec)) {
            std::printf("left behind: %s\n", e.path().c_str());
            ok = false;
        }
    }
    uploading = false;
    panel.join();
    run = false;
    server.join();

    std::sort(waitsMs.begin(), waitsMs.end());
    const double worst = waitsMs.empty() ? 0 : waitsMs.back();
    const double p99 = waitsMs.empty() ? 0 : waitsMs[waitsMs.size() * 99 / 100];
    bool small = true;
    std::printf("uploads, each refused and nothing left: %s\n", ok ? "yes" : "NO");
    for (const Kind& kind : kinds) {
        std::printf("  %s:", kind.what.c_str());
        for (double s : kind.seconds)
            std::printf(" %.2f s", s);
        std::printf("\n");
        small = small && kind.peakKiB - idle <= kMemoryTargetKiB;
    }
    std::printf("\n%-48s %10s %10s\n", "figure", "value", "target");
    std::printf("%-48s %10.1f %10s\n", "panel's longest wait for the lock, ms", worst, "<= 100");
    std::printf("%-48s %10.1f %10s\n", "panel's 99th-percentile wait, ms", p99, "");
    std::printf("%-48s %10.1f %10s\n", "resident memory idle, MiB", idle / 1024.0, "");
    for (const Kind& kind : kinds) {
        const std::string name = "peak - idle, MiB, " + kind.what.substr(0, kind.what.find(','));
        std::printf("%-48s %10.1f %10s\n", name.c_str(), (kind.peakKiB - idle) / 1024.0, "<= 8");
    }
    if (!exactPeak)
        std::printf("(peaks sampled every 5 ms: the high-water mark cannot be reset here)\n");
    if (!small)
        std::printf("a package took more than %ld MiB above idle\n", kMemoryTargetKiB >> 10);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return ok && small ? 0 : 1;
}
