// Handlers of the CHANnel#: work-mode, modulation, sweep and burst commands
// and of the manual trigger. Work mode and the modulation, sweep and burst
// types become key replays in the dispatcher; the other settings reach the
// channel model through it and are applied by the UI thread after the
// refresh key. Only the QAM constellation is stored directly.
#include "App/ParamAccess.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "FPGA/FpgaChannel.h"
#include "platform/TimeUtil.h"

#include <cstdio>

// Connects each channel command to a getter or to a remote setting code. The plain queries pass a
// getter to a shared ch...Query helper, and the plain settings pass an eRM_ or ERM_ code to a
// ch...Setting helper, with the choice table or unit mask that applies. Handlers with steps of
// their own first resolve the channel, then read the parameter, and finish with sendRemote, or
// with scpiEXEAsyncToUI after acting directly. Several commands share one stored value: the
// modulation, trigger and burst source queries all read GetChModSrc, so setting one can change
// what the others reply.
static const int kModeLast = 3, kModTypeLast = 12, kModWaveLast = 5, kIQMapLast = 6;
// Sizes the getter table and bounds the keying number in both PSK phase handlers, so it must agree
// with the run of codes that starts at eRM_MOD_PSK_PHASE1.
static const int kPskPhases = 4;
// Uses the numbering of GetChModSrc, in which edgeShown tests 1 for the external source.
static const uint8_t kSourceManual = 2;


// ---- Work mode ----

static uint8_t workModeShown(CH_ID ch)
{
    // Keeps the reply within 0 to kModeLast: a stored 2 is shown as 2, a stored 7 as 0.
    const uint8_t mode = GetChWorkMode(ch);
    return mode >= 1 && mode <= 3 ? mode : 0;  // anything else reads as continuous
}

// Goes through workModeShown instead of GetChWorkMode, so a stored mode outside the table's range
// still gets a reply.
scpi_result_t SCPI_GetChMode(scpi_t* context) { return chChoiceQuery(context, ChoiceMode, workModeShown, kModeLast, 0); }
scpi_result_t SCPI_SetChMode(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceMode, kModeLast, eRM_WORK_MODE, kNoExecError);
}

// ---- Modulation ----

scpi_result_t SCPI_GetChModType(scpi_t* context)
{
    return chChoiceQuery(context, ChoiceModType, GetChModType, kModTypeLast, kErrOnBadCh);
}
scpi_result_t SCPI_SetChModType(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceModType, kModTypeLast, eRM_MOD_Type, 0);
}
scpi_result_t SCPI_GetChModWave(scpi_t* context)
{
    return chChoiceQuery(context, ChoiceModWave, GetChModWave, kModWaveLast, 0);
}
scpi_result_t SCPI_SetChModWave(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceModWave, kModWaveLast, eRM_MOD_WAVE, 0);
}

// The modulation source names the manual source too, which ChoiceSource
// lacks, so that no stored source is shown as another.
scpi_result_t SCPI_GetChModSource(scpi_t* context)
{
    return chChoiceQuery(context, ChoiceTrigSource, GetChModSrc, 2, kErrOnBadCh);
}
scpi_result_t SCPI_SetChModSource(scpi_t* context)
{
    // Passes 1 as the last choice, while the trigger source setting passes 2 with the same
    // eRM_MOD_SOURCE code; the manual source is therefore set through the trigger or burst
    // commands.
    return chChoiceSetting(context, ChoiceSource, 1, eRM_MOD_SOURCE, 0);
}
scpi_result_t SCPI_GetChTrigSource(scpi_t* context)
{
    return chChoiceQuery(context, ChoiceTrigSource, GetChModSrc, 2, 0);
}
scpi_result_t SCPI_SetChTrigSource(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceTrigSource, 2, eRM_MOD_SOURCE, kNoExecError);
}
// Reads the same trigger output state as the burst query SCPI_GetChBurstTrigOut; only the setting
// codes of the two commands differ.
scpi_result_t SCPI_GetChTrigOutput(scpi_t* context) { return chBoolQuery(context, GetChTrigerOut, 0); }
scpi_result_t SCPI_SetChTrigOutput(scpi_t* context) { return chBoolSetting(context, ERM_MOD_TRIGEROUT, 0); }

// The edge the dispatcher sets: the external source's while the source is
// external, else the trigger output's.
static uint8_t edgeShown(CH_ID ch) { return GetChModSrc(ch) == 1 ? GetChModSrcExtEdge(ch) : GetChTrigerOutEdge(ch); }

scpi_result_t SCPI_GetChTrigOutEdge(scpi_t* context)
{
    // Because edgeShown looks at the source on every call, the reply can change after a mere
    // change of source, with neither edge having been set.
    return chChoiceQuery(context, ChoiceTriggerOutEdge, edgeShown, 1, 0);
}
scpi_result_t SCPI_SetChTrigOutEdge(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceTriggerOutEdge, 1, ERM_MOD_TRIGEROUT_EDGE, 0);
}
scpi_result_t SCPI_GetChModFreq(scpi_t* context) { return chNumberQuery(context, GetChModFre, 0); }
scpi_result_t SCPI_SetChModFreq(scpi_t* context)
{
    // The unit mask is a set of flags joined by OR: here a number without a unit or one in hertz
    // is accepted.
    return chNumberSetting(context, eRM_MOD_FREQ, kUnitNone | kUnitHertz, 0);
}
// Reads GetChModFre, as the frequency query does, while the setting below sends its own code,
// eRM_MOD_RATE. A change to that getter affects both queries.
scpi_result_t SCPI_GetChModRatio(scpi_t* context) { return chNumberQuery(context, GetChModFre, kErrOnBadCh); }
scpi_result_t SCPI_SetChModRatio(scpi_t* context)
{
    return chNumberSetting(context, eRM_MOD_RATE, kUnitNone | kUnitHertz, 0);
}
scpi_result_t SCPI_GetChModDepth(scpi_t* context) { return chNumberQuery(context, GetChModDepth, kErrOnBadCh); }
// Depth passes kUnitAny, as do the phase deviation and the PWM duty, whereas the frequency
// settings restrict the unit to hertz or none.
scpi_result_t SCPI_SetChModDepth(scpi_t* context) { return chNumberSetting(context, eRM_MOD_SCOPE, kUnitAny, kNoExecError); }
scpi_result_t SCPI_GetChFmDev(scpi_t* context) { return chNumberQuery(context, GetChModFreDev, kErrOnBadCh); }
scpi_result_t SCPI_SetChFmDev(scpi_t* context)
{
    return chNumberSetting(context, eRM_MOD_FRE_DEV, kUnitNone | kUnitHertz, kNoExecError);
}
scpi_result_t SCPI_GetChPmDev(scpi_t* context) { return chNumberQuery(context, GetChModPhaseDev, kErrOnBadCh); }
scpi_result_t SCPI_SetChPmDev(scpi_t* context)
{
    return chNumberSetting(context, eRM_MOD_PHASE_DEV, kUnitAny, kNoExecError);
}

// The channel and the keying phase k (1 when absent); false after the log.
static bool pskNumbers(scpi_t* context, int* ch, int* k)
{
    // Both numbers start at 1, so a header without them addresses channel 1 and phase 1. With the
    // numbers 2 and 3, ch becomes 1, since channels count from 0 here, and k stays 3.
    int32_t numbers[2] = {1, 1};
    if (!SCPI_CommandNumbers(context, numbers, 2)) {
        SCPI_ERRO("error \r\n");
        return false;
    }
    *ch = numbers[0] - 1;
    *k = numbers[1];
    // Only the channel is checked here. The range of k is left to the callers, because the query
    // and the setting report different errors for it.
    if (*ch == 0 || *ch == 1)
        return true;
    SCPI_Error(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED);
    return false;
}

scpi_result_t SCPI_GetChPskPhase(scpi_t* context)
{
    // Ordered by keying phase, with phase 1 served by the getter without a digit; entry k - 1
    // belongs to phase k.
    static F64 (*const get[kPskPhases])(CH_ID) = {GetChPhase, GetChPhase2, GetChPhase3, GetChPhase4};
    int ch = 0, k = 0;
    if (!pskNumbers(context, &ch, &k))
        return SCPI_RES_ERR;
    // Must come before the table access: k is taken from the command header, and 0 or 5 would
    // index outside the four getters.
    if (k < 1 || k > kPskPhases) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR;
    }
    return resultScientific(context, get[k - 1](ChFromIndex(ch)));
}

scpi_result_t SCPI_SetChPskPhase(scpi_t* context)
{
    int ch = 0, k = 0;
    if (!pskNumbers(context, &ch, &k))
        return SCPI_RES_ERR;
    // Checked before the number is read, so a wrong phase is refused without taking the parameter.
    if (k < 1 || k > kPskPhases) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return SCPI_RES_ERR;
    }
    scpi_number_t n;
    if (!readNumber(context, &n)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR;
    }
    LOG_INFO(kLogScpi, "psk phase%d \r", k);
    // Relies on the four phase codes being consecutive: phase 3 sends eRM_MOD_PSK_PHASE1 + 2.
    return sendRemote(context, ch, eRM_MOD_PSK_PHASE1 + (k - 1), n.value);
}

scpi_result_t SCPI_GetChFskFreq(scpi_t* context) { return chNumberQuery(context, GetChModHopFre, kErrOnBadCh); }

// Handles each failure separately: a bad channel pushes a missing parameter error, an unreadable
// number pushes nothing more, and a unit other than hertz or none is an illegal value. Nothing is
// sent until all three checks have passed.
scpi_result_t SCPI_SetChFskFreq(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR;
    }
    scpi_number_t n;
    if (!readNumber(context, &n))
        return SCPI_RES_ERR_REPORTED;  // the parser has reported it
    if (!unitIn(n, kUnitNone | kUnitHertz)) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return SCPI_RES_ERR;
    }
    return sendRemote(context, ch, eRM_MOD_HOP_FREQ, n.value);
}

scpi_result_t SCPI_GetChOskTime(scpi_t* context) { return chNumberQuery(context, GetChModOscTime, 0); }
scpi_result_t SCPI_SetChOskTime(scpi_t* context)
{
    // Times accept seconds or a bare number, the same rule as for the sweep time and the burst
    // period.
    return chNumberSetting(context, eRM_MOD_OSC_TIME, kUnitNone | kUnitSeconds, kLogBadCh);
}
scpi_result_t SCPI_GetChPwmDuty(scpi_t* context) { return chNumberQuery(context, GetChModPWMDuty, 0); }
scpi_result_t SCPI_SetChPwmDuty(scpi_t* context)
{
    return chNumberSetting(context, eRM_MOD_DUTY_DEV, kUnitAny, kLogBadCh);
}

scpi_result_t SCPI_GetChIQMap(scpi_t* context)
{
    return chChoiceQuery(context, IQMap, GetChQAMMap, kIQMapLast, kErrOnBadCh);
}

scpi_result_t SCPI_SetChIQMap(scpi_t* context)
{
    int ch = 0;
    int32_t map = 0;
    // The || stops at the first failure, so the parameter is not read for a bad channel, and the
    // map is stored only when both steps succeed.
    if (!stepChannel(context, &ch, 0) || !readChoice(context, IQMap, kIQMapLast, &map, SCPI_ERROR_MISSING_PARAMETER))
        return SCPI_RES_ERR;
    // The value has to be stored before the UI is notified on the next line, otherwise the refresh
    // could run with the old constellation.
    SetChQAMMap(ChFromIndex(ch), static_cast<uint8_t>(map));
    // Only a return of exactly 1 counts as success. The new map stays stored even when the
    // notification fails.
    return scpiEXEAsyncToUI(context, ch) == 1 ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t SCPI_GetChPNCode(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    const char* name = nullptr;
    const int code = GetChPNCode(ChFromIndex(ch));
    // The reply has two forms: the name when the table knows the code, else the bare number, so a
    // host must be ready for both.
    if (SCPI_ChoiceToName(ChoicePNCode, code, &name))
        return resultText(context, name);
    SCPI_ResultInt(context, code);  // a code no PN name stands for
    return SCPI_RES_OK;
}

static scpi_result_t setPNCode(scpi_t* context, bool log)
{
    int ch = 0;
    int32_t code = 0;
    // INT32_MAX as the last value sets no practical upper limit, which leaves the choice table
    // alone to decide which codes are accepted.
    if (!stepChannel(context, &ch, 0) || !readChoice(context, ChoicePNCode, INT32_MAX, &code, SCPI_ERROR_MISSING_PARAMETER))
        return SCPI_RES_ERR;
    if (log)
        LOG_INFO(kLogScpi, "set PN : %d \r\n", code);
    return sendRemote(context, ch, eRM_MOD_DATA_SOURCE, code);
}

// The PSK and QAM commands send the same eRM_MOD_DATA_SOURCE code and differ only in the log line.
scpi_result_t SCPI_SetChPskPNCode(scpi_t* context) { return setPNCode(context, false); }
scpi_result_t SCPI_SetChQamPNCode(scpi_t* context) { return setPNCode(context, true); }

// ---- Sweep ----

scpi_result_t SCPI_GetChSweepType(scpi_t* context)
{
    return chChoiceQuery(context, ChoiceSweepType, GetChSwpType, 1, 0);
}
scpi_result_t SCPI_SetChSweepType(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceSweepType, 1, eRM_SWEEP_Type, kLogBadCh);
}
scpi_result_t SCPI_GetChSweepStart(scpi_t* context) { return chNumberQuery(context, GetChSwpStartFre, 0); }
scpi_result_t SCPI_SetChSweepStart(scpi_t* context)
{
    return chNumberSetting(context, eRM_SWEEP_START_FREQ, kUnitNone | kUnitHertz, kLogBadCh);
}

// Spelled out instead of using chNumberQuery because it also logs the value; the channel must be
// resolved before the getter runs for that log.
scpi_result_t SCPI_GetChSweepStop(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    LOG_INFO(kLogScpi, "SCPI_GetChSweepStop get value = %f \r\n", GetChSwpEndFre(ChFromIndex(ch)));
    return resultScientific(context, GetChSwpEndFre(ChFromIndex(ch)));
}

scpi_result_t SCPI_SetChSweepStop(scpi_t* context)
{
    return chNumberSetting(context, eRM_SWEEP_STOP_FREQ, kUnitNone | kUnitHertz, kLogBadCh);
}
scpi_result_t SCPI_GetChSweepTime(scpi_t* context) { return chNumberQuery(context, GetChSwpTime, 0); }
scpi_result_t SCPI_SetChSweepTime(scpi_t* context)
{
    return chNumberSetting(context, eRM_SWEEP_TIME, kUnitNone | kUnitSeconds, kLogBadCh);
}

// ---- Manual trigger (sweep and burst) ----

scpi_result_t SCPI_GetHandlTriger(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR;
    // The reply is a constant: with a valid channel the query answers true without looking at any
    // trigger state.
    return resultBool(context, true);
}

scpi_result_t SCPI_SetHandlTriger(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR;
    // A trigger is refused with an execution error unless the addressed channel is on the manual
    // source. The channel acts as a gate only, since the call below takes no channel.
    if (GetChModSrc(ChFromIndex(ch)) != kSourceManual) {
        SCPI_Error(context, SCPI_ERROR_EXECUTION_ERROR);
        return SCPI_RES_ERR;
    }
    SetRegChManualTrigOnce();  // fires every channel whose source is manual
    // Runs after the trigger has fired, so an error returned from here does not mean that no
    // trigger took place. The result is kept so that the log line is written in either case.
    const int r = scpiEXEAsyncToUI(context, ch);
    SCPI_INFO("######### SCPI_SetHandlTriger call SetRegChManualTrigOnce #########\r\n");
    return r == 1 ? SCPI_RES_OK : SCPI_RES_ERR;
}

// ---- Burst ----

scpi_result_t SCPI_GetChBurstType(scpi_t* context)
{
    return chChoiceQuery(context, ChoiceBurstType, GetChBstType, 2, 0);
}
scpi_result_t SCPI_SetChBurstType(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceBurstType, 2, eRM_BURST_Type, kLogBadCh);
}
scpi_result_t SCPI_GetChBurstSource(scpi_t* context)
{
    // The same stored source as in the modulation and trigger queries, shown with the names of the
    // burst table.
    return chChoiceQuery(context, ChoiceBurstSource, GetChModSrc, 2, 0);
}
scpi_result_t SCPI_SetChBurstSource(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceBurstSource, 2, eRM_BURST_SOURCE, kLogBadCh);
}
scpi_result_t SCPI_GetChBurstTrigOut(scpi_t* context) { return chBoolQuery(context, GetChTrigerOut, kErrOnBadCh); }

scpi_result_t SCPI_SetChBurstTrigOut(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, kLogBadCh))
        return SCPI_RES_ERR;
    bool on = false;
    if (!readBool(context, &on)) {
        SCPI_ERRO(" no param\r\n");
        return SCPI_RES_ERR;
    }
    // The result is kept across the pause, which blocks the calling thread for kSwitchSettleMs
    // whether or not the sending succeeded.
    const scpi_result_t r = sendRemote(context, ch, eRM_BURST_TIRG_OUT, on ? 1 : 0);
    Sleepms(kSwitchSettleMs);
    return r;
}

scpi_result_t SCPI_GetChBurstPeriod(scpi_t* context) { return chNumberQuery(context, GetChBstPeriod, 0); }
scpi_result_t SCPI_SetChBurstPeriod(scpi_t* context)
{
    return chNumberSetting(context, eRM_BURST_PERIOD, kUnitNone | kUnitSeconds, kLogBadCh);
}
scpi_result_t SCPI_GetChBurstPhase(scpi_t* context) { return chNumberQuery(context, GetChBstPhase, 0); }
scpi_result_t SCPI_SetChBurstPhase(scpi_t* context)
{
    return chNumberSetting(context, eRM_BURST_PHASE, kUnitAny, kLogBadCh);
}

scpi_result_t SCPI_GetChBurstCycles(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    // A cycle count is answered through resultWhole, not in the scientific form that the phase and
    // sweep stop queries use.
    return resultWhole(context, GetChBstCycles(ChFromIndex(ch)));
}

scpi_result_t SCPI_SetChBurstCycles(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, kLogBadCh))
        return SCPI_RES_ERR;
    int32_t cycles = 0;
    // Takes a plain number without a unit, in decimal or with a base prefix: "#H10" sends 16. No
    // range is checked here before the value is passed on.
    if (!SCPI_ParamInt(context, &cycles, true)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR;
    }
    return sendRemote(context, ch, eRM_BURST_CYCLES, cycles);
}

scpi_result_t SCPI_GetChBurstTrigEdge(scpi_t* context)
{
    // Shares edgeShown with the trigger output edge query, so both follow the current source and
    // differ only in the table that names the edge.
    return chChoiceQuery(context, ChoiceTriggerEdge, edgeShown, 1, 0);
}
scpi_result_t SCPI_SetChBurstTrigEdge(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceTriggerEdge, 1, eRM_BURST_TIRG_EDGE, kLogBadCh);
}
scpi_result_t SCPI_GetChBurstPolarity(scpi_t* context)
{
    // The last choice is 1, so the polarity has the two values 0 and 1.
    return chChoiceQuery(context, ChoiceGatePolarity, GetChBstPolarity, 1, 0);
}
scpi_result_t SCPI_SetChBurstPolarity(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceGatePolarity, 1, ERM_BURST_POLARITY, kLogBadCh);
}
scpi_result_t SCPI_GetChBurstDelay(scpi_t* context) { return chNumberQuery(context, GetChBstDelay, 0); }
scpi_result_t SCPI_SetChBurstDelay(scpi_t* context)
{
    return chNumberSetting(context, eRM_BURST_DELAY, kUnitAny, kLogBadCh);
}
