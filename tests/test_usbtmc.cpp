// The USBTMC transport over the simulated node: message framing and
// reassembly, replies in pieces with the host's tag, recovery after bad
// transfers, the front-panel lock; and the same frames built and parsed by an
// independent host library (pyvisa-py) against the running transport.
#include "UsbtmcFixture.h"

#include "App/Menu.h"
#include "App/SampleBuff.h"
#include "App/WaveData.h"
#include "StdoutCapture.h"
#include "FPGA/FpgaRegMap.h"
#include "platform/sim/SimFpga.h"

#include <filesystem>

#include <cstdlib>
#include <mutex>
#include <sys/wait.h>

namespace {

// Messages the transport posted, kept instead of executed.
std::mutex g_postedMutex;
std::vector<std::string> g_posted;

int CapturePost(const char* text, int length)
{
    std::lock_guard<std::mutex> lock(g_postedMutex);
    g_posted.emplace_back(text, static_cast<size_t>(length));
    return 0;
}

std::vector<std::string> Posted()
{
    std::lock_guard<std::mutex> lock(g_postedMutex);
    return g_posted;
}

uint32_t Le32(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

}  // namespace

class UsbtmcTransportTest : public UsbtmcFixture {
protected:
    void SetUp() override
    {
        UsbtmcFixture::SetUp();
        {
            std::lock_guard<std::mutex> lock(g_postedMutex);
            g_posted.clear();
        }
        UsbtmcSetPost(CapturePost);
    }
    // Sends a sentinel message and waits for it: every earlier transfer has
    // been handled by then.
    std::vector<std::string> PostedAfterSentinel()
    {
        EXPECT_TRUE(host_.Send(OutTransfer(0x7E, true, "SENTINEL\n")));
        EXPECT_TRUE(WaitUntil([] { auto p = Posted(); return !p.empty() && p.back() == "SENTINEL\n"; }));
        auto p = Posted();
        p.pop_back();
        return p;
    }
};

// What the transport posts: each message as the host sent it, without the
// alignment bytes of its transfers.
TEST_F(UsbtmcTransportTest, MessagesFramedAndReassembled)
{
    const std::string six00 = std::string(599, 'A') + "\n";
    std::string block("#18\x00\x01WF\x00", 8);
    block += std::string(3, '\0');  // a block's data that ends in zero bytes stays as sent
    const std::string nuls(3, '\0');
    struct Case {
        const char* name;
        std::vector<Bytes> transfers;
        std::vector<std::string> posted;
    } cases[] = {
        {"EOM, no line end: as sent", {OutTransfer(1, true, "*IDN?;*RST")}, {"*IDN?;*RST"}},
        {"line end, no EOM: once", {OutTransfer(2, false, "*IDN?\n")}, {"*IDN?\n"}},
        {"neither EOM nor line end: dropped", {OutTransfer(3, false, "*IDN?")}, {}},
        {"600 bytes in one transfer (two reads), no padding", {OutTransfer(4, true, six00)}, {six00}},
        {"two transfers, the first long without EOM",
         {OutTransfer(5, false, std::string(100, 'B')), OutTransfer(6, true, "CCCC\n")},
         {std::string(100, 'B') + "CCCC\n"}},
        {"three transfers, a short one in the middle",
         {OutTransfer(7, false, std::string(70, 'D')), OutTransfer(8, false, "EE"), OutTransfer(9, true, "F\n")},
         {std::string(70, 'D') + "EE" + "F\n"}},
        {"a block with zero bytes kept", {OutTransfer(10, true, block)}, {block}},
        {"trailing zero bytes kept, EOM", {OutTransfer(12, true, "*IDN?" + nuls)}, {"*IDN?" + nuls}},
        {"zero bytes after the line end end no message", {OutTransfer(13, false, "*IDN?\n" + nuls)},
         {"*IDN?\n" + nuls}},
        {"zero bytes of a message in two transfers",
         {OutTransfer(14, false, std::string(100, 'G') + nuls), OutTransfer(15, true, "H\n" + nuls)},
         {std::string(100, 'G') + nuls + "H\n" + nuls}},
        {"CR ends a message", {OutTransfer(11, false, "X\r")}, {"X\r"}},
        {"an empty message is an empty line", {OutTransfer(16, true, "")}, {"\n"}},
        {"a settings image whose last bytes are zero, whole",
         {OutTransfer(17, true, std::string(1500, '\x5A') + std::string(20, '\0'))},
         {std::string(1500, '\x5A') + std::string(20, '\0')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_postedMutex);
            g_posted.clear();
        }
        for (const Bytes& t : c.transfers)
            ASSERT_TRUE(host_.Send(t));
        EXPECT_EQ(PostedAfterSentinel(), c.posted);
    }
}

TEST_F(UsbtmcTransportTest, ReplyInPiecesWithTheHostsTag)
{
    const std::string reply = "0123456789abcdefghijKLMNO";  // 25 bytes
    ASSERT_EQ(scpi_msg_reponse_write(reply.data(), reply.size()), 0);
    const struct { uint8_t tag; uint32_t size; bool eom; std::string data; } pieces[] = {
        {0x11, 10, false, "0123456789"}, {0xEE, 10, false, "abcdefghij"}, {0x80, 10, true, "KLMNO"}};
    for (const auto& p : pieces) {
        ASSERT_TRUE(host_.Send(RequestIn(p.tag, p.size)));
        Bytes in;
        ASSERT_TRUE(host_.Receive(&in));
        ASSERT_GE(in.size(), 12u);
        EXPECT_EQ(in.size() % 4, 0u) << "padded to 4 bytes";
        EXPECT_EQ(in[0], DEV_DEP_MSG_IN);
        EXPECT_EQ(in[1], p.tag);
        EXPECT_EQ(in[2], static_cast<uint8_t>(~p.tag));
        EXPECT_EQ(Le32(in, 4), p.data.size());
        EXPECT_EQ(in[8] & 1, p.eom ? 1 : 0);
        EXPECT_EQ(std::string(in.begin() + 12, in.begin() + 12 + p.data.size()), p.data);
    }
    // The read position moves once the device's write has returned.
    EXPECT_TRUE(WaitUntil([] { return scpi_msg_reponse_avail_len() == 0; }));
}

TEST_F(UsbtmcTransportTest, BadTransfersMakeTheDeviceStartAgain)
{
    Bytes badTag = OutTransfer(5, true, "*IDN?\n");
    badTag[2] = 5;  // not the complement
    Bytes vendor = OutTransfer(6, true, "x");
    vendor[0] = VENDOR_SPECIFIC_OUT;
    const struct { const char* name; Bytes transfer; } cases[] = {
        {"bad tag pair", badTag},
        {"term char asked for", RequestIn(1, 64, USBTMC_ATTR_TERMCHAR, '\n')},
        {"request without a reply", RequestIn(2, 64)},
        {"vendor specific", vendor},
        {"shorter than a header", Bytes{1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> lock(g_postedMutex);
            g_posted.clear();
        }
        wfile_flag = WF_Cal;  // a pending block is cancelled with the rest
        ASSERT_TRUE(host_.Send(c.transfer));
        EXPECT_TRUE(host_.Dropped());
        EXPECT_EQ(wfile_flag, WF_None);
        ASSERT_TRUE(host_.Connect(NodePath()));
        EXPECT_TRUE(PostedAfterSentinel().empty()) << "the bad transfer posted nothing";
    }
}

// A message larger than the largest upload is refused with -223, its data
// skipped to its end, the link kept: alone in one transfer, and as the
// transfer that takes a message in several over the bound. An upload armed
// for it is cancelled.
TEST_F(UsbtmcFixture, OversizedMessageRefusedLinkKept)
{
    // A transfer of size data bytes, sent in pieces as the host's packets come.
    auto sendTransfer = [&](bool eom, uint32_t size) {
        ASSERT_TRUE(host_.Send(OutTransfer(++tag_, eom, std::string(4, 'x'), size)));
        const std::string piece(1 << 20, 'y');
        for (uint32_t left = size - 4; left > 0;) {
            const uint32_t n = left < piece.size() ? left : static_cast<uint32_t>(piece.size());
            ASSERT_TRUE(host_.Send(Bytes(piece.begin(), piece.begin() + ((n + 3) & ~3u)))) << left;
            left -= n;
        }
    };
    StdoutCapture out;
    ASSERT_EQ(Query("WARB1:CARRier \"big.bsv\";*IDN?\n").rfind("KESTA", 0), 0u);
    sendTransfer(true, USBTMC_MAX_MESSAGE + 1);
    EXPECT_EQ(Query("SYSTem:ERRor?\n"), "-223,\"Too much data\"\r\n");
    EXPECT_EQ(wfile_flag, WF_None);
    EXPECT_FALSE(std::filesystem::exists(HostPath("/home/ArbWaveTmp/big.bsv")));

    ASSERT_TRUE(host_.Send(OutTransfer(++tag_, false, std::string(100, 'A'))));
    sendTransfer(false, USBTMC_MAX_MESSAGE - 99);
    ASSERT_TRUE(host_.Send(OutTransfer(++tag_, true, "*IDN?\n")));  // the refused message's end
    EXPECT_EQ(Query("SYSTem:ERRor?\n"), "-223,\"Too much data\"\r\n");
    EXPECT_EQ(Query("SYSTem:ERRor?\n"), "0,\"No error\"\r\n") << "refused once";
    const std::string said = out.Take();
    EXPECT_NE(said.find("message over 33558528 bytes refused"), std::string::npos) << said;
}

// The largest wave the instrument plays, uploaded as a block: its
// 16,777,216 points reach the DDR memory one for one, scaled from the range
// its header gives. The ARM build's suite runs under emulation and the
// sanitizer builds' many times slower: there a wave of 2,097,152 points
// takes the same path.
TEST_F(UsbtmcFixture, LargestWaveUploadReachesTheDdrMemory)
{
#if defined(__arm__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const int n = 2097152;
#else
    const int n = 16777216;
#endif
    std::string file = "[HEAD]:4\r\nMAX:32767\r\nMIN:-32768\r\n[DATA]:" + std::to_string(n) + "\r\n";
    const size_t head = file.size();
    file.resize(head + 2 * static_cast<size_t>(n));
    auto sample = [](int i) { return static_cast<int16_t>(i * 7 + (i >> 12)); };
    for (int i = 0; i < n; ++i) {
        const int16_t v = sample(i);
        file[head + 2 * i] = static_cast<char>(v & 0xFF);
        file[head + 2 * i + 1] = static_cast<char>((v >> 8) & 0xFF);
    }
    const std::string len = std::to_string(file.size());
    const std::string block = "#" + std::to_string(len.size()) + len + file + "\n";
    ASSERT_LE(block.size(), USBTMC_MAX_MESSAGE);
    std::string().swap(file);
    ASSERT_TRUE(host_.Send(OutTransfer(++tag_, true, "WARB1:CARRier \"big.bsv\"\n")));
    ASSERT_TRUE(host_.Send(OutTransfer(++tag_, true, block)));
    EXPECT_EQ(Query("SYSTem:ERRor?\n", 1 << 10), "0,\"No error\"\r\n");
    std::vector<int16_t> ddr;
    {
        ParamLock guard;
        ddr = SimFpgaWaveMem(eFWR_DDR + CH1);
        EXPECT_EQ(GetArbPoint(CH1), n);
    }
    std::vector<DACDATA> want(n);
    for (int i = 0; i < n; ++i)
        want[i] = sample(i);
    NormalizeMultiple(want.data(), n, -WAVE_AMP, WAVE_AMP, -32768, 32767);
    EXPECT_TRUE(ddr == want);
}

// A reply the host left unread, or one of its message still running, is
// never served to the host that comes next: its request finds nothing.
TEST_F(UsbtmcFixture, NextHostFindsNoReplyOfTheLastOne)
{
    StdoutCapture out;
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "still running" : "unread");
        ParamLock hold(std::defer_lock);
        if (running) {
            // Posted as the transport posts it, and held from running.
            hold.lock();
            ASSERT_EQ(scpi_msg_cmd_write("*IDN?\n", 6), 0);
        } else {
            ASSERT_TRUE(host_.Send(OutTransfer(++tag_, true, "*IDN?\n")));
            ASSERT_TRUE(WaitUntil([] { return scpi_msg_reponse_avail_len() > 0; }));
        }
        ASSERT_TRUE(host_.Connect(NodePath()));  // the first host is gone
        ASSERT_TRUE(host_.Send(RequestIn(++tag_, 1 << 10)));
        if (running)
            hold.unlock();
        EXPECT_TRUE(host_.Dropped()) << "no data to read";
        ASSERT_TRUE(host_.Connect(NodePath()));
        EXPECT_EQ(Query("*IDN?\n").rfind("KESTA", 0), 0u);
    }
    EXPECT_NE(out.Take().find("no data to read"), std::string::npos);
}

TEST_F(UsbtmcTransportTest, AMessageLocksTheFrontPanel)
{
    EXPECT_FALSE(IsScpiLockHWKey());
    ASSERT_TRUE(host_.Send(OutTransfer(1, true, "*IDN?\n")));
    ASSERT_TRUE(WaitUntil([] { return !Posted().empty(); }));
    ParamLock guard;
    EXPECT_TRUE(IsScpiLockHWKey());
}

// A host that asks for a long reply and stops reading holds the transport in
// its write (the write time-out lengthened so that it stays there), but not
// the response buffer or the parameter lock: a message from another source,
// as the VXI-11 server posts them, is executed meanwhile.
TEST_F(UsbtmcFixture, HostThatStopsReadingHoldsOnlyTheTransport)
{
    SimGadgetSetTimeouts(0, 600000);
    const pid_t transport = ThreadNamed("usbtmc");
    ASSERT_NE(transport, 0);
    ASSERT_TRUE(host_.Send(OutTransfer(1, true, "DISPlay:DATA?\n")));
    ASSERT_TRUE(host_.Send(RequestIn(2, 1 << 20)));
    ASSERT_TRUE(WaitUntil([&] { return host_.Pending() > 0 && SimGadgetWritesWaiting() > 0; }));

    ASSERT_EQ(scpi_msg_cmd_write("*IDN?\n", 6), 0);
    EXPECT_TRUE(WaitUntil([] { return scpi_msg_reponse_load_finished() == 0; }, std::chrono::seconds(20)));
    ASSERT_TRUE(ParamLock(std::chrono::seconds(20)).owns_lock());
    EXPECT_LT(host_.Pending(), size_t{54 + 480 * 272 * 3}) << "the transport still waits on its host";
}

// The peer's own frames: pyvisa-py's USBTMC message classes build the
// bulk-OUT transfers and parse the bulk-IN replies, against the transport and
// the command thread.
TEST_F(UsbtmcFixture, PyvisaPeerTalksToTheTransport)
{
    const char* python = "/usr/bin/python3";
    if (std::system("/usr/bin/python3 -c 'import pyvisa_py.protocols.usbtmc' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pyvisa-py is not installed (tools/setup installs it)";
    const std::string script = std::string(KRV_SOURCE_DIR) + "/tests/usbtmc_peer.py";
    host_.Close();
    const std::string cmd = std::string(python) + " " + script + " '" + NodePath() + "'";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
}

// Soak: mixed settings and queries through tools/usbtmc, every reply checked,
// nothing left queued. KRV_SCPI_SOAK sets the count (100,000 by default; CI
// runs a shortened count).
TEST_F(UsbtmcFixture, SoakThroughTheTool)
{
    const char* env = std::getenv("KRV_SCPI_SOAK");
    const long count = env && std::atol(env) > 0 ? std::atol(env) : 100000;
    host_.Close();
    const std::string in = root_ + "/soak.in", out = root_ + "/soak.out";
    std::vector<std::string> want;
    {
        FILE* f = std::fopen(in.c_str(), "w");
        ASSERT_NE(f, nullptr);
        double freq;
        {
            ParamLock guard;
            freq = GetChFrequency(CH1);
        }
        for (long i = 0; i < count; ++i) {
            switch (i % 4) {
            case 0:
                freq = 1000 + (i * 7919) % 1000000;
                std::fprintf(f, "CHANnel1:BASe:FREQuency %.0f\n", freq);
                break;
            case 1:
            case 3: {
                std::fprintf(f, "CHANnel1:BASe:FREQuency?\n");
                char text[32];
                std::snprintf(text, sizeof text, "%.6e", freq);
                want.push_back(text);
                break;
            }
            case 2:
                std::fprintf(f, "*IDN?\n");
                want.push_back("*IDN");
                break;
            }
        }
        std::fclose(f);
    }
    const std::string cmd = "KRV_SIM_ROOT='" + root_ + "' /usr/bin/python3 " KRV_SOURCE_DIR "/tools/usbtmc < '" + in +
                            "' > '" + out + "'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    FILE* f = std::fopen(out.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256];
    size_t n = 0, bad = 0;
    std::string idn;
    while (std::fgets(line, sizeof line, f)) {
        std::string got(line);
        got.erase(got.find_last_not_of(" \r\n") + 1);
        if (n < want.size()) {
            if (want[n] == "*IDN") {
                if (idn.empty())
                    idn = got;
                bad += got != idn || got.rfind("KESTA Technologies,", 0) != 0;
            } else {
                bad += std::strtod(got.c_str(), nullptr) != std::strtod(want[n].c_str(), nullptr);
            }
        }
        ++n;
    }
    std::fclose(f);
    EXPECT_EQ(n, want.size()) << "one reply per query";
    EXPECT_EQ(bad, 0u) << "mismatched replies";
    EXPECT_EQ(scpi_msg_reponse_wait(20000), 0);
    EXPECT_EQ(ScpiPendingRecords(), 0u) << "every queued message freed";
}
