// Platform layer of the board: real paths, /bin/sh, the monotonic clock, the
// FPGA device calls and the framebuffer calls, run against this machine's
// kernel (under qemu-arm for the ARM build).
#include "FPGA/FpgaAccess.h"
#include "platform/BoardClock.h"
#include "platform/BoardFs.h"
#include "platform/BoardShell.h"
#include "platform/FbDevice.h"
#include "platform/FpgaDevice.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

// Each test gets its own directory under /tmp, made in SetUp and removed in TearDown, where plain
// files and a pipe take the place of device nodes. Path builds the absolute names the wrappers
// insist on, and Bytes reads back what a call left on disk. The signal tests install handlers that
// count into file-level counters; these are not reset, so each counter belongs to one test.
class BoardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char tmpl[] = "/tmp/krv-board-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload does not throw, so a failed cleanup cannot fail the test.
        std::filesystem::remove_all(dir_, ec);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }
    // A missing file and an empty one both give an empty vector; callers compare size or content.
    std::vector<uint8_t> Bytes(const char* name) const
    {
        std::vector<uint8_t> out;
        if (FILE* f = std::fopen(Path(name).c_str(), "rb")) {
            // An int keeps EOF apart from the data byte 0xFF.
            int c;
            while ((c = std::fgetc(f)) != EOF)
                out.push_back(static_cast<uint8_t>(c));
            std::fclose(f);
        }
        return out;
    }

    std::string dir_;
};

TEST_F(BoardTest, FileCallsUseTheRealPaths)
{
    const std::string a = Path("a"), b = Path("b"), sub = Path("sub");
    EXPECT_EQ(BoardPath(a.c_str()), a);
    FILE* f = BoardFopen(a.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("hi", f);
    std::fclose(f);
    EXPECT_EQ(BoardAccess(a.c_str(), R_OK), 0);
    EXPECT_EQ(BoardRename(a.c_str(), b.c_str()), 0);
    struct stat st;
    ASSERT_EQ(BoardStat(b.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 2);
    EXPECT_EQ(BoardMkdir(sub.c_str(), 0755), 0);
    DIR* d = BoardOpendir(sub.c_str());
    ASSERT_NE(d, nullptr);
    closedir(d);
    int fd = BoardOpen(Path("c").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(BoardRemove(b.c_str()), 0);
    EXPECT_NE(BoardAccess(b.c_str(), F_OK), 0);
    EXPECT_EQ(BoardRmdir(sub.c_str()), 0);
    EXPECT_NE(BoardAccess(sub.c_str(), F_OK), 0);

    // Board paths are absolute, on the board as on the simulated one.
    const std::string cwd = std::filesystem::current_path().string();
    // The file "c" exists in this directory, so the refusals below come from the relative name,
    // not from a missing file.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    errno = 0;
    EXPECT_EQ(BoardFopen("c", "r"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(BoardAccess("c", F_OK), 0);
    EXPECT_NE(BoardRemove("c"), 0);
    // Leaves the directory before TearDown removes it; the next check shows that "c" survived the
    // refused removal.
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(BoardAccess(Path("c").c_str(), F_OK), 0);
}

TEST_F(BoardTest, ShellRunsTheLineAndReturnsItsStatus)
{
    // The last line makes the shell kill itself, so there is no exit status and -1 is expected, as
    // for a null line.
    struct {
        const char* cmd;
        int status;
    } cases[] = {
        {"true", 0}, {"exit 3", 3}, {"false || exit 7", 7}, {"kill -9 $$", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardShell(c.cmd), c.status) << c.cmd;
    EXPECT_EQ(BoardShell(nullptr), -1);
    const std::string line = "echo hello > \"" + Path("out") + "\"";
    EXPECT_EQ(BoardShell(line.c_str()), 0);
    EXPECT_EQ(Bytes("out"), (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}));
}

static volatile sig_atomic_t s_alarms;
static void OnAlarm(int)
{
    s_alarms = s_alarms + 1;
}

TEST_F(BoardTest, SleepsLastTheirFullLengthThroughSignals)
{
    struct sigaction sa = {};
    sa.sa_handler = OnAlarm;
    sigemptyset(&sa.sa_mask);
    // The handler must be in place before the timer starts, because an unhandled SIGALRM ends the
    // process.
    ASSERT_EQ(sigaction(SIGALRM, &sa, nullptr), 0);
    struct itimerval every2ms = {{0, 2000}, {0, 2000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &every2ms, nullptr), 0);

    // With an alarm every 2 ms, the 30 ms sleep is interrupted about 15 times and must resume for
    // the remainder.
    uint64_t t0 = BoardClockUs();
    BoardSleepMs(30);
    uint64_t t1 = BoardClockUs();
    BoardSleepUs(8000);
    uint64_t t2 = BoardClockUs();

    struct itimerval off = {};
    setitimer(ITIMER_REAL, &off, nullptr);
    EXPECT_GT(s_alarms, 0);
    // Only lower bounds are checked, since the scheduler may stretch a sleep.
    EXPECT_GE(t1 - t0, 30000u);
    EXPECT_GE(t2 - t1, 8000u);
    // Milliseconds are read first, so they cannot exceed the later microsecond reading; 1000 ms of
    // slack covers a pause between the two.
    uint64_t ms = BoardClockMs(), us = BoardClockUs();
    EXPECT_LE(ms, us / 1000);
    EXPECT_GE(ms + 1000, us / 1000);
}

TEST_F(BoardTest, FpgaRecordCarriesItsDataAddress)
{
    ASSERT_LT(FpgaDevOpen(Path("missing").c_str()), 0);
    ASSERT_LT(FpgaCfgOpen(Path("missing").c_str()), 0);
    int fd = FpgaDevOpen(Path("fpga").c_str());
    ASSERT_LT(fd, 0);  // the device is opened, never created
    close(BoardOpen(Path("fpga").c_str(), O_WRONLY | O_CREAT, 0644));
    fd = FpgaDevOpen(Path("fpga").c_str());
    ASSERT_GE(fd, 0);

    // A plain file stands in for the driver: a count of 16 stores the record.
    uint8_t data = 0x5A;
    userCmd cmd;
    MakeCMD(&cmd, 0, 0x0123, &data, USER_CMD_UNIT_BYTE, 0, -1);
    EXPECT_EQ(FpgaDevWrite(fd, &cmd, &data, sizeof cmd), static_cast<int>(sizeof cmd));
    const uintptr_t addr = reinterpret_cast<uintptr_t>(&data);
    // Bytes 4 to 7 hold the low 32 bits of the data address, low byte first, and 0x0123 follows as
    // 0x23, 0x01.
    std::vector<uint8_t> want = {0xA5, 0xA5, 0, 0,
                                 uint8_t(addr), uint8_t(addr >> 8), uint8_t(addr >> 16), uint8_t(addr >> 24),
                                 0x23, 0x01, 0, 0, 0, 0};
    std::vector<uint8_t> got = Bytes("fpga");
    ASSERT_EQ(got.size(), sizeof cmd);
    got.resize(14);  // the padding is not written
    EXPECT_EQ(got, want);

    // A record that does not point at its data never reaches the driver.
    uint8_t other = 0;
    errno = 0;
    EXPECT_EQ(FpgaDevWrite(fd, &cmd, &other, 1), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(FpgaDevRead(fd, &cmd, &other, 1), -1);
    // The file position is behind the first record, so a write that got through would have
    // lengthened the file.
    EXPECT_EQ(Bytes("fpga").size(), sizeof cmd);

    // The driver's read works on a copy: the caller's record stays as built.
    lseek(fd, 0, SEEK_SET);
    const userCmd before = cmd;
    EXPECT_EQ(FpgaDevRead(fd, &cmd, &data, sizeof cmd), static_cast<int>(sizeof cmd));
    EXPECT_EQ(std::memcmp(&before, &cmd, sizeof cmd), 0);
    FpgaDevClose(fd);
    // F_GETFD fails on a closed descriptor, which proves the close took place.
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

static volatile sig_atomic_t s_keySignals;
static void OnKey(int sig)
{
    if (sig == SIGIO)
        s_keySignals = s_keySignals + 1;
}

TEST_F(BoardTest, KeySignalArrivesAsSigio)
{
    EXPECT_EQ(FpgaDevArmKeySignal(-1, OnKey), -1);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(FpgaDevArmKeySignal(p[0], OnKey), 0);
    // SIGIO needs both an owner process and O_ASYNC on the descriptor.
    EXPECT_EQ(fcntl(p[0], F_GETOWN), getpid());
    EXPECT_NE(fcntl(p[0], F_GETFL) & O_ASYNC, 0);

    ASSERT_EQ(write(p[1], "k", 1), 1);
    // Delivery may lag behind the write, so this polls for about a second at most and stops at the
    // first signal.
    for (int i = 0; i < 1000 && s_keySignals == 0; ++i)
        BoardSleepMs(1);
    EXPECT_GT(s_keySignals, 0);
    close(p[0]);
    close(p[1]);
}

TEST_F(BoardTest, FramebufferCallsFailOnANonFramebufferNode)
{
    EXPECT_LT(FbOpen(Path("missing").c_str()), 0);
    close(BoardOpen(Path("fb0").c_str(), O_WRONLY | O_CREAT, 0644));
    // Opening a plain file succeeds; only the calls that need a real framebuffer fail, the map
    // with null and the others with -1.
    int fd = FbOpen(Path("fb0").c_str());
    ASSERT_GE(fd, 0);
    FbFixInfo fix;
    FbVarInfo var;
    EXPECT_EQ(FbGetFixInfo(fd, &fix), -1);
    EXPECT_EQ(FbGetVarInfo(fd, &var), -1);
    EXPECT_EQ(FbMap(fd, 0), nullptr);
    FbClose(fd);
}
