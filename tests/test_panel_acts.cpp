// The front panel acts on what the screen shows: after the Utility key the
// active item is one of the group shown, so OK, the digits, the sign and the
// point reach no hidden item; a long press shows the help of the key held on
// every Utility page; every page of a vertical menu's list is reachable with
// its side key; an entry a page check shortens shows the value held.
#include "PanelKeysFixture.h"

#include "App/Chrome.h"
#include "App/KeyDispatch.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/VMenu.h"
#include "BaseWave/ArbSelect.h"
#include "BaseWave/BaseWavePages.h"
#include "BaseWave/ExpPage.h"
#include "ParamStruct/NumCore.h"
#include "Utility/ChSetting.h"

#include <cctype>
#include <climits>
#include <ostream>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

class PanelActsTest : public PanelKeysFixture {
protected:
    static int Position(const CstMixParam* obj)
    {
        const CstMixParams* ps = gUI.pMenu->hHMenu->hMixParams;
        for (int i = 0; i < ps->Total; ++i)
            if (ps->hMixMenu[i] == obj)
                return i;
        return -1;
    }
    // The active item lies in the group of six the rows show.
    static bool ActiveShown()
    {
        const int at = Position(ActiveMenu(&gUI));
        return at >= 0 && at / 6 == HMenuIndex(&gUI) / 6;
    }
    // The help a long press of key shows now.
    static int HelpOf(uint32_t key)
    {
        SetTip(TI_NULL);
        Press(key | KEY_LBIT);
        gUI.key = key | KEY_LBIT;
        OnDrawHelpInfo(&gUI);
        return GetTip();
    }
};

// On a channel-setting page's second group (Amp Limit, Upper, Lower), Menu
// then Utility shows the first group: OK and the keypad act on its first
// item, never on the hidden one.
TEST_F(PanelActsTest, UtilityKeyLeavesNoHiddenItemActive)
{
    struct Case { const char* name; uint32_t side; CH_ID ch; };
    for (const Case& c : {Case{"CH1 Setting", KeyVF1, CH1}, Case{"CH2 Setting", KeyVF2, CH2}}) {
        SCOPED_TRACE(c.name);
        InitMenuUnderLock();
        gUI.VPage = 0;
        Press(KeyUtility);  // CH1 Setting
        if (c.side != KeyVF1)
            Press(c.side);
        Press(c.side);  // its second group
        ASSERT_EQ(ActiveMenu(&gUI), &ChAmpLimit);
        Press(KeyMenu);
        Press(KeyUtility);
        EXPECT_TRUE(ActiveShown());
        EXPECT_EQ(HMenuIndex(&gUI), 0);
        Press(KeyOK);  // a choice opens: the first item's, shown active
        Press(KeyF2);
        EXPECT_EQ(GetChAmpLimit(c.ch), 0) << "the hidden Amp Limit stays off";

        // A numeric hidden item (Upper) takes no keypad entry either.
        Press(KeyMenu);
        Press(KeyUtility);
        Press(c.side);  // the second group again
        Press(KeyF2);  // Upper
        ASSERT_EQ(ActiveMenu(&gUI), &LimitUpper);
        const double upper = LimitUpper.GetValue(c.ch, &LimitUpper);
        Press(KeyMenu);
        Press(KeyUtility);
        EXPECT_TRUE(ActiveShown());
        Type("1");
        Press(KeyOK);
        EXPECT_EQ(LimitUpper.GetValue(c.ch, &LimitUpper), upper);
        EXPECT_EQ(ActiveMenu(&gUI), &ChOutput) << "OK opened the item shown";
    }
}

// Whatever leaves the active item outside the group shown (a page change by
// its type key, a list rebuilt), the next key finds it back in that group.
TEST_F(PanelActsTest, ActiveItemFollowsTheGroupShownAfterEveryKey)
{
    Press(KeyUtility);
    Press(KeyVF1);
    Press(KeyVF1);  // the second group: Amp Limit active
    SetHMenusIndex(&gUI, 0);  // the rows show the first group
    Press(KeyRepaintAll);
    EXPECT_TRUE(ActiveShown());
    EXPECT_EQ(ActiveMenu(&gUI), &ChOutput);
}

// Every soft and side key of every Utility page, in each group of its
// items, shows the help of what it shows.
TEST_F(PanelActsTest, LongPressShowsTheHelpOfTheKeyHeld)
{
    const CstVerticalMenu* utility = GetVMenu(VM_UTILITY);
    const int buttons = GetVButtonElementNum(utility);
    Press(KeyUtility);
    for (int b = 0; b < buttons; ++b) {
        const int vpage = b / 4 * 4;
        if (gUI.VPage != vpage)
            Press(KeyUtility);
        ASSERT_EQ(gUI.VPage, vpage);
        const uint32_t side = KeyVF1 + static_cast<uint32_t>(b % 4);
        if (gUI.pMenu->hHMenu != stPT_Utility.hhHMenuList[b])
            Press(side);
        const CstMixParams* ps = gUI.pMenu->hHMenu->hMixParams;
        const int groups = (ps->Total + 5) / 6;
        for (int g = 0; g < groups; ++g) {
            SCOPED_TRACE("button " + std::to_string(b) + " group " + std::to_string(g));
            ASSERT_EQ(HMenuIndex(&gUI) / 6, g);
            for (int k = 0; k < 6; ++k) {
                const int pos = g * 6 + k;
                const int want = pos < ps->Total ? ps->hMixMenu[pos]->MenuStr(gUI.ch, ps->hMixMenu[pos])->help : 0;
                if (want) {
                    EXPECT_EQ(HelpOf(KeyF1 + static_cast<uint32_t>(k)), want) << "F" << k + 1;
                }
            }
            for (int k = 0; k < 4; ++k) {
                const int shown = vpage + k;
                const int want = shown < buttons ? utility->VButton[shown].txt.help : 0;
                if (want) {
                    EXPECT_EQ(HelpOf(KeyVF1 + static_cast<uint32_t>(k)), want) << "VF" << k + 1;
                }
            }
            if (g + 1 < groups)
                Press(side);  // the page's next group
        }
        if (groups > 1)
            Press(side);  // back to the first group
    }

    // The two cases seen on the bench, from the menu positions of a fresh board.
    std::memset(&RunParam, 0, sizeof RunParam);
    InitMenuUnderLock();
    gUI.VPage = 0;
    Press(KeyUtility);
    Press(KeyVF1);  // CH1 Setting's second group
    EXPECT_EQ(HelpOf(KeyF1), TI_ChAmpLimit_Help);
    Press(KeyUtility);
    EXPECT_EQ(HelpOf(KeyVF1), TI_LANConfig_Help);
}

// The Exp page in its DC form holds four items, the DC level alone on its
// second page: VF2 pages to it and back, and Param carries a page mark.
TEST_F(PanelActsTest, SideKeyReachesEveryPageOfTheItems)
{
    // Wave menu, the second group of base waves, Exp, its items.
    for (uint32_t k : {KeyMenu, KeyVF1, KeyVF1, KeyF2, KeyVF2})
        Press(k);
    ASSERT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Exp);
    std::strcpy(pCHData[CH1]->ExpStr, "2");  // a constant: the DC form
    SetUpdateSysParamFlag(1);
    Press(KeyRepaintAll);
    ASSERT_EQ(ExpParams.Total, 4);
    EXPECT_EQ(HMenuGroupCount(&gUI), 2);
    EXPECT_EQ(HMenuIndex(&gUI), 0);
    Press(KeyVF2);
    EXPECT_EQ(ActiveMenu(&gUI), &DC);
    Press(KeyVF2);
    EXPECT_EQ(ActiveMenu(&gUI), &ExpStart);
    // The periodic form: its second page starts at the frequency.
    std::strcpy(pCHData[CH1]->ExpStr, "x");
    SetUpdateSysParamFlag(1);
    Press(KeyRepaintAll);
    ASSERT_EQ(ExpParams.Total, 7);
    Press(KeyVF2);
    EXPECT_EQ(ActiveMenu(&gUI), &FreqPeriod);
    Press(KeyVF2);
    EXPECT_EQ(ActiveMenu(&gUI), &ExpStart);
}

// A 1 kHz pulse of 10 us width: an edge entered far too long is shortened
// by the page's check; the row then shows the time held, at its own digit,
// and the out-of-range tip says so.
TEST_F(PanelActsTest, EntryShortenedByThePageCheckShowsTheValueHeld)
{
    for (uint32_t k : {KeyMenu, KeyVF1, KeyF4, KeyVF2})  // the Pulse page's items
        Press(k);
    ASSERT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Pulse);
    SetChFrequency(CH1, 1000);
    SetChPeriod(CH1, 1e-3);
    SetChPulseWidth(CH1, 10e-6);
    SetChDuty(CH1, 1);
    SetUpdateSysParamFlag(1);
    Press(KeyRepaintAll);
    struct Case { const char* name; const CstMixParam* item; const char* typed; uint32_t unit; };
    for (const Case& c : {Case{"Fall 1 ks", &Fall, "1", KeyF5}, Case{"Rise 500 ms", &Rise, "500", KeyF3}}) {
        SCOPED_TRACE(c.name);
        SetTip(TI_NULL);
        SetHMenusIndex(&gUI, Position(c.item));
        SetActiveMenu(&gUI, c.item);
        Type(c.typed);
        Press(c.unit);
        const double held = c.item->GetValue(CH1, c.item);
        EXPECT_LT(held, 10e-6) << "shortened by the check";
        EXPECT_EQ(GetTip(), TI_Err_OutOfRange);
        EXPECT_EQ(gUI.SelectBit, GetMaxBit(held)) << "the cursor on the value held";
    }
    // An entry the check keeps shows no tip.
    SetTip(TI_NULL);
    SetHMenusIndex(&gUI, Position(&Fall));
    SetActiveMenu(&gUI, &Fall);
    Type("1");
    Press(KeyF2);  // 1 us
    EXPECT_DOUBLE_EQ(Fall.GetValue(CH1, &Fall), 1e-6);
    EXPECT_EQ(GetTip(), TI_NULL);
}

// ---- Knob steps ----

class KnobStepsTest : public MenuFixture {};

// A fast turn reaches a handler as one key with its merged step count:
// every handler that steps by the knob takes all of them, with its own
// wrap-around or end stops.
TEST_F(KnobStepsTest, EveryHandlerTakesTheMergedCount)
{
    using menufix::Amp;
    using menufix::Count;
    using menufix::Duty;
    using menufix::Five;
    using menufix::Offset;
    using menufix::Twelve;
    static FileList list;
    struct Case {
        const char* name;
        std::function<void()> setUp;  // a fresh handler state
        std::function<int(uint32_t key, int8_t steps)> turn;  // the turn, then what it moved
        uint32_t key;
        int8_t steps;
        int want;
    };
    auto rows = [this] { ShowPage({&menufix::FreqPeriod, &Amp, &Offset, &Duty}); };
    auto row = [this](uint32_t key, int8_t steps) {
        Key(key, steps);
        return HMenuIndex(&gUI);
    };
    auto open = [this](const CstMixParam* choice) {
        return [this, choice] {
            ShowPage({choice});
            Key(KeyOK);
        };
    };
    auto option = [this](uint32_t key, int8_t steps) {
        Key(key, steps);
        return static_cast<int>(GetMixParamIdex(CH1, ActiveMenu(&gUI)));
    };
    auto files = [] { list = {true, false, 0, 12, 0}; };
    auto media = [] { list = {true, true, 0, 3, 0}; };
    auto entry = [](uint32_t key, int8_t steps) {
        gUI.key = key;
        gUI.step = steps;
        OnKeyFileList(&gUI, &list);
        return list.index;
    };
    auto count = [this] {
        SetChBstCycles(CH1, 10);
        ShowPage({&Count});
        Key(KeyOK);  // knob-checked
        gUI.SelectBit = 0;
    };
    auto cycles = [this](uint32_t key, int8_t steps) {
        Key(key, steps);
        return static_cast<int>(GetChBstCycles(CH1));
    };
    const Case cases[] = {
        {"rows down 3 of 4", rows, row, KeyDown, 3, 3},
        {"rows up 3 of 4, wrapping", rows, row, KeyUp, 3, 1},
        {"rows down 6 of 4, wrapping", rows, row, KeyDown, 6, 2},
        {"choice up 3 of 5", open(&Five), option, KeyUp, 3, 3},
        {"choice down 2 of 5, wrapping", open(&Five), option, KeyDown, 2, 3},
        {"list box down 3 of 12", open(&Twelve), option, KeyDown, 3, 3},
        {"list box up 5 of 12, wrapping", open(&Twelve), option, KeyUp, 5, 7},
        {"file list up 3 of 12, wrapping", files, entry, KeyUp, 3, 9},
        {"file list down 14 of 12, wrapping", files, entry, KeyDown, 14, 2},
        {"medium list down 5 of 3, stopping", media, entry, KeyDown, 5, 2},
        {"medium list down 1 of 3", media, entry, KeyDown, 1, 1},
        {"count at its units digit up 7", count, cycles, KeyUp, 7, 17},
    };
    auto fresh = [] {
        std::memset(&RunParam, 0, sizeof RunParam);  // the rows' stored position
        SetChSyncOut(CH1, 0);                        // the choices' option
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        c.setUp();
        EXPECT_EQ(c.turn(c.key, c.steps), c.want);
        KeyInputReset();  // the repaint delays the lists queue
    }
    // The rows' selection also makes the row reached active.
    fresh();
    rows();
    Key(KeyDown, 3);
    EXPECT_EQ(ActiveMenu(&gUI), &Duty);
}

// ---- A burst against its single steps ----

namespace {

// One handler that takes knob steps, in the state a set-up reached through
// the keys; what it holds is read back as text.
struct BurstCase {
    const char* name;
    std::function<void()> setUp;
    std::function<std::string()> state;
    uint32_t key;
    int8_t steps;
    const char* want;       // the state both reach (nullptr: only alike)
    bool fileList = false;  // the keys go to the file list itself
};

void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.name; }

FileList s_list;

void Turn(uint32_t key, int8_t steps)
{
    gUI.step = steps;
    OnKeyImmediately(static_cast<int>(key));
}
void Press1(uint32_t key) { Turn(key, 1); }
void OpenUtility(uint32_t vf, bool secondGroup = false)
{
    Press1(KeyUtility);
    if (secondGroup)
        Press1(KeyUtility);
    Press1(vf);
}
// The page's item at soft key f (of the first six) made active.
void Activate(uint32_t f)
{
    SetHMenusIndex(&gUI, static_cast<int>(f - KeyF1));
    SetActiveMenu(&gUI, GetActiveMixMenu(&gUI, static_cast<int>(f - KeyF1)));
}
// ... and knob-checked at the digit 10^bit.
void Check(uint32_t f, int bit)
{
    Activate(f);
    SetCheckedMenu(&gUI, ActiveMenu(&gUI));
    gUI.SelectBit = bit;
}
// ... and its choices open.
void Open(uint32_t f)
{
    Activate(f);
    if (!IsInputing(&gUI))
        Press1(KeyOK);
}
std::string Num(double v)
{
    char s[40];
    std::snprintf(s, sizeof s, "%.12g", v);
    return s;
}
std::string Row() { return std::to_string(HMenuIndex(&gUI)) + (ActiveMenu(&gUI) ? "" : " none"); }
std::string Freq() { return Num(GetChFrequency(CH1)); }
const int kUnitPosition = INT_MIN;  // one place under the last digit
// CH1's sine page at f (below 0: that far under the sine's maximum), its
// frequency row knob-checked at 10^bit.
std::function<void()> FrequencyAt(double at, int bit, uint8_t periodView)
{
    return [=] {
        const double f = at < 0 ? HBW.FreqSine + at : at;
        SetChTimeUnit(CH1, periodView);
        SetChFrequency(CH1, f);
        SetChPeriod(CH1, 1 / f);
        SetUpdateSysParamFlag(1);
        Press1(KeyRepaintAll);
        Check(KeyF1, bit == kUnitPosition ? ThisDataInfo(CH1, &FreqPeriod)->MinBit - 1 : bit);
    };
}
std::function<void()> Files(bool media, int count)
{
    return [=] { s_list = {true, media, 0, count, 0}; };
}
std::string Entry() { return std::to_string(s_list.index); }
// CH1's expression editor, on the last character of "sin(x)".
void ExprEditor()
{
    Press1(KeyMenu);
    Press1(KeyVF1);
    for (int i = 0; i < 3 && gUI.HPage / 6 != 1; ++i)
        Press1(KeyVF1);
    Press1(KeyF2);  // Exp
    Press1(KeyVF2);  // its items
    Press1(KeyF3);  // the editor
}
std::string EditorCursor() { return std::to_string(gUI.SelectBit) + " " + gUI.InputBuff; }

std::vector<BurstCase> BurstCases()
{
    auto none = [] {};
    return {
        {"rows of the sine page, wrapping", none, Row, KeyDown, 7, nullptr},
        {"rows up, wrapping", none, Row, KeyUp, 3, nullptr},
        {"frequency digit", FrequencyAt(1000, 3, 0), Freq, KeyUp, 12, "13000"},
        {"frequency digit up to the maximum", FrequencyAt(-2e6, 6, 0), Freq, KeyUp, 5, nullptr},
        {"frequency digit down to the minimum", FrequencyAt(3e-6, -6, 0), Freq, KeyDown, 9, nullptr},
        {"period view, unit position down", FrequencyAt(1000, kUnitPosition, 1), Freq, KeyDown, 3, "1000000"},
        {"period view, unit position up", FrequencyAt(1e6, kUnitPosition, 1), Freq, KeyUp, 3, "1000"},
        {"unit position down to 0.01 Hz", FrequencyAt(0.1, kUnitPosition, 0), Freq, KeyDown, 6, nullptr},
        {"load digit", [] { OpenUtility(KeyVF1); Check(KeyF4, 1); }, [] { return Num(GetChLoad(CH1)); },
         KeyDown, 5, nullptr},
        {"sync choice, open, wrapping", [] { OpenUtility(KeyVF1); Open(KeyF3); },
         [] { return std::to_string(GetChSYNC_OnOffInv(CH1)); }, KeyUp, 5, nullptr},
        {"counter rows", [] { OpenUtility(KeyVF4); }, Row, KeyDown, 4, nullptr},
        {"counter measurement choice, open", [] { OpenUtility(KeyVF4); Open(KeyF1); },
         [] { return std::to_string(GetCounterMainMeas(CHSys)); }, KeyDown, 7, nullptr},
        {"coupling deviation digit",
         [] {
             OpenUtility(KeyVF3);
             Press1(KeyF1);
             Press1(KeyF2);  // coupling on, parameter coupling
             Press1(KeyF3);  // frequency coupling: its choices
             Press1(KeyF2);  // deviation
             Press1(Key9);
             Press1(KeyF4);  // 9 kHz, knob-checked
             gUI.SelectBit = 3;
         },
         [] { return Num(SysRunParam.CouplingDevFreq); }, KeyUp, 4, "13000"},
        {"LAN DHCP choice", [] { OpenUtility(KeyVF1, true); Open(KeyF1); },
         [] { return std::to_string(GetDHCP(CHSys)); }, KeyUp, 3, nullptr},
        {"LAN address digit",
         [] {
             OpenUtility(KeyVF1, true);
             SetDHCP(CHSys, 1);  // addresses set by hand
             std::snprintf(SysRunParam.IP, sizeof SysRunParam.IP, "192.168.001.010");
             Press1(KeyF2);  // editing from digit 0
             gUI.SelectBit = 2;
         },
         [] { return std::string(SysRunParam.IP); }, KeyUp, 7, "199.168.001.010"},
        {"expression editor cursor left", ExprEditor, EditorCursor, KeyUp, 3, nullptr},
        {"expression editor cursor right, stopping",
         [] {
             ExprEditor();
             Turn(KeyUp, 1);
             Turn(KeyUp, 1);
         },
         EditorCursor, KeyDown, 9, nullptr},
        {"file list, wrapping", Files(false, 12), Entry, KeyUp, 14, "10", true},
        {"medium list, stopping", Files(true, 3), Entry, KeyDown, 5, "2", true},
    };
}

}  // namespace

// The queue merges a fast turn into one key with its step count: every
// handler that takes knob steps, reached through the keys and the apply step
// as on the panel, ends a burst where as many single steps end.
class KnobBurstTest : public PanelKeysFixture, public ::testing::WithParamInterface<BurstCase> {
protected:
    void Fresh()
    {
        TearDown();
        SetUp();
    }
};

TEST_P(KnobBurstTest, EndsWhereItsSingleStepsEnd)
{
    const BurstCase& c = GetParam();
    std::string burst, single, before;
    for (bool merged : {true, false}) {
        if (!merged)
            Fresh();
        c.setUp();
        before = c.state();
        const int keys = merged ? 1 : c.steps;
        for (int i = 0; i < keys; ++i) {
            const int8_t steps = merged ? c.steps : 1;
            if (c.fileList) {
                // As the pages that show a file list hand its keys on.
                gUI.key = c.key;
                gUI.step = steps;
                OnKeyFileList(&gUI, &s_list);
            } else {
                Turn(c.key, steps);
            }
        }
        (merged ? burst : single) = c.state();
    }
    EXPECT_EQ(burst, single);
    EXPECT_NE(burst, before) << "the turn moves";
    if (c.want) {
        EXPECT_EQ(burst, c.want);
    }
    KeyInputReset();  // the repaint delays the lists queue
}

static std::string BurstName(const ::testing::TestParamInfo<BurstCase>& i)
{
    std::string n;
    for (const char* p = i.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Handlers, KnobBurstTest, ::testing::ValuesIn(BurstCases()), BurstName);
