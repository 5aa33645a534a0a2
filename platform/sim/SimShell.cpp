// Shell of the simulated board.
//
// A command line is split into simple commands (at ; && || | and newlines,
// outside quotes). Each is classified by its first word:
//  - host-changing commands (mount, ifconfig, insmod, reboot, ...) and GPIO
//    exports are simulated inside the root and never run;
//  - the file and text tools the firmware uses run for real through /bin/sh,
//    with every board path mapped into the sandbox root;
//  - anything else is refused, and so is the whole line.
// Every line is journaled with its outcome.
#include "platform/BoardFs.h"
#include "platform/BoardShell.h"
#include "platform/sim/SimBoard.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

static std::mutex s_journalMutex;
static std::vector<SimShellEntry> s_journal;
static std::function<void()> s_powerCut;

void SimOnPowerCut(std::function<void()> handler)
{
    s_powerCut = std::move(handler);
}

static const char* const kSimulated[] = {
    "mount", "umount", "ifconfig", "route", "insmod", "rmmod", "reboot", "poweroff",
    "killall", "fdisk", "udhcpc", "hwclock", "modprobe",
};
static const char* const kAllowed[] = {
    "echo", "cat", "cp", "mv", "rm", "mkdir", "rmdir", "touch", "sync", "tar", "find",
    "sort", "ls", "test", "[", "true", "false", ":", "sleep", "chmod", "gzip", "gunzip",
    "head", "tail", "wc", "grep", "df", "du", "printf", "md5sum", "cd", "date",
};
// Board path prefixes that live in the root.
static const char* const kBoardPrefixes[] = {
    "/AppData", "/home", "/MyTemp", "/media", "/tmp", "/dev", "/sys", "/InternalFlash",
    "/proc/scsi", "/mnt",
};
static const char* const kHostDevices[] = {"/dev/null", "/dev/zero", "/dev/urandom"};

struct Segment {
    std::string text;  // the simple command
    std::string sep;   // separator that follows it
};

static std::vector<Segment> SplitLine(const std::string& line)
{
    std::vector<Segment> out;
    std::string cur;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quote) {
            cur += c;
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size())
                cur += line[++i];
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            cur += c;
            continue;
        }
        if (c == '\\' && i + 1 < line.size()) {
            cur += c;
            cur += line[++i];
            continue;
        }
        std::string sep;
        if ((c == '&' || c == '|') && i + 1 < line.size() && line[i + 1] == c)
            sep = std::string(2, c);
        else if (c == ';' || c == '|' || c == '\n')
            sep = std::string(1, c);
        if (!sep.empty()) {
            out.push_back({cur, sep});
            cur.clear();
            i += sep.size() - 1;
            continue;
        }
        cur += c;
    }
    out.push_back({cur, ""});
    return out;
}

// First word of a simple command, without quotes and leading blanks.
static std::string FirstWord(const std::string& seg)
{
    size_t i = seg.find_first_not_of(" \t");
    if (i == std::string::npos)
        return "";
    size_t j = seg.find_first_of(" \t<>", i);
    std::string w = seg.substr(i, j == std::string::npos ? std::string::npos : j - i);
    w.erase(std::remove(w.begin(), w.end(), '"'), w.end());
    w.erase(std::remove(w.begin(), w.end(), '\''), w.end());
    return w;
}

static bool InList(const std::string& w, const char* const* list, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (w == list[i])
            return true;
    return false;
}

static bool IsBoardPathAt(const std::string& s, size_t i)
{
    for (const char* dev : kHostDevices) {
        size_t n = std::strlen(dev);
        if (s.compare(i, n, dev) == 0 && (i + n == s.size() || !isalnum((unsigned char)s[i + n])))
            return false;
    }
    for (const char* p : kBoardPrefixes) {
        size_t n = std::strlen(p);
        if (s.compare(i, n, p) == 0) {
            char next = i + n < s.size() ? s[i + n] : '\0';
            if (next == '\0' || next == '/' || next == ' ' || next == '"' || next == '\'' ||
                next == ';' || next == '*')
                return true;
        }
    }
    return false;
}

// Prefixes every board path that starts a word (or follows a redirection,
// a quote or "=") with the sandbox root.
static std::string MapPaths(const std::string& seg)
{
    const std::string& root = SimRoot();
    std::string out;
    for (size_t i = 0; i < seg.size(); ++i) {
        char prev = i ? seg[i - 1] : ' ';
        if (seg[i] == '/' && std::strchr(" \t'\"=<>(", prev) && IsBoardPathAt(seg, i) &&
            seg.compare(i, root.size(), root) != 0)
            out += root;
        out += seg[i];
    }
    return out;
}

// "echo N > /sys/class/gpio/export": the kernel would create gpioN.
static bool SimulateGpioExport(const std::string& seg)
{
    unsigned n = 0;
    char path[64] = {0};
    if (std::sscanf(seg.c_str(), " echo %u > %63s", &n, path) != 2)
        return false;
    if (std::strcmp(path, "/sys/class/gpio/export") != 0)
        return false;
    const std::string dir = SimRoot() + "/sys/class/gpio/gpio" + std::to_string(n);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::exists(dir + "/direction"))
        std::ofstream(dir + "/direction") << "in\n";
    if (!fs::exists(dir + "/value"))
        std::ofstream(dir + "/value") << "1\n";  // lines idle high
    return true;
}

// "echo 1 > /sys/class/gpio/gpio117/value" switches the board off.
static bool IsPowerCut(const std::string& seg)
{
    char path[64] = {0};
    unsigned v = 0;
    return std::sscanf(seg.c_str(), " echo %u > %63s", &v, path) == 2 && v == 1 &&
           std::strcmp(path, "/sys/class/gpio/gpio117/value") == 0;
}

static void Journal(const char* cmd, const char* outcome, int status)
{
    std::lock_guard<std::mutex> lock(s_journalMutex);
    s_journal.push_back({cmd, outcome, status});
    std::ofstream log(SimRoot() + "/.sim/shell.log", std::ios::app);
    log << outcome << " " << status << ": " << cmd << "\n";
}

int BoardShell(const char* cmd)
{
    if (!cmd)
        return -1;
    std::vector<Segment> segs = SplitLine(cmd);
    std::string mapped;
    bool anyReal = false;
    bool anySimulated = false;
    for (const Segment& s : segs) {
        std::string w = FirstWord(s.text);
        std::string part;
        if (w.empty()) {
            part = s.text;
        } else if (IsPowerCut(s.text)) {
            Journal(cmd, "simulated", 0);
            std::printf("[sim] power off\n");
            std::fflush(stdout);
            if (s_powerCut)
                s_powerCut();
            else
                std::_Exit(0);
            return 0;
        } else if (SimulateGpioExport(s.text)) {
            part = " :";
            anySimulated = true;
        } else if (InList(w, kSimulated, sizeof kSimulated / sizeof *kSimulated) ||
                   w.rfind("/etc/init.d/", 0) == 0) {
            part = " :";
            anySimulated = true;
        } else if (InList(w, kAllowed, sizeof kAllowed / sizeof *kAllowed)) {
            part = MapPaths(s.text);
            anyReal = true;
        } else {
            std::printf("[sim-shell] refused: %s\n", cmd);
            Journal(cmd, "refused", 127);
            return 127;
        }
        mapped += part + s.sep;
    }
    int status = 0;
    if (anyReal) {
        std::fflush(stdout);
        int rc = std::system(mapped.c_str());
        status = (rc == -1) ? -1 : (WIFEXITED(rc) ? WEXITSTATUS(rc) : -1);
    }
    Journal(cmd, (anySimulated && !anyReal) ? "simulated" : "run", status);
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
