// SCPI output, channel and coupling commands against the channel model: the
// sync source between the channels, loads and limits with their units,
// channel copy, and the coupling settings while coupling is off and on.
#include "App/ParamAccess.h"
#include "ScpiPagesFixture.h"

#include <cstdio>
#include <string>

namespace {

using Errs = std::vector<int>;

class ScpiChannelTest : public ScpiPagesFixture {};

// A positive number as a scientific reply.
std::string Scientific(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%-13.6e\r\n", static_cast<double>(v));
    return buf;
}

}  // namespace

TEST_F(ScpiChannelTest, SyncSourceIsTheAddressedChannelRefreshedOnTheShownOne)
{
    ASSERT_EQ(gUI.ch, CH1);
    EXPECT_TRUE(ErrorsOf("CHAN2:OUTP:SYNC ON\n").empty());
    EXPECT_EQ(GetChSYNC_OnOffInv(CH1), 1);
    EXPECT_EQ(DrainKeys(), std::vector<uint32_t>{Remote(0)});
    EXPECT_EQ(Scpi("CHAN1:OUTP:SYNC?\n"), "2\r\n");
    EXPECT_EQ(Scpi("CHAN1:OUTP:SYNC ON\n"), "");
    EXPECT_EQ(Scpi("CHAN2:OUTP:SYNC?\n"), "1\r\n");
    Scpi("CHAN1:OUTP:SYNC OFF\n");
    EXPECT_EQ(GetChSYNC_OnOffInv(CH1), 2);
    EXPECT_EQ(Scpi("CHAN2:OUTP:SYNC?\n"), "0\r\n");
    DrainKeys();
    // A wrong channel sends nothing.
    EXPECT_EQ(ErrorsOf("CHAN3:OUTP:SYNC ON\n"), (Errs{-200, -108}));
    EXPECT_EQ(GetChSYNC_OnOffInv(CH1), 2);
    EXPECT_TRUE(DrainKeys().empty());
}

TEST_F(ScpiChannelTest, OutputInversionAddAndLimits)
{
    EXPECT_TRUE(ErrorsOf("CHAN2:OUTP ON\n").empty());
    EXPECT_EQ(GetChOnOff(CH2), 1);
    EXPECT_EQ(Scpi("CHAN2:OUTP?;:CHAN1:OUTP?\n"), "1;0\r\n");
    EXPECT_EQ(ErrorsOf("CHAN2:OUTP\n"), (Errs{-109, -109}));  // the parser has its own: no -200
    EXPECT_EQ(ErrorsOf("CHAN3:OUTP?\n"), (Errs{-200, -108}));
    Scpi("CHAN1:INV ON;:CHAN2:ADD ON\n");
    EXPECT_EQ(GetChChInversion(CH1), 1);
    EXPECT_EQ(GetCh2Sum(CH2), 1);
    EXPECT_EQ(Scpi("CHAN1:INV?;:CHAN2:ADD?;:CHAN1:ADD?\n"), "1;1;0\r\n");
    // Settings whose result is always 1: an error, but no -200 after it.
    EXPECT_EQ(ErrorsOf("CHAN3:INV ON\n"), (Errs{-108, -108}));  // one is the parser's, for the unread ON
    EXPECT_EQ(ErrorsOf("CHAN3:ADD?\n"), Errs{-108});
    Scpi("CHAN1:LIM:ENAB ON;LOW -1.5;UPP 2500mV\n");
    EXPECT_EQ(GetChAmpLimit(CH1), 1);
    EXPECT_DOUBLE_EQ(GetChAmpMin(CH1), -1.5);
    EXPECT_DOUBLE_EQ(GetChAmpMax(CH1), 2.5);
    EXPECT_EQ(Scpi("CHAN1:LIM:UPP?\n"), "2.500000e+00 \r\n");
    EXPECT_EQ(ErrorsOf("CHAN1:LIM:LOW 1Hz\n"), Errs{-224});
    EXPECT_DOUBLE_EQ(GetChAmpMin(CH1), -1.5);
}

TEST_F(ScpiChannelTest, LoadTakesABareNumberOnly)
{
    const struct {
        const char* text;
        Errs errors;
        double load;
    } cases[] = {
        {"CHAN1:LOAD 1000\n", {}, 1000},
        {"CHAN1:LOAD 1kV\n", {-224}, 1000},
        {"CHAN1:LOAD 2MHz\n", {-224}, 1000},
        {"CHAN1:LOAD\n", {-109, -109}, 1000},
        {"CHAN3:LOAD 75\n", {-108, -108}, 1000},  // the parser adds its own for the unread number
        {"CHAN1:LOAD 75\n", {}, 75},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorsOf(c.text), c.errors) << c.text;
        EXPECT_DOUBLE_EQ(GetChLoad(CH1), c.load) << c.text;
    }
    // The parser refuses a suffix it does not know.
    EXPECT_FALSE(ErrorsOf("CHAN1:LOAD 50OHM\n").empty());
    EXPECT_DOUBLE_EQ(GetChLoad(CH1), 75);
    EXPECT_EQ(Scpi("CHAN1:LOAD?\n"), "7.500000e+01 \r\n");
    EXPECT_EQ(ErrorsOf("CHAN3:LOAD?\n"), Errs{-108});
}

TEST_F(ScpiChannelTest, CopyCopiesTheAddressedChannelOntoTheOther)
{
    SetChFrequency(CH2, 5000.0);
    EXPECT_TRUE(ErrorsOf("CHAN2:COPY\n").empty());
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 5000.0);
    EXPECT_EQ(Scpi("CHAN2:COPY?\n"), "1\r\n");
    EXPECT_EQ(Scpi("CHAN3:COPY?\n"), "1\r\n");
}

TEST_F(ScpiChannelTest, CouplingSettingsWaitForTheCouplingSwitch)
{
    ASSERT_EQ(GetCouplingOnOff(CHSys), 0);
    const uint8_t type = GetCouplingTypeFreq(CHSys);
    const float rate = SysRunParam.CouplingRateFreq;
    // Off: checked, not sent.
    EXPECT_TRUE(ErrorsOf("CHAN:COUP1:FREQ:SCAL 2\n").empty());
    EXPECT_EQ(GetCouplingTypeFreq(CHSys), type);
    EXPECT_EQ(SysRunParam.CouplingRateFreq, rate);
    EXPECT_EQ(ErrorsOf("CHAN:COUP1:FREQ:SCAL 2Hz\n"), (Errs{-200, -109}));
    EXPECT_TRUE(DrainKeys().empty());
    // On, once.
    Scpi("CHAN:COUP1:ONOF ON\n");
    EXPECT_EQ(GetCouplingOnOff(CHSys), 1);
    EXPECT_EQ(DrainKeys().size(), 1u);
    Scpi("CHAN:COUP1:ONOF ON\n");
    EXPECT_TRUE(DrainKeys().empty());
    EXPECT_EQ(Scpi("CHAN:COUP:ONOF?\n"), "1\r\n");
    EXPECT_TRUE(ErrorsOf("CHAN:COUP1:FREQ:SCAL 2\n").empty());
    EXPECT_EQ(GetCouplingTypeFreq(CHSys), 2);
    EXPECT_FLOAT_EQ(SysRunParam.CouplingRateFreq, 2.0f);
    Scpi("CHAN:COUP1:AMPL:DEV 0.5Vpp;:CHAN:COUP1:PHAS:DEV 30\n");
    EXPECT_EQ(GetCouplingTypeAmp(CHSys), 1);
    EXPECT_FLOAT_EQ(SysRunParam.CouplingDevAmp, 0.5f);
    EXPECT_FLOAT_EQ(SysRunParam.CouplingDevPhase, 30.0f);
    EXPECT_EQ(Scpi("CHAN:COUP1:FREQ:SCAL?;:CHAN:COUP1:AMPL?\n"), "2.000000e+00 ;1\r\n");
    EXPECT_EQ(ErrorsOf("CHAN:COUP1:FREQ:DEV 3V\n"), (Errs{-200, -109}));
    // The third coupling index reads the same fields; its settings fail.
    EXPECT_EQ(Scpi("CHAN:COUP3:FREQ?\n"), "1\r\n");
    EXPECT_EQ(ErrorsOf("CHAN:COUP3:FREQ ON\n"), Errs{-200});
    Scpi("CHAN:COUP2:TYP TRAC\n");
    EXPECT_EQ(GetChFollow(CHSys), 1);
    EXPECT_EQ(Scpi("CHAN:COUP:TYP?\n"), "TRACk\r\n");
    EXPECT_EQ(ErrorsOf("CHAN:COUP2:TYP SOME\n"), (Errs{-224, -224}));
}

// Each coupled quantity's switch, ratio and deviation reach its own fields,
// and its deviation takes its own unit only.
TEST_F(ScpiChannelTest, EachCoupledQuantityHasItsOwnFieldsAndDeviationUnit)
{
    struct Case {
        const char* node;
        uint8_t (*type)(CH_ID);
        float Sys_Param::*rate;
        float Sys_Param::*dev;
        const char* ratio;
        const char* deviation;  // with the unit the quantity accepts
        float deviationValue;
        const char* wrongUnit;
    };
    const Case cases[] = {
        {"FREQ", GetCouplingTypeFreq, &Sys_Param::CouplingRateFreq, &Sys_Param::CouplingDevFreq, "3", "100Hz",
         100.0f, "1Vpp"},
        {"AMPL", GetCouplingTypeAmp, &Sys_Param::CouplingRateAmp, &Sys_Param::CouplingDevAmp, "4", "0.5Vpp", 0.5f,
         "1Hz"},
        {"PHAS", GetCouplingTypePhase, &Sys_Param::CouplingRatePhase, &Sys_Param::CouplingDevPhase, "5", "30",
         30.0f, "1Hz"},
    };
    Scpi("CHAN:COUP1:ONOF ON\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        const std::string h = std::string("CHAN:COUP1:") + c.node;
        EXPECT_TRUE(ErrorsOf(h + ":SCAL " + c.ratio + "\n").empty());
        EXPECT_EQ(c.type(CHSys), 2);
        EXPECT_FLOAT_EQ(SysRunParam.*c.rate, std::stof(c.ratio));
        EXPECT_EQ(Scpi(h + ":SCAL?\n"), Scientific(std::stof(c.ratio)));
        EXPECT_TRUE(ErrorsOf(h + ":DEV " + c.deviation + "\n").empty());
        EXPECT_EQ(c.type(CHSys), 1);
        EXPECT_FLOAT_EQ(SysRunParam.*c.dev, c.deviationValue);
        EXPECT_EQ(Scpi(h + ":DEV?\n"), Scientific(c.deviationValue));
        EXPECT_EQ(ErrorsOf(h + ":DEV " + c.wrongUnit + "\n"), (Errs{-200, -109}));
        EXPECT_FLOAT_EQ(SysRunParam.*c.dev, c.deviationValue);
        EXPECT_EQ(Scpi(h + "?\n"), "1\r\n");
        EXPECT_TRUE(ErrorsOf(h + " OFF\n").empty());
        EXPECT_EQ(c.type(CHSys), 0);
        EXPECT_EQ(Scpi(h + "?\n"), "0\r\n");
    }
}
