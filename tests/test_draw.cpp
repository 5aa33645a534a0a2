// Drawing primitives and the screen layout, pixel by pixel.
#include "LCD/GuiDraw.h"
#include "LCD/Layout.h"
#include "tests/ScreenTest.h"

#include <functional>

// Adds nothing to ScreenFixture; the derived class only gives these tests a suite name of their
// own.
class DrawTest : public ScreenFixture {};

// One drawing call and the window of the screen read back after it. The window starts at (x0, y0)
// and is w by h pixels, so expect holds h rows of w characters. Most windows are larger than the
// shape, so a pixel drawn too far shows up as a wrong '#'.
struct DrawCase {
    const char* name;
    std::function<void()> draw;
    int x0, y0, w, h;
    const char* expect;  // rows separated by '|'
};

// Pins down which end pixels belong to a shape, since the layout code relies on rectangles and
// lines meeting exactly.
TEST_F(DrawTest, PrimitivesPixelExact)
{
    const IRGB c = ClrWhite;
    // End points differ by primitive. Horizontal and vertical lines include both ends:
    // DrawHline(5, 2, 0) lights x 2 to 5. Drawline leaves out one end, and the same one in either
    // direction: (0,0)-(4,2) lights x 0 to 3 whether drawn forwards or backwards. Fill_Rect and
    // DrawRoundRect stop before x1 and y1, so a fill to (2,2) covers 2 by 2 pixels. DrawDotVLine
    // takes its x between the two y values.
    const DrawCase cases[] = {
        {"hline reversed ends", [&] { DrawHline(5, 2, 0, c); }, 0, 0, 7, 1, "..####."},
        {"vline", [&] { DrawVline(1, 3, 1, c); }, 0, 0, 3, 4, "...|.#.|.#.|.#."},
        {"line (0,0)-(4,2)", [&] { Drawline(0, 0, 4, 2, c); }, 0, 0, 5, 3, "##...|..##.|....."},
        {"line drawn backwards", [&] { Drawline(4, 2, 0, 0, c); }, 0, 0, 5, 3, "##...|..##.|....."},
        {"steep line", [&] { Drawline(0, 0, 2, 4, c); }, 0, 0, 3, 5, "#..|#..|.#.|.#.|..."},
        {"line up-right", [&] { Drawline(0, 2, 4, 0, c); }, 0, 0, 5, 3, ".....|..##.|##..."},
        {"fill (0,0)-(2,2)", [&] { Fill_Rect(0, 0, 2, 2, c); }, 0, 0, 3, 3, "##.|##.|..."},
        {"dotted vline", [&] { DrawDotVLine(6, 0, 0, c); }, 0, 0, 1, 7, ".|#|.|#|.|#|."},
        {"dashed hline", [&] { DrawHlineStyle(9, 0, 0, 4, 2, c, ClrRed); }, 0, 0, 10, 1,
         "##..##..##"},
        {"chamfered frame", [&] { DrawRoundRect(0, 0, 8, 6, c, 2); }, 0, 0, 8, 6,
         "..####..|.#....#.|#......#|#......#|.#....#.|..####.."},
        {"circle r=2", [&] { DrawCircle(3, 3, 2, c); }, 0, 0, 7, 7,
         ".......|..###..|.#...#.|.#...#.|.#...#.|..###..|......."},
        {"disc r=2", [&] { FillCircle(3, 3, 2, c); }, 0, 0, 7, 7,
         ".......|..###..|.#####.|.#####.|.#####.|..###..|......."},
        {"ground", [&] { DrawGround(0, 0, c); }, 0, 0, 17, 10,
         "############.....|...........#.....|...........#.....|......###########|"
         ".................|.................|.......#########.|.................|"
         ".................|........#######.."},
    };
    for (const DrawCase& k : cases) {
        // Without a fresh screen the previous case's pixels would show in this window, as nearly
        // all windows start at (0, 0).
        ClearScreen();
        k.draw();
        EXPECT_EQ(Ascii(k.x0, k.y0, k.w, k.h), k.expect) << k.name;
    }
}

TEST_F(DrawTest, EveryWriteIsClippedToTheScreen)
{
    // Each call with the box its shape spans (inclusive; it may leave the
    // screen): after it, nothing outside the box's on-screen part has changed.
    // A write at x = 480 would land in column 0 of the next row, so the boxes
    // crossing the right edge leave column 0 out.
    struct Case {
        // Shown by SCOPED_TRACE, so a failure inside the pixel loops can be tied to its case.
        const char* name;
        std::function<void()> draw;
        int x0, y0, x1, y1;
        // Guards against a primitive that passes the box check by drawing nothing at all, and
        // against one that draws when it should not.
        bool draws;  // something of the shape is on the screen
    };
    const IRGB c = ClrWhite;
    // The boxes are inclusive, so shapes that stop before x1 and y1 have a box one smaller:
    // Fill_Rect to 1000 has 999. Two cases expect no pixels although their boxes overlap the
    // screen: the frame around it, whose four sides all lie outside, and the dashes with a cycle
    // of 0 on row 271, which must return without drawing.
    const Case cases[] = {
        {"hline above", [&] { DrawHline(-100, 1000, -1, c); }, -100, -1, 1000, -1, false},
        {"hline below", [&] { DrawHline(-100, 1000, 272, c); }, -100, 272, 1000, 272, false},
        {"hline over the right edge", [&] { DrawHline(470, 1000, 100, c); }, 470, 100, 1000, 100, true},
        {"vline right of the screen", [&] { DrawVline(480, -5, 500, c); }, 480, -5, 480, 500, false},
        {"pixel right of the screen", [&] { SetPixel(480, 100, c); }, 480, 100, 480, 100, false},
        {"pixel below the screen", [&] { SetPixel(0, 272, c); }, 0, 272, 0, 272, false},
        {"line across", [&] { Drawline(-50, -50, 600, 400, c); }, -50, -50, 600, 400, true},
        {"line over the right edge", [&] { Drawline(400, 10, 600, 60, c); }, 400, 10, 600, 60, true},
        {"steep line over the right edge", [&] { Drawline(470, 10, 490, 200, c); }, 470, 10, 490, 200, true},
        {"fill across", [&] { Fill_Rect(-10, -10, 1000, 1000, c); }, -10, -10, 999, 999, true},
        {"fill over the right edge", [&] { Fill_Rect(470, 10, 500, 20, c); }, 470, 10, 499, 19, true},
        {"circle across", [&] { DrawCircle(0, 0, 300, c); }, -300, -300, 300, 300, true},
        {"circle over the right edge", [&] { DrawCircle(470, 100, 20, c); }, 450, 80, 490, 120, true},
        {"disc over the corner", [&] { FillCircle(479, 271, 40, c); }, 439, 231, 519, 311, true},
        {"disc over the right edge", [&] { FillCircle(470, 100, 20, c); }, 450, 80, 490, 120, true},
        {"frame around the screen", [&] { DrawRoundRect(-20, -20, 600, 400, c, 5); }, -20, -20, 599, 399, false},
        {"frame over the right edge", [&] { DrawRoundRect(400, 50, 600, 100, c, 5); }, 400, 50, 599, 99, true},
        {"bar over the corner",
         [&] { DrawProgBar(400, 250, 700, 400, ClrSilver, ClrGreenYellow, 4, 100); }, 400, 250, 699, 399,
         true},
        {"ground over the corner", [&] { DrawGround(475, 268, c); }, 475, 268, 491, 277, true},
        {"ground over the right edge", [&] { DrawGround(470, 100, c); }, 470, 100, 486, 109, true},
        {"vertical arrows at the right edge", [&] { DrawArrowsVertical(0, 300, 479, c); }, 474, 0, 484, 300,
         true},
        {"horizontal arrows across", [&] { DrawArrowsHorizontal(-30, 500, 0, c); }, -30, -5, 500, 5, true},
        {"right arrow over the right edge", [&] { DrawArrowsRight(485, 100, c); }, 475, 95, 485, 105, true},
        {"arrow down over the bottom", [&] { DrawArrowDown(260, 270, 2, c); }, -2, 260, 7, 276, true},
        {"dotted vline right of the screen", [&] { DrawDotVLine(0, 480, 200, c); }, 480, 0, 480, 200, false},
        {"dashes without a cycle", [&] { DrawHlineStyle(-5, 600, 271, 0, 2, c, 0); }, -5, 271, 600, 271, false},
        {"dashes over the right edge", [&] { DrawHlineStyle(400, 600, 100, 4, 2, c, 0); }, 400, 100, 600, 100,
         true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Red is used by none of the shapes, so black pixels count as changes too. On a cleared
        // screen the black inside of the progress bar could not be told from untouched background.
        FillScreen(ClrRed);
        k.draw();  // ASan catches a write past the buffer's end
        int changed = 0, outside = 0;
        for (int y = 0; y < LCD_HIGH; ++y)
            for (int x = 0; x < LCD_WIDTH; ++x)
                if (FrameBuffer.pDraw[y][x] != ClrRed) {
                    ++changed;
                    // The increment sits behind the && and so runs just for pixels outside the
                    // box. Its old value is 0 for the first of them, which is the one reported;
                    // the rest are counted without flooding the log.
                    if ((x < k.x0 || x > k.x1 || y < k.y0 || y > k.y1) && outside++ == 0)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") outside the shape";
                }
        EXPECT_EQ(outside, 0);
        // For a shape wholly off the screen this asks for an untouched buffer, which is stricter
        // than the box check alone.
        EXPECT_EQ(changed > 0, k.draws);
    }
    // The in-screen part is drawn up to the edge.
    ClearScreen();
    // Clipping must cut the line, not drop it: of x -100 to 3, columns 0 to 3 remain, the end
    // included.
    DrawHline(-100, 3, 0, ClrWhite);
    EXPECT_EQ(Ascii(0, 0, 5, 1), "####.");
    // Columns 0 and 1 and rows 270 and 271 remain, as x1 = 2 is not filled and the screen ends at
    // row 271.
    Fill_Rect(-10, 270, 2, 1000, ClrWhite);
    EXPECT_EQ(Ascii(0, 270, 3, 2), "##.|##.");
    ClearScreen();
    // The dash pattern counts from the line's start at 470: with a cycle of 4 and 2 lit, columns
    // 470, 471, 474, 475, 478 and 479 are set. The last column on the screen is thus lit.
    DrawHlineStyle(470, 600, 10, 4, 2, ClrWhite, 0);
    EXPECT_EQ(Ascii(470, 10, 10, 1), "##..##..##");
    // The rightmost point is 470 + 9 = 479, the last column, so clipping one pixel too early would
    // fail here.
    DrawCircle(470, 100, 9, ClrWhite);
    EXPECT_EQ(Ascii(479, 100, 1, 1), "#");
}

// Fills the bar at several percentages and finds the right end of the fill on one row halfway
// down.
TEST_F(DrawTest, ProgressBar)
{
    // corner 4: ring 2 px thick; interior x 102 .. 197, y 102 .. 117.
    struct {
        // This bar is 100 px wide, so a percent is one column and the last filled one is 197 -
        // (100 - progress). 50 gives 147 and 5 gives 102, the first interior column; 4 gives 101,
        // which lies under the ring, so nothing is filled.
        int progress;
        int lastFilled;  // -1: none
    } cases[] = {{0, -1}, {4, -1}, {5, 102}, {50, 197 - 50}, {100, 197}};
    for (const auto& k : cases) {
        // A red ground tells pixels the bar leaves alone, such as the cut corners, from the black
        // it paints in the unfilled part.
        FillScreen(ClrRed);
        DrawProgBar(100, 100, 200, 120, ClrSilver, ClrGreenYellow, 4, k.progress);
        int last = -1;
        for (int x = 102; x < 198; ++x)
            if (FrameBuffer.pDraw[110][x] == ClrGreenYellow)
                last = x;
        EXPECT_EQ(last, k.lastFilled) << k.progress;
        // The last interior column turns green at 100 only; below that it must be painted black,
        // not left red.
        EXPECT_EQ(FrameBuffer.pDraw[110][197], k.progress == 100 ? ClrGreenYellow : ClrBlack);
        // x = 104 is just past the 4 px corner, where the top edge runs straight; rows 100 and 101
        // show its two pixels of thickness.
        EXPECT_EQ(FrameBuffer.pDraw[100][104], ClrSilver);
        EXPECT_EQ(FrameBuffer.pDraw[101][104], ClrSilver);
        EXPECT_EQ(FrameBuffer.pDraw[110][100], ClrSilver);
        // The right edge is at 199 because x1 = 200 is not part of the bar.
        EXPECT_EQ(FrameBuffer.pDraw[110][199], ClrSilver);
        EXPECT_EQ(FrameBuffer.pDraw[100][100], ClrRed);  // chamfer
        EXPECT_EQ(FrameBuffer.pDraw[120][110], ClrRed);  // outside
    }
}

TEST_F(DrawTest, PageDots)
{
    const CRct r = {0, 0, 40, 10};
    // Radius 2 and gap 3 give a pitch of 2 * 2 + 3 = 7. Each dot is 5 pixels wide, so three of
    // them end at column 14 + 5 - 1 = 18 and the window of 19 holds them all.
    DrawPageNumMark(&r, 0x01 | 0x08, 0, 0, 2, 3, 9, 3, ClrWhite);  // cur past the end: last
    // Dots of diameter 4 + 1 at x 0, 7, 14; the third filled.
    EXPECT_EQ(Ascii(0, 0, 19, 5),
              ".###....###....###.|#...#..#...#..#####|#...#..#...#..#####|"
              "#...#..#...#..#####|.###....###....###.");
    // Vertical, right-aligned with a margin, bottom-aligned: the dots end at
    // y1 - Margin, the first one filled.
    ClearScreen();
    const CRct col = {0, 0, 20, 40};
    // With a gap of 1 the pitch is 5, equal to a dot's height in pixels, so the two dots touch:
    // rows 29 to 33 and 34 to 38.
    DrawPageNumMark(&col, 0, 1, 2, 2, 1, 0, 2, ClrWhite);
    // L = 2 * 2 * 2 + 1 = 9: top y = 40 - 9 - 2 = 29, left x = 20 - 2 - 4 = 14.
    EXPECT_EQ(Ascii(14, 29, 5, 10), ".###.|#####|#####|#####|.###.|.###.|#...#|#...#|#...#|.###.");
}

TEST_F(DrawTest, ArrowScenesMatchReference)
{
    // Hash references of composed indicator scenes (regenerate by printing
    // DrawHash() after checking the scene as an image).
    ClearScreen();
    DrawArrowsHorizontal(50, 150, 40, ClrYellow);
    DrawArrowsHorizontal(200, 210, 40, ClrYellow);
    DrawArrowsVertical(60, 160, 300, ClrCyan);
    DrawArrowsVertical(200, 205, 300, ClrCyan);
    DrawArrowDown(100, 120, 400, ClrWhite);
    DrawGround(20, 200, 0x505050);
    DumpScene("arrows");
    // The count and the single pixels below help to locate a difference that the hash can only
    // report. FrameBuffer.pDraw is indexed by row first, so [40][100] is x = 100, y = 40.
    EXPECT_EQ(CountLit(), 466);
    EXPECT_EQ(DrawHash(), 0xe8d2d4e684e1ba8bull);
    EXPECT_EQ(FrameBuffer.pDraw[40][100], ClrYellow);
    EXPECT_EQ(FrameBuffer.pDraw[35][50], ClrYellow);   // bar of the left arrow
    EXPECT_EQ(FrameBuffer.pDraw[40][60], ClrYellow);
    EXPECT_EQ(FrameBuffer.pDraw[126][400], ClrWhite);  // 6 below the lower end

    // No length (an offset or phase of 0): the bar alone, not two arrows.
    ClearScreen();
    // The bar reaches 5 pixels to either side of x = 50, columns 45 to 55; the window is one pixel
    // larger all round to show that nothing else is near it.
    DrawArrowsVertical(100, 100, 50, ClrWhite);
    EXPECT_EQ(Ascii(44, 99, 13, 3), ".............|.###########.|.............");
    ClearScreen();
    DrawArrowsHorizontal(50, 50, 100, ClrWhite);
    // Counts the whole screen: the 11 pixels of the bar, rows 95 to 105, are all there is.
    EXPECT_EQ(CountLit(), 11);
    EXPECT_EQ(Ascii(49, 95, 3, 11), std::string(".#.|.#.|.#.|.#.|.#.|.#.|.#.|.#.|.#.|.#.|.#."));
}

// Checks the fixed screen geometry, including indexes past the last key or row, which wrap instead
// of reading outside the tables.
TEST_F(DrawTest, LayoutGetters)
{
    struct {
        const char* name;
        // The getters share one signature, so the table can hold them as plain function pointers;
        // arg is an index or, for the status line, the menu type.
        CRct* (*get)(int);
        int arg;
        CRct expect;
    } cases[] = {
        {"bottom key 0", GetRcetHButton, 0, {3, 228, 82, 268}},
        {"bottom key 7", GetRcetHButton, 7, {82, 228, 161, 268}},
        {"bottom key -1 as byte", GetRcetHButton, -1, {3 + 79 * 3, 228, 82 + 79 * 3, 268}},
        {"side key 5", GetRcetVButton, 5, {398, 59, 476, 111}},
        {"side key 3", GetRcetVButton, 3, {398, 171, 476, 223}},
        {"param row 2", GetRctParamNormal, 2, {9, 101, 232, 122}},
        {"param row 6", GetRctParamNormal, 6, {9, 53, 232, 74}},
        {"large row 1", GetRctParamLarge, 1, {10, 77, 388, 98}},
        {"status line", GetRctImgStatus, 0, {9, 197, 232, 218}},
        {"status line large", GetRctImgStatus, MENU_TYPE_LARGE_PARAM, {10, 197, 388, 218}},
    };
    for (const auto& k : cases) {
        // Copies the rectangle at once, so the four comparisons do not depend on storage the
        // getter may share with other calls.
        const CRct r = *k.get(k.arg);
        EXPECT_EQ(r.x0, k.expect.x0) << k.name;
        EXPECT_EQ(r.y0, k.expect.y0) << k.name;
        EXPECT_EQ(r.x1, k.expect.x1) << k.name;
        EXPECT_EQ(r.y1, k.expect.y1) << k.name;
    }
    // The menu type picks the column width: the large layout runs to x 388, the normal one to 232.
    EXPECT_EQ(GetRctParam(1, MENU_TYPE_LARGE_PARAM)->x1, 388);
    EXPECT_EQ(GetRctParam(1, 0)->x1, 232);
    EXPECT_EQ(GetRctStatusBar(), &gTempRect);
    EXPECT_EQ(GetRctTip()->x1, 374);
    EXPECT_EQ(GetRctParamMax()->y1, 203);
    EXPECT_EQ(GetRctHmncFreq()->y0, 164);
    EXPECT_EQ(GetRctParamAll()->y1, 223);
    EXPECT_EQ(GetRctWave()->y1, 223);
    // SetRctWave changes state that outlives the call, so it is set back to 0 below and later
    // tests find the full-height wave area.
    SetRctWave(1);
    EXPECT_EQ(GetRctWave()->y1, 170);
    SetRctWave(0);
    EXPECT_EQ(GetRctWave()->y1, 223);
    EXPECT_EQ(SeparatorLinePint()->P2.y, 221);
    CRct m = {1, 2, 3, 4};
    // Both corners move by the same offset: x0 becomes 1 + 10 = 11 and y1 becomes 4 - 1 = 3.
    RectMove(&m, 10, -1);
    EXPECT_EQ(m.x0, 11);
    EXPECT_EQ(m.y1, 3);
    // A null rectangle must be ignored; the check is simply that the call returns.
    RectMove(nullptr, 1, 1);
    EXPECT_EQ(GetChCheckedColor(0), 0xF8F800u);
    EXPECT_EQ(GetChCheckedColor(1), 0x00F8F8u);
    EXPECT_EQ(GetChCheckedColor(2), 0xF8F8F8u);
    EXPECT_EQ(GetBaseWaveColor(1), 0x00F8F8u);
    EXPECT_EQ(GetModeWaveColor(0), 0xF8F800u);
    // Each component keeps its upper five bits: 0xFF becomes 0xF8, 0x7F becomes 0x78 and 0x01
    // becomes 0. Colours compared with the frame buffer need this form, as the constants here have
    // it.
    EXPECT_EQ(MakeRGB(0xFF, 0x7F, 0x01), 0xF87800u);
    EXPECT_EQ(ClrGreenYellow, 0xA8F828u);
}
