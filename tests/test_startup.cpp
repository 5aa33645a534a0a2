// Process services: hot-plug messages, the power button and the power-off
// sequence, the console's output queue.
#include "App/Fifo.h"
#include "App/Menu.h"
#include "App/KeyBoard.h"
#include "App/ParamAccess.h"
#include "App/Chrome.h"
#include "App/TextTable.h"
#include "FPGA/FpgaRegMap.h"
#include "FpgaFixture.h"
#include "platform/FaultPoint.h"
#include "platform/Startup.h"
#include "platform/TimeUtil.h"
#include "ScopedLogLevel.h"
#include "StdoutCapture.h"
#include "Utility/StorageMedia.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs the process services against a simulated board: files under the host root stand for sysfs,
// the mount table and the SD card, and a simulated clock, shell journal and power cut replace the
// hardware. A test sets up files and globals, calls one service such as HotplugMessage,
// PowerOffSequence or MainLoopPass, then checks the globals, the files left behind or the commands
// journalled. USBStoragList and the button line are put back to a known state before each test,
// because the services read them as shared state.
class StartupTest : public FpgaFixture {
protected:
    void SetUp() override
    {
        FpgaFixture::SetUp();
        std::memset(&USBStoragList, 0, sizeof USBStoragList);
        Button(false);
    }
    // The line is active low: 0 means pressed and 1 released.
    void Button(bool pressed)
    {
        std::filesystem::create_directories(HostPath("/sys/class/gpio/gpio2"));
        std::ofstream(HostPath("/sys/class/gpio/gpio2/value")) << (pressed ? "0\n" : "1\n");
    }
    std::vector<std::string> Commands()
    {
        std::vector<std::string> out;
        for (auto& e : SimShellJournal())
            out.push_back(e.cmd);
        return out;
    }
};

const char* kAddSdb = "add@/devices/platform/omap/musb-ti81xx/musb-hdrc.1/usb1/1-1/host0/block/sdb";

}  // namespace

TEST_F(StartupTest, HotplugMessages)
{
    // The total is a running count over all the messages so far, so a rejected message repeats the
    // 2 of the row before it. A null last skips the name check.
    struct Case { std::string msg; int total; const char* last; };
    const Case cases[] = {
        {kAddSdb, 1, "/media/sdb"},
        {std::string(kAddSdb) + "/sdb1", 2, "/media/sdb1"},
        {"add@/devices/platform/omap/musb/block/sdc/sd$(reboot)", 2, nullptr},
        {"add@/devices/platform/omap/musb/block/sdc/s d", 2, nullptr},
        {"add@/devices/platform/omap/musb/usb1", 2, nullptr},
        {"change@/devices/platform/omap/musb/block/sdd", 2, nullptr},
    };
    for (const Case& c : cases) {
        HotplugMessage(c.msg.data(), static_cast<int>(c.msg.size()));
        EXPECT_EQ(USBStoragList.total, c.total) << c.msg;
        if (c.last) {
            EXPECT_STREQ(USBStoragList.DIR[c.total - 1], c.last) << c.msg;
        }
    }
    // The deadline is compared with the clock read now, so the simulated time must not move
    // between the last accepted message and this line.
    EXPECT_EQ(USBStoragList.Time, GetTimems() + 1000);
    // Two disks are listed already, so ten more offers make twelve. The list stops at 10, and the
    // same name sent again takes a new entry each time.
    for (int i = 0; i < 10; ++i)
        HotplugMessage(kAddSdb, static_cast<int>(std::strlen(kAddSdb)));
    EXPECT_EQ(USBStoragList.total, 10) << "an eleventh disk is ignored";

    std::strcpy(DIR_EXTERNAL, "/media/sdb1/");
    // The removed path names the USB bus and no disk, yet it must empty the whole list and the
    // current external directory.
    const char* gone = "remove@/devices/platform/omap/musb-ti81xx/musb-hdrc.1/usb1";
    HotplugMessage(gone, static_cast<int>(std::strlen(gone)));
    EXPECT_EQ(USBStoragList.total, 0);
    EXPECT_STREQ(USBStoragList.DIR[0], "");
    EXPECT_STREQ(DIR_EXTERNAL, "");
}

TEST_F(StartupTest, StaleMountDirectoryIsRemovedOnlyWhenUnmounted)
{
    std::filesystem::create_directories(HostPath("/media/sdb1"));
    std::filesystem::create_directories(HostPath("/media/sdc1"));
    std::filesystem::create_directories(HostPath("/proc"));
    std::ofstream(HostPath("/proc/mounts")) << "/dev/sdc1 /media/sdc1 vfat rw 0 0\n";
    const char* rm = "remove@/host0/target0:0:0/0:0:0:0/block/sdb/sdb1";
    // The directory to remove comes from bak and not from the message: the same message is sent
    // twice and only bak differs. The mount table lists sdc1 alone, so the first call must leave
    // its directory and the second may delete that of sdb1.
    std::strcpy(USBStoragList.bak, "/media/sdc1/");
    HotplugMessage(rm, static_cast<int>(std::strlen(rm)));
    EXPECT_TRUE(std::filesystem::exists(HostPath("/media/sdc1"))) << "still mounted";
    std::strcpy(USBStoragList.bak, "/media/sdb1/");
    HotplugMessage(rm, static_cast<int>(std::strlen(rm)));
    EXPECT_FALSE(std::filesystem::exists(HostPath("/media/sdb1")));
    EXPECT_TRUE(std::filesystem::exists(HostPath("/media/sdc1")));
}

TEST_F(StartupTest, PowerButtonNeedsMoreThanTwoSeconds)
{
    Button(true);
    // The count lives with the caller and is carried from poll to poll. At 100 ms a poll, 20 polls
    // are exactly 2.0 s and still too short; the 21st passes the limit.
    int held = 0;
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(PowerButtonPoll(&held)) << "2.0 s";
    EXPECT_TRUE(PowerButtonPoll(&held)) << "2.1 s";
    Button(false);
    EXPECT_FALSE(PowerButtonPoll(&held));
    EXPECT_EQ(held, 0);
    std::remove(HostPath("/sys/class/gpio/gpio2/value").c_str());
    EXPECT_FALSE(PowerButtonPoll(&held)) << "an unreadable line counts as released";
}

TEST_F(StartupTest, PowerOffSwitchesOffAfterRelease)
{
    bool cut = false;
    uint32_t cutAt = 0;
    SimOnPowerCut([&] { cut = true; cutAt = GetTimems(); });
    Button(true);
    const uint32_t releaseAt = GetTimems() + 4000;
    // Nothing else runs during the sequence, so the button is let go from the clock: once the
    // simulated time has moved on by 4000 ms, the hook rewrites the line as released.
    SimClockSetHook([&, releaseAt](uint64_t now) {
        if (now >= releaseAt)
            Button(false);
    });
    SimShellJournalClear();
    IsRun = true;
    ThreadMainExit = true;
    PowerOffSequence();
    // The hook captures this test's locals and must not outlive them.
    SimClockSetHook(nullptr);
    EXPECT_FALSE(IsRun);
    EXPECT_TRUE(cut);
    // The cut comes two seconds or more after the release, so 6000 ms or more after the start of
    // the sequence.
    EXPECT_GE(cutAt, releaseAt + 2000);
    // Comparing the whole list checks the order too: the picture is shown first, and the pin is
    // exported and made an output before 1 is written to it.
    EXPECT_EQ(Commands(), (std::vector<std::string>{
                              "cat /home/imgui/Poweroff.bmp > /dev/fb0",
                              "echo 117 > /sys/class/gpio/export",
                              "echo out > /sys/class/gpio/gpio117/direction",
                              "echo 1 > /sys/class/gpio/gpio117/value",
                          }))
        << "without /tmp/newFS the SD card is not touched";
}

TEST_F(StartupTest, PowerOffBacksUpCalibrationCopyFirst)
{
    SimOnPowerCut([] {});
    // The SD card's first partition, mounted at /media/mmcblk0p1 by the sequence.
    std::ofstream(HostPath("/.sim/mmc/mmcblk0p1/Local.cal")) << "old";
    std::ofstream(HostPath("/AppData/LocalN.cal")) << "new";
    // The file is empty, as its presence alone asks for the backup.
    std::ofstream(HostPath("/tmp/newFS")) << "";
    ThreadMainExit = true;
    PowerOffSequence();
    std::ifstream in(HostPath("/media/mmcblk0p1/LocalN.cal"));
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new");
    // Local.cal is on the card but not in /AppData, so the backup drops it and the card ends up
    // matching the board.
    EXPECT_FALSE(std::filesystem::exists(HostPath("/media/mmcblk0p1/Local.cal")));
    EXPECT_FALSE(std::filesystem::exists(HostPath("/media/mmcblk0p1/calnew")));

    // A copy that fails keeps the old backup.
    std::filesystem::remove_all(HostPath("/AppData"));
    std::ofstream(HostPath("/media/mmcblk0p1/Local.cal")) << "old";
    PowerOffSequence();
    EXPECT_TRUE(std::filesystem::exists(HostPath("/media/mmcblk0p1/Local.cal")));
}

// A cut at any shell line of the backup leaves the card's copy of the kept
// calibration old or new, never missing or torn (a file cleared since may
// linger: that is the change being written).
TEST_F(StartupTest, PowerOffBackupCutAtAnyLineLeavesTheOldCopyOrTheNew)
{
    SimOnPowerCut([] {});
    ThreadMainExit = true;
    const std::string card = HostPath("/.sim/mmc/mmcblk0p1/");
    // An empty file yields no word and so also counts as missing, which catches a copy that was
    // created but not filled.
    auto text = [](const std::string& path) {
        std::ifstream in(path);
        std::string t;
        in >> t;
        return in ? t : std::string("missing");
    };
    bool sawOld = false, sawNew = false;
    // Each round cuts one shell line later than the last. The loop ends at the first n beyond the
    // lines the sequence runs, when the armed cut never fires.
    for (int n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "cut at shell line " << n);
        // A cut round can leave a half-made calnew behind, so each round rebuilds the same
        // starting state.
        std::filesystem::remove_all(card + "calnew");
        std::ofstream(card + "LocalN.cal") << "old";
        std::ofstream(card + "Local.cal") << "old";
        std::ofstream(HostPath("/AppData/LocalN.cal")) << "new";
        std::ofstream(HostPath("/tmp/newFS")) << "";
        FaultArm(FaultSite::ShellLine, FaultKind::Cut, n);
        PowerOffSequence();
        // The flag is read before the reset, and the reset comes before the card is examined.
        const bool cut = FaultCut();
        FaultPointReset();
        const std::string kept = text(card + "LocalN.cal");
        EXPECT_TRUE(kept == "old" || kept == "new") << kept;
        sawOld |= kept == "old";
        sawNew |= kept == "new";
        if (!cut) {
            EXPECT_EQ(kept, "new");
            EXPECT_FALSE(std::filesystem::exists(card + "Local.cal")) << "the cleared file goes";
            break;
        }
        ASSERT_LT(n, 40) << "the sequence ends";
    }
    // An old copy can only come from a round that was cut before the replacement, so this also
    // shows that the fault really fired.
    EXPECT_TRUE(sawOld && sawNew);
}

TEST_F(StartupTest, ConsoleOutputQueueIsPrinted)
{
    FifoClear(&FifoUsartTx);
    UsartSendStr("queued text\r\n");
    // The capture starts after the text is queued, so only what printfDebug prints is seen.
    StdoutCapture captured;
    printfDebug();
    EXPECT_EQ(captured.Take(), "queued text\r\n");
}

TEST_F(StartupTest, LoopPassTipsOverloadAndClock)
{
    // An extValid of 0 means no external reference and 0xFF a usable one. The loop pass takes back
    // only its own clock tip: an unrelated tip 5 stays when the clock is good.
    struct Case { const char* name; uint8_t clockSource; uint8_t extValid; uint8_t overload; int tipBefore; int tipAfter; };
    const Case cases[] = {
        {"external clock lost", 1, 0, 0, 0, TI_Warn_InvalidClk},
        {"clock back: its tip goes", 1, 0xFF, 0, TI_Warn_InvalidClk, 0},
        {"other tips stay", 1, 0xFF, 0, 5, 5},
        {"internal clock always usable", 0, 0, 0, 5, 5},
        {"overload wins over the clock", 1, 0, 0x03, 0, TI_Err_ChannelLoad},
    };
    for (const Case& c : cases) {
        SetClockSource(CHSys, c.clockSource);
        SimFpgaSetStatus(EXT_10M_VALID, c.extValid);
        SimFpgaSetStatus(CH_SAFE_STATUS, c.overload);
        SetTip(static_cast<TEXT_INDEX>(c.tipBefore));
        AppendKey(KeyRepaint);  // no wait for a key
        EXPECT_EQ(MainLoopPass(), static_cast<uint32_t>(KeyRepaint)) << c.name;
        EXPECT_EQ(GetTip(), c.tipAfter) << c.name;
    }
}

// The key that chooses the clock source is checked in its own pass: the
// frame that shows External without a reference shows the tip, the one that
// shows Internal again does not.
TEST_F(StartupTest, ClockTipFollowsTheSourceChosenInTheSamePass)
{
    InitMenuUnderLock();
    SimFpgaSetStatus(EXT_10M_VALID, 0);
    // One key per pass, so a tip checked after a call was set or cleared in the very pass that
    // handled the key.
    auto pass = [](uint32_t key) {
        AppendKey(key);
        MainLoopPass();
    };
    for (uint32_t k : {KeyUtility, KeyUtility, KeyVF2})  // the System page
        pass(k);
    pass(KeyF2);  // the clock source's choice
    pass(KeyF2);  // External
    EXPECT_EQ(GetClockSource(CHSys), 1);
    EXPECT_EQ(GetTip(), TI_Warn_InvalidClk);
    pass(KeyF2);
    pass(KeyF1);  // Internal
    EXPECT_EQ(GetClockSource(CHSys), 0);
    EXPECT_EQ(GetTip(), TI_NULL);
}

TEST_F(StartupTest, LoopPassSwitchesTheUsbPersonalityOnChange)
{
    // The state in use is 0 and the setting 1, so the first pass must switch and the second,
    // finding them equal, must not.
    tmcSwitch = 0;
    SetUsbtmc(CHSys, 1);
    AppendKey(KeyRepaint);
    ScopedLogLevel shown(LogLevel::Info);  // the switch is seen in its informational line
    StdoutCapture captured;
    MainLoopPass();
    AppendKey(KeyRepaint);
    MainLoopPass();
    const std::string out = captured.Take();
    EXPECT_EQ(tmcSwitch, 1);
    EXPECT_TRUE(isTmc);
    // First and last position are equal when the text occurs once, but also when it is absent,
    // which the last check rules out.
    EXPECT_EQ(out.find("qlk_thread_destroy"), out.rfind("qlk_thread_destroy")) << "switched once";
    EXPECT_NE(out.find("qlk_thread_destroy"), std::string::npos);
}
