// The burst pages: N-cycle, infinite and gated burst (the list BusrtList of
// App/MenuTree.cpp; the page shown is the channel's burst type).
//
// The pages set the trigger source and output, the burst period, start
// phase, cycle count, delay and gate polarity, keep period, cycles and delay
// consistent with the carrier period, and program the channel's burst
// registers. The N-cycle and infinite item lists are rebuilt for the channel
// shown on every apply step, with the trigger items of Sweep/SweepPages.h.
//
// The cycle register takes 16 bits: counts stay within 1 .. 65535, so the
// count shown is the count played.
//
// Runs under param_mutex: the apply step on the UI thread, or remote control.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

// Largest burst count (the width of the cycle register).
constexpr double BURST_CYCLES_MAX = 65535;

extern const CstMixParam BurstTrgSrc, BstPeriod, BstPhase, BstCycles, BstDelay, BstPolarity,
    BstTrgOut, BstTrgEdge;

#define BURST_NCYCLE_SLOTS 9
#define BURST_INFINITE_SLOTS 6
extern CstMixParams BstNCycleParams, BstInfiniteParams, BstGatedParams;

// Power-up state of the item lists.
void BurstPagesReset();

void UpdateHMenusBstNCycle(GUIInfo* ui);
void UpdateHMenusBstInfinite(GUIInfo* ui);

OPT_INFO ExeBstNCycle(CH_ID ch);
OPT_INFO ExeBstInfinite(CH_ID ch);
OPT_INFO ExeBstGated(CH_ID ch);

double GetMaxBstDelay(CH_ID ch, const CstMixParam* obj);
// The period grows to hold n cycles (at least 1 us and one carrier period,
// at most 500 s).
void CheckBstPeriod(CH_ID ch, int n);
// The cycles shrink to fit the period (1 .. BURST_CYCLES_MAX).
void CheckCycNum(CH_ID ch, double period);
// Remote setter of the delay: clamped like an entry (with the out-of-range
// tip), then stored.
OPT_INFO EvtSetBurstDelay(CH_ID ch, double value, int unit);

void OnDrawWaveBstNCycle(GUIInfo* ui, CH_ID ch);
void OnDrawWaveBstInfinite(GUIInfo* ui, CH_ID ch);
void OnDrawWaveBstGated(GUIInfo* ui, CH_ID ch);
