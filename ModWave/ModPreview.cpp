// Modulation previews: the pages' drawings, the BPSK/QPSK figures and the
// QAM constellations.
#include "ModWave/ModPreview.h"

#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "BaseWave/ArbSelect.h"
#include "LCD/Layout.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#define N PREVIEW_LEN
// The dashed modulating trace.
#define DASH_LEN (N - 1)
#define AM_DASH_CYCLE 3
#define OSK_DASH_CYCLE 2
#define DASH_GAP 1
#define REVERSE_UP (-1)
// Colours besides the channel's.
#define CLR_MIX 0xF8F8F8
#define CLR_AM_MOD 0x00F800
#define CLR_CENTRE 0x505050
#define CENTRE_CYCLE 5
#define CENTRE_GAP 1
// Level of the data trace.
#define LEVEL_FULL 50
// Phase keying: columns per symbol, steps on screen.
#define BPSK_SYMBOL 64
#define QPSK_SYMBOL 32
static const float kKeyedStepMin = 4.0f, kKeyedStepMax = 20.0f;
// QAM figure: inset of the square, arrow size, label offset, 8QAM circle.
#define QAM_INSET 10
#define ARROW 4
#define LABEL_W 12
#define LABEL_H 16
#define LABEL_GAP 2
#define QAM8_DOTS 8
#define QAM8_RADIUS 3

static bool ArbEntry(const GUIInfo* ui)
{
    return IsActiveMenu(ui, &ModArbName) && ui->Inputing;
}

// ---- Page drawings ----

static IRGB ChColour(CH_ID ch) { return GetBaseWaveColor(ch); }

// The modulated result, in the channel's colour as every preview.
static void Mix(CH_ID ch, int len) { DrawWave(ch, GetDispWaveMixer(ch), len, 0, ChColour(ch)); }

static void DashedMod(CH_ID ch, IRGB colour, int cycle)
{
    DrawWaveStyle(ch, GetDispWaveMod(ch), DASH_LEN, 0, colour, REVERSE_UP, cycle, DASH_GAP);
}

void OnDrawWaveAM(GUIInfo* ui, CH_ID ch)
{
    if (ArbEntry(ui))
        return;
    DashedMod(ch, CLR_AM_MOD, AM_DASH_CYCLE);
    Mix(ch, N - 1);
}

void OnDrawWaveDSBAM(GUIInfo* ui, CH_ID ch)
{
    if (ArbEntry(ui))
        return;
    DashedMod(ch, ChColour(ch), AM_DASH_CYCLE);
    Mix(ch, N - 1);
}

void OnDrawWaveSUM(GUIInfo* ui, CH_ID ch) { OnDrawWaveDSBAM(ui, ch); }

void OnDrawWaveFM(GUIInfo* ui, CH_ID ch)
{
    if (!ArbEntry(ui))
        Mix(ch, N - 1);
}

void OnDrawWavePM(GUIInfo* ui, CH_ID ch) { OnDrawWaveFM(ui, ch); }

void OnDrawWavePWM(GUIInfo* ui, CH_ID ch)
{
    if (!ArbEntry(ui))
        Mix(ch, N);
}

void OnDrawWaveASK(GUIInfo*, CH_ID ch)
{
    DrawWave(ch, GetDispWaveMod(ch), N - 1, 0, ChColour(ch));
    Mix(ch, N - 1);
}

void OnDrawWaveFSK(GUIInfo* ui, CH_ID ch) { OnDrawWaveASK(ui, ch); }
void OnDrawWavePSK(GUIInfo*, CH_ID ch) { Mix(ch, N - 1); }
void OnDrawWaveDMOD(GUIInfo* ui, CH_ID ch) { OnDrawWaveASK(ui, ch); }

void OnDrawWaveOSK(GUIInfo*, CH_ID ch)
{
    Mix(ch, N - 1);
    DashedMod(ch, ChColour(ch), OSK_DASH_CYCLE);
}

// Phase-keyed carrier: one segment of the base preview per symbol, each from
// its own phase, joined column by column; the data trace alternates high
// and low above and below, over a dashed centre line.
static void DrawKeyed(CH_ID ch, const double* phases, int symbols)
{
    int x, y;
    GetPlotArea(&x, &y);
    const DisData* B = GetDispWaveBase(ch);
    const float s = CarrierStep(ch, kKeyedStepMin, kKeyedStepMax);
    const int width = N / symbols;
    int previous = 0;
    for (int i = 0; i < N; ++i) {
        const int q = PreviewPhaseIndex(phases[i / width], 0);
        const int level = y - B[WrapPreview(q + static_cast<long>(i * s))];
        DrawVline(x + i, i ? previous : level, level, CLR_MIX);
        previous = level;
    }
    const IRGB c = ChColour(ch);
    for (int k = 0; k < symbols; ++k) {
        const int yk = k % 2 ? y + LEVEL_FULL : y - LEVEL_FULL;
        DrawHline(x + k * width, x + (k + 1) * width, yk, c);
        if (k)
            DrawVline(x + k * width, y - LEVEL_FULL, y + LEVEL_FULL, c);
    }
    DrawHlineStyle(x, x + N, y, CENTRE_CYCLE, CENTRE_GAP, CLR_CENTRE, 0);
}

void OnDrawWaveBPSK(GUIInfo*, CH_ID ch)
{
    const double phases[2] = {GetChPhase(ch), GetChPhase2(ch)};
    DrawKeyed(ch, phases, N / BPSK_SYMBOL);
}

void OnDrawWaveQPSK(GUIInfo*, CH_ID ch)
{
    const double phases[4] = {GetChPhase(ch), GetChPhase2(ch), GetChPhase3(ch), GetChPhase4(ch)};
    DrawKeyed(ch, phases, N / QPSK_SYMBOL);
}

// ---- QAM ----

CRct QAMSquare()
{
    const CRct r = *GetRctWave();
    const int x0 = r.x0 + QAM_INSET, x1 = r.x1 - QAM_INSET;
    const int w = x1 - x0, yc = (r.y0 + r.y1) / 2;
    return {static_cast<int16_t>(x0), static_cast<int16_t>(yc - w / 2), static_cast<int16_t>(x1),
            static_cast<int16_t>(yc - w / 2 + w)};
}

static void Label(int x, int y, const char* text, IRGB color, uint32_t align)
{
    const CRct box = {static_cast<int16_t>(x), static_cast<int16_t>(y),
                      static_cast<int16_t>(x + LABEL_W), static_cast<int16_t>(y + LABEL_H)};
    TxtPainterRect(&box, align | GUI_TA_TOP, strtwcs(text), color, 0);
}

void DrawCoordinateSystem(CH_ID, const CRct* rect, IRGB color)
{
    const int xc = (rect->x0 + rect->x1) / 2, yc = (rect->y0 + rect->y1) / 2;
    DrawHline(rect->x0, rect->x1, yc, color);
    Drawline(rect->x1 - ARROW, yc - ARROW, rect->x1, yc, color);
    Drawline(rect->x1 - ARROW, yc + ARROW, rect->x1, yc, color);
    DrawVline(xc, rect->y0, rect->y1, color);
    // Q points up, to its label.
    Drawline(xc - ARROW, rect->y0 + ARROW, xc, rect->y0, color);
    Drawline(xc + ARROW, rect->y0 + ARROW, xc, rect->y0, color);
    // In the margin the inset leaves above and to the right of the square.
    Label(xc + ARROW, rect->y0 - QAM_INSET, "Q", color, GUI_TA_LEFT);
    // I sits above its arrowhead, right-aligned to the tip: clear of the
    // head and of the outermost dots.
    Label(rect->x1 - LABEL_W, yc - ARROW - LABEL_GAP - LABEL_H, "I", color, GUI_TA_RIGHT);
}

int DrawQAM(CH_ID, const CRct* rect, IRGB color, int r, int n, int divisor, int skip)
{
    if (n < 2 || divisor <= 0)
        return 0;
    const int W = rect->x1 - rect->x0;
    const int d = (W - 2 * W / divisor) / (n - 1);
    const int x0 = rect->x0 + (W - (n - 1) * d) / 2;
    const int y0 = rect->y0 + (rect->y1 - rect->y0 - (n - 1) * d) / 2;
    int dots = 0;
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col) {
            const bool colInside = col >= skip && col < n - skip;
            const bool rowInside = row >= skip && row < n - skip;
            if (!colInside && !rowInside)
                continue;
            FillCircle(x0 + col * d, y0 + row * d, r, color);
            ++dots;
        }
    return dots;
}

// The circle takes 5/6 of the half width.
int Draw8QAM(CH_ID, const CRct* rect, IRGB color)
{
    const int W = rect->x1 - rect->x0;
    const double R = W * 5.0 / 12;
    const double xc = (rect->x0 + rect->x1) / 2.0, yc = (rect->y0 + rect->y1) / 2.0;
    for (int k = 1; k <= QAM8_DOTS; ++k) {
        const double a = k * M_PI / 4 + M_PI / 8;
        FillCircle(static_cast<int>(std::lround(xc + R * std::cos(a))),
                   static_cast<int>(std::lround(yc - R * std::sin(a))), QAM8_RADIUS, color);
    }
    return QAM8_DOTS;
}

// Grid size, dot radius, divisor and cut corners of each map.
struct QAMFigure {
    int n, r, divisor, skip;
};
static const QAMFigure kQAMFigures[] = {
    {2, 3, 6, 0}, {0, 0, 0, 0} /* 8QAM: a circle */, {4, 3, 8, 0}, {6, 3, 8, 1},
    {8, 2, 8, 0}, {12, 2, 12, 2}, {16, 2, 20, 0},
};
#define QAM_8 1

void OnDrawWaveQAM(GUIInfo*, CH_ID ch)
{
    const CRct sq = QAMSquare();
    DrawCoordinateSystem(ch, &sq, CLR_MIX);
    int map = GetChQAMMap(ch);
    if (map < 0 || map >= static_cast<int>(sizeof kQAMFigures / sizeof kQAMFigures[0]))
        map = 0;
    if (map == QAM_8) {
        Draw8QAM(ch, &sq, ChColour(ch));
        return;
    }
    const QAMFigure& f = kQAMFigures[map];
    DrawQAM(ch, &sq, ChColour(ch), f.r, f.n, f.divisor, f.skip);
}
