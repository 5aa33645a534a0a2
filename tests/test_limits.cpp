// Bandwidth variants: detection from the device nodes, the square-wave board
// cap, the hardware-limit files and the derived limits.
#include "FpgaFixture.h"
#include "StdoutCapture.h"
#include "App/ParamAccess.h"
#include "BaseWave/WaveParam.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

// Drives InitHBW with staged inputs and checks what it leaves in HBW and the output-stage tables.
// A test stages device nodes, the square-wave board's status and a limit file, in that order or a
// part of it, and then calls InitHBW. The nodes pick the variant, the variant picks the .hpi file,
// and the board decides how far the square frequency may go. Since a MAX_Vpp group rewrites the
// globals AmpToSW, AmpFreTab and Max_Vpp, the fixture keeps copies from before the first InitHBW
// of a test, so that a test looping over files can start each pass from the same stage.
class LimitsTest : public FpgaFixture {
protected:
    void SetUp() override
    {
        FpgaFixture::SetUp();
        std::memcpy(rows_, AmpToSW, sizeof rows_);
        std::memcpy(bands_, AmpFreTab, sizeof bands_);
        vpp_ = Max_Vpp;
    }
    // Output stage as built, before any limit file.
    void RestoreOutputStage()
    {
        // Needed between limit files in one test: a case with MAX_Vpp 10 would otherwise leave its
        // lowered stage to the next case, which expects 20.
        std::memcpy(AmpToSW, rows_, sizeof rows_);
        std::memcpy(AmpFreTab, bands_, sizeof bands_);
        Max_Vpp = vpp_;
    }
    // Leaves exactly the given names in the simulated /dev. They are empty files, as detection
    // goes by name; an empty list stages a board with no known node.
    void SetNodes(const std::vector<std::string>& nodes)
    {
        for (auto& e : fs::directory_iterator(HostPath("/dev")))
            fs::remove(e.path());
        for (auto& n : nodes)
            std::ofstream(HostPath("/dev/" + n));
    }
    // The detect input is active low: status 0 means the board is fitted.
    void SetBoard(bool fitted) { SimFpgaSetStatus(SLAVE_BOARD_DETECH, fitted ? 0 : 1); }
    void WriteFile(const std::string& boardPath, const std::string& text)
    {
        // Binary mode keeps the "\r\n" between groups as written. The temporary stream closes at
        // the end of the statement, so the text is on disk before InitHBW reads it.
        std::ofstream(HostPath(boardPath), std::ios::binary) << text;
    }

    // Must keep the dimensions of AmpToSW and AmpFreTab, because the copies in both directions
    // take their size from these members.
    AmpSWMap rows_[2][OUT_RANGES];
    AmpFreTable bands_[5];
    double vpp_;
};

// Calls no SetNodes, so the variant comes from the nodes the base fixture provides.
TEST_F(LimitsTest, FreshBoardIsThe120MHzVariantCalibrated)
{
    SetBoard(true);
    InitHBW();
    EXPECT_STREQ(HBW.devname, "DDS120M*");
    EXPECT_STREQ(HBW.usbname, "/dev/DDS120M*");
    EXPECT_EQ(HBW.FreqSine, 120e6);
    EXPECT_EQ(HBW.FreqSquare, 80e6);
    EXPECT_EQ(HBW.VppMax, 20);
    EXPECT_EQ(LoadCalData(), 1);
    EXPECT_GT(CalTablBuff[CH1].DC_CAL[0].A, 0);
    EXPECT_GT(CalTablBuff[CH2].AC_CAL[5][1].amp, 0);
    EXPECT_STREQ(GetSerialNumber(), "1000000001");
}

TEST_F(LimitsTest, VariantFromNodesAndSquareBoard)
{
    struct Case {
        std::vector<std::string> nodes;
        bool board;
        const char* devname;
        double sine, square, pulse, ramp, arb;
    };
    // With several nodes present, the 25 names win over the 120 ones, then come 80 and 60, and a
    // DDS name beats the usbtmc name of its own variant. The 25 names carry the 120 MHz limits,
    // and no node at all gives DDS60M*. Without the board the square limit drops to 30 MHz
    // whatever the variant, for example from 80 MHz on usbtmc120.
    const Case cases[] = {
        {{}, true, "DDS60M*", 60e6, 60e6, 30e6, 3e6, 15e6},
        {{}, false, "DDS60M*", 60e6, 30e6, 30e6, 3e6, 15e6},
        {{"usbtmc60"}, true, "usbtmc60", 60e6, 60e6, 30e6, 3e6, 15e6},
        {{"usbtmc60", "DDS60M*"}, true, "DDS60M*", 60e6, 60e6, 30e6, 3e6, 15e6},
        {{"usbtmc25"}, true, "usbtmc25", 120e6, 80e6, 30e6, 5e6, 25e6},
        {{"usbtmc120"}, false, "usbtmc120", 120e6, 30e6, 30e6, 5e6, 25e6},
        {{"usbtmc120", "usbtmc25"}, true, "usbtmc25", 120e6, 80e6, 30e6, 5e6, 25e6},
        {{"DDS120M*", "DDS25M*", "usbtmc25"}, true, "DDS25M*", 120e6, 80e6, 30e6, 5e6, 25e6},
        {{"DDS80M*", "DDS60M*"}, true, "DDS80M*", 80e6, 70e6, 30e6, 4e6, 20e6},
        {{"usbtmc80", "usbtmc60"}, false, "usbtmc80", 80e6, 30e6, 30e6, 4e6, 20e6},
        {{"DDS80M*", "DDS120M*"}, true, "DDS120M*", 120e6, 80e6, 30e6, 5e6, 25e6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.devname);
        SetNodes(c.nodes);
        SetBoard(c.board);
        InitHBW();
        EXPECT_STREQ(HBW.devname, c.devname);
        EXPECT_EQ(std::string(HBW.usbname), std::string("/dev/") + c.devname);
        EXPECT_EQ(HBW.FreqSine, c.sine);
        EXPECT_EQ(HBW.FreqHarmonic, c.sine);
        EXPECT_EQ(HBW.FM_DevFreqMax, c.sine);
        EXPECT_EQ(HBW.FreqSquare, c.square);
        // Exact comparison works because both sides are the same division of the same double; a
        // period stored as a rounded literal could fail here.
        EXPECT_EQ(HBW.PeriodSquare, 1 / c.square);
        EXPECT_EQ(HBW.FreqPulse, c.pulse);
        EXPECT_EQ(HBW.PeriodPulse, 1 / c.pulse);
        EXPECT_EQ(HBW.FreqRamp, c.ramp);
        EXPECT_EQ(HBW.FreqArb, c.arb);
        EXPECT_EQ(HBW.FreqExp, c.arb);
        EXPECT_EQ(HBW.PeriodMax, 1e6);
        EXPECT_EQ(HBW.EdgeTimeMin, 7e-9);
        EXPECT_EQ(HBW.OutLoadMax, 1e6);
    }
    // The node a USB personality stored before (main starts it first) stays.
    SetNodes({"DDS120M*", "usbtmc120"});
    // The name has to be stored before InitHBW runs. Detection still sets devname from the nodes,
    // so the two names differ on purpose: DDS120M* beside /dev/usbtmc120.
    HardwareLimitsReset();
    SetUsbName("/dev/usbtmc120");
    InitHBW();
    EXPECT_STREQ(HBW.devname, "DDS120M*");
    EXPECT_STREQ(HBW.usbname, "/dev/usbtmc120");
}

TEST_F(LimitsTest, LimitFileOverridesAndRefusals)
{
    struct Case {
        const char* text;  // nullptr: no file
        bool board;
        double square, ramp, arb, exp, vppMax;
        const char* ignored = "";  // the values reported as ignored
    };
    // Group names match in any case, and an unknown group or a surplus second value is skipped.
    // The board cap applies on top of the file: 5e7 gives 50 MHz with the board but 30 MHz
    // without. A negative MAX_Vpp amplitude is reported and reading goes on, whereas a zero or
    // unreadable one ends the reading silently, so the Fre_Exp after "1e6,x" stays at 15e6.
    const Case cases[] = {
        {nullptr, true, 60e6, 3e6, 15e6, 15e6, 20},
        // reading stops at a MAX_Vpp without frequency or amplitude
        {"[Fre_Ramp:2e6][MAX_Vpp:0,10][Fre_Arb:1e6]", true, 60e6, 2e6, 15e6, 15e6, 20},
        {"[fre_square:5e7]", true, 50e6, 3e6, 15e6, 15e6, 20},
        {"[fre_square:5e7]", false, 30e6, 3e6, 15e6, 15e6, 20},
        {"[MAX_Vpp:20e6,10]\r\n[Fre_Exp:5e6]", true, 60e6, 3e6, 15e6, 5e6, 10},
        // values that are not positive numbers keep the built-in ones
        {"[Fre_Ramp:abc][Fre_Arb:-5][Fre_Square:0][Fre_Exp:1e6]", true, 60e6, 3e6, 15e6, 1e6, 20,
         "LoadHardParamInfo: Fre_Ramp abc ignored\nLoadHardParamInfo: Fre_Arb -5 ignored\n"
         "LoadHardParamInfo: Fre_Square 0 ignored\n"},
        {"[Fre_Ramp:inf][Fre_Arb:nan][MAX_Vpp:1e6,-10][Fre_Exp:2e6]", true, 60e6, 3e6, 15e6, 2e6, 20,
         "LoadHardParamInfo: Fre_Ramp inf ignored\nLoadHardParamInfo: Fre_Arb nan ignored\n"
         "LoadHardParamInfo: MAX_Vpp 1e6,-10 ignored\n"},
        {"[MAX_Vpp:1e6,x][Fre_Exp:2e6]", true, 60e6, 3e6, 15e6, 15e6, 20},
        // a malformed group ends the reading, the groups before it stay
        {"[Fre_Ramp:1e6][Fre_Arb][Fre_Exp:1e6]", true, 60e6, 1e6, 15e6, 15e6, 20},
        {"[Fre_Ramp:1e6]]\r\n[Fre_Exp:1e6]", true, 60e6, 1e6, 15e6, 15e6, 20},
        {"[Fre_Ramp:1e6][Fre_Arb:2e6", true, 60e6, 1e6, 15e6, 15e6, 20},
        {"[Unknown:1][Fre_Arb:2e6,7]", true, 60e6, 3e6, 2e6, 15e6, 20},
    };
    // No nodes means the DDS60M* variant, whose limit file is DDS60M.hpi, the name without the
    // star.
    SetNodes({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        RestoreOutputStage();
        // Removes the previous case's file, which matters for a case with no text; removing an
        // absent file is not an error.
        fs::remove(HostPath("/AppData/DDS60M.hpi"));
        if (c.text)
            WriteFile("/AppData/DDS60M.hpi", c.text);
        SetBoard(c.board);
        // Has to exist before InitHBW, which prints the refusals while it reads the file.
        StdoutCapture out;
        InitHBW();
        std::string ignored;
        std::istringstream lines(out.Take());
        // Keeps just the refusal lines, so other output of InitHBW doesn't matter. getline strips
        // the newline, hence it is added back.
        for (std::string line; std::getline(lines, line);)
            if (line.find(" ignored") != std::string::npos)
                ignored += line + "\n";
        EXPECT_EQ(ignored, c.ignored);
        EXPECT_EQ(HBW.FreqSquare, c.square);
        EXPECT_EQ(HBW.FreqRamp, c.ramp);
        EXPECT_EQ(HBW.PeriodRamp, 1 / c.ramp);
        EXPECT_EQ(HBW.FreqArb, c.arb);
        EXPECT_EQ(HBW.FreqExp, c.exp);
        EXPECT_EQ(HBW.VppMax, c.vppMax);
        EXPECT_EQ(Max_Vpp, c.vppMax);
    }
}

TEST_F(LimitsTest, MaxVppRewritesTheOutputStage)
{
    SetNodes({"DDS80M*"});
    WriteFile("/AppData/DDS80M.hpi", "[MAX_Vpp:20e6,10]");
    InitHBW();
    EXPECT_EQ(Max_Vpp, 10);
    EXPECT_EQ(AmpFreTab[0].fre, 20e6);
    // 10 Vpp is 5 V either side of zero, so amplitude and offset both become 10 / 2.
    EXPECT_EQ(AmpFreTab[0].amp, 5);
    EXPECT_EQ(AmpFreTab[0].offset, 5);
    for (int ch = 0; ch < 2; ++ch) {
        // Row 2 already ends below the new 5 V limit and keeps its 0.625 V; rows 3 and 5 are cut
        // to 5.
        EXPECT_EQ(AmpToSW[ch][2].MaxDC, 0.625);
        EXPECT_EQ(AmpToSW[ch][3].MaxDC, 5);
        EXPECT_EQ(AmpToSW[ch][5].MaxDC, 5);
    }
    EXPECT_EQ(GetMaxAmpAtFreq(CH1, 1e6), 5);
    EXPECT_EQ(GetMaxAmpAtFreq(CH1, 50e6), 5);
    // The limit here is 2 V peak, already under 5, so the lowered maximum doesn't raise it. 200
    // MHz gets the same value.
    EXPECT_EQ(GetMaxAmpAtFreq(CH1, 100e6), 2);
    EXPECT_EQ(GetMaxAmpAtFreq(CH1, 200e6), 2);
}

// A lowered maximum holds in every band, not only in the first: an amplitude
// above it is clamped to what the output stage plays.
TEST_F(LimitsTest, LoweredMaxVppHoldsInEveryBand)
{
    SetNodes({"DDS120M*"});
    WriteFile("/AppData/DDS120M.hpi", "[MAX_Vpp:1e6,10]");
    InitHBW();
    ASSERT_EQ(HBW.VppMax, 10);
    // The file ends the first band at 1 MHz, so the frequencies from 8 MHz up test the later
    // bands. At 100 MHz the 2 V peak limit gives 4 Vpp.
    const struct {
        double freq, held;
    } cases[] = {{1e3, 10}, {8e6, 10}, {15e6, 10}, {40e6, 10}, {100e6, 4}};
    for (const auto& c : cases) {
        // The frequency goes first, because the clamp of the 12 Vpp entry depends on it.
        SetChFrequency(CH1, c.freq);
        SetValueHighOrAmp(CH1, &HighOrAmp, 12, UintAmpVpp);
        EXPECT_EQ(GetChVpp(CH1), c.held) << c.freq;
        EXPECT_EQ(GetHighOrAmpMaxByUint(CH1, AmpUintVpp), c.held) << c.freq;
        EXPECT_LE(GetChHigh(CH1), HBW.VppMax / 2) << c.freq;
    }
}

TEST_F(LimitsTest, DerivedLimits)
{
    SetNodes({"DDS120M*"});
    SetBoard(true);
    InitHBW();

    // The harmonic limit keeps the highest order within the sine limit: 120 MHz / 4 = 30 MHz.
    // Order 0 must not be used as a divisor and gives the full 120 MHz.
    SetChHmncOrder(CH1, 4);
    EXPECT_EQ(GetBaseWaveFreMax(CH1, BASE_Harmonic), 30e6);
    SetChHmncOrder(CH1, 0);
    EXPECT_EQ(GetBaseWaveFreMax(CH1, BASE_Harmonic), 120e6);
    EXPECT_EQ(GetBaseWaveFreMax(CH1, BASE_Ramp), 5e6);
    EXPECT_EQ(GetBaseWaveFreMax(CH1, BASE_Noise), 120e6);
    EXPECT_EQ(GetBaseWaveFreMax(CH1, BASE_Exp), 25e6);
    EXPECT_EQ(GetBaseWaveFreMin(CH1, BASE_Sine), 1e-6);

    // The gain is load / (load + 50), so 50 ohm gives 0.5. From 1e6 up the output counts as
    // unloaded, with gain exactly 1. Zero, negative and NaN loads are taken as 1 ohm: 1 / 51.
    struct LoadCase {
        double load, gain;
    } loads[] = {{50, 0.5}, {1e6, 1}, {2e6, 1}, {0, 1.0 / 51}, {-50, 1.0 / 51}, {NAN, 1.0 / 51}};
    for (auto& c : loads) {
        SetChLoad(CH2, c.load);
        EXPECT_DOUBLE_EQ(GetLoadGain(CH2), c.gain) << c.load;
    }

    // Settings pile up from here on, so each result also shows which ones a mode disregards. FM
    // adds its deviation to the carrier, 1000 + 500 = 1500; AM then returns to 1000 although the
    // hop frequency and deviation are still set. Burst likewise disregards the sweep end, and DC
    // has no frequency, hence 0.
    SetChFrequency(CH1, 1000);
    SetChWorkMode(CH1, WM_Mod);
    SetChModType(CH1, MT_FSK);
    SetChModHopFre(CH1, 2e6);
    EXPECT_EQ(GetMaxWorkFreq(CH1), 2e6);
    SetChModType(CH1, MT_FM);
    SetChModFreDev(CH1, 500);
    EXPECT_EQ(GetMaxWorkFreq(CH1), 1500);
    SetChModType(CH1, MT_AM);
    EXPECT_EQ(GetMaxWorkFreq(CH1), 1000);
    SetChWorkMode(CH1, WM_Sweep);
    SetChSwpEndFre(CH1, 5e3);
    EXPECT_EQ(GetMaxWorkFreq(CH1), 5e3);
    SetChWorkMode(CH1, WM_Burst);
    EXPECT_EQ(GetMaxWorkFreq(CH1), 1000);
    SetChWorkMode(CH1, WM_Base);
    SetChBaseWave(CH1, BASE_DC);
    EXPECT_EQ(GetMaxWorkFreq(CH1), 0);
}
