// The frequency counter of the Utility menu: frequency, period, duty and
// pulse widths of the signal on the trigger connector, read from the FPGA's
// counter registers, with statistics over the last 384 readings and a plot of
// their history.
//
// Readings are taken by the UI loop's poll (CounterPoll) whenever the counter
// is on, whether or not its page is shown, so the remote counter queries read
// current values. Everything runs under param_mutex.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

#include <cstdint>

#define RAWDATA_MAX 384
// The counter's reference clock.
#define COUNTER_SAMPLES 320000000.0
// Gate counts above this are not a measurement.
#define COUNTER_GATE_MAX 0xCFFFFFFFu
// Factor of the prescaler.
#define COUNTER_PRESCALE 8

enum { VALUE = 0, MEAN = 1, MIN = 2, MAX = 3, SDEV = 4, FD = 5, COUNTER_STATS = 6 };

struct CounterData {
    double fre[COUNTER_STATS];
    double period[COUNTER_STATS];
    double pwidth[COUNTER_STATS];
    double nwidth[COUNTER_STATS];
    double duty[COUNTER_STATS];
    double frebuf[RAWDATA_MAX];
    double periodbuf[RAWDATA_MAX];
    double pwidthbuf[RAWDATA_MAX];
    double nwidthbuf[RAWDATA_MAX];
    double dutybuf[RAWDATA_MAX];
    uint32_t counterIndex;  // slot of the next reading
    uint32_t sum;           // readings held
    uint32_t Isvalid;       // the last register reading was valid
};
extern CounterData Counter;

extern const CstHorizontalMenu stPT_HM_Counter;
extern const CstMixParam CounterMainMeas, CounterStatist, CounterSW;

// One reading and the statistics (when the counter is on).
void ReadCounter();
// The UI loop's poll: the switch, then a reading while the counter is on.
void CounterPoll();
// VALUE of a quantity (the channel is ignored).
double GetCounterFreq(CH_ID ch);
double GetCounterPeriod(CH_ID ch);
double GetCounterDuty(CH_ID ch);
double GetCounterPWidth(CH_ID ch);
double GetCounterNWidth(CH_ID ch);
// CounterSW; on a change since the previous call the measurement start flag
// follows it.
int IsCounterOpen();
// Applies CounterSW: switched on, the statistics restart; then the enable.
void CounterOnOff();
// Statistics of the `sum` samples buf[index], buf[index - 1], ... (wrapping
// at depth); the standard deviation is the population one.
void StatisticalOne(const double* buf, uint32_t index, uint32_t depth, uint32_t sum, double* meanv,
                    double* minv, double* maxv, double* sdevv);
void refresh();

void InitCounterMenus(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO OnKeyHMenusCounter(GUIInfo* ui);
void OnDrawHMenusCounter(GUIInfo* ui, int drawButtons);
void OnDrawWaveCounter(GUIInfo* ui, CH_ID ch);

// Power-up state: no readings, the switch state unknown.
void CounterReset();
