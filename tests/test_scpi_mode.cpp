// SCPI work-mode, modulation, sweep and burst commands: the mode and type
// replays, the PN codes and the QAM map, PSK phases, the sweep start
// frequency and the manual trigger.
#include "App/ParamAccess.h"
#include "FPGA/FpgaRegMap.h"
#include "ScpiPagesFixture.h"

namespace {

using Errs = std::vector<int>;

// Drives the channel commands as SCPI text and checks the outcome from several sides: the stored
// parameter, the text a query returns, the error numbers, and for some commands the queued key
// words or the FPGA writes. Keys and journal entries pile up across commands, so a test empties
// them just before the step it measures.
class ScpiModeTest : public ScpiPagesFixture {
protected:
    // Counts journal entries by address, whatever value was written. The count runs from the last
    // SimFpgaJournalClear, so clear the journal before the command under test.
    static int ManualTriggerWrites()
    {
        int n = 0;
        for (const auto& w : SimFpgaJournal())
            n += w.addr == MANUAL_TRIG;
        return n;
    }
};

}  // namespace

TEST_F(ScpiModeTest, WorkModeOfTheOtherChannelIsShown)
{
    // Starting from CH1 is what makes the later CH2 check prove that the command switched the
    // channel shown.
    ASSERT_EQ(gUI.ch, CH1);
    EXPECT_TRUE(ErrorsOf("CHAN2:MOD SWE\n").empty());
    EXPECT_EQ(gUI.ch, CH2);
    EXPECT_EQ(GetChWorkMode(CH2), 2);
    EXPECT_EQ(GetChWorkMode(CH1), 0);
    EXPECT_EQ(Scpi("CHAN2:MOD?;:CHAN1:MOD?\n"), "SWEep;CONTinue\r\n");
    // Always 1: a bad mnemonic and a bad channel report, with no -200.
    EXPECT_EQ(ErrorsOf("CHAN2:MOD FAST\n"), (Errs{-109, -224}));
    EXPECT_EQ(ErrorsOf("CHAN3:MOD BURS\n"), (Errs{-108, -108}));
    // The refused commands left the mode at 2, the sweep set above.
    EXPECT_EQ(GetChWorkMode(CH2), 2);
}

TEST_F(ScpiModeTest, ModulationTypesAndTheirPages)
{
    Scpi("CHAN1:MOD MOD\n");
    EXPECT_TRUE(ErrorsOf("CHAN1:MODulate:TYPe PWM\n").empty());
    EXPECT_EQ(GetChModType(CH1), 12);
    // The page number follows the modulation type: PWM is 12 in both.
    EXPECT_EQ(gUI.HPage, 12);
    EXPECT_EQ(Scpi("CHAN1:MODulate:TYPe?\n"), "PWM\r\n");
    Scpi("CHAN1:MODulate:TYPe FSK\n");
    EXPECT_EQ(GetChModType(CH1), 4);
    EXPECT_EQ(ErrorsOf("CHAN3:MODulate:TYPe?\n"), (Errs{-200, -108}));
    Scpi("CHAN1:MODulate:WAVe DNR;:CHAN1:MODulate:SOUR EXT\n");
    EXPECT_EQ(GetChModWave(CH1), 3);
    EXPECT_EQ(GetChModSrc(CH1), 1);
    // SOUR? has no path of its own and takes CHAN1:MODulate: from the query before it.
    EXPECT_EQ(Scpi("CHAN1:MODulate:WAVe?;SOUR?\n"), "DNRamp;EXTernal\r\n");
    // MANual is no modulation source, but a stored one still reads as itself.
    EXPECT_EQ(ErrorsOf("CHAN1:MODulate:SOUR MAN\n"), (Errs{-109, -224}));
    // Trigger and modulation source are one stored value, so a source set through TRIG appears in
    // the MODulate query too.
    Scpi("CHAN1:TRIG:SOUR MAN\n");
    EXPECT_EQ(Scpi("CHAN1:MODulate:SOUR?;:CHAN1:TRIG:SOUR?\n"), "MANual;MANual\r\n");
}

TEST_F(ScpiModeTest, PNCodesAndTheQamMap)
{
    EXPECT_TRUE(ErrorsOf("CHAN1:QAM:PNC PN9\n").empty());
    EXPECT_EQ(GetChPNCode(CH1), 9);
    // PSK and QAM share one PN code per channel, stored as its number: PN9 written through QAM
    // reads back through PSK.
    EXPECT_EQ(Scpi("CHAN1:PSK:PNC?\n"), "PN9\r\n");
    Scpi("CHAN1:PSK:PNC PN25\n");
    EXPECT_EQ(Scpi("CHAN1:QAM:PNC?\n"), "PN25\r\n");
    EXPECT_EQ(ErrorsOf("CHAN1:PSK:PNC PN8\n"), (Errs{-109, -224}));
    EXPECT_EQ(GetChPNCode(CH1), 25);
    // Drops the keys of the earlier commands, so the comparison below sees just the one from IQM.
    DrainKeys();
    EXPECT_TRUE(ErrorsOf("CHAN2:MODulate:IQM QAM64\n").empty());
    EXPECT_EQ(GetChQAMMap(CH2), 4);
    // Remote takes the channel counted from zero: 1 for CHAN2 here, 0 for CHAN1 in the trigger
    // test.
    EXPECT_EQ(DrainKeys(), std::vector<uint32_t>{Remote(1)});
    EXPECT_EQ(Scpi("CHAN2:MODulate:IQM?\n"), "QAM64\r\n");
}

TEST_F(ScpiModeTest, PskPhasesByNumber)
{
    // PHAS without a number means phase 1.
    Scpi("CHAN1:PSK:PHAS2 90;:CHAN1:PSK:PHAS4 270;:CHAN1:PSK:PHAS 10\n");
    EXPECT_DOUBLE_EQ(GetChPhase2(CH1), 90);
    EXPECT_DOUBLE_EQ(GetChPhase4(CH1), 270);
    EXPECT_DOUBLE_EQ(GetChPhase(CH1), 10);
    EXPECT_EQ(Scpi("CHAN1:PSK:PHAS2?\n"), "9.000000e+01 \r\n");
    // Phase 5 is refused both ways, but the second error differs: -224 when setting, -109 when
    // querying.
    EXPECT_EQ(ErrorsOf("CHAN1:PSK:PHAS5 1\n"), (Errs{-200, -224}));
    EXPECT_EQ(ErrorsOf("CHAN1:PSK:PHAS5?\n"), (Errs{-200, -109}));
}

TEST_F(ScpiModeTest, FskSweepAndBurstNumbers)
{
    // A missing FSK number: the parser's error alone.
    EXPECT_EQ(ErrorsOf("CHAN1:FSK:FREQ\n"), Errs{-109});
    EXPECT_EQ(ErrorsOf("CHAN3:FSK:FREQ 1\n"), (Errs{-200, -109, -108}));
    Scpi("CHAN1:FSK:FREQ 2kHz\n");
    EXPECT_DOUBLE_EQ(GetChModHopFre(CH1), 2000);
    // The sweep start is the channel frequency.
    EXPECT_TRUE(ErrorsOf("CHAN1:SWE:FREQ:STAR 2kHZ\n").empty());
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 2000);
    EXPECT_EQ(Scpi("CHAN1:BAS:FREQ?;:CHAN1:SWE:FREQ:STAR?\n"), "2.000000e+03 ;2.000000e+03 \r\n");
    // A time unit on a frequency is refused.
    EXPECT_EQ(ErrorsOf("CHAN1:SWE:FREQ:STAR 2s\n"), (Errs{-200, -224}));
    Scpi("CHAN2:SWE:TIM 2.5s;:CHAN2:SWE:TYP LOG\n");
    EXPECT_DOUBLE_EQ(GetChSwpTime(CH2), 2.5);
    EXPECT_EQ(GetChSwpType(CH2), 1);
    EXPECT_EQ(Scpi("CHAN2:SWE:TYP?\n"), "LOG\r\n");
    Scpi("CHAN1:BURS:CYCL 7;:CHAN1:BURS:TYP GAT;:CHAN1:BURS:GAT:POL NEG\n");
    EXPECT_DOUBLE_EQ(GetChBstCycles(CH1), 7);
    EXPECT_EQ(GetChBstType(CH1), 2);
    EXPECT_EQ(GetChBstPolarity(CH1), 1);
    // TYP? and GAT:POL? both continue from CHAN1:BURS:.
    EXPECT_EQ(Scpi("CHAN1:BURS:CYCL?;TYP?;GAT:POL?\n"), "7;GATe;NEGative\r\n");
}

TEST_F(ScpiModeTest, ManualTriggerFiresOnlyWithTheManualSource)
{
    Scpi("CHAN1:BURS:SOUR INT\n");
    SimFpgaJournalClear();
    EXPECT_EQ(ErrorsOf("CHAN1:BURS:TRIG\n"), (Errs{-200, -200}));
    EXPECT_EQ(ManualTriggerWrites(), 0);
    Scpi("CHAN1:BURS:SOUR MAN\n");
    DrainKeys();
    SimFpgaJournalClear();
    // The source was set through BURS, yet the SWE trigger accepts it.
    EXPECT_TRUE(ErrorsOf("CHAN1:SWE:TRIG\n").empty());
    EXPECT_GT(ManualTriggerWrites(), 0);
    EXPECT_EQ(SimFpgaReg(MANUAL_TRIG), 1);
    EXPECT_EQ(DrainKeys(), std::vector<uint32_t>{Remote(0)});
    EXPECT_EQ(Scpi("CHAN1:BURS:TRIG?\n"), "1\r\n");
}
