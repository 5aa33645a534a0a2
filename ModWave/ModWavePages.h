// The modulation pages: AM, FM, PM, ASK, FSK, PSK, BPSK, QPSK, OSK, SUM,
// DSB-AM, QAM and PWM (the list ModList of App/MenuTree.cpp), and the DMODE
// page no menu shows.
//
// Each page is constant descriptor data plus its callbacks: UpdateMenu points
// the page's item record at one of the constant item lists by modulation
// source and modulating wave, Check keeps deviation, rate and time
// consistent with the carrier, Execution programs the channel's modulation
// registers. The carrier is set on the base-wave pages (carrier list
// stPT_ModCarrierWave). Previews: ModWave/ModPreview.h. The item records are
// shared by both channels and rewritten on every apply step for the channel
// shown.
//
// The dynamic item-list helpers (ClearMixParam, AppendMixParam,
// TotalMixParam) serve the sweep and burst pages as well.
//
// Runs under param_mutex: the apply step on the UI thread, or remote control.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

#include <cstddef>

// ---- Dynamic item lists ----
// Empties n slots.
void ClearMixParam(const CstMixParam** array, int n);
// Writes item into the first empty of n slots; returns the slot, or -1 when
// every slot is taken.
int AppendMixParam(const CstMixParam** array, int n, const CstMixParam* item);
// Number of leading non-empty slots of n.
int TotalMixParam(const CstMixParam* const* array, int n);
template <size_t N>
int AppendMixParam(const CstMixParam* (&array)[N], const CstMixParam* item)
{
    return AppendMixParam(array, static_cast<int>(N), item);
}
template <size_t N>
int TotalMixParam(const CstMixParam* const (&array)[N])
{
    return TotalMixParam(array, static_cast<int>(N));
}

// Power-up state: every item record at its first list.
void ModWavePagesReset();

// ---- Items ----
extern const CstMixParam ModSourceIE, ModWave, ModFre, ModRate, ModPWMRate, AMModDepth,
    FMModDepth, PhaseDevPM, DutyDevPWM, CarrierFreqFSK, ModHopFreFSK, PSKPhase, PSKPhase1,
    PSKPhase2, PSKPhase3, PSKPhase4, PNCode, OscTime, QAMMap, DModDataFile;

// The page records (for tests of the lists).
extern CstMixParams AMParams, FMParams, PMParams, PWMParams, ASKParams, FSKParams, PSKParams,
    OSKParams, BPSKParams, QPSKParams, QAMParams, DMODParams;

// Defined, but in no menu list.
extern const CstHorizontalMenu stPT_DMOD;

// ---- Item lists of the channel shown ----
void UpdateHMenusAM(GUIInfo* ui);  // also SUM and DSB-AM
void UpdateHMenusFM(GUIInfo* ui);
void UpdateHMenusPM(GUIInfo* ui);
void UpdateHMenusPWM(GUIInfo* ui);
void UpdateHMenusASK(GUIInfo* ui);
void UpdateHMenusFSK(GUIInfo* ui);
void UpdateHMenusPSK(GUIInfo* ui);
void UpdateHMenusOSK(GUIInfo* ui);

// ---- Limits of the items ----
double GetMaxModFre(CH_ID ch, const CstMixParam* obj);
double GetMaxModDepth(CH_ID ch, const CstMixParam* obj);
double GetMaxOscTime(CH_ID ch, const CstMixParam* obj);
double GetMaxDutyDev(CH_ID ch, const CstMixParam* obj);
// The deviation an FM carrier of the channel allows: the distance of the
// carrier to 0 Hz and to its wave's maximum.
double FMDeviationMax(CH_ID ch);

// Stores a carrier frequency with the matching period (the FSK carrier and
// the sweep start frequency).
void SetValueCarrierFreq(CH_ID ch, const CstMixParam* obj, double value, int unit);

// ---- Checks ----
OPT_INFO CheckHMenusFM(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO CheckOSK(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO CheckPWM(CH_ID ch, const CstHorizontalMenu* page);

// ---- Register sequences ----
OPT_INFO ExeAM(CH_ID ch);  // AM and DSB-AM
OPT_INFO ExeSUM(CH_ID ch);
OPT_INFO ExeFM(CH_ID ch);
OPT_INFO ExePM(CH_ID ch);
OPT_INFO ExeASK(CH_ID ch);
OPT_INFO ExeFSK(CH_ID ch);
OPT_INFO ExePSK(CH_ID ch);
OPT_INFO ExeBPSK(CH_ID ch);
OPT_INFO ExeQPSK(CH_ID ch);
OPT_INFO ExeOSK(CH_ID ch);
OPT_INFO ExeQAM(CH_ID ch);
OPT_INFO ExePWM(CH_ID ch);
OPT_INFO ExeDMOD(CH_ID ch);
