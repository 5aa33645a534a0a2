// Parameter readers and reply writers shared by the SCPI command handlers
// (see ScpiHandlers.h).
#include "Communication/SCPI/ScpiHandlers.h"

#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"

#include <cstring>

// Supplies the steps that the command handlers share, so that a handler need only name its table,
// getter or message id. The channel functions work in a fixed order: take the channel from the
// header, read and check the parameter or call the getter, then write the reply or send the value
// to the dispatcher. A step that fails ends the sequence, so nothing is sent for a bad channel or
// value. The flags decide how such a failure is reported.
scpi_result_t resultText(scpi_t* context, const char* text)
{
    SCPI_ResultCharacters(context, text, std::strlen(text));
    return SCPI_RES_OK;
}

// The index is held to 0..last before it is looked up as a tag: with last 2, an index of 7 is
// answered as 2 and -1 as 0. The name starts as an empty string, so there is valid text to send
// even if the lookup sets none.
scpi_result_t resultChoice(scpi_t* context, const scpi_choice_def_t* table, int index, int last)
{
    if (index > last)
        index = last;
    if (index < 0)
        index = 0;
    const char* name = "";
    SCPI_ChoiceToName(table, index, &name);
    return resultText(context, name);
}

scpi_result_t resultBool(scpi_t* context, bool value)
{
    SCPI_ResultBool(context, value);
    return SCPI_RES_OK;
}

scpi_result_t resultScientific(scpi_t* context, double value)
{
    SCPI_ResultScientific(context, value);
    return SCPI_RES_OK;
}

// Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN gives 0 and larger magnitudes stop at
// the int32_t limits (3e9 gives 2147483647), because casting such values is undefined in C++.
int32_t WholeOf(double value)
{
    // NaN is the one value that does not equal itself.
    if (!(value == value))
        return 0;
    return value >= 2147483647.0 ? INT32_MAX : value <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(value);
}

scpi_result_t resultWhole(scpi_t* context, double value)
{
    SCPI_ResultInt(context, WholeOf(value));
    return SCPI_RES_OK;
}

bool readChoice(scpi_t* context, const scpi_choice_def_t* table, int last, int32_t* value, int16_t unknown)
{
    // Tested before the read moves the cursor; afterwards an absent parameter could not be told
    // from one that matched no name.
    const bool missing = scpiLex_IsEos(&context->param_list.lex_state);
    if (!SCPI_ParamChoice(context, table, value, true)) {
        SCPI_Error(context, missing ? static_cast<int16_t>(SCPI_ERROR_MISSING_PARAMETER) : unknown);
        return false;
    }
    // A name can match and still carry a tag above last, which this command does not accept. The
    // value has been written by then, so callers must use it only when the result is true.
    if (*value < 0 || *value > last) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return false;
    }
    return true;
}

// Queues an error only for an absent parameter; for one that is present but not readable as a bool
// it just returns false.
bool readBool(scpi_t* context, bool* value)
{
    const bool missing = scpiLex_IsEos(&context->param_list.lex_state);
    if (SCPI_ParamBool(context, value, true))
        return true;
    if (missing)
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
    return false;
}

// Fails for a special value as well as for a failed read, and queues nothing itself;
// chNumberSetting adds the error.
bool readNumber(scpi_t* context, scpi_number_t* number)
{
    // No mnemonic stands for a number of these commands.
    static const scpi_choice_def_t kNoSpecial[] = {{nullptr, -1}};
    return SCPI_ParamNumber(context, kNoSpecial, number, true) && !number->special;
}

// ---- Steps of the CHANnel# handlers ----


static scpi_result_t failed(int flags) { return (flags & kNoExecError) ? SCPI_RES_ERR_REPORTED : SCPI_RES_ERR; }

// Of the flags only kLogBadCh matters here. The queries pass 0, so a bad channel in a query is not
// logged.
bool stepChannel(scpi_t* context, int* ch, int flags)
{
    if (getCh(context, ch) == SCPI_RES_OK)
        return true;
    if (flags & kLogBadCh)
        SCPI_ERRO("no channel number\r\n");
    return false;
}

// Only a dispatcher result of 1 counts as success; anything else becomes SCPI_RES_ERR.
scpi_result_t sendRemote(scpi_t* context, int ch, unsigned id, double value)
{
    return setRemoteMessage(context, ch, static_cast<enumRemoteMsgID>(id), value) == 1 ? SCPI_RES_OK : SCPI_RES_ERR;
}

// For a bad channel, kErrOnBadCh selects SCPI_RES_ERR, which leads to -200 if nothing else was
// pushed. Without the flag the result adds no error of its own. The bool and choice queries follow
// the same rule.
scpi_result_t chNumberQuery(scpi_t* context, F64 (*get)(CH_ID), int flags)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return (flags & kErrOnBadCh) ? SCPI_RES_ERR : SCPI_RES_ERR_REPORTED;
    return resultScientific(context, get(ChFromIndex(ch)));
}

scpi_result_t chBoolQuery(scpi_t* context, uint8_t (*get)(CH_ID), int flags)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return (flags & kErrOnBadCh) ? SCPI_RES_ERR : SCPI_RES_ERR_REPORTED;
    return resultBool(context, get(ChFromIndex(ch)) != 0);
}

scpi_result_t chChoiceQuery(scpi_t* context, const scpi_choice_def_t* table, uint8_t (*get)(CH_ID), int last,
                            int flags)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return (flags & kErrOnBadCh) ? SCPI_RES_ERR : SCPI_RES_ERR_REPORTED;
    return resultChoice(context, table, get(ChFromIndex(ch)), last);
}

scpi_result_t chNumberSetting(scpi_t* context, unsigned id, uint32_t units, int flags)
{
    int ch = 0;
    if (!stepChannel(context, &ch, flags))
        return failed(flags);
    scpi_number_t n;
    if (!readNumber(context, &n)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return failed(flags);
    }
    // The unit is checked before sending, so a number in a unit outside the accepted set never
    // reaches the dispatcher.
    if (!unitIn(n, units)) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return failed(flags);
    }
    const scpi_result_t r = sendRemote(context, ch, id, n.value);
    // With kNoExecError the dispatcher's refusal is not passed on: the command counts as done once
    // its parameter was accepted.
    return (flags & kNoExecError) ? SCPI_RES_OK : r;
}

scpi_result_t chBoolSetting(scpi_t* context, unsigned id, int flags)
{
    int ch = 0;
    bool on = false;
    // The order matters: the parameter is read only after the channel is known to be good.
    if (!stepChannel(context, &ch, flags) || !readBool(context, &on))
        return failed(flags);
    const scpi_result_t r = sendRemote(context, ch, id, on ? 1 : 0);
    return (flags & kNoExecError) ? SCPI_RES_OK : r;
}

// An unknown name queues the same missing-parameter error as an absent one, while a tag above last
// queues the illegal-value error.
scpi_result_t chChoiceSetting(scpi_t* context, const scpi_choice_def_t* table, int last, unsigned id, int flags)
{
    int ch = 0;
    int32_t index = 0;
    if (!stepChannel(context, &ch, flags) || !readChoice(context, table, last, &index, SCPI_ERROR_MISSING_PARAMETER))
        return failed(flags);
    const scpi_result_t r = sendRemote(context, ch, id, index);
    return (flags & kNoExecError) ? SCPI_RES_OK : r;
}
