// Texts, the built-in font and the text painter.
//
// GetText gives a UI text in the current language; strtwcs widens byte
// strings for drawing. The font has 19-pixel glyphs with 4-bit coverage,
// found by binary search. The painter draws a text into a rectangle with
// alignment, wrapping and a highlighted range into the draw buffer. Static
// work buffers: UI thread only.
#pragma once

#include "App/FontData.h"
#include "App/TextTable.h"
#include "App/UiChar.h"
#include "LCD/GuiDraw.h"

#include <cstdint>

struct GUI_CHAR_INFO {
    UI_CHAR code;
    uint8_t YSize;      // rows (18 or 19)
    uint8_t XSize;      // advance and bitmap width
    uint8_t LineBytes;  // (XSize + 1) / 2
    const uint8_t* PData;
};

struct GUI_FONT_LIB {
    int FontType;     // 16: 4 bits per pixel
    int YSize;        // line height
    int libSize;      // glyph count
    int libSizeMask;  // power of two above libSize
    const GUI_CHAR_INFO* PProp;
};

extern const GUI_CHAR_INFO FONT_CHARINFO[FONT_GLYPH_COUNT];
extern const GUI_FONT_LIB FONT_LIB;

// Painter flags.
#define GUI_TA_LEFT 0x01
#define GUI_TA_HCENTER 0x02
#define GUI_TA_RIGHT 0x04
#define GUI_TA_TOP 0x08
#define GUI_TA_VCENTER 0x10
#define GUI_TA_BOTTOM 0x20
#define GUI_TA_LAX 0x40
#define GUI_TA_Over 0x80
#define GUI_TA_Wrap 0x100
#define GUI_TA_Reverse_MASK 0xFFFFFF00u
#define GUI_TA_CENTER (GUI_TA_LAX | GUI_TA_HCENTER | GUI_TA_VCENTER)
#define GUI_TA_L_VC (GUI_TA_LAX | GUI_TA_LEFT | GUI_TA_VCENTER)
#define GUI_TA_R_VC (GUI_TA_LAX | GUI_TA_RIGHT | GUI_TA_VCENTER)
#define GUI_TA_C_TOP (GUI_TA_LAX | GUI_TA_HCENTER | GUI_TA_TOP)
#define GUI_TA_C_BOTTOM (GUI_TA_LAX | GUI_TA_HCENTER | GUI_TA_BOTTOM)
#define GUI_TA_L_TOP (GUI_TA_LAX | GUI_TA_LEFT | GUI_TA_TOP)
#define GUI_TA_L_BOTTOM (GUI_TA_LAX | GUI_TA_LEFT | GUI_TA_BOTTOM)
#define GUI_TA_NLAX_CENTER (GUI_TA_HCENTER | GUI_TA_VCENTER)
#define GUI_TA_NLAX_L_VC (GUI_TA_LEFT | GUI_TA_VCENTER)
#define GUI_TA_NLAX_R_VC (GUI_TA_RIGHT | GUI_TA_VCENTER)
#define GUI_TA_NLAX_C_TOP (GUI_TA_HCENTER | GUI_TA_TOP)
#define GUI_TA_NLAX_C_BOTTOM (GUI_TA_HCENTER | GUI_TA_BOTTOM)
#define GUI_TA_NLAX_L_TOP (GUI_TA_LEFT | GUI_TA_TOP)

// Work-buffer sizes (characters, terminator included).
#define TEXT_TEMP_LEN 1024
#define TEXT_UNIT_LEN 256
#define STRTWCS_MAX 1022

const UI_CHAR* GetText(int i);
const UI_CHAR* strtwcs(const char* str);
// Widens a name from a medium or a peer (UTF-8) into the same buffer as
// strtwcs: each character it encodes becomes one UI character; a byte that
// starts no valid sequence, a control character and a character the font has
// no glyph for become NAME_STAND_IN, so nothing of a name is drawn blank.
#define NAME_STAND_IN U'?'
const UI_CHAR* strtwcsUtf8(const char* str);

const GUI_CHAR_INFO* BinarySearch(const GUI_FONT_LIB* pFLib, UI_CHAR uc);
int GetStrHigh(const GUI_FONT_LIB* pFLib);
int GetCharWidth(const GUI_FONT_LIB* pFLib, UI_CHAR uc);
int GetStrLength(const GUI_FONT_LIB* pFLib, int DispType, const UI_CHAR* str);
// Copies the next word unit into strBuff (at most TEXT_UNIT_LEN - 1
// characters, zero-terminated) and returns the position after it.
const UI_CHAR* GetOneIdeographicUnit(const UI_CHAR* Instr, UI_CHAR* strBuff);
// Wraps str into strout (at most TEXT_TEMP_LEN characters with the
// terminator); *pline gets the number of line breaks. Returns the widest line.
int GetToBuffStrHigh(const GUI_FONT_LIB* pFLib, int DispType, const UI_CHAR* str, UI_CHAR* strout,
                     int* pline, int maxWidth);
void MakeBackGradientRamp(int pixtype, IRGB color, IRGB back, IRGB* gr);
void DispOneWord(int* px, int* py, const GUI_CHAR_INFO* puci, int pixtype, IRGB Color);
void DispOneWordBack(int* px, int* py, const GUI_CHAR_INFO* puci, int pixtype, IRGB bColor,
                     IRGB fColor);

CRct* TxtPainterRect(const CRct* pRect, uint32_t DispType, const UI_CHAR* pText, IRGB fColor,
                     IRGB bColor);
// Power-up state of the painter: no text painted yet (an empty result).
void TextReset();
CRct TxtPainterBoundingRect(const CRct* pRect, uint32_t DispType, const UI_CHAR* txt);
CRct* DispTextRect(const CRct* pRect, uint32_t DispType, const UI_CHAR* Instr, IRGB fColor,
                   IRGB bColor);
CRct* DispTextRectWordWrap(const CRct* pRect, uint32_t DispType, const UI_CHAR* Instr, IRGB fColor,
                           IRGB bColor);
uint32_t GUI_TA_MakeReverse(uint32_t x, uint32_t len);
