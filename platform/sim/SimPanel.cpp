// Front panel of the simulated board: a control channel through which
// tools/panel presses keys, turns the knob, holds the power button, inserts
// and removes a USB disk, sets FPGA status registers and asks what the
// instrument did.
//
// The channel is the Unix socket "<root>/.sim/panel/panel.sock" (directory
// 0700, socket 0600) and takes connections of the program's own user only.
// One thread polls it and at most kMaxClients clients; a client sends one
// line of at most kLineMax bytes within kReceiveTimeoutMs and gets one reply
// line, "ok ..." once the instrument has taken the event, else "err ...".
// Each request runs on a thread of its own (at most kMaxClients at once), so
// a press that waits for its key (a locked panel, a long copy) holds up no
// other request: a disk can be pulled while a copy runs.
//
//   press POS MS     key at scan position POS held MS ms
//   knob N           N knob steps (positive: up)
//   power MS         power button held MS ms
//   disk insert DIR  a copy of DIR's files becomes the USB disk sdb1
//   disk remove      the disk goes away
//   reg ADDR VALUE   set a read-only FPGA register (hexadecimal)
// Read-only queries:
//   read ADDR [N]    N FPGA registers from ADDR: "ok 5A C9 ..."
//   writes [N]       the last N register writes: "ok 20F=01 241=03 ..."
//   tip              the tip shown: "ok 0" (none) or its text number
//   disk state       "ok listed=/media/sdb1,... external=DIR settled=1" (the
//                    watcher's list of partitions, the disk in use, whether
//                    the listed partitions' settle time is over)
//
// The disk's copy lives at "<root>/.sim/usb/sdb1" and shows as /media/sdb1;
// what the instrument writes to the disk stays there, and after a removal in
// "<root>/.sim/usb/sdb1.removed" until the next one.
#include "App/Chrome.h"
#include "platform/BoardControl.h"
#include "platform/BoardFs.h"
#include "platform/Log.h"
#include "platform/ParamMutex.h"
#include "platform/Startup.h"
#include "platform/TimeUtil.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"
#include "Utility/StorageMedia.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <system_error>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

bool SimUeventSend(const std::string& msg);

static const size_t kLineMax = 4096;          // bytes of a request, its line end included
static const size_t kMaxClients = 16;         // connections served at once
static const int kReceiveTimeoutMs = 2000;    // a client's time to send its line
static const int kAcceptBackoffMs = 100;      // pause after accept ran out of resources
static const int kTakenTimeoutMs = 5000;      // the instrument's time to take an event
static const long long kMaxHoldMs = 10000;    // longest key or power-button hold
static const long long kMaxKnobSteps = 1000;  // most knob steps in one request
// Knob steps sent and not yet taken: the key queue merges them into entries
// of at most 127 steps, and this leaves room in its eight entries for other
// keys, so that no step is dropped.
static const long long kKnobInFlight = 4 * 127;
static const long long kMaxQueryCount = 256;  // registers or writes in one reply
static const long long kMaxWaveCount = 1024;  // wave-memory samples in one reply
static const long long kWaveFromMax = 1ll << 30;
static const size_t kDiskMaxEntries = 10000;  // files and folders a disk may hold
static const uintmax_t kDiskMaxBytes = 256ull << 20;

static const uint8_t kKeyReleased = 0xFF;  // key register with no key down
static const uint8_t kKnobUp = 46;
static const uint8_t kKnobDown = 54;
static const int kKeyPositions = 64;
static const unsigned kStatusFirst = 0x300;  // the read-only status registers
static const unsigned kRegSpace = 0x400;

static const char* const kDiskCopy = "/.sim/usb/sdb1";  // in the root
static const char* const kDiskRemoved = "/.sim/usb/sdb1.removed";
static const char* const kDiskMount = "/media/sdb1";
static const char* const kDiskAdd =
    "add@/devices/platform/omap/musb-ti81xx/musb-hdrc.1/usb1/1-1/1-1:1.0/"
    "host0/target0:0:0/0:0:0:0/block/sdb/sdb1";
static const char* const kDiskRemovePartition = "remove@/host0/target0:0:0/0:0:0:0/block/sdb/sdb1";
static const char* const kDiskRemoveHost = "remove@/devices/platform/omap/musb-ti81xx/musb-hdrc.1/usb1/1-1";

static std::mutex s_takenMutex;
static std::condition_variable s_takenCond;
static uint64_t s_taken = 0;    // front-panel key events the UI loop has run
static uint64_t s_dropped = 0;  // front-panel key events the key input dropped
static const char* s_dropReason = "";  // why the last one was dropped
static bool s_stopWaits = false;  // the server stops: waits end (s_takenMutex)

static int s_listenFd = -1;
static int s_wakePipe[2] = {-1, -1};
static std::atomic<bool> s_stop{false};
static std::thread s_server;
static std::string s_socketPath;

void BoardKeyTaken(unsigned events)
{
    std::lock_guard<std::mutex> lock(s_takenMutex);
    s_taken += events;
    s_takenCond.notify_all();
}

void BoardKeyDropped(unsigned events, const char* reason)
{
    std::lock_guard<std::mutex> lock(s_takenMutex);
    s_dropped += events;
    s_dropReason = reason ? reason : "";
    s_takenCond.notify_all();
}

// The key events counted before a request sent its own (key requests are
// taken one at a time, so what follows is theirs).
struct TakenMark {
    uint64_t taken, dropped;
};

static TakenMark MarkNow()
{
    std::lock_guard<std::mutex> lock(s_takenMutex);
    return {s_taken, s_dropped};
}

// Waits until the UI loop has run, or the key input has dropped, the events
// sent after the mark, whatever else (remote keys) waits in the queue. ""
// when all were run, else the error reply: the reason of a drop at once, the
// time-out's after kTakenTimeoutMs.
static std::string WaitTaken(const TakenMark& mark, uint64_t events, const char* what)
{
    std::unique_lock<std::mutex> lock(s_takenMutex);
    const bool done = s_takenCond.wait_for(lock, std::chrono::milliseconds(kTakenTimeoutMs), [&] {
        return (s_taken - mark.taken) + (s_dropped - mark.dropped) >= events || s_stopWaits;
    });
    if (s_stopWaits)
        return std::string("err ") + what + " not taken: the instrument stops";
    if (s_dropped != mark.dropped)
        return std::string("err ") + what + " not taken: " + s_dropReason;
    return done ? "" : std::string("err ") + what + " not taken";
}

// A hold of a key or the power button; ends early when the server stops or
// the key input drops the key held.
static void Hold(long long ms, const TakenMark* mark = nullptr)
{
    std::unique_lock<std::mutex> lock(s_takenMutex);
    s_takenCond.wait_for(lock, std::chrono::milliseconds(ms),
                         [&] { return s_stopWaits || (mark && s_dropped != mark->dropped); });
}

static void WriteGpio(int line, const char* value)
{
    const std::string dir = "/sys/class/gpio/gpio" + std::to_string(line);
    BoardMkdir(dir.c_str(), 0755);
    if (FILE* f = BoardFopen((dir + "/value").c_str(), "w")) {
        std::fprintf(f, "%s\n", value);
        std::fclose(f);
    }
}

// A whole field as a number in [min, max] (base 10 or 16).
static bool ParseNumber(const std::string& field, int base, long long min, long long max, long long* out)
{
    if (field.empty() || field.size() > 20)
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(field.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    if (base == 16 && !std::all_of(field.begin(), field.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return false;  // no sign, blank or 0x prefix
    *out = v;
    return true;
}

static std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        const size_t j = line.find(' ', i);
        const size_t end = j == std::string::npos ? line.size() : j;
        if (end > i)
            out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}

static std::string Press(const std::vector<std::string>& f)
{
    long long pos = 0, ms = 100;
    if (f.size() < 2 || f.size() > 3 || !ParseNumber(f[1], 10, 0, kKeyPositions - 1, &pos) ||
        (f.size() == 3 && !ParseNumber(f[2], 10, 0, kMaxHoldMs, &ms)))
        return "err press POS [MS]: POS 0.." + std::to_string(kKeyPositions - 1) + ", MS 0.." +
               std::to_string(kMaxHoldMs);
    const TakenMark mark = MarkNow();
    if (!SimFpgaKeyEvent(static_cast<uint8_t>(pos)))
        return "err keys not armed";
    Hold(ms, &mark);
    SimFpgaSetStatus(kStatusFirst, kKeyReleased);
    const std::string err = WaitTaken(mark, 1, "key");
    return err.empty() ? "ok" : err;
}

static std::string Knob(const std::vector<std::string>& f)
{
    long long n = 0;
    if (f.size() != 2 || !ParseNumber(f[1], 10, -kMaxKnobSteps, kMaxKnobSteps, &n))
        return "err knob N: N from -" + std::to_string(kMaxKnobSteps) + " to " + std::to_string(kMaxKnobSteps);
    const uint8_t code = n >= 0 ? kKnobUp : kKnobDown;
    const TakenMark mark = MarkNow();
    const long long steps = n >= 0 ? n : -n;
    for (long long i = 0; i < steps; ++i) {
        if (i >= kKnobInFlight) {
            const std::string err = WaitTaken(mark, static_cast<uint64_t>(i - kKnobInFlight + 1), "knob");
            if (!err.empty())
                return err;
        }
        if (!SimFpgaKeyEvent(code))
            return "err keys not armed";
        SimFpgaSetStatus(kStatusFirst, kKeyReleased);
    }
    const std::string err = n == 0 ? "" : WaitTaken(mark, static_cast<uint64_t>(steps), "knob");
    return err.empty() ? "ok" : err;
}

static std::string Power(const std::vector<std::string>& f)
{
    long long ms = 0;
    if (f.size() != 2 || !ParseNumber(f[1], 10, 0, kMaxHoldMs, &ms))
        return "err power MS: MS 0.." + std::to_string(kMaxHoldMs);
    WriteGpio(2, "0");
    Hold(ms);
    WriteGpio(2, "1");
    return "ok";
}

static std::string SetReg(const std::vector<std::string>& f)
{
    long long addr = 0, value = 0;
    if (f.size() != 3 || !ParseNumber(f[1], 16, kStatusFirst, kRegSpace - 1, &addr) ||
        !ParseNumber(f[2], 16, 0, 0xFF, &value))
        return "err reg ADDR VALUE (hexadecimal, ADDR 300..3FF, VALUE 0..FF)";
    SimFpgaSetStatus(static_cast<uint16_t>(addr), static_cast<uint8_t>(value));
    return "ok";
}

static std::string Hex(unsigned v, int digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

static std::string ReadRegs(const std::vector<std::string>& f)
{
    long long addr = 0, count = 1;
    if (f.size() < 2 || f.size() > 3 || !ParseNumber(f[1], 16, 0, kRegSpace - 1, &addr) ||
        (f.size() == 3 && !ParseNumber(f[2], 10, 1, std::min<long long>(kMaxQueryCount, kRegSpace - addr), &count)))
        return "err read ADDR [N] (ADDR hexadecimal 0..3FF, N 1.." + std::to_string(kMaxQueryCount) +
               " inside the register space)";
    std::string out = "ok";
    for (long long i = 0; i < count; ++i)
        out += " " + Hex(SimFpgaReg(static_cast<uint16_t>(addr + i)), 2);
    return out;
}

static std::string Writes(const std::vector<std::string>& f)
{
    long long count = 16;
    if (f.size() > 2 || (f.size() == 2 && !ParseNumber(f[1], 10, 1, kMaxQueryCount, &count)))
        return "err writes [N] (N 1.." + std::to_string(kMaxQueryCount) + ")";
    const std::vector<SimFpgaWrite> journal = SimFpgaJournal();
    const size_t n = std::min(journal.size(), static_cast<size_t>(count));
    std::string out = "ok";
    for (size_t i = journal.size() - n; i < journal.size(); ++i)
        out += " " + Hex(journal[i].addr, 3) + "=" + Hex(journal[i].value, 2);
    return out;
}

static std::string WaveMem(const std::vector<std::string>& f)
{
    long long sel = 0, from = 0, count = kMaxWaveCount;
    if (f.size() < 2 || f.size() > 4 || !ParseNumber(f[1], 16, 0, UINT8_MAX, &sel) ||
        (f.size() >= 3 && !ParseNumber(f[2], 10, 0, kWaveFromMax, &from)) ||
        (f.size() == 4 && !ParseNumber(f[3], 10, 1, kMaxWaveCount, &count)))
        return "err wave SEL [FROM [N]] (SEL hexadecimal 0..FF, N 1.." + std::to_string(kMaxWaveCount) + ")";
    const std::vector<int16_t> mem = SimFpgaWaveMem(static_cast<uint8_t>(sel));
    std::string out = "ok";
    for (long long i = from; i < from + count && i < static_cast<long long>(mem.size()); ++i)
        out += " " + std::to_string(mem[static_cast<size_t>(i)]);
    return out;
}

static std::string Tip()
{
    int tip;
    {
        ParamLock guard;
        tip = GetTip();
    }
    return "ok " + std::to_string(tip);
}

static std::string DiskState()
{
    std::string listed, external;
    bool settled;
    {
        std::lock_guard<std::mutex> lock(USBStoragMutex);
        for (int i = 0; i < USBStoragList.total && i < 10; ++i)
            listed += (i ? "," : "") + std::string(USBStoragList.DIR[i], strnlen(USBStoragList.DIR[i], 128));
        external.assign(DIR_EXTERNAL, strnlen(DIR_EXTERNAL, sizeof DIR_EXTERNAL));
        settled = USBStoragList.total > 0 && TimerIsOver(USBStoragList.Time);
    }
    return "ok listed=" + listed + " external=" + external + " settled=" + (settled ? "1" : "0");
}

// Whether inner is outer or lies inside it (both canonical).
static bool IsWithin(const fs::path& inner, const fs::path& outer)
{
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;  // the trailing separator of "dir/"
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// Takes the disk's copy out: /media/sdb1 no longer shows it, and the files
// stay in the root as the removed disk.
static void TakeDiskOut()
{
    const std::string root = SimRoot();
    std::error_code ec;
    SimUsbDetach("sdb1");
    if (fs::exists(fs::symlink_status(root + kDiskCopy, ec))) {
        fs::remove_all(root + kDiskRemoved, ec);
        fs::rename(root + kDiskCopy, root + kDiskRemoved, ec);
    }
}

// Copies the regular files and folders of src (a FAT disk holds nothing
// else) into dst, within the disk's limits; "" or the reason for a refusal.
static std::string CopyDiskFiles(const fs::path& src, const fs::path& dst)
{
    std::error_code ec;
    size_t entries = 0;
    uintmax_t bytes = 0;
    std::vector<std::pair<fs::path, bool>> plan;  // relative path, is a folder
    fs::recursive_directory_iterator it(src, fs::directory_options::none, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (++entries > kDiskMaxEntries)
            return "more than " + std::to_string(kDiskMaxEntries) + " files and folders for a disk";
        const fs::file_status st = it->symlink_status(ec);
        if (ec)
            break;
        if (fs::is_directory(st)) {
            plan.emplace_back(fs::relative(it->path(), src, ec), true);
        } else if (fs::is_regular_file(st)) {
            bytes += it->file_size(ec);
            if (bytes > kDiskMaxBytes)
                return "more than " + std::to_string(kDiskMaxBytes >> 20) + " MiB for a disk";
            plan.emplace_back(fs::relative(it->path(), src, ec), false);
        }
        if (ec)
            break;
    }
    if (ec)
        return "cannot read " + src.string() + ": " + ec.message();
    fs::create_directories(dst, ec);
    for (const auto& [rel, isDir] : plan) {
        if (isDir)
            fs::create_directory(dst / rel, ec);
        else
            fs::copy_file(src / rel, dst / rel, ec);
        if (ec)
            return "cannot copy " + (src / rel).string() + ": " + ec.message();
    }
    return "";
}

static std::string DiskInsert(const std::string& dir)
{
    if (dir.empty() || dir[0] != '/')
        return "err disk insert DIR: DIR an absolute path";
    std::error_code ec;
    const fs::path src = fs::canonical(dir, ec);
    if (ec || !fs::is_directory(src, ec))
        return "err no such directory: " + dir;
    if (src == src.root_path())
        return "err the host's root directory cannot be a disk";
    const std::string root = SimRoot();
    const fs::path board = fs::canonical(root, ec);
    if (ec || IsWithin(board, src))
        return "err " + src.string() + " holds the board's root";
    const std::string copy = root + kDiskCopy;
    if (fs::exists(fs::symlink_status(copy, ec)) || fs::is_symlink(root + kDiskMount, ec))
        return "err a disk is inserted (disk remove first)";
    const std::string mount = root + kDiskMount;
    if (fs::exists(fs::symlink_status(mount, ec)) && !fs::is_empty(mount, ec))
        return "err " + std::string(kDiskMount) + " is in use";

    const std::string fresh = copy + ".new";
    fs::remove_all(fresh, ec);
    const std::string why = CopyDiskFiles(src, fresh);
    if (!why.empty()) {
        fs::remove_all(fresh, ec);
        return "err " + why;
    }
    fs::rename(fresh, copy, ec);
    // The board's automounter makes the partition's nodes and mounts it.
    if (ec || SimUsbAttach("sdb1") != 0) {
        TakeDiskOut();
        return "err " + (ec ? ec.message() : std::string("disk not mounted"));
    }
    return SimUeventSend(kDiskAdd) ? "ok" : "err disk not taken";
}

static std::string Disk(const std::string& line, const std::vector<std::string>& f)
{
    if (f.size() >= 3 && f[1] == "insert") {
        const size_t at = line.find("insert") + 6;
        return DiskInsert(line.substr(line.find_first_not_of(' ', at)));
    }
    if (f.size() == 2 && f[1] == "remove") {
        TakeDiskOut();
        const bool taken = SimUeventSend(kDiskRemovePartition) && SimUeventSend(kDiskRemoveHost);
        return taken ? "ok" : "err disk removal not taken";
    }
    if (f.size() == 2 && f[1] == "state")
        return DiskState();
    return "err disk insert DIR | disk remove | disk state";
}

// Key events share the key register and the count of events taken, so key
// requests (and register writes, which may hit the key register) run one at
// a time; so do a disk's insertion and removal. Reads, the tip and the disk
// state answer meanwhile.
static std::mutex s_keyRequestMutex;
static std::mutex s_diskRequestMutex;

static std::string Handle(const std::string& line)
{
    const std::vector<std::string> f = Fields(line);
    const std::string verb = f.empty() ? "" : f[0];
    if (verb == "press" || verb == "knob" || verb == "power" || verb == "reg") {
        std::lock_guard<std::mutex> lock(s_keyRequestMutex);
        if (verb == "press")
            return Press(f);
        if (verb == "knob")
            return Knob(f);
        if (verb == "power")
            return Power(f);
        return SetReg(f);
    }
    if (verb == "disk" && !(f.size() == 2 && f[1] == "state")) {
        std::lock_guard<std::mutex> lock(s_diskRequestMutex);
        return Disk(line, f);
    }
    if (verb == "disk")
        return Disk(line, f);
    if (verb == "read")
        return ReadRegs(f);
    if (verb == "writes")
        return Writes(f);
    if (verb == "tip" && f.size() == 1)
        return Tip();
    if (verb == "wave")
        return WaveMem(f);
    return "err unknown request";
}

struct Client {
    int fd;
    std::string line;
    Clock::time_point deadline;
};

// The requests being served, each on its own thread (s_workersMutex).
struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};
static std::mutex s_workersMutex;
static std::vector<Worker> s_workers;

static void Reply(int fd, const std::string& text)
{
    const std::string line = text + "\n";
    // A client that went away must not end the program.
    ssize_t r = send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)r;
}

static bool IsOwnUser(int fd)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// Joins the requests that have been answered.
static void ReapWorkers(bool all)
{
    std::vector<Worker> ended;
    {
        std::lock_guard<std::mutex> lock(s_workersMutex);
        for (auto it = s_workers.begin(); it != s_workers.end();) {
            if (all || *it->done) {
                ended.push_back(std::move(*it));
                it = s_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Worker& w : ended)
        w.thread.join();
}

// Serves a whole request line on a thread of its own, which answers and
// closes the connection: the client's descriptor becomes the thread's
// (c.fd is then -1), so that a request needs no descriptor more.
static void Dispatch(Client& c)
{
    ReapWorkers(false);
    std::lock_guard<std::mutex> lock(s_workersMutex);
    if (s_workers.size() >= kMaxClients) {
        Reply(c.fd, "err too many requests at once");
        return;
    }
    const int fd = c.fd;
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        s_workers.push_back({std::thread([fd, line = c.line, done] {
                                 Reply(fd, Handle(line));
                                 close(fd);
                                 *done = true;
                             }),
                             done});
    } catch (const std::system_error&) {
        Reply(fd, "err no thread for the request");
        return;
    }
    c.fd = -1;
}

// Reads what a client sent; false once it is done with (answered, handed to
// its request's thread, or gone).
static bool Receive(Client& c)
{
    char buf[1024];
    for (;;) {
        const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0)
            return false;  // gone before its line ended
        if (n < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.line.append(buf, static_cast<size_t>(n));
        const size_t nl = c.line.find('\n');
        if (nl != std::string::npos && nl < kLineMax) {
            c.line.resize(nl);
            if (!c.line.empty() && c.line.back() == '\r')
                c.line.pop_back();
            Dispatch(c);
            return false;
        }
        if (c.line.size() >= kLineMax) {
            Reply(c.fd, "err request longer than " + std::to_string(kLineMax) + " bytes");
            return false;
        }
    }
}

static void Serve()
{
    std::vector<Client> clients;
    Clock::time_point backoffUntil{};
    auto dropOldest = [&] {
        if (clients.empty())
            return;
        close(clients.front().fd);
        clients.erase(clients.begin());
    };
    while (!s_stop) {
        const Clock::time_point now = Clock::now();
        const bool listening = now >= backoffUntil;
        std::vector<struct pollfd> fds;
        fds.push_back({s_wakePipe[0], POLLIN, 0});
        fds.push_back({listening ? s_listenFd : -1, POLLIN, 0});
        Clock::time_point next = now + std::chrono::seconds(1);
        if (!listening)
            next = std::min(next, backoffUntil);
        for (const Client& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
            next = std::min(next, c.deadline);
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        if (poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0) + 1)) < 0 && errno != EINTR)
            break;
        if (fds[0].revents)
            break;
        // Clients first: their descriptors are in fds in this order.
        std::vector<Client> kept;
        for (size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            bool keep = true;
            if (fds[i + 2].revents)
                keep = Receive(c);
            else if (Clock::now() >= c.deadline)
                keep = false;
            if (keep)
                kept.push_back(c);
            else if (c.fd >= 0)
                close(c.fd);
        }
        clients.swap(kept);
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(s_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: make room and pause instead of spinning.
                    dropOldest();
                    backoffUntil = Clock::now() + std::chrono::milliseconds(kAcceptBackoffMs);
                }
            } else if (!IsOwnUser(fd)) {
                Reply(fd, "err not the instrument's user");
                close(fd);
            } else {
                if (clients.size() >= kMaxClients)
                    dropOldest();
                clients.push_back({fd, "", Clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs)});
            }
        }
    }
    for (const Client& c : clients)
        close(c.fd);
    {
        std::lock_guard<std::mutex> lock(s_takenMutex);
        s_stopWaits = true;
    }
    s_takenCond.notify_all();
    ReapWorkers(true);
}

// The socket's folder: made when missing, the program's user's own and
// closed to everybody else.
static bool MakePrivateDir(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return false;
    return (st.st_mode & 0777) == 0700 || chmod(dir.c_str(), 0700) == 0;
}

void BoardPanelStart()
{
    WriteGpio(2, "1");  // power button released
    SimFpgaSetStatus(kStatusFirst, kKeyReleased);
    // The board switches off (its switch-off line, reboot, poweroff): the
    // program's threads end and it returns.
    SimOnPowerCut(StopAtPowerCut);
    TakeDiskOut();  // a disk of an earlier run is not in the port
    const std::string dir = SimRoot() + "/.sim/panel";
    s_socketPath = dir + "/panel.sock";
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (s_socketPath.size() >= sizeof addr.sun_path) {
        LOG_ERROR(kLogSim, "[sim] panel socket path too long: %s\n", s_socketPath.c_str());
        return;
    }
    if (!MakePrivateDir(dir)) {
        LOG_ERROR(kLogSim, "[sim] panel: %s is not a private folder of this user\n", dir.c_str());
        return;
    }
    std::strcpy(addr.sun_path, s_socketPath.c_str());
    unlink(s_socketPath.c_str());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const mode_t mask = umask(0177);  // start-up: no other thread creates files yet
    const bool bound = fd >= 0 && bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
    umask(mask);
    if (!bound || chmod(s_socketPath.c_str(), 0600) != 0 || listen(fd, 16) != 0 ||
        pipe2(s_wakePipe, O_CLOEXEC) != 0) {
        LogWrite(stderr, LogLevel::Error, kLogSim, "[sim] panel socket: %s\n", std::strerror(errno));
        if (fd >= 0)
            close(fd);
        return;
    }
    s_listenFd = fd;
    s_stop = false;
    {
        std::lock_guard<std::mutex> lock(s_takenMutex);
        s_stopWaits = false;
    }
    s_server = std::thread(Serve);
}

void BoardPanelReady()
{
    // The handshake scripts wait for.
    std::printf("[sim] panel ready: %s\n", s_socketPath.c_str());
    std::fflush(stdout);
}

void BoardPanelStop()
{
    if (!s_server.joinable())
        return;
    s_stop = true;
    const char c = 0;
    ssize_t w = write(s_wakePipe[1], &c, 1);
    (void)w;
    s_server.join();
    close(s_listenFd);
    s_listenFd = -1;
    unlink(s_socketPath.c_str());
}
