// Previews of the modulation pages.
//
// The wave-table generation (App/WaveData.h) builds each channel's previews of
// every mode; the pages' OnDrawWave callbacks here plot them next to the
// items; BPSK, QPSK and QAM draw their own figures: phase-keyed carriers with
// their data trace, and the constellations of the seven QAM maps. All
// previews are the channel's own 128 signed 8-bit samples. The
// drawing runs on the UI thread.
#pragma once

#include "App/Menu.h"
#include "LCD/GuiDraw.h"

void OnDrawWaveAM(GUIInfo* ui, CH_ID ch);
void OnDrawWaveDSBAM(GUIInfo* ui, CH_ID ch);
void OnDrawWaveSUM(GUIInfo* ui, CH_ID ch);
void OnDrawWaveFM(GUIInfo* ui, CH_ID ch);
void OnDrawWavePM(GUIInfo* ui, CH_ID ch);
void OnDrawWavePWM(GUIInfo* ui, CH_ID ch);
void OnDrawWaveASK(GUIInfo* ui, CH_ID ch);
void OnDrawWaveFSK(GUIInfo* ui, CH_ID ch);
void OnDrawWavePSK(GUIInfo* ui, CH_ID ch);
void OnDrawWaveOSK(GUIInfo* ui, CH_ID ch);
void OnDrawWaveBPSK(GUIInfo* ui, CH_ID ch);
void OnDrawWaveQPSK(GUIInfo* ui, CH_ID ch);
void OnDrawWaveQAM(GUIInfo* ui, CH_ID ch);
void OnDrawWaveDMOD(GUIInfo* ui, CH_ID ch);

// The square of the QAM figure: the wave rectangle narrowed by 10 pixels on
// each side, made square about its vertical centre.
CRct QAMSquare();
// White axes through the centre of the square, labelled I and Q.
void DrawCoordinateSystem(CH_ID ch, const CRct* rect, IRGB color);
// An n x n grid of dots of radius r centred on the square, spacing
// (W - 2 W / divisor) / (n - 1); a dot is left out where both its row and
// its column lie within skip of an edge. Returns the dots drawn.
int DrawQAM(CH_ID ch, const CRct* rect, IRGB color, int r, int n, int divisor, int skip);
// Eight dots on a circle. Returns the dots drawn.
int Draw8QAM(CH_ID ch, const CRct* rect, IRGB color);
