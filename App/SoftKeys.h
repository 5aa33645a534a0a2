// Soft-key and parameter-frame painters shared by every menu and page: the
// image of a bottom soft key, of a side key and of a parameter row, plain or
// active, in a colour set (enumColorCH).
#pragma once

void DrawButtonH(int colorSet, int pos, int active);
void DrawButtonV(int colorSet, int i, int active);
void DrawParamFrame(int colorSet, int pos, int active);
