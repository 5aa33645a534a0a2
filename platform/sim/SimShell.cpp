// Shell of the simulated board.
//
// Every command line runs as the firmware wrote it, parsed by no shell of the
// host: bubblewrap is started directly (posix_spawn) and runs /bin/sh -c LINE
// in a sandbox whose / is the board's root. The host's /usr is mounted there
// read-only (the root has the bin and lib links of a merged /usr), every
// namespace is new, capabilities are dropped, the environment holds only a
// fixed PATH and the sandbox dies with the program. Inside, the simulator's
// own folder .sim is an empty tmpfs but for what the simulated system commands
// need: their scripts (platform/sim/system, first on PATH, with the init
// scripts on /etc/init.d), the board's state (.sim/board) and the disks'
// files (.sim/usb, .sim/mmc). Those commands act on the board's state
// instead of the host's; GPIO writes are taken after each line (SimGpio.cpp).
//
// A line that outlives its time limit has its process group killed and
// fails. Without bubblewrap or namespaces every line is refused: nothing ever
// runs on the host. Each line is journaled in .sim/shell.log of the root, one
// line per command with control characters escaped.
#include "platform/BoardFs.h"
#include "platform/BoardShell.h"
#include "platform/FaultPoint.h"
#include "platform/Log.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimInternal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static const int kDefaultLineLimitMs = 30000;
static const char* const kDefaultBwrap = "/usr/bin/bwrap";
static const char* const kSandboxPath = "/.sim/system/bin:/usr/sbin:/usr/bin:/sbin:/bin";
static const char* const kJournalPath = "/.sim/shell.log";
static const char* const kPowerRequest = "/.sim/board/power";  // written by reboot, poweroff
static const char* const kBootGadgetNode = "/dev/DDS120M*";     // g_vdlink's on the 120 MHz board
static const int kFirstPassedFd = 3;                           // fds 3.. of the sandbox
static const int kParkedFdBase = 16;                           // above every passed fd number

// The simulator folders passed to the sandbox as descriptors, in fd order
// after the root.
static const char* const kPassedDirs[] = {"/.sim/board", "/.sim/usb", "/.sim/mmc"};
static const int kPassedCount = 1 + sizeof kPassedDirs / sizeof *kPassedDirs;

static std::mutex s_journalMutex;  // guards s_journal and the journal file
static std::vector<SimShellEntry> s_journal;
static std::mutex s_powerCutMutex;  // guards s_powerCut: set by tests, run by any thread's shell line
static std::function<void()> s_powerCut;
static std::atomic<int> s_limitMs{kDefaultLineLimitMs};

static std::mutex s_sandboxMutex;  // guards s_bwrap, s_probed, s_available
static std::string s_bwrap = kDefaultBwrap;
static bool s_probed = false;
static bool s_available = false;

void SimOnPowerCut(std::function<void()> handler)
{
    const std::lock_guard<std::mutex> lock(s_powerCutMutex);
    s_powerCut = std::move(handler);
}

void SimShellSetTimeLimit(int ms)
{
    s_limitMs = ms > 0 ? ms : kDefaultLineLimitMs;
}

int SimShellTimeLimit()
{
    return s_limitMs;
}

static std::string Escape(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        char buf[8];
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

static void JournalLine(const std::string& text)
{
    static std::atomic<bool> warned{false};
    int fd = BoardOpen(kJournalPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (!warned.exchange(true))
            LogWrite(stderr, LogLevel::Error, kLogSim, "[sim-shell] journal %s: %s\n", kJournalPath,
                     std::strerror(errno));
        return;
    }
    ssize_t n = write(fd, text.data(), text.size());  // one write: one entry
    (void)n;
    close(fd);
}

static void Journal(const char* cmd, const char* outcome, int status)
{
    std::lock_guard<std::mutex> lock(s_journalMutex);
    s_journal.push_back({cmd, outcome, status});
    JournalLine(std::string(outcome) + " " + std::to_string(status) + ": " + Escape(cmd) + "\n");
}

// ---- The sandbox ---------------------------------------------------------------

// The simulated system commands, found once beside the program.
static const std::string& SystemDir()
{
    static const std::string dir = SimDataDir("sim-system");
    return dir;
}

static std::vector<std::string> SandboxArgs(const std::string& bwrap, const char* line)
{
    const std::string& system = SystemDir();
    std::vector<std::string> a = {
        bwrap,
        "--bind-fd", std::to_string(kFirstPassedFd), "/",
        "--ro-bind", "/usr", "/usr",
        "--ro-bind-try", "/etc/alternatives", "/etc/alternatives",
        "--tmpfs", "/.sim",
        "--ro-bind", system, "/.sim/system",
        "--ro-bind", system + "/init.d", "/etc/init.d",
    };
    for (int i = 1; i < kPassedCount; ++i) {
        a.insert(a.end(), {"--bind-fd", std::to_string(kFirstPassedFd + i), kPassedDirs[i - 1]});
    }
    for (const char* dev : {"/dev/null", "/dev/zero", "/dev/urandom"})
        a.insert(a.end(), {"--dev-bind", dev, dev});
    a.insert(a.end(), {
        "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL",
        "--clearenv", "--setenv", "PATH", kSandboxPath, "--setenv", "HOME", "/", "--chdir", "/",
        "/bin/sh", "-c", line,
    });
    return a;
}

// Opens the root and the passed folders at descriptors above kParkedFdBase;
// false when one is missing.
static bool OpenPassedDirs(int fds[kPassedCount])
{
    for (int i = 0; i < kPassedCount; ++i)
        fds[i] = -1;
    int opened[kPassedCount];
    opened[0] = fcntl(SimRootFd(), F_DUPFD_CLOEXEC, 0);
    for (int i = 1; i < kPassedCount; ++i)
        opened[i] = BoardOpen(kPassedDirs[i - 1], O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = true;
    for (int i = 0; i < kPassedCount; ++i) {
        if (opened[i] < 0) {
            ok = false;
            continue;
        }
        fds[i] = fcntl(opened[i], F_DUPFD_CLOEXEC, kParkedFdBase);
        close(opened[i]);
        ok = ok && fds[i] >= 0;
    }
    return ok;
}

static void ClosePassedDirs(int fds[kPassedCount])
{
    for (int i = 0; i < kPassedCount; ++i)
        if (fds[i] >= 0)
            close(fds[i]);
}

// Waits for pid up to limitMs; past it kills its process group. Returns the
// wait status, -1 when it could not be waited for.
static int WaitLimited(pid_t pid, int limitMs, bool* timedOut)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    *timedOut = false;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            *timedOut = true;
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (pidfd >= 0) {
            struct pollfd p = {pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
        } else {
            usleep(1000);  // no pidfd (old kernel): poll the child
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    return status;
}

// Runs one line in the sandbox. Returns the exit status, -1 when the line
// could not be started or did not exit by itself.
static int RunSandboxed(const std::string& bwrap, const char* line, bool* timedOut)
{
    *timedOut = false;
    int fds[kPassedCount];
    if (!OpenPassedDirs(fds)) {
        ClosePassedDirs(fds);
        return -1;
    }
    const std::vector<std::string> args = SandboxArgs(bwrap, line);
    std::vector<char*> argv;
    for (const std::string& s : args)
        argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    char envPath[] = "PATH=/usr/bin:/bin";
    char* envp[] = {envPath, nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    for (int i = 0; i < kPassedCount; ++i)
        posix_spawn_file_actions_adddup2(&actions, fds[i], kFirstPassedFd + i);
    posix_spawn_file_actions_addclosefrom_np(&actions, kFirstPassedFd + kPassedCount);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    std::fflush(stdout);  // keep our output ahead of the command's
    const int err = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ClosePassedDirs(fds);
    if (err != 0)
        return -1;
    const int status = WaitLimited(pid, s_limitMs, timedOut);
    if (*timedOut || status < 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Tries the sandbox once; prints why every line will be refused when it fails.
static bool Probe(const std::string& bwrap, std::string* why)
{
    if (access(bwrap.c_str(), X_OK) != 0) {
        *why = bwrap + " is not installed (Debian package bubblewrap)";
        return false;
    }
    if (SystemDir().empty() || access((SystemDir() + "/libexec/sim.sh").c_str(), R_OK) != 0) {
        *why = "the simulated system commands are missing (sim-system beside the program)";
        return false;
    }
    bool timedOut = false;
    const int status = RunSandboxed(bwrap, "exit 0", &timedOut);
    if (status != 0) {
        *why = bwrap + " cannot build the sandbox here (user namespaces missing or forbidden?)";
        return false;
    }
    return true;
}

static bool SandboxReady(std::string* bwrap)
{
    SimRootFd();  // the root first: opening it powers the board up, which probes
    std::lock_guard<std::mutex> lock(s_sandboxMutex);
    if (!s_probed) {
        s_probed = true;
        std::string why;
        s_available = Probe(s_bwrap, &why);
        if (!s_available) {
            const std::string msg = "the simulated board's shell needs bubblewrap and user namespaces: " + why +
                                    "; every shell command is refused, none runs on the host";
            LogWrite(stderr, LogLevel::Error, kLogSim, "[sim-shell] %s\n", msg.c_str());
            std::lock_guard<std::mutex> jlock(s_journalMutex);
            JournalLine("refused -1: (" + msg + ")\n");
        }
    }
    *bwrap = s_bwrap;
    return s_available;
}

void SimShellSetSandboxProgram(const std::string& path)
{
    {
        std::lock_guard<std::mutex> lock(s_sandboxMutex);
        s_bwrap = path.empty() ? kDefaultBwrap : path;
        s_probed = false;
    }
    std::string bwrap;
    SandboxReady(&bwrap);
}

bool SimShellAvailable()
{
    std::string bwrap;
    return SandboxReady(&bwrap);
}

int SimBoardRun(const char* line)
{
    std::string bwrap;
    if (!line || !SandboxReady(&bwrap))
        return -1;
    bool timedOut = false;
    return RunSandboxed(bwrap, line, &timedOut);
}

// A device node of a gadget module: g_vdlink's "DDS<bw>M*", g_usbtmc's
// "usbtmc<bw>" (what the simulated insmod makes and rmmod removes).
static bool IsGadgetNode(const char* name)
{
    const size_t n = std::strlen(name);
    return (std::strncmp(name, "DDS", 3) == 0 && n > 5 && std::strcmp(name + n - 2, "M*") == 0) ||
           std::strncmp(name, "usbtmc", 6) == 0;
}

// Removes the gadget nodes an earlier run left in /dev.
static void ForgetGadgetNodes()
{
    DIR* d = BoardOpendir("/dev");
    if (!d)
        return;
    std::vector<std::string> nodes;
    while (const dirent* e = readdir(d))
        if (IsGadgetNode(e->d_name))
            nodes.push_back(std::string("/dev/") + e->d_name);
    closedir(d);
    for (const std::string& node : nodes)
        BoardRemove(node.c_str());
}

void SimShellPowerUp()
{
    // What the kernel forgets at power-up: mounts, daemons, a pending power
    // request, the modules with their device nodes; the board's init then
    // loads the FPGA driver and the PC-link gadget, which makes its node as
    // the simulated insmod does.
    BoardRemove(kPowerRequest);
    BoardRemove("/.sim/board/run/udhcpc");
    ForgetGadgetNodes();
    if (FILE* f = BoardFopen("/proc/modules", "w")) {
        std::fputs("fpga 16384 0 - Live 0xbf000000\ng_vdlink 16384 0 - Live 0xbf010000\n", f);
        std::fclose(f);
    }
    if (FILE* f = BoardFopen(kBootGadgetNode, "w"))
        std::fclose(f);
    struct stat st;
    if (BoardStat("/proc/mounts", &st) == 0 && st.st_size > 0)
        SimBoardRun("umount -a");
    std::string bwrap;
    SandboxReady(&bwrap);
}

static bool IsDiskName(const std::string& name)
{
    if (name.empty() || name.size() > 16)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

int SimUsbAttach(const std::string& name)
{
    if (!IsDiskName(name))
        return -1;
    return SimBoardRun(("/.sim/system/libexec/usb add " + name).c_str());
}

int SimUsbDetach(const std::string& name)
{
    if (!IsDiskName(name))
        return -1;
    return SimBoardRun(("/.sim/system/libexec/usb remove " + name).c_str());
}

// A reboot or poweroff asked during the line ("reboot", "poweroff"), else "".
static std::string TakePowerRequest()
{
    std::string what;
    if (FILE* f = BoardFopen(kPowerRequest, "r")) {
        char buf[16] = {0};
        if (std::fgets(buf, sizeof buf, f))
            what = buf;
        std::fclose(f);
        BoardRemove(kPowerRequest);
        while (!what.empty() && (what.back() == '\n' || what.back() == ' '))
            what.pop_back();
        if (what.empty())
            what = "poweroff";
    }
    return what;
}

int BoardShell(const char* cmd)
{
    if (!cmd)
        return -1;
    if (!FaultPass(FaultSite::ShellLine)) {
        Journal(cmd, "cut", -1);
        return -1;
    }
    std::string bwrap;
    if (!SandboxReady(&bwrap)) {
        Journal(cmd, "refused", -1);
        return -1;
    }
    bool timedOut = false;
    const int status = RunSandboxed(bwrap, cmd, &timedOut);
    std::string cut = SimGpioAfterLine() ? "power off" : "";
    const std::string request = TakePowerRequest();
    if (!request.empty())
        cut = request;
    Journal(cmd, timedOut ? "timeout" : "run", status);
    if (timedOut)
        LogWrite(stderr, LogLevel::Warn, kLogSim, "[sim-shell] killed after %d ms: %s\n", SimShellTimeLimit(),
                 Escape(cmd).c_str());
    if (!cut.empty()) {
        LOG_INFO(kLogSim, "[sim] %s\n", cut.c_str());
        std::fflush(stdout);
        std::function<void()> handler;
        {
            const std::lock_guard<std::mutex> lock(s_powerCutMutex);
            handler = s_powerCut;
        }
        if (handler)
            handler();
        else
            std::_Exit(0);
    }
    return status;
}

std::vector<SimShellEntry> SimShellJournal()
{
    std::lock_guard<std::mutex> lock(s_journalMutex);
    return s_journal;
}

void SimShellJournalClear()
{
    std::lock_guard<std::mutex> lock(s_journalMutex);
    s_journal.clear();
}
