// Benchmark of the VXI-11 server's memory under a flood over loopback: as
// many connections as it serves (36), each making a link (16 of them get
// one) and writing the largest data (16 MiB) without END again and again,
// each connection made anew when the server ends it, for 20 s (2 s in the short mode). Prints the
// process's resident memory at its peak and after the connections have gone
// against idle (the server serving, before the flood), with the bound the
// server keeps to: what it holds beyond the first 64 KiB of each record and
// link (two of the largest records), the first 64 KiB of each record and
// link, and a margin for the threads and the allocator. The flood's own
// side sends every write from one block made before the clock starts.
// Fails when the peak or what remains exceeds its target, or when no write
// reached the server.
#include "BenchBoard.h"
#include "BenchCommon.h"
#include "Communication/ETHLXI/Vxi11Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const int kConnections = kVxi11MaxConnections;
const int kSeconds = BenchCount(20, 2);
const size_t kData = VXI11_MAX_DATA;
const long kMarginKiB = 12 * 1024;  // the threads' stacks and allocator arenas, the RPC library
const long kRemainKiB = 8 * 1024;   // after the flood: cached thread stacks, the arenas
const uint32_t kLastFragment = 0x80000000u;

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

void Put32(std::vector<char>* out, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        out->push_back(static_cast<char>(v >> (8 * i)));
}

// A call's header up to its arguments (null credentials).
std::vector<char> CallHeader(uint32_t xid, uint32_t proc)
{
    std::vector<char> h;
    for (uint32_t v : {xid, 0u, 2u, static_cast<uint32_t>(DEVICE_CORE), static_cast<uint32_t>(DEVICE_CORE_VERSION),
                       proc, 0u, 0u, 0u, 0u})
        Put32(&h, v);
    return h;
}

bool SendAll(int fd, const iovec* parts, int n)
{
    std::vector<iovec> v(parts, parts + n);
    size_t at = 0;
    while (at < v.size()) {
        msghdr m{};
        m.msg_iov = v.data() + at;
        m.msg_iovlen = v.size() - at;
        ssize_t r = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        while (at < v.size() && static_cast<size_t>(r) >= v[at].iov_len)
            r -= static_cast<ssize_t>(v[at++].iov_len);
        if (at < v.size()) {
            v[at].iov_base = static_cast<char*>(v[at].iov_base) + r;
            v[at].iov_len -= static_cast<size_t>(r);
        }
    }
    return true;
}

bool RecvAll(int fd, char* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = recv(fd, p, n, 0);
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// One reply record; false when the server ended the connection.
bool ReadReply(int fd, std::vector<char>* reply)
{
    reply->clear();
    for (;;) {
        unsigned char m[4];
        if (!RecvAll(fd, reinterpret_cast<char*>(m), 4))
            return false;
        const uint32_t h = static_cast<uint32_t>(m[0]) << 24 | m[1] << 16 | m[2] << 8 | m[3];
        const size_t at = reply->size(), n = h & ~kLastFragment;
        if (n > 65536)
            return false;
        reply->resize(at + n);
        if (!RecvAll(fd, reply->data() + at, n))
            return false;
        if (h & kLastFragment)
            return true;
    }
}

int Connect()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Vxi11TcpPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

struct Tally {
    std::atomic<long> connections{0}, writes{0}, answered{0};
};

// One flooding client until the deadline.
void Flood(const std::vector<char>& data, Clock::time_point end, Tally* t)
{
    std::vector<char> reply;
    uint32_t xid = 1;
    while (Clock::now() < end) {
        const int fd = Connect();
        if (fd < 0)
            continue;
        ++t->connections;
        // create_link "inst0"; the link id follows the reply's header and error.
        std::vector<char> link = CallHeader(xid++, create_link);
        for (uint32_t v : {1u, 0u, 0u, 5u})
            Put32(&link, v);
        link.insert(link.end(), {'i', 'n', 's', 't', '0', 0, 0, 0});
        std::vector<char> mark;
        Put32(&mark, static_cast<uint32_t>(link.size()) | kLastFragment);
        const iovec lc[] = {{mark.data(), mark.size()}, {link.data(), link.size()}};
        // Beyond the links the server makes, the writes name none (error 4):
        // their records are received all the same.
        uint32_t lid = 0;
        bool linked = SendAll(fd, lc, 2) && ReadReply(fd, &reply) && reply.size() >= 32;
        if (linked) {
            const auto* p = reinterpret_cast<const unsigned char*>(reply.data()) + 28;
            lid = static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        }
        while (linked && Clock::now() < end) {
            std::vector<char> head = CallHeader(xid++, device_write);
            for (uint32_t v : {lid, 10000u, 0u, 0u, static_cast<uint32_t>(data.size())})  // flags 0: no END
                Put32(&head, v);
            std::vector<char> m;
            Put32(&m, static_cast<uint32_t>(head.size() + data.size()) | kLastFragment);
            const iovec wc[] = {{m.data(), m.size()}, {head.data(), head.size()},
                                {const_cast<char*>(data.data()), data.size()}};
            if (!SendAll(fd, wc, 3))
                break;
            ++t->writes;
            if (!ReadReply(fd, &reply))
                break;
            ++t->answered;
        }
        close(fd);
    }
}

}  // namespace

int main()
{
    const std::string root = BenchBoardUp("vxi11", false);
    Vxi11UseRpcbind(false);
    scpi_adpt_vxi11_srv_run();
    for (int i = 0; i < 500 && Vxi11ServerState() == 0; ++i)
        usleep(10000);
    if (Vxi11ServerState() != 1) {
        std::fprintf(stderr, "the VXI-11 server did not start\n");
        return 1;
    }
    // The server's refusals print a line each: not during the flood.
    std::fflush(stdout);
    const int console = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(null, STDOUT_FILENO);

    const std::vector<char> data(kData, 'x');
    {
        Tally warm;
        Flood(std::vector<char>(1024, 'x'), Clock::now() + std::chrono::milliseconds(100), &warm);
    }
    for (int i = 0; i < 1000 && Vxi11ConnectionCount() > 0; ++i)
        usleep(10000);
    const long idle = StatusKiB("VmRSS:");

    Tally tally;
    std::atomic<bool> flooding{true};
    std::atomic<long> peak{idle};
    std::thread sampler([&] {
        while (flooding) {
            peak = std::max(peak.load(), StatusKiB("VmRSS:"));
            usleep(2000);
        }
    });
    const Clock::time_point end = Clock::now() + std::chrono::seconds(kSeconds);
    std::vector<std::thread> clients;
    for (int i = 0; i < kConnections; ++i)
        clients.emplace_back(Flood, std::cref(data), end, &tally);
    for (std::thread& c : clients)
        c.join();
    for (int i = 0; i < 3000 && (Vxi11ConnectionCount() > 0 || Vxi11LinkCount() > 0); ++i)
        usleep(10000);
    flooding = false;
    sampler.join();
    const bool gone = Vxi11ConnectionCount() == 0 && Vxi11LinkCount() == 0 && Vxi11BufferedBytes() == 0;
    const long remains = StatusKiB("VmRSS:");
    Vxi11Stop();

    std::fflush(stdout);
    dup2(console, STDOUT_FILENO);
    close(console);
    close(null);
    const long boundKiB =
        static_cast<long>((kVxi11MaxBuffered + (kVxi11MaxConnections + kVxi11MaxLinks) * kVxi11FreeBytes) / 1024);
    const bool peakOk = peak - idle <= boundKiB + kMarginKiB;
    const bool remainOk = remains - idle <= kRemainKiB;
    const bool ok = peakOk && remainOk && gone && tally.writes > 0;
    std::printf("%d connections writing %.0f MiB without END for %d s: %ld connections, %ld writes sent, "
                "%ld answered\n",
                kConnections, kData / 1048576.0, kSeconds, tally.connections.load(), tally.writes.load(),
                tally.answered.load());
    std::printf("\n%-44s %10s %10s\n", "figure", "value", "target");
    std::printf("%-44s %10.1f %10s\n", "resident memory idle, MiB", idle / 1024.0, "");
    std::printf("%-44s %10.1f %7s%.1f\n", "resident memory peak - idle, MiB", (peak - idle) / 1024.0, "<= ",
                (boundKiB + kMarginKiB) / 1024.0);
    std::printf("%-44s %10.1f %10s\n", "  the server's bound (README), MiB", boundKiB / 1024.0, "");
    std::printf("%-44s %10.1f %7s%.1f\n", "resident memory after the flood - idle, MiB", (remains - idle) / 1024.0,
                "<= ", kRemainKiB / 1024.0);
    std::printf("%-44s %10s\n", "connections, links and bytes held after", gone ? "none" : "SOME LEFT");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return ok ? 0 : 1;
}
