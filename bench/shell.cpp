// Benchmark: the cost of one command line on the simulated board's shell
// (the bubblewrap sandbox, the journal and the GPIO check after the line)
// against a plain "sh -c true" started the same way, alternately in the same
// run so that both see the same load. Prints the median and best time of each
// in milliseconds and their ratio.
#include "BenchCommon.h"
#include "platform/BoardShell.h"
#include "platform/sim/SimBoard.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

extern char** environ;

static const int kRuns = BenchCount(200, 5);

static int PlainShell()
{
    char sh[] = "/bin/sh", c[] = "-c", t[] = "true";
    char* argv[] = {sh, c, t, nullptr};
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

template <typename F>
static double TimeMs(F f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

static void Print(const char* name, std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    std::printf("%-22s %10.2f %10.2f\n", name, t[t.size() / 2], t.front());
}

int main()
{
    char tmpl[] = "/tmp/krv-bench-shell-XXXXXX";
    if (!mkdtemp(tmpl) || !SimSetRoot(tmpl))
        return 1;
    if (!SimShellAvailable()) {
        std::printf("no sandbox on this machine: nothing to measure\n");
        return 0;
    }
    std::vector<double> sandboxed, plain;
    for (int i = 0; i < kRuns; ++i) {
        sandboxed.push_back(TimeMs([] { BoardShell("true"); }));
        plain.push_back(TimeMs([] { PlainShell(); }));
        if (i % 50 == 49)
            SimShellJournalClear();
    }
    std::printf("%-22s %10s %10s\n", "one command line", "median ms", "best ms");
    Print("sandboxed BoardShell", sandboxed);
    Print("plain sh -c true", plain);
    std::sort(sandboxed.begin(), sandboxed.end());
    std::sort(plain.begin(), plain.end());
    std::printf("ratio of the medians    %9.1f\n", sandboxed[kRuns / 2] / plain[kRuns / 2]);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
