// PC link in process: the ring buffer, the command frames and the file
// transfer, each frame built from its byte layout and each check value from
// zlib.
#include "App/Fifo.h"
#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/SysParam.h"
#include "App/SysParamSave.h"
#include "Communication/PCLink/CFIFO.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "FPGA/FpgaChannel.h"
#include "Hardware/Calibration.h"
#include "PcLinkFixture.h"
#include "platform/BoardFs.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

TEST(CFifoTest, WritesReadsAndLines)
{
    CFIFO f(4);
    uint8_t out[4] = {};
    EXPECT_EQ(f.Write("a", 1), 1u);
    EXPECT_EQ(f.Write("bcde", 4), 0u);  // does not fit: nothing written
    EXPECT_EQ(f.Remain(), 1u);
    EXPECT_EQ(f.Write("bcd", 3), 3u);
    EXPECT_EQ(f.Blank(), 0u);
    EXPECT_EQ(f.Read(out, 2), 2u);
    EXPECT_EQ(f.Write("ef", 2), 2u);  // crosses the end of the array
    EXPECT_EQ(f.Read(out, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "cdef");
    EXPECT_EQ(f.Read(out, 1), 0u);
    // An empty buffer reads as 0 and stays empty.
    EXPECT_EQ(f.CurByte(), 0);
    EXPECT_EQ(f.ReadByte(), 0);
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_EQ(f.Remain(), 0u);
    EXPECT_EQ(f.Fill('x', 3), 3u);
    EXPECT_EQ(f.Fill('x', 2), 0u);
    // In place: the held bytes up to the end of the array, then the rest.
    f.Init();
    f.Write("abc", 3);
    f.Read(out, 2);
    f.Write("def", 3);
    uint32_t n = 0;
    const uint8_t* at = f.Peek(&n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), n), "cd");
    f.Skip(n);
    at = f.Peek(&n);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(at), n), "ef");
    f.Skip(5);  // no more than is held
    EXPECT_TRUE(f.IsEmpty());
    EXPECT_EQ(f.Write("ghij", 4), 4u);

    // Runs in place: one crossing the end of the array is completed after
    // it when that part fits the spare room; the read position aligned.
    {
        const uint32_t size = 1u << 18;
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
        const struct { uint32_t start, held, run; bool given; } runs[] = {
            {100, 5000, 5000, true},         // inside the array
            {size - 10, 5000, 4000, true},   // over the end by 3990
            {size - 10, 80000, 70000, false},  // over the end by more than the spare room
            {size - 10, 5000, 5001, false},  // more than is held
        };
        for (const auto& r : runs) {
            SCOPED_TRACE(r.start);
            CFIFO g(size);
            g.Fill(0, r.start);
            g.Skip(r.start);
            g.Write(bytes.data(), r.held);
            uint8_t* run = g.PeekRun(r.run);
            ASSERT_EQ(run != nullptr, r.given);
            if (run) {
                EXPECT_EQ(0, std::memcmp(run, bytes.data(), r.run));
            }
        }
        for (uint32_t start : {0u, 1u, 7u, size - 5, size - 1}) {
            SCOPED_TRACE(start);
            CFIFO g(size);
            g.Fill(0, start);
            g.Skip(start);
            g.Write(bytes.data(), 9000);
            g.AlignRead();
            EXPECT_EQ(g.IndexRead() % 2, 0u);
            std::vector<uint8_t> back(9000);
            EXPECT_EQ(g.Read(back.data(), 9000), 9000u);
            EXPECT_TRUE(back == std::vector<uint8_t>(bytes.begin(), bytes.begin() + 9000));
        }
    }

    const struct { const char* text; int size; std::vector<std::string> lines; size_t left; } cases[] = {
        {"AB\r\nXY", 16, {"AB", "XY"}, 0},
        {"AB\n\nXY", 16, {"AB", "XY"}, 0},
        {"AB\n\r\nXY", 16, {"AB", "", "XY"}, 0},
        {"PQRSTU\n", 4, {"PQR"}, 3},  // S consumed without being stored
        {"", 8, {""}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CFIFO g(16);
        g.Write(c.text, static_cast<uint32_t>(std::strlen(c.text)));
        char line[16];
        for (const std::string& want : c.lines) {
            g.ReadLine(line, c.size);
            EXPECT_EQ(std::string(line), want);
        }
        EXPECT_EQ(g.Remain(), c.left);
    }
}

class PcLinkTest : public PcLinkFixture {};

TEST_F(PcLinkTest, FramesByHeadCommandAndChannel)
{
    // Only the low byte of Cmd counts: 0x0101 is a key press, queued.
    EXPECT_EQ(Status(One(usb_, KeyFrame(KeyOK, "")))  , 0);
    auto k = Frame(0x0101, 0, 0);
    std::memcpy(k.data() + 10, "\x0a\0\0\0", 4);
    EXPECT_EQ(Status(One(usb_, k)), 0);
    EXPECT_EQ(PopOneKey(), static_cast<uint32_t>(KeyOK));
    EXPECT_EQ(PopOneKey(), static_cast<uint32_t>(KeyOK));
    // A wrong head is refused; a reply is FrameSize bytes.
    auto bad = Frame(COMM_CMD_WRITE_PARAM, 0, eRM_Freq);
    bad[0] = 0;
    const Bytes r = One(lan_, bad);
    EXPECT_EQ(r.size(), 64u);
    EXPECT_EQ(Status(r), COMM_Err);
    // A channel out of range changes nothing, whatever the command.
    const double f = GetChFrequency(CH1), f2 = GetChFrequency(CH2);
    for (const Bytes& fr : {ValueFrame(COMM_CMD_WRITE_PARAM, 2, eRM_Freq, 1234),
                            ValueFrame(COMM_CMD_WRITE_FPGA_REG, 7, PHASE_INC, 1234),
                            ValueFrame(COMM_CMD_READ_PARAM, 2, eRM_Freq, 0),
                            Frame(COMM_CMD_SYNC, 3, 0)}) {
        EXPECT_EQ(Status(One(usb_, fr)), COMM_Err_ChID);
    }
    EXPECT_EQ(GetChFrequency(CH1), f);
    EXPECT_EQ(GetChFrequency(CH2), f2);
    EXPECT_EQ(Status(One(usb_, ValueFrame(COMM_CMD_WRITE_PARAM, 0, 0x7777, 1))), COMM_Err_CMD);
    // A value that is no number is refused.
    EXPECT_EQ(Status(One(usb_, ValueFrame(COMM_CMD_WRITE_PARAM, 0, eRM_Freq, NAN))), COMM_Err_CMD);
    EXPECT_EQ(Status(One(usb_, ValueFrame(COMM_CMD_WRITE_FPGA_REG, 0, PHASE_INC, INFINITY))), COMM_Err_CMD);
    EXPECT_EQ(GetChFrequency(CH1), f);
    EXPECT_EQ(Status(One(usb_, Frame(COMM_CMD_SYNC, 0, 0, "\x07", 1))), COMM_Err);
}

TEST_F(PcLinkTest, ParameterWritesFollowTheFrontPanelRules)
{
    // The frequency is clamped to the wave's limit and replied as now held.
    const Bytes r = One(usb_, ValueFrame(COMM_CMD_WRITE_PARAM, 1, eRM_Freq, 1e12));
    EXPECT_EQ(Status(r), 0);
    EXPECT_EQ(ReplyValue(r), HBW.FreqSine);
    EXPECT_EQ(GetChFrequency(CH2), HBW.FreqSine);
    EXPECT_EQ(ReplyValue(One(usb_, ValueFrame(COMM_CMD_READ_PARAM, 1, eRM_Freq, 0))), HBW.FreqSine);
    // A mode replay selects its channel first.
    ASSERT_EQ(gUI.ch, CH1);
    EXPECT_EQ(Status(One(usb_, ValueFrame(COMM_CMD_WRITE_PARAM, 1, eRM_WORK_MODE, 2))), 0);
    EXPECT_EQ(gUI.ch, CH2);
    EXPECT_EQ(GetChWorkMode(CH2), 2);
    EXPECT_EQ(GetChWorkMode(CH1), 0);
    // Harmonic order kept in 2..16; over TCP a reply carries 54 data bytes.
    EXPECT_EQ(ReplyValue(One(usb_, ValueFrame(COMM_CMD_WRITE_PARAM, 0, eRM_HarmonicOrder, 20))), 16);
    EXPECT_EQ(Status(One(lan_, ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_SYS_CVER, 0))), 0);
    const Bytes v = One(lan_, ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_SYS_CVER, 0));
    EXPECT_EQ(std::string(v.begin() + 10, v.begin() + 20), STR_CVER);
    // The output register at once.
    EXPECT_EQ(Status(One(usb_, Frame(COMM_CMD_WRITE_FPGA_REG, 0, CH_OnOff, "\x01", 1))), 0);
    EXPECT_EQ(GetChOnOff(CH1), 1);
    EXPECT_EQ(ReplyValue(One(usb_, Frame(COMM_CMD_READ_PARAM, 0, 77))), 1.0);
}

TEST_F(PcLinkTest, NonCommandStatesEndAfterTheIdleTime)
{
    Bytes w = Frame(COMM_CMD_WRIT_FILE, 0, 0);
    Put32(w, 4, 100000);
    std::memcpy(w.data() + 14, "cal", 3);
    EXPECT_EQ(Status(One(usb_, w)), 0);
    EXPECT_EQ(usb_.State(), CS_RxData);
    SimClockAdvance(COMM_IDLE_MS + 1);
    // The next frame is a command again.
    EXPECT_EQ(ReplyValue(One(usb_, ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_Freq, 0))), GetChFrequency(CH1));
    EXPECT_EQ(usb_.State(), CS_CommandAnalysis);
}

TEST_F(PcLinkTest, ScreenCaptureLeavesACalibrationFileBeingReceived)
{
    std::ifstream in(HostPath("/AppData/LocalN.cal"), std::ios::binary);
    const std::string cal((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(cal.size(), 100u);
    Bytes w = Frame(COMM_CMD_WRIT_FILE, 0, 0);
    Put32(w, 4, static_cast<uint32_t>(cal.size()));
    std::memcpy(w.data() + 14, "LocalN.cal", 10);
    EXPECT_EQ(Status(One(usb_, w)), 0);
    const size_t half = cal.size() / 2;
    EXPECT_TRUE(Send(usb_, reinterpret_cast<const uint8_t*>(cal.data()), half).empty());
    // A capture through the other transport meanwhile.
    auto shot = Send(lan_, Frame(COMM_CMD_READ_SCREEN, 0, 0, "bmp", 3));
    ASSERT_EQ(shot.size(), 2u);
    EXPECT_EQ(shot[1].size(), 54u + 480 * 272 * 3);
    EXPECT_EQ(Get32(shot[0], 8), EvenCrc(shot[1].data(), shot[1].size()));
    const Bytes done = One(usb_, Bytes(cal.begin() + static_cast<long>(half), cal.end()));
    EXPECT_EQ(Status(done), 0);
    EXPECT_EQ(usb_.State(), CS_CommandAnalysis);
}

TEST_F(PcLinkTest, RefusedCalibrationFileIsAnsweredAsRefused)
{
    const std::string text = "[not a calibration file";
    Bytes w = Frame(COMM_CMD_WRIT_FILE, 0, 0);
    Put32(w, 4, static_cast<uint32_t>(text.size()));
    std::memcpy(w.data() + 14, "LocalN.cal", 10);
    EXPECT_EQ(Status(One(usb_, w)), 0);
    const Bytes done = One(usb_, Bytes(text.begin(), text.end()));
    EXPECT_EQ(Status(done), COMM_Err);
    EXPECT_EQ(usb_.State(), CS_CommandAnalysis);
}

TEST_F(PcLinkTest, KeyLocksLastWhileFramesComeAndEndAfterwards)
{
    EXPECT_EQ(Status(One(usb_, KeyFrame(KeyNULL, "timer lock"))), 0);
    EXPECT_EQ(Status(One(usb_, KeyFrame(KeyOK, "lock?"))), 1);
    for (int i = 0; i < 6; ++i) {
        SimClockAdvance(1000);
        EXPECT_EQ(Status(One(usb_, KeyFrame(KeyOK, "lock?"))), 1) << i;
    }
    SimClockAdvance(COMM_IDLE_MS + 1000);
    EXPECT_EQ(GetRealKeyLock(KeyOK), 0);
    EXPECT_EQ(Status(One(usb_, KeyFrame(999, "lock"))), COMM_Err);
}

// ---- File transfer ----

class FileTransferTest : public PcLinkFixture {
protected:
    // Announce, one data frame (cut in pieces of `piece` bytes), finish;
    // the answers' Acks in order.
    std::vector<int32_t> Upload(CComm& c, uint32_t pkg, const char* name, const Bytes& data, uint8_t medium = 0,
                                size_t piece = 0, uint32_t seq = 0)
    {
        std::vector<int32_t> acks;
        auto take = [&](const std::vector<Bytes>& rs) {
            for (const Bytes& r : rs)
                acks.push_back(Ack(r));
        };
        take(Send(c, FilePacket(pkg, CF_ASK, 0, static_cast<uint32_t>(data.size()), name, medium)));
        take(SendFrame(c, pkg, name, data, medium, piece, seq));
        take(Send(c, FilePacket(pkg, CF_DATA_FIN | CF_ASK, 0, 0, name, medium)));
        return acks;
    }
    std::vector<Bytes> SendFrame(CComm& c, uint32_t pkg, const char* name, const Bytes& data, uint8_t medium,
                                 size_t piece, uint32_t seq, bool goodEcc = true)
    {
        Bytes p = FilePacket(pkg, CF_DATA | CF_ASK, seq, static_cast<uint32_t>(data.size()), name, medium);
        Put32(p, 8, EvenCrc(data.data(), data.size(), PacketCrc(p)) ^ (goodEcc ? 0 : 1));
        std::vector<Bytes> out = Send(c, p);
        const size_t step = piece ? piece : data.size();
        for (size_t at = 0; at < data.size(); at += step) {
            auto r = Send(c, data.data() + at, std::min(step, data.size() - at));
            out.insert(out.end(), r.begin(), r.end());
        }
        return out;
    }
    static Bytes SettingsImage()
    {
        Sys_Param image = SysRunParam;
        image.CHData[0].Frequency = 4321.0;
        MakeRunParmHead(&image);
        Bytes b(sizeof image);
        std::memcpy(b.data(), &image, sizeof image);
        return b;
    }
};

TEST_F(FileTransferTest, SettingsImageReplacesTheSettingsHoweverTheStreamIsCut)
{
    for (size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{511}}) {
        SCOPED_TRACE(piece);
        SysRunParam.CHData[0].Frequency = 1000.0;
        // The frame of a settings image is answered twice (once at once).
        EXPECT_EQ(Upload(lan_, 128, "a.set", SettingsImage(), 0, piece), (std::vector<int32_t>{0, 0, 0, 0}));
        EXPECT_EQ(GetChFrequency(CH1), 4321.0);
    }
    // A damaged image is refused and changes nothing.
    SysRunParam.CHData[0].Frequency = 1000.0;
    Bytes bad = SettingsImage();
    bad[100] ^= 1;
    EXPECT_EQ(Upload(usb_, 512, "b.set", bad).back(), COMM_Err_FileData);
    EXPECT_EQ(GetChFrequency(CH1), 1000.0);
}

TEST_F(FileTransferTest, CheckValuesSequenceAndNames)
{
    const Bytes data(300, 0x5A);
    // Announce with a wrong DataECC.
    Bytes a = FilePacket(128, CF_ASK, 0, 300, "x.set");
    Put32(a, 8, 1);
    EXPECT_EQ(Ack(One(lan_, a)), COMM_Err_ECC);
    // A data frame with a wrong DataECC.
    EXPECT_EQ(Ack(One(lan_, FilePacket(128, CF_ASK, 0, 600, "x.set"))), 0);
    auto r = SendFrame(lan_, 128, "x.set", data, 0, 0, 0, false);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(Ack(r.back()), COMM_Err_ECC);
    // Frame 0 taken; its repeat is answered 0 and not taken again; a gap -89.
    r = SendFrame(lan_, 128, "x.set", data, 0, 0, 0);
    EXPECT_EQ(Ack(r.back()), 0);
    r = SendFrame(lan_, 128, "x.set", Bytes(300, 0x11), 0, 100, 0);
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(Ack(r.back()), 0);
    r = SendFrame(lan_, 128, "x.set", data, 0, 0, 3);
    EXPECT_EQ(Ack(r.back()), COMM_Err_LossDataFormat);
    EXPECT_EQ(lan_.State(), CS_CommandAnalysis);
    // Frame 1 completes the file: only 0x5A bytes were taken.
    r = SendFrame(lan_, 128, "x.set", data, 0, 0, 1);
    EXPECT_EQ(Ack(r.back()), 0);
    // Frames above 2 MiB are refused.
    EXPECT_EQ(Ack(One(lan_, FilePacket(128, CF_DATA | CF_ASK, 2, FILE_FRAME_MAX + 1, "x.set"))),
              COMM_Err_NotEnoughMem);
    // Names that are not plain file names.
    for (const char* name : {"../x.set", "a/b.set", "..", "a;rm.bsv", "a b.set", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, name, FM_UDISK))), COMM_Err);
    }
    // A channel above 1, an unknown kind of file for RAM.
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, "w.bsv", 0, 2))), COMM_Err_ChID);
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, "w.txt", 0))), COMM_Err);
    // A modulation wave for a channel in sweep mode.
    SetChWorkMode(CH1, 2);
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, "w.bsv", 0, 0, 1))), COMM_Err_ModWaveCannotArb);
}

TEST_F(FileTransferTest, ReadingTheSettingsRecord)
{
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_IO_READ | CF_ASK, 0, 0, "config"))), 0);
    const Bytes r = One(usb_, FilePacket(512, CF_IO_READ | CF_DATA | CF_ASK, 0, 0, "config"));
    ASSERT_EQ(r.size(), 512u + sizeof(Sys_Param));
    EXPECT_EQ(Get32(r, 8), EvenCrc(r.data() + 12, r.size() - 12));
    EXPECT_EQ(Get32(r, 24), sizeof(Sys_Param));
    EXPECT_EQ(CheckRunParm(r.data() + 512, sizeof(Sys_Param)), 1);
}

TEST_F(FileTransferTest, DiskFilesAndTheBuiltInLibrary)
{
    const Bytes data = {'h', 'e', 'l', 'l', 'o'};
    fs::create_directories(HostPath("/media/sdb1"));
    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
    std::ofstream(HostPath("/media/sdb1/a.bsv")) << "old";
    // The target exists: delete, rename, then the answer.
    auto acks = Upload(usb_, 512, "a.bsv", data, FM_UDISK);
    EXPECT_EQ(acks, (std::vector<int32_t>{0, 0}));
    EXPECT_TRUE(Send(usb_, FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "a.bsv", FM_UDISK)).empty());
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "a.bsv", FM_UDISK))), 0);
    std::ifstream got(HostPath("/media/sdb1/a.bsv"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>()), "hello");
    // The library takes a new file, never replaces or deletes one.
    fs::create_directories(HostPath(ARB_LIB_DIR));
    std::ofstream(HostPath(ARB_LIB_DIR "Sinc.bsv")) << "builtin";
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 5, "Sinc.bsv", FM_ROM))), COMM_Err);
    acks = Upload(usb_, 512, "New.bsv", data, FM_ROM);
    EXPECT_EQ(acks, (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "New.bsv", FM_ROM))), 0);
    EXPECT_TRUE(fs::exists(HostPath(ARB_LIB_DIR "New.bsv")));
    std::ifstream lib(HostPath(ARB_LIB_DIR "Sinc.bsv"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(lib)), std::istreambuf_iterator<char>()), "builtin");
}

// ---- The socket servers, with an independent peer ----

#include "App/Services.h"
#include "Communication/PCLink/SocketServer.h"
#include "platform/BoardNet.h"
#include "Utility/ConfigLAN.h"
#include "Utility/SystemPrintf.h"
#include "Utility/UpdatePackage.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A port free for TCP and UDP on loopback.
static uint16_t FreePort()
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int t = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(t, reinterpret_cast<sockaddr*>(&a), &n);
        const int u = socket(AF_INET, SOCK_DGRAM, 0);
        const bool udpFree = bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(u);
        close(t);
        if (udpFree)
            return ntohs(a.sin_port);
    }
    return 0;
}

class PcLinkServerTest : public PcLinkFixture {
protected:
    void SetUp() override
    {
        PcLinkFixture::SetUp();
        port_ = FreePort();
        ASSERT_NE(port_, 0);
        setenv("KRV_PCLINK_PORT", std::to_string(port_).c_str(), 1);
        ASSERT_EQ(BoardPcLinkPort(), port_);
        udp_ = std::thread([this] { RunUdpServer(run_); });
        tcp_ = std::thread([this] { RunTcpServer(run_); });
    }
    void TearDown() override
    {
        run_ = false;
        udp_.join();
        tcp_.join();
        unsetenv("KRV_PCLINK_PORT");
        PcLinkFixture::TearDown();
    }
    int Connect()
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        for (int i = 0; i < 200; ++i) {
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
                return fd;
            poll(nullptr, 0, 10);
        }
        close(fd);
        return -1;
    }
    static bool ReadAll(int fd, uint8_t* p, size_t n, int ms = 20000)
    {
        while (n) {
            pollfd pf{fd, POLLIN, 0};
            if (poll(&pf, 1, ms) != 1)
                return false;
            const ssize_t r = recv(fd, p, n, 0);
            if (r <= 0)
                return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    std::atomic<bool> run_{true};
    std::thread udp_, tcp_;
    uint16_t port_ = 0;
};

TEST_F(PcLinkServerTest, IndependentPeerOverLoopback)
{
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pil is not installed (tools/setup installs it)";
    // The address the discovery answer needs (none without the sandbox).
    SystemPrintf("ifconfig eth0 192.168.1.77 netmask 255.255.255.0 up");
    char ip[40] = {};
    GetSystemIP(ip, 32);
    std::printf("discovery address: \"%s\"\n", ip);
    int toPeer[2], fromPeer[2];
    ASSERT_EQ(pipe(toPeer), 0);
    ASSERT_EQ(pipe(fromPeer), 0);
    const std::string script = KRV_SOURCE_DIR "/tests/pclink_peer.py";
    const std::string port = std::to_string(port_), ipArg = std::string("ip=") + ip;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toPeer[0], 0);
        dup2(fromPeer[1], 1);
        close(toPeer[1]);
        close(fromPeer[0]);
        execl("/usr/bin/python3", "python3", script.c_str(), port.c_str(), ipArg.c_str(), nullptr);
        _exit(127);
    }
    close(toPeer[0]);
    close(fromPeer[1]);
    std::vector<int> locksAfterSilence;
    FILE* in = fdopen(fromPeer[0], "r");
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        unsigned ms = 0;
        if (std::sscanf(line, "ADVANCE %u", &ms) == 1) {
            SimClockAdvance(ms);
            if (ms > COMM_IDLE_MS)
                locksAfterSilence.push_back(GetRealKeyLock(KeyOK));
            ASSERT_EQ(write(toPeer[1], "ok\n", 3), 3);
        } else {
            std::fputs(line, stdout);
        }
    }
    std::fclose(in);
    close(toPeer[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the peer's failures are printed above";
    EXPECT_EQ(locksAfterSilence, std::vector<int>{0});
    // The frequency register write, kept through the settings file the
    // peer sent back (which leaves both outputs off, as taking over a
    // settings set does).
    pthread_mutex_lock(&param_mutex);  // the server thread changed them
    EXPECT_EQ(GetChFrequency(CH2), 1e6);
    EXPECT_EQ(GetChOnOff(CH2), 0);
    pthread_mutex_unlock(&param_mutex);
}

TEST_F(PcLinkServerTest, AnIdleClientGivesWayToTheNext)
{
    const int idle = Connect();
    ASSERT_GE(idle, 0);
    // The idle client is being served before the next one connects.
    const Bytes first = ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_Freq, 0);
    ASSERT_EQ(send(idle, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    uint8_t reply[64];
    ASSERT_TRUE(ReadAll(idle, reply, sizeof reply));
    const int next = Connect();
    ASSERT_GE(next, 0);
    ASSERT_EQ(send(next, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    SimClockAdvance(TCP_IDLE_MS);
    ASSERT_TRUE(ReadAll(next, reply, sizeof reply));
    EXPECT_EQ(Status(Bytes(reply, reply + 64)), 0);
    uint8_t c;
    EXPECT_FALSE(ReadAll(idle, &c, 1));  // dropped
    close(idle);
    close(next);
}

// tools/pclink sends an update package with the signature tools/sign-update
// made beside it: installed (its script runs, the board reboots). A package
// whose signature is another package's is refused, and the tool says so.
TEST_F(PcLinkServerTest, ToolSendsASignedUpdatePackage)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    char dir[] = "/tmp/krv-pclink-update-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir, tools = "/usr/bin/python3 " KRV_SOURCE_DIR "/tools/";
    fs::create_directories(d + "/KRV5000B-frm");
    std::ofstream(d + "/" UPDATE_SCRIPT) << "echo ran > /MyTemp/pkg-ran\n";
    const std::string make = "cd '" + d + "' && tar -czf fw.bin " UPDATE_SCRIPT " && echo >> " UPDATE_SCRIPT
                             " && tar -czf other.bin " UPDATE_SCRIPT " && " + tools + "sign-update keygen k && " +
                             tools + "sign-update install k.pub '" + HostPath("") + "' && " + tools +
                             "sign-update sign k fw.bin && cp fw.bin.sig other.bin.sig";
    ASSERT_EQ(std::system((make + " >/dev/null").c_str()), 0);
    std::atomic<int> powerCuts{0};
    pthread_mutex_lock(&param_mutex);  // the server thread calls it under the lock
    SimOnPowerCut([&] { ++powerCuts; });
    pthread_mutex_unlock(&param_mutex);
    // The tool's exit status and what it printed.
    auto pclink = [&](const std::string& pkg, std::string* said) {
        const std::string out = d + "/said";
        const int st = std::system(("KRV_PCLINK_PORT=" + std::to_string(port_) + " " + tools + "pclink update '" + d +
                                    "/" + pkg + "' 2>'" + out + "'").c_str());
        std::ifstream in(out);
        said->assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    };
    std::string said;
    EXPECT_EQ(pclink("other.bin", &said), 1);
    EXPECT_NE(said.find("invalid file"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(HostPath("/MyTemp/pkg-ran")));
    EXPECT_EQ(pclink("fw.bin", &said), 0) << said;
    // The answer comes before the script runs.
    for (int i = 0; i < 1000 && powerCuts == 0; ++i)
        poll(nullptr, 0, 10);
    EXPECT_EQ(powerCuts, 1);
    EXPECT_TRUE(fs::exists(HostPath("/MyTemp/pkg-ran")));
    fs::remove_all(d);
}
