// Simulated board: root mapping, the shell runner and the clock.
#include "SimFixture.h"
#include "Utility/SystemPrintf.h"
#include "platform/BoardFs.h"
#include "platform/BoardShell.h"
#include "platform/TimeUtil.h"

#include <fstream>
#include <sstream>

using PlatformTest = SimFixture;

static std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(PlatformTest, FreshRootIsSeeded)
{
    EXPECT_NE(Slurp(HostPath("/home/SYSINFO")), "");
    EXPECT_EQ(BoardPath("/home/SYSINFO"), HostPath("/home/SYSINFO"));
    EXPECT_EQ(BoardPath(HostPath("/home/x").c_str()), HostPath("/home/x"));
    FILE* f = BoardFopen("/MyTemp/a.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("hi", f);
    std::fclose(f);
    EXPECT_EQ(Slurp(HostPath("/MyTemp/a.txt")), "hi");
}

TEST_F(PlatformTest, ShellRunsMappedSimulatesAndRefuses)
{
    SimShellJournalClear();
    EXPECT_EQ(BoardShell("echo hello > /MyTemp/out.txt && cat /home/SYSINFO >> \"/MyTemp/out.txt\""), 0);
    EXPECT_EQ(Slurp(HostPath("/MyTemp/out.txt")).rfind("hello\n", 0), 0u);
    EXPECT_GT(Slurp(HostPath("/MyTemp/out.txt")).size(), 10u);

    EXPECT_EQ(BoardShell("mount /dev/sda1 /media/sda1; reboot"), 0);
    EXPECT_EQ(BoardShell("insmod /home/g_vdlink.ko Serial=1"), 0);
    EXPECT_EQ(BoardShell("echo 60 > /sys/class/gpio/export"), 0);
    EXPECT_EQ(Slurp(HostPath("/sys/class/gpio/gpio60/value")), "1\n");
    EXPECT_EQ(BoardShell("curl http://example.com"), 127);
    EXPECT_EQ(BoardShell("echo a; wget x"), 127);
    EXPECT_EQ(BoardShell("ls /nonexistent_dir_x 2>/dev/null"), 2);

    auto j = SimShellJournal();
    ASSERT_EQ(j.size(), 7u);
    EXPECT_EQ(j[1].outcome, "simulated");
    EXPECT_EQ(j[2].outcome, "simulated");
    EXPECT_EQ(j[4].outcome, "refused");
    EXPECT_EQ(j[5].outcome, "refused");
    EXPECT_EQ(j[0].cmd, "echo hello > /MyTemp/out.txt && cat /home/SYSINFO >> \"/MyTemp/out.txt\"");
}

TEST_F(PlatformTest, SystemPrintfNeverRunsATruncatedCommand)
{
    SimShellJournalClear();
    SystemPrintf("mkdir \"/MyTemp/%s\"", "dir one");
    EXPECT_EQ(access(HostPath("/MyTemp/dir one").c_str(), F_OK), 0);
    SystemPrintf("touch /MyTemp/%s", std::string(300, 'x').c_str());
    EXPECT_EQ(SimShellJournal().size(), 1u);
}

TEST_F(PlatformTest, ClockIsWrapSafe)
{
    SimClockManual(true, 0xFFFFFFFFull - 500);
    const uint32_t deadline = GetTimems() + 1000;  // wraps past zero
    EXPECT_LT(deadline, GetTimems());
    EXPECT_FALSE(TimerIsOver(deadline));
    Sleepms(999);
    EXPECT_FALSE(TimerIsOver(deadline));
    Sleepms(2);
    EXPECT_TRUE(TimerIsOver(deadline));
    EXPECT_EQ(GetTimems(), static_cast<uint32_t>(0xFFFFFFFFull - 500 + 1001));
}
