// PC link in process: the ring buffer, the command frames and the file
// transfer, each frame built from its byte layout and each check value from
// zlib.
#include "Utility/UploadBudget.h"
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
#include "DiskLinks.h"
#include "Utility/UpdatePackage.h"
#include "platform/FaultPoint.h"
#include "platform/MediaFs.h"
#include "DiskLinks.h"
#include "FolderFiles.h"
#include "StdoutCapture.h"
#include "PcLinkFixture.h"
#include "StdoutCapture.h"
#include "platform/BoardFs.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"
#include "Utility/StorageMedia.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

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

TEST_F(PcLinkTest, SerialNumberWritesAnswerWhatWasDone)
{
    const char good[] = "SN-20261216";
    EXPECT_EQ(Status(One(usb_, Frame(COMM_CMD_WRITE_PARAM, 0, eRM_SN_STRING, good, sizeof good))), COMM_OK);
    EXPECT_STREQ(GetSerialNumber(), good);
    for (const char* bad : {"12$(reboot)", "a b", "x;y"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Status(One(usb_, Frame(COMM_CMD_WRITE_PARAM, 0, eRM_SN_STRING, bad, std::strlen(bad) + 1))),
                  COMM_Err_CMD);
        EXPECT_STREQ(GetSerialNumber(), good);
    }
}

// The channel copy is an action with no value to read back: done, it
// answers 0.
TEST_F(PcLinkTest, ChannelCopyAnswersDone)
{
    SetChFrequency(CH1, 1234);
    const Bytes r = One(usb_, ValueFrame(COMM_CMD_WRITE_PARAM, 0, eRM_Copy, 0));
    EXPECT_EQ(Status(r), COMM_OK);
    EXPECT_EQ(GetChFrequency(CH2), 1234);
}

// A serial number that cannot be saved (the calibration file cannot be
// written) is refused and the previous one kept.
TEST_F(PcLinkTest, SerialNumberThatCannotBeSavedIsRefused)
{
    const char first[] = "SN-1", second[] = "SN-2";
    ASSERT_EQ(Status(One(usb_, Frame(COMM_CMD_WRITE_PARAM, 0, eRM_SN_STRING, first, sizeof first))), COMM_OK);
    FaultArm(FaultSite::FileStep, FaultKind::FailOnce, 1);
    StdoutCapture out;
    EXPECT_EQ(Status(One(usb_, Frame(COMM_CMD_WRITE_PARAM, 0, eRM_SN_STRING, second, sizeof second))), COMM_Err);
    EXPECT_NE(out.Take().find("SaveCalData: writing /AppData/LocalN.cal failed"), std::string::npos);
    EXPECT_STREQ(GetSerialNumber(), first);
    EXPECT_STREQ(GetSysSN(CH1), first);
}

// The calibration steps that write (the save, the clearing) answer an error
// when the board cannot take the write: a full board, a file that cannot be
// removed; the save's answer waits for its folder's flush.
TEST_F(PcLinkTest, CalibrationWritesThatFailAreAnsweredAsFailed)
{
    const std::string cal = HostPath("/AppData/LocalN.cal");
    auto calFile = [&] {
        std::ifstream in(cal, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    FaultArm(FaultSite::FileStep, FaultKind::FailOnce, 0);
    ASSERT_EQ(Status(One(usb_, Frame(COMM_CMD_SYNC, 0, 0, "\x03", 1))), COMM_OK);
    const int steps = FaultPassed(FaultSite::FileStep);
    const struct {
        const char* what;
        FaultKind kind;
        int at;
        bool fileNew;  // the file holds the new tables all the same
    } saves[] = {
        {"full board", FaultKind::Full, 1, false},
        {"folder flush failed", FaultKind::FailOnce, steps, true},
    };
    for (const auto& s : saves) {
        SCOPED_TRACE(s.what);
        const std::string before = calFile();
        CalTablBuff[CH1].DC_CAL[0].A = 0.25 + s.at;  // tables the file does not hold yet
        FaultArm(FaultSite::FileStep, s.kind, s.at);
        StdoutCapture out;
        EXPECT_EQ(Status(One(usb_, Frame(COMM_CMD_SYNC, 0, 0, "\x03", 1))), COMM_Err);
        EXPECT_NE(out.Take().find("SaveCalData: writing /AppData/LocalN.cal failed"), std::string::npos);
        EXPECT_EQ(calFile() != before, s.fileNew);
    }
    // Clearing: a calibration file that cannot be removed (a folder there).
    fs::remove(cal);
    fs::create_directories(cal + "/x");
    StdoutCapture out;
    EXPECT_EQ(Status(One(usb_, Frame(COMM_CMD_SYNC, 0, 0, "\x06", 1))), COMM_Err);
    fs::remove_all(cal);
    EXPECT_EQ(Status(One(usb_, Frame(COMM_CMD_SYNC, 0, 0, "\x06", 1))), COMM_OK);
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
    // A base-wave number that names no wave (beyond an int too: the
    // peer's double) is refused, and the wave stays as it was.
    const uint8_t wave = GetChBaseWave(CH1);
    for (double w : {5e303, -1e10, 9.0}) {
        SCOPED_TRACE(w);
        EXPECT_EQ(Status(One(usb_, ValueFrame(COMM_CMD_WRITE_FPGA_REG, 0, eRM_BaseWave, w))), COMM_Err_CMD);
        EXPECT_EQ(ReplyValue(One(usb_, ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_BaseWave, 0))), wave);
    }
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
        StdoutCapture out;
        EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, name, FM_UDISK))), COMM_Err);
        EXPECT_EQ(out.Take(), "[usb-WARN]:file name refused\r\n");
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
    // Nothing else is read: refused in the answer.
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_IO_READ | CF_ASK, 0, 0, "Sinc.bsv"))), COMM_Err);
}

TEST_F(FileTransferTest, UploadsToTheDiskThroughLinksLeadNowhere)
{
    using namespace disklinks;
    fs::create_directories(HostPath("/media/sdb1"));
    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
    MarkMounted("/media/sdb1");
    const auto before = BoardFiles(root_);
    const Bytes key(64, 'a');
    for (const char* planted : {"k.bsvT", "k.bsv"}) {
        for (const LinkKind& k : kFileLinks) {
            SCOPED_TRACE(std::string(planted) + ": " + k.what);
            fs::remove(HostPath("/media/sdb1/k.bsvT"));
            fs::remove(HostPath("/media/sdb1/k.bsv"));
            Plant(HostPath(std::string("/media/sdb1/") + planted), k);
            Upload(usb_, 512, "k.bsv", key, FM_UDISK);
            for (int i = 0; i < 3; ++i)
                Send(usb_, FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "k.bsv", FM_UDISK));
            EXPECT_EQ(BoardFiles(root_), before);
            EXPECT_FALSE(fs::exists(fs::symlink_status(HostPath("/AppData/UpdateKeys.pub"))));
        }
    }
    // A link at the name the old firmware received into is no part of an
    // upload: it stays as it is, and the upload lands on the disk.
    Plant(HostPath("/media/sdb1/k.bsvT"), kFileLinks[0]);
    fs::remove(HostPath("/media/sdb1/k.bsv"));
    EXPECT_EQ(Upload(usb_, 512, "k.bsv", key, FM_UDISK), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(fs::file_size(HostPath("/media/sdb1/k.bsv")), key.size());
    EXPECT_TRUE(fs::is_symlink(HostPath("/media/sdb1/k.bsvT")));
    EXPECT_EQ(BoardFiles(root_), before);
}

TEST_F(FileTransferTest, UploadsThatCannotFitOrDoNotFinishLeaveNoFile)
{
    fs::create_directories(HostPath("/media/sdb1"));
    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
    MarkMounted("/media/sdb1");
    // Refused from the announced size, before any byte is written: more
    // than the disk holds (where the host's disk is small enough to say),
    // an update package above its cap.
    const long long room = MediumFreeBytes("/media/sdb1/");
    ASSERT_GT(room, 0);
    if (room < 0xFFFFFFFFll) {
        const uint32_t big = static_cast<uint32_t>(room + 1);
        EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, big, "big.bsv", FM_UDISK))), COMM_Err_NotEnoughMem);
        EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_DATA | CF_ASK, 0, 10, "big.bsv", FM_UDISK))), COMM_Err);
    }
    EXPECT_EQ(Ack(One(lan_, FilePacket(128, CF_ASK, 0, UPDATE_MAX_BYTES + 65, "fw.bin", FM_ROM))),
              COMM_Err_NotEnoughMem);
    EXPECT_EQ(Ack(One(lan_, FilePacket(128, CF_DATA | CF_ASK, 0, 10, "fw.bin", FM_ROM))), COMM_Err);
    EXPECT_TRUE(fs::is_empty(HostPath("/media/sdb1")));
    EXPECT_EQ(FolderFiles(HostPath("/MyTemp")).count("fw.bin"), 0u);
    // A transfer that stops after a frame: its received file goes when the
    // peer goes, or when the next file is announced.
    const Bytes half(5, 'h');
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how ? "next announce" : "peer gone");
        EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, "k.bsv", FM_UDISK))), 0);
        const auto r = SendFrame(usb_, 512, "k.bsv", half, FM_UDISK, 0, 0);
        ASSERT_FALSE(r.empty());
        EXPECT_EQ(Ack(r.back()), 0);
        EXPECT_EQ(std::distance(fs::directory_iterator(HostPath("/media/sdb1")), fs::directory_iterator()), 1);
        if (how)
            EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, "m.bsv", FM_UDISK))), 0);
        else
            usb_.Reset();
        EXPECT_TRUE(fs::is_empty(HostPath("/media/sdb1")));
    }
    usb_.Reset();
    EXPECT_TRUE(fs::is_empty(HostPath("/media/sdb1")));
}

TEST_F(FileTransferTest, DiskFilesAndTheBuiltInLibrary)
{
    const Bytes data = {'h', 'e', 'l', 'l', 'o'};
    fs::create_directories(HostPath("/media/sdb1"));
    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
    MarkMounted("/media/sdb1");
    std::ofstream(HostPath("/media/sdb1/a.bsv")) << "old";
    // The target exists: the new file takes its place at the first finish,
    // which is answered; a repeated finish is answered the same.
    auto acks = Upload(usb_, 512, "a.bsv", data, FM_UDISK);
    EXPECT_EQ(acks, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "a.bsv", FM_UDISK))), 0);
    std::ifstream got(HostPath("/media/sdb1/a.bsv"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>()), "hello");
    EXPECT_EQ(std::distance(fs::directory_iterator(HostPath("/media/sdb1")), fs::directory_iterator()), 1);
    // The library takes a new file, never replaces or deletes one.
    fs::create_directories(HostPath(ARB_LIB_DIR));
    std::ofstream(HostPath(ARB_LIB_DIR "Sinc.bsv")) << "builtin";
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 5, "Sinc.bsv", FM_ROM))), COMM_Err);
    acks = Upload(usb_, 512, "New.bsv", data, FM_ROM);
    EXPECT_EQ(acks, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(fs::exists(HostPath(ARB_LIB_DIR "New.bsv")));
    std::ifstream lib(HostPath(ARB_LIB_DIR "Sinc.bsv"));
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(lib)), std::istreambuf_iterator<char>()), "builtin");
}

TEST_F(FileTransferTest, AReplacementCutAfterAnyPacketLeavesTheOldFileOrTheNew)
{
    fs::create_directories(HostPath("/media/sdb1"));
    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
    MarkMounted("/media/sdb1");
    const Bytes first(700, 'n'), second(300, 'm');
    const std::map<std::string, std::string> before = {{"r.bsv", "old"}},
                                             after = {{"r.bsv", std::string(700, 'n') + std::string(300, 'm')}};
    auto frame = [](uint32_t seq, const Bytes& data) {
        Bytes p = FilePacket(512, CF_DATA | CF_ASK, seq, static_cast<uint32_t>(data.size()), "r.bsv", FM_UDISK);
        Put32(p, 8, EvenCrc(data.data(), data.size(), PacketCrc(p)));
        return p;
    };
    // The replacement's packets in order, each frame's data in two pieces.
    const std::vector<Bytes> packets = {
        FilePacket(512, CF_ASK, 0, 1000, "r.bsv", FM_UDISK),
        frame(0, first), Bytes(first.begin(), first.begin() + 500), Bytes(first.begin() + 500, first.end()),
        frame(1, second), second,
        FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "r.bsv", FM_UDISK),
    };
    for (size_t cut = 0; cut <= packets.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::ofstream(HostPath("/media/sdb1/r.bsv")) << "old";
        std::vector<int32_t> acks;
        StdoutCapture out;
        for (size_t i = 0; i < cut; ++i)
            for (const Bytes& r : Send(usb_, packets[i]))
                acks.push_back(Ack(r));
        usb_.Reset();  // the peer goes away
        const bool received = cut > 3 && cut < packets.size();  // a frame was written
        EXPECT_EQ(out.Take().find("unfinished /media/sdb1/" MEDIUM_TEMP_PREFIX) != std::string::npos, received);
        EXPECT_EQ(FolderFiles(HostPath("/media/sdb1")), cut == packets.size() ? after : before);
        EXPECT_EQ(std::count(acks.begin(), acks.end(), 0), static_cast<long>(acks.size()));
    }
}

TEST_F(FileTransferTest, ADiskPulledDuringAnUploadGetsNothingOfItAndNeitherDoesTheBoard)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox for the disk's mount";
    const std::string usb = HostPath("/.sim/usb/sdb1/");
    fs::create_directories(usb);
    std::ofstream(usb + "r.bsv") << "old";
    ASSERT_EQ(SimUsbAttach("sdb1"), 0);
    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
    const Bytes first(700, 'n'), second(300, 'm');
    auto frame = [](uint32_t seq, const Bytes& data) {
        Bytes p = FilePacket(512, CF_DATA | CF_ASK, seq, static_cast<uint32_t>(data.size()), "r.bsv", FM_UDISK);
        Put32(p, 8, EvenCrc(data.data(), data.size(), PacketCrc(p)));
        return p;
    };
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 1000, "r.bsv", FM_UDISK))), 0);
    Send(usb_, frame(0, first));
    EXPECT_EQ(Ack(One(usb_, first)), 0);
    ASSERT_EQ(SimUsbDetach("sdb1"), 0);  // pulled
    StdoutCapture out;
    EXPECT_TRUE(Send(usb_, frame(1, second)).empty());
    EXPECT_EQ(Ack(One(usb_, second)), COMM_Err_Medium) << "the frame's answer";
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "r.bsv", FM_UDISK))), COMM_Err)
        << "the transfer ended";
    usb_.Reset();
    EXPECT_NE(out.Take().find("no directory for the received file"), std::string::npos);
    EXPECT_TRUE(FolderFiles(HostPath("/media/sdb1")).empty()) << "the mount point's own folder";
    EXPECT_EQ(FolderFiles(usb)["r.bsv"], "old");
    // The next insert works, and takes the next upload.
    ASSERT_EQ(SimUsbAttach("sdb1"), 0);
    EXPECT_EQ(Upload(usb_, 512, "r.bsv", second, FM_UDISK), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(FolderFiles(usb)["r.bsv"], std::string(300, 'm'));
    // Pulled after the last frame: the finish is answered so.
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 700, "r.bsv", FM_UDISK))), 0);
    Send(usb_, frame(0, first));
    EXPECT_EQ(Ack(One(usb_, first)), 0);
    EXPECT_EQ(SimUsbDetach("sdb1"), 0);
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "r.bsv", FM_UDISK))), COMM_Err_Medium);
    usb_.Reset();
    EXPECT_EQ(FolderFiles(usb)["r.bsv"], std::string(300, 'm'));
}

// An announcement for a medium that is not there is refused in its answer
// (-90), whichever medium and packet size (USB 512, TCP 128), and whether or
// not an answer was asked for: nothing is written, nothing of a budget held,
// and the transfer's packets after it are refused.
TEST_F(FileTransferTest, AnAnnouncementForAnAbsentMediumIsRefusedInItsAnswer)
{
    struct Case {
        const char* what;
        const char* name;
        uint8_t medium;
        std::function<void()> absent;
    };
    const std::vector<Case> cases = {
        {"no USB disk", "k.bsv", FM_UDISK, [] {}},
        {"no TF card (the disk's folder)", "k.bsv", FM_TF, [] {}},
        {"a disk's folder not mounted", "k.bsv", FM_UDISK,
         [this] {
             fs::create_directories(HostPath("/media/sdb1"));
             std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
         }},
        {"no library folder", "k.bsv", FM_ROM, [this] { fs::remove_all(HostPath(ARB_LIB_DIR)); }},
        {"no update folder", "fw.bin", FM_RAM, [this] { fs::remove_all(HostPath(UPDATE_RX_DIR)); }},
        {"an unknown medium", "k.bsv", 4, [] {}},
    };
    for (const Case& c : cases) {
        c.absent();
        const auto before = disklinks::BoardFiles(root_);
        for (CComm* link : {&usb_, &lan_}) {
            const uint32_t pkg = link == &usb_ ? 512 : 128;
            for (uint32_t flags : {uint32_t{CF_ASK}, uint32_t{CF_CMD}}) {
                SCOPED_TRACE(std::string(c.what) + ", packets of " + std::to_string(pkg) + ", flags " +
                             std::to_string(flags));
                StdoutCapture out;
                EXPECT_EQ(Ack(One(*link, FilePacket(pkg, flags, 0, 5, c.name, c.medium))), COMM_Err_Medium);
                EXPECT_NE(out.Take().find("no medium"), std::string::npos);
                EXPECT_EQ(UploadReservations(kLibraryUploadCap), 0u);
                EXPECT_EQ(Ack(One(*link, FilePacket(pkg, CF_DATA | CF_ASK, 0, 5, c.name, c.medium))), COMM_Err);
                EXPECT_EQ(Ack(One(*link, FilePacket(pkg, CF_DATA_FIN | CF_ASK, 0, 0, c.name, c.medium))), COMM_Err);
                EXPECT_EQ(disklinks::BoardFiles(root_), before);
            }
        }
    }
}

// The packets of a transfer go where its announcement's checks were made:
// a data frame and finish that name another medium and file (the library)
// after a settings image was announced for RAM load the image, and the
// library gets no file past its cap.
TEST_F(FileTransferTest, ATransferKeepsTheMediumAndNameItWasAnnouncedFor)
{
    fs::create_directories(HostPath(ARB_LIB_DIR));
    const auto before = disklinks::BoardFiles(root_);
    SysRunParam.CHData[0].Frequency = 1000.0;
    const Bytes image = SettingsImage();
    std::vector<int32_t> acks;
    for (const Bytes& r : Send(lan_, FilePacket(128, CF_ASK, 0, static_cast<uint32_t>(image.size()), "a.set")))
        acks.push_back(Ack(r));
    for (const Bytes& r : SendFrame(lan_, 128, "b.bsv", image, FM_ROM, 0, 0))
        acks.push_back(Ack(r));
    for (const Bytes& r : Send(lan_, FilePacket(128, CF_DATA_FIN | CF_ASK, 0, 0, "b.bsv", FM_ROM)))
        acks.push_back(Ack(r));
    EXPECT_EQ(acks, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(GetChFrequency(CH1), 4321.0);
    EXPECT_EQ(disklinks::BoardFiles(root_), before);
}

// The disk pulled at the point where the upload takes the disk's folder,
// just after it checked that the disk is mounted: at the first frame's file,
// at the finish's rename. Neither is answered done, nothing lands in the
// mount point's own folder, and the disk keeps its old file (and at most the
// part a cut leaves, removed when the disk is taken into use again).
TEST_F(FileTransferTest, ADiskPulledAsTheUploadTakesItsFolderGetsNothingInItsMountPoint)
{
    const std::string pulled = HostPath("/.sim/pulled/sdb1");
    const Bytes data(700, 'n');
    for (const bool atFinish : {false, true}) {
        SCOPED_TRACE(atFinish ? "at the finish" : "at the first frame");
        fs::remove_all(pulled);
        fs::remove_all(HostPath("/media/sdb1"));
        fs::create_directories(HostPath("/media/sdb1"));
        std::ofstream(HostPath("/media/sdb1/r.bsv")) << "old";
        MarkMounted("/media/sdb1");
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
        auto pullAtTheFolder = [&] {
            FaultArmAction(FaultSite::MediumFolder, 1, [&] { PullDisk("/media/sdb1", pulled); });
        };
        EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 700, "r.bsv", FM_UDISK))), 0);
        if (!atFinish)
            pullAtTheFolder();
        const std::vector<Bytes> frameAcks = SendFrame(usb_, 512, "r.bsv", data, FM_UDISK, 0, 0);
        ASSERT_EQ(frameAcks.size(), 1u);
        EXPECT_EQ(Ack(frameAcks[0]), atFinish ? 0 : COMM_Err);
        if (atFinish) {
            pullAtTheFolder();
            EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "r.bsv", FM_UDISK))), COMM_Err);
        }
        usb_.Reset();
        EXPECT_TRUE(fs::is_empty(HostPath("/media/sdb1"))) << "the mount point's own folder";
        auto onDisk = FolderFiles(pulled);
        EXPECT_EQ(onDisk["r.bsv"], "old");
        for (const auto& f : onDisk)
            EXPECT_TRUE(f.first == "r.bsv" || IsMediumTempName(f.first.c_str())) << f.first;
    }
}

TEST_F(FileTransferTest, TheLibraryTakesUploadsUpToItsCapAndKeepsItsOtherFiles)
{
    const std::string lib = HostPath(ARB_LIB_DIR);
    fs::create_directories(lib);
    const Bytes data(10, 'w');
    // "A" after "AT": the upload of one name never touches another's file.
    EXPECT_EQ(Upload(usb_, 512, "AT", data, FM_ROM), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(Upload(lan_, 128, "A", Bytes(4, 'a'), FM_ROM), (std::vector<int32_t>{0, 0, 0}));
    auto files = FolderFiles(lib);
    EXPECT_EQ(files["AT"], std::string(10, 'w'));
    EXPECT_EQ(files["A"], "aaaa");
    // Bytes: the library's files and the announced one within the cap.
    unsigned long long bytes = 0;
    for (const auto& f : files)
        bytes += f.second.size();
    const uint32_t left = static_cast<uint32_t>(ARB_LIB_MAX_BYTES - bytes);
    StdoutCapture out;
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, left + 1, "big.bsv", FM_ROM))), COMM_Err_NotEnoughMem);
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_DATA | CF_ASK, 0, 10, "big.bsv", FM_ROM))), COMM_Err);
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 0xFFFFFFFFu, "huge.bsv", FM_ROM))), COMM_Err_NotEnoughMem);
    // Files: up to the cap.
    for (size_t n = files.size(); n < ARB_LIB_MAX_FILES; ++n)
        std::ofstream(lib + "f" + std::to_string(n) + ".bsv") << "x";
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, "one.bsv", FM_ROM))), COMM_Err_NotEnoughMem);
    fs::remove(lib + "A");
    EXPECT_EQ(Upload(usb_, 512, "one.bsv", data, FM_ROM), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(FolderFiles(lib).size(), ARB_LIB_MAX_FILES);
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, "two.bsv", FM_ROM))), COMM_Err_NotEnoughMem);
    const std::string said = out.Take();
    size_t full = 0;
    for (size_t at = 0; (at = said.find("the wave library is full", at)) != std::string::npos; ++at)
        ++full;
    EXPECT_EQ(full, 4u) << said;
}

// Uploads announced at once over both transports share the library's cap
// from their announcement to their end: at one file below the cap only the
// first announced is taken, and two uploads of 90 MiB do not both fit.
TEST_F(FileTransferTest, UploadsAnnouncedAtOnceShareTheLibrarysCap)
{
    const std::string lib = HostPath(ARB_LIB_DIR);
    fs::create_directories(lib);
    const size_t had = FolderFiles(lib).size();
    for (size_t n = had; n + 1 < ARB_LIB_MAX_FILES; ++n)
        std::ofstream(lib + "f" + std::to_string(n) + ".bsv") << "x";
    const Bytes data(10, 'w');
    StdoutCapture out;
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, 10, "u.bsv", FM_ROM))), COMM_OK);
    EXPECT_EQ(Ack(One(lan_, FilePacket(128, CF_ASK, 0, 10, "l.bsv", FM_ROM))), COMM_Err_NotEnoughMem);
    EXPECT_EQ(UploadReservations(kLibraryUploadCap), 1u);
    for (const Bytes& r : SendFrame(usb_, 512, "u.bsv", data, FM_ROM, 0, 0))
        EXPECT_EQ(Ack(r), COMM_OK);
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_DATA_FIN | CF_ASK, 0, 0, "u.bsv", FM_ROM))), COMM_OK);
    EXPECT_EQ(FolderFiles(lib).size(), ARB_LIB_MAX_FILES) << "exactly the cap";
    EXPECT_EQ(UploadReservations(kLibraryUploadCap), 0u) << "the stored file counts for itself";
    EXPECT_EQ(Ack(One(lan_, FilePacket(128, CF_ASK, 0, 10, "l.bsv", FM_ROM))), COMM_Err_NotEnoughMem);

    // Bytes: the fillers go; one 90 MiB upload announced holds its bytes
    // until its peer goes away.
    for (size_t n = had; n + 1 < ARB_LIB_MAX_FILES; ++n)
        fs::remove(lib + "f" + std::to_string(n) + ".bsv");
    const uint32_t big = 90u << 20;
    EXPECT_EQ(Ack(One(lan_, FilePacket(128, CF_ASK, 0, big, "a.bsv", FM_ROM))), COMM_OK);
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, big, "b.bsv", FM_ROM))), COMM_Err_NotEnoughMem);
    lan_.Reset();
    EXPECT_EQ(UploadReservations(kLibraryUploadCap), 0u);
    EXPECT_EQ(Ack(One(usb_, FilePacket(512, CF_ASK, 0, big, "b.bsv", FM_ROM))), COMM_OK);
    usb_.Reset();
    EXPECT_NE(out.Take().find("the wave library is full"), std::string::npos);
}

// ---- The socket servers, with an independent peer ----

#include "Communication/PCLink/SocketServer.h"
#include "platform/BoardNet.h"
#include "common/Crc.h"
#include "platform/NetDevice.h"
#include "Utility/ConfigLAN.h"
#include "platform/SystemPrintf.h"
#include "PcLinkPort.h"
#include "Utility/UpdatePackage.h"

#include <arpa/inet.h>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class PcLinkServerTest : public PcLinkFixture {
protected:
    void SetUp() override
    {
        PcLinkFixture::SetUp();
        held_ = std::make_unique<HeldPcLinkPort>();
        port_ = held_->port();
        ASSERT_NE(port_, 0);
        ASSERT_EQ(BoardPcLinkPort(), port_);
        udp_ = std::thread([this] { RunUdpServer(run_); });
        tcp_ = std::thread([this] { RunTcpServer(run_); });
        ASSERT_TRUE(held_->WaitListening());
    }
    void TearDown() override
    {
        run_ = false;
        udp_.join();
        tcp_.join();
        held_.reset();
        PcLinkFixture::TearDown();
    }
    // rcvbuf: a receive buffer of that size (0: the system's).
    int Connect(int rcvbuf = 0)
    {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (rcvbuf)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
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
    // Waits until the server has accepted every connection made so far.
    void WaitAccepted() const
    {
        tcp_info info{};
        socklen_t n = sizeof info;
        for (int i = 0; i < 2000; ++i) {
            if (getsockopt(held_->tcp(), IPPROTO_TCP, TCP_INFO, &info, &n) == 0 && info.tcpi_unacked == 0)
                return;  // a listening socket's tcpi_unacked: connections not yet accepted
            poll(nullptr, 0, 5);
        }
        ADD_FAILURE() << info.tcpi_unacked << " connections not accepted";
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
    // The waiting client next is served; the one that gave way is dropped.
    void ExpectServedInsteadOf(int next, int dropped)
    {
        uint8_t reply[64];
        ASSERT_TRUE(ReadAll(next, reply, sizeof reply));
        EXPECT_EQ(Status(Bytes(reply, reply + 64)), 0);
        uint8_t c;
        EXPECT_FALSE(ReadAll(dropped, &c, 1));
        close(dropped);
        close(next);
    }
    std::atomic<bool> run_{true};
    std::thread udp_, tcp_;
    std::unique_ptr<HeldPcLinkPort> held_;
    uint16_t port_ = 0;
};

TEST_F(PcLinkServerTest, IndependentPeerOverLoopback)
{
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pil is not installed (tools/setup installs it)";
    // The address the discovery answer needs, read from the interface.
    SystemPrintf("ifconfig eth0 192.168.1.77 netmask 255.255.255.0 up");
    in_addr addr{};
    char ip[40] = {};
    if (NetIfGetIpv4("eth0", NetIfAddress, &addr) == 0 && addr.s_addr)
        inet_ntop(AF_INET, &addr, ip, sizeof ip);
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
    ParamLock guard;  // the server thread changed them
    EXPECT_EQ(GetChFrequency(CH2), 1e6);
    EXPECT_EQ(GetChOnOff(CH2), 0);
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
    ExpectServedInsteadOf(next, idle);
}

// Discovery: the answer names the port served; a flood of requests gets a
// few answers a second, and no tool runs for any of them.
TEST_F(PcLinkServerTest, DiscoveryAdvertisesItsPortAndAnswersAFewTimesASecond)
{
    Bytes req(UDP_REQUEST_BYTES, 0);
    Put16(req, 0, CMD_HEAD);
    req[4] = UDP_QUERY_IP;
    std::memcpy(req.data() + 10, UDP_QUERY, sizeof UDP_QUERY);
    Put16(req, 2, Crc16(req.data() + 4, req.size() - 4, 0));
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port_);
    SimShellJournalClear();
    // The first answer (the responder may still be starting).
    uint8_t ans[UDP_ANSWER_BYTES + 1];
    ssize_t n = -1;
    for (int i = 0; i < 100 && n < 0; ++i) {
        sendto(fd, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) == 1)
            n = recv(fd, ans, sizeof ans, 0);
    }
    ASSERT_EQ(n, static_cast<ssize_t>(UDP_ANSWER_BYTES));
    const std::string text(reinterpret_cast<char*>(ans + 8));
    EXPECT_EQ(text.rfind("#N:TWX-Q#C:SG#P:" + std::to_string(port_), 0), 0u) << text;
    // A flood within one window.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i)
        sendto(fd, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int answers = 0;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 300) == 1 && recv(fd, ans, sizeof ans, 0) > 0)
        ++answers;
    const auto secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(answers, 1);
    EXPECT_LE(answers, UDP_ANSWERS_PER_WINDOW * (1 + static_cast<int>(secs)));
    for (const SimShellEntry& e : SimShellJournal())
        ADD_FAILURE() << "a tool ran: " << e.cmd;
    close(fd);
}

// A client that sends a byte now and then but no whole frame gives way to
// a waiting one all the same; meanwhile the server sleeps in poll.
TEST_F(PcLinkServerTest, NoWholeFrameGivesWayAndWaitingDoesNotSpin)
{
    const int slow = Connect();
    ASSERT_GE(slow, 0);
    const Bytes frame = ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_Freq, 0);
    uint8_t reply[64];
    ASSERT_EQ(send(slow, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    ASSERT_TRUE(ReadAll(slow, reply, sizeof reply));
    const int next = Connect();
    ASSERT_GE(next, 0);
    ASSERT_EQ(send(next, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    // One client served, one waiting: the server thread uses next to no CPU.
    clockid_t cpu;
    ASSERT_EQ(pthread_getcpuclockid(tcp_.native_handle(), &cpu), 0);
    auto cpuMs = [&] {
        timespec t{};
        clock_gettime(cpu, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    const double before = cpuMs();
    poll(nullptr, 0, 500);
    EXPECT_LT(cpuMs() - before, 100.0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(send(slow, frame.data(), 1, 0), 1);
        SimClockAdvance(TCP_IDLE_MS * 3 / 5);
    }
    ExpectServedInsteadOf(next, slow);
}

// Connections that trickle bytes (0xAA, never a whole frame) delay no one:
// a client connected after them, and so read after them, is answered while
// no time passes. Each is closed once TCP_FRAME_MS have passed since its
// first byte, and the next ones fare the same.
TEST_F(PcLinkServerTest, TricklingConnectionsDelayNoClientAndAreClosedInTime)
{
    const Bytes frame = ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_Freq, 0);
    const uint8_t aa = 0xAA;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<int> trickling;
        for (int i = 0; i < 8; ++i) {
            trickling.push_back(Connect());
            ASSERT_GE(trickling.back(), 0);
            ASSERT_EQ(send(trickling.back(), &aa, 1, 0), 1);
        }
        WaitAccepted();
        const int client = Connect();
        ASSERT_GE(client, 0);
        ASSERT_EQ(send(client, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
        uint8_t reply[64];
        ASSERT_TRUE(ReadAll(client, reply, sizeof reply));
        EXPECT_EQ(Status(Bytes(reply, reply + 64)), 0);
        close(client);
        SimClockAdvance(TCP_FRAME_MS - 1);
        for (int fd : trickling)
            ASSERT_EQ(send(fd, &aa, 1, MSG_NOSIGNAL), 1);
        SimClockAdvance(1);
        for (int fd : trickling) {
            uint8_t c;
            EXPECT_FALSE(ReadAll(fd, &c, 1)) << "still open";
            close(fd);
        }
    }
}

// The client served is held to the same time for each frame it begins,
// whether or not another waits: a frame whole within TCP_FRAME_MS of its
// first byte is answered, one that is not closes the connection. (A whole
// frame and the start of the next go in one send: its reply shows both
// were read.)
TEST_F(PcLinkServerTest, AFrameTheClientBeginsMustBeWholeInTime)
{
    const Bytes frame = ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_Freq, 0);
    Bytes oneAndABit = frame;
    oneAndABit.insert(oneAndABit.end(), frame.begin(), frame.begin() + 10);
    const int fd = Connect();
    ASSERT_GE(fd, 0);
    uint8_t reply[64];
    for (uint32_t late : {TCP_FRAME_MS - 1, TCP_FRAME_MS}) {
        SCOPED_TRACE(late);
        ASSERT_EQ(send(fd, oneAndABit.data(), oneAndABit.size(), 0), static_cast<ssize_t>(oneAndABit.size()));
        ASSERT_TRUE(ReadAll(fd, reply, sizeof reply));
        SimClockAdvance(late);
        if (late < TCP_FRAME_MS) {
            ASSERT_EQ(send(fd, frame.data() + 10, frame.size() - 10, 0), static_cast<ssize_t>(frame.size() - 10));
            ASSERT_TRUE(ReadAll(fd, reply, sizeof reply)) << "the frame was whole in time";
            EXPECT_EQ(Status(Bytes(reply, reply + 64)), 0);
        } else {
            EXPECT_FALSE(ReadAll(fd, reply, 1)) << "still open";
        }
    }
    close(fd);
}

// Every waiting place held by connections that send nothing: a new client
// takes the place of one of them and is served, and only that one is closed.
TEST_F(PcLinkServerTest, ANewClientTakesThePlaceOfOneWithoutAFrame)
{
    std::vector<int> silent;
    for (int i = 0; i < TCP_CONNECTIONS - 1; ++i) {
        silent.push_back(Connect());
        ASSERT_GE(silent.back(), 0);
        WaitAccepted();
    }
    const int client = Connect();
    ASSERT_GE(client, 0);
    const Bytes frame = ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_Freq, 0);
    ASSERT_EQ(send(client, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    uint8_t reply[64];
    ASSERT_TRUE(ReadAll(client, reply, sizeof reply));
    // Its place was taken before it was accepted.
    int closed = 0;
    for (int fd : silent) {
        pollfd p{fd, POLLIN, 0};
        closed += poll(&p, 1, 0) == 1;
        close(fd);
    }
    EXPECT_EQ(closed, 1);
    close(client);
}

// A client that asks for screen captures and never reads them: the server
// sends outside param_mutex, which others keep taking, and drops the client
// once a send times out; the next client is served.
TEST_F(PcLinkServerTest, APeerThatDoesNotReadHoldsNothing)
{
    const int stuck = Connect(4096);
    ASSERT_GE(stuck, 0);
    const char bmp[] = "bmp";
    const Bytes screen = Frame(COMM_CMD_READ_SCREEN, 0, 0, bmp, sizeof bmp);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(send(stuck, screen.data(), screen.size(), MSG_NOSIGNAL), static_cast<ssize_t>(screen.size())) << std::strerror(errno);
    // For two seconds the lock is always to be had within half a second.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
        ASSERT_TRUE(ParamLock(std::chrono::milliseconds(500)).owns_lock()) << "the server holds param_mutex";
        poll(nullptr, 0, 20);
    }
    const int next = Connect();
    ASSERT_GE(next, 0);
    const Bytes frame = ValueFrame(COMM_CMD_READ_PARAM, 0, eRM_Freq, 0);
    ASSERT_EQ(send(next, frame.data(), frame.size(), 0), static_cast<ssize_t>(frame.size()));
    uint8_t reply[64];
    EXPECT_TRUE(ReadAll(next, reply, sizeof reply));
    close(stuck);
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
    SimOnPowerCut([&] { ++powerCuts; });  // run on the server thread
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
    // A key in a folder that does not exist: one line naming the folder.
    const int st = std::system((tools + "sign-update keygen '" + d + "/none/k' 2>'" + d + "/said'").c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
    std::ifstream in(d + "/said");
    said.assign(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(said, "sign-update: no folder " + d + "/none for the key " + d + "/none/k\n");
    fs::remove_all(d);
}

// tools/pclink names every refusal as the README's table of statuses does,
// and an upload refused at its announcement over TCP (an update package
// with no folder to receive it) fails with that name.
TEST_F(PcLinkServerTest, ToolNamesEachRefusalAsTheReadmeDoes)
{
    std::map<int, std::string> readme, tool;
    std::ifstream doc(KRV_SOURCE_DIR "/README.md");
    for (std::string line; std::getline(doc, line);) {
        int status = 0;
        char name[64];
        if (std::sscanf(line.c_str(), "| %d | %63[^|]|", &status, name) == 2 && status < 0) {
            std::string n = name;
            n.erase(n.find_last_not_of(' ') + 1);
            readme[status] = n;
        }
    }
    EXPECT_EQ(readme.size(), 10u);
    const char* const dump =
        "/usr/bin/python3 -c 'import importlib.machinery as m, importlib.util as u\n"
        "l = m.SourceFileLoader(\"pclink\", \"" KRV_SOURCE_DIR "/tools/pclink\")\n"
        "t = u.module_from_spec(u.spec_from_loader(\"pclink\", l))\n"
        "l.exec_module(t)\n"
        "for k, v in t.STATUS.items(): print(k, v)'";
    FILE* in = popen(dump, "r");
    ASSERT_NE(in, nullptr);
    char line[128];
    while (std::fgets(line, sizeof line, in)) {
        int status = 0, at = 0;
        if (std::sscanf(line, "%d %n", &status, &at) == 1) {
            std::string n = line + at;
            n.erase(n.find_last_not_of("\n") + 1);
            tool[status] = n;
        }
    }
    EXPECT_EQ(pclose(in), 0);
    EXPECT_EQ(tool, readme);

    char dir[] = "/tmp/krv-pclink-names-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string d = dir;
    std::ofstream(d + "/fw.bin") << "package";
    std::ofstream(d + "/fw.bin.sig") << std::string(64, 's');
    fs::remove_all(HostPath(UPDATE_RX_DIR));
    const int st = std::system(("KRV_PCLINK_PORT=" + std::to_string(port_) + " /usr/bin/python3 " KRV_SOURCE_DIR
                                "/tools/pclink update '" + d + "/fw.bin' 2>'" + d + "/said'").c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
    std::ifstream said(d + "/said");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(said), {}), "pclink: " + readme[COMM_Err_Medium] + "\n");
    fs::remove_all(d);
}
