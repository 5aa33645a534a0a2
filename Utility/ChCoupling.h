// The "Channel Coupling" page of the Utility menu: coupling off, channel
// tracking (channel 2 plays channel 1's settings with a phase deviation of
// its own) or parameter coupling (channel 2's frequency, amplitude and phase
// each at a fixed deviation from or ratio to channel 1's).
//
// The page lists one, three or five items by mode. Each coupled quantity is a
// choice (off, deviation, ratio) that also edits the value of the chosen kind
// (keypad entry and knob at a digit cursor); the six values and their limits
// are GetChCouplingParam's rows. The rules that derive one channel's values
// from the other's live with the shared waveform items (BaseWave/WaveParam.h);
// this page applies them to both channels when a coupling setting changes
// and binds the channel view (pCHData) for tracking. The page record
// stPT_HM_ChCoupling is declared with the menu tree (App/MenuTree.h).
//
// Runs under param_mutex (UI thread, or the remote coupling commands).
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

// Coupled quantities.
enum { CouplingFreq = 0, CouplingAmp = 1, CouplingPhase = 2 };

extern const CstMixParam ChCouplingState, ChCouplingType, CouplingTypeFreq, CouplingTypeAmp,
    CouplingTypePhase, FollowPhase;
extern CstMixParams ChCouplingParams;

// Value row type x 2 + choice - 1 (choice 1 deviation, 2 ratio) with its
// bounds of the present bandwidth variant; row 0 for an index outside 0..5.
const DataInfo* GetChCouplingParam(int type);

void UpdateChCoupling(GUIInfo* ui);
OPT_INFO CheckChCoupling(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO ExeChCoupling(CH_ID ch);
void OnDrawHMenusChCoupling(GUIInfo* ui, int drawButtons);
void OnDrawWaveChCoupling(GUIInfo* ui, CH_ID ch);

// Shared routines of the three coupled quantities.
OPT_INFO OnKeyMenuChCouplingType(GUIInfo* ui, int type);
OPT_INFO OnKeyMenuDoubleCouplingParam(GUIInfo* ui, const DataInfo* info);
void OnDrawCouplingParamStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos, int type);
void DrawButtonsStrChCoupling(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int type);
double CouplingParamValue(CH_ID ch, const CstMixParam* obj, int type);
int8_t GetMinBitCouplingParam(CH_ID ch, const CstMixParam* obj, int type);
void OnDrawCoupleParamStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void OnDrawParamFollowPhase(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
