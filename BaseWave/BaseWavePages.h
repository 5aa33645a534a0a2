// The base-wave pages: Sine, Square, Ramp, Pulse, Arb, Noise and DC (the
// Harmonic and Exp pages have modules of their own).
//
// Each page is constant descriptor data (BaseWave/ and App/MenuTree.h) plus
// its callbacks: UpdateMenu sets the items shown for the channel's mode, Check
// keeps the pulse and ramp parameters consistent, Execution programs the
// channel's registers and output stage, OnDrawWave draws the preview. The
// items are the shared ones of BaseWave/WaveParam.h, and the Arb page's play
// mode. The item lists are shared by both channels and rewritten on every
// apply step for the channel shown.
//
// Runs under param_mutex: the apply step on the UI thread, or remote control.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

// Item counts of the channel shown.
void UpdateHMenusSine(GUIInfo* ui);
void UpdateHMenusSquare(GUIInfo* ui);
void UpdateHMenusRamp(GUIInfo* ui);
void UpdateHMenusArb(GUIInfo* ui);

OPT_INFO CheckSquare(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO CheckRamp(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO CheckPulse(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO CheckHMenusArb(CH_ID ch, const CstHorizontalMenu* page);
void CheckDuty(CH_ID ch);
void CheckRiseFall(CH_ID ch);

OPT_INFO ExeSine(CH_ID ch);
OPT_INFO ExeSquare(CH_ID ch);
OPT_INFO ExeRamp(CH_ID ch);
OPT_INFO ExePulse(CH_ID ch);
OPT_INFO ExeArb(CH_ID ch);
OPT_INFO ExeNoise(CH_ID ch);
OPT_INFO ExeDC(CH_ID ch);

void OnDrawWaveSine(GUIInfo* ui, CH_ID ch);
void OnDrawWaveSquare(GUIInfo* ui, CH_ID ch);
void OnDrawWaveRamp(GUIInfo* ui, CH_ID ch);
void OnDrawWavePulse(GUIInfo* ui, CH_ID ch);
void OnDrawWaveArb(GUIInfo* ui, CH_ID ch);
void OnDrawWaveNoise(GUIInfo* ui, CH_ID ch);
void OnDrawWaveDC(GUIInfo* ui, CH_ID ch);

// Arb page: its init, the play-mode item and the point-by-point frequency.
void InitHMenuArb(CH_ID ch, const CstHorizontalMenu* page);
extern const CstMixParam ArbPlayMode;
OPT_INFO OnKeyArbPlayMode(GUIInfo* ui);
OPT_INFO ValueCheckArbPlayMode(CH_ID ch, const CstMixParam* obj, double* value, int unit);
// In point-by-point play one DDR point lasts 1/320 MHz: an n-point wave
// plays at 320 MHz / n (nothing changes for a wave without points).
void CheckArbPlayModeFreq(CH_ID ch);

// The text of an arbitrary wave's point count ("1,234,567").
const char* ArbPointText(int n);

// The item lists (for tests of the counts).
extern CstMixParams SineParams, SquareParams, SymmetryParams, PulseParams, ArbParams,
    NoiseParams, DCParams;
