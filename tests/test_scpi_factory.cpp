// SCPI service commands against the simulated board: register-style writes
// and reads, the calibration steps, the serial number's one limit, the
// upload arming and the screen capture.
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "BaseWave/WaveParam.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/FpgaRegMap.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "Hardware/Calibration.h"
#include "ScpiPagesFixture.h"
#include "StdoutCapture.h"
#include "platform/FaultPoint.h"
#include "platform/TimeUtil.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Errs = std::vector<int>;

std::string Block(const std::string& data)
{
    const std::string n = std::to_string(data.size());
    return "#" + std::to_string(n.size()) + n + data;
}

std::string DoubleBytes(double v)
{
    std::string s(sizeof v, '\0');
    std::memcpy(&s[0], &v, sizeof v);
    return s;
}

class ScpiFactoryTest : public ScpiPagesFixture {
protected:
    // The register writes of the journal, without their times.
    static std::vector<std::pair<uint16_t, uint8_t>> Writes()
    {
        std::vector<std::pair<uint16_t, uint8_t>> out;
        for (const auto& w : SimFpgaJournal())
            out.emplace_back(w.addr, w.value);
        return out;
    }
};

}  // namespace

TEST_F(ScpiFactoryTest, RegisterWritesReachTheHardwareAtOnce)
{
    EXPECT_TRUE(ErrorsOf("WP1:ADDR2 " + Block(DoubleBytes(1000.0)) + "\n").empty());
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 1000);
    // The 48-bit phase step ceil(f * 2^48 / 160 MHz), least significant byte first.
    const uint64_t step = static_cast<uint64_t>(std::ceil(1000.0 * 281474976710656.0 / 160e6));
    uint64_t reg = 0;
    for (int i = 5; i >= 0; --i)
        reg = reg << 8 | SimFpgaReg(static_cast<uint16_t>(CH1_SIGNAL_PHASE_INC + i));
    EXPECT_EQ(reg, step);
    EXPECT_TRUE(DrainKeys().empty());
    // Range code, then the DC offset with it: as the direct calls.
    SimFpgaJournalClear();
    Scpi("WP1:ADDR47 " + Block(std::string(1, '\3')) + "\n");
    EXPECT_TRUE(SimFpgaJournal().empty());
    Scpi("WP1:ADDR99 " + Block(DoubleBytes(0.5)) + "\n");
    const auto remote = Writes();
    SimFpgaJournalClear();
    SetRegChATT(CH1, 3);
    SetOffset(CH1, 3, 0, 0.5, 0);
    EXPECT_EQ(remote, Writes());
    EXPECT_FALSE(remote.empty());
    // Output switch from a byte.
    Scpi("WP2:ADDR50 " + Block(std::string(1, '\1')) + "\n");
    EXPECT_EQ(GetChOnOff(CH2), 1);
    // Channel rule: the serial number takes any channel number, others not.
    EXPECT_EQ(ErrorsOf("WP3:ADDR2 " + Block(DoubleBytes(5.0)) + "\n"), (Errs{-200, -108}));
    EXPECT_TRUE(ErrorsOf("WP3:ADDR2048 " + Block("SN-777") + "\n").empty());
    EXPECT_STREQ(GetSerialNumber(), "SN-777");
    EXPECT_EQ(Scpi("RP1:ADDR2048?\n"), "SN-777\r\n");
    EXPECT_EQ(ErrorsOf("WP1:ADDR2 12\n"), (Errs{-224, -104}));
    // The web string: 1 to 30 bytes.
    std::strcpy(SysInfo.Http, "old");
    Scpi("WP1:ADDR2305 " + Block(std::string(31, 'h')) + "\n");
    EXPECT_STREQ(SysInfo.Http, "old");
    Scpi("WP1:ADDR2305 " + Block("www.example.com") + "\n");
    EXPECT_EQ(Scpi("RP1:ADDR2305?\n"), "www.example.com\r\n");
    std::strcpy(SysInfo.Software, "V1");
    std::strcpy(SysInfo.Hardware, "H2");
    EXPECT_EQ(Scpi("RP1:ADDR2049?\n"), "S:V1; L:H2\r\n");
    EXPECT_EQ(Scpi("RP1:ADDR7?\n"), "");
}

// The raw frequency, amplitude and offset take only a finite value inside
// the channel's present limits; anything else is refused (-224 for no
// number, -222 outside) and changes neither the settings nor a register.
TEST_F(ScpiFactoryTest, RawValuesOnlyInsideTheirLimits)
{
    ASSERT_TRUE(ErrorsOf("WP1:ADDR2 " + Block(DoubleBytes(1000.0)) + "\n").empty());
    const double maxSine = GetBaseWaveFreMax(CH1, BASE_Sine);
    const double vppMax = GetHighOrAmpMaxByUint(CH1, AmpUintVpp), high = GetHighLimit(CH1);
    const double vpp = GetChVpp(CH1);
    struct Raw {
        int addr;
        double top;  // the largest value taken
    };
    for (const Raw& r : {Raw{2, maxSine}, Raw{51, vppMax}, Raw{99, high}}) {
        for (double v : {double(NAN), double(INFINITY), -double(INFINITY), -1e300, 1e300, r.top * 1.01}) {
            SCOPED_TRACE(std::to_string(r.addr) + " " + std::to_string(v));
            SimFpgaJournalClear();
            EXPECT_EQ(ErrorsOf("WP1:ADDR" + std::to_string(r.addr) + " " + Block(DoubleBytes(v)) + "\n"),
                      (Errs{std::isfinite(v) ? -222 : -224}));
            EXPECT_EQ(GetChFrequency(CH1), 1000);
            EXPECT_EQ(GetChVpp(CH1), vpp);
            EXPECT_TRUE(SimFpgaJournal().empty());
        }
    }
    EXPECT_EQ(ErrorsOf("WP1:ADDR2 " + Block(DoubleBytes(0.0)) + "\n"), (Errs{-222}));
    EXPECT_TRUE(ErrorsOf("WP1:ADDR51 " + Block(DoubleBytes(vppMax)) + "\n").empty());
    EXPECT_TRUE(ErrorsOf("WP1:ADDR99 " + Block(DoubleBytes(-high)) + "\n").empty());
    EXPECT_TRUE(ErrorsOf("WP1:ADDR2 " + Block(DoubleBytes(maxSine)) + "\n").empty());
    EXPECT_EQ(GetChFrequency(CH1), maxSine);
}

TEST_F(ScpiFactoryTest, CalibrationSteps)
{
    SetChOnOff(CH1, 1);
    SetChLoad(CH1, 1000);
    const uint32_t before = GetTimems();
    EXPECT_TRUE(ErrorsOf("SYNC1:CMD0\n").empty());
    EXPECT_GE(GetTimems() - before, 600u);  // output off 400 ms, load 200 ms
    EXPECT_EQ(CalStatus, Cal_DC);
    EXPECT_DOUBLE_EQ(GetChLoad(CH1), 50);
    EXPECT_EQ(GetChOnOff(CH1), 1);
    EXPECT_EQ(GetChBaseWave(CH1), 8);
    EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), 9);
    EXPECT_EQ(Scpi("SYST:LOCK?\n"), "1\r\n");
    Scpi("SYNC2:CMD1\n");
    EXPECT_EQ(CalStatus, Cal_AC);
    EXPECT_EQ(GetChBaseWave(CH2), 0);
    EXPECT_EQ(gUI.ch, CH2);
    Scpi("SYNC1:CMD4\n");
    EXPECT_EQ(CalStatus, Cal_DC_Verify);
    EXPECT_EQ(ErrorsOf("SYNC1:CMD9\n"), Errs{-224});
    EXPECT_EQ(ErrorsOf("SYNC3:CMD0\n"), (Errs{-200, -108}));
    // The file steps need no channel.
    EXPECT_TRUE(ErrorsOf("SYNC3:CMD3\n").empty());
    EXPECT_TRUE(ErrorsOf("SYNC0:CMD2\n").empty());
}

TEST_F(ScpiFactoryTest, SerialNumberLimits)
{
    // FACTORY:MIS:SN keeps the first 31 characters of its text.
    const std::string forty = std::string(31, 'S') + std::string(9, 'T'), kept = forty.substr(0, 31);
    EXPECT_TRUE(ErrorsOf("FACTORY:MIS:SN " + forty + "\n").empty());
    EXPECT_EQ(std::string(GetSerialNumber()), kept);
    EXPECT_EQ(std::string(GetSysSN(CH1)), kept);
    EXPECT_EQ(Scpi("FACTORY:MIS:SN?\n"), kept + "\r\n");
    EXPECT_EQ(Scpi("*IDN?\n").find(kept) != std::string::npos, true);
    // A WP block: as many as the record holds, 63.
    const std::string seventy = std::string(35, 'A') + std::string(35, 'B');
    Scpi("WP1:ADDR2048 " + Block(seventy) + "\n");
    EXPECT_EQ(std::string(GetSerialNumber()), seventy.substr(0, sizeof SysRunParam.SN - 1));
    // A serial number with characters the record refuses changes nothing.
    EXPECT_EQ(ErrorsOf("FACTORY:MIS:SN \"A B\"\n"), Errs{-224});
    EXPECT_EQ(ErrorsOf("FACTORY:MIS:SN\n"), (Errs{-109, -109}));
}

// Each command that writes the calibration file (its save, the serial
// number's stores) answers -807 on a full board, and keeps the serial number
// it had; a save whose folder flush failed is answered -807 too, though the
// file holds it (it is not known to be on the medium). Clearing the tables
// answers -807 when a file cannot be removed.
TEST_F(ScpiFactoryTest, CalibrationFileWritesThatFailAreAnswered)
{
    const std::string cal = HostPath("/AppData/LocalN.cal");
    auto calFile = [&] {
        std::ifstream in(cal, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(ErrorsOf("FACTORY:MIS:SN \"SN-OLD\"\n").empty());
    FaultArm(FaultSite::FileStep, FaultKind::FailOnce, 0);
    ASSERT_TRUE(ErrorsOf("SYNC1:CMD3\n").empty());
    const int steps = FaultPassed(FaultSite::FileStep);
    const struct {
        const char* what;
        std::string command;
        FaultKind kind;
        int at;
        bool fileNew;
    } cases[] = {
        {"save, full board", "SYNC1:CMD3\n", FaultKind::Full, 1, false},
        {"save, folder flush failed", "SYNC1:CMD3\n", FaultKind::FailOnce, steps, true},
        {"FACTORY:MIS:SN, full board", "FACTORY:MIS:SN \"SN-NEW\"\n", FaultKind::Full, 1, false},
        {"WP block, full board", "WP3:ADDR2048 " + Block("SN-NEW") + "\n", FaultKind::Full, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = calFile();
        CalTablBuff[CH1].DC_CAL[0].A = 0.25 + c.at;  // tables the file does not hold yet
        FaultArm(FaultSite::FileStep, c.kind, c.at);
        StdoutCapture out;
        EXPECT_EQ(ErrorsOf(c.command), Errs{-807});
        EXPECT_NE(out.Take().find("SaveCalData: writing /AppData/LocalN.cal failed"), std::string::npos);
        EXPECT_EQ(calFile() != before, c.fileNew);
        EXPECT_STREQ(GetSerialNumber(), "SN-OLD");
        EXPECT_STREQ(GetSysSN(CH1), "SN-OLD");
    }
    EXPECT_EQ(Scpi("*IDN?\n").find("SN-NEW"), std::string::npos);
    namespace fs = std::filesystem;
    fs::remove(cal);
    fs::create_directories(cal + "/x");
    StdoutCapture out;
    EXPECT_EQ(ErrorsOf("SYNC1:CMD6\n"), Errs{-807});
    fs::remove_all(cal);
    EXPECT_TRUE(ErrorsOf("SYNC1:CMD6\n").empty());
}

TEST_F(ScpiFactoryTest, UploadsArmTheirMode)
{
    Scpi("WFILE\n");
    EXPECT_EQ(wfile_flag, WF_Cal);
    Scpi("SYST:CONF\n");
    EXPECT_EQ(wfile_flag, WF_CONFIG);
    EXPECT_STREQ(WriteName, "sysConfigure");
    Scpi("WARB2:MOD \"tone.csv\"\n");
    EXPECT_EQ(wfile_flag, WF_ModArb);
    EXPECT_STREQ(WriteName, "tone.csv");
    EXPECT_EQ(Writech, 1);
    wfile_flag = WF_None;
    // A name that names no reader arms nothing and keeps the last name.
    for (const char* name : {"tone.bsv.bak", "tone", "tone.txt"}) {
        EXPECT_EQ(ErrorsOf("WARB1:CARR \"" + std::string(name) + "\"\n"), (Errs{-200, -224})) << name;
        EXPECT_EQ(wfile_flag, WF_None) << name;
        EXPECT_STREQ(WriteName, "tone.csv");
    }
    EXPECT_EQ(ErrorsOf("WARB3:CARR \"x.bsv\"\n"), (Errs{-200, -108}));
    EXPECT_EQ(wfile_flag, WF_None);
    EXPECT_EQ(ErrorsOf("WARB1:CARR \"dir/x.bsv\"\n"), (Errs{-200, -224}));
    EXPECT_EQ(wfile_flag, WF_None);
    EXPECT_EQ(Scpi("DIG:TYP?\n"), "");
}

TEST_F(ScpiFactoryTest, ScreenCaptureIsABmpBlock)
{
    const std::string reply = Scpi("DISP:DATA?\n");
    const std::string head = "#6391734";
    ASSERT_EQ(reply.size(), head.size() + 391734 + 2);
    EXPECT_EQ(reply.substr(0, head.size()), head);
    EXPECT_EQ(reply[head.size()], 'B');
    EXPECT_EQ(reply[head.size() + 1], 'M');
    int32_t width = 0, height = 0;
    std::memcpy(&width, reply.data() + head.size() + 18, 4);
    std::memcpy(&height, reply.data() + head.size() + 22, 4);
    EXPECT_EQ(width, 480);
    EXPECT_EQ(height, -272);
}

TEST(ScpiPayloadBlock, DefiniteLengthOnly)
{
    const struct {
        std::string text;
        bool ok;
        std::string data;
    } cases[] = {
        {"#15hello", true, "hello"},       {"#15hello\n", true, "hello"}, {"#15hello\r\n", true, "hello"},
        {std::string("#15hello\n\0", 10), true, "hello"},
        {"#15hell", false, ""},             {"#15hellox", false, ""},      {"#0hello", false, ""},
        {"#1", false, ""},                  {"#2a5hello", false, ""},      {"hello", false, ""},
        {"#10", true, ""},                  {"", false, ""},
        {"#9000000001x", true, "x"},  {"#9000000002x", false, ""},
    };
    for (const auto& c : cases) {
        const char* block = nullptr;
        size_t len = 0;
        EXPECT_EQ(ScpiPayloadBlock(c.text.data(), c.text.size(), &block, &len), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(std::string(block, len), c.data) << c.text;
        }
    }
}
