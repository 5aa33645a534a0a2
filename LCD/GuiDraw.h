// Drawing primitives and the colour convention.
//
// Lines, rectangles, chamfered frames, circles, the progress bar, page dots
// and the indicator glyphs of the waveform previews, all drawn into the draw
// buffer. Every pixel write is clipped to the 480 x 272 screen. UI thread only.
#pragma once

#include "LCD/FrameBuffer.h"

#include <cstdint>

// Gives drawing code its coordinate types, a palette fixed at compile time and the primitives that
// use both. Two end conventions meet here: x1 and y1 of a filled or framed rectangle lie one past
// its last pixel, while DrawHline and DrawVline paint both ends and take them in either order. The
// primitives store a colour as given, so reducing it to five bits per channel is up to the caller,
// through ConvRGB, MakeRGB or the constants.
struct CRct {
    int16_t x0, y0, x1, y1;
};
struct CPiont {
    int16_t x, y;
};
struct CLine {
    CPiont P1, P2;
};

// Colours keep the top five bits of each channel.
constexpr IRGB ConvRGB(IRGB rgb) { return rgb & 0xF8F8F8; }
// Only bits 3 to 7 of each argument survive: MakeRGB(255, 165, 0) is 0xF8A000, the same as
// ClrOrange. Larger values wrap instead of saturating, so 300 gives 40.
constexpr IRGB MakeRGB(unsigned R, unsigned G, unsigned B)
{
    return ((R & 0xF8) << 16) | ((G & 0xF8) << 8) | (B & 0xF8);
}

constexpr IRGB ClrBlack = ConvRGB(0x000000);
// ConvRGB changes the value written here: ClrWhite is 0xF8F8F8 and doesn't compare equal to
// 0xFFFFFF.
constexpr IRGB ClrWhite = ConvRGB(0xFFFFFF);
constexpr IRGB ClrRed = ConvRGB(0xFF0000);
constexpr IRGB ClrLime = ConvRGB(0x00FF00);
constexpr IRGB ClrBlue = ConvRGB(0x0000FF);
constexpr IRGB ClrYellow = ConvRGB(0xFFFF00);
constexpr IRGB ClrCyan = ConvRGB(0x00FFFF);
constexpr IRGB ClrMagenta = ConvRGB(0xFF00FF);
constexpr IRGB ClrSilver = ConvRGB(0xC0C0C0);
constexpr IRGB ClrGray = ConvRGB(0x808080);
constexpr IRGB ClrMaroon = ConvRGB(0x800000);
constexpr IRGB ClrOlive = ConvRGB(0x808000);
constexpr IRGB ClrGreen = ConvRGB(0x008000);
constexpr IRGB ClrPurple = ConvRGB(0x800080);
constexpr IRGB ClrTeal = ConvRGB(0x008080);
constexpr IRGB ClrNavy = ConvRGB(0x000080);
constexpr IRGB ClrOrange = ConvRGB(0xFFA500);
constexpr IRGB ClrGreenYellow = ConvRGB(0xADFF2F);
constexpr IRGB ClrDarkGray = ConvRGB(0xA9A9A9);
constexpr IRGB ClrLightGray = ConvRGB(0xD3D3D3);
constexpr IRGB ClrDimGray = ConvRGB(0x696969);
constexpr IRGB ClrGold = ConvRGB(0xFFD700);
constexpr IRGB ClrOrangeRed = ConvRGB(0xFF4500);
constexpr IRGB ClrDarkRed = ConvRGB(0x8B0000);
constexpr IRGB ClrDarkBlue = ConvRGB(0x00008B);
constexpr IRGB ClrDarkGreen = ConvRGB(0x006400);
constexpr IRGB ClrDarkCyan = ConvRGB(0x008B8B);
constexpr IRGB ClrDarkOrange = ConvRGB(0xFF8C00);
constexpr IRGB ClrDodgerBlue = ConvRGB(0x1E90FF);
constexpr IRGB ClrDeepSkyBlue = ConvRGB(0x00BFFF);
constexpr IRGB ClrSkyBlue = ConvRGB(0x87CEEB);
constexpr IRGB ClrSteelBlue = ConvRGB(0x4682B4);
constexpr IRGB ClrRoyalBlue = ConvRGB(0x4169E1);
constexpr IRGB ClrLimeGreen = ConvRGB(0x32CD32);
constexpr IRGB ClrSpringGreen = ConvRGB(0x00FF7F);
constexpr IRGB ClrLawnGreen = ConvRGB(0x7CFC00);
constexpr IRGB ClrPink = ConvRGB(0xFFC0CB);
constexpr IRGB ClrHotPink = ConvRGB(0xFF69B4);
constexpr IRGB ClrViolet = ConvRGB(0xEE82EE);
constexpr IRGB ClrBrown = ConvRGB(0xA52A2A);
constexpr IRGB ClrChocolate = ConvRGB(0xD2691E);
constexpr IRGB ClrTomato = ConvRGB(0xFF6347);
constexpr IRGB ClrKhaki = ConvRGB(0xF0E68C);
constexpr IRGB ClrWheat = ConvRGB(0xF5DEB3);
constexpr IRGB ClrIvory = ConvRGB(0xFFFFF0);
constexpr IRGB ClrSlateGray = ConvRGB(0x708090);
constexpr IRGB ClrLightSlateGray = ConvRGB(0x778899);
constexpr IRGB ClrGainsboro = ConvRGB(0xDCDCDC);
constexpr IRGB ClrWhiteSmoke = ConvRGB(0xF5F5F5);
constexpr IRGB ClrAqua = ClrCyan;
constexpr IRGB ClrFuchsia = ClrMagenta;

// Channel colours: CH1 yellow, CH2 cyan.
IRGB GetBaseWaveColor(int ch);
// Any ch above 0 gets the second channel's colour, anything else the first's.
IRGB GetModeWaveColor(int ch);

// Clipped pixel access to the draw buffer (reads outside give black).
void SetPixel(int x, int y, IRGB Color);
IRGB GetPixel(int x, int y);

void DrawHline(int X1, int X2, int Y, IRGB Color);
void DrawVline(int X, int Y1, int Y2, IRGB Color);
// The column sits between the two rows in the argument list.
void DrawDotVLine(int ystart, int x0, int yend, IRGB Color);
// Color2 isn't used: columns between the painted ones keep what was there.
void DrawHlineStyle(int X1, int X2, int Y, int cyc, int Gap, IRGB Color1, IRGB Color2);
void Drawline(int X1, int Y1, int X2, int Y2, IRGB Color);
// Fills columns x0 .. x1 - 1 of rows y0 .. y1 - 1.
void Fill_Rect(int x0, int y0, int x1, int y1, IRGB Color);
// Draws the outline only; corner 0 gives square corners.
void DrawRoundRect(int x0, int y0, int x1, int y1, IRGB color, int corner);
void DrawRoundRectEx(const CRct* pRect, IRGB color, int corner);
// progress is a percentage and isn't clamped, so it must stay within 0 to 100.
void DrawProgBar(int x0, int y0, int x1, int y1, IRGB color, IRGB fillcolor, int corner,
                 int progress);
// Covers 2 * r + 1 pixels across; radius 0 is a single dot.
void DrawCircle(int x, int y, int r, IRGB color);
void FillCircle(int x, int y, int r, IRGB color);
// DispType places the row of dots: 0x08 top, 0x10 middle, otherwise bottom; 0x01 left, 0x02
// centre, otherwise right. cur counts from 0 and picks the filled dot.
void DrawPageNumMark(const CRct* pRect, int DispType, int IsVertical, int Margin, int r, int gap,
                     int cur, int total, IRGB color);

// Indicator glyphs of the waveform previews.
void DrawArrowsUp(int x, int y, IRGB color);
void DrawArrowsDown(int x, int y, IRGB color);
void DrawArrowsLeft(int x, int y, IRGB color);
void DrawArrowsRight(int x, int y, IRGB color);
void DrawArrowsHorizontal(int x1, int x2, int y, IRGB color);
// The ends may come in either order; equal ends give the bar alone.
void DrawArrowsVertical(int y1, int y2, int x, IRGB color);
void DrawArrowDown(int yu, int yd, int x, IRGB color);
// (x, y) is the left end of the lead; the three bars are centred on column x + 11.
void DrawGround(int x, int y, IRGB color);
