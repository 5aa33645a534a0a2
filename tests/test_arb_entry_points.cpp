// One arbitrary-wave reader for every entry point: a table of files loaded
// from the built-in library, by WARB's consumer and over the PC link. Each
// file is either refused by every path with nothing changed (table, wave
// memory, DDR memory, name, levels), or loaded by every path alike, with
// the table and the DDR memory at one level (DDS and point-by-point play
// agree) and that level reported.
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/ParamAccess.h"
#include "App/WaveData.h"
#include "BaseWave/ArbFile.h"
#include "FPGA/FpgaRegMap.h"
#include "PcLinkFixture.h"
#include "platform/sim/SimFpga.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// What a channel plays and reports after a load.
struct Played {
    std::vector<int16_t> table, waveMem, ddr;
    uint32_t ddrLoaded;
    int points;
    double vpp, vrms;
    bool operator==(const Played& o) const
    {
        return table == o.table && waveMem == o.waveMem && ddr == o.ddr && ddrLoaded == o.ddrLoaded &&
               points == o.points && vpp == o.vpp && std::fabs(vrms - o.vrms) < 1e-12;
    }
};

std::string Rle(const std::vector<int16_t>& s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;
        while (i + n < s.size() && s[i + n] == s[i] && n < 255)
            ++n;
        const uint8_t rec[3] = {static_cast<uint8_t>(s[i]), static_cast<uint8_t>(static_cast<uint16_t>(s[i]) >> 8),
                                static_cast<uint8_t>(n)};
        out.append(reinterpret_cast<const char*>(rec), 3);
        i += n;
    }
    return out;
}

// The level a loaded wave of `points` points plays at source position x
// (NaN where not judged), within tol of both memories: the table sample d
// lies at about d * points / 8192, the DDR point k at k * points / (the
// points loaded). The DDR memory reaches +-ddrPeak at least.
struct Level {
    int points = 0;  // 0: not judged
    double tol = 0, ddrPeak = 0;
    std::function<double(double)> at;
    void Judge(const Played& p) const
    {
        if (points == 0)
            return;
        auto judge = [&](const std::vector<int16_t>& mem, size_t n, const char* what) {
            int bad = 0;
            for (size_t i = 0; i < n; ++i) {
                const double want = at(static_cast<double>(i) * points / static_cast<double>(n));
                if (!std::isnan(want) && std::fabs(mem[i] - want) > tol && ++bad <= 3)
                    ADD_FAILURE() << what << "[" << i << "] = " << mem[i] << ", not " << want;
            }
            EXPECT_EQ(bad, 0) << what;
        };
        judge(p.waveMem, 8192, "wave memory");
        judge(p.table, p.table.size(), "table");
        judge(p.ddr, p.ddrLoaded, "DDR memory");
        const auto [lo, hi] = std::minmax_element(p.ddr.begin(), p.ddr.begin() + p.ddrLoaded);
        EXPECT_GE(*hi, ddrPeak);
        EXPECT_LE(*lo, -ddrPeak);
        // The level reported is that of the samples judged: Vrms of a table
        // at WAVE_AMP is Vpp / 2.
        double s = 0;
        int n = 0;
        for (int d = 0; d < 8192; ++d) {
            const double want = at(d * static_cast<double>(points) / 8192);
            if (!std::isnan(want))
                s += want * want, ++n;
        }
        const double rms = std::sqrt(s / n);
        EXPECT_NEAR(p.vrms, p.vpp / 2 * rms / WAVE_AMP, 0.02 * p.vrms);
    }
};

double Rms(const std::vector<int16_t>& v, size_t n)
{
    double s = 0;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<double>(v[i]) * v[i];
    return std::sqrt(s / static_cast<double>(n));
}

}  // namespace

class ArbEntryPointTest : public PcLinkFixture {
protected:
    void SetUp() override
    {
        PcLinkFixture::SetUp();
        SetChBaseWave(CH1, BASE_Arb);
        SetChVpp(CH1, 2);
        // The wave that plays before each load.
        std::string prev = "[HEAD]:2\r\n[DATA]:3000\r\n";
        for (int i = 0; i < 3000; ++i) {
            const int16_t v = static_cast<int16_t>(i % 300 < 150 ? 9000 : -4000);
            prev.append(reinterpret_cast<const char*>(&v), 2);
        }
        Put(DIR_LOCAL "prev.bsv", prev);
    }
    void Put(const std::string& path, const std::string& bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(HostPath(path)).parent_path());
        FILE* f = std::fopen(HostPath(path).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // The previous wave loaded on CH1 from the library; what it plays.
    Played Reset()
    {
        EXPECT_EQ(LoadArbFile(CH1, DIR_LOCAL "prev.bsv", 0), OptOK);
        std::snprintf(GetCurArbDir(CH1, 0), ARB_NAME_SIZE, "%s", DIR_LOCAL "prev.bsv");
        SetChBaseWave(CH1, BASE_Arb);
        GreatBaseWaveForce(CH1);
        return Now();
    }
    static Played Now()
    {
        Played p;
        p.table.assign(GetWaveArb(CH1, 0), GetWaveArb(CH1, 0) + GetWaveLen(0));
        p.waveMem = SimFpgaWaveMem(static_cast<uint8_t>(eFWR_B_WAVE + CH1));
        p.ddr = SimFpgaWaveMem(static_cast<uint8_t>(eFWR_DDR + CH1));
        p.ddrLoaded = SimFpgaWaveMemLoaded(eFWR_DDR + CH1);
        p.ddr.resize(std::min<size_t>(p.ddr.size(), p.ddrLoaded));
        p.points = GetArbPoint(CH1);
        p.vpp = GetChVpp(CH1);
        p.vrms = GetChVrms(CH1);
        return p;
    }
};

TEST_F(ArbEntryPointTest, EveryPathRefusesOrLoadsAFileAlike)
{
    const int big = 1100000;  // over one block
    auto ramp = [](int n, int lo, int hi) {
        std::vector<int16_t> s(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            s[static_cast<size_t>(i)] = static_cast<int16_t>(lo + static_cast<int64_t>(hi - lo) * i / (n - 1));
        return s;
    };
    auto head = [](int n, const std::string& keys) {
        return "[HEAD]:4\r\n" + keys + "[DATA]:" + std::to_string(n) + "\r\n";
    };
    auto plain = [](const std::vector<int16_t>& s) {
        return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2);
    };
    const std::string range16 = "MAX:32767\r\nMIN:-32768\r\n";
    // A CSV of values +-0.5 in a range of +-1, with a few hostile lines.
    std::string halfCsv;
    for (int i = 0; i < 1000; ++i)
        halfCsv += (i % 100 < 50 ? "0.5\r\n" : "-0.5\r\n");
    std::string hostileCsv;
    for (int i = 0; i < 1000; ++i)
        hostileCsv += std::to_string(std::sin(i * 0.0314) * 3) + "\r\n";
    hostileCsv.replace(0, 0, "1e30\r\nnan\r\ninf\r\n-inf\r\n-1e300\r\n");
    std::string bigCsv;
    for (int i = 0; i < big; ++i)
        bigCsv += std::to_string((i % 2000) - 1000) + "\n";
    bigCsv.replace(0, 0, "1e30\nnan\n-inf\n");
    // The CSV of +-0.5 in its range of +-1: a square of period 100 at full scale.
    const Level squareLevel = {1000, 0, 0, [](double x) {
                                   const double in = std::fmod(x, 50);
                                   return in < 2 || in > 48 ? NAN : std::fmod(x, 100) < 50 ? WAVE_AMP : -WAVE_AMP;
                               }};
    std::string narrowCsv;
    for (int i = 0; i < big; ++i)
        narrowCsv += i % 2 ? "1e-50\n" : "0\n";
    const struct {
        const char* what;
        const char* name;
        std::string bytes;
        bool loads;            // by every path
        bool linkRefuses;      // the PC link's own rule refuses it (CSV without a range)
        Level level = {};      // what plays, when judged
    } cases[] = {
        {"full range", "full.bsv", head(5000, range16) + plain(ramp(5000, -32768, 32767)), true, false},
        {"half range, header range", "half.csv", head(1000, "MAX:1\r\nMIN:-1\r\n") + halfCsv, true, false},
        {"half range over 1 Mi", "halfbig.bsv", head(big, "ZIP:1\r\n" + range16) + Rle(ramp(big, -16384, 16383)), true, false},
        {"no header range", "none.bsv", head(1000, "") + plain(ramp(1000, -100, 900)), true, false},
        {"no header range, CSV", "none.csv", head(1000, "") + halfCsv, true, true},
        {"no header range over 1 Mi", "nonebig.bsv", head(big, "ZIP:1\r\n") + Rle(ramp(big, -5, 5)), false, false},
        {"range beyond 16 bits", "wide.bsv", head(1000, "MAX:100000\r\nMIN:-100000\r\n") + plain(ramp(1000, -30000, 30000)),
         true, false},
        {"range beyond 16 bits over 1 Mi", "widebig.bsv",
         head(big, "ZIP:1\r\nMAX:100000\r\nMIN:-100000\r\n") + Rle(ramp(big, -9, 9)), false, false},
        {"MAX 1e300", "huge.bsv", head(1000, "MAX:1e300\r\nMIN:-1e300\r\n") + plain(ramp(1000, -7, 70)), true, false},
        {"nan and inf range", "nan.csv", head(1000, "MAX:nan\r\nMIN:-inf\r\n") + halfCsv, true, false},
        {"inf range over 1 Mi", "infbig.bsv", head(big, "ZIP:1\r\nMAX:inf\r\nMIN:-inf\r\n") + Rle(ramp(big, -9, 9)),
         false, false},
        {"nan range over 1 Mi", "nanbig.csv", head(big, "MAX:nan\r\nMIN:nan\r\n") + bigCsv, false, false},
        {"MAX below MIN over 1 Mi", "swap.bsv", head(big, "ZIP:1\r\nMAX:-100\r\nMIN:100\r\n") + Rle(ramp(big, -9, 9)),
         false, false},
        {"fractional range over 1 Mi", "frac.bsv", head(big, "ZIP:1\r\nMAX:10.5\r\nMIN:-10\r\n") + Rle(ramp(big, -9, 9)),
         false, false},
        {"huge, nan and inf lines", "hostile.csv", head(1005, "MAX:3\r\nMIN:-3\r\n") + hostileCsv, true, false},
        {"huge lines over 1 Mi", "big.csv", head(big + 3, "MAX:500\r\nMIN:-500\r\n") + bigCsv, true, false},
        {"run-length, samples beyond the range", "clip.bsv",
         head(big, "ZIP:1\r\nMAX:1000\r\nMIN:-1000\r\n") + Rle(ramp(big, -32768, 32767)), true, false},
        {"short plain data", "short.bsv", head(1000, "MAX:100\r\nMIN:-100\r\n") + plain(ramp(999, 0, 9)), false, false},
        {"CSV named .csv.bsv", "t.csv.bsv", head(1000, "MAX:1\r\nMIN:-1\r\n") + halfCsv, true, false, squareLevel},
        {"CSV named .bsv.CSV", "t.bsv.CSV", head(1000, "MAX:1\r\nMIN:-1\r\n") + halfCsv, true, false, squareLevel},
        {"range too narrow for single precision over 1 Mi", "narrow.csv", head(big, "MAX:1e-50\r\nMIN:0\r\n") + narrowCsv,
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The library.
        const Played before = Reset();
        Put(std::string(DIR_LOCAL) + c.name, c.bytes);
        SimFpgaJournalClear();
        EXPECT_EQ(LoadArbFile(CH1, (std::string(DIR_LOCAL) + c.name).c_str(), 0), c.loads ? OptOK : OptErrFile);
        const Played lib = Now();
        if (!c.loads) {
            EXPECT_TRUE(SimFpgaBlocks().empty()) << "nothing written";
            EXPECT_TRUE(lib == before);
        }
        // WARB's consumer (a refusal there is SCPI's -230).
        EXPECT_TRUE(Reset() == before);
        SimFpgaJournalClear();
        EXPECT_EQ(RemoteLoadArbFile(CH1, c.name, c.bytes.data(), static_cast<long>(c.bytes.size()), 0),
                  c.loads ? OptOK : OptInvalid);
        if (!c.loads) {
            EXPECT_TRUE(SimFpgaBlocks().empty()) << "nothing written";
        }
        const Played warb = Now();
        EXPECT_TRUE(warb == lib);
        EXPECT_EQ(GetCurArbDir(CH1, 0), c.loads ? std::string(ARB_REMOTE_DIR) + c.name : std::string(DIR_LOCAL "prev.bsv"));
        // The PC link over USB, in frames of 1 MiB.
        EXPECT_TRUE(Reset() == before);
        SimFpgaJournalClear();
        const std::vector<int32_t> acks = UploadWave(usb_, 512, c.name, c.bytes, 1 << 20, 65536, 0);
        const bool linkLoads = c.loads && !c.linkRefuses;
        const Played link = Now();
        if (linkLoads) {
            EXPECT_EQ(acks, std::vector<int32_t>(acks.size(), COMM_OK));
            EXPECT_TRUE(link == lib);
            EXPECT_EQ(GetCurArbDir(CH1, 0), std::string(c.name));
        } else {
            EXPECT_EQ(acks.at(1), COMM_Err_FileData) << "the first frame is refused";
            EXPECT_EQ(acks.back(), COMM_Err_FileData);
            EXPECT_TRUE(SimFpgaBlocks().empty()) << "nothing written";
            EXPECT_TRUE(link == before);
            EXPECT_EQ(GetCurArbDir(CH1, 0), std::string(DIR_LOCAL "prev.bsv"));
            EXPECT_EQ(GetChBaseWave(CH1), BASE_Arb);
        }
        if (!c.loads)
            continue;
        for (const Played* p : {&lib, &warb, &link})
            if (p != &link || linkLoads)
                c.level.Judge(*p);
        // One level: the table (DDS play) and the DDR memory (point by
        // point) at the same rms, the one the channel reports.
        const double tableRms = Rms(lib.waveMem, 8192), ddrRms = Rms(lib.ddr, lib.ddrLoaded);
        EXPECT_NEAR(tableRms, ddrRms, 0.05 * ddrRms);
        EXPECT_NEAR(lib.vrms, lib.vpp * tableRms / 32760, 1e-3 * lib.vrms);
        const auto peak = [](const std::vector<int16_t>& v, size_t n) {
            return *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n));
        };
        EXPECT_LE(peak(lib.ddr, lib.ddrLoaded), WAVE_AMP);
        EXPECT_LE(peak(lib.waveMem, 8192), WAVE_AMP);
    }
}

// The levels of two of the files above, against values worked out here: a
// header range the data spans half of plays at half level over one block
// (every block scaled from the range), and fills the range below one block
// (scaled by its own extremes), in both memories.
TEST_F(ArbEntryPointTest, HalfRangeLevels)
{
    std::string csv = "[HEAD]:3\r\nMAX:1\r\nMIN:-1\r\n[DATA]:1000\r\n";
    for (int i = 0; i < 1000; ++i)
        csv += (i % 100 < 50 ? "0.5\r\n" : "-0.5\r\n");
    ASSERT_EQ(UploadWave(usb_, 512, "half.csv", csv, csv.size(), 4096, 0).back(), COMM_OK);
    const Played small = Now();
    EXPECT_EQ(*std::max_element(small.ddr.begin(), small.ddr.begin() + 1024), WAVE_AMP);
    EXPECT_EQ(*std::min_element(small.ddr.begin(), small.ddr.begin() + 1024), -WAVE_AMP);
    EXPECT_EQ(*std::max_element(small.waveMem.begin(), small.waveMem.end()), WAVE_AMP);
    EXPECT_NEAR(small.vrms, small.vpp / 2, 0.01);  // a square wave at full scale

    const int n = 1100000;
    std::string bsv = "[HEAD]:3\r\nZIP:1\r\nMAX:16000\r\nMIN:-16000\r\n[DATA]:" + std::to_string(n) + "\r\n";
    std::vector<int16_t> s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        s[static_cast<size_t>(i)] = static_cast<int16_t>(i % 1000 < 500 ? 8000 : -8000);
    bsv += Rle(s);
    ASSERT_EQ(UploadWave(lan_, 128, "halfbig.bsv", bsv, 1 << 20, 65536, 0).back(), COMM_OK);
    const Played half = Now();
    const int level = 8000 * WAVE_AMP / 16000;
    for (const auto* mem : {&half.waveMem, &half.ddr}) {
        const auto top = std::max_element(mem->begin(), mem->begin() + 8192);
        EXPECT_NEAR(*top, level, 1);
    }
    EXPECT_NEAR(half.vrms, half.vpp / 2 * level / WAVE_AMP, 1e-3);
}
