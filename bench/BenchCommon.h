// Measurement helpers shared by the benchmarks: the minimum time of several
// repetitions with two sides run alternately (so that both see the same load
// on a shared machine), and exact instruction counts of one run of a case,
// taken by running the benchmark itself once per case under valgrind's
// callgrind (collecting only inside krv_bench_measured). With KRV_BENCH_SHORT
// set (CI), each benchmark runs its cases once or a few times on small sizes,
// for its self-checks; the figures then mean nothing.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Whether the benchmark runs in its short mode.
inline bool BenchShort()
{
    const char* v = std::getenv("KRV_BENCH_SHORT");
    return v && *v && std::strcmp(v, "0") != 0;
}

// normal, or in the short mode brief.
inline int BenchCount(int normal, int brief) { return BenchShort() ? brief : normal; }

// The one function whose instructions the callgrind runs count.
extern "C" __attribute__((noinline)) void krv_bench_measured(const std::function<void()>& run)
{
    run();
    asm volatile("" ::: "memory");
}

// Minimum times in ns of a and b over reps repetitions, run alternately;
// prepareA and prepareB run untimed before each run of their side.
template <typename PA, typename A, typename PB, typename B>
static void AlternateMinNs(int reps, PA&& prepareA, A&& a, PB&& prepareB, B&& b, double* ta, double* tb)
{
    using clock = std::chrono::steady_clock;
    *ta = *tb = 1e300;
    for (int r = 0; r < reps; ++r) {
        prepareA();
        const auto t0 = clock::now();
        a();
        const auto t1 = clock::now();
        prepareB();
        const auto t2 = clock::now();
        b();
        const auto t3 = clock::now();
        *ta = std::min(*ta, std::chrono::duration<double, std::nano>(t1 - t0).count());
        *tb = std::min(*tb, std::chrono::duration<double, std::nano>(t3 - t2).count());
    }
}

// Instructions of one run of a case: the benchmark runs itself under callgrind
// with the case's arguments (it then calls krv_bench_measured once for that
// case). -1 when valgrind is not installed or the run failed, and in the
// short mode.
inline long long CallgrindInstructions(const char* self, const std::vector<std::string>& caseArgs)
{
    if (BenchShort())
        return -1;
    char dir[] = "/tmp/krv-bench-XXXXXX";
    if (!mkdtemp(dir))
        return -1;
    const std::string out = std::string(dir) + "/callgrind.out";
    std::vector<std::string> args = {"valgrind", "--tool=callgrind", "--quiet",
                                     "--callgrind-out-file=" + out,
                                     "--toggle-collect=krv_bench_measured", self};
    args.insert(args.end(), caseArgs.begin(), caseArgs.end());
    std::fflush(stdout);  // the child must not repeat what is buffered
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& s : args)
            argv.push_back(&s[0]);
        argv.push_back(nullptr);
        if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr))
            _exit(127);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    long long count = -1;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (FILE* f = std::fopen(out.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "summary:", 8) == 0)
                    count = std::atoll(line + 8);
            std::fclose(f);
        }
    }
    unlink(out.c_str());
    rmdir(dir);
    return count;
}

// A count, "n/a" when it could not be taken.
inline std::string CountText(long long n) { return n < 0 ? std::string("n/a") : std::to_string(n); }

// A ratio of two counts, "n/a" when either is missing.
inline std::string CountRatio(long long a, long long b)
{
    if (a < 0 || b <= 0)
        return "n/a";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(a) / static_cast<double>(b));
    return buf;
}
