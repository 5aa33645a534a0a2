// The sweep pages: linear and logarithmic sweep (the list SweepList of
// App/MenuTree.cpp), and the external-sweep page no menu shows.
//
// The pages set the start and stop frequency (the start frequency is the
// channel's frequency), the sweep time, the trigger source and the trigger
// output, and program the channel's sweep registers. The three trigger items
// (input edge, trigger output and its edge) are shared with the burst pages.
// The item list is rebuilt for the channel shown on every apply step.
//
// Runs under param_mutex: the apply step on the UI thread, or remote control.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

extern const CstMixParam SweepStartFreq, SweepEndFreq, SwpTime, SweepTrigSrc;
// The shared trigger items.
extern const CstMixParam ModSourceExtEgde, ModSourceTrigOut, ModSourceTrigEgde;

#define SWEEP_SLOTS 7
extern CstMixParams SweepParams;

extern const CstHorizontalMenu stPT_SweepExt;

// Power-up state of the item list.
void SweepPagesReset();

void UpdateHMenusSweep(GUIInfo* ui);
OPT_INFO ExeSweepLinear(CH_ID ch);
OPT_INFO ExeSweepLog(CH_ID ch);
OPT_INFO ExeSweepExt(CH_ID ch);
void OnDrawWaveSweepLinear(GUIInfo* ui, CH_ID ch);
void OnDrawWaveSweepLog(GUIInfo* ui, CH_ID ch);
void OnDrawWaveSweepExt(GUIInfo* ui, CH_ID ch);
