// Soft-key and parameter-frame painters shared by every menu and page: the
// image of a bottom soft key, of a side key and of a parameter row, plain or
// active, in a colour set (enumColorCH).
#pragma once

#include "App/UiChar.h"
#include "LCD/GuiDraw.h"

void DrawButtonH(int colorSet, int pos, int active);
// The label of bottom key pos (null: none) in color; with more than one
// alternative, the dots of alternative cur; the underline when active.
void DrawButtonHLabel(int colorSet, int pos, int active, const UI_CHAR* label, IRGB color,
                      int alternatives = 0, int cur = 0);
void DrawButtonV(int colorSet, int i, int active);
// A side-key label centred in key (a side key's rectangle, or part of it)
// beside the active key's bar.
void DrawButtonVLabel(const CRct* key, const UI_CHAR* label, IRGB color);
void DrawParamFrame(int colorSet, int pos, int active);
