// The program as main runs it, on a board that boots as the real one does
// (its init loads g_vdlink): the USB personality from power-up on, across a
// restart and a switch, a USB host that stops reading, and the end of the
// run by the board's own reboot and poweroff.
#include "App/ParamAccess.h"
#include "Communication/CommThreadMng.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "PcLinkPort.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "LCD/FrameBuffer.h"
#include "PcLinkFixture.h"
#include "SimFixture.h"
#include "StdoutCapture.h"
#include "UsbtmcFixture.h"
#include "platform/BoardShell.h"
#include "platform/ParamMutex.h"
#include "platform/Startup.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const auto kBound = std::chrono::seconds(60);  // only a hung program reaches it

class ProgramTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        if (!SimShellAvailable())
            GTEST_SKIP() << "no sandbox: the simulated modules cannot load";
        SimClockManual(false);  // the program waits in real time
        held_ = std::make_unique<HeldPcLinkPort>();
        port_ = held_->port();
        ASSERT_NE(port_, 0);
    }
    void TearDown() override
    {
        if (main_.joinable()) {
            StopAtPowerCut();
            main_.join();
        }
        held_.reset();
        SimFixture::TearDown();
    }
    // Starts the program; true once its UI loop runs.
    bool Start()
    {
        ended_ = false;
        main_ = std::thread([this] {
            result_ = KRV5000XMain();
            ended_ = true;
        });
        return WaitUntil([] { return UiLoopReady.load(); }, kBound);
    }
    // A line of the board's shell (reboot, poweroff): true when the program
    // then ended with status 0.
    bool EndsAfter(const char* line)
    {
        BoardShell(line);
        if (!WaitUntil([this] { return ended_.load(); }, kBound))
            return false;
        main_.join();
        return result_ == 0;
    }
    // Power off and on: the board's kernel starts afresh, and so does the
    // firmware's state.
    void PowerCycle()
    {
        ASSERT_TRUE(SimSetRoot(root_));
        BoardPowerUpReset();
    }
    // The gadget modules the kernel lists.
    std::vector<std::string> GadgetModules() const
    {
        std::vector<std::string> out;
        std::ifstream f(HostPath("/proc/modules"));
        for (std::string line; std::getline(f, line);)
            if (line.rfind("g_", 0) == 0)
                out.push_back(line.substr(0, line.find(' ')));
        return out;
    }
    bool OnlyModule(const char* name) const
    {
        return WaitUntil([&] { return GadgetModules() == std::vector<std::string>{name}; }, kBound);
    }
    // The gadget nodes in /dev.
    std::vector<std::string> GadgetNodes() const
    {
        std::vector<std::string> out;
        if (DIR* d = opendir(HostPath("/dev").c_str())) {
            while (dirent* e = readdir(d))
                if (std::strncmp(e->d_name, "DDS", 3) == 0 || std::strncmp(e->d_name, "usbtmc", 6) == 0)
                    out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // The module lines the program ran since the last call, with their exit
    // status.
    std::vector<std::string> ModuleCommands()
    {
        std::vector<std::string> out;
        for (const SimShellEntry& e : SimShellJournal())
            if (e.cmd.rfind("insmod", 0) == 0 || e.cmd.rfind("rmmod", 0) == 0)
                out.push_back(e.cmd + " -> " + std::to_string(e.status));
        SimShellJournalClear();
        return out;
    }
    std::string Load(const char* module, const char* product) const
    {
        return std::string("insmod ") + module + " Product='" + product + "' Serial='" + GetSerialNumber() +
               "' -> 0";
    }
    // The USB personality setting, as the System page changes it.
    void ChooseUsbtmc(uint8_t on)
    {
        {
            ParamLock guard;
            SetUsbtmc(CHSys, on);
        }
        SendKeySignal();
    }
    static double Ch1Frequency()
    {
        ParamLock guard;
        return GetChFrequency(CH1);
    }
    // CH1's frequency over the PC link of a USB host on the node.
    static double UsbFrequency(UsbtmcHost& h)
    {
        Bytes reply;
        if (!h.Send(ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_Freq, 0)) || !h.Receive(&reply) || reply.size() < 18 ||
            Status(reply) != 0)
            return -1;
        double v;
        std::memcpy(&v, reply.data() + 10, sizeof v);
        return v;
    }
    // A host on the PC-link node once the transport has opened it.
    bool ConnectPcLinkHost(UsbtmcHost& h) const
    {
        const std::string node = HostPath("/dev/DDS120M*");
        return WaitUntil([&] { return IsSocket(node) && h.Connect(node); }, kBound);
    }
    // A tool of tools/ against this board: its exit status, 124 when it did
    // not end within its bound.
    int Tool(const std::string& args, int boundSeconds) const
    {
        const std::string cmd = "KRV_SIM_ROOT='" + root_ + "' timeout " + std::to_string(boundSeconds) +
                                " /usr/bin/python3 " KRV_SOURCE_DIR "/tools/" + args + " > /dev/null";
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

    std::thread main_;
    std::atomic<bool> ended_{false};
    int result_ = -1;
    std::unique_ptr<HeldPcLinkPort> held_;
    uint16_t port_ = 0;
};

}  // namespace

// Power-up of a fresh board: the boot's g_vdlink is replaced by one with the
// instrument's identity, without a failed module command or a USB error in
// the log, and a host on its node is served. A reboot from the board's shell
// ends the program as a power-off does.
TEST_F(ProgramTest, FreshBoardStartsThePcLinkWithOneModuleAndEndsAtReboot)
{
    StdoutCapture captured;
    ASSERT_TRUE(Start());
    const std::vector<std::string> modules = GadgetModules();
    const std::vector<std::string> commands = ModuleCommands();
    const std::string usbName = GetUsbName();
    UsbtmcHost host;
    const bool connected = ConnectPcLinkHost(host);
    const double freq = connected ? UsbFrequency(host) : -1;
    host.Close();
    const bool ended = EndsAfter("reboot");
    const std::string out = captured.Take();

    EXPECT_EQ(modules, std::vector<std::string>{"g_vdlink"});
    EXPECT_EQ(commands, (std::vector<std::string>{"rmmod /home/g_vdlink.ko -> 0", Load("/home/g_vdlink.ko", "TWX-Q")}));
    EXPECT_EQ(usbName, "/dev/DDS120M*");
    EXPECT_TRUE(connected);
    EXPECT_EQ(freq, Ch1Frequency());
    EXPECT_TRUE(ended) << "threads joined, status 0";
    EXPECT_EQ(out.find("[usb-ERRO]"), std::string::npos) << out;
    EXPECT_EQ(out.find("Can't Open"), std::string::npos) << out;
}

// USBTMC chosen and stored, the board rebooted: its power-up forgets
// g_usbtmc's node with the module, the program starts USBTMC in place of the
// boot's g_vdlink, and switching back leaves g_vdlink alone, serving again.
TEST_F(ProgramTest, RestartWithUsbtmcStoredThenSwitchBack)
{
    ASSERT_TRUE(Start());
    ChooseUsbtmc(1);
    EXPECT_TRUE(OnlyModule("g_usbtmc"));
    // Saved once the record has rested; then the update's last line.
    const std::string eeprom = HostPath(kSimEepromPath);
    const size_t at = offsetof(Sys_Param, Usbtmc);
    EXPECT_TRUE(WaitUntil(
        [&] {
            std::ifstream f(eeprom, std::ios::binary);
            f.seekg(static_cast<std::streamoff>(at));
            return f.get() == 1;
        },
        kBound));
    ASSERT_TRUE(EndsAfter("reboot"));
    EXPECT_EQ(GadgetNodes(), std::vector<std::string>{"usbtmc120"}) << "left by the run";

    PowerCycle();
    EXPECT_EQ(GadgetModules(), std::vector<std::string>{"g_vdlink"}) << "the board's init";
    EXPECT_EQ(GadgetNodes(), std::vector<std::string>{"DDS120M*"}) << "made by the boot's g_vdlink";
    SimShellJournalClear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(GadgetModules(), std::vector<std::string>{"g_usbtmc"});
    EXPECT_EQ(ModuleCommands(), (std::vector<std::string>{"rmmod /home/g_vdlink.ko -> 0",
                                                          Load("/home/g_usbtmc.ko", SysInfo.Model)}));
    EXPECT_EQ(GetUsbName(), "/dev/usbtmc120");
    EXPECT_EQ(GadgetNodes(), std::vector<std::string>{"usbtmc120"});

    ChooseUsbtmc(0);
    EXPECT_TRUE(OnlyModule("g_vdlink"));
    EXPECT_TRUE(WaitUntil([] { return GetUsbName() == "/dev/DDS120M*"; }, kBound));
    EXPECT_EQ(GadgetNodes(), std::vector<std::string>{"DDS120M*"});
    UsbtmcHost host;
    ASSERT_TRUE(ConnectPcLinkHost(host));
    EXPECT_EQ(UsbFrequency(host), Ch1Frequency());
    host.Close();
    EXPECT_TRUE(EndsAfter("poweroff"));
}

// A USB host that asks for screen captures and never reads holds the USB
// thread in its write (the write time-out lengthened so that it stays there),
// but not the instrument: the front panel and the TCP PC link answer. Once
// that host goes, the next one is served.
TEST_F(ProgramTest, UsbHostThatNeverReadsHoldsOnlyItsOwnExchange)
{
    SimGadgetSetTimeouts(0, 600000);
    ASSERT_TRUE(Start());
    UsbtmcHost stalled;
    ASSERT_TRUE(ConnectPcLinkHost(stalled));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stalled.Send(Frame(COMM_CMD_READ_SCREEN, 0, 0, "bmp", 3)));
    const size_t oneCapture = 4 + COMM_FRAME_BYTES + 4 + 54 + 480 * 272 * 3;
    ASSERT_TRUE(WaitUntil([&] { return stalled.Pending() > 0 && SimGadgetWritesWaiting() > 0; }, kBound));

    EXPECT_EQ(Tool("panel press KeyCH2 50", 20), 0);
    EXPECT_EQ(Tool("pclink get 1 freq", 20), 0);
    EXPECT_LT(stalled.Pending(), 3 * oneCapture) << "the USB thread still waits on its host";
    EXPECT_EQ(SimGadgetWritesWaiting(), 1) << "the USB thread still in its write";

    stalled.Close();
    UsbtmcHost next;
    ASSERT_TRUE(ConnectPcLinkHost(next));
    EXPECT_EQ(UsbFrequency(next), Ch1Frequency());
    next.Close();
    EXPECT_TRUE(EndsAfter("poweroff"));
}

namespace {

// One request line to a board's panel socket and its reply line.
std::string PanelRequest(const std::string& root, const std::string& line)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/.sim/panel/panel.sock", root.c_str());
    std::string reply;
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, (line + "\n").data(), line.size() + 1, MSG_NOSIGNAL) == static_cast<ssize_t>(line.size() + 1)) {
        char c;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, 20000) == 1 && recv(fd, &c, 1, 0) == 1 && c != '\n')
            reply += c;
    }
    if (fd >= 0)
        close(fd);
    return reply;
}

}  // namespace

// Front-panel keys under a steady stream of PC-link writes, which keeps a
// remote-change key queued nearly all the time: each press is reported
// taken once the instrument ran it, and did what it does.
TEST_F(ProgramTest, PanelKeysTakenUnderAStreamOfRemoteWrites)
{
    StdoutCapture captured;
    ASSERT_TRUE(Start());
    std::atomic<bool> stop{false};
    std::atomic<int> writes{0};
    std::thread writer([&] {
        PcLinkTcpPeer peer;
        if (!peer.Connect(port_))
            return;
        for (int i = 0; !stop; ++i)
            if (!peer.Exchange(ValueFrame(COMM_CMD_WRITE_PARAM, 0, eRM_Freq, 1000.0 + i % 100)).empty())
                ++writes;
    });
    ASSERT_TRUE(WaitUntil([&] { return writes > 0; }, kBound));
    // KeyCH2 (scan position 34) shows CH2, each further press switches its
    // output; the panel's reply is what tools/panel reports. After each
    // press the stream goes on: a write sent after the press began is
    // answered (the one in flight may have been answered before it).
    std::vector<std::string> status;
    std::vector<int> output;
    int stalled = 0;
    for (int i = 0; i < 3; ++i) {
        const int before = writes;
        status.push_back(PanelRequest(root_, "press 34 20"));
        {
            ParamLock guard;
            output.push_back(GetChOnOff(CH2));
        }
        stalled += !WaitUntil([&] { return writes > before + 1; }, kBound);
    }
    status.push_back(PanelRequest(root_, "knob 3"));
    stop = true;
    writer.join();
    EXPECT_EQ(status, std::vector<std::string>(4, "ok"));
    EXPECT_EQ(output, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(stalled, 0) << "presses after which the writes did not go on";
    EXPECT_TRUE(EndsAfter("poweroff"));
    const std::string out = captured.Take();
    EXPECT_EQ(out.find("err"), std::string::npos) << out;
}

// A key the instrument drops is refused at once with the reason, well
// before the panel's 5 s time-out: under a remote key lock (the PC link's),
// and under the lock of SCPI input, which the Utility press it drops ends.
TEST_F(ProgramTest, DroppedKeysAreRefusedAtOnceWithTheReason)
{
    ASSERT_TRUE(Start());
    PcLinkTcpPeer peer;
    ASSERT_TRUE(peer.Connect(port_));
    const auto refusedWithin = std::chrono::milliseconds(2500);
    auto timed = [&](const std::string& line, std::string* reply) {
        const auto t0 = std::chrono::steady_clock::now();
        *reply = PanelRequest(root_, line);
        return std::chrono::steady_clock::now() - t0;
    };
    std::string reply;
    ASSERT_FALSE(peer.Exchange(KeyFrame(KeyNULL, "lock")).empty());
    EXPECT_LT(timed("press 34 20", &reply), refusedWithin);
    EXPECT_EQ(reply, "err key not taken: key locked by remote control");
    EXPECT_LT(timed("knob 3", &reply), refusedWithin);
    EXPECT_EQ(reply, "err knob not taken: key locked by remote control");
    ASSERT_FALSE(peer.Exchange(KeyFrame(KeyNULL, "unlock")).empty());
    EXPECT_EQ(PanelRequest(root_, "press 34 20"), "ok");

    ScpiLockHWKey(true);  // as USBTMC input leaves it
    EXPECT_LT(timed("press 34 20", &reply), refusedWithin);
    EXPECT_EQ(reply, "err key not taken: front panel locked by remote control (a Utility press unlocks it)");
    EXPECT_LT(timed("press 32 20", &reply), refusedWithin);  // Utility
    EXPECT_EQ(reply, "err key not taken: front panel locked by remote control: this Utility press unlocked it");
    EXPECT_EQ(PanelRequest(root_, "press 34 20"), "ok");
    peer.Close();
    EXPECT_TRUE(EndsAfter("poweroff"));
}

namespace {

// The frame on show, as a screen capture reads it.
std::vector<uint8_t> ShownFrame()
{
    std::vector<uint8_t> f(LCD_BUFF_BYTES);
    GetScreenData(f.data(), 32);
    return f;
}

// The answer of one SCPI query over a board's USBTMC node.
std::string UsbtmcQuery(const std::string& root, const std::string& q)
{
    UsbtmcHost host;
    Bytes in;
    if (!WaitUntil([&] { return host.Connect(root + "/dev/usbtmc120"); }, std::chrono::seconds(60)) ||
        !host.Send(OutTransfer(1, true, q + "\n")) || !host.Send(RequestIn(2, 1 << 20)) || !host.Receive(&in) ||
        in.size() < 12)
        return "<no reply>";
    const uint32_t n = in[4] | in[5] << 8 | in[6] << 16 | static_cast<uint32_t>(in[7]) << 24;
    return std::string(in.begin() + 12, in.begin() + 12 + std::min<size_t>(n, in.size() - 12));
}

}  // namespace

// A serial number and a model other than the defaults, stored on the board,
// are what the restarted program shows: in the USB module's parameters, in
// *IDN? and on the About page. The About page is compared with the one of a
// board whose serial number comes from its calibration file instead, which
// is taken after the hardware is up, whatever the start-up order before it.
TEST_F(ProgramTest, RestartShowsTheStoredIdentity)
{
    const char* kSerial = "KRV-7777";
    ASSERT_STRNE(kSerial, KRV_DEFAULT_SN);
    // Board files for the next start: the record (USBTMC chosen, `sn` as
    // its serial number), the identity strings, and the calibration file
    // with `calSn` as its serial number or none.
    std::ifstream in(HostPath("/AppData/LocalN.cal"));
    std::string cal((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(cal.rfind("[SN:", 0), 0u);
    cal.erase(0, cal.find('\n') + 1);  // the seed's serial number
    auto seed = [&](const char* sn, const char* calSn) {
        Sys_Param image = SysRunParam;
        image.Usbtmc = 1;
        std::snprintf(image.SN, sizeof image.SN, "%s", sn);
        MakeRunParmHead(&image);
        std::ofstream(HostPath(kSimEepromPath), std::ios::binary)
            .write(reinterpret_cast<const char*>(&image), sizeof image);
        std::ofstream(HostPath("/home/SYSINFO")) << "KRV5060B\nV9\nHV2.0\nwww.example.org\nKRV5060B-EN\n";
        std::ofstream(HostPath("/AppData/LocalN.cal")) << (calSn ? std::string("[SN:") + calSn + "]\n" : "") << cal;
    };
    // The About page once its key has been run: a frame shown after the key
    // was taken (the frame of the pass that ran it, or a later one).
    auto about = [&] {
        for (const char* pos : {"32", "32", "16", "16", "41"})  // Utility Utility System System, F6: About
            EXPECT_EQ(PanelRequest(root_, std::string("press ") + pos + " 20"), "ok");
        const uint64_t taken = FramesShown();
        EXPECT_TRUE(WaitUntil([&] { return FramesShown() > taken; }, kBound));
        return ShownFrame();
    };

    seed(kSerial, nullptr);
    PowerCycle();
    SimShellJournalClear();
    ASSERT_TRUE(Start());
    EXPECT_EQ(ModuleCommands(),
              (std::vector<std::string>{"rmmod /home/g_vdlink.ko -> 0",
                                        "insmod /home/g_usbtmc.ko Product='KRV5060B' Serial='KRV-7777' -> 0"}));
    const std::vector<uint8_t> stored = about();
    EXPECT_EQ(UsbtmcQuery(root_, "*IDN?"), "KESTA Technologies,KRV5060B,KRV-7777,2.01.10\r\n");
    ASSERT_TRUE(EndsAfter("poweroff"));

    seed(KRV_DEFAULT_SN, kSerial);
    PowerCycle();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(stored == about()) << "the About page shows another serial number than the stored one";
    EXPECT_TRUE(EndsAfter("poweroff"));
}

namespace {

// What a board shows of its state after the same keys: the replies of SCPI
// queries over its USBTMC node (the settings image among them) and its FPGA
// registers.
std::vector<std::string> BoardState(const std::string& root)
{
    std::vector<std::string> out;
    // CH1's Arb page, play mode on, its file selector and OK.
    const int positions[] = {0, 8, 33, 16, 1, 9, 9, 42};  // Menu VF1 F5 VF2 F1 F2 F2 OK
    for (int pos : positions)
        out.push_back("press " + std::to_string(pos) + ": " + PanelRequest(root, "press " + std::to_string(pos) + " 20"));
    UsbtmcHost host;
    uint8_t tag = 0;
    const bool connected = WaitUntil([&] { return host.Connect(root + "/dev/usbtmc120"); }, std::chrono::seconds(60));
    out.push_back(connected ? "connected" : "no USBTMC node");
    for (const char* q : {"CHANnel1:BASe:ARB?", "CHANnel2:BASe:ARB?", "CHANnel1:BASe:WAVe?", "CHANnel1:BASe:FREQuency?",
                          "CHANnel2:BASe:AMPLitude?", "CHANnel1:MODe?", "SYSTem:ERRor?", "SYSTem:CONFigure?"}) {
        std::string reply = q + std::string(" ");
        Bytes in;
        if (connected && host.Send(OutTransfer(++tag, true, std::string(q) + "\n")) &&
            host.Send(RequestIn(++tag, 1 << 20)) && host.Receive(&in) && in.size() >= 12) {
            const uint32_t n = in[4] | in[5] << 8 | in[6] << 16 | static_cast<uint32_t>(in[7]) << 24;
            reply.append(in.begin() + 12, in.begin() + 12 + std::min<size_t>(n, in.size() - 12));
        }
        out.push_back(reply);
    }
    for (const char* r : {"read 0 256", "read 100 256", "read 200 256"})
        out.push_back(PanelRequest(root, r));
    return out;
}

}  // namespace

// KRV5000X itself, started on a fresh board, is in the state a test board's
// program is in: both start with a settings record that chooses USBTMC, take
// the same keys and answer the same queries alike (the arbitrary-file
// names, the settings image, the registers).
TEST_F(ProgramTest, ProgramStartsInTheStateOfATestBoard)
{
    char tmpl[] = "/tmp/krv-program-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, root = dir + "/board";
    ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
    Sys_Param image = SysRunParam;  // the defaults
    image.Usbtmc = 1;
    MakeRunParmHead(&image);
    for (const std::string& r : {root_, root}) {
        std::filesystem::create_directories(std::filesystem::path(r + kSimEepromPath).parent_path());
        std::ofstream(r + kSimEepromPath, std::ios::binary).write(reinterpret_cast<const char*>(&image), sizeof image);
    }

    // The test board's program.
    StdoutCapture captured;
    ASSERT_TRUE(Start());
    const std::vector<std::string> testBoard = BoardState(root_);
    EXPECT_TRUE(EndsAfter("poweroff"));
    captured.Take();

    // The program on its own board, its console on a pipe; the PC-link
    // sockets the test holds are handed down to it.
    int console[2];
    ASSERT_EQ(pipe(console), 0);
    const std::string out = dir + "/out.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(console[0], 0);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(o, 2);
        setenv("KRV_SIM_ROOT", root.c_str(), 1);
        execl("/bin/sh", "sh", "-c", "exec " KRV_PROGRAM, nullptr);
        _exit(127);
    }
    close(console[0]);
    const bool ready = WaitUntil(
        [&] {
            std::ifstream f(out);
            std::stringstream s;
            s << f.rdbuf();
            return s.str().find("[sim] panel ready") != std::string::npos;
        },
        kBound);
    const std::vector<std::string> program = ready ? BoardState(root) : std::vector<std::string>{};
    EXPECT_EQ(write(console[1], "e\n", 2), 2);
    close(console[1]);
    int status = -1;
    const bool ended = WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, kBound);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::ifstream f(out);
    std::stringstream printed;
    printed << f.rdbuf();
    EXPECT_TRUE(ready) << printed.str();
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed.str();
    EXPECT_EQ(program, testBoard);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
