// Soft-key and parameter-frame painters, and the label of a bottom soft key:
// one or two lines centred, the alternative dots under a one-line label, and
// on the active key an underline below both, so that neither crosses the
// label's second line.
#include "App/SoftKeys.h"

#include "App/Image.h"
#include "App/Text.h"
#include "LCD/GuiDraw.h"
#include "LCD/Layout.h"

#include <algorithm>

// The underline of an active bottom key: inset from the key's sides, rows
// from its lower edge (the images leave those rows to it).
#define UNDERLINE_INSET 6
#define UNDERLINE_TOP 5
#define UNDERLINE_ROWS 2
// Alternative dots: radius, gap, margin from the lower edge (above the
// underline) and the rows they take from the label.
#define ALT_DOTS_R 2
#define ALT_DOTS_GAP 4
#define ALT_DOTS_MARGIN 7
#define ALT_DOTS_SPACE 8
#define ALT_DOTS_COLOR 0xF8F8F8
// A bottom key's label keeps this clear of the key's sides.
#define KEY_LABEL_MARGIN 4
// A side key's label keeps clear of the active key's bar at its left edge.
#define VKEY_BAR_SPACE 7

static const typWorkPattern& Set(int colorSet)
{
    return WorkPattern[(colorSet >= 0 && colorSet < 3) ? colorSet : 0];
}

void DrawButtonH(int colorSet, int pos, int active)
{
    const typWorkPattern& w = Set(colorSet);
    const int k = static_cast<uint8_t>(pos) % HButton_MaxNum;
    const typImg* img = k == 0 ? (active ? w.HButtonA1 : w.HButton1)
                        : k == HButton_MaxNum - 1 ? (active ? w.HButtonA6 : w.HButton6)
                                                  : (active ? w.HButtonA25 : w.HButton25);
    const CRct* r = GetRcetHButton(k);
    if (img)
        ShowImg(r->x0, r->y0, img);
}

// The label as the key shows it, its line breaks written out: word-wrapped
// to the key's inside; a label whose wrapping would start with an empty
// line or need a third line (a word with its space wider than the key) gets
// one word a line instead. UI thread only (static buffers, as the
// painter's).
static const UI_CHAR* KeyLines(const UI_CHAR* label, int width, int* lines)
{
    static UI_CHAR wrapped[TEXT_TEMP_LEN];
    static UI_CHAR perLine[TEXT_TEMP_LEN];
    int breaks = 0;
    GetToBuffStrHigh(&FONT_LIB, 0, label, wrapped, &breaks, width);
    const UI_CHAR* text = wrapped;
    if (breaks > 1 || wrapped[0] == '\n') {
        int n = 0;
        for (; label[n] && n < TEXT_TEMP_LEN - 1; ++n)
            perLine[n] = label[n] == U' ' ? U'\n' : label[n];
        perLine[n] = 0;
        text = perLine;
        breaks = static_cast<int>(std::count(perLine, perLine + n, U'\n'));
    }
    *lines = breaks + 1;
    return text;
}

// Draws the lines of a key label centred in the key; a line wider than the
// key's inside (one long word) has its letters set one pixel closer, so
// that no label reaches the key's edges. Two lines are set a glyph's height
// apart, so that the descenders and the second line of a Chinese label stay
// inside the key's frame.
static void DrawKeyText(const CRct& key, const UI_CHAR* text, int lines, IRGB color)
{
    const int inner = key.x1 - key.x0 - 2 * KEY_LABEL_MARGIN;
    const int h = GetStrHigh(&FONT_LIB);
    const int pitch = lines > 1 ? h : h * 9 / 8;
    int y = lines > 1 ? (key.y0 + key.y1 - lines * h) / 2 : (key.y0 + key.y1 - h) / 2 + 1;
    for (const UI_CHAR* p = text; *p;) {
        const UI_CHAR* end = p;
        while (*end && *end != '\n')
            ++end;
        const UI_CHAR* last = end;
        while (last > p && last[-1] == U' ')  // the space a wrap left at the end
            --last;
        int width = 0;
        for (const UI_CHAR* c = p; c < last; ++c)
            width += GetCharWidth(&FONT_LIB, *c);
        const int tighten = width > inner && last - p > 1 ? 1 : 0;
        int x = (key.x0 + key.x1 - (width - tighten * static_cast<int>(last - p - 1))) / 2;
        for (const UI_CHAR* c = p; c < last; ++c) {
            int px = x, py = y;
            DispOneWord(&px, &py, BinarySearch(&FONT_LIB, *c), FONT_LIB.FontType, color);
            x = px - tighten;
        }
        y += pitch;
        p = *end ? end + 1 : end;
    }
}

void DrawButtonHLabel(int colorSet, int pos, int active, const UI_CHAR* label, IRGB color,
                      int alternatives, int cur)
{
    CRct key = *GetRcetHButton(pos);
    const int bottom = key.y1;
    int lines = 1;
    const UI_CHAR* text = label ? KeyLines(label, key.x1 - key.x0 - 2 * KEY_LABEL_MARGIN, &lines) : nullptr;
    if (alternatives > 1) {
        DrawPageNumMark(&key, GUI_TA_HCENTER, 0, ALT_DOTS_MARGIN, ALT_DOTS_R, ALT_DOTS_GAP, cur,
                        alternatives, ALT_DOTS_COLOR);
        if (lines == 1)
            key.y1 = static_cast<int16_t>(key.y1 - ALT_DOTS_SPACE);
    }
    if (active && lines == 1)
        Fill_Rect(key.x0 + UNDERLINE_INSET, bottom - UNDERLINE_TOP, key.x1 - UNDERLINE_INSET,
                  bottom - UNDERLINE_TOP + UNDERLINE_ROWS, GetChCheckedColor(colorSet));
    if (text)
        DrawKeyText(key, text, lines, color);
}

void DrawButtonV(int colorSet, int i, int active)
{
    const typWorkPattern& w = Set(colorSet);
    const typImg* img = active ? w.VButtonA : w.VButton;
    const CRct* r = GetRcetVButton(i % VButton_MaxNum);
    if (img)
        ShowImg(r->x0, r->y0, img);
}

void DrawButtonVLabel(const CRct* key, const UI_CHAR* label, IRGB color)
{
    CRct r = *key;
    r.x0 = static_cast<int16_t>(r.x0 + VKEY_BAR_SPACE);
    TxtPainterRect(&r, GUI_TA_HCENTER | GUI_TA_VCENTER, label, color, 0);
}

void DrawParamFrame(int colorSet, int pos, int active)
{
    const typWorkPattern& w = Set(colorSet);
    const typImg* img = active ? w.ParamA : w.Param;
    const CRct* r = GetRctParamNormal(pos % HParam_MaxNum);
    if (img)
        ShowImg(r->x0, r->y0, img);
}
