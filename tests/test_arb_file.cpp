// Arbitrary-waveform files: header rules, the tables and DDR points a load
// produces (against interpolation computed here), refusals that keep the
// old wave, thumbnails and the remote load.
#include "ArbFixture.h"
#include "DiskLinks.h"

#include "App/Chrome.h"
#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "ModWave/ModWavePages.h"
#include "ParamStruct/ParamDouble.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

struct HeadCase {
    const char* what;
    std::string bytes;
    int valid;
    double vpp;
    int avalid;
};

}  // namespace

class ArbFileTest : public ArbFixture {
protected:
    int Head(const std::string& bytes, cstArbParam* p)
    {
        Put("/tmp/h.bsv", bytes);
        FILE* f = BoardFopen("/tmp/h.bsv", "rb");
        EXPECT_NE(f, nullptr);
        const int r = LoadArbHead(f, p);
        std::fclose(f);
        return r;
    }
};

TEST_F(ArbFileTest, HeaderRules)
{
    const std::string eight(16, '\0'), nine(18, '\0');
    std::string filler;
    for (int i = 0; i < 9; ++i)
        filler += "NOTE:" + std::to_string(i) + "\r\n";
    const std::string big(2 * 1048577, '\0');
    const HeadCase cases[] = {
        {"8 points", "[HEAD]:2\r\n[DATA]:8\r\n" + eight, 0, 0, 0},
        {"9 points", "[HEAD]:2\r\n[DATA]:9\r\n" + nine, 1, 0, 0},
        {"MVPP in hundredths", "[HEAD]:3\r\nMVPP:250\r\n[DATA]:9\r\n" + nine, 1, 2.5, 0},
        {"VPP", "[HEAD]:3\r\nVPP:2.5\n[DATA]:9\n" + nine, 1, 2.5, 0},
        {"no [HEAD]", "[HEAD:2\r\n[DATA]:9\r\n" + nine, 0, 0, 0},
        {"[DATA] on line 11", "[HEAD]:2\r\n" + filler + "[DATA]:9\r\n" + nine, 1, 0, 0},
        {"[DATA] on line 12", "[HEAD]:2\r\n" + filler + "X\r\n[DATA]:9\r\n" + nine, 0, 0, 0},
        {"short plain data", "[HEAD]:2\r\n[DATA]:9\r\n" + eight + "x", 0, 0, 0},
        {"over 1 Mi without range", "[HEAD]:2\r\n[DATA]:1048577\r\n" + big, 0, 0, 0},
        {"over 1 Mi with range", "[HEAD]:2\r\nMAX:32767\r\nMIN:-32768\r\n[DATA]:1048577\r\n" + big, 1, 0, 1},
        {"MAX beyond 16 bits", "[HEAD]:2\r\nMAX:32768\r\nMIN:-32768\r\n[DATA]:1048577\r\n" + big, 0, 0, 0},
        {"fractional MIN", "[HEAD]:2\r\nMAX:100\r\nMIN:-0.5\r\n[DATA]:1048577\r\n" + big, 0, 0, 0},
        {"MAX equal to MIN", "[HEAD]:2\r\nMAX:7\r\nMIN:7\r\n[DATA]:1048577\r\n" + big, 0, 0, 0},
        {"negative count", "[HEAD]:2\r\n[DATA]:-5\r\n" + nine, 0, 0, 0},
    };
    for (const HeadCase& c : cases) {
        cstArbParam p;
        EXPECT_EQ(Head(c.bytes, &p), c.valid) << c.what;
        if (c.valid) {
            EXPECT_DOUBLE_EQ(p.Vpp, c.vpp) << c.what;
            EXPECT_EQ(p.AvalidLimit, c.avalid) << c.what;
        }
    }
}

TEST_F(ArbFileTest, DerivedCounts)
{
    cstArbParam p;
    ASSERT_EQ(Head("[HEAD]:3\r\nSAMPLE RATE:1000\r\nZIP:1\r\nMAX:1\r\nMIN:0\r\n[DATA]:16777217\r\n", &p), 1);
    EXPECT_EQ(p.PointNumDDR, 16777216);
    EXPECT_EQ(p.PointNumTotal, 16777217);
    EXPECT_EQ(p.ZIP, 1);
    ASSERT_EQ(Head("[HEAD]:3\r\nSAMPLE RATE:1000\r\n[DATA]:5000\r\n" + std::string(10000, '\0'), &p), 1);
    EXPECT_EQ(p.PointNumDDR, 8192);
    EXPECT_DOUBLE_EQ(p.Fre, 0.2);
    EXPECT_EQ(GetMaxBinBit(0), 1u);
    EXPECT_EQ(GetMaxBinBit(8193), 16384u);
    EXPECT_EQ(GetMaxBinBit(0x80000001u), 0u);
}

// N = 5000: the 8192 table is the linear interpolation of the whole wave,
// the DDR memory holds 8192 points stretched from it.
TEST_F(ArbFileTest, PlainWaveTablesAndDdr)
{
    const std::vector<int16_t> s = Wave(5000);
    Put("/home/w.bsv", Header(5000) + Plain(s));
    ASSERT_EQ(LoadArbFile(CH2, "/home/w.bsv", 0), OptOK);
    EXPECT_EQ(GetArbPoint(CH2), 8192);
    EXPECT_EQ(ArbWaveDataIsValid(CH2, 0), 1);
    const std::vector<double> scaled = Scale(s);
    EXPECT_LE(MaxDiff(ArbTable(CH2, 0), Interp(scaled, 8192)), 2.0);
    EXPECT_EQ(Mem(eFWR_B_WAVE, CH2), ArbTable(CH2, 0));
    std::vector<double> ddr(8192);
    for (int i = 0; i < 8192; ++i) {
        const double x = i * 5000.0 / 8192;
        const size_t k = static_cast<size_t>(x);
        ddr[i] = scaled[k] + (scaled[std::min<size_t>(k + 1, 4999)] - scaled[k]) * (x - k);
    }
    // The FPGA layer steps in 1/256 of a point and truncates.
    EXPECT_LE(MaxDiff(Mem(eFWR_DDR, CH2), ddr), 3.0);
    EXPECT_EQ(SimFpgaReg(WAVE_DATA_WE), 0) << "the DDR load is ended";
}

TEST_F(ArbFileTest, ModulatingWaveOfFewPoints)
{
    const std::vector<int16_t> s = Wave(700);
    Put("/home/m.bsv", Header(700) + Plain(s));
    ASSERT_EQ(LoadArbFile(CH1, "/home/m.bsv", 1), OptOK);
    EXPECT_LE(MaxDiff(ArbTable(CH1, 1), Interp(Scale(s), 2048)), 2.0);
    EXPECT_EQ(Mem(eFWR_M_WAVE, CH1), ArbTable(CH1, 1));
    EXPECT_TRUE(Mem(eFWR_DDR, CH1).empty()) << "a modulating wave has no DDR points";
    EXPECT_EQ(GetArbPoint(CH1), 0);
}

// Run-length records, CSV and plain data of the same samples give the same
// wave; a Count of 0 adds nothing and the value 0xFFFF is -1.
TEST_F(ArbFileTest, RunLengthAndCsvMatchPlain)
{
    std::vector<int16_t> s;
    std::string rle;
    const int16_t values[] = {-1, 200, -300, 4000, -1, 7};
    for (int r = 0; r < 60; ++r) {
        const int16_t v = values[r % 6];
        const int count = 1 + (r * 37) % 255;
        rle += std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>(count)};
        rle += std::string{'\x05', '\x05', '\0'};  // Count 0
        s.insert(s.end(), count, v);
    }
    const int n = static_cast<int>(s.size());
    Put("/home/p.bsv", Header(n) + Plain(s));
    Put("/home/r.bsv", Header(n, "ZIP:1\r\n") + rle);
    Put("/home/c.CSV", Header(n) + Csv(s));
    ASSERT_EQ(LoadArbFile(CH1, "/home/p.bsv", 0), OptOK);
    const std::vector<int16_t> plain = ArbTable(CH1, 0), plainDdr = Mem(eFWR_DDR, CH1);
    ASSERT_EQ(LoadArbFile(CH1, "/home/r.bsv", 0), OptOK);
    EXPECT_EQ(ArbTable(CH1, 0), plain);
    EXPECT_EQ(Mem(eFWR_DDR, CH1), plainDdr);
    ASSERT_EQ(LoadArbFile(CH1, "/home/c.CSV", 0), OptOK) << "a path ending in .CSV is read as CSV";
    EXPECT_LE(MaxDiff(ArbTable(CH1, 0), std::vector<double>(plain.begin(), plain.end())), 1.0);
}

// Each CSV line is the number it starts with (sign, point, exponent; blanks
// and tabs before it), taken correctly rounded at any length and exponent,
// or 0. With extremes of +-16380 the samples are the values cut to integers.
TEST_F(ArbFileTest, CsvLinesAreTheNumbersTheyStartWith)
{
    const struct {
        const char* line;
        int16_t sample;
    } lines[] = {
        {"16380", 16380}, {"-16380", -16380}, {" 12", 12}, {"\t-3.5", -3}, {"+2e3", 2000},
        {"1.5e", 1}, {".25e2", 25}, {"-.75e1", -7}, {"-99.9;4", -99}, {"abc", 0}, {"", 0},
        {"nan", 0}, {"inf", 0}, {"0x10", 0}, {"- 5", 0}, {"0012345", 12345}, {"-00012345", -12345},
        {"12345e-1", 1234}, {"1234.9", 1234},
        // Beyond 19 digits and 22 powers of ten.
        {"12345678901234567890123456789e-25", 1234}, {"2.999999999999999999999999", 3},
        {"0.00000000000000000000000000000000000000000000000000000000000007e62", 7},
        {"5e-320", 0}, {"1e-99999", 0},
    };
    std::string text;
    std::vector<int16_t> want;
    for (const auto& l : lines) {
        text += std::string(l.line) + "\r\n";
        want.push_back(l.sample);
    }
    // 32 points, so that the DDR memory holds them one for one.
    while (want.size() < 32) {
        text += "0\n";
        want.push_back(0);
    }
    Put("/home/lines.csv", Header(static_cast<int>(want.size())) + text);
    ASSERT_EQ(LoadArbFile(CH1, "/home/lines.csv", 0), OptOK);
    EXPECT_EQ(Mem(eFWR_DDR, CH1), want);
}

// Whole numbers of up to seven digits, the common line, are read eight
// characters at a time: they are the values a correct parse gives, whatever
// stands before them (blanks, a sign, zeros) or after them (a line end, a
// separator, a point, an exponent, an eighth digit, the end of the text),
// and nothing past the line's length is read.
TEST(ArbCsvValue, WholeNumbersAreTheValuesAParseGives)
{
    const char* const before[] = {"", "-", "+", " \t-", "00"};
    const char* const after[] = {"", "\n", "\r\n", ",7", ";", ".5", "e1", "E-1", "9", " 3"};
    for (long long v = 0; v < 10000000; v = v < 1100 ? v + 1 : v * 9 / 7 + 1)
        for (const char* b : before)
            for (const char* a : after) {
                const std::string text = b + std::to_string(v) + a;
                const float want = static_cast<float>(std::strtod(text.c_str(), nullptr));
                ASSERT_EQ(ArbCsvValue(text.data(), text.size()), want) << '"' << text << '"';
            }
    EXPECT_EQ(ArbCsvValue("12345678", 3), 123.0f);
    EXPECT_EQ(ArbCsvValue("1234567.5", 7), 1234567.0f);
    EXPECT_EQ(ArbCsvValue("-9", 1), 0.0f);
}

// Over one block: every block scaled from MIN ... MAX, the table picked
// point by point, the DDR memory stretched to the next power of two.
TEST_F(ArbFileTest, LongWavesInBlocks)
{
    // Over two blocks: a read of a whole block leaves a block's worth behind.
    const int n = 2500000;
    std::vector<int16_t> s(n);
    for (int i = 0; i < n; ++i)
        s[i] = static_cast<int16_t>(-32768 + static_cast<int64_t>(i) * 65535 / (n - 1));
    const std::string range = "MAX:32767\r\nMIN:-32768\r\n";
    Put("/home/long.bsv", Header(n, range) + Plain(s));
    std::vector<double> want(8192);
    for (int d = 0; d < 8192; ++d)
        want[d] = (s[static_cast<int64_t>(d) * (n - 1) / 8191] + 0.5) * 32760.0 / 65535;
    ASSERT_EQ(LoadArbFile(CH1, "/home/long.bsv", 0), OptOK);
    EXPECT_LE(MaxDiff(ArbTable(CH1, 0), want), 2.0);
    EXPECT_EQ(GetArbPoint(CH1), 4194304);
    const std::vector<int16_t> ddr = Mem(eFWR_DDR, CH1);
    ASSERT_EQ(ddr.size(), 4194304u);
    for (int i = 0; i < 4194304; i += 4099) {
        const double x = static_cast<double>(i) * n / 4194304;
        EXPECT_NEAR(ddr[i], (s[static_cast<int>(x)] + 0.5) * 32760.0 / 65535, 3.0) << i;
    }
    // The same wave as CSV text.
    Put("/home/long.csv", Header(n, range) + Csv(s));
    ASSERT_EQ(LoadArbFile(CH2, "/home/long.csv", 0), OptOK);
    EXPECT_LE(MaxDiff(ArbTable(CH2, 0), want), 2.0);
}

// A refused file leaves the wave that plays, its tables, name, point count
// and DDR memory as they were, and no DDR load open.
TEST_F(ArbFileTest, RefusalKeepsTheOldWave)
{
    const std::vector<int16_t> good = Wave(3000);
    Put("/home/good.bsv", Header(3000) + Plain(good));
    ASSERT_EQ(LoadArbFile(CH1, "/home/good.bsv", 0), OptOK);
    std::strcpy(GetCurArbDir(CH1, 0), "/home/good.bsv");
    const std::vector<int16_t> table = ArbTable(CH1, 0), mem = Mem(eFWR_B_WAVE, CH1), ddr = Mem(eFWR_DDR, CH1);
    const std::vector<int16_t> s = Wave(4000);
    std::string rleShort;
    for (int i = 0; i < 10; ++i)
        rleShort += std::string{'\x10', '\x00', '\xff'};
    const std::string big(2 * 1048577, '\0');
    const struct {
        const char* what;
        std::string bytes;
    } bad[] = {
        {"broken header", "[HEAD:1\r\n[DATA]:4000\r\n" + Plain(s)},
        {"short plain data", Header(4000) + Plain(s).substr(0, 7998)},
        {"run-length ends early", Header(4000, "ZIP:1\r\n") + rleShort},
        {"CSV ends early", Header(4000) + Csv(s).substr(0, Csv(s).size() / 2) + std::string(4000, '\0')},
        {"empty range over 1 Mi", Header(1048577, "MAX:5\r\nMIN:5\r\n") + big},
        {"over 1 Mi without range", Header(1048577) + big},
    };
    for (const auto& c : bad) {
        const std::string path = std::string("/home/bad") + (std::strstr(c.what, "CSV") ? ".csv" : ".bsv");
        Put(path, c.bytes);
        SetTip(TI_NULL);
        SimFpgaJournalClear();
        EXPECT_EQ(LoadArbFile(CH1, path.c_str(), 0), OptErrFile) << c.what;
        EXPECT_EQ(GetTip(), TI_Err_File) << c.what;
        EXPECT_EQ(ArbTable(CH1, 0), table) << c.what;
        EXPECT_EQ(Mem(eFWR_B_WAVE, CH1), mem) << c.what;
        EXPECT_EQ(Mem(eFWR_DDR, CH1), ddr) << c.what;
        EXPECT_EQ(SimFpgaReg(WAVE_DATA_WE), 0) << c.what;
        EXPECT_TRUE(SimFpgaBlocks().empty()) << c.what << ": nothing was written";
        EXPECT_EQ(GetArbPoint(CH1), 4096) << c.what;
        EXPECT_STREQ(GetCurArbDir(CH1, 0), "/home/good.bsv") << c.what;
    }
    EXPECT_EQ(LoadArbFile(CH1, "/home/missing.bsv", 0), OptErrFile);
}

TEST_F(ArbFileTest, ConstantDataAndThumbnails)
{
    Put("/home/flat.bsv", Header(500) + Plain(std::vector<int16_t>(500, 1234)));
    ASSERT_EQ(LoadArbFile(CH1, "/home/flat.bsv", 0), OptOK);
    for (int16_t v : ArbTable(CH1, 0))
        ASSERT_EQ(v, 0);
    GetArbThumbnail(CH1, "/home/flat.bsv");
    for (DisData v : MuxArbFiles[0].Thumbnail)
        ASSERT_EQ(v, 0);

    // A ramp: the thumbnail rises from -50 to about 50 without loading it.
    std::vector<int16_t> ramp(4096);
    for (int i = 0; i < 4096; ++i)
        ramp[i] = static_cast<int16_t>(i * 8 - 16384);
    for (const char* path : {"/home/ramp.bsv", "/home/ramp.csv"}) {
        Put(path, Header(4096) + (std::strstr(path, "csv") ? Csv(ramp) : Plain(ramp)));
        std::memset(MuxArbFiles[1].Thumbnail, 99, sizeof MuxArbFiles[1].Thumbnail);
        GetArbThumbnail(CH2, path);
        const DisData* t = MuxArbFiles[1].Thumbnail;
        EXPECT_EQ(t[0], -50) << path;
        EXPECT_GE(t[127], 48) << path;
        for (int i = 1; i < 128; ++i)
            ASSERT_GE(t[i], t[i - 1]) << path << " " << i;
    }
    EXPECT_EQ(GetArbPoint(CH2), 0) << "a thumbnail loads nothing";
}

// CSV values up to the double limit: the thumbnail scales them as the
// loader reads them (single precision, the largest magnitude kept), so its
// sums stay finite; a low half and a high half give the two ends.
TEST_F(ArbFileTest, ThumbnailOfValuesNearTheDoubleLimit)
{
    const struct {
        const char *low, *high;
        int first, last;
    } cases[] = {
        {"1e308", "1.7e308", 0, 0},   {"-1.7e308", "1.7e308", -50, 50}, {"-1e308", "1e308", -50, 50},
        {"1", "1.7e308", -50, 50},    {"-1.7e308", "-1e300", 0, 0},     {"-1e39", "2e38", -50, 50},
    };
    for (const int n : {200, 3000}) {
        for (const auto& c : cases) {
            std::string text = Header(n);
            for (int i = 0; i < n; ++i)
                text += std::string(i < n / 2 ? c.low : c.high) + "\r\n";
            Put("/home/huge.csv", text);
            std::memset(MuxArbFiles[0].Thumbnail, 99, sizeof MuxArbFiles[0].Thumbnail);
            GetArbThumbnail(CH1, "/home/huge.csv");
            const DisData* t = MuxArbFiles[0].Thumbnail;
            EXPECT_EQ(t[0], c.first) << c.low << " " << c.high << " of " << n;
            EXPECT_EQ(t[ARB_THUMB_POINTS - 1], c.last) << c.low << " " << c.high << " of " << n;
            for (int i = 0; i < ARB_THUMB_POINTS; ++i)
                ASSERT_TRUE(t[i] >= -50 && t[i] <= 50) << c.low << " " << c.high << " at " << i;
        }
    }
}

TEST_F(ArbFileTest, RemoteLoad)
{
    const std::string file = Header(1000) + Plain(Wave(1000));
    const std::string name115 = std::string(111, 'a') + ".bsv";
    // "x.Csv": the name says CSV, but such a file is loaded as binary.
    for (const char* bad :
         {"../x.bsv", "a/b.bsv", "..", "", name115.c_str(), "x.txt", "wave", "x.bsv.bak", ".bsv", "x.Csv"}) {
        EXPECT_EQ(RemoteLoadArbFile(CH1, bad, file.data(), static_cast<long>(file.size()), 0), OptErrFile) << bad;
    }
    EXPECT_EQ(RemoteLoadArbFile(CH1, "huge.bsv", file.data(), LONG_MAX, 0), OptErrFile)
        << "more bytes than the disk holds";
    EXPECT_FALSE(std::filesystem::exists(HostPath("/home/ArbWaveTmp/huge.bsv")));

    ASSERT_EQ(RemoteLoadArbFile(CH1, "peer.bsv", file.data(), static_cast<long>(file.size()), 0), OptOK);
    EXPECT_STREQ(GetCurArbDir(CH1, 0), "/home/ArbWaveTmp/peer.bsv");
    const std::vector<int16_t> table = ArbTable(CH1, 0);
    // Bad data under the same name: refused, the file, the wave and the name
    // stay, and no half file is left.
    const std::string junk = "[HEAD]:1\r\n[DATA]:3\r\n";
    EXPECT_EQ(RemoteLoadArbFile(CH1, "peer.bsv", junk.data(), static_cast<long>(junk.size()), 0), OptInvalid)
        << "a peer is told that bad data failed";
    EXPECT_STREQ(GetCurArbDir(CH1, 0), "/home/ArbWaveTmp/peer.bsv");
    EXPECT_EQ(ArbTable(CH1, 0), table);
    EXPECT_EQ(std::filesystem::file_size(HostPath("/home/ArbWaveTmp/peer.bsv")), file.size());
    for (const auto& e : std::filesystem::directory_iterator(HostPath("/home/ArbWaveTmp")))
        EXPECT_EQ(e.path().filename(), "peer.bsv");
    // The extension names the reader: the CSV text of the same wave loads
    // the same table as the binary file.
    const std::string csv = Header(1000) + Csv(Wave(1000));
    ASSERT_EQ(RemoteLoadArbFile(CH1, "peer.CSV", csv.data(), static_cast<long>(csv.size()), 0), OptOK);
    EXPECT_EQ(ArbTable(CH1, 0), table);
    EXPECT_EQ(RemoteLoadArbFile(CH1, "bin.csv", file.data(), static_cast<long>(file.size()), 0), OptInvalid)
        << "binary samples are no CSV text";
    const std::string name114 = std::string(110, 'b') + ".bsv";
    EXPECT_EQ(RemoteLoadArbFile(CH2, name114.c_str(), file.data(), static_cast<long>(file.size()), 1), OptOK);
    EXPECT_EQ(std::string(GetCurArbDir(CH2, 1)), "/home/ArbWaveTmp/" + name114);
}

TEST_F(ArbFileTest, NamesAndTextReaders)
{
    EXPECT_STREQ(GetCurArbDir(CH1, 0), ARB_DIR_DEFAULT);
    EXPECT_STREQ(GetCurArbDir(CH2, 1), ARB_DIR_DEFAULT);
    std::strcpy(GetCurArbDir(CH1, 1), "/x.bsv");
    std::strcpy(MuxArbFiles[1].DModeName, "/d.txt");
    CleanSysMuxArbFiles();
    EXPECT_STREQ(GetCurArbDir(CH1, 1), ARB_DIR_DEFAULT);
    EXPECT_STREQ(MuxArbFiles[1].DModeName, "");

    int iv = 0;
    double dv = 0;
    EXPECT_EQ(GetValueFromFileInt("xx[DATA]:42\r", "[DATA]:", &iv), 1);
    EXPECT_EQ(iv, 42);
    EXPECT_EQ(GetValueFromFileInt("[DATA]:99999999999", "[DATA]:", &iv), 1);
    EXPECT_EQ(iv, INT_MAX);
    EXPECT_EQ(GetValueFromFileDouble(" MAX:3", "MAX:", &dv), 0) << "the key starts the line";
    EXPECT_EQ(GetValueFromFileDouble("MAX:-2.5e1", "MAX:", &dv), 1);
    EXPECT_DOUBLE_EQ(dv, -25);
    char line[] = "abc\r\ndef";
    clearStrEnd(line);
    EXPECT_STREQ(line, "abc");
}

TEST_F(ArbFileTest, DigitalDataBits)
{
    // 70000 bits with text between them: one block of 65536 bits, then the rest.
    std::string text;
    std::vector<int> bits;
    for (int i = 0; i < 70000; ++i) {
        const int b = (i * 7 + i / 3) % 5 == 0;
        bits.push_back(b);
        text += b ? '1' : '0';
        if (i % 50 == 49)
            text += " x\r\n";
    }
    Put("/home/d.txt", text);
    ASSERT_EQ(LoadArbFileDataTxt("/home/d.txt", CH2), 70000);
    const std::vector<int16_t> ddr = Mem(eFWR_DDR, CH2);
    ASSERT_EQ(ddr.size(), (70000u + 15) / 16);
    for (int i = 0; i < 70000; ++i)
        ASSERT_EQ((static_cast<uint16_t>(ddr[i / 16]) >> (i % 16)) & 1, bits[i]) << i;
    EXPECT_EQ(SimFpgaReg(WAVE_DATA_WE), 0);

    Put("/home/few.txt", std::string(128, '1'));
    SetTip(TI_NULL);
    EXPECT_EQ(LoadArbFileDataTxt("/home/few.txt", CH2), 0);
    EXPECT_EQ(GetTip(), TI_Err_File);
    EXPECT_EQ(LoadArbFileDataTxt("/home/none.txt", CH2), OptErrFile);
}

TEST_F(ArbFileTest, HexadecimalTextOfAPlainWave)
{
    // Extremes -100 and 300: scaled onto -16380 ... 16380 around their middle.
    const std::vector<int16_t> s = {-100, 300, 100, 0, 200, -100, 300, 50, 250, 100};
    Put("/home/t.bsv", Header(10) + Plain(s));
    ASSERT_EQ(MakeTxtArbData("/home/t.bsv"), OptOK);
    const std::vector<double> want = Scale(s);
    FILE* f = BoardFopen("/home/t.bsv.txt", "rb");
    ASSERT_NE(f, nullptr);
    char text[128] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    ASSERT_EQ(got, 60u);  // ten lines of four digits, CR and LF
    for (size_t i = 0; i < s.size(); ++i) {
        const std::string line(text + 6 * i, 6);
        ASSERT_EQ(line.substr(4), "\r\n") << i;
        ASSERT_EQ(line.find_first_not_of("0123456789ABCDEF"), 4u) << line;
        const int16_t v = static_cast<int16_t>(std::stoul(line.substr(0, 4), nullptr, 16));
        EXPECT_LE(std::abs(v - want[i]), 1.0) << i;
    }
    EXPECT_EQ(std::string(text, 6), "C004\r\n");  // -16380

    // Not exported: run-length data, CSV, too many points, short data, no file.
    DataLog rec = {100, 10};
    Put("/home/z.bsv", Header(10, "ZIP:1\r\n") + std::string(reinterpret_cast<char*>(&rec), 3));
    Put("/home/c.csv", Header(10) + Csv(s));
    Put("/home/big.bsv", Header(ARB_TXT_MAX_POINTS + 1) + Plain(Wave(ARB_TXT_MAX_POINTS + 1)));
    Put("/home/short.bsv", Header(10) + Plain(s).substr(0, 18));
    for (const char* name : {"/home/z.bsv", "/home/c.csv", "/home/big.bsv", "/home/short.bsv", "/home/none.bsv"}) {
        EXPECT_EQ(MakeTxtArbData(name), OptErrFile) << name;
        EXPECT_NE(BoardAccess((std::string(name) + ".txt").c_str(), F_OK), 0) << name;
    }
}

TEST_F(ArbFileTest, DigitalDataPagePicksATextFileFromTheDisk)
{
    std::string bits;
    for (int i = 0; i < 200; ++i)
        bits += (i % 3 == 0) ? '1' : '0';
    Put("/media/sdb1/sub/bits.txt", bits);
    Put("/media/sdb1/wave.bsv", "x");
    std::strcpy(DIR_EXTERNAL, "/media/sdb1/");
    MarkMounted("/media/sdb1");
    GUIInfo ui = gUI;
    ui.ch = CH2;
    SetInputing(&ui, 0);
    const auto Press = [&](uint32_t key) {
        ui.key = key;
        DModDataFile.OnKey(&ui);
    };
    Press(KeyF1);  // opens the list of the disk's text files
    ASSERT_TRUE(IsInputing(&ui));
    ASSERT_EQ(GetSTFilesTotal(), 1);
    Press(KeyOK);
    EXPECT_FALSE(IsInputing(&ui));
    EXPECT_STREQ(MuxArbFiles[1].DModeName, "/media/sdb1/sub/bits.txt");
    const std::vector<int16_t> ddr = Mem(eFWR_DDR, CH2);
    ASSERT_EQ(ddr.size(), (200u + 15) / 16);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ((static_cast<uint16_t>(ddr[i / 16]) >> (i % 16)) & 1, i % 3 == 0) << i;
    EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(DModDataFile.GetStr(CH2, &DModDataFile, 0, 0, nullptr, nullptr, 0))),
              U"bits.txt");

    // The disk gone: the list is empty and Ok loads nothing.
    DIR_EXTERNAL[0] = 0;
    SimFpgaJournalClear();
    Press(KeyF1);
    EXPECT_EQ(GetSTFilesTotal(), 0);
    Press(KeyOK);
    EXPECT_TRUE(SimFpgaJournal().empty());
    EXPECT_STREQ(MuxArbFiles[1].DModeName, "/media/sdb1/sub/bits.txt");
}

// The data file listed on the disk turns into a link to a board file or
// into a FIFO before OK: neither is read, nothing waits, "File invalid!"
// shows and the file is not named as the channel's data.
TEST_F(ArbFileTest, DigitalDataFileTurnedIntoALinkOrFifoIsNotRead)
{
    std::string bits;
    for (int i = 0; i < 200; ++i)
        bits += (i % 2) ? '1' : '0';
    Put("/home/board.txt", bits);
    std::strcpy(DIR_EXTERNAL, "/media/sdb1/");
    GUIInfo ui = gUI;
    ui.ch = CH2;
    const auto Press = [&](uint32_t key) {
        ui.key = key;
        DModDataFile.OnKey(&ui);
    };
    const std::string host = HostPath("/media/sdb1/bits.txt");
    for (const std::string swap : {"link", "fifo"}) {
        SCOPED_TRACE(swap);
        Put("/media/sdb1/bits.txt", bits);
        SetInputing(&ui, 0);
        Press(KeyF1);
        ASSERT_EQ(GetSTFilesTotal(), 1);
        std::filesystem::remove(host);
        if (swap == "link")
            std::filesystem::create_symlink("../../home/board.txt", host);
        else
            ASSERT_EQ(mkfifo(host.c_str(), 0644), 0);
        SimFpgaJournalClear();
        SetTip(TI_NULL);
        ASSERT_TRUE(ReturnsUnlessFifoWaits([&] { Press(KeyOK); }, host));
        EXPECT_TRUE(SimFpgaJournal().empty());
        EXPECT_EQ(GetTip(), TI_Err_File);
        EXPECT_STREQ(MuxArbFiles[1].DModeName, "") << "a file not loaded is not named";
        std::filesystem::remove(host);
    }
}
