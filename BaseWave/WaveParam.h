// The waveform parameters the pages share: frequency/period, amplitude (high
// level, Vpp, Vrms or dBm), offset/low level, phase, duty/width, symmetry,
// the two pulse edges and the DC level.
//
// Each is a constant item (CstMixParam) whose callbacks compute the limits
// of the moment (waveform, load, amplitude limit, AM depth, channel add and
// channel coupling) and keep the dependent fields of the channel consistent:
// frequency with period, high and low with amplitude and offset, duty with
// width. While coupling is on, a channel's range is narrowed so that the
// coupled channel stays inside its own range, and setting one channel sets
// the derived value on the other. Remote control (SCPI, PC link) and the
// channel-settings page apply values through the same entry points.
//
// Runs under param_mutex (UI thread or a remote command thread).
#pragma once

#include "App/Menu.h"
#include "LCD/GuiDraw.h"
#include "ParamStruct/MenuTypes.h"

// The shared items.
extern const CstMixParam FreqPeriod;
extern const CstMixParam HighOrAmp;
extern const CstMixParam LowOrOffset;
extern const CstMixParam Phase;
extern const CstMixParam PulseDuty;
extern const CstMixParam Symmetry;
extern const CstMixParam Rise;
extern const CstMixParam Fall;
extern const CstMixParam DC;

extern const DataInfo DataInfoPeriodFreq[2];
extern const DataInfo DataInfoHighOrAmp[4];
extern const DataInfo DataInfoLowOrOffset[2];
extern const DataInfo DataInfoPhase;
extern const DataInfo DataInfoPulseDuty[2];
extern const DataInfo DataInfoSymmetry;
extern const DataInfo DataInfoRise;
extern const DataInfo DataInfoFall;
extern const DataInfo DataInfoDC;

// Coupling on, tracking off, at least one coupling type set.
bool IsCouplingActive();
// Channel 2 follows channel 1.
bool IsTracking();

// Narrows [*min, *max] of ch so that the coupled value of the other channel
// stays in [oMin, oMax]; type 1 deviation, 2 ratio, anything else nothing.
int ParamCouplingLogic(CH_ID ch, double* min, double* max, int type, double dev, double rate,
                       double oMin, double oMax);
// The other channel's value from ch's *value, clamped into [min, max];
// 1 when derived, 0 when the type does not couple (or a ratio is not
// positive), *value then unchanged.
int OtherChCouplingValue(CH_ID ch, double min, double max, double* value, int type, double dev,
                         double rate);

// Frequency range after coupling.
void GetBWFreMaxMin(CH_ID ch, double* min, double* max);
double GetBWFreMax(CH_ID ch, const CstMixParam* obj);
double GetBWFreMin(CH_ID ch, const CstMixParam* obj);
void SetFreqPeriodValue(CH_ID ch, const CstMixParam* obj, double value, int unit);
OPT_INFO PeriodFreqCheck(CH_ID ch, const CstMixParam* obj, double* value, int unit);
// Stores a frequency (UintFre) or a period (UintPeriod) after clamping, with
// the matching view.
void SetChFreqPeriodValue(CH_ID ch, double value, int unit);

// Level limits (volts at the load).
double GetHighLimit(CH_ID ch);
double GetLowLimit(CH_ID ch);
double GetHighLimitFreq(CH_ID ch, double f);
double GetLowLimitFreq(CH_ID ch, double f);
// Unit 0 high level, 1 Vpp, 2 Vrms, 3 dBm.
double GetHighOrAmpMaxByUint(CH_ID ch, int u);
double GetHighOrAmpMinByUint(CH_ID ch, int u);
double GetHighOrAmpMax(CH_ID ch, const CstMixParam* obj);
double GetHighOrAmpMin(CH_ID ch, const CstMixParam* obj);
// Vpp range after coupling.
void GetBWAmp(CH_ID ch, double* max, double* min);
OPT_INFO ValueCheckHighOrAmp(CH_ID ch, const CstMixParam* obj, double* value, int unit);
void SetChHighOrAmp(CH_ID ch, const CstMixParam* obj, double value, int unit);
void SetValueHighOrAmp(CH_ID ch, const CstMixParam* obj, double value, int unit);
void ModifyIndexHighOrAmp(CH_ID ch, const CstMixParam* obj, int relative, int value);
// Re-applies the stored level of the current alternative (with coupling),
// clamped to the present limits without the out-of-range tip.
void CheckHighOrAmp(CH_ID ch, const CstMixParam* obj);

void SetValueLowOrOffset(CH_ID ch, const CstMixParam* obj, double value, int unit);
OPT_INFO ValueCheckLowOrOffset(CH_ID ch, const CstMixParam* obj, double* value, int unit);
double GetLowOrOffsetMax(CH_ID ch, const CstMixParam* obj);
double GetLowOrOffsetMin(CH_ID ch, const CstMixParam* obj);
void ModifyIndexLowOrOffset(CH_ID ch, const CstMixParam* obj, int relative, int value);
const MenuTEXT* MenuStrLowOrOffset(CH_ID ch, const CstMixParam* obj);
double GetValueLowOrOffset(CH_ID ch, const CstMixParam* obj);
const UI_CHAR* GetStrLowOrOffset(CH_ID ch, const CstMixParam* obj, int active, int cursor,
                                 int* cur, int* len, char separator);
void CheckLowOrOffset(CH_ID ch, const CstMixParam* obj);

// Phase.
void GetBWPhaseMaxMin(CH_ID ch, double* min, double* max);
double GetMaxPhase(CH_ID ch, const CstMixParam* obj);
double GetMinPhase(CH_ID ch, const CstMixParam* obj);
void SetValuePhase(CH_ID ch, const CstMixParam* obj, double value, int unit);

// Duty and width.
double GetMinDuty(CH_ID ch);
double WidthRatioDuty(CH_ID ch);
double WidthTODuty(CH_ID ch, double width);
double DutyToWidth(CH_ID ch, double duty);
double GetMinPulseDuty(CH_ID ch, const CstMixParam* obj);
double GetMaxPulseDuty(CH_ID ch, const CstMixParam* obj);
void SetPulseDutyValue(CH_ID ch, const CstMixParam* obj, double value, int unit);

// Symmetry range (percent).
double SymmetryMinTime(CH_ID ch);
double GetSymmetryMin(CH_ID ch, const CstMixParam* obj);
double GetSymmetryMax(CH_ID ch, const CstMixParam* obj);

// Remote entry points.
void ScpiPeriodFreq(CH_ID ch, double value, int unit);
OPT_INFO ScpiCheckPulse(CH_ID ch, double value, int unit);

// Marks of the items in the wave preview.
void DrawIndicatorPeriodFreq(CH_ID ch, GUIInfo* ui);
void DrawIndicatorPhase(CH_ID ch, GUIInfo* ui);
void DrawIndicatorHighOrAmp(CH_ID ch, GUIInfo* ui);
void DrawIndicatorLowOrOffset(CH_ID ch, GUIInfo* ui);
void DrawIndicatorDC(CH_ID ch, GUIInfo* ui);
// The 128 x 100 trace centred in the wave rectangle: its left column X1, top
// row Y1 and centre row Yc; marks sit ARROW_GAP pixels above it.
#define WAVE_TRACE_W 128
#define WAVE_TRACE_H 100
#define WAVE_ARROW_GAP 5
// The level arrows stand this far left of the trace, clear of the scroll bar
// in the separator strip beside the preview.
#define WAVE_LEVEL_ARROW_INSET 3
#define WAVE_MARK_COLOR 0xF8F8F8
struct WaveOrigin {
    CRct r;
    int X1, Yc, Y1;
};
WaveOrigin GetWaveOrigin();
// Preview positions: the ground line (-55 .. 55 around the centre) and the
// DC line.
int GetGroundPos(CH_ID ch);
int GetDCLinePos(CH_ID ch);
