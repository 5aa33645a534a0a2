// Calibration tables: the calibration file (parse, sort, save, clear), the
// flatness interpolation, the serial number and refused texts.
#include "SimFixture.h"
#include "StdoutCapture.h"
#include "App/ParamAccess.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "platform/ParamMutex.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

class CalibrationTest : public SimFixture {
protected:
    std::string ReadFile(const std::string& boardPath)
    {
        std::ifstream in(HostPath(boardPath), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void WriteFile(const std::string& boardPath, const std::string& text)
    {
        std::ofstream(HostPath(boardPath), std::ios::binary) << text;
    }
    // Parses a text as the remote paths do: appended to the emptied FIFO.
    static int Parse(const std::string& text)
    {
        FifoClear(&USBRxFiFo);
        FifoMemWrite(&USBRxFiFo, text.data(), static_cast<uint32_t>(text.size()));
        return LoadCalDataForFIFO(&USBRxFiFo);
    }
    static bool TablesEqual(const CalDataBuffer* a, const CalDataBuffer* b)
    {
        return std::memcmp(a, b, sizeof CalTablBuff) == 0;
    }
    static std::unique_ptr<CalDataBuffer[]> Snapshot()
    {
        std::unique_ptr<CalDataBuffer[]> s(new CalDataBuffer[2]);
        std::memcpy(s.get(), CalTablBuff, sizeof CalTablBuff);
        return s;
    }
};

TEST_F(CalibrationTest, FileLoadsSavesAndLoadsAgainToTheSameTables)
{
    const std::string shipped = ReadFile("/AppData/LocalN.cal");
    ASSERT_FALSE(shipped.empty());
    ASSERT_EQ(LoadCalData(), 1);
    EXPECT_DOUBLE_EQ(CalTablBuff[CH1].DC_CAL[0].A, 0.9938);
    EXPECT_DOUBLE_EQ(CalTablBuff[CH2].DC_CAL[3].B, 0.00058);
    EXPECT_EQ(CalTablBuff[CH1].SQR_AC1K_CAL[2].A, 1000);
    EXPECT_DOUBLE_EQ(CalTablBuff[CH1].SQR_AC1K_CAL[2].B, 0.986);
    EXPECT_DOUBLE_EQ(CalTablBuff[CH1].SQR_AC1K_CAL[2].C, 0.0045);
    EXPECT_EQ(CalTablBuff[CH1].AC1K_CAL[5].A, 1000);
    const ACAdjustValue& set = CalTablBuff[CH2].AC_CAL[5][1];
    EXPECT_FLOAT_EQ(static_cast<float>(set.amp), 8.0f);
    EXPECT_EQ(GetAcCalDataSize(&set), 13);
    EXPECT_EQ(set.AcCal[0].A, 1000);
    EXPECT_EQ(set.AcCal[12].A, 160e6);

    auto first = Snapshot();
    ASSERT_EQ(SaveCalData(), 1);
    // The factory file is in the saved format, so it comes back byte for byte.
    EXPECT_EQ(ReadFile("/AppData/LocalN.cal"), shipped);
    EXPECT_FALSE(fs::exists(HostPath("/AppData/LocalN.cal.tmp")));
    bool synced = false, marked = false;
    for (auto& e : SimShellJournal()) {
        synced |= e.cmd == "sync";
        marked |= e.cmd == "touch /tmp/newFS";
    }
    EXPECT_TRUE(synced && marked);

    std::memset(CalTablBuff, 0, sizeof CalTablBuff);
    ASSERT_EQ(LoadCalData(), 1);
    EXPECT_TRUE(TablesEqual(CalTablBuff, first.get()));

    CalClearAll();
    EXPECT_FALSE(fs::exists(HostPath("/AppData/LocalN.cal")));
    CalDataBuffer zero[2] = {};
    EXPECT_TRUE(TablesEqual(CalTablBuff, zero));
    EXPECT_EQ(LoadCalData(), 0);

    // The old name is read when the new one is missing.
    WriteFile("/AppData/Local.cal", shipped);
    EXPECT_EQ(LoadCalData(), 1);
    EXPECT_TRUE(TablesEqual(CalTablBuff, first.get()));
}

TEST_F(CalibrationTest, SortOrdersSetsAndPointsAndSavesRounded)
{
    ASSERT_EQ(Parse("[T:AC][CH:1][R:4]"
                    "[V:2][5e6:0.9][1e5:0.99][2e6:0.95]"
                    "[V:0.5][3e6:0.93][2e6:0.96]"
                    "[V:1][1.000000e+03:0.98][4e7:1.2][V:1][1e6:0.97]"
                    "[T:DC][R:8][A:1.0000004][B:-0.25]"),
              1);
    SortACCal(CH2);
    const ACAdjustValue* sets = CalTablBuff[CH2].AC_CAL[4];
    EXPECT_EQ(CalTablBuff[CH2].AC1K_CAL[4].A, 1000);
    EXPECT_DOUBLE_EQ(CalTablBuff[CH2].AC1K_CAL[4].B, 0.98);
    const double amps[] = {0.5, 1, 2};
    const std::vector<std::vector<double>> freqs = {
        {1e3, 2e6, 3e6}, {1e3, 1e6, 4e7}, {1e3, 1e5, 2e6, 5e6}};
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(sets[s].amp, amps[s]);
        ASSERT_EQ(GetAcCalDataSize(&sets[s]), static_cast<int>(freqs[s].size()));
        for (size_t p = 0; p < freqs[s].size(); ++p)
            EXPECT_EQ(sets[s].AcCal[p].A, static_cast<float>(freqs[s][p]));
        EXPECT_DOUBLE_EQ(sets[s].AcCal[0].B, 0.98);
    }
    EXPECT_EQ(sets[1].AcCal[2].B, 1.0);  // factor limited to 1
    EXPECT_EQ(sets[3].amp, 0);

    // Saved and loaded again: the same tables to the six decimals of the text.
    ASSERT_EQ(SaveCalData(), 1);
    auto before = Snapshot();
    std::memset(CalTablBuff, 0, sizeof CalTablBuff);
    ASSERT_EQ(LoadCalData(), 1);
    const CalDataBuffer& a = before[CH2];
    const CalDataBuffer& b = CalTablBuff[CH2];
    EXPECT_NEAR(b.DC_CAL[3].A, a.DC_CAL[3].A, 1e-6);
    EXPECT_EQ(b.DC_CAL[3].B, a.DC_CAL[3].B);
    for (int s = 0; s < CAL_AMP_SETS; ++s) {
        EXPECT_EQ(b.AC_CAL[4][s].amp, a.AC_CAL[4][s].amp);
        for (int p = 0; p < CAL_POINTS_MAX; ++p) {
            EXPECT_EQ(b.AC_CAL[4][s].AcCal[p].A, a.AC_CAL[4][s].AcCal[p].A);
            EXPECT_NEAR(b.AC_CAL[4][s].AcCal[p].B, a.AC_CAL[4][s].AcCal[p].B, 1e-6);
        }
    }
    // Uncalibrated DC ranges are saved as the identity line.
    EXPECT_EQ(b.DC_CAL[0].A, 1);
    EXPECT_EQ(b.DC_CAL[0].B, 0);
}

TEST_F(CalibrationTest, RefusedTextsKeepTablesAndSerialNumber)
{
    ASSERT_EQ(LoadCalData(), 1);
    SetSerialNumber("KEEP-1");
    const char* const bad[] = {
        "[CH:2]",
        "[CH:x]",
        "[T:DC][R:5]",            // no range with code 5
        "[T:DC][R:0][X:1]",       // unknown DC key
        "[T:DC][R:0][NOCOLON]",
        "[T:DC][R:0][A:]",
        "[T:DC][R:0][A:abc]",
        "[T:AC][R:6][V:1][abc:0.5]",
        "[T:AC][R:6][V:-1]",
        "[T:AC][R:6][V:1][1e3:1][V:2][1e3:1][V:3][1e3:1][V:4][1e3:1][V:5][1e3:1][V:6][1e3:1]",
        // cut off or stray brackets
        "[T:AC][R:6][V:1][1e3:0.9",
        "[T:DC][R:0][A:1.5]\r\n[B:2",
        "[T:DC][R:0][A:1.5]]",
        "[T:DC][R:0][A:1.5[B:1]",
        "[T:DC][R:0][A:1.5][",
    };
    for (const char* tail : bad) {
        SCOPED_TRACE(tail);
        auto before = Snapshot();
        const File_Param param = FileParam;
        StdoutCapture out;
        EXPECT_EQ(Parse(std::string("[SN:NEW-SN][T:DC][CH:1][R:8][A:3.5][B:1]") + tail), 0);
        EXPECT_NE(out.Take().find("LoadCalDataForFIFO: refused at \""), std::string::npos);
        EXPECT_TRUE(TablesEqual(CalTablBuff, before.get()));
        EXPECT_TRUE(param == FileParam);
        EXPECT_STREQ(GetSerialNumber(), "KEEP-1");
    }
    // Data before any section, with a fresh parser state.
    claarFileParam();
    EXPECT_EQ(Parse("[1e3:0.5]"), 0);
    // Text without a single group: a command line is no calibration.
    for (const char* text : {"", "\r\n", "CHANnel1:BASe:FREQuency 777\n"}) {
        auto before = Snapshot();
        EXPECT_EQ(Parse(text), 0) << text;
        EXPECT_TRUE(TablesEqual(CalTablBuff, before.get()));
        EXPECT_STREQ(GetSerialNumber(), "KEEP-1");
    }

    // The same through the file: the load fails and the tables stay.
    auto before = Snapshot();
    WriteFile("/AppData/LocalN.cal", "[T:DC][CH:0][R:0][A:2][B:1]\r\n[T:AC][R:6][V:1][1e3:0.9");
    StdoutCapture out;
    EXPECT_EQ(LoadCalData(), 0);
    EXPECT_NE(out.Take().find("LoadCalData: /AppData/LocalN.cal refused\n"), std::string::npos);
    EXPECT_TRUE(TablesEqual(CalTablBuff, before.get()));
    // A file the buffer cannot hold whole is refused.
    WriteFile("/AppData/LocalN.cal",
              "[T:DC][CH:0][R:0][A:2][B:1]" + std::string(USB_RX_FIFO_SIZE, '\n'));
    StdoutCapture tooLong;
    EXPECT_EQ(LoadCalData(), 0);
    EXPECT_NE(tooLong.Take().find("LoadCalData: /AppData/LocalN.cal refused (too long)\n"), std::string::npos);
    EXPECT_TRUE(TablesEqual(CalTablBuff, before.get()));
}

TEST_F(CalibrationTest, AcceptedTexts)
{
    std::memset(CalTablBuff, 0, sizeof CalTablBuff);
    claarFileParam();
    // Only a serial number: nothing else changes.
    EXPECT_EQ(Parse("[SN:ABC]"), 1);
    EXPECT_STREQ(GetSerialNumber(), "ABC");
    EXPECT_STREQ(GetSysSN(CH1), "ABC");
    CalDataBuffer zero[2] = {};
    EXPECT_TRUE(TablesEqual(CalTablBuff, zero));
    // A serial number that could reach a shell command is not taken.
    EXPECT_EQ(Parse("[VER:2.1]\r\n[SN:AB;reboot][T:DC][CH:0][R:0][A:1.25][CH:END][T:END]"), 1);
    EXPECT_STREQ(GetSerialNumber(), "ABC");
    EXPECT_EQ(CalTablBuff[CH1].DC_CAL[5].A, 1.25);

    // Two V groups of one amplitude write the same set; the 1 kHz entry
    // also sets the range's 1 kHz factor. Remote callers hold the lock.
    {
        ParamLock guard;
        EXPECT_EQ(Parse("[T:AC][R:6][V:0.5][1.000000e+03:0.98][V:0.5][2e6:1.2]"), 1);
    }
    const ACAdjustValue& set = CalTablBuff[CH1].AC_CAL[2][0];
    EXPECT_EQ(set.amp, 0.5);
    EXPECT_EQ(set.AcCal[0].A, 1000);
    EXPECT_EQ(set.AcCal[0].B, 0.98);
    EXPECT_EQ(set.AcCal[1].A, 2e6);
    EXPECT_EQ(set.AcCal[1].B, 1.0);
    EXPECT_EQ(CalTablBuff[CH1].AC1K_CAL[2].B, 0.98);
    EXPECT_EQ(CalTablBuff[CH1].AC_CAL[2][1].amp, 0);

    // Square-board sections: only the 1 kHz entry counts.
    EXPECT_EQ(Parse("[T:AC_Square][R:8][2e3:0.5][1.000000e+03:0.9]"
                    "[R:4][1e3:0.8:-0.01][T:DC_Square][R:4][A:0.99][B:0.002]"),
              1);
    EXPECT_EQ(CalTablBuff[CH1].SQR_AC1K_CAL[3].B, 0.9);
    EXPECT_EQ(CalTablBuff[CH1].SQR_AC1K_CAL[3].C, 0);
    EXPECT_EQ(CalTablBuff[CH1].SQR_AC1K_CAL[4].C, -0.01);
    EXPECT_EQ(CalTablBuff[CH1].SQR_DC_CAL[4].A, 0.99);

    // A text that fills the whole buffer gets a terminator in its last byte.
    FifoClear(&USBRxFiFo);
    std::memset(USBRxFiFo.buff, ' ', USBRxFiFo.Size);
    const char group[] = "[T:DC][R:4][A:1.5]";
    std::memcpy(USBRxFiFo.buff, group, sizeof group - 1);
    EXPECT_EQ(LoadCalDataForFIFO(&USBRxFiFo), 1);
    EXPECT_EQ(USBRxFiFo.buff[USBRxFiFo.Size - 1], 0);
    EXPECT_EQ(CalTablBuff[CH1].DC_CAL[4].A, 1.5);

    // A full point list drops further frequencies.
    ACAdjustValue list = {};
    for (int i = 0; i < CAL_POINTS_MAX + 5; ++i)
        AppendFreqPiont(&list, 1000.0 * (i + 1), 0.5);
    EXPECT_EQ(GetAcCalDataSize(&list), CAL_POINTS_MAX);
    EXPECT_EQ(list.AcCal[CAL_POINTS_MAX - 1].A, 150000);
}

TEST_F(CalibrationTest, SerialNumber)
{
    EXPECT_EQ(SetSerialNumber(std::string(70, '7').c_str()), 1);
    EXPECT_EQ(std::string(GetSerialNumber()), std::string(63, '7'));
    EXPECT_EQ(std::string(GetSysSN(CH1)), std::string(63, '7'));
    for (const char* bad : {"AB 12", "A;reboot", "$(id)", "a/b", "x'y"}) {
        StdoutCapture out;
        EXPECT_EQ(SetSerialNumber(bad), 0) << bad;
        EXPECT_EQ(out.Take(), "SetSerialNumber: refused serial number\n") << bad;
        EXPECT_EQ(std::string(GetSerialNumber()), std::string(63, '7'));
    }
    EXPECT_EQ(SetSerialNumber("KRV-0042"), 1);
    EXPECT_STREQ(GetSerialNumber(), "KRV-0042");
    EXPECT_STREQ(GetSysSN(CH1), "KRV-0042");
}

// Flatness words of one range at one amplitude, from a calibration text.
class FlatnessTest : public CalibrationTest {
protected:
    void SetUp() override
    {
        CalibrationTest::SetUp();
        std::memset(CalTablBuff, 0, sizeof CalTablBuff);
        claarFileParam();
    }
    static std::vector<uint16_t> Table(uint8_t att, double vpp, int len, double step)
    {
        std::vector<uint16_t> out(len);
        CalcCalValue(CH1, att, out.data(), len, step, vpp);
        return out;
    }
};

TEST_F(FlatnessTest, InterpolationOverFrequencyAndAmplitude)
{
    // Range 0x04 (own curves), high impedance: amplitude a = Vpp / 2.
    ASSERT_EQ(Parse("[T:AC][R:4][V:1][1e6:0.9][2e6:0.8][V:2][1e6:0.5][2e6:0.5]"), 1);
    SortACCal(CH1);
    auto t = Table(0x04, 2, 20, 156250);  // a = 1: set 1 V only
    EXPECT_EQ(t[0], 58982);   // below the first point: its factor
    EXPECT_EQ(t[8], 57343);   // 1.25 MHz: 0.875
    EXPECT_EQ(t[12], 53247);  // 1.875 MHz: 0.8125
    EXPECT_EQ(t[16], 52428);  // beyond the last point: its factor (0.8)
    EXPECT_EQ(t[19], 52428);
    // a = 1.5, halfway between the sets: r = 0.5
    t = Table(0x04, 3, 20, 156250);
    EXPECT_EQ(t[0], 45875);   // 58982 / 2 + (32767.5 + 0.5) / 2
    EXPECT_EQ(t[16], 42598);
    // Above every set: the top set alone; below: the lowest.
    EXPECT_EQ(Table(0x04, 10, 1, 1)[0], 32768);
    EXPECT_EQ(Table(0x04, 0.1, 1, 1)[0], 58982);

    // One point: its factor everywhere; no points, or no range row: flat.
    ASSERT_EQ(Parse("[R:8][V:0.3][5e6:0.75]"), 1);
    for (uint16_t w : Table(0x08, 0.6, 30, 156250))
        EXPECT_EQ(w, 49151);
    for (uint16_t w : Table(0x00, 1, 10, 156250))
        EXPECT_EQ(w, 0xFFFF);
    for (uint16_t w : Table(0x0C, 1, 10, 156250))
        EXPECT_EQ(w, 0xFFFF);
}

TEST_F(FlatnessTest, BorrowedCurveScaledByOwnFactor)
{
    // Range 0x0B borrows the curve of 0x06, scaled by b / refB of their first
    // points, each word clamped to 0xFFFF.
    ASSERT_EQ(Parse("[T:AC][R:6][V:0.1][1e3:0.5][1e6:0.4][R:11][V:0.004][1e3:0.55]"), 1);
    SortACCal(CH1);
    // a = 0.01 / 2 / 0.01 x 0.25 = 0.125 (above the 0.1 V set)
    auto t = Table(0x0B, 0.01, 8, 156250);
    EXPECT_EQ(t[0], 36044);                                  // 32768 x 1.1
    EXPECT_EQ(t[7], static_cast<uint16_t>(26214 * 1.1f));  // 0.4 at 1 MHz up
    ASSERT_EQ(Parse("[R:11][V:0.004][1e3:1]"), 1);
    EXPECT_EQ(Table(0x0B, 0.01, 1, 1)[0], 0xFFFF);           // 32768 x 2

    // An uncalibrated reference (factor 0) leaves the curve unscaled.
    std::memset(CalTablBuff, 0, sizeof CalTablBuff);
    ASSERT_EQ(Parse("[T:AC][R:6][V:0.1][1e3:0][1e6:0.4][R:11][V:0.004][1e3:0.55]"), 1);
    t = Table(0x0B, 0.01, 8, 156250);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[7], 26214);
}

TEST_F(FlatnessTest, TableRateIndexStaysInTheTable)
{
    for (int i = 0; i < CAL_TABLE_SIZE; ++i)
        CalValue[CH2][i] = static_cast<uint16_t>(i);
    struct Case {
        double fre;
        int index;
    } cases[] = {{700e3, 4}, {300e3, 1024 + 245}, {0, 1024}, {624e3, 1535}, {625e3, 4},
                 {159.9e6, 1023}, {160e6, 1023}, {1e9, 1023}, {-5, 1024}, {NAN, 1024}};
    for (auto& c : cases)
        EXPECT_EQ(GetCalTableRate(CH2, c.fre) * 65535, c.index) << c.fre;
}
