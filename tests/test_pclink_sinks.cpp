// PC-link file transfer into the instrument: arbitrary waves into the DDR
// and wave memories (against the same file loaded from storage), and update
// packages, which run only when verified.
#include "App/ParamAccess.h"
#include "App/WaveData.h"
#include "BaseWave/ArbFile.h"
#include "FPGA/FpgaRegMap.h"
#include "PcLinkFixture.h"
#include "StdoutCapture.h"
#include "ThreadWait.h"
#include "UpdateArchive.h"
#include "Utility/UpdatePackage.h"
#include "platform/BoardFs.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

class PcLinkSinkTest : public PcLinkFixture {
protected:
    // A new key pair whose public key the board trusts (the only one).
    void TrustNewKey(unsigned char* sk)
    {
        ASSERT_GE(sodium_init(), 0);
        unsigned char pk[crypto_sign_PUBLICKEYBYTES];
        crypto_sign_keypair(pk, sk);
        std::string hex;
        for (unsigned char b : pk) {
            char t[3];
            std::snprintf(t, sizeof t, "%02x", b);
            hex += t;
        }
        std::ofstream(HostPath(UPDATE_KEYS_FILE)) << hex << "\n";
    }
    static std::vector<int16_t> Mem(int code, CH_ID ch) { return SimFpgaWaveMem(static_cast<uint8_t>(code + ch)); }
    void Put(const std::string& path, const std::string& bytes)
    {
        std::ofstream(HostPath(path), std::ios::binary) << bytes;
    }
};

static std::vector<int16_t> Samples(int n)
{
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = static_cast<int16_t>((i * 37) % 32761 - 16380);
    return s;
}

TEST_F(PcLinkSinkTest, WavesLandInTheDdrMemoryExactly)
{
    const std::vector<int16_t> s = Samples(8192);
    const std::string head = "[HEAD]:3\r\nMAX:16380\r\nMIN:-16380\r\n[DATA]:8192\r\n";
    std::string bsv = head, csv = head;
    bsv.append(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    for (int16_t v : s)
        csv += std::to_string(v) + "\r\n";
    // More than the receive buffer holds, behind a header of odd length: the
    // buffer's array ends inside a sample.
    const std::vector<int16_t> sBig = Samples(1 << 21);
    std::string big = "[HEAD]:3\r\nMAX:16380\r\nMIN:-16380\r\n[DATA]:2097152\r\n";
    ASSERT_EQ(big.size() % 2, 1u);
    big.append(reinterpret_cast<const char*>(sBig.data()), sBig.size() * 2);
    // Waves whose blocks are scaled (a range other than the full one), whose
    // count is not a power of two (stretched in the DDR memory), sent in
    // frames of odd size (the samples lose their alignment in the receive
    // buffer mid-way) or small enough that a block waits for several.
    const std::vector<int16_t> sOdd = Samples(1500001);
    std::string scaled = "[HEAD]:3\r\nMAX:9000\r\nMIN:-9000\r\n[DATA]:1500001\r\n";
    scaled.append(reinterpret_cast<const char*>(sOdd.data()), sOdd.size() * 2);
    // Each file loaded from storage on CH1 is the oracle of CH2's upload; a
    // full-range wave of 2^k points is also held point for point.
    const struct { const char* name; const std::string* file; size_t frame, piece; const std::vector<int16_t>* points; } cases[] = {
        {"w.bsv", &bsv, 10000, 511, &s},
        {"w.csv", &csv, 20001, 4096, &s},
        {"big.bsv", &big, FILE_FRAME_MAX, 65536, &sBig},
        {"odd.bsv", &scaled, 1048577, 65536, nullptr},
        {"small.bsv", &scaled, 300000, 4096, nullptr},
        {"even.bsv", &big, 1000000, 100000, &sBig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Put(std::string("/MyTemp/") + c.name, *c.file);
        ASSERT_EQ(LoadArbFile(CH1, (std::string("/MyTemp/") + c.name).c_str(), 0), OptOK);
        const std::vector<int32_t> acks = UploadWave(usb_, 512, c.name, *c.file, c.frame, c.piece, 1);
        // One answer each: the announce, every frame, the finish.
        EXPECT_EQ(acks, std::vector<int32_t>((c.file->size() + c.frame - 1) / c.frame + 2, 0));
        if (c.points) {
            EXPECT_TRUE(Mem(eFWR_DDR, CH2) == *c.points);
        }
        EXPECT_TRUE(Mem(eFWR_DDR, CH2) == Mem(eFWR_DDR, CH1));
        EXPECT_EQ(SimFpgaWaveMemLoaded(eFWR_DDR + CH2), SimFpgaWaveMemLoaded(eFWR_DDR + CH1));
        EXPECT_EQ(Mem(eFWR_B_WAVE, CH2), Mem(eFWR_B_WAVE, CH1));
        EXPECT_EQ(GetChBaseWave(CH2), BASE_Arb);
        EXPECT_STREQ(GetCurArbDir(CH2, 0), c.name);
        EXPECT_EQ(SimFpgaReg(WAVE_DATA_WE), 0) << "the DDR load is ended";
    }
    // Run-length data: the last record alone in the last piece loads too.
    std::string rle = "[HEAD]:3\r\nZIP:1\r\nMAX:16380\r\nMIN:-16380\r\n[DATA]:300\r\n";
    for (int r = 0; r < 3; ++r) {
        const int16_t v = static_cast<int16_t>(r * 1000 - 1000);
        const uint8_t rec[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), 100};
        rle.append(reinterpret_cast<const char*>(rec), 3);
    }
    const std::vector<int32_t> acks = UploadWave(lan_, 128, "r.bsv", rle, rle.size(), rle.size() - 3, 0);
    EXPECT_EQ(acks, (std::vector<int32_t>{0, 0, 0}));
    // 300 points stretched to 512 in the DDR memory, one block scaled by
    // its own extremes (as the file loader scales it): the last record (1000)
    // is the top.
    const std::vector<int16_t> ddr = Mem(eFWR_DDR, CH1);
    EXPECT_EQ(SimFpgaWaveMemLoaded(eFWR_DDR + CH1), 512u);
    ASSERT_GE(ddr.size(), 512u);
    EXPECT_EQ(ddr[0], -WAVE_AMP);
    EXPECT_EQ(ddr[511], WAVE_AMP);
    // A CSV wave without MAX and MIN, and an incomplete wave, are refused.
    EXPECT_EQ(UploadWave(usb_, 512, "n.csv", "[HEAD]:1\r\n[DATA]:9\r\n1\r\n2\r\n", 1000, 1000).back(), COMM_Err_FileData);
    EXPECT_EQ(UploadWave(usb_, 512, "n.bsv", head + "abcd", 1000, 1000).back(), COMM_Err_FileData);
}

// A wave whose table is rescaled after resampling (spikes the 8192 points
// miss): the PC link leaves the same table, wave memory and DDR memory as the
// SCPI upload (WARB) of the same file, also once a later change regenerates
// the channels' tables from what they keep.
TEST_F(PcLinkSinkTest, AnUploadedWaveIsTheWaveOfTheScpiUpload)
{
    std::vector<int16_t> s(5000);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(2000 * std::sin(2 * M_PI * static_cast<double>(i) / 500));
    s[2501] = 16380;  // the data spans the header's range: both loaders scale alike
    s[1251] = -16380;
    std::string file = "[HEAD]:3\r\nMAX:16380\r\nMIN:-16380\r\n[DATA]:5000\r\n";
    file.append(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    ASSERT_EQ(RemoteLoadArbFile(CH1, "spiky.bsv", file.data(), static_cast<long>(file.size()), 0), OptOK);
    ASSERT_EQ(UploadWave(usb_, 512, "spiky.bsv", file, file.size(), 4096, 1), (std::vector<int32_t>{0, 0, 0}));
    auto table = [](CH_ID ch) { return std::vector<int16_t>(GetWaveArb(ch, 0), GetWaveArb(ch, 0) + GetWaveLen(0)); };
    const std::vector<int16_t> t1 = table(CH1);
    EXPECT_GE(*std::max_element(t1.begin(), t1.end()), WAVE_AMP - 1);  // rescaled to the full range
    EXPECT_EQ(table(CH2), table(CH1));
    EXPECT_EQ(Mem(eFWR_B_WAVE, CH2), Mem(eFWR_B_WAVE, CH1));
    EXPECT_TRUE(Mem(eFWR_DDR, CH2) == Mem(eFWR_DDR, CH1));
    const std::vector<int16_t> played = Mem(eFWR_B_WAVE, CH2);
    // A frequency step on both: the base tables are made again.
    for (CH_ID ch : {CH1, CH2}) {
        SetChBaseWave(ch, BASE_Arb);
        SetChFrequency(ch, 2000);
        GreatBaseWaveForce(ch);
        CheckWaveDataChenge(ch, 0);
        WaveUpdateForECC(ch, 0);
    }
    EXPECT_EQ(Mem(eFWR_B_WAVE, CH2), played);
    EXPECT_EQ(Mem(eFWR_B_WAVE, CH1), played);
    EXPECT_EQ(table(CH2), table(CH1));
}

// ---- Update packages ----

static std::string TarGzOf(const std::string& name, const std::string& data)
{
    return GzipOf(TarHeader(name, '0', data.size()) + TarPadded(data) + std::string(1024, '\0'));
}

TEST_F(PcLinkSinkTest, UpdatePackagesRunOnlyWhenVerified)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    TrustNewKey(sk);
    int powerCuts = 0;
    SimOnPowerCut([&] { ++powerCuts; });
    auto signedPkg = [&](const std::string& pkg) {
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(pkg.data()), pkg.size(), sk);
        return pkg + std::string(reinterpret_cast<char*>(sig), sizeof sig);
    };
    auto send = [&](const std::string& bytes) {
        std::vector<int32_t> acks;
        auto take = [&](const std::vector<Bytes>& rs) {
            for (const Bytes& r : rs)
                acks.push_back(Ack(r));
        };
        take(Send(lan_, FilePacket(128, CF_ASK, 0, static_cast<uint32_t>(bytes.size()), "fw.bin")));
        Bytes p = FilePacket(128, CF_DATA | CF_ASK, 0, static_cast<uint32_t>(bytes.size()), "fw.bin");
        Put32(p, 8, EvenCrc(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), PacketCrc(p)));
        take(Send(lan_, p));
        take(Send(lan_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        take(Send(lan_, FilePacket(128, CF_DATA_FIN | CF_ASK, 0, 0, "fw.bin")));
        return acks;
    };
    const std::string script = "echo ran > /MyTemp/pkg-ran\n";
    const std::string good = TarGzOf(UPDATE_SCRIPT, script);
    const struct {
        std::string bytes;
        const char* why;
    } refused[] = {
        {good, "signature does not match a trusted key"},  // unsigned
        {signedPkg(TarGzOf("../KRV5000B-frm/update.kpg", script)), "member leaves the archive"},
        {signedPkg(good).replace(10, 1, "x"), "signature does not match a trusted key"},  // changed after signing
        // 1.8 MB whose second member is 400 MiB of zeros.
        {signedPkg(RepeatedMemberTarGz(UPDATE_SCRIPT, script, "KRV5000B-frm/zeros", std::string(1 << 20, '\0'), 400)),
         "unpacks too large"},
    };
    for (const auto& pkg : refused) {
        SCOPED_TRACE(pkg.why);
        SimShellJournalClear();
        StdoutCapture log;
        EXPECT_EQ(send(pkg.bytes), (std::vector<int32_t>{0, 0, COMM_Err_FileData}));
        EXPECT_NE(log.Take().find(std::string("refused: ") + pkg.why), std::string::npos);
        for (const SimShellEntry& e : SimShellJournal())
            EXPECT_EQ(e.cmd.find("tar"), std::string::npos) << e.cmd;
        EXPECT_FALSE(fs::exists(HostPath("/MyTemp/pkg-ran")));
        EXPECT_TRUE(fs::is_empty(HostPath("/MyTemp")));
    }
    EXPECT_EQ(send(signedPkg(good)), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_TRUE(fs::exists(HostPath("/MyTemp/pkg-ran")));
    EXPECT_EQ(powerCuts, 1);  // the reboot after the script
}

// An unsigned update package of several frames: its finishing packet is
// answered only once the transport released param_mutex; the check then runs
// while another thread (the panel) holds the lock, refuses the package and
// keeps nothing of it.
TEST_F(PcLinkSinkTest, UpdateIsCheckedWithoutTheParameterLock)
{
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    TrustNewKey(sk);
    std::string bytes(5 * 1024 * 1024 + 64, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    EXPECT_EQ(Ack(One(lan_, FilePacket(128, CF_ASK, 0, static_cast<uint32_t>(bytes.size()), "fw.bin"))), 0);
    const size_t frame = FILE_FRAME_MAX;
    uint32_t seq = 0;
    for (size_t at = 0; at < bytes.size(); at += frame, ++seq) {
        const size_t n = std::min(frame, bytes.size() - at);
        const uint8_t* d = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
        Bytes p = FilePacket(128, CF_DATA | CF_ASK, seq, static_cast<uint32_t>(n), "fw.bin");
        Put32(p, 8, EvenCrc(d, n, PacketCrc(p)));
        EXPECT_TRUE(Send(lan_, p).empty());
        const auto r = Send(lan_, d, n);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(Ack(r[0]), 0);
    }
    std::vector<Bytes> replies;
    const CommSendFn send = [&](const uint8_t* b, uint32_t len) {
        replies.emplace_back(b, b + len);
        return static_cast<int>(len);
    };
    const Bytes fin = FilePacket(128, CF_DATA_FIN | CF_ASK, 0, 0, "fw.bin");
    ParamLock hold;
    lan_.CommandAnalysis(eCommLAN, send, fin.data(), static_cast<uint32_t>(fin.size()));
    EXPECT_TRUE(replies.empty()) << "not answered under the lock";
    EXPECT_TRUE(lan_.HasUnlockedWork());
    // The lock stays taken, as by the panel: the check must not need it.
    std::atomic<bool> done{false};
    std::thread transport([&] {
        lan_.RunUnlocked(send);
        done = true;
    });
    const bool returned = WaitUntil([&] { return done.load(); }, std::chrono::seconds(30));
    hold.unlock();
    transport.join();
    EXPECT_TRUE(returned) << "the check waited for param_mutex";
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Ack(replies[0]), COMM_Err_FileData);
    EXPECT_FALSE(lan_.HasUnlockedWork());
    for (const char* left : {"/MyTemp/fw.bin", "/MyTemp/fw.binT", "/MyTemp/fw.bin.sig"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(HostPath(left)))) << left;
}
