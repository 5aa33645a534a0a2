// The USB personalities against the simulated modules: the exact module
// commands, the node found, the threads each personality leaves running, the
// PC-link USB transport serving a host, its stop with no host, and the
// LAN-carrier watcher.
#include "Communication/CommThreadMng.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/PCLink/UsbComm.h"
#include "Utility/UploadBudget.h"
#include "PcLinkFixture.h"
#include "UsbtmcFixture.h"
#include "StdoutCapture.h"

#include <atomic>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <pthread.h>
#include <thread>

namespace {

// The communication threads of this process, by name ("qlk_usb", "usbtmc",
// "scpi_hot_plug", "scpi_handle"). A joined thread leaves the list a moment
// after its join returns: the checks wait for the count.
int CommThreads()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string name;
            std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm") >> name;
            n += name == "qlk_usb" || name == "usbtmc" || name == "scpi_hot_plug" || name == "scpi_handle";
        }
        closedir(d);
    }
    return n;
}

bool ThreadsAre(int n)
{
    return WaitUntil([n] { return CommThreads() == n; }, std::chrono::seconds(5));
}

class CommThreadTest : public PcLinkFixture {
protected:
    void SetUp() override
    {
        PcLinkFixture::SetUp();
        if (!SimShellAvailable())
            GTEST_SKIP() << "no sandbox: the simulated modules cannot load";
        SimClockManual(false);  // the threads wait in real time
        LoadSysInfo();
        SetSerialNumber(GetSysSN(CH1));
        SimShellJournalClear();
    }
    void TearDown() override
    {
        qlk_thread_destroy();
        scpi_thread_destroy();
        isTmc = false;
        PcLinkFixture::TearDown();
    }
    // The shell lines run since the last call.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> out;
        for (const SimShellEntry& e : SimShellJournal())
            out.push_back(e.cmd);
        SimShellJournalClear();
        return out;
    }
    std::string Load(const char* module, const char* product) const
    {
        return std::string("insmod ") + module + " Product='" + product + "' Serial='" + GetSerialNumber() + "'";
    }
    void SetCarrier(const char* text)
    {
        std::filesystem::create_directories(HostPath("/sys/class/net/eth0"));
        std::ofstream(HostPath("/sys/class/net/eth0/carrier")) << text;
    }
};

}  // namespace

TEST(GadgetLoadCommand, QuotesEachParameterAndLeavesOutUnsafeOnes)
{
    struct Case {
        const char* product;
        const char* serial;
        const char* want;
        const char* refusal;
    } cases[] = {
        {"TWX-Q", "1000000001", "insmod m.ko Product='TWX-Q' Serial='1000000001'", ""},
        {"KRV5062A", "SN_0.1-a", "insmod m.ko Product='KRV5062A' Serial='SN_0.1-a'", ""},
        {"TWX-Q", "1; reboot", "insmod m.ko Product='TWX-Q'", "Serial \"1; reboot\""},
        {"TWX-Q", "a'b", "insmod m.ko Product='TWX-Q'", "Serial \"a'b\""},
        {"TWX-Q", "$(id)", "insmod m.ko Product='TWX-Q'", "Serial \"$(id)\""},
        {"TWX-Q", "", "insmod m.ko Product='TWX-Q'", "Serial \"\""},
        {"two words", "7", "insmod m.ko Serial='7'", "Product \"two words\""},
    };
    for (const Case& c : cases) {
        StdoutCapture out;
        EXPECT_EQ(GadgetLoadCommand("m.ko", c.product, c.serial), c.want) << c.serial;
        const std::string want =
            *c.refusal ? std::string("[usb-ERRO]:") + c.refusal + " is not loadable as a module parameter\r\n" : "";
        EXPECT_EQ(out.Take(), want) << c.serial;
    }
}

// PC link -> USBTMC -> PC link: each switch unloads the other module
// normally, loads its own with the identity quoted, finds the 120 MHz node,
// and leaves exactly the threads of one personality.
TEST_F(CommThreadTest, SwitchingPersonalitiesReloadsModulesAndLeavesOneSetOfThreads)
{
    SetCarrier("1\n");

    qlk_thread_start();
    // The board's init loaded g_vdlink: it goes and comes back with the
    // instrument's identity; g_usbtmc is not loaded and is left alone.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"rmmod /home/g_vdlink.ko", Load("/home/g_vdlink.ko", "TWX-Q")}));
    EXPECT_EQ(GetUsbName(), "/dev/DDS120M*");
    EXPECT_TRUE(get_qlk_status());
    EXPECT_TRUE(ThreadsAre(1));

    isTmc = true;
    qlk_thread_destroy();
    EXPECT_TRUE(ThreadsAre(0));
    EXPECT_TRUE(GadgetDevExists("/dev/DDS120M*")) << "the module stays until the next start";
    ASSERT_EQ(scpi_thread_start(), 0);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"rmmod /home/g_vdlink.ko", Load("/home/g_usbtmc.ko", SysInfo.Model)}));
    EXPECT_EQ(GetUsbName(), "/dev/usbtmc120");
    EXPECT_FALSE(GadgetDevExists("/dev/DDS120M*"));
    EXPECT_TRUE(ThreadsAre(3)) << "transport, carrier watcher, command thread";
    EXPECT_TRUE(WaitUntil([] { return scpi_device_status(SCPI_LXI_ID) == 0; })) << "carrier up";
    SetCarrier("0\n");
    EXPECT_TRUE(WaitUntil([] { return scpi_device_status(SCPI_LXI_ID) != 0; })) << "carrier down";

    isTmc = false;
    scpi_thread_destroy();
    EXPECT_TRUE(ThreadsAre(0));
    qlk_thread_start();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"rmmod g_usbtmc", Load("/home/g_vdlink.ko", "TWX-Q")}))
        << "the USBTMC transport unloads its module as it ends";
    EXPECT_EQ(GetUsbName(), "/dev/DDS120M*");
    EXPECT_TRUE(ThreadsAre(1));

    comm_thread_exit();
    EXPECT_FALSE(get_qlk_status() || get_usbTmc_status() || get_scpiHotPlug_status() || get_scpiHandle_status());
    qlk_thread_destroy();
    EXPECT_TRUE(ThreadsAre(0));
}

// A module that cannot be unloaded (in use) whose node is gone: the load
// fails, the fallback name is stored, and the thread that keeps trying to
// open it still stops.
TEST_F(CommThreadTest, MissingNodeStoresTheFallbackAndStopsPromptly)
{
    std::filesystem::remove(HostPath("/dev/DDS120M*"));
    std::ofstream(HostPath("/proc/modules")) << "g_vdlink 16384 1 - Live 0xbf010000\n";
    qlk_thread_start();
    EXPECT_EQ(GetUsbName(), "/dev/DDS0M*");
    EXPECT_TRUE(ThreadsAre(1));
    qlk_thread_destroy();
    EXPECT_TRUE(ThreadsAre(0));
}

// The transport serves a host on the node: a frame in, its reply out; when
// the host goes away the device is opened again for the next host.
TEST_F(CommThreadTest, UsbTransportServesFramesAndReopensForTheNextHost)
{
    qlk_thread_start();
    const std::string node = HostPath(GetUsbName());
    ASSERT_TRUE(WaitUntil([&] { return IsSocket(node); })) << "opened after its start-up wait";
    for (int host = 0; host < 2; ++host) {
        UsbtmcHost h;
        ASSERT_TRUE(WaitUntil([&] { return h.Connect(node); }));
        const double f = 1000 + host;
        Bytes reply;
        ASSERT_TRUE(h.Send(ValueFrame(COMM_CMD_WRITE_PARAM, 0, eRM_Freq, f)));
        ASSERT_TRUE(h.Receive(&reply));
        EXPECT_EQ(reply.size(), static_cast<size_t>(USB_FRAME_SIZE));
        EXPECT_EQ(Status(reply), 0);
        ASSERT_TRUE(h.Send(ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_Freq, 0)));
        ASSERT_TRUE(h.Receive(&reply));
        EXPECT_EQ(ReplyValue(reply), f) << "host " << host;
    }
}

// A host that goes away after announcing an upload leaves none of the
// library's budget held: the next host's upload is not refused for it.
TEST_F(CommThreadTest, HostGoneAfterAnAnnouncementFreesItsShare)
{
    qlk_thread_start();
    const std::string node = HostPath(GetUsbName());
    ASSERT_TRUE(WaitUntil([&] { return IsSocket(node); })) << "opened after its start-up wait";
    {
        UsbtmcHost h;
        ASSERT_TRUE(WaitUntil([&] { return h.Connect(node); }));
        Bytes reply;
        ASSERT_TRUE(h.Send(FilePacket(512, CF_ASK, 0, 90u << 20, "gone.bsv", FM_ROM)));
        ASSERT_TRUE(h.Receive(&reply));
        EXPECT_EQ(Ack(reply), COMM_OK);
        EXPECT_EQ(UploadReservations(kLibraryUploadCap), 1u);
    }
    EXPECT_TRUE(WaitUntil([] { return UploadReservations(kLibraryUploadCap) == 0; })) << "held after its host went";
}

// An upload announced over the node for the USB disk while none is there is
// refused in its answer.
TEST_F(CommThreadTest, AnUploadForAnAbsentDiskIsRefusedOverTheNode)
{
    qlk_thread_start();
    const std::string node = HostPath(GetUsbName());
    ASSERT_TRUE(WaitUntil([&] { return IsSocket(node); })) << "opened after its start-up wait";
    UsbtmcHost h;
    ASSERT_TRUE(WaitUntil([&] { return h.Connect(node); }));
    Bytes reply;
    ASSERT_TRUE(h.Send(FilePacket(512, CF_ASK, 0, 10, "k.bsv", FM_UDISK)));
    ASSERT_TRUE(h.Receive(&reply));
    EXPECT_EQ(Ack(reply), COMM_Err_Medium);
}

// With no host the PC-link thread's read waits until a signal comes, as the
// module's does before a host configures the device. A stop ends the thread
// wherever its first signal falls: on the thread in its read, or before it
// gets there (held short of the read until the stop's signal has come, so
// that the read begins after the signal).
TEST_F(CommThreadTest, StopWithNoHostEndsTheThreadWhereverItsSignalFalls)
{
    std::atomic<int> hostWaits{0};
    std::atomic<bool> holdPastStop{false};
    SimGadgetSetHostWaitHook([&] {
        ++hostWaits;
        if (!holdPastStop)
            return;
        // The stop's signal blocked until it is pending, then taken here:
        // the read begins after it, as after a signal that came too early.
        sigset_t usr1, old;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        pthread_sigmask(SIG_BLOCK, &usr1, &old);
        WaitUntil([&] {
            sigset_t pending;
            sigpending(&pending);
            return sigismember(&pending, SIGUSR1) == 1;
        });
        int sig;
        sigwait(&usr1, &sig);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
    });
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        holdPastStop = cycle % 2 == 0;
        hostWaits = 0;
        qlk_thread_start();
        ASSERT_TRUE(WaitUntil([&] { return hostWaits > 0; })) << "the read begins after the start-up wait";
        std::atomic<bool> stopped{false};
        std::thread stopper([&] {
            qlk_thread_destroy();
            stopped = true;
        });
        const bool ended = WaitUntil([&] { return stopped.load(); }, std::chrono::seconds(5));
        if (!ended) {
            UsbtmcHost h;  // a host ends the read, so that the test ends
            h.Connect(HostPath(GetUsbName()));
        }
        stopper.join();
        EXPECT_TRUE(ended) << "the stop waited for a thread blocked in its read";
        EXPECT_TRUE(ThreadsAre(0));
    }
    SimGadgetSetHostWaitHook(nullptr);
}
