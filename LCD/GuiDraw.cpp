// Drawing primitives over the draw buffer, clipped to the screen.
#include "LCD/GuiDraw.h"

#include <algorithm>
#include <cstdlib>

// Draws lines, frames, circles and arrows by writing pixels into the rows of FrameBuffer.pDraw.
// Larger shapes are built from DrawHline, DrawVline, Drawline, SetPixel and Fill_Rect, which do
// the clipping, so a shape partly off the screen keeps its visible part. Pixels are opaque, so a
// later call covers an earlier one. Straight lines include both ends, a sloped Drawline leaves one
// out, and Fill_Rect and DrawRoundRect stop one short of x1 and y1; the arrow coordinates depend
// on this.
IRGB GetBaseWaveColor(int ch) { return ch > 0 ? ClrCyan : ClrYellow; }
IRGB GetModeWaveColor(int ch) { return ch > 0 ? ClrCyan : ClrYellow; }

static inline bool OnScreen(int x, int y)
{
    return x >= 0 && x < LCD_WIDTH && y >= 0 && y < LCD_HIGH;
}

void SetPixel(int x, int y, IRGB Color)
{
    if (OnScreen(x, y))
        FrameBuffer.pDraw[y][x] = Color;
}

IRGB GetPixel(int x, int y)
{
    return OnScreen(x, y) ? FrameBuffer.pDraw[y][x] : 0;
}

void DrawHline(int X1, int X2, int Y, IRGB Color)
{
    if (Y < 0 || Y >= LCD_HIGH)
        return;
    int lo = X1 < X2 ? X1 : X2, hi = X1 < X2 ? X2 : X1;
    // Lines wholly outside must leave before the clamp, which would pull both ends to the nearest
    // edge: columns -9 to -3 would become a dot in column 0.
    if (hi < 0 || lo >= LCD_WIDTH)
        return;
    lo = std::clamp(lo, 0, LCD_WIDTH - 1);
    hi = std::clamp(hi, 0, LCD_WIDTH - 1);
    IRGB* row = FrameBuffer.pDraw[Y];
    for (int x = lo; x <= hi; ++x)
        row[x] = Color;
}

void DrawVline(int X, int Y1, int Y2, IRGB Color)
{
    if (X < 0 || X >= LCD_WIDTH)
        return;
    int lo = Y1 < Y2 ? Y1 : Y2, hi = Y1 < Y2 ? Y2 : Y1;
    if (hi < 0 || lo >= LCD_HIGH)
        return;
    lo = std::clamp(lo, 0, LCD_HIGH - 1);
    hi = std::clamp(hi, 0, LCD_HIGH - 1);
    for (int y = lo; y <= hi; ++y)
        FrameBuffer.pDraw[y][X] = Color;
}

void DrawDotVLine(int ystart, int x0, int yend, IRGB Color)
{
    const int lo = ystart < yend ? ystart : yend, hi = ystart < yend ? yend : ystart;
    // Both ends stay blank: for 10 to 16 the rows drawn are 11, 13 and 15.
    for (int y = lo + 1; y < hi; y += 2)
        SetPixel(x0, y, Color);
}

void DrawHlineStyle(int X1, int X2, int Y, int cyc, int Gap, IRGB Color1, IRGB)
{
    if (cyc <= 0)
        return;
    const int lo = X1 < X2 ? X1 : X2, hi = X1 < X2 ? X2 : X1;
    // The pattern counts from lo, not from the screen edge, so clipping doesn't shift it. Gap is
    // the number of columns painted per cycle: cyc 5 and Gap 1 paint lo, lo + 5, lo + 10.
    for (int x = lo; x <= hi; ++x)
        if ((x - lo) % cyc < Gap)
            SetPixel(x, Y, Color1);
}

void Drawline(int X1, int Y1, int X2, int Y2, IRGB Color)
{
    if (Y1 == Y2) {
        DrawHline(X1, X2, Y1, Color);
        return;
    }
    if (X1 == X2) {
        DrawVline(X1, Y1, Y2, Color);
        return;
    }
    const int dx = X2 - X1, dy = Y2 - Y1;
    // Stepping along the longer axis leaves no holes, and d can't be 0 here. The walk starts at
    // the smaller coordinate on that axis and stops before the larger: (0, 0) to (4, 2) sets (0,
    // 0), (1, 0), (2, 1), (3, 1), in whichever order the ends are given.
    if (std::abs(dx) >= std::abs(dy)) {
        const int d = std::abs(dx);
        const int sx = dx > 0 ? X1 : X2, sy = dx > 0 ? Y1 : Y2;
        const int diff = dx > 0 ? dy : -dy;
        for (int i = 0; i < d; ++i)
            SetPixel(sx + i, sy + i * diff / d, Color);
    } else {
        const int d = std::abs(dy);
        const int sy = dy > 0 ? Y1 : Y2, sx = dy > 0 ? X1 : X2;
        const int diff = dy > 0 ? dx : -dx;
        for (int i = 0; i < d; ++i)
            SetPixel(sx + i * diff / d, sy + i, Color);
    }
}

void Fill_Rect(int x0, int y0, int x1, int y1, IRGB Color)
{
    // Clamped to the full width and height, not one less, because x1 and y1 are exclusive.
    // Reversed corners aren't swapped; the loops just don't run.
    x0 = std::clamp(x0, 0, LCD_WIDTH);
    x1 = std::clamp(x1, 0, LCD_WIDTH);
    y0 = std::clamp(y0, 0, LCD_HIGH);
    y1 = std::clamp(y1, 0, LCD_HIGH);
    for (int y = y0; y < y1; ++y) {
        IRGB* row = FrameBuffer.pDraw[y];
        for (int x = x0; x < x1; ++x)
            row[x] = Color;
    }
}

void DrawRoundRect(int x0, int y0, int x1, int y1, IRGB color, int corner)
{
    const int c = corner;
    DrawHline(x0 + c, x1 - c - 1, y0, color);
    DrawHline(x0 + c, x1 - c - 1, y1 - 1, color);
    DrawVline(x0, y0 + c, y1 - c - 1, color);
    DrawVline(x1 - 1, y0 + c, y1 - c - 1, color);
    // For corner 3 the top edge starts at x0 + 3 and the left one at y0 + 3; (x0 + 2, y0 + 1) and
    // (x0 + 1, y0 + 2) join them.
    for (int i = 1; i < c; ++i) {
        SetPixel(x0 + c - i, y0 + i, color);
        SetPixel(x1 - c - 1 + i, y0 + i, color);
        SetPixel(x1 - c - 1 + i, y1 - 1 - i, color);
        SetPixel(x0 + c - i, y1 - 1 - i, color);
    }
}

void DrawRoundRectEx(const CRct* pRect, IRGB color, int corner)
{
    if (pRect)
        DrawRoundRect(pRect->x0, pRect->y0, pRect->x1, pRect->y1, color, corner);
}

void DrawProgBar(int x0, int y0, int x1, int y1, IRGB color, IRGB fillcolor, int corner,
                 int progress)
{
    const int c = corner, h = (corner + 1) / 2;
    Fill_Rect(x0 + h, y0 + h, x1 - h, y1 - h, ClrBlack);
    // At 100 the fill ends at x1 - h, flush with the black interior; at 0 its right end doesn't
    // pass its start, so nothing is painted.
    Fill_Rect(x0 + h, y0 + h, x0 - h + progress * (x1 - x0) / 100, y1 - h, fillcolor);
    // The border is h pixels thick, and each step inwards lengthens the lines at both ends, which
    // bevels the corners: with corner 4, rows y0 and y0 + 1 start at x0 + 4 and x0 + 3.
    for (int i = 0; i < h; ++i) {
        DrawHline(x0 + c - i, x1 - c + i, y0 + i, color);
        DrawHline(x0 + c - i, x1 - c + i, y1 - i - 1, color);
        DrawVline(x0 + i, y0 + c - i, y1 - c + i, color);
        DrawVline(x1 - i - 1, y0 + c - i, y1 - c + i, color);
    }
}

void DrawCircle(int x, int y, int r, IRGB color)
{
    // Integer midpoint method: the sign of d decides whether b stays or drops by one, and one
    // eighth of the circle is mirrored into the rest. Radius 3 gives the offsets (0, 3), (1, 3)
    // and (2, 2).
    int a = 0, b = r, d = 3 - 2 * r;
    while (b >= a) {
        SetPixel(x + a, y + b, color);
        SetPixel(x - a, y + b, color);
        SetPixel(x + a, y - b, color);
        SetPixel(x - a, y - b, color);
        SetPixel(x + b, y + a, color);
        SetPixel(x - b, y + a, color);
        SetPixel(x + b, y - a, color);
        SetPixel(x - b, y - a, color);
        if (d < 0) {
            d += 4 * a + 6;
        } else {
            d += 4 * (a - b) + 10;
            --b;
        }
        ++a;
    }
}

void FillCircle(int x, int y, int r, IRGB color)
{
    // Same walk as DrawCircle, so disc and ring share their outline.
    int a = 0, b = r, d = 3 - 2 * r;
    while (b >= a) {
        DrawHline(x - a, x + a, y + b, color);
        DrawHline(x - a, x + a, y - b, color);
        DrawHline(x - b, x + b, y + a, color);
        DrawHline(x - b, x + b, y - a, color);
        if (d < 0) {
            d += 4 * a + 6;
        } else {
            d += 4 * (a - b) + 10;
            --b;
        }
        ++a;
    }
}

void DrawPageNumMark(const CRct* pRect, int DispType, int IsVertical, int Margin, int r, int gap,
                     int cur, int total, IRGB color)
{
    if (!pRect || total <= 0)
        return;
    const int x0 = pRect->x0, y0 = pRect->y0, x1 = pRect->x1, y1 = pRect->y1;
    const int L = 2 * r * total + gap * (total - 1);
    int x, y;
    if (IsVertical) {
        // The first matching bit wins, so 0x08 beats 0x10, and 0x01 beats 0x02. Margin plays no
        // part in the centred cases, nor at the top of a vertical row.
        y = (DispType & 0x08) ? y0 : (DispType & 0x10) ? (y0 + y1 - L) / 2 : y1 - L - Margin;
        x = (DispType & 0x01) ? x0 + Margin : (DispType & 0x02) ? (x0 + x1 - 2 * r) / 2
                                                                 : x1 - Margin - 2 * r;
    } else {
        y = (DispType & 0x08) ? y0 + Margin : (DispType & 0x10) ? (y0 + y1 - 2 * r) / 2
                                                                 : y1 - Margin - 2 * r;
        x = (DispType & 0x01) ? x0 + Margin : (DispType & 0x02) ? (x0 + x1 - L) / 2
                                                                 : x1 - L - Margin;
    }
    // Past the end marks the last dot; a negative cur marks none.
    if (cur >= total)
        cur = total - 1;
    for (int i = 0; i < total; ++i) {
        if (i == cur)
            FillCircle(x + r, y + r, r, color);
        else
            DrawCircle(x + r, y + r, r, color);
        if (IsVertical)
            y += 2 * r + gap;
        else
            x += 2 * r + gap;
    }
}

void DrawArrowsUp(int x, int y, IRGB color)
{
    DrawHline(x - 5, x + 5, y, color);
    DrawVline(x, y - 10, y, color);
    // Drawline leaves out its right-hand end, so x + 1 here and x + 5 below lie one column beyond
    // the strokes. They meet at (x, y - 1): the head points down at the bar from above.
    Drawline(x - 4, y - 5, x + 1, y, color);
    Drawline(x + 5, y - 6, x, y - 1, color);
}

void DrawArrowsDown(int x, int y, IRGB color)
{
    DrawHline(x - 5, x + 5, y, color);
    DrawVline(x, y, y + 10, color);
    Drawline(x - 4, y + 5, x + 1, y, color);
    Drawline(x + 5, y + 6, x, y + 1, color);
}

void DrawArrowsLeft(int x, int y, IRGB color)
{
    DrawVline(x, y - 5, y + 5, color);
    DrawHline(x, x + 10, y, color);
    Drawline(x + 6, y + 5, x + 2, y + 1, color);
    Drawline(x + 6, y - 5, x + 1, y, color);
}

void DrawArrowsRight(int x, int y, IRGB color)
{
    DrawVline(x, y - 5, y + 5, color);
    DrawHline(x - 10, x, y, color);
    Drawline(x - 5, y + 4, x, y - 1, color);
    Drawline(x - 5, y - 4, x, y + 1, color);
}

void DrawArrowsHorizontal(int x1, int x2, int y, IRGB color)
{
    const int lo = x1 < x2 ? x1 : x2, hi = x1 < x2 ? x2 : x1;
    if (lo == hi) {  // no length: the bar alone, not two arrows crossed
        DrawVline(lo, y - 5, y + 5, color);
    } else if (hi - lo >= 16) {
        // Bars at least 16 apart hold both arrows between them, heads outward: for 100 and 116 the
        // heads take columns 101 to 105 and 111 to 115.
        DrawArrowsLeft(lo, y, color);
        DrawArrowsRight(hi, y, color);
        DrawHline(lo, hi, y, color);
    } else {
        // Too close for that, so the arrows go outside and point inwards: for 100 and 110 the
        // shafts cover 90 to 100 and 110 to 120.
        DrawArrowsLeft(hi, y, color);
        DrawArrowsRight(lo, y, color);
    }
}

void DrawArrowsVertical(int y1, int y2, int x, IRGB color)
{
    const int lo = y1 < y2 ? y1 : y2, hi = y1 < y2 ? y2 : y1;
    if (lo == hi) {
        DrawHline(x - 5, x + 5, lo, color);
    } else if (hi - lo >= 16) {
        DrawArrowsDown(x, lo, color);
        DrawArrowsUp(x, hi, color);
        DrawVline(x, lo, hi, color);
    } else {
        DrawArrowsUp(x, lo, color);
        DrawArrowsDown(x, hi, color);
    }
}

void DrawArrowDown(int yu, int yd, int x, IRGB color)
{
    const int lo = yu < yd ? yu : yd, hi = yu < yd ? yd : yu;
    // The tip lies six rows past the lower coordinate; the two strokes meet just above it, at hi +
    // 5.
    DrawVline(x, lo, hi + 6, color);
    Drawline(x + 1, hi + 6, x - 4, hi + 1, color);
    Drawline(x, hi + 5, x + 5, hi, color);
}

void DrawGround(int x, int y, IRGB color)
{
    DrawHline(x, x + 11, y, color);
    DrawVline(x + 11, y, y + 3, color);
    DrawHline(x + 6, x + 16, y + 3, color);
    DrawHline(x + 7, x + 15, y + 6, color);
    DrawHline(x + 8, x + 14, y + 9, color);
}
