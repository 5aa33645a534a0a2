// The test program's main. The firmware's informational console lines are
// hidden, so that what a failing test prints is its own; errors and warnings
// still print. KRV_LOG=info shows them for one run (platform/Log.h).
//
// What a test prints itself (refusals, shell lines and their programs) goes
// to a file of that test: a passing test's is dropped, a failing one's is
// printed after its failures, and one the program dies in (a signal, a
// time-out's SIGTERM) is printed before it ends. GoogleTest's own lines go
// straight to the console, and so do sanitizer reports. A test that checks
// the lines captures them itself (tests/StdoutCapture.h) within this.
// KRV_TEST_OUTPUT=all prints everything as it comes.
//
// A held-lock check that fails (platform/ParamMutex.h) fails the running
// test: at once on the test's thread, at the test's end when another thread
// of it failed the check.
#include "platform/Log.h"
#include "platform/ParamMutex.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int consoleOut = -1;
int consoleErr = -1;
volatile std::sig_atomic_t heldFd = -1;

void WriteAll(int fd, const char* p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w <= 0)
            return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Puts the console back and copies what the test printed so far to it
// (async-signal-safe: also run from the signal handler).
void ReleaseHeld(bool copy)
{
    int fd = heldFd;
    if (fd < 0)
        return;
    heldFd = -1;
    dup2(consoleOut, STDOUT_FILENO);
    dup2(consoleErr, STDERR_FILENO);
    if (!copy)
        return;
    static const char head[] = "---- what the test printed ----\n";
    static const char tail[] = "---- end of what the test printed ----\n";
    char buf[4096];
    ssize_t n;
    if (lseek(fd, 0, SEEK_SET) != 0 || (n = read(fd, buf, sizeof buf)) <= 0)
        return;
    WriteAll(consoleOut, head, sizeof head - 1);
    do
        WriteAll(consoleOut, buf, static_cast<size_t>(n));
    while ((n = read(fd, buf, sizeof buf)) > 0);
    WriteAll(consoleOut, tail, sizeof tail - 1);
}

void OnFatalSignal(int sig)
{
    ReleaseHeld(true);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The default printer, with each test's own output held between its start
// and its end.
class HeldOutput : public testing::TestEventListener {
public:
    explicit HeldOutput(testing::TestEventListener* printer) : printer_(printer) {}

    void OnTestProgramStart(const testing::UnitTest& u) override { printer_->OnTestProgramStart(u); }
    void OnTestIterationStart(const testing::UnitTest& u, int i) override { printer_->OnTestIterationStart(u, i); }
    void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override { printer_->OnEnvironmentsSetUpStart(u); }
    void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override { printer_->OnEnvironmentsSetUpEnd(u); }
    void OnTestSuiteStart(const testing::TestSuite& s) override { printer_->OnTestSuiteStart(s); }
    void OnTestStart(const testing::TestInfo& t) override
    {
        printer_->OnTestStart(t);
        Hold();
    }
    void OnTestPartResult(const testing::TestPartResult& r) override
    {
        // A failure prints at once, between the lines the test printed.
        Flush();
        if (file_) {
            dup2(consoleOut, STDOUT_FILENO);
            dup2(consoleErr, STDERR_FILENO);
        }
        printer_->OnTestPartResult(r);
        Flush();
        if (file_) {
            dup2(fileno(file_), STDOUT_FILENO);
            dup2(fileno(file_), STDERR_FILENO);
        }
    }
    void OnTestEnd(const testing::TestInfo& t) override
    {
        Flush();
        ReleaseHeld(t.result()->Failed());
        if (file_) {
            std::fclose(file_);
            file_ = nullptr;
        }
        printer_->OnTestEnd(t);
    }
    void OnTestSuiteEnd(const testing::TestSuite& s) override { printer_->OnTestSuiteEnd(s); }
    void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override { printer_->OnEnvironmentsTearDownStart(u); }
    void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override { printer_->OnEnvironmentsTearDownEnd(u); }
    void OnTestIterationEnd(const testing::UnitTest& u, int i) override { printer_->OnTestIterationEnd(u, i); }
    void OnTestProgramEnd(const testing::UnitTest& u) override { printer_->OnTestProgramEnd(u); }

private:
    static void Flush()
    {
        std::fflush(stdout);
        std::fflush(stderr);
    }
    void Hold()
    {
        Flush();
        file_ = std::tmpfile();
        if (!file_)
            return;
        dup2(fileno(file_), STDOUT_FILENO);
        dup2(fileno(file_), STDERR_FILENO);
        heldFd = fileno(file_);
    }

    std::unique_ptr<testing::TestEventListener> printer_;
    FILE* file_ = nullptr;
};

std::thread::id mainThread;
std::mutex lockFailuresMutex;
std::vector<std::string> lockFailures;  // of other threads, not yet reported

void FailTestOnLockCheck(const char* function)
{
    const std::string what = std::string("param_mutex not held in ") + function;
    if (std::this_thread::get_id() == mainThread) {
        ADD_FAILURE() << what;
        return;
    }
    std::lock_guard<std::mutex> lock(lockFailuresMutex);
    lockFailures.push_back(what + " (on another thread)");
}

// Reports the failed checks of other threads before the test's result is
// printed (appended after the printer: its OnTestEnd runs first).
class LockFailures : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo&) override
    {
        std::vector<std::string> failed;
        {
            std::lock_guard<std::mutex> lock(lockFailuresMutex);
            failed.swap(lockFailures);
        }
        for (const std::string& f : failed)
            ADD_FAILURE() << f;
    }
};

// Sends the reports of every sanitizer runtime linked in to fd, and shows
// what the test printed when one ends the program (UBSan's halt on error
// exits without a signal). GCC links UBSan's runtime apart from ASan's, each
// with its own report file and death callback, so each is set. False when
// no sanitizer runtime is present.
bool RouteSanitizerReports(int fd)
{
    using SetReportFd = void (*)(void*);
    using SetDeathCallback = void (*)(void (*)(void));
    void* runtimes[] = {RTLD_DEFAULT, dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)};
    bool found = false;
    for (void* h : runtimes) {
        if (!h)
            continue;
        auto setFd = reinterpret_cast<SetReportFd>(dlsym(h, "__sanitizer_set_report_fd"));
        auto setDeath = reinterpret_cast<SetDeathCallback>(dlsym(h, "__sanitizer_set_death_callback"));
        if (!setFd)
            continue;
        found = true;
        setFd(reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
        if (setDeath)
            setDeath([] { ReleaseHeld(true); });
    }
    return found;
}

void HoldEachTestsOutput()
{
    const char* env = std::getenv("KRV_TEST_OUTPUT");
    if (env && std::strcmp(env, "all") == 0)
        return;
    consoleOut = dup(STDOUT_FILENO);
    consoleErr = dup(STDERR_FILENO);
    if (consoleOut < 0 || consoleErr < 0)
        return;
    if (!RouteSanitizerReports(consoleErr)) {
        // Under a sanitizer its own handlers report a crash.
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            std::signal(sig, OnFatalSignal);
    }
    for (int sig : {SIGABRT, SIGTERM, SIGINT})
        std::signal(sig, OnFatalSignal);
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer());
    if (printer)
        listeners.Append(new HeldOutput(printer));
}

}  // namespace

int main(int argc, char** argv)
{
    LogLevelFromEnv(LogLevel::Warn);
    testing::InitGoogleTest(&argc, argv);
    HoldEachTestsOutput();
    mainThread = std::this_thread::get_id();
    SetParamLockFailHandler(FailTestOnLockCheck);
    testing::UnitTest::GetInstance()->listeners().Append(new LockFailures);
    return RUN_ALL_TESTS();
}
