// Preview plotting and the counter plot.
#include "App/Preview.h"

#include "App/WaveData.h"
#include "LCD/Layout.h"

#include <cmath>
#include <cstring>

// Draws waveform samples as pixel columns in the wave area and counter readings as a trace inside
// a fixed frame. The two preview routines take their origin from GetPlotArea and turn a phase into
// a start sample with StartIndex, then read the samples as a ring. Screen y grows downwards, so
// heights are subtracted from a base line.
#define N PREVIEW_LEN
#define AXIS_COLOUR 0x505050
#define AXIS_CYCLE 5
#define AXIS_GAP 1
// Counter plot colours.
#define COUNTER_FRAME 0x181818
#define COUNTER_TRACE 0xF8F800

// ---- Plotting ----

void GetPlotArea(int* x, int* y)
{
    const CRct r = *GetRctWave();
    if (x)
        *x = (r.x0 + r.x1 - N) / 2;
    if (y)
        *y = (r.y0 + r.y1) / 2;
}

// Truncates towards zero before wrapping: 90 degrees gives 90 * 128 / 360 = sample 32.
static int StartIndex(double phase) { return WrapPreview(static_cast<long>(phase * N / 360)); }

void DrawWave(CH_ID, const int8_t* p, int len, double _phase, IRGB Color)
{
    if (!p)
        return;
    int x, y;
    GetPlotArea(&x, &y);
    const int s = StartIndex(_phase);
    int previous = y - p[s];
    // Draws len + 1 columns; at len 128 the last one repeats the first sample, closing the period.
    for (int i = 0; i <= len; ++i) {
        const int next = y - p[(s + i) % N];
        DrawVline(x + i, previous, next, Color);
        previous = next;
    }
    DrawHlineStyle(x, x + N, y, AXIS_CYCLE, AXIS_GAP, AXIS_COLOUR, 0);
}

void DrawWaveStyle(CH_ID, const int8_t* p, int len, double _phase, IRGB Color, int Reverse, int cyc,
                   int Gap)
{
    if (!p || cyc <= 0)
        return;
    int x, y;
    GetPlotArea(&x, &y);
    const int s = StartIndex(_phase);
    int y2 = y + Reverse * p[s];
    // Runs on across columns, so dashes follow the trace's length, steep edges included: cyc 5 and
    // Gap 3 draw three pixels, then skip two.
    unsigned counter = 0;
    for (int i = 0; i <= len; ++i) {
        const int y1 = y + Reverse * p[(s + i) % N];
        for (;;) {
            if (counter % static_cast<unsigned>(cyc) < static_cast<unsigned>(Gap))
                SetPixel(x + i, y2, Color);
            ++counter;
            if (y2 == y1)
                break;
            y2 += y2 < y1 ? 1 : -1;
        }
    }
}

void DrawCounterWave(const double* pdata, int inlen, int index)
{
    DrawRoundRect(COUNTER_PLOT_X0, COUNTER_PLOT_Y0, COUNTER_PLOT_X1, COUNTER_PLOT_Y1, COUNTER_FRAME, 0);
    if (!pdata || inlen <= 0)
        return;
    if (index < 0 || index >= inlen)
        index = 0;
    double lo = pdata[0], hi = pdata[0];
    for (int k = 1; k < inlen; ++k) {
        if (pdata[k] < lo)
            lo = pdata[k];
        if (pdata[k] > hi)
            hi = pdata[k];
    }
    // Identical readings lie on the bottom line.
    const double scale = hi > lo ? COUNTER_PLOT_HEIGHT / (hi - lo) : 0;
    const int count = inlen < COUNTER_PLOT_POINTS ? inlen : COUNTER_PLOT_POINTS;
    // Negative until the first reading, as held heights start at 0; the trace then begins as a
    // single point.
    int previous = -1;
    for (int k = 0, pos = index; k < count; ++k) {
        int h = static_cast<int>((pdata[pos] - lo) * scale);
        iLimitRang(&h, 0, COUNTER_PLOT_HEIGHT);
        if (previous < 0)
            previous = h;
        DrawVline(COUNTER_PLOT_X0 + k, COUNTER_PLOT_Y1 - previous, COUNTER_PLOT_Y1 - h, COUNTER_TRACE);
        previous = h;
        if (++pos == inlen)
            pos = 0;
    }
}
