// Handlers of the CHANnel#: output, inversion, sync output, load, channel
// add and copy and amplitude-limit commands, and of the CHANnel:COUPle#:
// coupling commands. Settings go through the remote dispatcher; queries read
// the accessors (the coupling ratios and deviations the record's fields).
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/SysParam.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "platform/TimeUtil.h"

#include <cstdio>

// Turns each channel or coupling command into a message to the dispatcher or a printed reply. The
// handlers written out here resolve the header's number to a zero-based index, then read the
// parameter, then act. A channel handler stops at a bad number, while the coupling handlers, apart
// from the type setting, carry on with index 0 and let afterIndex adjust the result. Frequency,
// amplitude and phase coupling share one set of handlers, which pick a row of kCoupled by the
// command's tag. Coupling queries read CHSys or SysRunParam, so their answer does not depend on
// the header's number.
static const int kSyncOff = 2;                // SYNC_OnOffInv: 0 CH1, 1 CH2, 2 off

// ---- Output and channel ----

scpi_result_t SCPI_GetChOutput(scpi_t* context) { return chBoolQuery(context, GetChOnOff, kErrOnBadCh); }

// The outcome of the send is held in r across the wait, so the pause of kSwitchSettleMs follows a
// failed send too, and the caller gets its answer only after it. A bad channel or an unreadable
// parameter returns before both steps.
scpi_result_t SCPI_SetChOutput(scpi_t* context)
{
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR;
    bool on = false;
    if (!readBool(context, &on)) {
        SCPI_ERRO(" no param\r\n");
        return SCPI_RES_ERR;
    }
    const scpi_result_t r = sendRemote(context, ch, eRM_CH_SW, on ? 1 : 0);
    Sleepms(kSwitchSettleMs);
    return r;
}

scpi_result_t SCPI_GetChInversion(scpi_t* context) { return chBoolQuery(context, GetChChInversion, kErrOnBadCh); }
scpi_result_t SCPI_SetChInversion(scpi_t* context) { return chBoolSetting(context, eRM_Revertse, kNoExecError); }

// The channel number is only checked: the selection is read from CH1's entry whichever channel is
// addressed, so CHANnel1 and CHANnel2 give the same answer.
scpi_result_t SCPI_GetChOutputSync(scpi_t* context)
{
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR;
    // The stored selection (0 CH1, 1 CH2, 2 off) as output_sync numbers it.
    const uint8_t sel = GetChSYNC_OnOffInv(CH1);
    // Stored 0 prints 1, stored 1 prints 2, and 2 or anything else prints 0.
    SCPI_ResultInt(context, sel == 0 ? 1 : sel == 1 ? 2 : 0);
    return SCPI_RES_OK;
}

// Switching off sends kSyncOff whichever channel is addressed, so CHANnel2 can also end a sync
// taken from CH1. Switching on needs no conversion: CHANnel2 gives ch = 1, which is already the
// stored code for CH2.
scpi_result_t SCPI_SetChOutputSync(scpi_t* context)
{
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR;
    bool on = false;
    if (!readBool(context, &on))
        return SCPI_RES_ERR;
    // The addressed channel becomes the source; the refresh goes to the one shown.
    return sendRemote(context, gUI.ch == CH2 ? 1 : 0, eRM_SyncOut, on ? ch : kSyncOff);
}

scpi_result_t SCPI_GetChLoad(scpi_t* context) { return chNumberQuery(context, GetChLoad, 0); }
scpi_result_t SCPI_SetChLoad(scpi_t* context) { return chNumberSetting(context, eRM_Load, kUnitNone, kNoExecError); }

// Each channel has its own accessor for the sum flag, so the index picks the function and its
// channel argument together, and the two must stay paired.
scpi_result_t SCPI_GetChAdd(scpi_t* context)
{
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR_REPORTED;
    return resultBool(context, (ch == 0 ? GetCh1Sum(CH1) : GetCh2Sum(CH2)) != 0);
}

scpi_result_t SCPI_SetChAdd(scpi_t* context) { return chBoolSetting(context, eRM_Add, kNoExecError); }

// Answers true without looking at the header's number, so a bad channel is not reported from here.
scpi_result_t SCPI_GetChCopy(scpi_t* context) { return resultBool(context, true); }

// The header's channel is the only input and the value sent is a fixed 0. Nothing is taken back
// from setRemoteMessage, so a valid channel gives SCPI_RES_OK.
scpi_result_t SCPI_SetChCopy(scpi_t* context)
{
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR_REPORTED;
    setRemoteMessage(context, ch, eRM_Copy, 0);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetChLimitEnable(scpi_t* context) { return chBoolQuery(context, GetChAmpLimit, kErrOnBadCh); }
scpi_result_t SCPI_SetChLimitEnable(scpi_t* context) { return chBoolSetting(context, eRM_LimitEn, kNoExecError); }
scpi_result_t SCPI_GetChLimitLower(scpi_t* context) { return chNumberQuery(context, GetChAmpMin, kErrOnBadCh); }
scpi_result_t SCPI_SetChLimitLower(scpi_t* context)
{
    return chNumberSetting(context, eRM_LimitMin, kUnitNone | kUnitVolt, kNoExecError);
}
scpi_result_t SCPI_GetChLimitUpper(scpi_t* context) { return chNumberQuery(context, GetChAmpMax, kErrOnBadCh); }
scpi_result_t SCPI_SetChLimitUpper(scpi_t* context)
{
    return chNumberSetting(context, eRM_LimitMax, kUnitNone | kUnitVolt, kNoExecError);
}

// ---- Coupling ----

// The coupling index k = number after COUPle - 1; false (after -108) when
// the header numbers cannot be read.
static bool coupleIndex(scpi_t* context, int* k)
{
    // Starts at 1 so that a successful read which stores no number means index 0; COUPle2 gives
    // index 1.
    int32_t numbers[1] = {1};
    if (!SCPI_CommandNumbers(context, numbers, 1)) {
        SCPI_Error(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED);
        SCPI_ERRO("get couple number error \r\n");
        *k = 0;
        return false;
    }
    *k = numbers[0] - 1;
    return true;
}

// A coupling handler's result r once the command has run on with index 0
// after coupleIndex failed: the -108 is then its whole report.
static scpi_result_t afterIndex(bool indexed, scpi_result_t r)
{
    return indexed || r != SCPI_RES_OK ? r : SCPI_RES_ERR_REPORTED;
}

// The reply is produced while the arguments are evaluated, before afterIndex is entered, so a
// header with an unreadable number still gets a value as well as the queued -108.
static scpi_result_t coupleBoolQuery(scpi_t* context, uint8_t (*get)(CH_ID))
{
    int k = 0;
    const bool indexed = coupleIndex(context, &k);
    return afterIndex(indexed, resultBool(context, get(CHSys) != 0));
}

// The coupled quantities, indexed by their commands' tags (CoupleTag).
struct CoupledQuantity {
    uint8_t (*on)(CH_ID);  // the quantity's own coupling switch
    unsigned switchId, scaleId, devId;
    // Pointers to members name a place in Sys_Param, not a value, so coupleFieldQuery picks up the
    // current number from SysRunParam at each query.
    float Sys_Param::*scale;
    float Sys_Param::*dev;
    uint32_t devUnits;  // units a deviation may carry
};

// The rows must stand in the order of the tag values, because coupled() uses the tag as the
// subscript. Phase is the one row whose deviation takes a bare number only.
static const CoupledQuantity kCoupled[] = {
    {GetCouplingTypeFreq, eRM_CoupleFreqSW, eRM_CoupleFreqScale, eRM_CoupleFreqDev,
     &Sys_Param::CouplingRateFreq, &Sys_Param::CouplingDevFreq, kUnitNone | kUnitHertz},
    {GetCouplingTypeAmp, eRM_CoupleAmplSW, eRM_CoupleAmplScale, eRM_CoupleAmplDev,
     &Sys_Param::CouplingRateAmp, &Sys_Param::CouplingDevAmp, kUnitNone | kUnitVpp},
    {GetCouplingTypePhase, eRM_CouplePhaseSW, eRM_CouplePhaseScale, eRM_CouplePhaseDev,
     &Sys_Param::CouplingRatePhase, &Sys_Param::CouplingDevPhase, kUnitNone},
};

// A tag outside the range from kCoupleFreq to kCouplePhase falls back to the frequency row, which
// keeps the subscript within the table.
static const CoupledQuantity& coupled(scpi_t* context)
{
    const int32_t tag = SCPI_CmdTag(context);
    return kCoupled[tag >= kCoupleFreq && tag <= kCouplePhase ? tag : kCoupleFreq];
}

static scpi_result_t coupleFieldQuery(scpi_t* context, float Sys_Param::*field)
{
    int k = 0;
    const bool indexed = coupleIndex(context, &k);
    return afterIndex(indexed, resultScientific(context, SysRunParam.*field));
}

// Sends only while coupling is on; the parameter is checked either way.
static scpi_result_t coupleSend(scpi_t* context, int k, unsigned id, double value)
{
    // With coupling off the value is dropped here, yet the command still succeeds, so a client has
    // to switch coupling on before it sends a type, ratio or deviation.
    if (!GetCouplingOnOff(CHSys))
        return SCPI_RES_OK;
    return sendRemote(context, k, id, value);
}

static scpi_result_t coupleBoolSetting(scpi_t* context, unsigned id)
{
    int k = 0;
    const bool indexed = coupleIndex(context, &k);
    bool on = false;
    if (!readBool(context, &on))
        return SCPI_RES_ERR;
    return afterIndex(indexed, coupleSend(context, k, id, on ? 1 : 0));
}

// A ratio or deviation of one of `units`; anything else is -109.
static scpi_result_t coupleNumberSetting(scpi_t* context, unsigned id, uint32_t units)
{
    int k = 0;
    const bool indexed = coupleIndex(context, &k);
    scpi_number_t n;
    // The order matters: unitIn looks at n, which readNumber has to fill first. For the frequency
    // deviation hertz passes the mask, while Vpp is refused.
    if (!readNumber(context, &n) || !unitIn(n, units)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR;
    }
    return afterIndex(indexed, coupleSend(context, k, id, n.value));
}

scpi_result_t SCPI_GetCoupleOnOff(scpi_t* context) { return coupleBoolQuery(context, GetCouplingOnOff); }

// Does not use coupleSend, which would drop the very request that switches coupling on. Only a
// change is sent: asking for on while coupling is already on sends nothing and succeeds.
scpi_result_t SCPI_SetCoupleOnOff(scpi_t* context)
{
    int k = 0;
    const bool indexed = coupleIndex(context, &k);
    bool on = false;
    if (!readBool(context, &on))
        return SCPI_RES_ERR_REPORTED;
    if (on != (GetCouplingOnOff(CHSys) != 0))
        setRemoteMessage(context, k, eRM_CoupleSW, on ? 1 : 0);
    return afterIndex(indexed, SCPI_RES_OK);
}

scpi_result_t SCPI_GetCoupleType(scpi_t* context)
{
    int k = 0;
    const bool indexed = coupleIndex(context, &k);
    return afterIndex(indexed, resultChoice(context, ChoiceCoupleType, GetChFollow(CHSys), 1));
}

// Stops at an unreadable number where the other coupling handlers go on with index 0, so the
// choice is not read in that case.
scpi_result_t SCPI_SetCoupleType(scpi_t* context)
{
    int k = 0;
    if (!coupleIndex(context, &k)) {
        SCPI_ERRO("no channel number\r\n");
        return SCPI_RES_ERR;
    }
    int32_t type = 0;
    if (!readChoice(context, ChoiceCoupleType, 1, &type))
        return SCPI_RES_ERR;
    return coupleSend(context, k, eRM_CoupleType, type);
}

scpi_result_t SCPI_GetCoupleSwitch(scpi_t* context) { return coupleBoolQuery(context, coupled(context).on); }
scpi_result_t SCPI_SetCoupleSwitch(scpi_t* context) { return coupleBoolSetting(context, coupled(context).switchId); }
scpi_result_t SCPI_GetCoupleScale(scpi_t* context) { return coupleFieldQuery(context, coupled(context).scale); }
scpi_result_t SCPI_SetCoupleScale(scpi_t* context)
{
    return coupleNumberSetting(context, coupled(context).scaleId, kUnitNone);
}
scpi_result_t SCPI_GetCoupleDev(scpi_t* context) { return coupleFieldQuery(context, coupled(context).dev); }
scpi_result_t SCPI_SetCoupleDev(scpi_t* context)
{
    const CoupledQuantity& q = coupled(context);
    return coupleNumberSetting(context, q.devId, q.devUnits);
}
