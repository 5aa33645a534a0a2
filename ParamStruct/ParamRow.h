// Parameter rows: what the numeric and choice rows and the page soft keys
// share (text colours, the frame and name of a row, the highlight colour).
#pragma once

#include "App/Menu.h"
#include "LCD/GuiDraw.h"

#define TEXT_BRIGHT 0xF8F8F8
#define TEXT_DIM 0xA0A0A0
#define TEXT_DISABLED 0x505050

// Value column right of the name: normal and wide (MT_LargeParam) rows.
#define VALUE_OFFSET 85
#define VALUE_OFFSET_LARGE 100
int ParamValueOffset(const CstMixParam* obj);

// Draws the frame and the name of the row at pos; returns the rectangle of
// its value, from valueOffset past the name's start.
CRct DrawParamRow(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos, int valueOffset);
// The same with the text `title` (TEXT_INDEX) in place of the name.
CRct DrawParamRowTitled(GUIInfo* ui, const CstMixParam* obj, int pos, int valueOffset, int title);
// Highlight colour of the current context (cursor digit, entry, open choice).
IRGB ContextCheckedColor(const GUIInfo* ui);
