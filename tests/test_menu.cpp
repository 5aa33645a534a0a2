// The menu framework: the tree's tables, index-byte correction, the carrier
// check, page selection on fixture pages, the page check, and the start-up
// of the menus.
#include "App/SysParamSave.h"
#include "FPGA/FpgaRegMap.h"
#include "LCD/FrameBuffer.h"
#include "LCD/Layout.h"
#include "MenuFixture.h"
#include "ParamStruct/NumCore.h"
#include "platform/ParamMutex.h"

#include <atomic>
#include <thread>

using namespace menufix;

using MenuTest = MenuFixture;

TEST(MenuTree, ListsAndModeBits)
{
    struct { const CstHMenuList* list; int total; } lists[] = {
        {&stPT_HM_BaseWave, 9}, {&stPT_Mod, 13}, {&stPT_Sweep, 2}, {&stPT_Busrt, 3},
        {&stPT_ModCarrierWave, 6}, {&stPT_SweepCarrierWave, 5}, {&stPT_BstCarrierWave, 6},
        {&stPT_Utility, 6},
    };
    for (auto& l : lists) EXPECT_EQ(l.list->Total, l.total);
    // List position equals the stored setting.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(ParamModeBitToBase(stPT_HM_BaseWave.hhHMenuList[i]->curMode), i);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(ParamModeBitToMod(stPT_Mod.hhHMenuList[i]->curMode), i);
    // Mode pages accept base waves only; all but PWM accept Sine.
    for (const CstHMenuList* l : {&stPT_Mod, &stPT_Sweep, &stPT_Busrt})
        for (int i = 0; i < l->Total; ++i) {
            const CstHorizontalMenu* p = l->hhHMenuList[i];
            EXPECT_TRUE((p->allowMode & ePMB_B_Sine) || p == &stPT_PWM) << i;
            EXPECT_EQ(p->allowMode & ~PMB_BASE_MASK, 0u);
        }
    EXPECT_EQ(stPT_PWM.allowMode, static_cast<uint32_t>(ePMB_B_Pulse));
    EXPECT_EQ(stPT_BstGated.allowMode, 0x3Fu);
    EXPECT_EQ(stPT_HM_Noise.allowMode, 0x300E00u);
    // Buttons: the first empty slot ends them.
    const int buttons[VM_COUNT] = {4, 2, 3, 3, 3, 3, 3, 3, 6};
    for (int i = 0; i < VM_COUNT; ++i) EXPECT_EQ(GetVButtonElementNum(GetVMenu(i)), buttons[i]) << i;
    const int sub[6] = {7, 7, 4, 3, 4, 13};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(VM_MainMenu[VM_UTILITY].VButton[i].SubTotal, sub[i]);
    EXPECT_EQ(GetVMenu(VM_COUNT), nullptr);
}

TEST_F(MenuTest, IndexBytesAreCorrected)
{
    // A button byte of 10 or more, or on an empty button, reads as 0 and is rewritten.
    *RP_MenuStatusBase(CH1) = 10;
    EXPECT_EQ(GetVMenuIndex(CH1, GetVMenu(VM_BASE_WAVE)), 0);
    EXPECT_EQ(*RP_MenuStatusBase(CH1), 0);
    *RP_MenuStatusBase(CH1) = 5;  // the base menu has two buttons
    EXPECT_EQ(GetVMenuIndex(CH1, GetVMenu(VM_BASE_WAVE)), 0);
    EXPECT_EQ(*RP_MenuStatusBase(CH1), 0);
    *RP_MenuStatusBase(CH1) = 1;
    EXPECT_EQ(GetVMenuIndex(CH1, GetVMenu(VM_BASE_WAVE)), 1);
    // A list byte at or above the list's Total reads as 0 and is rewritten.
    *Hand_SwpType(CH1) = 2;
    EXPECT_EQ(GetHMenuListIndex(CH1, &stPT_Sweep), 0);
    EXPECT_EQ(*Hand_SwpType(CH1), 0);
    *Hand_ModType(CH1) = MT_PWM;
    EXPECT_EQ(GetHMenuListIndex(CH1, &stPT_Mod), MT_PWM);

    // SetVMenuIndex: 10 or an empty button changes nothing.
    gUI.pMenu->hVMenu = GetVMenu(VM_MAIN);
    SetVMenuIndex(&gUI, 2);
    EXPECT_EQ(GetChWorkMode(CH1), WM_Sweep);
    SetVMenuIndex(&gUI, 10);
    SetVMenuIndex(&gUI, 4);
    EXPECT_EQ(GetChWorkMode(CH1), WM_Sweep);
    EXPECT_EQ(GetVMenuWorKMode(CH1), GetVMenu(VM_SWEEP_MENU));
    EXPECT_EQ(GetVButtonActiveSub(CH1, GetVMenu(VM_MAIN)), &stPT_SweepLinear);
    *Hand_WorkMode(CH1) = 7;  // corrected on reading
    EXPECT_EQ(GetVMenuWorKMode(CH1), GetVMenu(VM_BASE_WAVE));
    EXPECT_EQ(*Hand_WorkMode(CH1), 0);
    EXPECT_EQ(HMenuNextPage(7), 12);
    EXPECT_EQ(HMenuNextPage(0), 6);
}

TEST_F(MenuTest, SetIndexSavesOnlyRecordChanges)
{
    SetUpdateSysParamFlag(0);
    SetIndex(nullptr, 3);
    SetIndex(RP_HMenuSel(CH1), 4);  // outside the record
    EXPECT_EQ(*RP_HMenuSel(CH1), 4);
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFF), 0u);
    SetIndex(Hand_BstType(CH1), *Hand_BstType(CH1));  // unchanged
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFF), 0u);
    SetIndex(Hand_BstType(CH1), 2);
    EXPECT_EQ(GetChBstType(CH1), 2);
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFF), 1u);
}

TEST_F(MenuTest, CheckModBaseReplacesARefusedCarrier)
{
    struct Case {
        const char* name;
        uint8_t workMode;
        const CstHorizontalMenu* base;
        const CstHorizontalMenu* page;
        const CstHorizontalMenu* carrier;
        int tip;
        uint8_t position;
    } cases[] = {
        {"PWM over sine", WM_Mod, &stPT_HM_Sine, &stPT_PWM, &stPT_HM_Pulse, TI_MOD_Limit_PWM, 3},
        {"QAM over square", WM_Mod, &stPT_HM_Square, &stPT_QAM, &stPT_HM_Sine,
         TI_MOD_Limit_QAM, 0},
        {"AM over square: allowed", WM_Mod, &stPT_HM_Square, &stPT_AM, &stPT_HM_Square, 0, 9},
        {"gated burst over noise: allowed", WM_Burst, &stPT_HM_Noise, &stPT_BstGated,
         &stPT_HM_Noise, 0, 9},
        {"sweep over pulse", WM_Sweep, &stPT_HM_Pulse, &stPT_SweepLog, &stPT_HM_Sine,
         TI_MOD_Limit_Sweep, 0},
        {"burst over DC", WM_Burst, &stPT_HM_DC, &stPT_BstNCycle, &stPT_HM_Sine,
         TI_MOD_Limit_Burst, 0},
    };
    for (const Case& c : cases) {
        SetTip(TI_NULL);
        *Hand_ModCarrier(CH1) = 9;
        // The carriers are those of the work mode, whatever menu is shown
        // (after the Menu key, the main menu).
        SetChWorkMode(CH1, c.workMode);
        gUI.pMenu->hVMenu = GetVMenu(VM_MAIN);
        gUI.pMenu->hBaseMenu = c.base;
        CheckModBase(&gUI, c.page);
        EXPECT_EQ(gUI.pMenu->hBaseMenu, c.carrier) << c.name;
        EXPECT_EQ(GetTip(), c.tip) << c.name;
        EXPECT_EQ(*Hand_ModCarrier(CH1), c.position) << c.name;
        if (c.tip) {
            EXPECT_EQ(GetChBaseWave(CH1), ParamModeBitToBase(c.carrier->curMode)) << c.name;
        }
    }
    // No carrier in the list fits: the first one, position 0.
    *Hand_ModCarrier(CH1) = 4;
    EXPECT_EQ(SearchallowMod(CH1, &stPT_SweepCarrierWave, ePMB_B_Noise), &stPT_HM_Sine);
    EXPECT_EQ(*Hand_ModCarrier(CH1), 0);
}

TEST_F(MenuTest, PageSelectionInGroupsOfSix)
{
    static const CstMixParam nine[9] = {Amp, Amp, Amp, Amp, Amp, Amp, Amp, Amp, Amp};
    ShowPage({&nine[0], &nine[1], &nine[2], &nine[3], &nine[4], &nine[5], &nine[6], &nine[7],
              &nine[8]});
    EXPECT_EQ(ActiveMenu(&gUI), &nine[0]);
    Key(KeyF3);
    EXPECT_EQ(HMenuIndex(&gUI), 2);
    EXPECT_EQ(ActiveMenu(&gUI), &nine[2]);
    EXPECT_TRUE(IsCurCheckedMenu(&gUI)) << "a numeric soft key checks the parameter";
    Key(KeyOK);  // check off, so that the knob moves the selection
    SetHMenusIndex(&gUI, 6);
    Key(KeyF4);  // position 9 does not exist
    EXPECT_EQ(HMenuIndex(&gUI), 6);
    Key(KeyF3);
    EXPECT_EQ(HMenuIndex(&gUI), 8);
    Key(KeyOK);
    Key(KeyDown);  // from the last to the first
    EXPECT_EQ(HMenuIndex(&gUI), 0);
    EXPECT_EQ(ActiveMenu(&gUI), &nine[0]);
    Key(KeyUp);  // from the first to the last
    EXPECT_EQ(HMenuIndex(&gUI), 8);
    EXPECT_EQ(ActiveMenu(&gUI), &nine[8]);
    SetHMenusIndex(&gUI, 12);
    EXPECT_EQ(HMenuIndex(&gUI), 0);
    // A stale byte is not corrected on reading.
    *RP_HMenuSel(CH1) = 40;
    EXPECT_EQ(HMenuIndex(&gUI), 0);
    EXPECT_EQ(*RP_HMenuSel(CH1), 40);
}

TEST_F(MenuTest, FrequencyPressedTwiceSwitchesToPeriod)
{
    SetChFrequency(CH1, 1000);
    SetChPeriod(CH1, 0.001);
    ShowPage({&Amp, &FreqPeriod});
    Key(KeyF2);
    EXPECT_EQ(ActiveMenu(&gUI), &FreqPeriod);
    EXPECT_EQ(GetMixParamIdex(CH1, &FreqPeriod), 0);
    EXPECT_EQ(FreqPeriod.MenuStr(CH1, &FreqPeriod)->name, TI_Freq_Name);
    Key(KeyF2);
    EXPECT_EQ(GetMixParamIdex(CH1, &FreqPeriod), 1);
    EXPECT_EQ(FreqPeriod.MenuStr(CH1, &FreqPeriod)->name, TI_Period_Name);
    EXPECT_EQ(gUI.SelectBit, -3) << "the cursor on the leading digit of the period";
    // A period entry is stored as a period.
    Keys("2");
    Key(KeyF3);  // ms
    EXPECT_DOUBLE_EQ(GetChPeriod(CH1), 0.002);
    EXPECT_EQ(GetChFrequency(CH1), 1000);
    Key(KeyF2);
    EXPECT_EQ(GetMixParamIdex(CH1, &FreqPeriod), 0);
}

TEST_F(MenuTest, AlternativesAndScrollBar)
{
    static const DataInfo highOrAmp[4] = {
        {IsDouble, UintVoltage, {TI_High_Name, 0, 0, 0}, GetChHigh, SetChHigh, &VppMin, &VppMax, 5, -3, -3},
        {IsPlus, UintAmpVpp, {TI_Amp_Name, 0, 0, 0}, GetChVpp, SetChVpp, &VppMin, &VppMax, 5, -3, -3},
        {IsPlus, UintAmpVrms, {TI_Amp_Name, 0, 0, 0}, GetChVrms, SetChVrms, &VppMin, &VppMax, 5, -3, -3},
        {IsDouble, UintAmpVDbm, {TI_Amp_Name, 0, 0, 0}, GetChVDbm, SetChVDbm, &VppMin, &VppMax, 5, -3, -3},
    };
    static const CstMixParam HighOrAmp = MulValueParam(MT_MulValueSelf, 4, highOrAmp);
    SetChLoad(CH1, 50);
    EXPECT_EQ(ParamAlternatives(CH1, &HighOrAmp), 4);
    SetChLoad(CH1, 1e6);
    EXPECT_EQ(ParamAlternatives(CH1, &HighOrAmp), 3);
    EXPECT_EQ(ParamAlternatives(CH1, &FreqPeriod), 2);

    const CRct strip = {240, 50, 242, 221};
    int y, h;
    SeparatorThumb(&strip, 0, 1, &y, &h);
    EXPECT_EQ(y, 50);
    EXPECT_EQ(h, 171) << "one parameter: the thumb fills the strip";
    SeparatorThumb(&strip, 6, 12, &y, &h);
    EXPECT_EQ(h, 14);
    EXPECT_EQ(y, 50 + 6 * (171 + 14 - 14) / 12);
    SeparatorThumb(&strip, 11, 30, &y, &h);
    EXPECT_EQ(h, 8) << "at least 8 pixels";
    SeparatorThumb(&strip, 40, 0, &y, &h);  // out of range counts as 0 of 1
    EXPECT_EQ(y, 50);
}

TEST_F(MenuTest, CheckHMenusRevalidatesEveryParameter)
{
    SetChFrequency(CH1, 40e6);
    SetChVpp(CH1, 0.0001);
    SetChSyncOut(CH1, 7);  // no such option of the five
    ShowPage({&FreqPeriod, &Amp, &Five});
    EXPECT_EQ(CheckHMenus(CH1, &page_), OptOK);
    EXPECT_EQ(GetChFrequency(CH1), 25e6);
    EXPECT_EQ(GetChVpp(CH1), 0.001);
    EXPECT_EQ(GetChSyncOut(CH1), 0);
    EXPECT_EQ(GetTip(), 0) << "the page check raises no tip";
}

TEST_F(MenuTest, MenuStateOfAPage)
{
    ShowPage({&FreqPeriod, &Amp});
    EXPECT_TRUE(IsHMenu(&gUI, &page_));
    EXPECT_EQ(HMenuTotal(&gUI), 2);
    EXPECT_EQ(gUI.pMenu->hBaseMenu, &page_) << "a base-wave page becomes the carrier";
    EXPECT_EQ(GetActiveMixMenu(&gUI, 5), &FreqPeriod);
    SetChVpp(CH1, 0.25);
    SetActiveMenu(&gUI, &Amp);
    EXPECT_EQ(gUI.SelectBit, -1);
    SetCheckedMenu(&gUI, &Amp);
    EXPECT_EQ(gUI.SelectBit, -1);
    SetChVpp(CH1, 0.0004);
    SetCheckedMenu(&gUI, &Amp);
    EXPECT_EQ(gUI.SelectBit, -3) << "below the lowest digit: the lowest digit";
    EXPECT_TRUE(IsCheckedMenu(&gUI, &Amp));
    SetActiveMenu(&gUI, &FreqPeriod);
    EXPECT_FALSE(IsCurCheckedMenu(&gUI)) << "checked only while also active";
    SetHMenu(&gUI, &stPT_AM);
    EXPECT_EQ(gUI.pMenu->hModeMenu, &stPT_AM);
    EXPECT_EQ(gUI.pMenu->hBaseMenu, &page_);
    gUI.pMenu->hVMenu = GetVMenu(VM_UTILITY);
    EXPECT_EQ(ColorChannel(&gUI), ColorSys);
    gUI.pMenu->hHMenu = &stPT_HM_Ch2Setting;
    EXPECT_EQ(ColorChannel(&gUI), ColorCH2);
}

TEST_F(MenuTest, InitMenuRunsTheKeysAndLoadsBothChannels)
{
    SetChWorkMode(CH1, WM_Sweep);
    SetChWorkMode(CH2, WM_Burst);
    SetChOnOff(CH1, 1);
    SetChOnOff(CH2, 1);
    SimFpgaJournalClear();
    InitMenu();
    // The keys CH2, Menu, VF4, then CH1, Menu, VF3 leave each channel in the
    // menu of its work mode, CH1 shown.
    EXPECT_EQ(gUI.pMenu, &gUI.ChMenus[CH1]);
    EXPECT_EQ(gUI.ChMenus[CH1].hVMenu, GetVMenu(VM_SWEEP_MENU));
    EXPECT_EQ(gUI.ChMenus[CH2].hVMenu, GetVMenu(VM_BURST_MENU));
    EXPECT_EQ(GetChOnOff(CH1), 0);
    EXPECT_EQ(GetChOnOff(CH2), 0);
    EXPECT_EQ(SimFpgaReg(CH1_ON_OFF), 0);
    EXPECT_EQ(SimFpgaReg(CH1_ON_OFF + 256), 0);
    int loads[4] = {0, 0, 0, 0};
    for (const SimFpgaBlock& b : SimFpgaBlocks())
        if (b.sel < 4)
            ++loads[b.sel];
    for (int sel = 0; sel < 4; ++sel) EXPECT_GE(loads[sel], 1) << "memory " << sel;

    // The lock: InitMenu waits for it; InitMenuUnderLock runs while it is held.
    std::atomic<bool> done{false};
    ParamLock hold;
    InitMenuUnderLock();
    std::thread t([&] {
        InitMenu();
        done = true;
    });
    for (int i = 0; i < 20; ++i) std::this_thread::yield();
    EXPECT_FALSE(done.load());
    hold.unlock();
    t.join();
    EXPECT_TRUE(done.load());
}

TEST_F(MenuTest, KeyWordAndRemoteLock)
{
    SetKey(KeyF3 | KEY_LBIT, 4);
    EXPECT_EQ(GetGUI()->key, static_cast<uint32_t>(KeyF3 | KEY_LBIT));
    EXPECT_EQ(GetGUI()->step, 4);
    EXPECT_FALSE(IsScpiLockHWKey());
    ScpiLockHWKey(true);
    EXPECT_TRUE(IsScpiLockHWKey());
    MenuPowerUpReset();
    EXPECT_FALSE(IsScpiLockHWKey());
    EXPECT_EQ(gUI.Pop, &PopMenu);
    EXPECT_EQ(PopMenu.StackCnt, -1);
    EXPECT_EQ(gUI.pMenu, nullptr);
    for (uint32_t i = 0; i < MENU_CONTEXTS; ++i) {
        EXPECT_EQ(gUI.ChMenus[i].ID, i);
        EXPECT_EQ(gUI.ChMenus[i].hVMenu, GetVMenu(VM_MAIN));
        EXPECT_EQ(gUI.ChMenus[i].hHMenu, &stPT_HM_Sine);
        EXPECT_EQ(gUI.ChMenus[i].hModeMenu, &stPT_AM);
    }
}

namespace {

// Pixels of one colour in a rectangle of the draw buffer.
int CountColor(const CRct& r, IRGB color)
{
    int n = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            n += FrameBuffer.pDraw[y][x] == color;
    return n;
}

void ClearDraw()
{
    FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
    std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
}

}  // namespace

TEST_F(MenuTest, RowsHighlightTheCursorAndTheEntry)
{
    const IRGB ch1 = GetChCheckedColor(CH1);
    SetChFrequency(CH1, 1000);
    ShowPage({&FreqPeriod, &Amp});
    const CRct row0 = *GetRctParam(0, 0), row1 = *GetRctParam(1, 0);
    ClearDraw();
    OnDrawHMenus(&gUI, 1);
    EXPECT_EQ(CountColor(row0, ch1), 0);
    Key(KeyOK);  // knob check: the cursor digit is highlighted
    ClearDraw();
    OnDrawHMenus(&gUI, 1);
    const int cursorCell = CountColor(row0, ch1);
    EXPECT_GT(cursorCell, 0);
    Keys("12");  // entry: the last typed character is highlighted
    ClearDraw();
    OnDrawHMenus(&gUI, 1);
    EXPECT_GT(CountColor(row0, ch1), 0);
    EXPECT_EQ(CountColor(row1, ch1), 0);

    // Seven parameters: the second group is drawn with the counter 2/2.
    static const CstMixParam seven[7] = {Amp, Amp, Amp, Amp, Amp, Amp, Amp};
    ShowPage({&seven[0], &seven[1], &seven[2], &seven[3], &seven[4], &seven[5], &seven[6]});
    const CRct status = *GetRctImgStatus(0);
    ClearDraw();
    OnDrawHMenus(&gUI, 0);
    const int firstCounter = CountColor(status, 0xA0A0A0);
    EXPECT_GT(firstCounter, 0) << "the counter 1/2";
    SetHMenusIndex(&gUI, 6);
    ClearDraw();
    OnDrawHMenus(&gUI, 0);
    EXPECT_GT(CountColor(status, 0xA0A0A0), 0) << "the counter";
    EXPECT_EQ(CountColor(*GetRctParam(1, 0), 0xA0A0A0), 0) << "the second group has one row";

    // An open list of twelve options covers the parameter area with its box.
    ShowPage({&Twelve});
    Key(KeyOK);
    ClearDraw();
    OnDrawHMenus(&gUI, 1);
    ASSERT_TRUE(IsInputing(&gUI));
    const CRct all = *GetRctParamAll();
    EXPECT_EQ(FrameBuffer.pDraw[all.y0 + 5 + 20][all.x0 + 5], 0xF8F8F8u) << "box outline";
}
