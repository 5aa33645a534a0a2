// SCPI base-wave, harmonic, expression and arbitrary-source commands: the
// amplitude units and the remembered query unit, period and level replies,
// harmonic orders and numbers, the expression text's length, and arbitrary
// files found (or not) in their media.
#include "App/Chrome.h"
#include "App/ParamAccess.h"
#include "BaseWave/ArbFile.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "ScpiPagesFixture.h"
#include "Utility/StorageMedia.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace {

using Errs = std::vector<int>;

class ScpiBaseWaveTest : public ScpiPagesFixture {
protected:
    // A small valid .bsv file on the board.
    void PutBsv(const std::string& boardPath)
    {
        std::string data = "[HEAD]:4\r\nVPP:2.0\r\n[DATA]:64\r\n";
        for (int i = 0; i < 64; ++i) {
            const int16_t v = static_cast<int16_t>(std::lround(10000 * std::sin(i * 6.283185307179586 / 64)));
            data += static_cast<char>(v & 0xFF);
            data += static_cast<char>((v >> 8) & 0xFF);
        }
        std::filesystem::create_directories(std::filesystem::path(HostPath(boardPath)).parent_path());
        FILE* f = std::fopen(HostPath(boardPath).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }
};

}  // namespace

TEST_F(ScpiBaseWaveTest, AmplitudeUnitsAndTheQueryUnit)
{
    const struct {
        const char* text;
        Errs errors;
    } cases[] = {
        {"CHAN1:BAS:AMPL 2\n", {}},          {"CHAN1:BAS:AMPL 1Vpp\n", {}},
        {"CHAN1:BAS:AMPL 1Vrms\n", {}},      {"CHAN1:BAS:AMPL 0dBm\n", {}},
        {"CHAN1:BAS:AMPL 1V\n", {-200, -224}}, {"CHAN1:BAS:AMPL\n", {-109, -109}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorsOf(c.text), c.errors) << c.text;
    Scpi("CHAN1:BAS:AMPL 2\n");
    EXPECT_EQ(Scpi("CHAN1:BAS:AMPL?\n"), "2.000000e+00\r\n");
    // 1 Vrms of a sine is 2.828 Vpp; the next query alone replies in Vrms.
    Scpi("CHAN1:BAS:AMPL 1Vrms\n");
    EXPECT_NEAR(GetChVpp(CH1), 2 * std::sqrt(2.0), 1e-3);
    EXPECT_EQ(Scpi("CHAN1:BAS:AMPL?\n"), "1.000000e+00\r\n");
    EXPECT_EQ(Scpi("CHAN1:BAS:AMPL?\n"), "2.828427e+00\r\n");
    Scpi("CHAN1:BAS:AMPL 7dBm\n");
    char dbm[32];
    std::snprintf(dbm, sizeof dbm, "%e\r\n", GetChVDbm(CH1));
    EXPECT_EQ(Scpi("CHAN1:BAS:AMPL?\n"), dbm);
    EXPECT_NEAR(GetChVDbm(CH1), 7, 1e-6);
    Scpi("CHAN1:AMPL:UNIT VRMS\n");
    EXPECT_EQ(Scpi("CHAN1:AMPL:UNIT?\n"), "VRMS\r\n");
    Scpi("CHAN1:AMPL:UNIT VOLTAGE\n");  // leaves the unit as it is
    EXPECT_EQ(Scpi("CHAN1:AMPL:UNIT?\n"), "VRMS\r\n");
}

TEST_F(ScpiBaseWaveTest, PeriodPhaseAndLevels)
{
    EXPECT_EQ(ErrorsOf("CHAN1:BAS:PER 1kHZ\n"), (Errs{-200, -224}));
    EXPECT_EQ(GetChTimeUnit(CH1), 1);  // shown as a period even so
    Scpi("CHAN1:BAS:PER 2ms\n");
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 500);
    EXPECT_EQ(Scpi("CHAN1:BAS:PER?\n"), "2.000000e-03 \r\n");
    EXPECT_EQ(ErrorsOf("CHAN1:BAS:FREQ 2kHz\n"), Errs{});
    EXPECT_EQ(GetChTimeUnit(CH1), 0);
    Scpi("CHAN2:BAS:PHAS 45\n");
    EXPECT_DOUBLE_EQ(GetChPhase(CH2), 45);
    // The phase is a plain number: a suffix is refused and nothing changes.
    EXPECT_EQ(ErrorsOf("CHAN2:BAS:PHAS 1kHZ\n"), Errs{-138});
    EXPECT_EQ(ErrorsOf("CHAN2:BAS:PHAS\n"), Errs{-109});
    EXPECT_DOUBLE_EQ(GetChPhase(CH2), 45);
    // Levels: a zero high or low reads as plain zero text.
    Scpi("CHAN1:BAS:AMPL 2;:CHAN1:BAS:OFFS 1\n");
    EXPECT_DOUBLE_EQ(GetChLow(CH1), 0);
    EXPECT_EQ(Scpi("CHAN1:BAS:LOW?;:CHAN1:BAS:HIGH?\n"), "0.000000e+00;2.000000e+00 \r\n");
    Scpi("CHAN1:BAS:OFFS -1\n");
    EXPECT_EQ(Scpi("CHAN1:BAS:HIGH?;:CHAN1:BAS:LOW?\n"), "0.000000e+00;-2.000000e+00\r\n");
    Scpi("CHAN1:BAS:OFFS 0\n");
    EXPECT_EQ(Scpi("CHAN1:BAS:OFFS?\n"), "0.000000e+00 \r\n");
    // Level settings always succeed: a wrong unit is one -224.
    EXPECT_EQ(ErrorsOf("CHAN1:BAS:OFFS 1Hz\n"), Errs{-224});
    EXPECT_EQ(ErrorsOf("CHAN1:PULS:FALL 1V\n"), (Errs{-200, -224}));
    EXPECT_EQ(ErrorsOf("CHAN1:PULS:RIS 1V\n"), Errs{-224});
    Scpi("CHAN1:RAMP:SYMM 33.7\n");
    EXPECT_DOUBLE_EQ(GetChSymmetry(CH1), 33.7);
    EXPECT_EQ(Scpi("CHAN1:RAMP:SYMM?\n"), "33\r\n");
}

TEST_F(ScpiBaseWaveTest, HarmonicOrdersAndNumbers)
{
    const struct {
        const char* text;
        Errs errors;
        int order;
    } orders[] = {
        {"CHAN1:HARM:ORD 17\n", {-200, -224}, -1}, {"CHAN1:HARM:ORD 0\n", {-200, -224}, -1},
        {"CHAN1:HARM:ORD 1\n", {}, 2},           {"CHAN1:HARM:ORD 16\n", {}, 16},
        {"CHAN1:HARM:ORD 9\n", {}, 9},
    };
    for (const auto& c : orders) {
        const int before = static_cast<int>(GetChHmncOrder(CH1));
        EXPECT_EQ(ErrorsOf(c.text), c.errors) << c.text;
        EXPECT_EQ(GetChHmncOrder(CH1), c.order < 0 ? before : c.order) << c.text;
    }
    EXPECT_EQ(Scpi("CHAN1:HARM:ORD?\n"), "9\r\n");
    // ORDer# writes harmonic k clamped to 2..16, the query reads k itself.
    Scpi("CHAN1:HARM:ORD1:AMPL 0.5;:CHAN1:HARM:ORD20:AMPL 0.25;:CHAN1:HARM:ORD5:PHAS 45.5\n");
    EXPECT_FLOAT_EQ(pCHData[CH1]->HmncSnAmp[0], 0.5f);
    EXPECT_FLOAT_EQ(pCHData[CH1]->HmncSnAmp[14], 0.25f);
    EXPECT_FLOAT_EQ(pCHData[CH1]->HmncSnPhase[3], 45.0f);
    SetChHmncSnNum(CH1, 7);
    EXPECT_EQ(Scpi("CHAN1:HARM:ORD5:PHAS?;:CHAN1:HARM:ORD16:AMPL?\n"), "4.500000e+01 ;2.500000e-01 \r\n");
    EXPECT_EQ(ErrorsOf("CHAN3:HARM:ORD5:AMPL?\n"), (Errs{-200, -108}));
    Scpi("CHAN1:HARM:USE:TYP 5\n");
    EXPECT_EQ(GetChHmncType(CH1), 3);
    EXPECT_EQ(GetChHmncUser(CH1), 5);
    EXPECT_EQ(Scpi("CHAN1:HARM:TYP?\n"), "USER\r\n");
    Scpi("CHAN1:HARM:TYP EVEN;:CHAN1:HARM:TOT:ORD 4\n");
    EXPECT_EQ(Scpi("CHAN1:HARM:TYP?;:CHAN1:HARM:TOT:ORD?\n"), "EVEN;4\r\n");
}

TEST_F(ScpiBaseWaveTest, ExpressionTextLength)
{
    const std::string before = pCHData[CH1]->ExpStr;
    EXPECT_TRUE(ErrorsOf("CHAN1:EXP:EXPSTR \"sin(x)*x\"\n").empty());
    EXPECT_STREQ(pCHData[CH1]->ExpStr, "sin(x)*x");
    EXPECT_EQ(Scpi("CHAN1:EXP:EXPSTR?\n"), "sin(x)*x\r\n");
    // 127 characters fit, 128 do not.
    std::string fits = "x";
    while (fits.size() < 127)
        fits += "+x";
    EXPECT_TRUE(ErrorsOf("CHAN1:EXP:EXPSTR \"" + fits + "\"\n").empty());
    EXPECT_EQ(std::string(pCHData[CH1]->ExpStr), fits);
    EXPECT_EQ(ErrorsOf("CHAN1:EXP:EXPSTR \"" + std::string(128, '2') + "\"\n"), Errs{-109});
    EXPECT_EQ(std::string(pCHData[CH1]->ExpStr), fits);
    // A text the check refuses changes nothing and is no error.
    EXPECT_TRUE(ErrorsOf("CHAN1:EXP:EXPSTR \"sin(\"\n").empty());
    EXPECT_EQ(std::string(pCHData[CH1]->ExpStr), fits);
    EXPECT_EQ(ErrorsOf("CHAN1:EXP:EXPSTR\n"), (Errs{-109, -109}));
    Scpi("CHAN1:EXP:EXPSTART -1;:CHAN1:EXP:EXPE 2\n");
    EXPECT_DOUBLE_EQ(GetChExpStartRadian(CH1), -1);
    EXPECT_DOUBLE_EQ(GetChExpEndRadian(CH1), 2);
}

// A text that checks but cannot be evaluated over the interval is refused
// like a syntax error, with the out-of-domain tip; so is a range that would
// leave the stored text unplayable.
TEST_F(ScpiBaseWaveTest, ExpressionOutsideItsDomainIsRefused)
{
    Scpi("CHAN1:EXP:EXPSTART -1;:CHAN1:EXP:EXPE 2\n");
    SetTip(TI_NULL);
    EXPECT_TRUE(ErrorsOf("CHAN1:EXP:EXPSTR \"ln(x)\"\n").empty());
    EXPECT_STREQ(pCHData[CH1]->ExpStr, "sin(x)");
    EXPECT_EQ(GetTip(), TI_Err_OutOfDefine);

    Scpi("CHAN1:EXP:EXPSTART 1;:CHAN1:EXP:EXPSTR \"ln(x)\"\n");
    EXPECT_STREQ(pCHData[CH1]->ExpStr, "ln(x)");
    SetTip(TI_NULL);
    Scpi("CHAN1:EXP:EXPSTART 0\n");
    EXPECT_DOUBLE_EQ(GetChExpStartRadian(CH1), 1);
    EXPECT_EQ(GetTip(), TI_Err_OutOfDefine);
    Scpi("CHAN1:EXP:EXPSTART 1.5\n");
    EXPECT_DOUBLE_EQ(GetChExpStartRadian(CH1), 1.5);
}

TEST_F(ScpiBaseWaveTest, ArbitraryFilesFromTheirMedia)
{
    PutBsv("/home/ArbWaveLib/sine.bsv");
    EXPECT_TRUE(ErrorsOf("CHAN1:BAS:ARB LOC,\"sine.bsv\"\n").empty());
    EXPECT_STREQ(GetCurArbDir(CH1, 0), "/home/ArbWaveLib/sine.bsv");
    EXPECT_EQ(GetChBaseWave(CH1), 4);
    EXPECT_EQ(Scpi("CHAN1:BAS:ARB?\n"), "LOCal,\"sine.bsv\"\r\n");
    // Not found: -224, yet the channel plays its previous file.
    SetChBaseWave(CH1, 0);
    EXPECT_EQ(ErrorsOf("CHAN1:BAS:ARB LOC,\"SINE.bsv\"\n"), Errs{-224});
    EXPECT_EQ(GetChBaseWave(CH1), 4);
    EXPECT_STREQ(GetCurArbDir(CH1, 0), "/home/ArbWaveLib/sine.bsv");
    // No USB disk: its directory cannot be opened.
    EXPECT_EQ(ErrorsOf("CHAN1:BAS:ARB EXT,\"sine.bsv\"\n"), Errs{-224});
    // No name is more than the name of a directory entry.
    EXPECT_EQ(ErrorsOf("CHAN1:BAS:ARB LOC,\"../ArbWaveLib/sine.bsv\"\n"), Errs{-224});
    // A found path longer than the channel's name buffer is refused.
    const std::string longName = std::string(120, 'w') + ".bsv";
    PutBsv(std::string("/home/ArbWaveLib/") + longName);
    EXPECT_EQ(ErrorsOf("CHAN1:BAS:ARB LOC,\"" + longName + "\"\n"), Errs{-224});
    EXPECT_STREQ(GetCurArbDir(CH1, 0), "/home/ArbWaveLib/sine.bsv");
    // The modulating file.
    EXPECT_TRUE(ErrorsOf("CHAN2:MODulate:ARB LOC,\"sine.bsv\"\n").empty());
    EXPECT_STREQ(GetCurArbDir(CH2, 1), "/home/ArbWaveLib/sine.bsv");
    EXPECT_EQ(GetChModWave(CH2), 4);
    EXPECT_EQ(Scpi("CHAN2:MODulate:ARB?\n"), "LOCal,\"sine.bsv\"\r\n");
    EXPECT_EQ(ErrorsOf("CHAN1:BAS:ARB USB,\"sine.bsv\"\n"), (Errs{-109, -224}));
    Scpi("CHAN1:ARB:MOD POINTS\n");
    EXPECT_EQ(Scpi("CHAN1:ARB:MOD?\n"), "POINTS\r\n");
}

// Noise plays at one rate: its amplitude limit is the same whatever
// frequency another wave left stored.
TEST_F(ScpiBaseWaveTest, NoiseAmplitudeLimitIndependentOfTheStoredFrequency)
{
    std::string held[2];
    for (int i = 0; i < 2; ++i) {
        const std::string f = i ? "1e3" : "100e6";
        Scpi("CHANnel1:BASe:WAVe SINe;:CHANnel1:BASe:FREQuency " + f + ";:CHANnel1:BASe:WAVe NOISe\n");
        Scpi("CHANnel1:BASe:AMPLitude 10\n");
        held[i] = Scpi("CHANnel1:BASe:AMPLitude?\n");
    }
    EXPECT_EQ(held[0], held[1]);
    EXPECT_EQ(std::strtod(held[0].c_str(), nullptr), 10);
}

// A value the page rule clamps is the script's out-of-range error, and the
// query answers what is held: a burst delay no delay word plays.
TEST_F(ScpiBaseWaveTest, ClampedSettingQueuesOutOfRange)
{
    Scpi("CHANnel1:MODe BURSt;:CHANnel1:BURSt:TYPe INFinit;:CHANnel1:BURSt:SOURce EXTernal\n");
    gSCPI_ErrIndex = 0;
    std::string reply;
    EXPECT_EQ(ErrorsOf("CHANnel1:BURSt:DELAy 1e-9;DELAy?\n", &reply), (std::vector<int>{-801}));
    EXPECT_EQ(std::strtod(reply.c_str(), nullptr), 6.25e-9) << reply;
    EXPECT_TRUE(ErrorsOf("CHANnel1:BURSt:DELAy 7e-9\n").empty());
}
