// The SCPI command thread and its queue: replies of one message only, the
// private queue and its record check, messages held while the device node is
// missing, raw payloads, the reply bound; the remote parameter dispatch and
// a channel setting through the transport to the simulated FPGA.
#include "Utility/UploadBudget.h"
#include "BaseWave/ArbFile.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "StdoutCapture.h"
#include "UsbtmcFixture.h"

#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "FPGA/FpgaRegMap.h"
#include "Hardware/Calibration.h"
#include "platform/sim/SimFpga.h"

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <thread>

namespace {

std::string Reply()
{
    return std::string(g_scpi_msg.txBuf + g_scpi_msg.txHead, static_cast<size_t>(scpi_msg_reponse_avail_len()));
}

bool Post(const std::string& text) { return scpi_msg_cmd_write(text.data(), static_cast<int>(text.size())) == 0; }

bool Finished() { return scpi_msg_reponse_wait(20000) == 0; }

}  // namespace

using ScpiAdapterTest = UsbtmcFixture;

TEST_F(ScpiAdapterTest, ReplyHoldsOnlyTheLastMessagesAnswer)
{
    ASSERT_TRUE(Post("*IDN?\n"));
    ASSERT_TRUE(Finished());
    const std::string idn = Reply();
    ASSERT_EQ(idn.rfind("KESTA Technologies,", 0), 0u) << idn;
    // An unread reply is gone once the next message runs.
    ASSERT_TRUE(Post("CHANnel1:BASe:FREQuency 1000\n"));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Reply(), "");
    // Two queries queued behind a command still waiting for the lock: the
    // state stays "executing" until both ran, and the reply is the second's
    // alone, whole.
    ParamLock hold;
    ASSERT_TRUE(Post("*IDN?\n"));
    std::thread second([] { Post("*IDN?\n"); });  // gives up waiting after about a second
    second.join();
    EXPECT_EQ(scpi_msg_reponse_load_finished(), -1);
    hold.unlock();
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Reply(), idn);
    EXPECT_EQ(ScpiPendingRecords(), 0u);
}

TEST_F(ScpiAdapterTest, QueueIsPrivateAndForeignRecordsAreIgnored)
{
    const int id = scpi_msg_queue_id();
    ASSERT_GE(id, 0);
    msqid_ds ds{};
    ASSERT_EQ(msgctl(id, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0600);
    // A record this process never posted: a pointer to memory the heap does
    // not own, and a real message's pointer with a wrong length.
    static char notHeap[16] = "*IDN?\n";
    scpi_msg_t forged{6, notHeap};
    ASSERT_EQ(msgsnd(id, &forged, sizeof forged.mtext, IPC_NOWAIT), 0);
    ASSERT_TRUE(Post("CHANnel1:BASe:FREQuency 1234\n"));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(GetChFrequency(CH1), 1234);
    EXPECT_EQ(Reply(), "") << "the forged query did not run";
    EXPECT_STREQ(notHeap, "*IDN?\n");
}

TEST_F(ScpiAdapterTest, MessagesWaitWhileTheNodeIsMissing)
{
    const std::string node = NodePath();
    ASSERT_EQ(std::remove(node.c_str()), 0);
    ASSERT_TRUE(WaitUntil([] { return !getusbhoststatus(); }));
    ASSERT_TRUE(Post("CHANnel1:BASe:FREQuency 4321\n"));
    // Two looks of the command thread at the missing node after the post:
    // the second began after the post, and would have run the message (or
    // it has).
    const long looks = ScpiMissingNodeLooks();
    ASSERT_TRUE(
        WaitUntil([&] { return ScpiMissingNodeLooks() >= looks + 2 || scpi_msg_reponse_load_finished() != -1; }));
    EXPECT_EQ(scpi_msg_reponse_load_finished(), -1) << "held while the node is missing";
    {
        ParamLock guard;
        EXPECT_NE(GetChFrequency(CH1), 4321);
    }
    int fd = open(node.c_str(), O_CREAT | O_WRONLY, 0600);  // the module makes it again
    close(fd);
    ASSERT_TRUE(Finished());
    EXPECT_EQ(GetChFrequency(CH1), 4321);
    // The transport serves the node again.
    ASSERT_TRUE(WaitUntil([&] { return IsSocket(node); }));
    ASSERT_TRUE(host_.Connect(node));
    EXPECT_EQ(Query("*IDN?\n").rfind("KESTA Technologies,", 0), 0u);
}

// The bytes as one definite-length block.
static std::string Block(const std::string& data)
{
    const std::string n = std::to_string(data.size());
    return "#" + std::to_string(n.size()) + n + data;
}

// A message runs as a command line whatever the transport left at its end;
// an armed upload takes the next message as its data, whatever it looks like.
TEST_F(ScpiAdapterTest, CommandLinesAndTheMessageAfterAnUpload)
{
    for (const std::string& text : {std::string("*IDN?"), std::string("*IDN?\0\0", 7), std::string("*IDN?\r\n")}) {
        ASSERT_TRUE(Post(text));
        ASSERT_TRUE(Finished());
        EXPECT_EQ(Reply().rfind("KESTA Technologies,", 0), 0u) << Reply();
    }
    for (const std::string& text : {std::string("WFILE"), std::string("WFILE\0", 6)}) {
        ASSERT_TRUE(Post(text));
        ASSERT_TRUE(Finished());
        EXPECT_EQ(wfile_flag, WF_Cal) << "a bare WFILE arms the calibration upload";
        wfile_flag = WF_None;
    }
    wfile_flag = WF_DIGITALDATA;
    ASSERT_TRUE(Post(Block("CHANnel1:BASe:FREQuency 777") + "\n"));  // looks like a command, is data
    ASSERT_TRUE(Finished());
    EXPECT_EQ(wfile_flag, WF_None);
    EXPECT_NE(GetChFrequency(CH1), 777);
    // A command line after WFILE is a calibration text that does not parse:
    // refused, nothing run; the message after it is a command again.
    gSCPI_ErrIndex = 0;
    const CalDataBuffer tables = CalTablBuff[CH1];
    StdoutCapture out;
    ASSERT_TRUE(Post("WFILE\n"));
    ASSERT_TRUE(Post("CHANnel1:BASe:FREQuency 777\n"));
    ASSERT_TRUE(Finished());
    EXPECT_NE(out.Take().find("LoadCalDataForFIFO: refused"), std::string::npos);
    EXPECT_EQ(wfile_flag, WF_None);
    EXPECT_NE(GetChFrequency(CH1), 777);
    EXPECT_EQ(std::memcmp(&tables, &CalTablBuff[CH1], sizeof tables), 0);
    ASSERT_EQ(gSCPI_ErrIndex, 1);
    EXPECT_EQ(gSCPI_Err[0], -230);
    ASSERT_TRUE(Post("CHANnel1:BASe:FREQuency 777\n"));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(GetChFrequency(CH1), 777);
}

// Each upload over the transport, as a definite-length block and as the
// bytes themselves: the calibration text, a wave file (its DDR points those
// of the same file loaded from storage) and the settings image (whose last
// bytes are zero, as a fresh record's are).
TEST_F(ScpiAdapterTest, UploadsTakeABlockOrTheBytesAsSent)
{
    auto waveFile = [](int step) {
        std::string f = "[HEAD]:4\r\nVPP:2.0\r\n[DATA]:64\r\n";
        for (int i = 0; i < 64; ++i) {
            const int16_t v = static_cast<int16_t>(i * step - 32 * step);
            f += static_cast<char>(v & 0xFF);
            f += static_cast<char>((v >> 8) & 0xFF);
        }
        return f;
    };
    const std::string wave = waveFile(300);
    std::ofstream(HostPath("/home/ref.bsv"), std::ios::binary) << wave;
    std::ofstream(HostPath("/home/other.bsv"), std::ios::binary) << waveFile(-200);
    ASSERT_EQ(LoadArbFile(CH2, "/home/ref.bsv", 0), OptOK);
    const std::vector<int16_t> ddr = SimFpgaWaveMem(eFWR_DDR + CH2);
    ASSERT_EQ(ddr.size(), 64u);
    const Sys_Param image = [] {
        ParamLock guard;  // the command thread runs
        SetChFrequency(CH2, 4567);
        MakeRunParmHead(&SysRunParam);
        const Sys_Param taken = SysRunParam;
        SetChFrequency(CH2, 1000);
        return taken;
    }();
    const std::string settings(reinterpret_cast<const char*>(&image), sizeof image);
    ASSERT_EQ(settings.back(), '\0');
    const struct {
        const char* what;
        std::string command, data;
        std::function<void()> before;
        std::function<bool()> took;
    } uploads[] = {
        {"calibration", "WFILE\n", "[T:DC][CH:0][R:0][A:1.25][B:0.5]\r\n",
         [] { std::memset(CalTablBuff, 0, sizeof CalTablBuff); },
         [] { return CalTablBuff[CH1].DC_CAL[5].A == 1.25 && CalTablBuff[CH1].DC_CAL[5].B == 0.5; }},
        {"wave", "WARB1:CARRier \"wave.bsv\"\n", wave, [] { LoadArbFile(CH1, "/home/other.bsv", 0); },
         [&] { return SimFpgaWaveMem(eFWR_DDR + CH1) == ddr; }},
        {"settings", "SYSTem:CONFigure\n", settings, [] { SetChFrequency(CH2, 1000); },
         [] { return GetChFrequency(CH2) == 4567; }},
    };
    for (const auto& u : uploads) {
        for (const bool block : {true, false}) {
            SCOPED_TRACE(std::string(u.what) + (block ? " as a block" : " as sent"));
            {
                ParamLock guard;
                u.before();
            }
            ASSERT_FALSE(u.took());
            gSCPI_ErrIndex = 0;
            ASSERT_TRUE(host_.Send(OutTransfer(++tag_, true, u.command)));
            ASSERT_TRUE(host_.Send(OutTransfer(++tag_, true, block ? Block(u.data) + "\n" : u.data)));
            EXPECT_EQ(Query("*IDN?\n").rfind("KESTA", 0), 0u);  // answered once both ran
            EXPECT_TRUE(u.took());
            EXPECT_EQ(gSCPI_ErrIndex, 0);
            EXPECT_EQ(wfile_flag, WF_None);
        }
    }
}

TEST_F(ScpiAdapterTest, SettingsRoundTripThroughTheConfigurationBlock)
{
    auto setFrequency = [](double f) {
        ParamLock guard;  // the command thread runs
        SetChFrequency(CH2, f);
    };
    setFrequency(4567);
    ASSERT_TRUE(Post("SYSTem:CONFigure?\n"));
    ASSERT_TRUE(Finished());
    const std::string reply = Reply();
    ASSERT_EQ(reply.size(), 6 + sizeof(Sys_Param) + 2);
    EXPECT_EQ(reply.substr(0, 6), "#41520");
    setFrequency(1000);
    // A block one byte short is not a settings image: nothing changes.
    ASSERT_TRUE(Post("SYSTem:CONFigure\n"));
    ASSERT_TRUE(Finished());
    ASSERT_TRUE(Post(Block(reply.substr(6, sizeof(Sys_Param) - 1))));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(GetChFrequency(CH2), 1000);
    // The reply as it came back (its line end included) is taken over.
    ASSERT_TRUE(Post("SYSTem:CONFigure\n"));
    ASSERT_TRUE(Finished());
    ASSERT_TRUE(Post(reply));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(GetChFrequency(CH2), 4567);
    EXPECT_EQ(wfile_flag, WF_None);
}

TEST_F(ScpiAdapterTest, ArbitraryFileUploadLoadsTheNamedFile)
{
    std::string file = "[HEAD]:4\r\nVPP:2.0\r\n[DATA]:64\r\n";
    for (int i = 0; i < 64; ++i) {
        const int16_t v = static_cast<int16_t>(i * 300 - 9600);
        file += static_cast<char>(v & 0xFF);
        file += static_cast<char>((v >> 8) & 0xFF);
    }
    ASSERT_TRUE(Post("WARB1:CARRier \"wave.bsv\"\n"));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(wfile_flag, WF_BaseArb);
    ASSERT_TRUE(Post(Block(file)));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(wfile_flag, WF_None);
    EXPECT_STREQ(GetCurArbDir(CH1, 0), "/home/ArbWaveTmp/wave.bsv");
    // A name with a path is refused and arms nothing.
    ASSERT_TRUE(Post("WARB2:MOD \"../x.bsv\"\n"));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(wfile_flag, WF_None);
}

// The SCPI waves' folder keeps to its cap: a new name beyond its files arms
// nothing (-257, the next message runs as a command), a name there is
// replaced, and a wave beyond its bytes is refused before it is written.
TEST_F(ScpiAdapterTest, WaveUploadsKeepToTheirFoldersCap)
{
    std::string wave = "[HEAD]:4\r\nVPP:2.0\r\n[DATA]:64\r\n";
    for (int i = 0; i < 64; ++i)
        wave += std::string{static_cast<char>(i * 5), 0};
    const std::string dir = HostPath(ARB_REMOTE_DIR);
    std::filesystem::create_directories(dir);
    for (unsigned n = 0; n < REMOTE_WAVE_MAX_FILES; ++n)
        std::ofstream(dir + "f" + std::to_string(n) + ".bsv") << "x";
    // The error queue, newest first, emptied.
    auto errors = [] {
        std::vector<std::string> e;
        for (;;) {
            Post("SYSTem:ERRor?\n");
            Finished();
            if (Reply().rfind("0,", 0) == 0 || e.size() > 10)
                return e;
            e.push_back(Reply());
        }
    };
    StdoutCapture out;
    ASSERT_TRUE(Post("WARB1:CARRier \"new.bsv\"\n"));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(wfile_flag, WF_None);
    ASSERT_TRUE(Post("CHANnel1:BASe:FREQuency 4321\n"));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(GetChFrequency(CH1), 4321) << "run as a command";
    EXPECT_EQ(errors(),
              (std::vector<std::string>{"-200,\"Execution error\"\r\n", "-257,\"File name error\"\r\n"}));
    ASSERT_TRUE(Post("WARB1:CARRier \"f0.bsv\"\n"));
    ASSERT_TRUE(Post(Block(wave)));
    ASSERT_TRUE(Finished());
    EXPECT_STREQ(GetCurArbDir(CH1, 0), ARB_REMOTE_DIR "f0.bsv");
    EXPECT_EQ(std::filesystem::file_size(dir + "f0.bsv"), wave.size());
    EXPECT_EQ(UploadReservations(kRemoteWaveUploadCap), 0u);

    // Bytes: all but fewer than the wave's taken.
    for (unsigned n = 1; n < REMOTE_WAVE_MAX_FILES; ++n)
        std::filesystem::remove(dir + "f" + std::to_string(n) + ".bsv");
    std::ofstream(dir + "large.bsv").close();
    std::filesystem::resize_file(dir + "large.bsv", REMOTE_WAVE_MAX_BYTES - wave.size() - wave.size() / 2);
    ASSERT_TRUE(Post("WARB1:CARRier \"other.bsv\"\n"));
    ASSERT_TRUE(Post(Block(wave)));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(errors(), std::vector<std::string>{"-257,\"File name error\"\r\n"});
    EXPECT_FALSE(std::filesystem::exists(dir + "other.bsv"));
    EXPECT_NE(out.Take().find("is full"), std::string::npos);
}

TEST_F(ScpiAdapterTest, RefusedUploadsAreReportedAndChangeNothing)
{
    std::string wave = "[HEAD]:4\r\nVPP:2.0\r\n[DATA]:64\r\n";
    for (int i = 0; i < 64; ++i)
        wave += std::string{static_cast<char>(i * 7), 0};
    ASSERT_TRUE(Post("WARB1:CARRier \"wave.bsv\"\n"));
    ASSERT_TRUE(Post(Block(wave)));
    ASSERT_TRUE(Finished());
    const std::string stored = HostPath("/home/ArbWaveTmp/wave.bsv");
    ASSERT_TRUE(std::filesystem::exists(stored));
    {
        ParamLock guard;  // the command thread runs
        SetChFrequency(CH2, 1000);
    }
    const Sys_Param before = SysRunParam;
    const std::vector<int16_t> table(GetWaveArb(CH1, 0), GetWaveArb(CH1, 0) + GetWaveLen(0));
    auto lastError = [] {
        Post("SYSTem:ERRor?\n");
        Finished();
        return Reply();
    };
    const struct {
        const char* what;
        std::string command, data;
        const char* error;
    } cases[] = {
        {"calibration text that does not parse", "WFILE\n", Block("[not a calibration"),
         "-230,\"Data corrupt or stale\"\r\n"},
        {"a wave whose header is broken", "WARB1:CARRier \"wave.bsv\"\n", Block("[HEAD:1\r\n" + wave),
         "-230,\"Data corrupt or stale\"\r\n"},
        {"a wave short of its points", "WARB1:CARRier \"wave.bsv\"\n", Block(wave.substr(0, wave.size() - 9)),
         "-230,\"Data corrupt or stale\"\r\n"},
        {"a settings image one byte short", "SYSTem:CONFigure\n",
         Block(std::string(reinterpret_cast<const char*>(&SysRunParam), sizeof(Sys_Param) - 1)),
         "-230,\"Data corrupt or stale\"\r\n"},
        {"a wave that is no wave", "WARB1:CARRier \"wave.bsv\"\n", "#9garbage",
         "-230,\"Data corrupt or stale\"\r\n"},
        {"a command line after WFILE", "WFILE\n", "CHANnel2:BASe:FREQuency 777\n",
         "-230,\"Data corrupt or stale\"\r\n"},
    };
    StdoutCapture out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Post("SYSTem:ERRor\n"));  // an empty stack
        ASSERT_TRUE(Post(c.command));
        ASSERT_TRUE(Post(c.data));
        ASSERT_TRUE(Finished());
        EXPECT_EQ(lastError(), c.error);
        EXPECT_EQ(std::memcmp(&before, &SysRunParam, sizeof before), 0) << "the settings stay";
        EXPECT_EQ(std::vector<int16_t>(GetWaveArb(CH1, 0), GetWaveArb(CH1, 0) + GetWaveLen(0)), table);
        EXPECT_EQ(std::filesystem::file_size(stored), wave.size()) << "the previous file stays";
        for (const auto& e : std::filesystem::directory_iterator(HostPath("/home/ArbWaveTmp")))
            EXPECT_EQ(e.path().filename(), "wave.bsv") << "no half file";
    }
    const std::string said = out.Take();
    EXPECT_NE(said.find("LoadCalDataForFIFO: refused at \"\""), std::string::npos) << said;
    EXPECT_NE(said.find("size != sizeof(Sys_Param) size:1519"), std::string::npos) << said;
    // A wave that cannot be stored: its folder is no folder.
    std::filesystem::remove_all(HostPath("/home/ArbWaveTmp"));
    { std::ofstream(HostPath("/home/ArbWaveTmp")) << "x"; }
    ASSERT_TRUE(Post("WARB2:CARRier \"wave.bsv\"\n"));
    ASSERT_TRUE(Post(Block(wave)));
    ASSERT_TRUE(Finished());
    EXPECT_EQ(lastError(), "-257,\"File name error\"\r\n");
}

// What USBTMC's host can have queued is about one message at the largest:
// room for another waits until a held one is done.
TEST_F(ScpiAdapterTest, RoomForAMessageWaitsForTheHeldOnes)
{
    ParamLock hold;  // the message is taken, not done
    ASSERT_TRUE(Post("*IDN?\n"));
    std::atomic<bool> room{false};
    std::thread waiter([&] {
        scpi_msg_cmd_room(SCPI_MESSAGE_MAX);
        room = true;
    });
    // It either returns or waits for room.
    ASSERT_TRUE(WaitUntil([&] { return room || ScpiRoomWaiters() > 0; }));
    EXPECT_FALSE(room);
    hold.unlock();
    waiter.join();
    EXPECT_TRUE(room);
    ASSERT_TRUE(Finished());
    scpi_msg_cmd_room(SCPI_MESSAGE_MAX);  // nothing held: at once
}

TEST_F(ScpiAdapterTest, ReplyIsCutAtTheBufferBound)
{
    const std::string big(SCPI_TX_BUF_SIZE + 100, 'x');
    EXPECT_EQ(scpi_msg_reponse_write(big.data(), big.size()), 0);
    EXPECT_EQ(scpi_msg_reponse_avail_len(), SCPI_TX_BUF_SIZE - 1);
    EXPECT_EQ(scpi_msg_reponse_write(nullptr, 1), -1);
    scpi_msg_reponse_buf_clear();
    EXPECT_EQ(scpi_msg_reponse_avail_len(), 0);
}

// ---- Remote parameter dispatch ----

class RemoteDispatchTest : public WaveFixture {
protected:
    void SetUp() override
    {
        WaveFixture::SetUp();
        context_.parent = &holder_.comm;
        KeyInputReset();
    }
    int Set(int ch, int id, double v) { return setRemoteMessage(&context_, ch, static_cast<enumRemoteMsgID>(id), v); }
    static std::vector<uint32_t> Keys()
    {
        std::vector<uint32_t> out;
        while (!KeybufferIsEmpty())
            out.push_back(PopOneKey());
        return out;
    }
    scpi_thread holder_;
    scpi_t context_{};
};

TEST_F(RemoteDispatchTest, RefusedChannelsAndIdsChangeNothing)
{
    const struct { int ch, id; } cases[] = {
        {2, eRM_Freq}, {-1, eRM_Freq}, {0, eRM_SN_STRING}, {0, eRM_SYS_CLKOUT},
        {0, eRM_SWEEP_SYNC_FREQ}, {0, 0x1234}, {0, eRM_End},
    };
    const double f = GetChFrequency(CH1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Set(c.ch, c.id, 5000), -1);
        EXPECT_TRUE(Keys().empty());
    }
    EXPECT_EQ(GetChFrequency(CH1), f);
}

TEST_F(RemoteDispatchTest, PlainSettingsClampLikeTheFrontPanel)
{
    double phMin, phMax;
    GetBWPhaseMaxMin(CH1, &phMin, &phMax);
    const struct { int id; double v; F64 (*get)(CH_ID); double want; bool tip; } cases[] = {
        {eRM_Load, 1e12, GetChLoad, HBW.OutLoadMax, true},
        {eRM_Load, 0, GetChLoad, HBW.OutLoadMin, true},
        {eRM_Load, 75, GetChLoad, 75, false},
        {eRM_Phase, 1000, GetChPhase, phMax, true},
        {eRM_Phase, -1000, GetChPhase, phMin, true},
        {eRM_Phase, 45.5, GetChPhase, 45.5, false},
        {eRM_MOD_FREQ, 1e12, GetChModFre, HBW.Mod_FreqMax, true},
        {eRM_MOD_RATE, -5, GetChModFre, HBW.Mod_FreqMin, true},
        {eRM_SWEEP_TIME, 1e9, GetChSwpTime, HBW.SweepTimeMax, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        SetTip(TI_NULL);
        EXPECT_EQ(Set(0, c.id, c.v), 1);
        EXPECT_EQ(c.get(CH1), c.want);
        EXPECT_EQ(GetTip() == TI_Err_OutOfRange, c.tip);
        EXPECT_EQ(Keys(), std::vector<uint32_t>{AddCHToMsgRemote(0, KeyRemote)});
    }
    // No number is refused: nothing stored, no key.
    EXPECT_EQ(Set(0, eRM_SWEEP_TIME, NAN), -1);
    EXPECT_EQ(GetChSwpTime(CH1), HBW.SweepTimeMax);
    EXPECT_TRUE(Keys().empty());
}

// Ids applied through their pages' own rules: the channel copy, the
// expression range in degrees and radians, the burst delay.
TEST_F(RemoteDispatchTest, PageRulesOfCopyExpressionAndDelay)
{
    SetChFrequency(CH1, 1234);
    EXPECT_EQ(Set(0, eRM_Copy, 0), 1);
    EXPECT_EQ(GetChFrequency(CH2), 1234);

    EXPECT_EQ(Set(0, eRM_ExpEndAngle, 90), 1);
    EXPECT_NEAR(GetChExpEndRadian(CH1), M_PI / 2, 1e-12);
    EXPECT_EQ(Set(0, eRM_ExpStartRadian, -M_PI), 1);
    EXPECT_NEAR(GetChExpStartAngle(CH1), -180, 1e-9);

    SetTip(TI_NULL);
    EXPECT_EQ(Set(0, eRM_BURST_DELAY, 1e9), 1);
    EXPECT_LT(GetChBstDelay(CH1), 1e9);
    EXPECT_EQ(GetTip(), TI_Err_OutOfRange);
}

TEST_F(RemoteDispatchTest, RulesOfSingleIds)
{
    // The output switched off at once, no refresh key.
    SetChOnOff(CH2, 1);
    EXPECT_EQ(Set(1, eRM_CH_SW, 0.5), 1);
    EXPECT_EQ(GetChOnOff(CH2), 0);
    EXPECT_TRUE(Keys().empty());
    // Harmonic phase of the selected harmonic in whole degrees; by number exact.
    EXPECT_EQ(Set(0, eRM_HarmonicSnPhaseN, 45.5), 1);
    EXPECT_EQ(GetChHmncSnPhase(CH1), 45);
    EXPECT_EQ(Set(0, eRM_HarmonicSnPhase2 + 3, 45.5), 1);
    EXPECT_EQ(GetChHmncSnNum(CH1), 5);
    EXPECT_EQ(GetChHmncSnPhase(CH1), 45.5);
    // Sweep source out of range: refused, nothing changed, no key.
    Keys();
    const uint8_t source = GetChModSrc(CH1);
    EXPECT_EQ(Set(0, eRM_SWEEP_SOURCE, 3), -1);
    EXPECT_EQ(GetChModSrc(CH1), source);
    EXPECT_TRUE(Keys().empty());
}

TEST_F(RemoteDispatchTest, BaseWaveReplayOnTheOtherChannel)
{
    {
        ParamLock guard;
        InitMenuUnderLock();
        SetChWorkMode(CH2, WM_Sweep);
        KeyInputReset();
        ASSERT_EQ(gUI.ch, CH1);
        EXPECT_EQ(Set(1, eRM_BaseWave, BASE_Square), 1);
    }
    EXPECT_EQ(gUI.ch, CH2);
    EXPECT_EQ(GetChBaseWave(CH2), BASE_Square);
    EXPECT_EQ(GetChWorkMode(CH2), WM_Base);
}

// A channel setting over USBTMC reaches the FPGA: transport, command thread,
// dispatcher, the refresh key and the UI thread's apply step.
TEST_F(ScpiAdapterTest, ChannelSettingReachesTheFpga)
{
    {
        ParamLock guard;
        InitMenuUnderLock();
    }
    KeyInputReset();
    SimFpgaJournalClear();
    ASSERT_TRUE(host_.Send(OutTransfer(++tag_, true, "CHANnel1:BASe:FREQuency 2500\n")));
    EXPECT_EQ(Query("CHANnel1:BASe:FREQuency?\n").substr(0, 13), "2.500000e+03 ");
    ASSERT_FALSE(KeybufferIsEmpty());
    const uint32_t key = PopOneKey();  // as the UI loop: the pop, then the key under the lock
    EXPECT_EQ(key, AddCHToMsgRemote(0, KeyRemote));
    {
        ParamLock guard;
        OnKey(&gUI);
    }
    const uint64_t want = static_cast<uint64_t>(std::ceil(2500.0L * 281474976710656.0L / 160000000.0L));
    EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC, 6), want);
}

// The whole start: the other personality's module out, g_usbtmc in with the
// identity, its node served; the stop ends both threads and the queue.
TEST_F(WaveFixture, UsbtmcPersonalityStartsAndStops)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox: the simulated modules cannot load";
    SimClockManual(false);
    LoadSysInfo();
    SetSerialNumber(GetSysSN(CH1));
    isTmc = true;
    ASSERT_EQ(scpi_thread_start(), 0);
    EXPECT_STREQ(HBW.usbname, "/dev/usbtmc120");
    bool loaded = false;
    for (const SimShellEntry& e : SimShellJournal())
        loaded |= e.cmd == std::string("insmod /home/g_usbtmc.ko Product='") + SysInfo.Model + "' Serial='" + GetSerialNumber() + "'";
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(WaitUntil([&] { return IsSocket(HostPath("/dev/usbtmc120")); }));
    const int queue = scpi_msg_queue_id();
    scpi_thread_destroy();
    EXPECT_FALSE(get_usbTmc_status());
    msqid_ds ds{};
    EXPECT_NE(msgctl(queue, IPC_STAT, &ds), 0) << "queue removed";
    isTmc = false;
}
