// Waiting on another thread of a test by what it does, not by how long it
// might take: under an emulator or a sanitizer a thread can take any time.
#pragma once

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

// Kernel id of the calling thread.
inline pid_t ThisThreadId()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// A file of thread tid of this process in /proc, its first line.
inline std::string ThreadProcLine(pid_t tid, const char* what)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/" + what);
    std::string line;
    std::getline(f, line);
    return line;
}

// Whether thread tid of this process waits in the kernel for a lock or a
// condition (a futex), by where it waits: not a sleep, a poll or a read.
inline bool ThreadWaitsOnLock(pid_t tid)
{
    return ThreadProcLine(tid, "wchan").rfind("futex", 0) == 0;
}

// The times thread tid has gone to wait of its own accord (each wait of a
// polling loop counts one), from /proc.
inline long ThreadWaits(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::atol(line.c_str() + line.find(':') + 1);
    return -1;
}

// Kernel id of this process's thread of that name, 0 when there is none.
inline pid_t ThreadNamed(const char* name)
{
    pid_t tid = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            std::string comm;
            std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm") >> comm;
            if (e->d_name[0] != '.' && comm == name)
                tid = static_cast<pid_t>(std::atoi(e->d_name));
        }
        closedir(d);
    }
    return tid;
}

// Polls until pred() holds; false when it still does not after the limit,
// which only a hung thread reaches.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}
