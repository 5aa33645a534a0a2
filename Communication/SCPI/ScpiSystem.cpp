// Handlers of the identification, reset and SYSTem: commands. System
// settings are instrument-wide: they take no channel number and send their
// dispatcher ids with channel 0.
#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/SysParam.h"
#include "App/SysParamSave.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "FPGA/FpgaAccess.h"
#include "Hardware/OutputLevel.h"
#include "Utility/Counter.h"
#include "platform/TimeUtil.h"

#include <cstdio>
#include <cstring>

// Reads and changes the settings and status of the whole instrument. A query fetches the current
// value and writes it as one reply. A setting reads its parameter first and changes nothing if
// that fails; it then either stores the value through a setter or sends it to the dispatcher,
// whose result becomes the handler's. The lock handlers share pc_lock, and the two error handlers
// share the gSCPI_Err list, which they keep in step with the parser's own error queue.
static const uint32_t kResetSettleMs = 500;

// ---- Identification and reset ----

scpi_result_t SCPI_IdnQ(scpi_t* context)
{
    SCPI_INFO("handle *IDN?\r\n");
    // The first character of the software text is left out of the reply. The test comes first
    // because skipping a character of an empty string would step past its terminator.
    const char* software = SysInfo.Software[0] ? SysInfo.Software + 1 : "";
    char text[192];
    std::snprintf(text, sizeof text, "%s,%s,%s,%s", context->idn[0], SysInfo.Model, GetSerialNumber(), software);
    return resultText(context, text);
}

scpi_result_t SCPI_IdnSnQ(scpi_t* context)
{
    char text[128];
    // The doubled percent sign prints as one, so the reply is the model, then %EN#SN, then the
    // serial number.
    std::snprintf(text, sizeof text, "%s%%EN#SN%s", SysInfo.Model, GetSerialNumber());
    return resultText(context, text);
}

scpi_result_t SCPI_Rst(scpi_t* context)
{
    setRemoteMessage(context, 0, eRM_SYS_RESET_TO_FACTORY, 0);
    // The handler returns only after this half second, so a command that follows the reset is not
    // parsed before then.
    Sleepms(kResetSettleMs);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SystemInfoQ(scpi_t* context)
{
    static const int kBandwidthMHz = 120;
    static const double kSampleRateGSa = 1.28;
    char text[256];
    // The two constants print as 120MHz and 1.28GSa/s. The arguments must stay in the order of the
    // format: software, hardware, the two figures, model, serial number.
    std::snprintf(text, sizeof text, "20221109,%s,%s,AWG,KRV5XXX,%dMHz,%.2fGSa/s,2CH,%s,**,%s,*,*", SysInfo.Software,
                  SysInfo.Hardware, kBandwidthMHz, kSampleRateGSa, SysInfo.Model, GetSerialNumber());
    SCPI_INFO("##### SCPI_Info,%s #####\n\r\r\n", text);
    return resultText(context, text);
}

// ---- SYSTem: ----

scpi_result_t SCPI_GetSystemLock(scpi_t* context)
{
    // Either lock counts. Besides pc_lock there is the SCPI lock, which the USBTMC transport
    // engages before it posts a message.
    SCPI_ResultBool(context, IsScpiLockHWKey() || pc_lock);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SetSystemLock(scpi_t* context)
{
    bool on = false;
    if (!readBool(context, &on))
        return SCPI_RES_ERR;
    pc_lock = on;
    int accepted;
    if (on) {
        SetKeyLocalTimer(kLockForever);
        accepted = SetRealKeyLock(KeyNULL, 1);
    } else {
        // Unlocking lifts the SCPI lock too; clearing pc_lock alone would leave SCPI_GetSystemLock
        // answering that the keys are locked.
        if (IsScpiLockHWKey())
            ScpiLockHWKey(false);
        SetKeyLocalTimer(0);
        accepted = SetRealKeyLock(KeyNULL, 0);
    }
    return accepted ? SCPI_RES_OK : SCPI_RES_ERR;
}

// Takes the newest error first: after A and then B were stored, three queries give B, A and 0. The
// parser's own queue is cleared only once the list is empty, so its status stays set while errors
// remain to be read.
scpi_result_t SCPI_SystemErrorQ(scpi_t* context)
{
    int16_t err = 0;
    // The index counts the stored entries, so it is lowered before use: with 3 held, element 2 is
    // read and 2 remain.
    if (gSCPI_ErrIndex > 0)
        err = gSCPI_Err[--gSCPI_ErrIndex];
    if (gSCPI_ErrIndex == 0)
        SCPI_ErrorClear(context);  // the status byte's error-queue bit follows
    char text[96];
    std::snprintf(text, sizeof text, "%d,\"%s\"", err, SCPI_ErrorTranslate(err));
    return resultText(context, text);
}

// Both stores are emptied together; resetting the index alone would leave the parser's queue, and
// the status bit that follows it, as they were.
scpi_result_t SCPI_SystemErrorClear(scpi_t* context)
{
    gSCPI_ErrIndex = 0;
    SCPI_ErrorClear(context);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetPhaseMode(scpi_t* context) { return resultText(context, "SYNChronization"); }

// Refuses any value without reading it. As nothing is queued here, SCPI_RES_ERR leads to the
// general -200 error.
scpi_result_t SCPI_SetPhaseMode(scpi_t*) { return SCPI_RES_ERR; }

scpi_result_t SCPI_GetLanguage(scpi_t* context)
{
    // CH1 only fills the getter's channel argument; the language belongs to the whole instrument.
    // The other accessors below are called in the same way.
    return resultChoice(context, ChoiceLanguage, GetLanguage(CH1), 2);
}

scpi_result_t SCPI_SetLanguage(scpi_t* context)
{
    int32_t language = 0;
    // No error number is passed, so an unknown name gets readChoice's declared default, whereas
    // the number format and clock source settings name the missing-parameter error for it.
    if (!readChoice(context, ChoiceLanguage, 2, &language))
        return SCPI_RES_ERR;
    SetLanguage(CH1, static_cast<uint8_t>(language));  // stores on change and schedules the save
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetNumFormat(scpi_t* context)
{
    return resultChoice(context, ChoiceNumFormat, GetSeparator(CH1), 2);
}

scpi_result_t SCPI_SetNumFormat(scpi_t* context)
{
    int32_t format = 0;
    if (!readChoice(context, ChoiceNumFormat, 2, &format, SCPI_ERROR_MISSING_PARAMETER))
        return SCPI_RES_ERR;
    // The cast hands the dispatcher's number on unchanged, so 1 is read as OK, -1 as ERR and 0 as
    // a failure already reported.
    return static_cast<scpi_result_t>(setRemoteMessage(context, 0, eRM_SYS_SEPARATOR, format));
}

scpi_result_t SCPI_GetClkSource(scpi_t* context)
{
    return resultChoice(context, ChoiceClkSource, GetClockSource(CH1), 1);
}

scpi_result_t SCPI_SetClkSource(scpi_t* context)
{
    int32_t source = 0;
    if (!readChoice(context, ChoiceClkSource, 1, &source, SCPI_ERROR_MISSING_PARAMETER))
        return SCPI_RES_ERR;
    return static_cast<scpi_result_t>(setRemoteMessage(context, 0, eRM_SYS_CLKSOURCE, source));
}

scpi_result_t SCPI_GetClkOut(scpi_t* context)
{
    SCPI_ResultBool(context, GetClockOut(CH1) != 0);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SetClkOut(scpi_t* context)
{
    bool on = false;
    if (!readBool(context, &on))
        return SCPI_RES_ERR;
    // Stored directly, not sent through the dispatcher as the clock source is, so once the
    // parameter has been read the command reports OK.
    SetClockOut(CH1, on ? 1 : 0);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetBeep(scpi_t* context)
{
    SCPI_ResultBool(context, GetBeep(CH1) != 0);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SetBeep(scpi_t* context)
{
    bool on = false;
    if (!readBool(context, &on))
        return SCPI_RES_ERR;
    SetBeep(CH1, on ? 1 : 0);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetBrightness(scpi_t* context)
{
    int level = GetBackLight(CH1);
    // A stored level beyond the table is answered as its last entry; used as it stands it would
    // index past the end of kBacklightPercent.
    if (level >= kBacklightLevels)
        level = kBacklightLevels - 1;
    SCPI_INFO("return backlight = %d\r\n", level);
    SCPI_ResultInt(context, kBacklightPercent[level]);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SetBrightness(scpi_t* context)
{
    int32_t percent = 0;
    if (!SCPI_ParamInt(context, &percent, true)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        // The error queued above is the whole report; SCPI_RES_ERR_REPORTED keeps a further one
        // from being added.
        return SCPI_RES_ERR_REPORTED;
    }
    for (int level = 0; level < kBacklightLevels; ++level) {
        // The match must be exact, with no rounding to the nearest step. What is sent on is the
        // position in the table, not the percentage, which is the reverse of what
        // SCPI_GetBrightness does.
        if (kBacklightPercent[level] == percent) {
            SCPI_INFO("set backlight = %d\r\n", level);
            return static_cast<scpi_result_t>(setRemoteMessage(context, 0, eRM_SYS_BACKLIGHT, level));
        }
    }
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetSleepTime(scpi_t* context)
{
    // The stored value is an index into the choice table, answered by name and held to 0..4, the
    // same range SCPI_SetSleepTime accepts.
    return resultChoice(context, ChoiceSleepTime, SysRunParam.Screensaver, 4);
}

scpi_result_t SCPI_SetSleepTime(scpi_t* context)
{
    int32_t sleep = 0;
    if (!readChoice(context, ChoiceSleepTime, 4, &sleep, SCPI_ERROR_MISSING_PARAMETER))
        return SCPI_RES_ERR;
    SetIndex(&SysRunParam.Screensaver, static_cast<uint8_t>(sleep));  // on change, with the save
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetCymometer(scpi_t* context)
{
    SCPI_ResultBool(context, GetCounterSW(CH1) != 0);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SetCymometer(scpi_t* context)
{
    bool on = false;
    if (!readBool(context, &on))
        return SCPI_RES_ERR;
    SetCounterSW(CH1, on ? 1 : 0);
    // Called after the switch is stored, and its result decides what the command reports.
    return static_cast<scpi_result_t>(scpiEXEAsyncToUI(context, 0));
}

// This query and the four after it differ only in the getter. None of them looks at the counter
// switch before replying.
scpi_result_t SCPI_GetCymometerFreq(scpi_t* context) { return resultScientific(context, GetCounterFreq(CH1)); }
scpi_result_t SCPI_GetCymometerPeriod(scpi_t* context) { return resultScientific(context, GetCounterPeriod(CH1)); }
scpi_result_t SCPI_GetCymometerDuty(scpi_t* context) { return resultScientific(context, GetCounterDuty(CH1)); }
scpi_result_t SCPI_GetCymometerPWidth(scpi_t* context) { return resultScientific(context, GetCounterPWidth(CH1)); }
scpi_result_t SCPI_GetCymometerNWidth(scpi_t* context) { return resultScientific(context, GetCounterNWidth(CH1)); }
