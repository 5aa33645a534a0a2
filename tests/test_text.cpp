// Texts, font and the text painter.
#include "App/ParamAccess.h"
#include "App/Text.h"
#include "LCD/Layout.h"
#include "tests/ScreenTest.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

class TextTest : public ScreenFixture {};

// Copies the text so that comparisons look at characters; comparing two UI_CHAR pointers would
// compare addresses. The argument must be non-null and zero-terminated.
static std::u32string S(const UI_CHAR* s) { return s; }

TEST_F(TextTest, TablesHaveEveryIndexAndTheKeptRows)
{
    const UI_CHAR* const* tables[] = {SysStrEn, SysStrSimplifiedCh, SysStrTraditionalCh};
    for (int lang = 0; lang < MAX_LANGUAGE_NUM; ++lang) {
        EXPECT_EQ(LANGUAGE_LIB[lang], tables[lang]);
        // ASSERT rather than EXPECT, because the rows below are turned into strings and a null
        // entry would be dereferenced there.
        for (int i = 0; i < TI_TOTAL; ++i)
            ASSERT_NE(tables[lang][i], nullptr) << lang << " " << i;
        EXPECT_EQ(S(tables[lang][TI_NULL]), U"");
    }
    // The indexes up to 559 stay; the texts added for the pages follow.
    EXPECT_EQ(TI_Err_CH_Using, 557);
    EXPECT_EQ(TI_Err_Delete, 559);
    // Index 559 alone would need a total of 560, so this demands at least one text behind it.
    EXPECT_GT(TI_TOTAL, TI_Err_Delete + 1);
    struct {
        int index;
        // A null hans or hant means that the translation is not checked for this row.
        const UI_CHAR *en, *hans, *hant;
    } kept[] = {
        {TI_PrePage_Name, U"Previous\nPage", U"上一页", U"上壹頁"},
        {TI_English, U"English", U"English", U"English"},
        {TI_SimplifiedChinese, U"简体中文", U"简体中文", U"简体中文"},
        {TI_TraditionalChinese, U"繁体中文", U"繁体中文", U"繁體中文"},
        {TI_Err_OutOfRange, U"The set Value is out of range.", U"数据超出范围.", U"數據超出範圍."},
        {TI_Warn_InvalidClk, U"External 10MHz clock is invalid.", U"外部10MHz时钟无效！",
         U"外部10MHz時鐘無效！"},
        {TI_Err_CH_Using, U"Counter using channel", U"频率计占用通道！", U"頻率計佔用通道！"},
        {TI_CopyCh1ToCh2_Alias, U"CH Copy\tCH1→CH2", nullptr, nullptr},
        {TI_DC_Help,
         U"DC: Configures the current that doesn’t vary periodically with the direction and time.",
         nullptr, nullptr},
        {TI_ExternalScreenshots, U"Screenshot been stored in the external memory!", nullptr,
         nullptr},
        {TI_StatusLimit, U"Limit", U"限幅", U"限幅"},
        {TI_CounterDuty_Label, U"Duty   :", U"占空比：", U"佔空比："},
        {TI_About_Logic, U"Logic    Version ", U"逻辑版本", U"邏輯版本"},
        // The burst's trigger source, not the modulation source of "Source".
        {TI_BurstSource_Name, U"Source", U"触发源", U"觸發源"},
        {TI_ModSource_Name, U"Source", U"调制源", U"調制源"},
        {TI_Medium_Title, U"medium", U"存储介质", U"存儲介質"},
    };
    // The index is printed on failure, since the row's enumerator name is not available at run
    // time.
    for (const auto& k : kept) {
        EXPECT_EQ(S(SysStrEn[k.index]), k.en) << k.index;
        if (k.hans) {
            EXPECT_EQ(S(SysStrSimplifiedCh[k.index]), k.hans) << k.index;
        }
        if (k.hant) {
            EXPECT_EQ(S(SysStrTraditionalCh[k.index]), k.hant) << k.index;
        }
    }
}

TEST_F(TextTest, LanguageSwitchesGetText)
{
    struct {
        uint8_t stored;
        const UI_CHAR* expect;
    } cases[] = {{0, U"The set Value is out of range."},
                 {1, U"数据超出范围."},
                 {2, U"數據超出範圍."},
                 {7, U"The set Value is out of range."}};  // outside 0-2: English
    // Stored values 0, 1 and 2 pick a table; 7 stands for a corrupt setting and must still give
    // readable text.
    for (const auto& k : cases) {
        SysRunParam.Language = k.stored;
        EXPECT_EQ(S(GetText(TI_Err_OutOfRange)), k.expect) << int(k.stored);
        EXPECT_EQ(S(GetText(TI_NULL)), U"");
        // TI_TOTAL is the first index past the table. It, a far larger index and a negative one
        // give an empty string instead of null, so a caller can walk the result without a check.
        EXPECT_EQ(S(GetText(TI_TOTAL)), U"");
        EXPECT_EQ(S(GetText(100000)), U"");
        EXPECT_EQ(S(GetText(-1)), U"");
    }
}

TEST_F(TextTest, FontCoversEveryCharacterOfEveryTable)
{
    EXPECT_EQ(FONT_LIB.libSize, FONT_GLYPH_COUNT);
    // The mask must lie above the glyph count but at most at twice it: 1000 glyphs would allow
    // 1001 to 2000.
    EXPECT_GT(FONT_LIB.libSizeMask, FONT_LIB.libSize);
    EXPECT_LE(FONT_LIB.libSizeMask, 2 * FONT_LIB.libSize);
    // Space has to be entry 0 because a failed search returns that entry. The strictly rising
    // codes checked next keep the table searchable and rule out duplicates.
    EXPECT_EQ(FONT_CHARINFO[0].code, U' ');
    for (int i = 1; i < FONT_GLYPH_COUNT; ++i)
        ASSERT_GT(FONT_CHARINFO[i].code, FONT_CHARINFO[i - 1].code) << i;
    // Every glyph is found where it is.
    for (int i = 0; i < FONT_GLYPH_COUNT; ++i)
        ASSERT_EQ(BinarySearch(&FONT_LIB, FONT_CHARINFO[i].code), &FONT_CHARINFO[i]) << i;
    const UI_CHAR* const* tables[] = {SysStrEn, SysStrSimplifiedCh, SysStrTraditionalCh};
    // A set, so a character used in many texts is counted once in the failure message.
    std::set<UI_CHAR> missing;
    for (const auto* t : tables)
        for (int i = 0; i < TI_TOTAL; ++i)
            for (const UI_CHAR* p = t[i]; *p; ++p)
                if (*p != '\n' && *p != '\t' && *p != ' ' && BinarySearch(&FONT_LIB, *p) == &FONT_CHARINFO[0])
                    missing.insert(*p);
    EXPECT_TRUE(missing.empty()) << missing.size() << " characters without a glyph";
    // The found code is compared, not the pointer against null: a missing character would come
    // back as space and fail here.
    for (UI_CHAR c = 0x20; c < 0x7F; ++c)
        EXPECT_EQ(BinarySearch(&FONT_LIB, c)->code, c);
    for (UI_CHAR c : std::u32string(U"«°µΩ’“”→、。！（），：；"))
        EXPECT_EQ(BinarySearch(&FONT_LIB, c)->code, c);
    for (int i = 0; i < FONT_GLYPH_COUNT; ++i) {
        const GUI_CHAR_INFO& g = FONT_CHARINFO[i];
        ASSERT_TRUE(g.YSize == 18 || g.YSize == 19) << i;
        ASSERT_GE(g.XSize, 3) << i;
        ASSERT_LE(g.XSize, 16) << i;
        // Two pixels share a byte and an odd width is rounded up, so a glyph 11 pixels wide takes
        // 6 bytes per row.
        ASSERT_EQ(g.LineBytes, (g.XSize + 1) / 2) << i;
    }
}

// Widest line of a text.
static int WidestLine(const UI_CHAR* t)
{
    // GetStrLength stops at a line break, so the text is measured line by line. For "12\n345" the
    // widths are 18 and 27, and 27 is returned. A null text gives 0.
    int widest = 0;
    for (const UI_CHAR* p = t; p;) {
        const int w = GetStrLength(&FONT_LIB, 0, p);
        widest = w > widest ? w : widest;
        while (*p && *p != '\n')
            ++p;
        // Steps over the break to the next line, or ends the loop through a null pointer once the
        // terminator is reached.
        p = *p ? p + 1 : nullptr;
    }
    return widest;
}

TEST_F(TextTest, ChineseCaptionsFitWhereEnglishFits)
{
    // A soft key is 79 pixels wide and holds two lines.
    const int keyWidth = 79;
    int captions = 0;
    for (int i = 1; i < TI_TOTAL; ++i) {
        const std::u32string en = SysStrEn[i];
        // Texts with tabs, more than two lines or an English line wider than the key are not
        // treated as captions, so their translations are not held to the key width.
        if (en.find(U'\t') != std::u32string::npos || WidestLine(en.c_str()) > keyWidth ||
            std::count(en.begin(), en.end(), U'\n') > 1)
            continue;
        ++captions;
        EXPECT_LE(WidestLine(SysStrSimplifiedCh[i]), keyWidth) << i;
        EXPECT_LE(WidestLine(SysStrTraditionalCh[i]), keyWidth) << i;
    }
    // Without a minimum count the test would pass even if the filter above skipped every text.
    EXPECT_GT(captions, 300);
}

// A text with an English word has its own form in both Chinese tables (names
// of modes, units and protocols such as "4QAM" or "DHCP" stay as they are).
TEST_F(TextTest, EnglishWordsHaveChineseForms)
{
    for (int i = 1; i < TI_TOTAL; ++i) {
        const std::u32string en = SysStrEn[i];
        // One lowercase letter marks a word; "4QAM" and "DHCP" have none and are skipped.
        const bool word =
            std::any_of(en.begin(), en.end(), [](char32_t c) { return c >= 'a' && c <= 'z'; });
        // The name of the English language is spelled the same in the three tables, so it is
        // exempt from the rule.
        if (i == TI_English || !word)
            continue;
        EXPECT_NE(S(SysStrSimplifiedCh[i]), en) << i;
        EXPECT_NE(S(SysStrTraditionalCh[i]), en) << i;
    }
}

TEST_F(TextTest, SoftKeyCaptionsFitTheirKeys)
{
    // The captions are the texts named *_Name; the names are in the sources.
    std::ifstream names(KRV_TEXT_SOURCES "/en.tsv");
    ASSERT_TRUE(names) << KRV_TEXT_SOURCES;
    // The width comes from the layout's first button, so this test follows a change of the key
    // size, unlike the fixed 79 used above.
    const CRct key = *GetRcetHButton(0);
    const int keyWidth = key.x1 - key.x0;
    int captions = 0;
    for (std::string line; std::getline(names, line);) {
        std::istringstream fields(line);
        int index = -1;
        std::string name;
        // The order matters: the index is range-checked before it reaches the tables, and the
        // length is checked before the suffix comparison, where size() - 5 would wrap around for a
        // shorter name. Blank lines, "#" lines and lines that do not start with an index and a
        // name are skipped.
        if (line.empty() || line[0] == '#' || !(fields >> index >> name) || index < 0 ||
            index >= TI_TOTAL || name.size() < 5 || name.compare(name.size() - 5, 5, "_Name") != 0)
            continue;
        ++captions;
        for (int lang = 0; lang < MAX_LANGUAGE_NUM; ++lang) {
            const std::u32string t = LANGUAGE_LIB[lang][index];
            EXPECT_LE(WidestLine(t.c_str()), keyWidth) << name << ", language " << lang;
            // One break means two lines, the most a key holds.
            EXPECT_LE(std::count(t.begin(), t.end(), U'\n'), 1) << name << ", language " << lang;
        }
    }
    EXPECT_GT(captions, 100);
}

TEST_F(TextTest, Metrics)
{
    EXPECT_EQ(GetStrHigh(&FONT_LIB), 19);
    struct {
        UI_CHAR c;
        int width;
    } cases[] = {{U' ', 4},  {U'0', 9},  {U'9', 9},     {U'A', 11}, {U'B', 11}, {U'M', 11},
                 {U'W', 11}, {U'中', 16}, {U'；', 16}, {0x1F600, 4}, {1, 4}};
    // 0x1F600 and 1 have no glyph and so take the width of space, 4.
    for (const auto& k : cases)
        EXPECT_EQ(GetCharWidth(&FONT_LIB, k.c), k.width) << uint32_t(k.c);
    EXPECT_EQ(BinarySearch(&FONT_LIB, 0x4E00 - 1), &FONT_CHARINFO[0]);  // a miss gives glyph 0
    // Two digits of 9 give 18; the digits after the break do not count.
    EXPECT_EQ(GetStrLength(&FONT_LIB, 0, U"12\n345"), 18);
    EXPECT_EQ(GetStrLength(&FONT_LIB, 0, U"中文"), 32);
}

TEST_F(TextTest, WordUnits)
{
    // A unit is the piece that wrapping keeps together. A trailing space belongs to the word
    // before it, a comma or point between digits does not split a number, and an ideograph stands
    // alone. The returned pointer tells how many characters were consumed.
    struct {
        const UI_CHAR* in;
        const UI_CHAR* unit;
        int consumed;
    } cases[] = {
        {U"Next Page", U"Next ", 5},
        {U"Page", U"Page", 4},
        {U"1.5V", U"1.5V", 4},
        {U"1,000 Hz", U"1,000 ", 6},
        {U"a.b", U"a.", 2},         // "." not between digits ends the unit
        {U"5.", U"5.", 2},
        {U"中文", U"中", 1},
        {U"ab\ncd", U"ab", 2},      // line break neither copied nor consumed
        {U"\nx", U"", 0},
        {U"", U"", 0},
    };
    UI_CHAR buf[TEXT_UNIT_LEN];
    for (const auto& k : cases) {
        const UI_CHAR* end = GetOneIdeographicUnit(k.in, buf);
        EXPECT_EQ(S(buf), k.unit) << std::u32string(k.in).size();
        EXPECT_EQ(end - k.in, k.consumed);
    }
    // A run longer than the unit buffer is cut there.
    std::u32string longWord(600, U'a');
    const UI_CHAR* end = GetOneIdeographicUnit(longWord.c_str(), buf);
    EXPECT_EQ(end - longWord.c_str(), TEXT_UNIT_LEN - 1);
    EXPECT_EQ(S(buf).size(), size_t(TEXT_UNIT_LEN - 1));
}

TEST_F(TextTest, Wrapping)
{
    const int w0 = GetCharWidth(&FONT_LIB, '0');  // 9
    // The expected count is the number of breaks, not of lines. In "word exceeds" the limit is 54:
    // "000 " takes 31 and the next word would reach 58, so it moves down and the widest line is
    // 31. Word wrapping lets a line reach the limit exactly, while GUI_TA_Wrap breaks on reaching
    // it, leaving five digits, 45 pixels, of a possible 54.
    struct {
        const char* name;
        const UI_CHAR* in;
        int flags, maxWidth;
        const UI_CHAR* out;
        int lines, widest;
    } cases[] = {
        {"fits", U"00 00", 0, 100, U"00 00", 0, 4 * w0 + 4},
        {"word exceeds", U"000 000", 0, 6 * w0, U"000 \n000", 1, 3 * w0 + 4},
        {"word reaches exactly: no break", U"000000", 0, 6 * w0, U"000000", 0, 6 * w0},
        {"char reaches exactly: break", U"000000", GUI_TA_Wrap, 6 * w0, U"00000\n0", 1, 5 * w0},
        {"char wrap", U"0000", GUI_TA_Wrap, 2 * w0 + 1, U"00\n00", 1, 2 * w0},
        {"single wide word: empty first line", U"00000", 0, 2 * w0, U"\n00000", 1, 5 * w0},
        {"own breaks kept", U"0\n00", 0, 100, U"0\n00", 1, 2 * w0},
        {"ideographs wrap singly", U"中文中文", 0, 40, U"中文\n中文", 1, 32},
    };
    UI_CHAR out[TEXT_TEMP_LEN];
    for (const auto& k : cases) {
        // Starts at -1 so that a count that was never written cannot pass for 0 breaks.
        int lines = -1;
        const int widest = GetToBuffStrHigh(&FONT_LIB, k.flags, k.in, out, &lines, k.maxWidth);
        EXPECT_EQ(S(out), k.out) << k.name;
        EXPECT_EQ(lines, k.lines) << k.name;
        EXPECT_EQ(widest, k.widest) << k.name;
    }
    // The output never exceeds the work buffer, breaks included.
    std::u32string big(3000, U'中');
    int lines = 0;
    GetToBuffStrHigh(&FONT_LIB, GUI_TA_Wrap, big.c_str(), out, &lines, 20);
    EXPECT_EQ(S(out).size(), size_t(TEXT_TEMP_LEN - 1));
}

TEST_F(TextTest, BlendRamp)
{
    IRGB gr[16];
    // The second argument is the colour at the top of the ramp, the third the one at index 0. Each
    // step here adds 0xF0 / 15 = 0x10 per channel.
    MakeBackGradientRamp(16, 0xF0F0F0, 0x000000, gr);
    EXPECT_EQ(gr[0], 0x000000u);
    EXPECT_EQ(gr[15], 0xF0F0F0u);
    EXPECT_EQ(gr[1], 0x101010u);
    MakeBackGradientRamp(16, 0x0000FF, 0xFF0000, gr);
    EXPECT_EQ(gr[5], 0xAA0055u);  // 255*10/15, 255*5/15
    // With a count of 8 the full colour is already reached at index 3, so index 1 is a third of
    // the way: 255 / 3 = 0x55.
    MakeBackGradientRamp(8, 0xFFFFFF, 0, gr);
    EXPECT_EQ(gr[1], 0x555555u);
    EXPECT_EQ(gr[3], 0xFFFFFFu);
    // A count of 1 still writes two entries, so the array passed in needs room for both.
    MakeBackGradientRamp(1, 0x123456, 0x654321, gr);
    EXPECT_EQ(gr[0], 0x654321u);
    EXPECT_EQ(gr[1], 0x123456u);
}

// First and last lit column and row of a region (-1 when nothing is lit).
struct Box {
    // Both ends are inclusive, unlike the painter's rectangles, whose x1 lies one past the last
    // column.
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
};
static Box LitBox(IRGB except = 0)
{
    Box b;
    // Rows are scanned from the top, so the first hit fixes y0 and the latest hit is y1. Columns
    // need a true minimum and maximum because a lower row may reach further to either side.
    for (int y = 0; y < LCD_HIGH; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x)
            if (FrameBuffer.pDraw[y][x] != except) {
                if (b.x0 < 0 || x < b.x0) b.x0 = x;
                if (b.y0 < 0) b.y0 = y;
                if (x > b.x1) b.x1 = x;
                b.y1 = y;
            }
    return b;
}

TEST_F(TextTest, PainterAlignment)
{
    const CRct r = {0, 0, 100, 30};
    const int wAB = GetCharWidth(&FONT_LIB, 'A') + GetCharWidth(&FONT_LIB, 'B');
    ASSERT_EQ(100 - wAB, 78);  // two capitals of 11
    struct {
        uint32_t flags;
        int x, y;
    } cases[] = {
        {GUI_TA_RIGHT | GUI_TA_BOTTOM, 100 - wAB, 30 - 19 + 1},
        {0, 100 - wAB, 30 - 19 + 1},  // neither flag: right, bottom
        {GUI_TA_LEFT | GUI_TA_TOP, 1, 1},  // x 0 is moved to 1
        {GUI_TA_CENTER, (100 - wAB) / 2, (30 - 19) / 2 + 1},
        {GUI_TA_NLAX_L_VC, 1, (30 - 19) / 2 + 1},
    };
    for (const auto& k : cases) {
        ClearScreen();
        // The result is copied out before the checks, so later calls cannot disturb it. For
        // GUI_TA_CENTER it starts at (100 - 22) / 2 = 39 and (30 - 19) / 2 + 1 = 6.
        const CRct res = *TxtPainterRect(&r, k.flags, U"AB", ClrWhite, ClrBlack);
        EXPECT_EQ(res.x0, k.x) << k.flags;
        EXPECT_EQ(res.y0, k.y) << k.flags;
        EXPECT_EQ(res.x1, k.x + wAB) << k.flags;
        EXPECT_EQ(res.y1, k.y + 19) << k.flags;
        const Box b = LitBox();
        // Also fails when nothing was painted, since an empty box holds -1.
        EXPECT_GE(b.x0, k.x);
        EXPECT_LT(b.x1, k.x + wAB);
        EXPECT_GE(b.y0, k.y);
        EXPECT_LT(b.y1, k.y + 18);
    }
    // Two lines: the block is raised by one line gap (21) and each line is
    // aligned by its own width.
    const CRct big = {0, 0, 200, 100};
    const CRct res = *TxtPainterRect(&big, GUI_TA_RIGHT | GUI_TA_BOTTOM, U"0\n00", ClrWhite, 0);
    // The returned rectangle starts where the first line starts and ends where the last one ends:
    // 191, 61 to 200, 101. It does not enclose the text, as the second line, 18 wide, begins
    // further left at 182.
    EXPECT_EQ(res.y0, 100 - 19 - 21 + 1);
    EXPECT_EQ(res.x0, 200 - 9);
    EXPECT_EQ(res.x1, 200);
    EXPECT_EQ(res.y1, 100 - 19 + 1 + 19);
    // A null rectangle paints nothing.
    ClearScreen();
    TxtPainterRect(nullptr, 0, U"AB", ClrWhite, 0);
    EXPECT_EQ(CountLit(), 0);
}

TEST_F(TextTest, PainterHighlightPrefixTabAndBlend)
{
    const CRct r = {10, 10, 200, 40};
    // A background that is neither black nor one of the text colours shows whether pixels were
    // left alone or overwritten.
    FillScreen(0x000080);
    // Third character highlighted: its whole cell gets bColor, the glyph the
    // complement of fColor; the others blend against the screen.
    const uint32_t flags = GUI_TA_L_TOP | GUI_TA_MakeReverse(2, 1);
    TxtPainterRect(&r, flags, U"123", 0xF8F800, 0x00F800);
    const int x3 = 10 + 2 * 9;
    int bg = 0, fg = 0, other = 0;
    for (int y = 11; y < 29; ++y)  // the line starts one below the top
        for (int x = x3; x < x3 + 9; ++x) {
            const IRGB p = FrameBuffer.pDraw[y][x];
            bg += p == 0x00F800;
            // The complement of 0xF8F800 is 0x0707FF; the mask drops the top byte that ~ sets.
            fg += p == (~0xF8F800u & 0xFFFFFF);
            other += p == 0x000080;
        }
    // The cell has 9 x 18 = 162 pixels. Lower bounds are used because blended edge pixels match
    // neither colour, but no screen colour may remain.
    EXPECT_GT(bg, 50);
    EXPECT_GT(fg, 3);
    EXPECT_EQ(other, 0);
    int yellow = 0;
    for (int y = 10; y < 28; ++y)
        for (int x = 10; x < 28; ++x)
            yellow += FrameBuffer.pDraw[y][x] == 0xF8F800;
    EXPECT_GT(yellow, 5);
    EXPECT_EQ(FrameBuffer.pDraw[10][10], 0x000080u);  // uncovered pixels stay

    // The start position sits at bit 16 and the count at bit 24. A count of 130 is 128 + 2: the
    // 128 comes out as GUI_TA_Over and 2 stays as the count.
    EXPECT_EQ(GUI_TA_MakeReverse(3, 2), (3u << 16) | (2u << 24));
    EXPECT_EQ(GUI_TA_MakeReverse(3, 130), (3u << 16) | (2u << 24) | GUI_TA_Over);

    // "«" prefix, and a tab advances 38 pixels.
    const CRct* res = TxtPainterRect(&r, GUI_TA_L_TOP | GUI_TA_Over, U"1", ClrWhite, 0);
    // The rectangle starts after the prefix, so x0 is moved by the width of "«".
    EXPECT_EQ(res->x0, 10 + GetCharWidth(&FONT_LIB, 0xAB));
    res = TxtPainterRect(&r, GUI_TA_L_TOP, U"1\t2", ClrWhite, 0);
    EXPECT_EQ(res->x1, 10 + 9 + 38 + 9);
}

TEST_F(TextTest, BoundingRect)
{
    const CRct r = {0, 0, 200, 100};
    const CRct b = TxtPainterBoundingRect(&r, 0, U"00\n0");
    // The line gap is 171 / 8 = 21 in whole numbers, so the box is 34 by 40 and, centred on 100,
    // 50, runs from 83, 30 to 117, 70.
    const int width = 18 + 16, height = 171 / 8 + 19;
    EXPECT_EQ(b.x0, 100 - width / 2);
    EXPECT_EQ(b.x1, 100 + width / 2);
    EXPECT_EQ(b.y0, 50 - height / 2);
    EXPECT_EQ(b.y1, 50 + height / 2);
}

TEST_F(TextTest, Strtwcs)
{
    EXPECT_EQ(S(strtwcs("1.000 kHz")), U"1.000 kHz");
    // The byte must be widened as unsigned; sign extension would turn 0xB5 into a huge code.
    EXPECT_EQ(S(strtwcs("\xB5")), std::u32string(1, 0xB5));  // one character per byte
    EXPECT_EQ(S(strtwcs(nullptr)), U"");
    std::string big(5000, 'x');
    EXPECT_EQ(S(strtwcs(big.c_str())).size(), size_t(STRTWCS_MAX));
}

// Names from media are UTF-8: each character one UI character, and a
// visible stand-in for what cannot be drawn.
TEST_F(TextTest, Utf8Names)
{
    const std::u32string q(1, NAME_STAND_IN);
    EXPECT_EQ(S(strtwcsUtf8("\xE6\xB3\xA2\xE5\xBD\xA2.csv")), U"\u6CE2\u5F62.csv");
    EXPECT_EQ(S(strtwcsUtf8("\xC2\xB5s")), U"\u00B5s");  // a glyph of the font outside ASCII
    const struct {
        const char* bytes;
        std::u32string shown;
    } cases[] = {
        {"a\xF0\x9F\x98\x80" "b", U"a" + q + U"b"},  // a character without a glyph
        {"\xE6\xB3", q + q},                        // cut short
        {"\x80" "x", q + U"x"},                       // a stray continuation byte
        {"\xC0\xAF", q + q},                        // an overlong "/"
        {"\xED\xA0\x80", q + q + q},                // a surrogate
        {"tab\there", U"tab" + q + U"here"},          // a control character
    };
    for (const auto& c : cases)
        EXPECT_EQ(S(strtwcsUtf8(c.bytes)), c.shown) << c.bytes;
    EXPECT_EQ(S(strtwcsUtf8(nullptr)), U"");
    const std::string big(5000, 'x');
    EXPECT_EQ(S(strtwcsUtf8(big.c_str())).size(), size_t(STRTWCS_MAX));
}

TEST_F(TextTest, TextSceneMatchesReference)
{
    FillScreen(0x101828);
    Fill_Rect(0, 0, 480, 30, 0x303848);
    const CRct title = {4, 0, 476, 30};
    TxtPainterRect(&title, GUI_TA_L_VC, U"KRV5020A  CH1 Sine 1.000 000kHz", ClrYellow, 0);
    int y = 34;
    for (uint8_t lang = 0; lang < 3; ++lang) {
        SysRunParam.Language = lang;
        const CRct r = {8, static_cast<int16_t>(y), 472, static_cast<int16_t>(y + 74)};
        TxtPainterRect(&r, GUI_TA_L_TOP, GetText(TI_Square_Help), ClrWhite, 0);
        // The blocks start at rows 34, 126 and 192; the English one is given more height than the
        // two Chinese ones.
        y += lang == 0 ? 92 : 66;
    }
    DumpScene("text");
    // The hash covers the drawn picture, so a change to wrapping, blending or the help text used
    // here alters it as well.
    EXPECT_EQ(DrawHash(), 0xb8ca0d3781b832bbull);  // changes when the font is regenerated
}
