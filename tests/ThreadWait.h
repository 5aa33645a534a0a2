// Waiting on another thread of a test by what it does, not by how long it
// might take: under an emulator or a sanitizer a thread can take any time.
#pragma once

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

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
