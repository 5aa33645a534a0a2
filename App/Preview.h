// Waveform previews and plots.
//
// Every page shows a small picture of its signal in the wave area: 128-point
// previews of signed 8-bit samples (about -50 .. 50) that the wave-table
// store (App/WaveData.h) builds and holds, a set per channel; the pages
// plot them with DrawWave and DrawWaveStyle. DrawCounterWave plots the
// frequency counter's history. Plotting runs on the UI thread.
#pragma once

#include "App/SysParam.h"
#include "App/WaveData.h"
#include "LCD/GuiDraw.h"

#define PREVIEW_LEN WAVE_DISP_LEN

// Left x of the 128-pixel plot centred in the wave rectangle and the y of
// its centre line.
void GetPlotArea(int* x, int* y);
// A preview as a connected trace from sample _phase (degrees) on, with the
// dotted axis over it.
void DrawWave(CH_ID ch, const int8_t* pbaseWave, int len, double _phase, IRGB Color);
// A preview as a dashed trace: Reverse +1 draws y + sample, -1 y - sample; a
// pixel is drawn when its running count % cyc < Gap.
void DrawWaveStyle(CH_ID ch, const int8_t* pbaseWave, int len, double _phase, IRGB Color,
                   int Reverse, int cyc, int Gap);
// The counter's history: a ring of inlen readings, the oldest at index; at
// most COUNTER_PLOT_POINTS of them are plotted.
#define COUNTER_PLOT_POINTS 384
// Its frame: one column a reading, the heights 0 .. COUNTER_PLOT_HEIGHT up
// from the bottom line, clear of the status icons' row under it.
#define COUNTER_PLOT_X0 8
#define COUNTER_PLOT_Y0 140
#define COUNTER_PLOT_X1 392
#define COUNTER_PLOT_Y1 194
#define COUNTER_PLOT_HEIGHT (COUNTER_PLOT_Y1 - COUNTER_PLOT_Y0)
void DrawCounterWave(const double* pdata, int inlen, int index);
