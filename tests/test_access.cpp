// Parameter accessors: change bits, marks, tracking and the special rows.
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "SimFixture.h"

#include <cstring>
#include <functional>
#include <string>

namespace {

// Checks the parameter accessors against the fields of SysRunParam. A change can leave two traces:
// bits in a channel record's UpdateFlag, and the system-wide mark that the parameters need saving.
// Clean wipes both, so a test calls it shortly before the access it judges, and Marked then reads
// the save mark. Some tests write fields directly to build states that the setters would not
// leave.
class AccessTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        Clean();
    }
    // Both records are cleared because, under tracking, a call for channel 2 can flag channel 1's
    // record.
    void Clean()
    {
        SysRunParam.CHData[0].UpdateFlag = 0;
        SysRunParam.CHData[1].UpdateFlag = 0;
        SetUpdateSysParamFlag(0);
    }
    // The all-ones mask accepts any mark bit, so this tells that something changed but not what.
    static bool Marked() { return IsUpdateSysParam(0xFFFFFFFFu) != 0; }
};

// The value must differ from the one in force on either channel, or the change checks fail.
// flagBit is the complete UpdateFlag expected, 0 for a setter that only marks for saving.
struct SetterCase {
    const char* name;
    std::function<void(CH_ID, double)> set;
    std::function<double(CH_ID)> get;
    double value;
    uint32_t flagBit;
};

}  // namespace

TEST_F(AccessTest, SettersMarkAndFlagOnlyOnChange)
{
    // Rows run in order on the same parameters with no reset between them, so a new row can affect
    // those after it.
    const SetterCase cases[] = {
        {"Frequency", SetChFrequency, GetChFrequency, 2500, ePUF_X_Freq},
        {"Period", SetChPeriod, GetChPeriod, 0.002, ePUF_X_Freq},
        {"Duty", SetChDuty, GetChDuty, 30, ePUF_X_Freq},
        {"Symmetry", SetChSymmetry, GetChSymmetry, 20, ePUF_X_Freq},
        {"Rise", SetChRise, GetChRise, 2e-6, ePUF_X_Freq},
        {"ModFre", SetChModFre, GetChModFre, 50, ePUF_X_Freq},
        {"Vpp", SetChVpp, GetChVpp, 1.0, 0},
        {"Offset", SetChOffset, GetChOffset, 0.5, 0},
        {"SwpStartFre", SetChSwpStartFre, GetChSwpStartFre, 300, 0},
        {"ModDepth", SetChModDepth, GetChModDepth, 50, 0},
        {"BstDelay", SetChBstDelay, GetChBstDelay, 1e-3, 0},
        {"ModType", [](CH_ID c, double v) { SetChModType(c, static_cast<uint8_t>(v)); },
         [](CH_ID c) { return double(GetChModType(c)); }, MT_FM, ePUF_X_Freq},
        {"BaseWave", [](CH_ID c, double v) { SetChBaseWave(c, static_cast<uint8_t>(v)); },
         [](CH_ID c) { return double(GetChBaseWave(c)); }, BASE_Ramp, ePUF_X_Freq},
        {"OnOff", [](CH_ID c, double v) { SetChOnOff(c, static_cast<uint8_t>(v)); },
         [](CH_ID c) { return double(GetChOnOff(c)); }, 1, 0},
        {"QAMMap", [](CH_ID c, double v) { SetChQAMMap(c, static_cast<uint8_t>(v)); },
         [](CH_ID c) { return double(GetChQAMMap(c)); }, 3, ePUF_X_Freq},
        {"Phase", SetChPhase, GetChPhase, 90, ePUF_X_Phase},
        {"BstPhase", SetChBstPhase, GetChBstPhase, 45, 0},
    };
    for (const SetterCase& c : cases) {
        for (CH_ID ch : {CH1, CH2}) {
            Clean();
            const double old = c.get(ch);
            // Writing back the value just read must leave no trace.
            c.set(ch, old);
            EXPECT_FALSE(Marked()) << c.name << " same value";
            EXPECT_EQ(SysRunParam.CHData[ch].UpdateFlag, 0u) << c.name;
            c.set(ch, c.value);
            EXPECT_EQ(c.get(ch), c.value) << c.name;
            EXPECT_TRUE(Marked()) << c.name;
            // Comparing the whole word also catches a setter that raises an extra bit.
            EXPECT_EQ(SysRunParam.CHData[ch].UpdateFlag, c.flagBit) << c.name << " ch " << ch;
        }
    }
    // System-wide f32 fields compare the stored single with the double.
    Clean();
    // Set through one channel and read through the other: the field is shared by both.
    SetCouplingRateFreq(CH2, 1.0);
    EXPECT_FALSE(Marked());
    SetCouplingRateFreq(CH2, 2.0);
    EXPECT_TRUE(Marked());
    EXPECT_EQ(GetCouplingRateFreq(CH1), 2.0);
    Clean();
    SetCouplingDevFreq(CH1, 0.1);  // not exact in a single: a change every time
    Clean();
    // 0.1 stored as a single widens to about 0.1000000015, which differs from the double 0.1, so
    // even a repeated set counts as a change.
    SetCouplingDevFreq(CH1, 0.1);
    EXPECT_TRUE(Marked());
}

TEST_F(AccessTest, TrackingRoutesChannel2ToChannel1)
{
    SetChannelFollow(1);
    SetChFrequency(CH2, 777);
    EXPECT_EQ(SysRunParam.CHData[0].Frequency, 777);
    // Channel 2's own record keeps its 1000 while channel 1's takes the 777.
    EXPECT_EQ(SysRunParam.CHData[1].Frequency, 1000);
    EXPECT_EQ(SysRunParam.CHData[0].UpdateFlag, unsigned(ePUF_X_Freq));
    Clean();
    SetChPhase(CH2, 33);
    // Phase stays separate under tracking: the value goes to channel 2's record, but the flag is
    // raised in channel 1's.
    EXPECT_EQ(SysRunParam.CHData[1].Phase, 33);
    EXPECT_EQ(SysRunParam.CHData[0].Phase, 0);
    EXPECT_EQ(SysRunParam.CHData[0].UpdateFlag, unsigned(ePUF_X_Phase));
    EXPECT_EQ(SysRunParam.CHData[1].UpdateFlag, 0u);
    SetChTrigerOut(CH2, 1);
    EXPECT_EQ(SysRunParam.CHData[1].TrigerOut, 1);
    EXPECT_EQ(SysRunParam.CHData[0].TrigerOut, 0);
    SetChSYNC_OnOffInv(CH2, 2);
    EXPECT_EQ(SysRunParam.CHData[0].SYNC_OnOffInv, 2);
}

TEST_F(AccessTest, SpecialRows)
{
    // AmpUnit 0 is repaired by the getter, and the repair is marked.
    SysRunParam.CHData[0].AmpUnit = 0;
    EXPECT_EQ(GetChAmpUnit(CH1), 1);
    EXPECT_EQ(SysRunParam.CHData[0].AmpUnit, 1);
    EXPECT_TRUE(Marked());
    SysRunParam.CHData[0].OffsetUnit = 0;
    // With the offset unit at 0 the getter answers 0, although AmpUnit had just been repaired to
    // 1.
    EXPECT_EQ(GetChAmpUnit(CH1), 0);
    Clean();
    SetChAmpUnit(CH1, 0);
    EXPECT_FALSE(Marked());
    SetChOffsetUnit(CH1, 7);
    // The out-of-range unit 7 ends up as 1.
    EXPECT_EQ(GetChOffsetUnit(CH1), 1);

    SetCh1Sum(CH1, 1);
    SetCh2Sum(CH1, 1);
    // The two sums exclude each other: switching on the second clears the first.
    EXPECT_EQ(SysRunParam.Ch1Sum, 0);
    EXPECT_EQ(SysRunParam.Ch2Sum, 1);
    // Forces both sums on, a state the setters above avoid, to make the getter resolve it.
    SysRunParam.Ch1Sum = 1;
    Clean();
    EXPECT_EQ(GetCh2Sum(CH1), 0);
    EXPECT_TRUE(Marked()) << "the getter's repair is saved too";

    SetChHmncSnNum(CH1, 40);
    // The harmonic number is held within 2 to 16: 40 becomes 16 and 0 becomes 2.
    EXPECT_EQ(SysRunParam.CHData[0].HmncSnNum, 16u);
    SetChHmncSnNum(CH1, 0);
    EXPECT_EQ(SysRunParam.CHData[0].HmncSnNum, 2u);
    SetChHmncSnNum(CH1, 5);
    SetChHmncSnAmp(CH1, 0.25);
    // The amplitude goes to the selected harmonic, and the array starts at harmonic 2, so harmonic
    // 5 is at index 3. 0.25 is exact in a single, which permits the equality checks.
    EXPECT_EQ(SysRunParam.CHData[0].HmncSnAmp[3], 0.25f);
    EXPECT_EQ(GetChHmncSnAmp(CH1), 0.25);

    SetChBstPeriod(CH1, 0.00123456789);
    // The period is rounded, not cut, which would give 0.0012345.
    EXPECT_NEAR(GetChBstPeriod(CH1), 0.0012346, 1e-15);
    SetChBstCycles(CH1, 12.9);
    // Cycles are cut to a whole number: 12.9 gives 12, not 13.
    EXPECT_EQ(GetChBstCycles(CH1), 12);

    SetLanguage(CH1, 3);
    // Language 3 is out of range and falls back to 0, while 2 is kept.
    EXPECT_EQ(GetLanguage(CH1), 0);
    SetLanguage(CH1, 2);
    EXPECT_EQ(GetLanguage(CH1), 2);

    SetSysSN(CH1, std::string(70, '7').c_str());
    // A long serial number is cut to 63 characters; one with a space or semicolon is refused
    // whole, leaving the previous one.
    EXPECT_EQ(std::string(GetSysSN(CH1)), std::string(63, '7'));
    SetSysSN(CH1, "AB 12;reboot");
    EXPECT_EQ(std::string(GetSysSN(CH1)), std::string(63, '7'));
    SetSysSN(CH1, "KRV-0042");
    EXPECT_STREQ(GetSysSN(CH1), "KRV-0042");

    SetChFollow(CH1, 1);
    // Following redirects channel 2's record pointer to channel 1's record, and switching it off
    // must restore it.
    EXPECT_EQ(pCHData[CH2], &SysRunParam.CHData[0]);
    SetChFollow(CH1, 0);
    EXPECT_EQ(pCHData[CH2], &SysRunParam.CHData[1]);
}

TEST_F(AccessTest, HarmonicMaskAndMaximum)
{
    // Harmonic n has bit 16 - n. With order 5, type 0 takes the odd harmonics 3 and 5 (bits 13 and
    // 11, 0x2800), type 1 the even 2 and 4 (0x5000) and type 2 all of 2 to 5 (0x7800). Type 3 uses
    // the user mask, limited by the order, so 0xFFFF also becomes 0x7800.
    struct { uint8_t type; uint32_t order; uint32_t user; uint16_t mask; } cases[] = {
        {0, 5, 0, 0x2800}, {1, 5, 0, 0x5000}, {2, 5, 0, 0x7800}, {3, 5, 0xFFFF, 0x7800},
        {3, 16, 0x4001, 0x4001}, {0, 2, 0, 0}, {2, 16, 0, 0x7FFF},
    };
    for (auto& c : cases) {
        SysRunParam.CHData[0].HmncType = c.type;
        SysRunParam.CHData[0].HmncOrder = c.order;
        SysRunParam.CHData[0].HmncUser = c.user;
        EXPECT_EQ(GetHarmonicOnOffMask(CH1), c.mask) << int(c.type) << " " << c.order;
    }
    SysRunParam.CHData[0].HmncType = 2;
    SysRunParam.CHData[0].HmncOrder = 3;
    SysRunParam.CHData[0].HmncSnAmp[1] = 0.5f;  // harmonic 3
    SysRunParam.CHData[0].HmncSnAmp[2] = 9.0f;  // harmonic 4: beyond the order
    // Order 3 admits harmonics 2 and 3 only, so the 9.0 must not show in the result.
    EXPECT_EQ(GetHarmonicMaxVpp(CH1), 0.5);
    SetHarmonicRate(CH2, 1.25);
    EXPECT_EQ(GetHarmonicRate(CH2), 1.25);
}

TEST_F(AccessTest, SeparatorAndPointerAccessors)
{
    // Split 0 selects a comma and 1 a space; 2 and 3 give a NUL character.
    const char expect[] = {',', ' ', '\0', '\0'};
    for (uint8_t s = 0; s < 4; ++s) {
        SysRunParam.Split = s;
        EXPECT_EQ(SEPARATOR_CHART(), expect[s]);
    }
    *Hand_WorkMode(CH2) = WM_Sweep;
    EXPECT_EQ(SysRunParam.CHData[1].WorkMode, WM_Sweep);
    // Writing through the pointer bypasses the setters, so nothing marks the change for saving.
    EXPECT_FALSE(Marked());
    // Base wave and modulation carrier share one field, so writing either changes both.
    EXPECT_EQ(Hand_BaseWave(CH1), Hand_ModCarrier(CH1));
    // The utility page is common to all contexts, whereas the menu selection of CHSys is separate
    // from channel 2's.
    EXPECT_EQ(RP_Utility(CH2), RP_Utility(CHSys));
    EXPECT_NE(RP_HMenuSel(CH2), RP_HMenuSel(CHSys));
    // The utility context reaches channel 1's record, never past the view.
    EXPECT_EQ(GetChFrequency(CHSys), GetChFrequency(CH1));
}
