// Screen chrome: tip and help deadlines against the simulated clock, the
// status-bar cells and texts, the status icons, the clamps.
#include "App/Chrome.h"
#include "App/SoftKeys.h"
#include "Utility/ChSetting.h"
#include "App/Image.h"
#include "App/KeyDispatch.h"
#include "App/ParamAccess.h"
#include "App/Text.h"
#include "Hardware/HardwareLimits.h"
#include "LCD/Layout.h"
#include "MenuFixture.h"
#include "ParamStruct/NumCore.h"
#include "tests/FixturePages.h"
#include "tests/ScreenTest.h"
#include "Utility/StorageMedia.h"

#include <cctype>
#include <thread>
#include <vector>

// The fixture draws into memory instead of onto a panel: SetUp points the frame buffer at the draw
// and display pools, blanks the draw pool, then sets up the hardware limits, the resources and the
// fixture pages. A test then changes global state, draws through DrawAfter or one of the drawing
// functions, and checks either the stored tip or the pixels left in IRGB_MEM_POOL_DRAW.
class ChromeTest : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
        FrameBuffer.pDisp = IRGB_MEM_POOL_DISP;
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        InitHBW();
        InitResource();
        fixpages::InstallFixturePages();
    }
    // Draws with the key word as the last key handled.
    void DrawAfter(uint32_t key)
    {
        // OnDraw gets the key through gUI rather than as an argument, so the word stays there
        // until the next write.
        gUI.key = key;
        OnDraw(&gUI);
    }
};

TEST_F(ChromeTest, TipLastsThreeSecondsAcrossTheClockWrap)
{
    // The second start lies 1000 ms below the 32-bit maximum. A 3000 ms tip set there ends at 2^32
    // + 1999, which a 32-bit counter holds as 1999, so a plain "now < deadline" would drop the tip
    // at once.
    for (uint64_t start : {100000ull, 0xFFFFFFFFull - 1000}) {
        SCOPED_TRACE(start);
        SimClockManual(true, start);
        SetTip(TI_Err_OutOfRange);
        // The deadline itself still belongs to the tip: after exactly TIP_SHOW_MS it must be
        // there, and one millisecond later it must be gone. A draw follows each clock step, so
        // expiry has had its chance before the tip is read.
        SimClockAdvance(TIP_SHOW_MS);
        DrawAfter(KeyNULL);
        EXPECT_EQ(GetTip(), TI_Err_OutOfRange) << "shown until its deadline";
        SimClockAdvance(1);
        DrawAfter(KeyNULL);
        EXPECT_EQ(GetTip(), TI_NULL);
        // Expiry must clear the timer along with the text, so that no old deadline is left behind.
        EXPECT_EQ(gUI.TipTimer, 0u);
    }
}

TEST_F(ChromeTest, LongPressHelp)
{
    struct Case { const char* name; uint32_t key; int help; };
    // The base menu's Type view: the soft keys show the wave list.
    const Case cases[] = {
        {"F2: the second page of the list", KeyF2 | KEY_LBIT, TI_Square_Help},
        {"VF2: the Param button", KeyVF2 | KEY_LBIT, TI_Param_Help},
        {"OK", KeyOK | KEY_LBIT, TI_Ok_Help},
        {"digit", Key7 | KEY_LBIT, TI_Numeric_Help},
        {"minus", KeySymbol | KEY_LBIT, TI_Numeric_Help},
        {"CH2", KeyCH2 | KEY_LBIT, TI_Chennal_Help},
        {"Trigger", KeyTrigger | KEY_LBIT, TI_Trigger_Help},
        {"Menu", KeyMenu | KEY_LBIT, TI_Menu_Help},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed expectation does not end the loop, so the tip is cleared here to keep one row's
        // help from passing for the next row's.
        SetTip(TI_NULL);
        DrawAfter(c.key);
        EXPECT_EQ(GetTip(), c.help);
        // Help has its own, longer time, with the same inclusive edge: present at HELP_SHOW_MS,
        // gone 1 ms after.
        SimClockAdvance(HELP_SHOW_MS);
        DrawAfter(KeyNULL);
        EXPECT_EQ(GetTip(), c.help) << "20 s";
        SimClockAdvance(1);
        DrawAfter(KeyNULL);
        EXPECT_EQ(GetTip(), TI_NULL);
    }
    // With Param selected the soft keys are the page's parameters.
    SetIndex(VMenuhIndex(CH1, VM_BASE_WAVE), 1);
    // The same long press of F2 gave the square-wave help in the table above; what a soft key
    // explains depends on the selected item, not on the key alone.
    DrawAfter(KeyF2 | KEY_LBIT);
    EXPECT_EQ(GetTip(), TI_Amp_Help);
    DrawAfter(KeyF6 | KEY_LBIT);  // past the parameters: nothing new
    EXPECT_EQ(GetTip(), TI_Amp_Help);
}

TEST_F(ChromeTest, WhichKeysClearATip)
{
    struct Case { const char* name; int tip; uint32_t key; bool cleared; };
    const Case cases[] = {
        {"short press clears help", TI_Ok_Help, KeyF1, true},
        {"short press keeps the out-of-range tip", TI_Err_OutOfRange, KeyF1, false},
        {"long knob press clears any tip", TI_Err_OutOfRange, KeyUp | KEY_LBIT, true},
        {"repaint keeps it", TI_Ok_Help, KeyRepaintAll, false},
        {"remote keeps it", TI_Ok_Help, KeyRemote, false},
        {"2 s delay counts as a key", TI_Err_OutOfRange, KeyRepaintDelay2s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetTip(static_cast<TEXT_INDEX>(c.tip));
        // The clock is not advanced between SetTip and this draw, so a tip that goes was cleared
        // by the key and not by its deadline.
        DrawAfter(c.key);
        EXPECT_EQ(GetTip(), c.cleared ? TI_NULL : c.tip);
    }
}

// The pixels of a rectangle of the draw buffer.
static std::vector<IRGB> Pixels(const CRct& r)
{
    // Row by row, with x1 and y1 excluded, so two results are comparable only when they come from
    // rectangles of the same size.
    std::vector<IRGB> v;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x)
            v.push_back(GetPixel(x, y));
    return v;
}

TEST_F(ChromeTest, StatusBarCells)
{
    // Halves of (3,3)-(394,44), thirds of 65 px.
    CRct r = GetStatusBarRang(CH1, eSB_Top, 0);
    // Half of the 391 px width is 195, a third of that 65. Column 0 is the second third, 3 + 65 =
    // 68 up to 133; the first third has no column number here. The CH2 half starts at 3 + 195 =
    // 198, so its columns start at 263 and 328.
    EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}), (std::vector<int>{68, 3, 133, 23}));
    r = GetStatusBarRang(CH2, eSB_bottom, 1);
    EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}), (std::vector<int>{328, 23, 393, 44}));
    r = GetStatusBarRang(CH2, eSB_Mid, 0);
    EXPECT_EQ((std::vector<int>{r.x0, r.y0, r.x1, r.y1}), (std::vector<int>{263, 3, 328, 44}));

    // Each cell against the text painter drawing the expected text alone.
    struct Case { const char* name; double load; uint8_t on; uint8_t mode; enumStateBarLine line; int col; const char* text; };
    // A null text stands for the row whose expected string is formatted by ToStr from the 50 ohm
    // load.
    const Case cases[] = {
        {"high impedance", 1e6, 0, WM_Base, eSB_bottom, 0, "HighZ"},
        {"50 ohm", 50, 0, WM_Base, eSB_bottom, 0, nullptr},
        {"output off", 50, 0, WM_Mod, eSB_Mid, 1, "OFF"},
        {"modulation", 50, 1, WM_Mod, eSB_Mid, 1, "AM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetChLoad(CH2, c.load);
        SetChOnOff(CH2, c.on);
        SetChWorkMode(CH2, c.mode);
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        OnDrawChStatusBar(&gUI, CH2);
        CRct cell = GetStatusBarRang(CH2, c.line, c.col);
        if (!c.text) {
            // The ohm text is compared over a cell 10 px wider on each side. Both sides move
            // equally, so the centre, and with it the place of the centred text, stays the same.
            cell.x0 -= 10;
            cell.x1 += 10;
        }
        // The pixels are copied out before the buffer is blanked, because the expected text is
        // painted into the same buffer.
        const std::vector<IRGB> drawn = Pixels(cell);
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        const UI_CHAR* expected = c.text ? strtwcs(c.text) : ToStr(50, UintOhm, 4, 0, 0, 0, nullptr, nullptr, ',');
        TxtPainterRect(&cell, GUI_TA_HCENTER | GUI_TA_VCENTER, expected, 0xF8F8F8, 0);
        EXPECT_EQ(drawn, Pixels(cell));
        // Two blank cells would compare equal too; this makes sure that the expected text lit
        // something.
        EXPECT_GT(CountLit(), 0);
    }
    EXPECT_GE(1e6, HBW.OutLoadMax) << "the default load is high impedance";
}

TEST_F(ChromeTest, StatusIconsLeftToRight)
{
    // The set functions capture nothing, which lets them convert to plain function pointers; they
    // work on global settings only.
    struct Case { const char* name; void (*set)(); std::vector<const typImg*> icons; };
    const Case cases[] = {
        {"none", [] {}, {}},
        {"disk and add", [] { std::strcpy(DIR_EXTERNAL, "/media/sdb1/"); SysRunParam.Ch2Sum = 1; },
         {&ImgUDisk, &ImgCH2Add}},
        {"tracking wins over coupling",
         [] { SysRunParam.ChFollow = 1; SysRunParam.CouplingOnOff = 1; SysRunParam.CouplingTypeAmp = 1; },
         {&ImgCHTrack}},
        {"coupling needs a type",
         [] { SysRunParam.CouplingOnOff = 1; SysRunParam.CouplingTypePhase = 1; }, {&ImgChcCupling}},
        {"remote lock", [] { ScpiLockHWKey(true); }, {&ImgLock}},
        {"external clock lost", [] { SetClockSource(CHSys, 1); }, {&ImgExtClkErr}},
        // Last: the channel-add picture fills the area, the icons give way.
        {"channel-add picture", [] { SysRunParam.Ch1Sum = 1; SetActiveMenu(&gUI, &Ch1Add); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from default parameters, unlocked and with no external directory. An
        // icon left over from an earlier row would push the following ones to the right.
        SysParamInit(0);
        ScpiLockHWKey(false);
        DIR_EXTERNAL[0] = 0;
        c.set();
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        OnDrawStatusImg(&gUI);
        // The whole screen is compared, not just the icon area, so anything drawn elsewhere fails
        // as well. A row with no icons expects a completely blank buffer.
        const std::vector<IRGB> drawn(&IRGB_MEM_POOL_DRAW[0][0], &IRGB_MEM_POOL_DRAW[0][0] + LCD_PIXELS);
        // The expected icons placed by hand: from x 9, centred on the line
        // under the rows (y 197-218), 10 px apart.
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        int x = 9;
        for (const typImg* img : c.icons) {
            // The top is half the icon's height above y 207, the middle of rows 197 to 218: an
            // icon 20 px high would start at 197.
            ShowImg(x, 207 - img->bHigh / 2, img);
            x += img->bWidth + 10;
        }
        EXPECT_EQ(drawn, std::vector<IRGB>(&IRGB_MEM_POOL_DRAW[0][0], &IRGB_MEM_POOL_DRAW[0][0] + LCD_PIXELS));
    }
    // The directory and the key lock are global and would outlast this test.
    DIR_EXTERNAL[0] = 0;
    ScpiLockHWKey(false);
}

TEST_F(ChromeTest, PopUpHidesTheMenuButNotPreviewOrTip)
{
    // Static, so that the lambda can count without a capture and still serve as a draw callback.
    // It keeps its value between runs, hence the separate reset.
    static int draws;
    draws = 0;
    Push(&gUI, nullptr, [](GUIInfo*) { ++draws; });
    SetTip(TI_Err_OutOfRange);
    GreatBaseWave(CH1);
    DrawAfter(KeyNULL);
    Pop(&gUI);
    EXPECT_EQ(draws, 1);
    const CRct* side = GetRcetVButton(0);
    EXPECT_EQ(Ascii(side->x0, side->y0 + 20, 10, 1), "..........") << "no side keys";
    int x, y;
    GetPlotArea(&x, &y);
    int lit = 0;  // the sine preview, partly under the tip box
    // Counts pixels of the channel's wave colour in a band 128 px wide, reaching 60 rows above and
    // below the y from GetPlotArea. The limit is well below one pixel per column because the tip
    // box covers part of the curve.
    for (int i = 0; i < 128; ++i)
        for (int dy = -60; dy <= 60; ++dy)
            lit += GetPixel(x + i, y + dy) == GetBaseWaveColor(CH1);
    EXPECT_GT(lit, 40);
    const CRct* tip = GetRctTip();
    int tipText = 0;
    for (int yy = tip->y0; yy < tip->y1; ++yy)
        for (int xx = tip->x0; xx < tip->x1; ++xx)
            tipText += GetPixel(xx, yy) == 0xF8F800;
    EXPECT_GT(tipText, 50);
}

TEST_F(ChromeTest, DrawingOnlyOnTheBoundThread)
{
    // Binds drawing to the calling thread, which is why IsDrawThread gives 1 here and 0 in the
    // other thread.
    BindDrawThread(1);
    std::thread other([] {
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        EXPECT_EQ(IsDrawThread(), 0);
        OnDraw(&gUI);
    });
    // The join comes before the count, so the buffer is not read while the other thread may still
    // write it.
    other.join();
    EXPECT_EQ(CountLit(), 0);
    EXPECT_EQ(IsDrawThread(), 1);
    BindDrawThread(0);
    // The counterpart of the blank result above: the same call must light pixels here, which shows
    // that the screen was not simply empty.
    OnDraw(&gUI);
    EXPECT_GT(CountLit(), 0);
}

TEST(LimitRang, ClampsWithBoundsInEitherOrder)
{
    struct Case { double v, lo, hi, out; };
    // The last two rows pass the larger bound first: 11 with bounds 10 and 0 must give 10, not 0.
    // All values are whole numbers, so the conversions to float and int below are exact.
    const Case cases[] = {{5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {11, 10, 0, 10}, {-3, 10, 0, 0}};
    for (const Case& c : cases) {
        double d = c.v;
        LimitRangDouble(&d, c.lo, c.hi);
        EXPECT_EQ(d, c.out);
        float f = static_cast<float>(c.v);
        LimitRang(&f, static_cast<float>(c.lo), static_cast<float>(c.hi));
        EXPECT_EQ(f, static_cast<float>(c.out));
        int i = static_cast<int>(c.v);
        iLimitRang(&i, static_cast<int>(c.lo), static_cast<int>(c.hi));
        EXPECT_EQ(i, static_cast<int>(c.out));
    }
}

// A bottom key's label, dots and underline never cross: the underline only
// under a one-line label, the dots between them, and a label whose first
// word is too wide with its space on two lines inside the key.
TEST_F(ChromeTest, BottomKeyLabelUnderlineAndDots)
{
    const CRct key = *GetRcetHButton(1);
    // The underline sits 5 px above the key's lower edge; the checks below count rows from it.
    const int underline = key.y1 - 5;
    auto clear = [] { std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW); };
    auto rowHas = [&](int y, IRGB c) {
        for (int x = key.x0; x < key.x1; ++x)
            if (IRGB_MEM_POOL_DRAW[y][x] == c)
                return true;
        return false;
    };
    clear();
    DrawButtonHLabel(ColorCH1, 1, 1, U"Amp", 0xF8F8F8, 3, 0);
    EXPECT_TRUE(rowHas(underline, 0xF8F800));
    EXPECT_FALSE(rowHas(underline - 1, 0xF8F8F8));  // the dots end above the underline
    EXPECT_TRUE(rowHas(underline - 4, 0xF8F8F8));

    clear();
    DrawButtonHLabel(ColorCH1, 1, 1, U"Sweep\nTime", 0xF8F8F8);
    EXPECT_FALSE(rowHas(underline, 0xF8F800));

    clear();
    DrawButtonHLabel(ColorCH1, 1, 0, U"Parameter Coupling", 0xF8F8F8);
    int lit = 0;
    for (int y = 0; y < LCD_HIGH; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x)
            if (IRGB_MEM_POOL_DRAW[y][x]) {
                ++lit;
                // The test on y is strict at the top: the key's first row must stay dark, while
                // its first column may be lit.
                EXPECT_TRUE(x >= key.x0 && x < key.x1 && y > key.y0 && y < key.y1) << x << "," << y;
            }
    EXPECT_GT(lit, 100);
}

// Every text, as a tip and as a help text over the parameter area, in every
// language: a line the wrap ends is never in the middle of a word of Latin
// letters or digits.
TEST_F(ChromeTest, TextsWrapAtWordBoundaries)
{
    const CRct help = HelpTextRect();
    const struct {
        const char* as;
        int flags, width;
    } boxes[] = {{"tip", TIP_TEXT_FLAGS, GetRctTip()->x1 - GetRctTip()->x0},
                 {"help", HELP_TEXT_FLAGS, help.x1 - help.x0}};
    // The range check comes first because isalnum is undefined for values beyond unsigned char,
    // which other scripts' characters would give.
    auto alnum = [](UI_CHAR c) { return c < 128 && std::isalnum(static_cast<int>(c)); };
    int wrapped = 0;
    for (int lang = 0; lang < 3; ++lang) {
        SetLanguage(CHSys, static_cast<uint8_t>(lang));
        for (int i = 1; i < TI_TOTAL; ++i) {
            const UI_CHAR* text = GetText(i);
            for (const auto& b : boxes) {
                static UI_CHAR out[1024];
                int lines = 0;
                GetToBuffStrHigh(&FONT_LIB, b.flags, text, out, &lines, b.width);
                // Walk both: a break in out that text does not have is one the wrap made.
                const UI_CHAR* t = text;
                for (const UI_CHAR* o = out; *o; ++o) {
                    // A line break that the text already has matches itself here and is not
                    // counted as a wrap.
                    if (*o == *t) {
                        ++t;
                        continue;
                    }
                    // The wrap may only insert breaks. If it dropped or changed a character, the
                    // two pointers could not be brought back in step, so the test ends here.
                    ASSERT_EQ(*o, U'\n') << "text " << i;
                    ++wrapped;
                    // At an inserted break, o[-1] is the last character before it and *t the first
                    // one after it. "ab cd" broken as "ab ", "cd" passes, since a space precedes
                    // the break; "ab c", "d" fails. The check on o > out keeps o[-1] inside the
                    // buffer.
                    EXPECT_FALSE(o > out && alnum(o[-1]) && alnum(*t))
                        << "text " << i << " as a " << b.as << ", language " << lang << ", at " << (t - text);
                }
            }
        }
    }
    SetLanguage(CHSys, 0);
    EXPECT_GT(wrapped, 100);  // the long texts do wrap
}
