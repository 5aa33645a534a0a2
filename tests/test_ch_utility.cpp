// The channel-setting and channel-coupling pages of the Utility menu, driven
// through the key dispatcher on the real pages: the load rescaling, the
// amplitude-limit push, copy and cancel, the coupling item lists and value
// entry, the coupling limits and tracking, checked on the settings and on
// the simulated FPGA's registers.
#include "PanelKeysFixture.h"

#include "App/Image.h"
#include "App/KeyDispatch.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/WaveData.h"
#include "BaseWave/ArbFile.h"
#include "FPGA/FpgaRegMap.h"
#include "LCD/FrameBuffer.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamStr.h"
#include "Utility/ChCoupling.h"
#include "Utility/ChSetting.h"
#include "ExactStep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

class ChUtilityTest : public PanelKeysFixture {
protected:
    // The Utility page of side key vf (KeyVF1 CH1 Setting, KeyVF2 CH2
    // Setting, KeyVF3 Channel Coupling); its side key again would page on.
    static void OpenUtility(uint32_t vf)
    {
        if (!gUI.pMenu || gUI.pMenu->ID != CHSys)
            Press(KeyUtility);
        if (gUI.pMenu->hHMenu != stPT_Utility.hhHMenuList[vf - KeyVF1])
            Press(vf);
        ASSERT_EQ(gUI.pMenu->hHMenu, stPT_Utility.hhHMenuList[vf - KeyVF1]);
    }
    // Makes item obj of the page shown active, as its soft key does.
    static void Select(const CstMixParam* obj)
    {
        const CstMixParams* ps = gUI.pMenu->hHMenu->hMixParams;
        for (int i = 0; i < ps->Total; ++i)
            if (ps->hMixMenu[i] == obj) {
                SetHMenusIndex(&gUI, i);
                SetActiveMenu(&gUI, obj);
                return;
            }
        ADD_FAILURE() << "not on the page";
    }
    static std::vector<const CstMixParam*> Items()
    {
        const CstMixParams* ps = gUI.pMenu->hHMenu->hMixParams;
        return {ps->hMixMenu, ps->hMixMenu + ps->Total};
    }
    static bool OnPage(const CstHorizontalMenu& page)
    {
        return gUI.pMenu == &gUI.ChMenus[CHSys] && gUI.pMenu->hHMenu == &page;
    }
    static uint64_t PhaseStep(CH_ID ch) { return RegValue(CH1_SIGNAL_PHASE_INC + 256 * ch, 6); }
};

// ---- Channel settings ----

TEST_F(ChUtilityTest, LoadChangeRescalesTheLevelsInEitherView)
{
    struct Case {
        const char* name;
        uint8_t offsetUnit, ampUnit;
    } cases[] = {
        {"amplitude and offset, Vpp", 1, AmpUintVpp},
        {"amplitude and offset, Vrms", 1, AmpUintVrms},
        {"high and low level", 0, AmpUintVpp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetChLoadsys(CH1, HBW.OutLoadMax);
        SetChOffsetUnit(CH1, 1);
        SetValueLowOrOffset(CH1, &LowOrOffset, 0, UintDefault);
        SetValueHighOrAmp(CH1, &HighOrAmp, 2, UintAmpVpp);
        SetValueLowOrOffset(CH1, &LowOrOffset, 1, UintDefault);
        SetChOffsetUnit(CH1, c.offsetUnit);
        SetChAmpUnit(CH1, c.ampUnit);
        ASSERT_DOUBLE_EQ(GetChHigh(CH1), 2);
        ASSERT_DOUBLE_EQ(GetChLow(CH1), 0);

        SetChLoadsys(CH1, 50);  // gain 1 -> 0.5
        EXPECT_EQ(GetChLoad(CH1), 50);
        EXPECT_NEAR(GetChVpp(CH1), 1, 1e-12);
        EXPECT_NEAR(GetChOffset(CH1), 0.5, 1e-12);
        EXPECT_NEAR(GetChHigh(CH1), 1, 1e-12);
        EXPECT_NEAR(GetChLow(CH1), 0, 1e-12);
        EXPECT_EQ(GetChOffsetUnit(CH1), c.offsetUnit);
        EXPECT_EQ(SysRunParam.CHData[0].AmpUnit, c.ampUnit);

        // The same load again changes nothing, not even the save state.
        SetUpdateSysParamFlag(0);
        const AnalogChannel before = SysRunParam.CHData[0];
        SetChLoadsys(CH1, 50);
        EXPECT_EQ(std::memcmp(&before, &SysRunParam.CHData[0], sizeof before), 0);
        EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u);
    }
    // Loads outside the limits are clamped without a tip.
    SetChLoadsys(CH1, 0);
    EXPECT_EQ(GetChLoad(CH1), HBW.OutLoadMin);
    SetChLoadsys(CH1, 5e6);
    EXPECT_EQ(GetChLoad(CH1), HBW.OutLoadMax);
    EXPECT_EQ(GetTip(), TI_NULL);
    EXPECT_EQ(GetChLoad(CH2), HBW.OutLoadMax) << "the other channel keeps its load";
}

TEST_F(ChUtilityTest, LoadKeyOpensEntryAndThe50OhmKeySetsIt)
{
    OpenUtility(KeyVF1);
    ASSERT_TRUE(OnPage(stPT_HM_Ch1Setting));
    SetValueHighOrAmp(CH1, &HighOrAmp, 4, UintAmpVpp);
    Press(KeyF4);  // Load: keypad entry at once
    EXPECT_TRUE(IsActiveMenu(&gUI, &OutLoad));
    EXPECT_TRUE(IsInputing(&gUI));
    Press(KeyF1);  // "50Ω"
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetChLoad(CH1), 50);
    EXPECT_NEAR(GetChVpp(CH1), 2, 1e-12);
    // Typed: 75 on "Ω".
    Press(KeyF4);
    Type("75");
    Press(KeyF4);
    EXPECT_EQ(GetChLoad(CH1), 75);
    int cur, len;
    EXPECT_EQ(std::u32string(GetStrOutLoad(CH1, &OutLoad, 0, 0, &cur, &len, 0)).find(U"75"), 0u);
    SetChLoadsys(CH1, HBW.OutLoadMax);
    EXPECT_EQ(std::u32string(GetStrOutLoad(CH1, &OutLoad, 0, 0, &cur, &len, 0)), U"HighZ");
}

TEST_F(ChUtilityTest, AmplitudeLimitPushKeepsTheSmallestAmplitudeBetweenThem)
{
    struct Case {
        const char* name;
        const CstMixParam* edited;
        double upper, lower, typed, wantUpper, wantLower;
    } cases[] = {
        {"upper lowered below lower", &LimitUpper, 3, 1.5, 1, 1, 0.998},
        {"lower raised above upper", &LimitLower, 0.5, -3, 1, 1.002, 1},
        {"room enough: nothing pushed", &LimitUpper, 3, -3, 2, 2, -3},
    };
    OpenUtility(KeyVF1);
    SetChAmpLimit(CH1, 1);
    ASSERT_NEAR(HBW.VppMin * GetLoadGain(CH1), 0.002, 1e-15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetChAmpMax(CH1, c.upper);
        SetChAmpMin(CH1, c.lower);
        SetTip(TI_NULL);
        Select(c.edited);
        Type(std::to_string(static_cast<int>(c.typed)).c_str());
        Press(KeyF2);  // V
        EXPECT_NEAR(GetChAmpMax(CH1), c.wantUpper, 1e-12);
        EXPECT_NEAR(GetChAmpMin(CH1), c.wantLower, 1e-12);
        // The levels obey the new limits, clamped by the check without the
        // tip of an out-of-range entry: the value typed was in range.
        EXPECT_LE(GetChHigh(CH1), GetChAmpMax(CH1) + 1e-12);
        EXPECT_GE(GetChLow(CH1), GetChAmpMin(CH1) - 1e-12);
        EXPECT_EQ(GetTip(), TI_NULL);
    }
    // Limits beyond +-Max_Vpp x gain / 2 are cut to it.
    SetChLoadsys(CH1, 50);
    EXPECT_DOUBLE_EQ(GetUpperLimit(CH1, &LimitUpper), Max_Vpp / 4);
    Select(&LimitUpper);
    Type("30");
    Press(KeyF2);
    EXPECT_DOUBLE_EQ(GetChAmpMax(CH1), Max_Vpp / 4);
    EXPECT_EQ(GetTip(), TI_Err_OutOfRange);
}

// With the limit off, its levels stay as the user set them through any
// load; switched on, they bound the wave.
TEST_F(ChUtilityTest, LimitLevelsOffAreKeptThroughALoadChange)
{
    OpenUtility(KeyVF1);
    SetValueHighOrAmp(CH1, &HighOrAmp, 2, UintAmpVpp);
    SetChAmpMax(CH1, 3);
    SetChAmpMin(CH1, -3);
    ASSERT_EQ(GetChAmpLimit(CH1), 0);
    Press(KeyF4);  // Load: 1 ohm, then high impedance
    Type("1");
    Press(KeyF4);
    ASSERT_EQ(GetChLoad(CH1), 1);
    ASSERT_LT(GetUpperLimit(CH1, &LimitUpper), 0.2);
    Press(KeyF4);
    Press(KeyF3);
    ASSERT_EQ(GetChLoad(CH1), HBW.OutLoadMax);
    EXPECT_DOUBLE_EQ(GetChAmpMax(CH1), 3);
    EXPECT_DOUBLE_EQ(GetChAmpMin(CH1), -3);

    SetChAmpLimit(CH1, 1);
    Press(KeyRepaintAll);
    EXPECT_DOUBLE_EQ(GetChAmpMax(CH1), 3);
    EXPECT_DOUBLE_EQ(GetChAmpMin(CH1), -3);
    EXPECT_NEAR(GetChVpp(CH1), 2, 1e-12);
    // On, the limits follow the load's range.
    SetChLoadsys(CH1, 1);
    Press(KeyRepaintAll);
    EXPECT_DOUBLE_EQ(GetChAmpMax(CH1), GetUpperLimit(CH1, &LimitUpper));
    EXPECT_DOUBLE_EQ(GetChAmpMin(CH1), GetLowerLimit(CH1, &LimitLower));
}

TEST_F(ChUtilityTest, CopyOnlyOnOkAndSwitchesTrackingAddAndCouplingOff)
{
    SetFreqPeriodValue(CH1, &FreqPeriod, 1234, UintFre);
    SetFreqPeriodValue(CH2, &FreqPeriod, 5000, UintFre);
    Press(KeyRepaintAll);
    OpenUtility(KeyVF1);
    SysRunParam.CouplingOnOff = 1;
    Couple(2, 1, 1);
    SetCh2Sum(CHSys, 1);

    Press(KeyF6);  // CH Copy: opens
    ASSERT_TRUE(IsActiveMenu(&gUI, &CopyCh1ToCh2));
    const Sys_Param before = SysRunParam;
    EXPECT_TRUE(IsInputing(&gUI));
    Press(KeyF3);  // neither Ok nor Cancel
    EXPECT_TRUE(IsInputing(&gUI));
    Press(KeyF2);  // Cancel
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(std::memcmp(&before.CHData, &SysRunParam.CHData, sizeof before.CHData), 0);
    EXPECT_EQ(SysRunParam.Ch2Sum, 1);
    EXPECT_EQ(SysRunParam.CouplingTypeFreq, 2);

    Press(KeyF6);
    Press(KeyF1);  // Ok
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetChFrequency(CH2), 1234);
    EXPECT_EQ(SysRunParam.Ch1Sum + SysRunParam.Ch2Sum, 0);
    EXPECT_EQ(SysRunParam.CouplingTypeFreq + SysRunParam.CouplingTypeAmp +
                  SysRunParam.CouplingTypePhase, 0);
    EXPECT_EQ(PhaseStep(CH2), ExactStep(1234)) << "channel 2 plays the copy";
    EXPECT_TRUE(OnPage(stPT_HM_Ch1Setting)) << "the page stays shown";
    EXPECT_EQ(gUI.ch, CH1);

    // Tracking is switched off and the views untied; CH2's page copies back.
    SetFreqPeriodValue(CH2, &FreqPeriod, 777, UintFre);
    SysRunParam.ChFollow = 1;
    Press(KeyRepaintAll);
    ASSERT_EQ(pCHData[CH2], pCHData[CH1]);
    OpenUtility(KeyVF2);
    EXPECT_EQ(gUI.ch, CH2) << "entering the CH2 Setting page makes channel 2 current";
    Press(KeyF6);
    ASSERT_TRUE(IsActiveMenu(&gUI, &CopyCh2ToCh1));
    Press(KeyF1);
    EXPECT_EQ(SysRunParam.ChFollow, 0);
    EXPECT_NE(pCHData[CH2], pCHData[CH1]);
    EXPECT_EQ(SysRunParam.CHData[0].Frequency, SysRunParam.CHData[1].Frequency);
    EXPECT_TRUE(OnPage(stPT_HM_Ch2Setting));

    // Not a pair of channels: nothing.
    const Sys_Param now = SysRunParam;
    ChCopyOpt(CH1, CH1);
    ChCopyOpt(CHSys, CH1);
    EXPECT_EQ(std::memcmp(&now, &SysRunParam, sizeof now), 0);
}

// OK in the open copy dialog takes the highlighted choice, "Ok", as F1 does;
// OK with the dialog closed copies nothing.
TEST_F(ChUtilityTest, OkInTheCopyDialogTakesTheHighlightedChoice)
{
    for (CH_ID src : {CH1, CH2}) {
        SCOPED_TRACE(src == CH1 ? "CH1 to CH2" : "CH2 to CH1");
        const CH_ID dst = src == CH1 ? CH2 : CH1;
        SetFreqPeriodValue(src, &FreqPeriod, src == CH1 ? 1234 : 4321, UintFre);
        SetFreqPeriodValue(dst, &FreqPeriod, 5000, UintFre);
        Press(KeyRepaintAll);
        OpenUtility(src == CH1 ? KeyVF1 : KeyVF2);
        const CstMixParam* copy = src == CH1 ? &CopyCh1ToCh2 : &CopyCh2ToCh1;
        Select(copy);
        ASSERT_TRUE(IsActiveMenu(&gUI, copy));
        ASSERT_FALSE(IsInputing(&gUI));
        Press(KeyOK);
        EXPECT_EQ(GetChFrequency(dst), 5000) << "closed: OK copies nothing";
        if (!IsInputing(&gUI))
            Press(KeyF6);  // opens
        ASSERT_TRUE(IsInputing(&gUI));
        EXPECT_EQ(GetStrMenuItemStr(src, copy, GetStrParamIndex(src, copy)), static_cast<int>(TI_Ok)) << "highlighted";
        Press(KeyOK);
        EXPECT_FALSE(IsInputing(&gUI));
        EXPECT_EQ(GetChFrequency(dst), GetChFrequency(src));
        EXPECT_EQ(PhaseStep(dst), ExactStep(GetChFrequency(src))) << "the copy plays";
        Press(KeyMenu);
    }
}

// Each channel plays its own base and modulating files (AM over Arb with an
// arbitrary modulating wave); after the copy CH2 plays CH1's, in its wave
// memories and its DDR points.
TEST_F(ChUtilityTest, CopyCarriesTheArbitraryFiles)
{
    auto put = [&](const char* name, double cycles) {
        const int n = 5000;
        std::string bytes = "[HEAD]:4\r\n[DATA]:" + std::to_string(n) + "\r\n";
        for (int i = 0; i < n; ++i) {
            const int v = static_cast<int>(30000 * std::sin(6.283185307179586 * cycles * i / n));
            bytes += static_cast<char>(v & 0xFF);
            bytes += static_cast<char>((v >> 8) & 0xFF);
        }
        std::ofstream(HostPath(std::string("/home/") + name), std::ios::binary) << bytes;
        return std::string("/home/") + name;
    };
    auto play = [&](CH_ID ch, const std::string& base, const std::string& mod) {
        Press(ch == CH1 ? KeyCH1 : KeyCH2);
        std::snprintf(GetCurArbDir(ch, 0), ARB_NAME_SIZE, "%s", base.c_str());
        std::snprintf(GetCurArbDir(ch, 1), ARB_NAME_SIZE, "%s", mod.c_str());
        CleanValidArbWave(ch, 0, 0);
        CleanValidArbWave(ch, 1, 0);
        SetChModWave(ch, MW_Arb);
        Press(KeyMenu);
        Press(KeyVF1);
        Press(KeyF5);  // Arb
        Press(KeyMenu);
        Press(KeyVF2);
        Press(KeyF1);  // AM
        ASSERT_EQ(gUI.pMenu->hHMenu, &stPT_AM);
        ASSERT_EQ(gUI.pMenu->hBaseMenu, &stPT_HM_Arb);
    };
    auto mem = [](int code, CH_ID ch) { return SimFpgaWaveMem(static_cast<uint8_t>(code + ch)); };
    play(CH1, put("a.bsv", 1), put("c.bsv", 2));
    play(CH2, put("b.bsv", 3), put("d.bsv", 4));
    for (int code : {eFWR_B_WAVE, eFWR_M_WAVE, eFWR_DDR})
        ASSERT_NE(mem(code, CH1), mem(code, CH2)) << "memory " << code << " before the copy";

    OpenUtility(KeyVF1);
    Select(&CopyCh1ToCh2);
    Press(KeyF6);
    Press(KeyF1);  // Ok
    EXPECT_STREQ(GetCurArbDir(CH2, 0), "/home/a.bsv");
    EXPECT_STREQ(GetCurArbDir(CH2, 1), "/home/c.bsv");
    for (int code : {eFWR_B_WAVE, eFWR_M_WAVE, eFWR_DDR})
        EXPECT_EQ(mem(code, CH2), mem(code, CH1)) << "memory " << code;
    EXPECT_EQ(GetArbPoint(CH2), GetArbPoint(CH1));
    EXPECT_EQ(gUI.ChMenus[CH2].hBaseMenu, &stPT_HM_Arb);
    EXPECT_TRUE(OnPage(stPT_HM_Ch1Setting)) << "the page stays shown";
}

TEST_F(ChUtilityTest, SettingPageProgramsOutputInversionAndSync)
{
    OpenUtility(KeyVF2);
    SimFpgaJournalClear();
    Press(KeyF2);  // Inversion: opens
    Press(KeyF2);  // On
    EXPECT_EQ(GetChChInversion(CH2), 1);
    EXPECT_EQ(SimFpgaReg(CH1_REVERSE + 256), 1);
    EXPECT_EQ(GetChChInversion(CH1), 0);
    Press(KeyF1);
    Press(KeyF2);  // Output on
    EXPECT_EQ(SimFpgaReg(CH1_ON_OFF + 256), 1);
    Press(KeyF3);
    Press(KeyF2);  // SYNC: CH2, kept in channel 1's record
    EXPECT_EQ(SysRunParam.CHData[0].SYNC_OnOffInv, 1);
    EXPECT_EQ(SimFpgaReg(SYNC_SEL), 1);
    Press(KeyF3);
    Press(KeyF3);  // Off
    EXPECT_EQ(SimFpgaReg(SYNC_SEL), 2);
}

// The other channel's colour on a channel's half of the picture: the feed
// into its summing node.
TEST_F(ChUtilityTest, ChannelAddPictureFollowsTheAddSwitches)
{
    FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
    InitResource();
    const CRct a = *GetRctParamAll();
    const int mid = (a.y0 + a.y1) / 2;
    auto colourIn = [&](IRGB c, int y0, int y1) {
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        OnDrawChMergeParam(&gUI);
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = a.x0; x < a.x1; ++x)
                n += FrameBuffer.pDraw[y][x] == c;
        return n;
    };
    const IRGB ch1 = GetChCheckedColor(0), ch2 = GetChCheckedColor(1);
    EXPECT_EQ(colourIn(ch2, a.y0, mid), 0);
    EXPECT_EQ(colourIn(ch1, mid, a.y1), 0);
    SetCh1Sum(CHSys, 1);
    EXPECT_GT(colourIn(ch2, a.y0, mid), 20);
    EXPECT_EQ(colourIn(ch1, mid, a.y1), 0);
    SetCh2Sum(CHSys, 1);  // the two exclude each other
    EXPECT_EQ(colourIn(ch2, a.y0, mid), 0);
    EXPECT_GT(colourIn(ch1, mid, a.y1), 20);
}

TEST_F(ChUtilityTest, PagesWithoutAMenuEntry)
{
    const auto Params = [](const CstHorizontalMenu& page) {
        const CstMixParams* ps = page.hMixParams;
        return std::vector<const CstMixParam*>(ps->hMixMenu, ps->hMixMenu + ps->Total);
    };
    const auto Written = [] {
        std::set<uint16_t> addrs;
        for (const SimFpgaWrite& w : SimFpgaJournal())
            addrs.insert(w.addr);
        SimFpgaJournalClear();
        return addrs;
    };
    // Channel add: the settings page's output registers without the level chain.
    EXPECT_EQ(Params(stPT_HM_ChMerge), (std::vector<const CstMixParam*>{&Ch1Add, &Ch2Add}));
    SetChOnOff(CH2, 1);
    SetChChInversion(CH2, 1);
    SimFpgaJournalClear();
    ASSERT_EQ(stPT_HM_ChMerge.Execution(CH2), OptOK);
    EXPECT_EQ(SimFpgaReg(CH1_ON_OFF + 256), 1);
    EXPECT_EQ(SimFpgaReg(CH1_REVERSE + 256), 1);
    // The level chain's registers: attenuation, level quotient, add level,
    // the DAC words and the flatness table.
    const std::set<uint16_t> level = {CH1_CNT_ATTEN + 256, CH1_VOL_ADJ_QUOT + 256,
                                      CH1_MERGE_VOL + 256, DAC1224_DADA_CONFIG, WAVE_DATA_SEL};
    std::vector<uint16_t> both;
    const std::set<uint16_t> merge = Written();
    std::set_intersection(merge.begin(), merge.end(), level.begin(), level.end(), std::back_inserter(both));
    EXPECT_TRUE(both.empty()) << both.front();
    SetChVpp(CH2, 3.5);
    ExeChSetting(CH2);
    EXPECT_EQ(Written().count(CH1_VOL_ADJ_QUOT + 256), 1u) << "the settings page's apply sets the level";
    // ... and it binds the channel views while tracking.
    SysRunParam.CouplingOnOff = 1;
    SysRunParam.ChFollow = 1;
    stPT_HM_ChMerge.Execution(CH1);
    EXPECT_EQ(pCHData[CH2], pCHData[CH1]);
    SysRunParam.ChFollow = 0;
    stPT_HM_ChMerge.Execution(CH1);
    EXPECT_NE(pCHData[CH2], pCHData[CH1]);

    // Channel copy: both copies, and a check and apply that change nothing.
    EXPECT_EQ(Params(stPT_HM_ChCopy),
              (std::vector<const CstMixParam*>{&CopyCh1ToCh2, &CopyCh2ToCh1}));
    SetFreqPeriodValue(CH1, &FreqPeriod, 1234, UintFre);
    const Sys_Param before = SysRunParam;
    SimFpgaJournalClear();
    EXPECT_EQ(stPT_HM_ChCopy.Check(CH1, &stPT_HM_ChCopy), OptOK);
    EXPECT_EQ(stPT_HM_ChCopy.Execution(CH1), OptOK);
    EXPECT_TRUE(SimFpgaJournal().empty());
    EXPECT_EQ(std::memcmp(&before, &SysRunParam, sizeof before), 0);
}

// ---- Channel coupling ----

TEST_F(ChUtilityTest, CouplingItemListsByModeAndThePageStaysShown)
{
    using V = std::vector<const CstMixParam*>;
    OpenUtility(KeyVF3);
    ASSERT_TRUE(OnPage(stPT_HM_ChCoupling));
    EXPECT_EQ(Items(), (V{&ChCouplingState}));
    Press(KeyF1);
    Press(KeyF2);  // On
    EXPECT_EQ(Items(), (V{&ChCouplingState, &ChCouplingType, &CouplingTypeFreq, &CouplingTypeAmp,
                          &CouplingTypePhase}));
    Press(KeyF2);
    Press(KeyF2);  // Channel Tracking
    EXPECT_EQ(Items(), (V{&ChCouplingState, &ChCouplingType, &FollowPhase}));
    EXPECT_EQ(pCHData[CH2], pCHData[CH1]);
    EXPECT_TRUE(OnPage(stPT_HM_ChCoupling));
    // The phase deviation while tracking: entered and the page still shown.
    Press(KeyF3);
    Type("45");
    Press(KeyF1);  // °
    EXPECT_FLOAT_EQ(SysRunParam.CouplingDevPhase, 45);
    EXPECT_DOUBLE_EQ(GetChPhase(CH2), GetChPhase(CH1) + 45) << "channel 2's own phase";
    EXPECT_TRUE(OnPage(stPT_HM_ChCoupling));
    Press(KeyF1);
    Press(KeyF1);  // Off
    EXPECT_EQ(Items(), (V{&ChCouplingState}));
    EXPECT_NE(pCHData[CH2], pCHData[CH1]);
    EXPECT_TRUE(OnPage(stPT_HM_ChCoupling));
}

TEST_F(ChUtilityTest, CoupledQuantityRoutesKeysToTheChoiceOrTheValue)
{
    OpenUtility(KeyVF3);
    Press(KeyF1);
    Press(KeyF2);  // coupling on, parameter coupling
    Press(KeyF3);  // Frequency Coupling: its choices open
    EXPECT_TRUE(IsInputing(&gUI));
    Press(KeyF1);  // OFF
    EXPECT_FALSE(IsInputing(&gUI));
    Press(KeyOK);  // off: OK opens the choices, not value entry
    EXPECT_TRUE(IsInputing(&gUI));
    EXPECT_FALSE(IsCurCheckedMenu(&gUI));
    Press(KeyF2);  // Deviation
    EXPECT_EQ(SysRunParam.CouplingTypeFreq, 1);
    Type("9");  // the first digit starts keypad entry
    EXPECT_TRUE(IsInputing(&gUI));
    EXPECT_TRUE(IsCurCheckedMenu(&gUI));
    Press(KeyF4);  // kHz
    EXPECT_FLOAT_EQ(SysRunParam.CouplingDevFreq, 9000);
    EXPECT_EQ(SysRunParam.CouplingTypeFreq, 1) << "the unit key is no choice";
    EXPECT_EQ(GetTip(), TI_NULL);

    // Knob at the edited digit while checked; OK leaves value editing.
    ASSERT_TRUE(IsCurCheckedMenu(&gUI));
    gUI.SelectBit = 3;
    gUI.step = 1;
    Press(KeyUp);
    EXPECT_FLOAT_EQ(SysRunParam.CouplingDevFreq, 10000);
    Press(KeyOK);
    EXPECT_FALSE(IsCurCheckedMenu(&gUI));
    // F6 cancels an entry.
    Type("5");
    Press(KeyF6);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_FLOAT_EQ(SysRunParam.CouplingDevFreq, 10000);

    // A ratio of 2000000 is stored as 1000000, with the out-of-range tip.
    Press(KeyF3);
    Press(KeyF3);  // Ratio
    Type("2000000");
    Press(KeyF1);  // Ok
    EXPECT_FLOAT_EQ(SysRunParam.CouplingRateFreq, 1000000);
    EXPECT_EQ(GetTip(), TI_Err_OutOfRange);
}

TEST_F(ChUtilityTest, CouplingValueLimitsFollowTheVariant)
{
    struct Row { int index; double min, max; };
    const Row fixed[] = {{1, 0.000001, 1000000}, {3, 0.001, 1000}, {5, 0.001, 1000}};
    for (const Row& r : fixed) {
        EXPECT_DOUBLE_EQ(*GetChCouplingParam(r.index)->Min, r.min);
        EXPECT_DOUBLE_EQ(*GetChCouplingParam(r.index)->Max, r.max);
    }
    for (double sine : {HBW.FreqSine, 60e6}) {
        HBW.FreqSine = sine;
        Max_Vpp = sine > 100e6 ? 20 : 10;
        EXPECT_EQ(*GetChCouplingParam(0)->Max, sine);
        EXPECT_EQ(*GetChCouplingParam(0)->Min, -sine);
        EXPECT_EQ(*GetChCouplingParam(2)->Max, Max_Vpp);
        EXPECT_EQ(*GetChCouplingParam(2)->Min, -Max_Vpp);
        EXPECT_EQ(*GetChCouplingParam(4)->Max, HBW.PhaseMax);
    }
    EXPECT_EQ(GetChCouplingParam(6), GetChCouplingParam(0));
    EXPECT_EQ(GetChCouplingParam(-1), GetChCouplingParam(0));
}

TEST_F(ChUtilityTest, FrequencyRatioSetOnThePageReachesBothOutputs)
{
    SetFreqPeriodValue(CH1, &FreqPeriod, 1000, UintFre);
    Press(KeyRepaintAll);
    OpenUtility(KeyVF3);
    Press(KeyF1);
    Press(KeyF2);
    Press(KeyF3);
    Press(KeyF3);  // frequency ratio
    Type("2");
    Press(KeyF1);
    EXPECT_EQ(GetChFrequency(CH2), 2000);
    EXPECT_EQ(PhaseStep(CH1), ExactStep(1000));
    EXPECT_EQ(PhaseStep(CH2), ExactStep(2000));
}

TEST_F(ChUtilityTest, TrackingPlaysChannelOneOnBothAfterOneApply)
{
    OpenUtility(KeyVF3);
    Press(KeyF1);
    Press(KeyF2);
    Press(KeyF2);
    Press(KeyF2);  // tracking
    ASSERT_EQ(pCHData[CH2], pCHData[CH1]);
    SetFreqPeriodValue(CH2, &FreqPeriod, 3000, UintFre);
    EXPECT_EQ(GetChFrequency(CH1), 3000) << "a CH2 change is CH1's";
    SimFpgaJournalClear();
    Press(KeyRepaintAll);
    EXPECT_EQ(PhaseStep(CH1), ExactStep(3000));
    EXPECT_EQ(PhaseStep(CH2), ExactStep(3000));
    EXPECT_EQ(SysRunParam.CHData[1].Frequency, 1000) << "CH2's own record is kept";
}
