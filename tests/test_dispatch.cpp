// Key dispatch and the apply step on the simulated FPGA: what a key uploads
// and programs, the sync output, remote changes, channel and Utility keys,
// the pop-up stack and the screenshot key.
#include "App/Chrome.h"
#include "App/KeyDispatch.h"
#include "App/SysParamSave.h"
#include "App/VMenu.h"
#include "FPGA/FpgaRegMap.h"
#include "ExactStep.h"
#include "MenuFixture.h"
#include "platform/BoardFs.h"
#include "tests/FixturePages.h"
#include "Utility/StorageMedia.h"

#include <cstdio>
#include <filesystem>
#include <functional>

namespace {

// Block transfers per wave-memory select since a mark.
std::map<int, int> BlocksSince(size_t mark)
{
    std::map<int, int> out;
    const auto blocks = SimFpgaBlocks();
    for (size_t i = mark; i < blocks.size(); ++i)
        ++out[blocks[i].sel];
    return out;
}

// Wave-memory selects: base table and its copy, modulation table.
int BaseSel(CH_ID ch) { return eFWR_B_WAVE + ch; }
int CopySel(CH_ID ch) { return eFWR_TM_WAVE + ch; }
int ModSel(CH_ID ch) { return eFWR_M_WAVE + ch; }

}  // namespace

class DispatchTest : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        fixpages::InstallFixturePages();
        SetUpdateSysParamFlag(0);
        SimFpgaJournalClear();
        mark_ = SimFpgaBlocks().size();
    }
    // One key through the dispatcher (setting changes made before it apply).
    void Press(uint32_t key)
    {
        SetUpdateSysParamFlag(1);
        OnKeyImmediately(static_cast<int>(key));
    }
    uint64_t PhaseStep(CH_ID ch) { return RegValue(CH1_SIGNAL_PHASE_INC + 256 * ch, 6); }
    size_t mark_ = 0;
};

TEST_F(DispatchTest, UploadsFollowTheTableCrcs)
{
    // A frequency change: the phase word, no table.
    SetChFrequency(CH1, 2500);
    Press(KeyRepaintAll);
    EXPECT_TRUE(BlocksSince(mark_).empty());
    EXPECT_EQ(PhaseStep(CH1), ExactStep(2500));
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 3u) << "applied, waiting to be saved";

    // A wave change: exactly the base table (its memory and copy).
    mark_ = SimFpgaBlocks().size();
    SetChBaseWave(CH1, BASE_Square);
    gUI.ChMenus[CH1].hHMenu = gUI.ChMenus[CH1].hBaseMenu = &fixpages::Square;
    Press(KeyRepaintAll);
    EXPECT_EQ(BlocksSince(mark_), (std::map<int, int>{{BaseSel(CH1), 1}, {CopySel(CH1), 1}}));
    EXPECT_EQ(SimFpgaWaveMem(BaseSel(CH1)), std::vector<int16_t>(GetWave(CH1, 0), GetWave(CH1, 0) + 8192));

    // The same again: nothing.
    mark_ = SimFpgaBlocks().size();
    Press(KeyRepaintAll);
    EXPECT_TRUE(BlocksSince(mark_).empty());

    // A modulating-wave change in AM: only the modulation table.
    SetChWorkMode(CH1, WM_Mod);
    SetChModType(CH1, MT_AM);
    gUI.ChMenus[CH1].hHMenu = &fixpages::AM;
    Press(KeyRepaintAll);
    mark_ = SimFpgaBlocks().size();
    SetChModWave(CH1, MW_Square);
    Press(KeyRepaintAll);
    EXPECT_EQ(BlocksSince(mark_), (std::map<int, int>{{ModSel(CH1), 1}}));
}

TEST_F(DispatchTest, KeyThatChangesNothingAppliesNothing)
{
    OnKeyImmediately(KeyRepaintAll);
    // The shown page is checked; nothing is executed or uploaded.
    EXPECT_EQ(fixpages::Calls, std::vector<std::string>{"check base 0"});
    EXPECT_TRUE(BlocksSince(mark_).empty());
}

TEST_F(DispatchTest, TriggerWritesTheTriggerOnly)
{
    // The trigger register falls, then rises for each channel on a manual
    // source (bit 0 CH1, bit 1 CH2).
    struct Case {
        uint8_t src1, src2, bits;
    } cases[] = {
        {MS_Manual, MS_Internal, 1}, {MS_Internal, MS_Manual, 2}, {MS_Manual, MS_Manual, 3}, {MS_Internal, MS_External, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.bits));
        SetChModSrc(CH1, c.src1);
        SetChModSrc(CH2, c.src2);
        SetChFrequency(CH1, 1234);  // a pending change stays pending
        SimFpgaJournalClear();
        OnKeyImmediately(KeyTrigger);
        EXPECT_EQ(Writes(), (std::vector<std::pair<uint16_t, uint8_t>>{{MANUAL_TRIG, 0}, {MANUAL_TRIG, c.bits}}));
        EXPECT_TRUE(fixpages::Calls.empty());
        EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 1u);
    }
    EXPECT_NE(PhaseStep(CH1), ExactStep(1234));
}

TEST_F(DispatchTest, ChecksComeBeforeTheTables)
{
    // The page's check clamps the duty; the square table of this very pass
    // is the one of the clamped duty.
    SetChBaseWave(CH1, BASE_Square);
    gUI.ChMenus[CH1].hHMenu = gUI.ChMenus[CH1].hBaseMenu = &fixpages::Square;
    SetChDuty(CH1, 80);
    Press(KeyRepaintAll);
    EXPECT_EQ(GetChDuty(CH1), fixpages::DutyMax);
    const std::vector<int16_t> uploaded = SimFpgaWaveMem(BaseSel(CH1));
    GreatBaseWave(CH1);  // the table of duty 60
    EXPECT_EQ(uploaded, std::vector<int16_t>(GetWave(CH1, 0), GetWave(CH1, 0) + 8192));
    ASSERT_FALSE(fixpages::Calls.empty());
    EXPECT_EQ(fixpages::Calls.back(), "exe base 0");
}

TEST_F(DispatchTest, RemoteChangeOfTheHiddenChannelReachesItsOutputsAtOnce)
{
    std::vector<int8_t> previews(GetDispWaveBase(CH1), GetDispWaveBase(CH1) + 128);
    SetChOnOff(CH2, 1);
    SetChBaseWave(CH2, BASE_Ramp);
    SetChSymmetry(CH2, 25);
    SetChFrequency(CH2, 3000);
    gUI.key = AddCHToMsgRemote(CH2, KeyRemote);
    OnKey(&gUI);
    EXPECT_EQ(BlocksSince(mark_), (std::map<int, int>{{BaseSel(CH2), 1}, {CopySel(CH2), 1}}));
    EXPECT_EQ(SimFpgaWaveMem(BaseSel(CH2)), std::vector<int16_t>(GetWave(CH2, 0), GetWave(CH2, 0) + 8192));
    EXPECT_EQ(PhaseStep(CH2), ExactStep(3000));
    EXPECT_EQ(SimFpgaReg(CH1_ON_OFF + 256), 1) << "CH2 on";
    EXPECT_EQ(std::vector<int8_t>(GetDispWaveBase(CH1), GetDispWaveBase(CH1) + 128), previews)
        << "the shown channel's preview stays";
    EXPECT_EQ(gUI.pMenu, &gUI.ChMenus[CH1]);
    EXPECT_EQ(fixpages::Calls, (std::vector<std::string>{"check base 1", "check base 1", "exe base 1"}));
}

TEST_F(DispatchTest, RemoteChangesOfBothChannelsBackToBackReachBoth)
{
    // Changed and posted back to back, then applied one after the other (as
    // the UI thread pops them), at any clock value: the wrap of the
    // millisecond clock 1000 ms ahead included.
    for (uint64_t now : {uint64_t{100000}, uint64_t{0xFFFFFFFFu - 1000}}) {
        SCOPED_TRACE(now);
        SimClockManual(true, now);
        const uint64_t f1 = 1111 + now % 7, f2 = 2222 + now % 7;
        SetChFrequency(CH1, static_cast<double>(f1));
        SetChFrequency(CH2, static_cast<double>(f2));
        for (CH_ID ch : {CH1, CH2}) {
            gUI.key = AddCHToMsgRemote(ch, KeyRemote);
            OnKey(&gUI);
        }
        EXPECT_EQ(PhaseStep(CH1), ExactStep(f1));
        EXPECT_EQ(PhaseStep(CH2), ExactStep(f2));
        EXPECT_FALSE(IsChangePending(CH1) || IsChangePending(CH2));
    }
}

TEST_F(DispatchTest, CoupledAndTrackedChannelsRunWithTheirOwnTables)
{
    struct Case { const char* name; uint8_t follow, coupling, typeFreq, sum; bool other; };
    const Case cases[] = {
        {"frequency coupling", 0, 1, 1, 0, true},
        {"tracking", 1, 1, 0, 0, true},
        {"coupling without a type", 0, 1, 0, 0, false},
        {"channel add, base page shown", 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SysRunParam.ChFollow = c.follow;
        SysRunParam.CouplingOnOff = c.coupling;
        SysRunParam.CouplingTypeFreq = c.typeFreq;
        SysRunParam.Ch1Sum = c.sum;
        // CH2 changed behind the dispatcher's back.
        SetChannelFollow(0);
        SysRunParam.CHData[1].BaseWave = BASE_Ramp;
        SysRunParam.CHData[1].Symmetry = 10 + static_cast<double>(&c - cases);
        SysRunParam.CHData[0].Frequency = 1500 + (&c - cases);
        mark_ = SimFpgaBlocks().size();
        fixpages::Calls.clear();
        Press(KeyRepaintAll);
        const bool exeOther =
            std::find(fixpages::Calls.begin(), fixpages::Calls.end(), "exe base 1") != fixpages::Calls.end();
        EXPECT_EQ(exeOther, c.other);
        if (c.other) {
            // Whatever the other channel plays, its memory holds its table.
            EXPECT_EQ(SimFpgaWaveMem(BaseSel(CH2)),
                      std::vector<int16_t>(GetWave(CH2, 0), GetWave(CH2, 0) + 8192));
        }
        if (c.follow) {
            EXPECT_EQ(gUI.ChMenus[CH2].hHMenu, gUI.ChMenus[CH1].hHMenu);
            EXPECT_EQ(pCHData[CH2], pCHData[CH1]);
        }
    }
}

TEST_F(DispatchTest, UtilityPageWithChannelAddRegeneratesTheOtherChannel)
{
    SysRunParam.Ch1Sum = 1;
    OnKeyImmediately(KeyUtility);
    ASSERT_EQ(gUI.pMenu, &gUI.ChMenus[CHSys]);
    SysRunParam.CHData[1].BaseWave = BASE_Ramp;
    SysRunParam.CHData[1].Symmetry = 30;
    mark_ = SimFpgaBlocks().size();
    fixpages::Calls.clear();
    Press(KeyRepaintAll);
    // The CH1 Setting page programs the level chain, whose flatness tables
    // are uploaded once; of the wave tables only the other channel's change.
    std::map<int, int> blocks = BlocksSince(mark_);
    blocks.erase(eFWR_CAL_DATA + CH1);
    blocks.erase(eFWR_CAL_DATA + CH2);
    EXPECT_EQ(blocks, (std::map<int, int>{{BaseSel(CH2), 1}, {CopySel(CH2), 1}}));
    // The channel's page (here its base page) and its base page, then the
    // other channel's.
    EXPECT_EQ(fixpages::Calls, (std::vector<std::string>{"check base 0", "check base 0", "exe base 0",
                                                         "exe base 0", "check base 1", "exe base 1"}));
}

TEST_F(DispatchTest, SyncOutput)
{
    struct Case {
        const char* name;
        uint8_t src, on, mode, wave, modWave;
        CH_ID ch;
        int sel;        // SYNC_SEL afterwards, -1: nothing written
        double freq;    // sync frequency programmed, 0: none
    };
    const Case cases[] = {
        {"off", 2, 1, WM_Base, BASE_Sine, MW_Sine, CH1, 2, 0},
        {"source is the other channel", 1, 1, WM_Base, BASE_Sine, MW_Sine, CH1, -1, 0},
        {"output off", 0, 0, WM_Base, BASE_Sine, MW_Sine, CH1, 2, 0},
        {"sine", 0, 1, WM_Base, BASE_Sine, MW_Sine, CH1, 0, 1000},
        {"noise", 0, 1, WM_Base, BASE_Noise, MW_Sine, CH1, 2, 0},
        {"DC", 0, 1, WM_Base, BASE_DC, MW_Sine, CH1, 2, 0},
        {"AM: modulation frequency", 0, 1, WM_Mod, BASE_Sine, MW_Sine, CH1, 0, 100},
        {"AM by noise: carrier", 0, 1, WM_Mod, BASE_Sine, MW_Noise, CH1, 0, 1000},
        {"sweep: 1 / sweep time", 0, 1, WM_Sweep, BASE_Sine, MW_Sine, CH1, 0, 0.5},
        {"burst: 1 / period", 0, 1, WM_Burst, BASE_Sine, MW_Sine, CH1, 0, 100},
        {"CH2 sine", 1, 1, WM_Base, BASE_Sine, MW_Sine, CH2, 1, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetChSYNC_OnOffInv(CH1, c.src);
        SetChOnOff(c.ch, c.on);
        SetChWorkMode(c.ch, c.mode);
        SetChModType(c.ch, MT_AM);
        SetChBaseWave(c.ch, c.wave);
        SetChModWave(c.ch, c.modWave);
        SetChFrequency(c.ch, 1000);
        SetChModFre(c.ch, 100);
        SetChSwpTime(c.ch, 2);
        SetChBstPeriod(c.ch, 0.01);
        SimFpgaJournalClear();
        SetSync(c.ch);
        const auto w = Writes();
        if (c.sel < 0) {
            EXPECT_TRUE(w.empty());
            continue;
        }
        EXPECT_EQ(SimFpgaReg(SYNC_SEL), c.sel);
        bool freqWritten = false;
        for (auto& x : w)
            freqWritten |= x.first == SYNC_FREQ;
        EXPECT_EQ(freqWritten, c.freq != 0);
        if (c.freq != 0) {
            EXPECT_EQ(RegValue(SYNC_FREQ, 6), static_cast<uint64_t>(CalcFreToStep(c.freq, FPGA_REF_CLOCK)));
        }
    }
    // A sweep time (from a settings image) whose rate is beyond a double:
    // the sync goes off; it used to halve an infinite frequency for ever.
    SetChSYNC_OnOffInv(CH1, 0);
    SetChOnOff(CH1, 1);
    SetChWorkMode(CH1, WM_Sweep);
    SetChSwpTime(CH1, 1e-320);
    SimFpgaJournalClear();
    SetSync(CH1);
    EXPECT_EQ(SimFpgaReg(SYNC_SEL), 2);
    for (auto& x : Writes())
        EXPECT_NE(x.first, SYNC_FREQ);
}

TEST_F(DispatchTest, ChannelKeys)
{
    SetChOnOff(CH1, 0);
    OnKeyImmediately(KeyCH1);  // CH1 shown: toggles
    EXPECT_EQ(GetChOnOff(CH1), 1);
    EXPECT_EQ(SimFpgaReg(CH1_ON_OFF), 1);
    OnKeyImmediately(KeyCH2);  // selects CH2 only
    EXPECT_EQ(gUI.ch, CH2);
    EXPECT_EQ(gUI.pMenu, &gUI.ChMenus[CH2]);
    EXPECT_EQ(GetChOnOff(CH2), 0);
    OnKeyImmediately(KeyCH1);
    EXPECT_EQ(GetChOnOff(CH1), 1) << "selecting CH1 again does not toggle it";
    OnKeyImmediately(KeyUtility);
    OnKeyImmediately(KeyCH1);  // from Utility: selects only
    EXPECT_EQ(GetChOnOff(CH1), 1);
    EXPECT_EQ(gUI.pMenu, &gUI.ChMenus[CH1]);
    OnKeyImmediately(KeyCH1);
    EXPECT_EQ(GetChOnOff(CH1), 0);
    EXPECT_EQ(SimFpgaReg(CH1_ON_OFF), 0);
}

TEST_F(DispatchTest, UtilityAndMenuKeys)
{
    OnKeyImmediately(KeyUtility);
    EXPECT_TRUE(IsVMenu(&gUI, VM_UTILITY));
    EXPECT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Ch1Setting);
    EXPECT_EQ(gUI.VPage, 0);
    OnKeyImmediately(KeyUtility);  // six buttons: the side keys page
    EXPECT_EQ(gUI.VPage, 4);
    OnKeyImmediately(KeyUtility);
    EXPECT_EQ(gUI.VPage, 0);
    OnKeyImmediately(KeyMenu);  // back to the channel shown, its work-mode page
    EXPECT_EQ(gUI.pMenu, &gUI.ChMenus[CH1]);
    EXPECT_TRUE(IsVMenu(&gUI, VM_MAIN));
    EXPECT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Sine);
}

TEST_F(DispatchTest, PseudoKeysInTheMainMenuChangeNothing)
{
    OnKeyImmediately(KeyMenu);
    SetUpdateSysParamFlag(0);
    pCHData[CH1]->UpdateFlag = 0;
    for (uint32_t k : {KeyRepaintAll, KeyRepaintDelay, KeyRepaintDelay2s}) {
        OnKeyImmediately(static_cast<int>(k));
        EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u) << k;
        EXPECT_EQ(pCHData[CH1]->UpdateFlag, 0u) << k;
        EXPECT_TRUE(IsVMenu(&gUI, VM_MAIN));
    }
    // A soft key is taken as that of the work mode's menu.
    OnKeyImmediately(KeyF3);
    EXPECT_TRUE(IsVMenu(&gUI, VM_BASE_WAVE));
    EXPECT_EQ(GetChBaseWave(CH1), BASE_Ramp);
}

namespace {
std::vector<uint32_t> g_popKeys;
int g_popDraws = 0;
void PopKey(GUIInfo* ui) { g_popKeys.push_back(ui->key); }
void PopDraw(GUIInfo*) { ++g_popDraws; }
}  // namespace

TEST_F(DispatchTest, PopUpStack)
{
    g_popKeys.clear();
    g_popDraws = 0;
    EXPECT_EQ(Pop(&gUI), 0) << "empty";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Push(&gUI, PopKey, PopDraw), 1) << i;
    EXPECT_EQ(Push(&gUI, nullptr, nullptr), 0) << "sixth";
    EXPECT_EQ(PopMenu.StackCnt, 4);
    EXPECT_EQ(PopMenu.Interface[4].OnKey, PopKey);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Pop(&gUI), 1);

    // The pop-up takes every key, the apply step still runs.
    SetChFrequency(CH1, 4321);
    OnKeyImmediately(KeyMenu);
    EXPECT_EQ(g_popKeys, std::vector<uint32_t>{KeyMenu});
    EXPECT_FALSE(IsVMenu(&gUI, VM_MAIN));
    EXPECT_EQ(PhaseStep(CH1), ExactStep(4321));

    OnDraw(&gUI);
    EXPECT_EQ(g_popDraws, 1);
    EXPECT_EQ(Pop(&gUI), 1);
    EXPECT_EQ(PopOnKey(&gUI), 0);
    EXPECT_EQ(PopOnDraw(&gUI), 0);
}

TEST_F(DispatchTest, KeypadAccessSequence)
{
    // The seed board's access code is ".-168"; only its salted hash is stored.
    FILE* f = BoardFopen(SUPER_USER_KEY_FILE, "r");
    ASSERT_NE(f, nullptr);
    char stored[160] = {};
    ASSERT_NE(std::fgets(stored, sizeof stored, f), nullptr);
    std::fclose(f);
    EXPECT_EQ(std::string(stored).find(".-168"), std::string::npos);

    const struct {
        const char* keys;  // typed on the keypad through OnKey
        bool flag;
    } cases[] = {
        {".-168", true},   {".-167", false}, {"..-168", true},  // a second '.' starts again
        {".-1x68", false}, {"-.-168", true}, {".-16", false},   // 'x' (KeyOK) clears
        {".-1688", false},                                      // the fifth key ends the sequence
    };
    for (const auto& c : cases) {
        OnKeyImmediately(KeyOK);  // any key below the pseudo keys clears
        ASSERT_FALSE(SuperUserCMD);
        for (const char* k = c.keys; *k; ++k)
            OnKeyImmediately(*k == 'x' ? static_cast<int>(KeyOK) : *k);
        EXPECT_EQ(SuperUserCMD, c.flag) << c.keys;
    }
    // The pseudo keys leave the flag; any other key clears it.
    for (const char* k = ".-168"; *k; ++k)
        OnKeyCmdSysm(*k);
    ASSERT_TRUE(SuperUserCMD);
    OnKeyCmdSysm(static_cast<char>(KeyRepaint));
    OnKeyCmdSysm(static_cast<char>(KeyRemote));
    EXPECT_TRUE(SuperUserCMD);
    OnKeyCmdSysm(static_cast<char>(KeyOK | KEY_LBIT));
    EXPECT_FALSE(SuperUserCMD);
    // Without the setting no sequence matches.
    ASSERT_EQ(BoardRemove(SUPER_USER_KEY_FILE), 0);
    for (const char* k = ".-168"; *k; ++k)
        OnKeyCmdSysm(*k);
    EXPECT_FALSE(SuperUserCMD);
}

TEST_F(DispatchTest, LongOkSavesAScreenshotOnlyWithADisk)
{
    // Without a disk the long press goes to the menu like any other.
    OnKeyImmediately(KeyOK | KEY_LBIT);
    EXPECT_EQ(gUI.key & 0xFF, KeyOK | KEY_LBIT);

    const std::string disk = HostPath("/media/sdb1");
    std::filesystem::create_directories(disk);
    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
    MarkMounted("/media/sdb1");
    g_popKeys.clear();
    Push(&gUI, PopKey, PopDraw);
    OnKeyImmediately(KeyOK | KEY_LBIT);
    Pop(&gUI);
    DIR_EXTERNAL[0] = 0;
    EXPECT_EQ(g_popKeys, std::vector<uint32_t>{KeyNULL}) << "the pop-up sees KeyNULL";
    EXPECT_EQ(GetTip(), TI_ExternalScreenshots);
    int files = 0;
    for (auto& d : std::filesystem::recursive_directory_iterator(disk))
        files += d.path().extension() == ".bmp";
    EXPECT_EQ(files, 1);
}

TEST_F(DispatchTest, BaseTableIsMadeAgainOnlyWhenItsSettingsChange)
{
    // A mark in the table shows whether it was made again.
    auto made = [] {
        GetWave(CH1, 0)[0] = 12345;
        GreatBaseWave(CH1);
        return GetWave(CH1, 0)[0] != 12345;
    };
    SetChBaseWave(CH1, BASE_Sine);
    GreatBaseWave(CH1);
    EXPECT_FALSE(made()) << "nothing changed";
    SetChFrequency(CH1, 777);
    EXPECT_FALSE(made()) << "a sine does not depend on the frequency";
    SetChBaseWave(CH1, BASE_Square);
    EXPECT_TRUE(made());
    SetChFrequency(CH1, 778);
    EXPECT_TRUE(made()) << "a square does";
    SetChDuty(CH1, 30);
    EXPECT_TRUE(made());
    pCHData[CH1]->ArbVrmsRatio = 0;
    EXPECT_TRUE(made()) << "a ratio the table set was reset";
    // Each channel has its own preview: CH2's table leaves CH1's alone.
    ASSERT_FALSE(made());
    SetChBaseWave(CH2, BASE_Ramp);
    GreatBaseWave(CH2);
    EXPECT_FALSE(made());
    SetChBaseWave(CH1, BASE_Arb);
    GreatBaseWave(CH1);
    EXPECT_TRUE(made()) << "an arbitrary table is always made";
    GreatBaseWaveForce(CH1);
    SetChBaseWave(CH1, BASE_Sine);
    GreatBaseWave(CH1);
    EXPECT_FALSE(made());
}

// The harmonic table is kept while its set is unchanged, also across the
// other channel's table; every kept table and preview is the one a fresh
// computation gives.
TEST_F(DispatchTest, HarmonicTableIsKeptWhileItsSetIsUnchanged)
{
    auto table = [] { return std::vector<DACDATA>(GetWave(CH1, 0), GetWave(CH1, 0) + 8192); };
    auto preview = [] { return std::vector<int8_t>(GetDispWaveBase(CH1), GetDispWaveBase(CH1) + 128); };
    // A fresh computation; the next GreatBaseWave records its set again.
    auto fresh = [&] {
        GreatBaseWaveForce(CH1);
        const auto t = std::make_pair(table(), preview());
        GreatBaseWave(CH1);
        return t;
    };
    auto made = [] {
        GetWave(CH1, 0)[0] = 12345;
        GreatBaseWave(CH1);
        return GetWave(CH1, 0)[0] != 12345;
    };
    SetChBaseWave(CH2, BASE_Sine);
    SetChBaseWave(CH1, BASE_Harmonic);
    SetChHmncType(CH1, 2);
    SetChHmncOrder(CH1, 6);
    GreatBaseWave(CH1);
    const auto first = fresh();
    const double rate = GetHarmonicRate(CH1);
    SetChFrequency(CH1, 1234);
    EXPECT_FALSE(made()) << "a frequency change keeps the set";
    GetWave(CH1, 0)[0] = first.first[0];
    GreatBaseWave(CH2);
    GreatBaseWave(CH1);
    EXPECT_EQ(table(), first.first);
    EXPECT_EQ(preview(), first.second) << "CH1's preview is back after CH2's";
    EXPECT_EQ(GetHarmonicRate(CH1), rate);

    // Each change of the set makes the table again, as a fresh computation does.
    const std::function<void()> changes[] = {
        [] { pCHData[CH1]->HmncSnAmp[1] /= 2; },
        [] { pCHData[CH1]->HmncSnPhase[2] += 10; },
        [] { SetChHmncOrder(CH1, 4); },
        [] { SetChHmncType(CH1, 1); },
        [] { SetChPhase(CH1, 45); },
        [] { SetChVpp(CH1, GetChVpp(CH1) / 2); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(made());
        const auto before = table();
        changes[i]();
        EXPECT_TRUE(made());
        const auto made1 = std::make_pair(table(), preview());
        EXPECT_NE(made1.first, before);
        EXPECT_EQ(made1, fresh());
    }
}

TEST_F(DispatchTest, VerticalMenuViews)
{
    // Base-wave Type view: VF1 pages the list of nine by six and wraps.
    OnKeyImmediately(KeyVF1);
    EXPECT_EQ(gUI.HPage, 6);
    OnKeyImmediately(KeyF4);  // position 9 does not exist
    EXPECT_EQ(GetChBaseWave(CH1), BASE_Sine);
    OnKeyImmediately(KeyF3);
    EXPECT_EQ(GetChBaseWave(CH1), BASE_DC);
    EXPECT_EQ(gUI.pMenu->hHMenu, &stPT_HM_DC);
    OnKeyImmediately(KeyVF1);
    EXPECT_EQ(gUI.HPage, 0);
    OnKeyImmediately(KeyF2);
    EXPECT_EQ(GetChBaseWave(CH1), BASE_Square);

    // QAM over a square: the carrier becomes a sine, with QAM's tip.
    OnKeyImmediately(KeyMenu);
    OnKeyImmediately(KeyVF2);
    EXPECT_TRUE(IsVMenu(&gUI, VM_MOD_MENU));
    EXPECT_EQ(GetChWorkMode(CH1), WM_Mod);
    OnKeyImmediately(KeyVF1);  // the second group of the 13 types
    OnKeyImmediately(KeyF6);   // position 11: QAM
    EXPECT_EQ(gUI.pMenu->hModeMenu, &stPT_QAM);
    EXPECT_EQ(GetTip(), TI_MOD_Limit_QAM);
    EXPECT_EQ(GetChBaseWave(CH1), BASE_Sine);
    // In its carrier view a square is refused with the square page's tip.
    SetTip(TI_NULL);
    OnKeyImmediately(KeyVF3);
    EXPECT_TRUE(IsVMenu(&gUI, VM_MOD_CARRIER));
    OnKeyImmediately(KeyVF1);
    OnKeyImmediately(KeyF2);
    EXPECT_EQ(GetTip(), TI_MOD_Limit_Sine);
    EXPECT_EQ(GetChBaseWave(CH1), BASE_Sine);
    // The knob first switches the view to Param; Return goes back.
    OnKeyImmediately(KeyUp);
    EXPECT_EQ(GetVMenuIndex(CH1, gUI.pMenu->hVMenu), 1);
    OnKeyImmediately(KeyVF3);
    EXPECT_TRUE(IsVMenu(&gUI, VM_MOD_MENU));
    EXPECT_EQ(gUI.pMenu->hHMenu, &stPT_QAM);
}
