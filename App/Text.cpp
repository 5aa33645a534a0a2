// Texts in the current language, the built-in font and the text painter.
#include "App/Text.h"
#include "App/ParamAccess.h"
#include "platform/PowerUpRegistry.h"

// Turns byte strings and table texts into UTF-32, breaks them into lines and paints them glyph by
// glyph into the draw buffer. The painter breaks a text into strTemp, derives the top and left
// edge from the number of breaks and the line width, then blends the glyphs through the colour
// ramp in FGrColor. Measuring and drawing share BinarySearch, so an unknown code gets the same
// fallback glyph in both. The buffers are static: the next conversion overwrites the last
// converted string, and the next paint the last result rectangle.
const GUI_FONT_LIB FONT_LIB = {16, 19, FONT_GLYPH_COUNT, FONT_GLYPH_MASK, FONT_CHARINFO};

static UI_CHAR strTemp[TEXT_TEMP_LEN];
static UI_CHAR SplitUnit[TEXT_UNIT_LEN];
static IRGB FGrColor[16];
static CRct s_resultRect;
static UI_CHAR s_wcsBuf[STRTWCS_MAX + 2];

static const int kLineGap = 19 * 9 / 8;  // 21: distance between painted lines

void TextReset()
{
    s_resultRect = CRct{};
    strTemp[0] = SplitUnit[0] = s_wcsBuf[0] = 0;
}
KRV_POWER_UP_RESET(Menu, TextReset);

const UI_CHAR* GetText(int i)
{
    if (i < 0 || i >= TI_TOTAL)
        return U"";
    uint8_t lang = GetLanguage(CHSys);
    if (lang >= MAX_LANGUAGE_NUM)
        lang = 0;
    return LANGUAGE_LIB[lang][i];
}

const UI_CHAR* strtwcs(const char* str)
{
    int n = 0;
    // The cast keeps bytes above 0x7F positive: 0xB5 becomes U+00B5, where a signed char would
    // widen to a huge code. Null gives an empty string.
    if (str)
        for (; str[n] && n < STRTWCS_MAX; ++n)
            s_wcsBuf[n] = static_cast<unsigned char>(str[n]);
    s_wcsBuf[n] = 0;
    return s_wcsBuf;
}

// The code point of the UTF-8 sequence at s and its length; 0 for a byte
// that starts no valid sequence (stray continuation, overlong form,
// surrogate, beyond U+10FFFF, cut short).
static int DecodeUtf8(const unsigned char* s, UI_CHAR* cp)
{
    const unsigned b = s[0];
    int n;
    UI_CHAR c, min;
    if (b < 0x80)
        return *cp = b, 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2, c = b & 0x1F, min = 0x80;
    else if (b >= 0xE0 && b <= 0xEF)
        n = 3, c = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4)
        n = 4, c = b & 0x07, min = 0x10000;
    else
        return 0;
    for (int k = 1; k < n; ++k) {
        // The terminator is no continuation byte, so a sequence cut short by the end of the string
        // stops here, before anything beyond it is read.
        if ((s[k] & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (s[k] & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *cp = c;
    return n;
}

const UI_CHAR* strtwcsUtf8(const char* str)
{
    int n = 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(str ? str : "");
    while (*s && n < STRTWCS_MAX) {
        UI_CHAR c = 0;
        const int len = DecodeUtf8(s, &c);
        s += len ? len : 1;
        // A miss in BinarySearch returns glyph 0, so the code is compared to tell a real hit. The
        // space passes without a lookup.
        const bool drawable = len && c >= 0x20 && c != 0x7F &&
                              (c == 0x20 || BinarySearch(&FONT_LIB, c)->code == c);
        s_wcsBuf[n++] = drawable ? c : NAME_STAND_IN;
    }
    s_wcsBuf[n] = 0;
    return s_wcsBuf;
}

// Needs glyphs in ascending code order and libSizeMask a power of two above libSize. With 5 glyphs
// and mask 8 the index goes 8, 4, then 2 or 6, then an odd one; places past the table count as too
// high. Index 0 is not probed, but glyph 0 is the result of a miss, so its own code still finds
// it.
const GUI_CHAR_INFO* BinarySearch(const GUI_FONT_LIB* pFLib, UI_CHAR uc)
{
    const GUI_CHAR_INFO* g = pFLib->PProp;
    const int size = pFLib->libSize;
    int i = pFLib->libSizeMask, step = pFLib->libSizeMask;
    do {
        step /= 2;
        if (i >= 0 && i < size && g[i].code == uc)
            return &g[i];
        if (i >= 0 && i < size && uc > g[i].code)
            i += step;
        else
            i -= step;
    } while (step > 0);
    return &g[0];
}

int GetStrHigh(const GUI_FONT_LIB* pFLib) { return pFLib->YSize; }

int GetCharWidth(const GUI_FONT_LIB* pFLib, UI_CHAR uc) { return BinarySearch(pFLib, uc)->XSize; }

int GetStrLength(const GUI_FONT_LIB* pFLib, int, const UI_CHAR* str)
{
    int w = 0;
    for (; str && *str && *str != '\n'; ++str)
        w += GetCharWidth(pFLib, *str);
    return w;
}

static bool IsAsciiAlnum(UI_CHAR c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool IsDigit(UI_CHAR c) { return c >= '0' && c <= '9'; }

// Letters and digits run together, and the first character that does not join is still copied and
// closes the unit: "Hello world" gives "Hello " and then "world". At a newline the unit is empty
// and the position unchanged, so GetToBuffStrHigh consumes newlines itself; otherwise its loop
// would not advance.
const UI_CHAR* GetOneIdeographicUnit(const UI_CHAR* Instr, UI_CHAR* strBuff)
{
    int n = 0;
    const UI_CHAR* p = Instr;
    while (*p && *p != '\n' && n < TEXT_UNIT_LEN - 1) {
        const UI_CHAR c = *p;
        const bool joins = IsAsciiAlnum(c) ||
                           ((c == '.' || c == ',') && n > 0 && IsDigit(strBuff[n - 1]) && IsDigit(p[1]));
        strBuff[n++] = c;
        ++p;
        if (!joins)
            break;
    }
    strBuff[n] = 0;
    return p;
}

int GetToBuffStrHigh(const GUI_FONT_LIB* pFLib, int DispType, const UI_CHAR* str, UI_CHAR* strout,
                     int* pline, int maxWidth)
{
    int out = 0, lines = 0, w = 0, widest = 0;
    const int cap = TEXT_TEMP_LEN - 1;
    auto put = [&](UI_CHAR c) {
        if (out >= cap)
            return false;
        strout[out++] = c;
        if (c == '\n')
            ++lines;
        return true;
    };
    const UI_CHAR* p = str ? str : U"";
    while (*p && out < cap) {
        if (*p == '\n') {
            put('\n');
            w = 0;
            ++p;
            continue;
        }
        if (DispType & GUI_TA_Wrap) {
            const int c = GetCharWidth(pFLib, *p);
            // This mode breaks before a character that would exactly fill the line, whereas word
            // units below may fill it: at maxWidth 100 with w 90, 10 more pixels break here but
            // not there.
            if (w + c >= maxWidth) {
                put('\n');
                w = 0;
            }
            if (!put(*p))
                break;
            ++p;
            w += c;
        } else {
            p = GetOneIdeographicUnit(p, SplitUnit);
            const int u = GetStrLength(pFLib, DispType, SplitUnit);
            if (w + u > maxWidth) {
                put('\n');
                w = 0;
            }
            for (const UI_CHAR* s = SplitUnit; *s; ++s) {
                if (!put(*s))
                    break;
                w += GetCharWidth(pFLib, *s);
            }
        }
        if (w > widest)
            widest = w;
    }
    strout[out] = 0;
    if (pline)
        *pline = lines;
    return widest;
}

void MakeBackGradientRamp(int pixtype, IRGB color, IRGB back, IRGB* gr)
{
    // Entry 0 is the background and entry n the full colour, mixed channel by channel: 255 over 0
    // at i = 5 of 15 gives 255 * 5 / 15 = 85. gr needs n + 1 entries, 16 for type 16.
    const unsigned n = pixtype == 16 ? 15 : pixtype == 8 ? 3 : 1;
    for (unsigned i = 0; i <= n; ++i) {
        IRGB v = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const unsigned c = (color >> shift) & 0xFF, b = (back >> shift) & 0xFF;
            v |= ((c * i + b * (n - i)) / n) << shift;
        }
        gr[i] = v;
    }
}

static unsigned RampTop(int pixtype) { return pixtype == 16 ? 15 : pixtype == 8 ? 3 : 1; }

static void DrawGlyph(int x, int y, const GUI_CHAR_INFO* g, int pixtype, bool opaque)
{
    const unsigned top = RampTop(pixtype);
    for (int r = 0; r < g->YSize; ++r) {
        const uint8_t* row = g->PData + r * g->LineBytes;
        for (int c = 0; c < g->XSize; ++c) {
            unsigned v = (c & 1) ? (row[c / 2] & 0x0F) : (row[c / 2] >> 4);
            if (v > top)
                v = top;
            if (v || opaque)
                SetPixel(x + c, y + r, FGrColor[v]);
        }
    }
}

// The ramp FGrColor holds now (most glyphs of a text share it).
static IRGB s_rampColor, s_rampBack;
// Starts at -1 so that the first Ramp call with a real type fills FGrColor, even when both colours
// equal the zero-initialised ones.
static int s_rampType = -1;

static void Ramp(int pixtype, IRGB color, IRGB back)
{
    if (pixtype == s_rampType && color == s_rampColor && back == s_rampBack)
        return;
    MakeBackGradientRamp(pixtype, color, back, FGrColor);
    s_rampType = pixtype;
    s_rampColor = color;
    s_rampBack = back;
}

void DispOneWord(int* px, int* py, const GUI_CHAR_INFO* puci, int pixtype, IRGB Color)
{
    // The background is one pixel read at the glyph's centre before drawing, so the edges blend
    // well where the area under the glyph has a single colour.
    const IRGB back = GetPixel(*px + puci->XSize / 2, *py + puci->YSize / 2);
    Ramp(pixtype, Color, back);
    DrawGlyph(*px, *py, puci, pixtype, false);
    *px += puci->XSize;
}

void DispOneWordBack(int* px, int* py, const GUI_CHAR_INFO* puci, int pixtype, IRGB bColor,
                     IRGB fColor)
{
    Ramp(pixtype, fColor, bColor);
    DrawGlyph(*px, *py, puci, pixtype, true);
    *px += puci->XSize;
}

static int LineLeft(uint32_t DispType, const CRct& r, int l)
{
    int x = (DispType & GUI_TA_LEFT) ? r.x0 : (DispType & GUI_TA_HCENTER) ? (r.x0 + r.x1 - l) / 2
                                                                          : r.x1 - l;
    return x <= 0 ? 1 : x;
}

CRct* TxtPainterRect(const CRct* pRect, uint32_t DispType, const UI_CHAR* pText, IRGB fColor,
                     IRGB bColor)
{
    if (!pRect)
        return &s_resultRect;
    // Copied first because pRect may be the rectangle returned by an earlier call, which is
    // s_resultRect and changes below.
    const CRct r = *pRect;
    s_resultRect = r;
    const GUI_FONT_LIB* f = &FONT_LIB;
    int L = 0;
    GetToBuffStrHigh(f, DispType, pText, strTemp, &L, r.x1 - r.x0);
    // With 2 breaks the text is 19 + 2 * 19 * 9 / 8 = 61 pixels high, which matches two steps of
    // kLineGap.
    const int h = GetStrHigh(f);
    int y;
    if (DispType & GUI_TA_TOP)
        y = r.y0;
    else if (DispType & GUI_TA_VCENTER)
        y = (r.y0 + r.y1 - h - L * h * 9 / 8) / 2;
    else
        y = r.y1 - h - L * h * 9 / 8;
    y += 1;
    if (y <= 0)
        y = 1;
    int x = LineLeft(DispType, r, GetStrLength(f, DispType, strTemp));
    if (DispType & GUI_TA_Over)
        DispOneWord(&x, &y, BinarySearch(f, 0xAB), f->FontType, fColor);
    s_resultRect.x0 = static_cast<int16_t>(x);
    s_resultRect.y0 = static_cast<int16_t>(y);
    // Bits 16 to 23 hold the first highlighted glyph and bits 24 to 31 the count, 0 for no
    // highlight. n skips line breaks and tabs, so wrapping does not shift the range.
    const unsigned first = (DispType >> 16) & 0xFF, count = (DispType >> 24) & 0xFF;
    unsigned n = 0;
    for (const UI_CHAR* p = strTemp; *p; ++p) {
        if (*p == '\n') {
            y += kLineGap;
            x = LineLeft(DispType, r, GetStrLength(f, DispType, p + 1));
        } else if (*p == '\t') {
            x += 2 * h;
        } else {
            const GUI_CHAR_INFO* g = BinarySearch(f, *p);
            // Highlighted glyphs take the inverted text colour: ~0x00FFFFFF comes out black, as
            // the ramp reads just the low 24 bits.
            if (count && n >= first && n < first + count)
                DispOneWordBack(&x, &y, g, f->FontType, bColor, ~fColor);
            else
                DispOneWord(&x, &y, g, f->FontType, fColor);
            ++n;
        }
    }
    s_resultRect.x1 = static_cast<int16_t>(x);
    s_resultRect.y1 = static_cast<int16_t>(y + h);
    return &s_resultRect;
}

CRct TxtPainterBoundingRect(const CRct* pRect, uint32_t DispType, const UI_CHAR* txt)
{
    CRct out = {0, 0, 0, 0};
    if (!pRect)
        return out;
    int L = 0;
    const int widest =
        GetToBuffStrHigh(&FONT_LIB, DispType, txt, strTemp, &L, pRect->x1 - pRect->x0);
    const int width = widest + 16, height = L * 171 / 8 + 19;
    const int cx = (pRect->x0 + pRect->x1) / 2, cy = (pRect->y0 + pRect->y1) / 2;
    out.x0 = static_cast<int16_t>(cx - width / 2);
    out.y0 = static_cast<int16_t>(cy - height / 2);
    out.x1 = static_cast<int16_t>(cx + width / 2);
    out.y1 = static_cast<int16_t>(cy + height / 2);
    return out;
}

CRct* DispTextRect(const CRct* pRect, uint32_t DispType, const UI_CHAR* Instr, IRGB fColor,
                   IRGB bColor)
{
    return TxtPainterRect(pRect, DispType, Instr, fColor, bColor);
}

CRct* DispTextRectWordWrap(const CRct* pRect, uint32_t DispType, const UI_CHAR* Instr, IRGB fColor,
                           IRGB bColor)
{
    // GUI_TA_Wrap makes GetToBuffStrHigh break between single characters; without it, word units
    // stay whole.
    return TxtPainterRect(pRect, DispType | GUI_TA_Wrap, Instr, fColor, bColor);
}

uint32_t GUI_TA_MakeReverse(uint32_t x, uint32_t len)
{
    // The painter reads x from eight bits, so x must stay below 256. A len of 130 becomes count 2
    // plus the mark that GUI_TA_Over puts in front.
    if (len >= 128)
        return (x << 16) | ((len % 128) << 24) | GUI_TA_Over;
    return (x << 16) | (len << 24);
}
