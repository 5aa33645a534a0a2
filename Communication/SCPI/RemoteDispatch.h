// Remote parameter dispatch: the parameter ids of remote control and the
// dispatcher that applies a (channel, id, value) triple.
//
// A setting command hands its triple to scpi_comm::scpiCmdDispatch through
// setRemoteMessage. The value is applied by the same accessor or page rule a
// front-panel entry uses (out-of-range values are clamped with the
// out-of-range tip, as there), then the refresh key KeyRemote with the
// channel goes to the UI thread, which runs the apply step. Work mode, base
// wave, modulation, sweep and burst types are changed by running the
// matching key presses at once. Runs on the SCPI command thread under
// param_mutex. The PC link carries most of the same ids and applies and
// reads them through the same table (kRemoteParams in RemoteDispatch.cpp,
// whose rows say which ids the link takes).
#pragma once

#include "App/SysParam.h"
#include "Communication/SCPI/ScpiParser.h"

#include <cstdint>

enum enumRemoteMessage : uint16_t {
    eRM_SN_STRING = 0x0800,
    eRM_DISP_SoftWare = 0x0801,
    EN_DAC_AdjustCurrent = 0x0802,
    eRM_READ_ALL_KEYBOARD_STATUS = 0x0803,
    eRM_SYS_INFO = 0x0900,
    eRM_SYS_HTTP = 0x0901,
    eRM_SYS_IDN = 0x0902,
    eRM_SYS_CVER = 0x0903,
    eRM_SYS_RESET_TO_FACTORY = 0x0904,

    eRM_WORK_MODE = 0x8000,
    eRM_CH_SW, eRM_SYNC_SW, eRM_Revertse, eRM_SyncOut, eRM_Load, eRM_Add, eRM_Copy,
    eRM_LimitEn, eRM_LimitMin, eRM_LimitMax,
    eRM_CoupleSW, eRM_CoupleType,
    eRM_CoupleFreqSW, eRM_CoupleFreqScale, eRM_CoupleFreqDev,
    eRM_CoupleAmplSW, eRM_CoupleAmplScale, eRM_CoupleAmplDev,
    eRM_CouplePhaseSW, eRM_CouplePhaseScale, eRM_CouplePhaseDev,
    eRM_BaseWave, eRM_Freq, eRM_Period, eRM_Phase, eRM_AmpNuit, eRM_AmpVpp, eRM_AmpVrms,
    eRM_AmpVDbm, eRM_Offset, eRM_Hight, eRM_Low, eRM_Duty, eRM_RiseTime, eRM_FallTime,
    eRM_ArbPlayEn, eRM_Symmetry,  // 0x8025

    eRM_HarmoicType = 0x8080,
    eRM_HarmonicOnOff, eRM_HarmonicOrder, eRM_HarmonicNum, eRM_HarmonicSnAmpN, eRM_HarmonicSnPhaseN,
    eRM_HarmonicSnAmp2 = 0x8086,    // ... eRM_HarmonicSnAmp16 = 0x8094
    eRM_HarmonicSnAmp16 = 0x8094,
    eRM_HarmonicSnPhase2 = 0x8095,  // ... eRM_HarmonicSnPhase16 = 0x80A3
    eRM_HarmonicSnPhase16 = 0x80A3,
    eRM_ExpStartAngle = 0x80A4,
    eRM_ExpEndAngle, eRM_ExpStartRadian, eRM_ExpEndRadian, eRM_ExpStr,

    eRM_MOD_Type = 0x8100,
    eRM_MOD_WAVE, eRM_MOD_FREQ, eRM_MOD_RATE, eRM_MOD_SCOPE, eRM_MOD_SOURCE, ERM_MOD_TRIGEROUT,
    ERM_MOD_TRIGEROUT_EDGE, eRM_MOD_FRE_DEV, eRM_MOD_PHASE_DEV, eRM_MOD_HOP_FREQ,
    eRM_MOD_DATA_SOURCE, eRM_MOD_PSK_PHASE1, eRM_MOD_PSK_PHASE2, eRM_MOD_PSK_PHASE3,
    eRM_MOD_PSK_PHASE4, eRM_MOD_OSC_TIME, eRM_MOD_IQ_MAP, eRM_MOD_DUTY_DEV,  // 0x8112

    eRM_SWEEP_Type = 0x8200,
    eRM_SWEEP_SOURCE, eRM_SWEEP_TIME, eRM_SWEEP_START_FREQ, eRM_SWEEP_STOP_FREQ,
    eRM_SWEEP_SYNC_FREQ, eRM_SWEEP_TIRG_OUT,  // 0x8206

    eRM_BURST_Type = 0x8300,
    eRM_BURST_SOURCE, eRM_BURST_TIRG_OUT, eRM_BURST_PERIOD, eRM_BURST_PHASE, eRM_BURST_CYCLES,
    eRM_BURST_TIRG_EDGE, ERM_BURST_POLARITY, eRM_BURST_DELAY, eRM_PULSE_WIDTH,
    eRM_SYS_CLKSOURCE, eRM_SYS_CLKOUT, eRM_SYS_BACKLIGHT, eRM_SYS_SEPARATOR,
    eRM_End,  // 0x830E
};
using enumRemoteMsgID = enumRemoteMessage;
static_assert(eRM_Symmetry == 0x8025 && eRM_ExpStr == 0x80A8 && eRM_MOD_DUTY_DEV == 0x8112 &&
                  eRM_SWEEP_TIRG_OUT == 0x8206 && eRM_End == 0x830E,
              "remote ids are wire values");

class scpi_comm;

// The remote parameter table: one row per id (or run of ids), read by the
// SCPI dispatcher and the PC link alike.
enum RemoteScope {
    eRS_Channel,  // the addressed channel's setting
    eRS_System,   // a system-wide setting; the channel only names the refresh key
};
// A value being applied: the channel, the row's index n of the id, the
// double and its derived forms (flag v >= 1, i truncated toward zero, its
// low byte, and the byte of the unsigned conversion).
struct RemoteValue {
    scpi_comm* comm;
    CH_ID ch;
    int n;
    double v;
    bool flag;
    int i;
    uint8_t byte, ubyte;
};
// What the gate does with a value outside a row's range.
enum RemoteOutside : uint8_t {
    eRO_Clamp,   // a quantity: clamped to the nearer limit with the out-of-range tip
    eRO_Choice,  // a choice's index: refused as an illegal value
    eRO_Whole,   // a count or a bit set: refused as out of range
};
// The range a row's value must lie in, for the channel's present state.
struct RemoteRange {
    RemoteOutside outside;
    void (*limits)(CH_ID ch, double* lo, double* hi);
};
struct RemoteParam {
    uint16_t id;
    uint8_t count;  // ids id ... id + count - 1
    RemoteScope scope;
    bool replay;  // applied by key presses at once: no refresh key
    // Applies the value; true when the refresh key is due.
    bool (*set)(const RemoteValue& x);
    double (*get)(CH_ID ch, int n);  // null: not readable as a number
    // The range the gate holds the value to before the setter sees it;
    // null: any finite value (a flag, an action, or a page rule that clamps
    // with the out-of-range tip itself).
    const RemoteRange* range;
    // The PC link writes and reads the id too (kNotPcLink: SCPI only).
    bool pcLink = true;
};

// The one check every remote value passes before anything is stored (the
// dispatcher for every id, the register-style writes of WP#:ADDR# and of
// the PC link for theirs): a value that is no finite number is illegal; a
// value outside its range is clamped (a quantity, with the out-of-range
// tip) or refused.
enum RemoteGate {
    eRG_Taken,       // inside its range: taken as sent
    eRG_Clamped,     // clamped into its range (*v changed, the tip shown)
    eRG_Illegal,     // refused: no finite number, or no index of the choice
    eRG_OutOfRange,  // refused: outside its range
};
RemoteGate GateRemoteValue(const RemoteParam& row, CH_ID ch, double* v);
// The register-style writes that carry a value: a frequency (inside the
// base wave's range), an amplitude in Vpp and an offset in V (inside the
// channel's present level limits). Outside: refused.
enum RemoteRegister { eRR_Frequency, eRR_Amplitude, eRR_Offset };
RemoteGate GateRegisterValue(CH_ID ch, RemoteRegister what, double v);
// The SCPI error of a refusal (-224 illegal, -222 out of range), 0 otherwise.
int16_t RemoteGateError(RemoteGate g);
static constexpr bool kNotPcLink = false;
// The row of an id and the id's index in it; null for an id not in the table.
const RemoteParam* FindRemoteParam(uint16_t id, int* n);
// The value an id now holds for channel 0 or 1; false when it has none.
bool GetRemoteParam(int ch, uint16_t id, double* v);
// The row of an id the PC link takes, null for one it refuses.
const RemoteParam* FindPcLinkParam(uint16_t id);

// The dispatcher; it keeps no state between calls.
class scpi_comm {
public:
    // 1 when the id was applied; 0 when the channel, the id or the value
    // was refused: *IsOk then -1, or the SCPI error of a refused value
    // (RemoteGateError).
    int scpiCmdDispatch(int* IsOk, int ich, int addr, void* pvl);
    // Runs a key through the key handler at once (caller holds param_mutex).
    void scpiCmdsyncToUI(int key);
    // Queues a key word for the UI thread.
    void scpiCmdAsyncToUI(int key);
};

// Holder of the personality's dispatcher; the parser context's parent points
// at its comm.
class scpi_thread {
public:
    scpi_comm comm;
};

// The one expression text waiting for eRM_ExpStr.
struct SCPI_ExpString {
    char data[128];
    int len;
};
extern SCPI_ExpString scpi_expstring;

// The handlers' entry: 1, or -1 when the channel, the id or the value was
// refused (a refused value queues its error: -224 or -222, and changes
// nothing). A value the gate or the page rule clamps (the out-of-range tip)
// queues the out-of-range error; a readable setting applied is noted with the value
// held, until the UI loop's apply step has run (ScpiAwaitApplied).
int setRemoteMessage(scpi_t* context, int ch, enumRemoteMsgID msgid, double value);
// Before a query's handler (the parser's before_query), on the command
// thread: waits until every remote change accepted so far has been through
// the apply step (param_mutex released meanwhile, bounded), then queues the
// out-of-range error for each noted setting the apply step changed.
void ScpiAwaitApplied(scpi_t* context);
// Queues KeyRemote for a channel 0 or 1 (1); any other channel: -1.
int scpiEXEAsyncToUI(scpi_t* context, int ch);
