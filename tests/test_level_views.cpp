// Vrms and dBm are views of the held Vpp: after each path that changes the
// table a channel plays (an expression, an arbitrary file from the library,
// by WARB and over the PC link, a wave and its amplitude in one message,
// harmonics) they describe the table in the wave memory, and switching the
// amplitude unit changes neither the Vpp nor a level register.
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/WaveData.h"
#include "BaseWave/ArbFile.h"
#include "FPGA/FpgaAccess.h"
#include "PcLinkFixture.h"
#include "ScpiFixture.h"
#include "platform/sim/SimFpga.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class LevelViewTest : public ScpiFixtureOn<PcLinkFixture> {
protected:
    void SetUp() override
    {
        ScpiFixtureOn<PcLinkFixture>::SetUp();
        SysWaveInit();  // the sine and noise tables
        InitMenu();
        Apply();
        SetChOnOff(CH1, 1);
        Run("CHANnel1:OUTPut ON\n");
    }
    // The text, then the apply steps it queued, as the UI loop runs them.
    void Run(const std::string& text)
    {
        Scpi(text);
        Apply();
    }
    static void Apply()
    {
        while (!KeybufferIsEmpty())
            OnKeyImmediately(static_cast<int>(PopOneKey()));
    }
    static std::vector<uint8_t> ChannelRegs()
    {
        std::vector<uint8_t> v;
        for (uint16_t a = 0; a < 256; ++a)
            v.push_back(SimFpgaReg(a));
        return v;
    }
    // Vrms of what CH1 plays: the held Vpp over the full scale of the table
    // in its wave memory, times the table's rms value (sine and harmonic
    // keep their fixed ratio; noise's is the table's over 1.283).
    static double PlayedVrms()
    {
        if (GetChBaseWave(CH1) == BASE_Sine || GetChBaseWave(CH1) == BASE_Harmonic)
            return GetChVpp(CH1) / (2 * std::sqrt(2.0));
        const std::vector<int16_t> t = SimFpgaWaveMem(static_cast<uint8_t>(eFWR_B_WAVE + CH1));
        double sum = 0;
        for (int16_t s : t)
            sum += static_cast<double>(s) * s;
        const double noise = GetChBaseWave(CH1) == BASE_Noise ? 1.283 : 1;
        return GetChVpp(CH1) * std::sqrt(sum / static_cast<double>(t.size())) / 32760 / noise;
    }
    static void ExpectViewsOfThePlayedTable(const char* what)
    {
        const double vrms = PlayedVrms();
        EXPECT_NEAR(GetChVrms(CH1), vrms, 1e-3 * vrms) << what;
        EXPECT_NEAR(GetChVDbm(CH1), 10 * std::log10(GetChVrms(CH1) * GetChVrms(CH1) / GetChLoad(CH1) / 1e-3), 1e-9)
            << what;
    }
    // Every unit in turn: the held Vpp and the registers stay as they are.
    void ExpectUnitSwitchesKeepTheLevel(double vpp, const char* what)
    {
        ExpectViewsOfThePlayedTable(what);
        const std::vector<uint8_t> regs = ChannelRegs();
        for (const char* unit : {"VRMS", "DBM", "VPP", "VRMS"}) {
            SCOPED_TRACE(std::string(what) + ", unit " + unit);
            Run(std::string("CHANnel1:AMPLitude:UNIT ") + unit + "\n");
            EXPECT_EQ(GetChVpp(CH1), vpp);
            EXPECT_EQ(ChannelRegs(), regs);
            ExpectViewsOfThePlayedTable(what);
        }
        Run("CHANnel1:AMPLitude:UNIT VPP\n");
    }
};

TEST_F(LevelViewTest, ExpressionChangedWithoutALevelEntry)
{
    Run("CHANnel1:BASe:WAVe EXP\n");
    Run("CHANnel1:EXP:EXPStr \"sin(x)\"\n");
    Run("CHANnel1:BASe:AMPLitude 1\n");
    ExpectUnitSwitchesKeepTheLevel(1, "sin(x)");
    Run("CHANnel1:EXP:EXPStr \"sin(x)^7\"\n");
    ExpectUnitSwitchesKeepTheLevel(1, "sin(x)^7");
}

TEST_F(LevelViewTest, ArbitraryFilesFromEachSource)
{
    Run("CHANnel1:BASe:WAVe ARB\n");
    Run("CHANnel1:BASe:AMPLitude 2\n");
    ExpectUnitSwitchesKeepTheLevel(2, "the first file");
    // The library's file, by name.
    Run("CHANnel1:BASe:ARB LOCal,\"Cardiac.bsv\"\n");
    ExpectUnitSwitchesKeepTheLevel(2, "library");
    // WARB's consumer and the PC link: pulses of two other duties.
    auto pulse = [](int high) {
        std::string file = "[HEAD]:3\r\nMAX:16380\r\nMIN:-16380\r\n[DATA]:1000\r\n";
        for (int i = 0; i < 1000; ++i) {
            const int16_t v = i < high ? 16380 : -16380;
            file.append(reinterpret_cast<const char*>(&v), 2);
        }
        return file;
    };
    const std::string narrow = pulse(100), wide = pulse(300);
    ASSERT_EQ(RemoteLoadArbFile(CH1, "narrow.bsv", narrow.data(), static_cast<long>(narrow.size()), 0), OptOK);
    Apply();
    ExpectUnitSwitchesKeepTheLevel(2, "WARB");
    ASSERT_EQ(UploadWave(usb_, 512, "wide.bsv", wide, wide.size(), 4096, 0), (std::vector<int32_t>{0, 0, 0}));
    Apply();
    ExpectUnitSwitchesKeepTheLevel(2, "PC link");
}

// The wave and its amplitude in one message, the amplitude in Vrms: held as
// the Vpp of that Vrms, and the views then follow the new table.
TEST_F(LevelViewTest, WaveAndAmplitudeInOneMessage)
{
    Run("CHANnel1:BASe:WAVe SQUare;:CHANnel1:BASe:AMPLitude 3\n");
    ExpectUnitSwitchesKeepTheLevel(3, "square");
    Run("CHANnel1:BASe:WAVe RAMP;:CHANnel1:BASe:AMPLitude 1.5\n");
    ExpectUnitSwitchesKeepTheLevel(1.5, "ramp");
    Run("CHANnel1:BASe:WAVe PULSe;:CHANnel1:BASe:AMPLitude 2.5\n");
    ExpectUnitSwitchesKeepTheLevel(2.5, "pulse");
}

TEST_F(LevelViewTest, Harmonics)
{
    Run("CHANnel1:BASe:WAVe HARMonic;:CHANnel1:BASe:AMPLitude 2\n");
    Run("CHANnel1:HARMonic:TYPe ALL\n");
    Run("CHANnel1:HARMonic:ORDer2:AMPLitude 3\n");
    ExpectUnitSwitchesKeepTheLevel(2, "harmonic");
    // From the harmonic to a table of its own ratio and back.
    Run("CHANnel1:BASe:WAVe NOISe\n");
    ExpectUnitSwitchesKeepTheLevel(2, "noise");
    Run("CHANnel1:BASe:WAVe HARMonic\n");
    ExpectUnitSwitchesKeepTheLevel(2, "harmonic again");
}

}  // namespace
