// Gadget device nodes of the simulated board.
//
// A node the simulated insmod makes ("/dev/usbtmc120", "/dev/DDS120M*" in the root) becomes,
// when the firmware opens it, a Unix stream socket at the same place (mode
// 0600, in the root only the user may enter). A host (tools/usbtmc, tests,
// benchmarks) connects to it and sends each bulk-OUT transfer as a 4-byte
// little-endian byte count followed by the transfer's bytes; each bulk-IN
// transfer comes back framed the same way. One host is served at a time: the
// next connection is taken once the current one has gone.
//
// A read hands out the current transfer in pieces of at most the read's
// length (the transport reads one 512-byte USB packet at a time) and never
// mixes two transfers. Closing the device drops the host's connection; the
// socket stays while the node exists, as the gadget's node outlives an open.
//
// The module's time-outs hold: a host that takes nothing of a transfer for
// the write time-out, or stops in the middle of one it sends for the read
// time-out, loses its connection and the call fails, so that no caller waits
// on a host for longer. An idle read returns 0 after kReadPollMs; but a
// read of g_vdlink's node with no host connected waits until one connects or
// a signal comes, as the module's read waits for a host to configure the
// device.
// While the device is open its module's use count in /proc/modules is 1, so
// that the simulated rmmod refuses to unload it without -f.
#include "platform/BoardFs.h"
#include "platform/GadgetDevice.h"
#include "platform/sim/SimBoard.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

static const int kReadPollMs = 50;  // longest wait of one read
static const int kListenBacklog = 4;

namespace {
struct SimNode {
    int listenFd = -1;
    int connFd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    uint32_t remaining = 0;  // bytes of the current transfer not yet read
    std::string module;      // the gadget module that made the node
    std::string path;        // the node's board path
    bool open = false;
};
}  // namespace

static std::mutex s_nodesMutex;  // guards the map; each node is used by one thread
static std::map<std::string, SimNode> s_nodes;  // by host path
static std::atomic<int> s_readTimeoutMs{GADGET_READ_TIMEOUT_MS};
static std::atomic<int> s_writeTimeoutMs{GADGET_WRITE_TIMEOUT_MS};
static std::mutex s_hostWaitMutex;  // guards s_hostWaitHook
static std::function<void()> s_hostWaitHook;
static std::atomic<int> s_writesWaiting{0};

int SimGadgetWritesWaiting() { return s_writesWaiting; }

void SimGadgetSetTimeouts(int readMs, int writeMs)
{
    s_readTimeoutMs = readMs > 0 ? readMs : GADGET_READ_TIMEOUT_MS;
    s_writeTimeoutMs = writeMs > 0 ? writeMs : GADGET_WRITE_TIMEOUT_MS;
}

void SimGadgetSetHostWaitHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(s_hostWaitMutex);
    s_hostWaitHook = std::move(hook);
}

static void RunHostWaitHook()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(s_hostWaitMutex);
        hook = s_hostWaitHook;
    }
    if (hook)
        hook();
}

static void CloseConn(SimNode& n)
{
    if (n.connFd >= 0)
        close(n.connFd);
    n.connFd = -1;
    n.remaining = 0;
}

// The module the simulated insmod makes the node for.
static std::string ModuleOfNode(const char* path)
{
    if (std::strncmp(path, "/dev/DDS", 8) == 0)
        return "g_vdlink";
    if (std::strncmp(path, "/dev/usbtmc", 11) == 0)
        return "g_usbtmc";
    return "";
}

// Sets the use count (third field) of the module's line in /proc/modules.
static void SetUseCount(const std::string& module, int count)
{
    if (module.empty())
        return;
    std::string text;
    if (FILE* f = BoardFopen("/proc/modules", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            char name[64], size[32];
            int used, at = 0;
            if (std::sscanf(line, "%63s %31s %d %n", name, size, &used, &at) == 3 && module == name)
                text += std::string(name) + " " + size + " " + std::to_string(count) + " " + (line + at);
            else
                text += line;
        }
        std::fclose(f);
    }
    if (FILE* f = BoardFopen("/proc/modules", "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

static SimNode* NodeOf(int fd)
{
    std::lock_guard<std::mutex> lock(s_nodesMutex);
    for (auto& e : s_nodes)
        if (e.second.listenFd == fd)
            return &e.second;
    return nullptr;
}

bool GadgetDevExists(const char* path) { return BoardAccess(path, F_OK) == 0; }

// Binds a listening socket in place of the node (name in directory dirFd).
static int BindNode(int dirFd, const char* name, SimNode* node)
{
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Through the directory's descriptor: the path resolves inside the root.
    // Bound and listening under a temporary name first, then moved in place:
    // a host never finds a socket that does not listen yet.
    const std::string tmp = std::string(name) + ".new";
    const int len = std::snprintf(addr.sun_path, sizeof addr.sun_path, "/proc/self/fd/%d/%s", dirFd, tmp.c_str());
    unlinkat(dirFd, tmp.c_str(), 0);
    const mode_t old = umask(0177);
    const bool ok = len > 0 && static_cast<size_t>(len) < sizeof addr.sun_path &&
                    bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(s, kListenBacklog) == 0 &&
                    renameat(dirFd, tmp.c_str(), dirFd, name) == 0;
    umask(old);
    struct stat st;
    if (!ok || fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        unlinkat(dirFd, tmp.c_str(), 0);
        close(s);
        return -1;
    }
    fcntl(s, F_SETFL, O_NONBLOCK);
    node->listenFd = s;
    node->dev = st.st_dev;
    node->ino = st.st_ino;
    return s;
}

int GadgetDevOpen(const char* path)
{
    if (!path || path[0] != '/')
        return -1;
    const char* slash = std::strrchr(path, '/');
    const std::string dir = slash == path ? std::string("/") : std::string(path, slash);
    const char* name = slash + 1;
    if (!*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return -1;
    const int dirFd = BoardOpen(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return -1;
    struct stat st;
    int fd = -1;
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode))) {
        std::lock_guard<std::mutex> lock(s_nodesMutex);
        SimNode& node = s_nodes[BoardPath(path)];
        if (node.listenFd >= 0 && (node.dev != st.st_dev || node.ino != st.st_ino)) {
            CloseConn(node);  // the node was made again (module reloaded, new board)
            close(node.listenFd);
            node.listenFd = -1;
        }
        fd = node.listenFd >= 0 ? node.listenFd : BindNode(dirFd, name, &node);
        node.path = path;
        if (fd >= 0 && !node.open) {
            node.open = true;
            node.module = ModuleOfNode(path);
            SetUseCount(node.module, 1);
        }
    }
    close(dirFd);
    return fd;
}

// Moves exactly len bytes with op (a non-blocking recv or send on fd, which
// waits for events between tries); false when the host has gone or moved
// nothing for timeoutMs.
template <typename Buf, typename Op>
static bool TransferAll(int fd, short events, int timeoutMs, Buf* p, size_t len, Op op)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (len > 0) {
        const ssize_t n = op(p, len);
        if (n > 0) {
            p += n;
            len -= static_cast<size_t>(n);
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd pf{fd, events, 0};
        const bool writing = events == POLLOUT;
        if (writing)
            ++s_writesWaiting;
        const int r = poll(&pf, 1, static_cast<int>(left));
        if (writing)
            --s_writesWaiting;
        if (r < 0 && errno != EINTR)
            return false;
    }
    return true;
}

static bool RecvAll(int fd, void* buf, size_t len)
{
    return TransferAll(fd, POLLIN, s_readTimeoutMs, static_cast<uint8_t*>(buf), len,
                       [fd](uint8_t* p, size_t n) { return recv(fd, p, n, MSG_DONTWAIT); });
}

static bool SendAll(int fd, const void* buf, size_t len)
{
    return TransferAll(fd, POLLOUT, s_writeTimeoutMs, static_cast<const uint8_t*>(buf), len,
                       [fd](const uint8_t* p, size_t n) { return send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT); });
}

// Whether the node opened is still at its path: a module unloaded takes
// its node, and a device open on it fails (a node made again is another).
static bool NodeStillThere(const SimNode& node)
{
    struct stat st;
    return BoardLstat(node.path.c_str(), &st) == 0 && st.st_dev == node.dev && st.st_ino == node.ino;
}

int GadgetDevRead(int fd, void* buf, size_t len)
{
    SimNode* node = NodeOf(fd);
    if (!node || !NodeStillThere(*node))
        return -1;
    if (node->connFd < 0) {
        const bool waitsForHost = node->module == "g_vdlink";
        if (waitsForHost)
            RunHostWaitHook();
        pollfd p{node->listenFd, POLLIN, 0};
        if (poll(&p, 1, waitsForHost ? -1 : kReadPollMs) <= 0)
            return 0;
        node->connFd = accept4(node->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        node->remaining = 0;
        if (node->connFd < 0)
            return 0;
    }
    if (node->remaining == 0) {
        pollfd p{node->connFd, POLLIN, 0};
        const int r = poll(&p, 1, kReadPollMs);
        if (r == 0 || (r < 0 && errno == EINTR))
            return 0;
        uint8_t size[4];
        if (r < 0 || !RecvAll(node->connFd, size, sizeof size)) {
            CloseConn(*node);
            return -1;
        }
        node->remaining = size[0] | size[1] << 8 | size[2] << 16 | static_cast<uint32_t>(size[3]) << 24;
        if (node->remaining == 0)
            return 0;
    }
    const size_t n = len < node->remaining ? len : node->remaining;
    if (!RecvAll(node->connFd, buf, n)) {
        CloseConn(*node);
        return -1;
    }
    node->remaining -= static_cast<uint32_t>(n);
    return static_cast<int>(n);
}

int GadgetDevWrite(int fd, const void* buf, size_t len)
{
    SimNode* node = NodeOf(fd);
    if (!node || node->connFd < 0 || len > UINT32_MAX)
        return -1;
    const uint8_t size[4] = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                             static_cast<uint8_t>(len >> 16), static_cast<uint8_t>(len >> 24)};
    if (!SendAll(node->connFd, size, sizeof size) || !SendAll(node->connFd, buf, len)) {
        CloseConn(*node);
        return -1;
    }
    return static_cast<int>(len);
}

void GadgetDevClose(int fd)
{
    if (SimNode* node = NodeOf(fd)) {
        CloseConn(*node);
        if (node->open)
            SetUseCount(node->module, 0);
        node->open = false;
    }
}
