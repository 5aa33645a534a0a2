// Remote settings of both channels, sent back to back while the UI loop
// runs and keys are pressed, reach the outputs: afterwards every channel's
// frequency and phase, reported and in its registers, hold the last values
// sent to it, over SCPI (separate and compound messages, alternating
// bursts) and over the PC link.
#include "App/KeyBoard.h"
#include "BaseWave/HarmonicPage.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/PCLink/Comm.h"
#include "FPGA/FpgaRegMap.h"
#include "PcLinkPort.h"
#include "Communication/PCLink/SocketServer.h"
#include "PcLinkFixture.h"
#include "RemoteReplies.h"
#include "UsbtmcFixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// Phase word of a whole number of degrees in [0, 360).
uint64_t ExactPhase(uint64_t deg) { return deg * 0xFFFFFFFFull / 360; }

// A key word no one else queues: its pass ends after every earlier key's.
const uint32_t kMarker = KeyRepaint | 0x700;

class RemoteApplyTest : public UsbtmcFixture {
protected:
    void SetUp() override
    {
        UsbtmcFixture::SetUp();
        ui_ = std::make_unique<UiLoopThread>([this](uint32_t key) { markers_ += key == kMarker; });
    }
    void TearDown() override
    {
        ui_.reset();
        UsbtmcFixture::TearDown();
    }
    // One message, its reply not waited for.
    void Send(const std::string& text) { ASSERT_TRUE(host_.Send(OutTransfer(++tag_, true, text))); }
    // Returns once every message sent and every key queued so far is handled.
    void Settle()
    {
        EXPECT_NE(Query("*IDN?\n"), "<no reply>");
        ASSERT_TRUE(WaitUntil([] { return KeybufferIsEmpty(); }));  // a full queue would drop the marker
        const int seen = markers_;
        AppendKey(kMarker);
        ASSERT_TRUE(WaitUntil([&] { return markers_ > seen; }));
    }
    // Each channel's frequency and phase hold the last values sent to it:
    // both what SCPI reports and the registers.
    struct Sent {
        double freq;
        double phase;
    };
    void ExpectOutputsHoldLastSent(const Sent (&sent)[2])
    {
        for (CH_ID ch : {CH1, CH2}) {
            const std::string n = std::to_string(ch + 1);
            const double f = std::strtod(Query("CHANnel" + n + ":BASe:FREQuency?\n").c_str(), nullptr);
            const double p = std::strtod(Query("CHANnel" + n + ":BASe:PHASe?\n").c_str(), nullptr);
            EXPECT_EQ(f, sent[ch].freq) << "CH" << n << " frequency";
            EXPECT_EQ(p, sent[ch].phase) << "CH" << n << " phase";
            EXPECT_EQ(ChannelReg(ch, CH1_SIGNAL_PHASE_INC, 6), ExactStep(static_cast<uint64_t>(sent[ch].freq)))
                << "CH" << n << " was sent " << sent[ch].freq << " Hz";
            EXPECT_EQ(ChannelReg(ch, CH1_PHASE_OFFSET, 4), ExactPhase(static_cast<uint64_t>(sent[ch].phase)))
                << "CH" << n << " was sent " << sent[ch].phase << " degrees";
        }
    }

    std::unique_ptr<UiLoopThread> ui_;
    std::atomic<int> markers_{0};
};

// The PC link's TCP server on a free port and a peer connected to it, while
// the object lives.
struct PcLinkTcpServer {
    bool Start()
    {
        if (held.port() == 0)
            return false;
        tcp = std::thread([this] { RunTcpServer(run); });
        return peer.Connect(held.port());
    }
    ~PcLinkTcpServer()
    {
        peer.Close();
        run = false;
        if (tcp.joinable())
            tcp.join();
    }
    const HeldPcLinkPort held;
    std::atomic<bool> run{true};
    std::thread tcp;
    PcLinkTcpPeer peer;
};

}  // namespace

TEST_F(RemoteApplyTest, ScpiSettingsOfBothChannelsBackToBack)
{
    Sent sent[2] = {{0, 0}, {0, 0}};
    // Separate messages, one after the other without a pause.
    Send("CHANnel1:BASe:FREQuency 1111;PHASe 10\n");
    Send("CHANnel2:BASe:FREQuency 2222;PHASe 20\n");
    sent[CH1] = {1111, 10};
    sent[CH2] = {2222, 20};
    Settle();
    ExpectOutputsHoldLastSent(sent);
    // Compound messages, the second channel's unit completed from the first.
    Send("CHANnel1:BASe:FREQuency 3333;PHASe 30;:CHANnel2:BASe:FREQuency 4444;PHASe 60\n");
    Send(":CHANnel2:BASe:PHASe 90;:CHANnel1:BASe:PHASe 120\n");
    sent[CH1] = {3333, 120};
    sent[CH2] = {4444, 90};
    Settle();
    ExpectOutputsHoldLastSent(sent);
    // Alternating bursts of 20, mixed with key presses that change the
    // channel shown and the context.
    const uint32_t keys[] = {KeyCH2, KeyUtility, KeyCH1, KeyMenu, KeyCH2};
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) {
            const int ch = (i + round) % 2;
            const int f = 5000 + 37 * i + round;
            const int p = (7 * i + 11 * round) % 360;
            Send("CHANnel" + std::to_string(ch + 1) + ":BASe:FREQuency " + std::to_string(f) + ";PHASe " +
                 std::to_string(p) + "\n");
            sent[ch] = {static_cast<double>(f), static_cast<double>(p)};
            if (i % 4 == round)
                AppendKey(keys[(i / 4) % 5]);
        }
        // One message of both channels, many times over.
        std::string both;
        for (int i = 0; i < 4; ++i) {
            both += ":CHANnel" + std::to_string(1 + i % 2) + ":BASe:FREQuency " + std::to_string(900 + i + round) + ";";
            sent[i % 2].freq = 900 + i + round;
        }
        Send(both + "\n");
        Settle();
        ExpectOutputsHoldLastSent(sent);
    }
}

TEST_F(RemoteApplyTest, PcLinkSettingsOfBothChannelsBackToBack)
{
    CComm link(512, 512);
    const CommSendFn send = [](const uint8_t*, uint32_t len) { return static_cast<int>(len); };
    auto write = [&](CH_ID ch, uint16_t id, double v) {
        Bytes b(COMM_FRAME_BYTES, 0);
        const uint16_t head[4] = {CMD_HEAD, COMM_CMD_WRITE_PARAM, static_cast<uint16_t>(ch), id};
        std::memcpy(b.data(), head, sizeof head);
        std::memcpy(b.data() + COMM_FRAME_HEADER, &v, sizeof v);
        link.CommandAnalysis(eCommUSB, send, b.data(), static_cast<uint32_t>(b.size()));
    };
    // Frames of both channels in a row, as the transport handles what it
    // has received before the UI thread gets the lock: first mixed with key
    // presses, then alone.
    Sent sent[2] = {{0, 0}, {0, 0}};
    for (bool presses : {true, false}) {
        for (int i = 0; i < 20; ++i) {
            {
                ParamLock guard;
                for (CH_ID ch : {CH1, CH2}) {
                    const int f = 7000 + 13 * i + ch + 500 * presses;
                    const int p = (17 * i + 90 * ch + 45 * presses) % 360;
                    sent[ch] = {static_cast<double>(f), static_cast<double>(p)};
                    write(ch, eRM_Freq, sent[ch].freq);
                    write(ch, eRM_Phase, sent[ch].phase);
                }
            }
            if (presses && i % 3 == 0)
                AppendKey(i % 2 ? KeyCH2 : KeyCH1);
        }
        Settle();
        ExpectOutputsHoldLastSent(sent);
    }
}

TEST_F(RemoteApplyTest, UsbtmcAnswersOnceItsSettingIsInTheRegisters)
{
    ExpectEveryAnswerAfterItsRegisters(
        [&](CH_ID ch, uint64_t f) { Send("CHANnel" + std::to_string(ch + 1) + ":BASe:FREQuency " + std::to_string(f) + "\n"); },
        [&](CH_ID ch) { return std::strtod(Query("CHANnel" + std::to_string(ch + 1) + ":BASe:FREQuency?\n").c_str(), nullptr); });
}

TEST_F(RemoteApplyTest, PcLinkAnswersOnceItsSettingIsInTheRegisters)
{
    PcLinkTcpServer server;
    ASSERT_TRUE(server.Start());
    PcLinkTcpPeer& peer = server.peer;
    ExpectEveryAnswerAfterItsRegisters(
        [&](CH_ID ch, uint64_t f) {
            EXPECT_FALSE(peer.Exchange(ValueFrame(COMM_CMD_WRITE_PARAM, ch, eRM_Freq, static_cast<double>(f))).empty());
        },
        [&](CH_ID ch) {
            const Bytes r = peer.Exchange(ValueFrame(COMM_CMD_READ_PARAM, ch, eRM_Freq, 0));
            return r.empty() || Status(r) != 0 ? -1 : ReplyValue(r);
        });
}

TEST_F(RemoteApplyTest, UsbtmcAnswersAfterTheApplyStep)
{
    ExpectAnswersAfterTheApplyStep([&](const std::string& text) { Send(text + "\n"); },
                                   [&](const std::string& text) { return Query(text + "\n"); });
}

// A correction is reported whatever came before it: after a full list of
// settings not yet checked by a query, and for a harmonic component set by
// its number while another is selected after it (nothing corrected: no
// error).
TEST_F(RemoteApplyTest, CorrectionsReportedPastAFullListAndPerHarmonic)
{
    auto errors = [this] {
        std::vector<std::string> e;
        for (int i = 0; i < 20; ++i) {
            const std::string r = Query(":SYSTem:ERRor?\n");
            if (r.compare(0, 2, "0,") == 0 || r.find("<no reply>") != std::string::npos)
                break;
            e.push_back(r.substr(0, r.find(',')));
        }
        return e;
    };
    const CorrectedSetting& cycles = kCorrectedSettings[0];
    Query(std::string(cycles.setup) + ";*IDN?\n");
    errors();
    // 32 settings left as set (the harmonic phases of both channels by
    // number, CH2's phase and offset), then one the page check corrects.
    for (int ch = 1; ch <= 2; ++ch)
        for (int k = HMNC_ORDER_MIN; k <= HMNC_ORDER_MAX; ++k)
            Send(":CHANnel" + std::to_string(ch) + ":HARMonic:ORDer" + std::to_string(k) + ":PHASe 10\n");
    Send(":CHANnel2:BASe:PHASe 10\n");
    Send(":CHANnel2:BASe:OFFSet 0\n");
    Send(std::string(cycles.set) + "\n");
    EXPECT_EQ(errors(), std::vector<std::string>{"-801"}) << "the 33rd setting's correction";

    Query(":CHANnel2:BASe:WAVe HARMonic;:CHANnel2:HARMonic:ORDer3:AMPLitude 0.5;*IDN?\n");
    errors();
    Send(":CHANnel2:HARMonic:ORDer2:AMPLitude 0.4\n");
    Send(":CHANnel2:HARMonic:ORDer3:PHASe 20\n");
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_EQ(Query(":CHANnel2:HARMonic:ORDer2:AMPLitude?;:CHANnel2:HARMonic:ORDer3:PHASe?\n"),
              "4.000000e-01 ;2.000000e+01 \r\n")
        << "both held as set";
}

// A parameter write answers the value held after the page checks, and a
// read right after it, separate or sent with the write in one batch, reads
// the same.
TEST_F(RemoteApplyTest, PcLinkAnswersAfterTheApplyStep)
{
    PcLinkTcpServer server;
    ASSERT_TRUE(server.Start());
    PcLinkTcpPeer& peer = server.peer;
    auto value = [](const Bytes& r) { return r.empty() || Status(r) != 0 ? NAN : ReplyValue(r); };
    for (const CorrectedSetting& c : kCorrectedSettings) {
        SCOPED_TRACE(c.name);
        Query(std::string(c.setup) + ";*IDN?\n");
        int wrong = 0;
        for (int i = 0; i < 80; ++i) {
            const Bytes write = ValueFrame(COMM_CMD_WRITE_PARAM, 0, c.id, c.value);
            const Bytes read = ValueFrame(COMM_CMD_READ_PARAM, 0, c.id, 0);
            double written, readBack;
            if (i % 2) {
                Bytes both = write;
                both.insert(both.end(), read.begin(), read.end());
                written = value(peer.Exchange(both));
                readBack = value(peer.Exchange({}));
            } else {
                written = value(peer.Exchange(write));
                readBack = value(peer.Exchange(read));
            }
            const double held = HeldAfterApply(c.id);
            wrong += written != held || readBack != held;
            EXPECT_NE(held, c.value);
        }
        EXPECT_EQ(wrong, 0) << "answers not holding the value held afterwards";
    }
}

// A UI loop that does not come round: a query after a setting waits for the
// apply step a bounded time, with param_mutex free meanwhile, then answers.
class StalledApplyTest : public UsbtmcFixture {};

TEST_F(StalledApplyTest, QueryWaitIsBoundedAndOutsideTheLock)
{
    RemoteApplyLoop(true);  // as when the UI loop runs, but none takes keys
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(host_.Send(OutTransfer(++tag_, true, "CHANnel1:BASe:FREQuency 5000;FREQuency?\n")));
    ASSERT_TRUE(WaitUntil([] { return !KeybufferIsEmpty(); }));  // the setting is accepted
    {
        ParamLock lock(std::chrono::milliseconds(1500));
        EXPECT_TRUE(lock.owns_lock()) << "the query waits holding param_mutex";
    }
    ASSERT_TRUE(host_.Send(RequestIn(++tag_, 64)));
    Bytes in;
    ASSERT_TRUE(host_.Receive(&in));
    ASSERT_GT(in.size(), 12u);
    EXPECT_EQ(std::strtod(std::string(in.begin() + 12, in.end()).c_str(), nullptr), 5000);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    RemoteApplyLoop(false);
}
