// The Harmonic page: a fundamental plus a selection of its harmonics 2 .. 16,
// each with its own amplitude and phase.
//
// The user chooses which harmonics sound (odd, even, all, or a free 15-bit
// mask edited digit by digit, leftmost digit the 2nd harmonic), how many (the
// order, bounded by the frequency), and edits the amplitude and phase of one
// harmonic at a time, selected by its number. The wave table is built by the
// wave-table store from these settings; this page keeps them inside their
// limits, draws a small spectrum over the preview and programs the channel.
//
// Runs under param_mutex (UI thread or a remote command thread).
#pragma once

#include "App/Menu.h"
#include "LCD/GuiDraw.h"
#include "ParamStruct/MenuTypes.h"

// Harmonics 2 .. 16: digits of the user mask.
#define HMNC_COUNT 15
#define HMNC_ORDER_MIN 2
#define HMNC_ORDER_MAX 16

extern const CstMixParam HmncType, HmncOrder, HmncUser, HmncSnNum, HmncSnAmp, HmncSnPhase;
extern CstMixParams HarmonicParams;

void UpdateHMenusHmnc(GUIInfo* ui);
OPT_INFO CheckHarmonic(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO ExeHarmonic(CH_ID ch);
void OnDrawWaveHarmonic(GUIInfo* ui, CH_ID ch);

// Order and edited harmonic: 2 .. floor(limit / frequency), at most 16.
double GetMaxHmncOrder(CH_ID ch, const CstMixParam* obj);
double GetMinHmncOrder(CH_ID ch, const CstMixParam* obj);
// Amplitude of the edited harmonic: the level limit at its frequency.
double GetMaxSnAmp(CH_ID ch, const CstMixParam* obj);
double GetMinSnAmp(CH_ID ch, const CstMixParam* obj);

// The user-mask editor.
OPT_INFO OnKeyHmncUser(GUIInfo* ui);
void OnDrawHmncUser(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void DrawIndicatorHmncUser(CH_ID ch, GUIInfo* ui);

// Power-up state of the item list (the order in its slot).
void HarmonicPageReset();

// bits characters "1"/"0" of the low bits of value, most significant first.
char* itobina(char* str, uint32_t value, int bits);
// One spectrum bar at x + i x gap + gap / 2, from y up by maxH x 0.85 x amp / amp0.
void Histogram(int x, int y, int i, int gap, int maxH, double amp, double amp0, IRGB colour);
