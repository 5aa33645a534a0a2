// Handlers of the CHANnel#: commands that shape the base waveform: wave,
// period, phase, amplitude (with its display unit), offset and levels, duty,
// pulse width and edges, ramp symmetry, the harmonic and expression waves,
// and the arbitrary source (base and modulating file, play mode). Settings go
// through the remote dispatcher, which applies the page rules; queries read
// the accessors.
#include "App/ParamAccess.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/HarmonicPage.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "Utility/StorageMedia.h"
#include "platform/BoardFs.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

// The test against this is strict: 1e-7 itself is still printed as 1.000000e-07, while 5e-8 and
// -5e-8 both become kZeroText, so rounding residue near zero never reaches the host as a tiny or
// negative number.
static const double kZeroLevel = 1e-7;          // smaller magnitudes reply as zero
static const char kZeroText[] = "0.000000e+00";
// Each "Last" is the highest index accepted, not a count. kArbFromLast = 2 therefore has to match
// the three entries of dirs in arbSourceSetting: raising it without adding a folder there would
// index past that array.
static const int kBaseWaveLast = 8, kAmpUnitLast = 3, kHarmonicTypeLast = 3, kArbFromLast = 2;
// Two ranges with the same top: ORDer# addresses single harmonics and starts at HMNC_ORDER_MIN,
// whereas the order and total settings below accept 1 as well.
static const int kHarmonicFirst = HMNC_ORDER_MIN, kHarmonicLast = HMNC_ORDER_MAX;
static const int kOrderMin = 1, kOrderMax = HMNC_ORDER_MAX;
static const uint8_t kHarmonicUser = 3;
static const int kArbWave = 4;                 // BASE_WAVE and MOD_WAVE of an arbitrary file
static const uint32_t kArbLoadSettleMs = 100;
static const size_t kArbNameMax = 100;         // file name of BASe:ARB

// Unit of the last amplitude setting, kept so that the next amplitude query can answer in the same
// unit. One variable serves both channels: after a Vrms setting on channel 1, a query of channel 2
// gets channel 2's Vrms value.
scpi_unit_t queryAmpunit = SCPI_UNIT_NONE;

// With no unit remembered, the first amplitude query after power-up answers in Vpp.
void ScpiBaseWaveReset() { queryAmpunit = SCPI_UNIT_NONE; }
KRV_POWER_UP_RESET(Communication, ScpiBaseWaveReset);


// A level reply: "%e" as character data, a magnitude below kZeroLevel as zero.
static scpi_result_t levelText(scpi_t* context, double v)
{
    // The magnitude is compared, so small negative levels are caught too. Anything else fits the
    // 32 bytes easily: the longest finite "%e" text, such as -1.797693e+308, has 14 characters.
    if (std::fabs(v) < kZeroLevel)
        return resultText(context, kZeroText);
    char text[32];
    std::snprintf(text, sizeof text, "%e", v);
    return resultText(context, text);
}

// ---- Wave, frequency, period, phase ----

scpi_result_t SCPI_GetChBaseWave(scpi_t* context)
{
    return chChoiceQuery(context, baseWave_source, GetChBaseWave, kBaseWaveLast, 0);
}
scpi_result_t SCPI_SetChBaseWave(scpi_t* context)
{
    return chChoiceSetting(context, baseWave_source, kBaseWaveLast, eRM_BaseWave, 0);
}

scpi_result_t SCPI_GetChBaseFREQuency(scpi_t* context)
{
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR_REPORTED;
    SCPI_ResultScientific(context, GetChFrequency(ChFromIndex(ch)));
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SetChBaseFREQuency(scpi_t* context)
{
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR;
    // No mnemonic stands for a frequency: one is an illegal value.
    static const scpi_choice_def_t kNoSpecial[] = {{nullptr, -1}};
    // The table holds nothing but its end marker, so no mnemonic can match a real entry. The
    // special test below still stands guard, because number.value would not be a frequency in that
    // case.
    scpi_number_t number;
    if (!SCPI_ParamNumber(context, kNoSpecial, &number, true)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR_REPORTED;
    }
    if (number.special || (number.unit != SCPI_UNIT_NONE && number.unit != SCPI_UNIT_HERTZ)) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return SCPI_RES_ERR;
    }
    // 0 selects the frequency form, the counterpart of the 1 used for the period. It is set only
    // once the number and unit have been accepted, so a refused frequency leaves the form as it
    // was; the period handler switches before it reads its number.
    SetChTimeUnit(ChFromIndex(ch), 0);
    setRemoteMessage(context, ch, eRM_Freq, number.value);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetChBasePERiod(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    // Only this log line is cut to an int; the reply below carries the full value, which matters
    // for periods shorter than one second.
    SCPI_INFO("BasePERiod = %d\r\n", static_cast<int>(WholeOf(GetChPeriod(ChFromIndex(ch)))));
    return resultScientific(context, GetChPeriod(ChFromIndex(ch)));
}

scpi_result_t SCPI_SetChBasePERiod(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR;
    SetChTimeUnit(ChFromIndex(ch), 1);  // the period form, whatever follows
    scpi_number_t n;
    if (!readNumber(context, &n)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR_REPORTED;
    }
    // A bare number and one in seconds are passed on alike, so 0.001 and 0.001 s ask for the same
    // period. Any other unit is refused, but the channel already shows the period form by then.
    if (!unitIn(n, kUnitNone | kUnitSeconds)) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return SCPI_RES_ERR;
    }
    setRemoteMessage(context, ch, eRM_Period, n.value);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetChBasePhase(scpi_t* context) { return chNumberQuery(context, GetChPhase, 0); }
// A plain number of degrees: a suffix is refused by the reader (-138).
scpi_result_t SCPI_SetChBasePhase(scpi_t* context)
{
    int ch = 0;
    double degrees = 0;
    // The channel is checked first, and the || keeps the parameter from being read when it is
    // wrong. No SCPI_Error follows here because the reader queues its own error.
    if (!stepChannel(context, &ch, 0) || !SCPI_ParamDouble(context, &degrees, true))
        return SCPI_RES_ERR_REPORTED;
    sendRemote(context, ch, eRM_Phase, degrees);
    return SCPI_RES_OK;
}

// ---- Amplitude and levels ----

scpi_result_t SCPI_GetChBaseAmplitude(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    double v;
    // The remembered unit serves one query. After a setting of 1 Vrms the first query replies with
    // the Vrms value and clears the unit, and the second replies in Vpp. Code that needs the same
    // unit twice must therefore not go through this handler.
    switch (queryAmpunit) {
    case SCPI_UNIT_VDBM: v = GetChVDbm(ChFromIndex(ch)); queryAmpunit = SCPI_UNIT_NONE; break;
    case SCPI_UNIT_VRMS: v = GetChVrms(ChFromIndex(ch)); queryAmpunit = SCPI_UNIT_NONE; break;
    case SCPI_UNIT_NONE:
    case SCPI_UNIT_VPP: v = GetChVpp(ChFromIndex(ch)); queryAmpunit = SCPI_UNIT_NONE; break;
    default: v = GetChVpp(ChFromIndex(ch)); break;  // the remembered unit stays
    }
    return levelText(context, v);
}

scpi_result_t SCPI_SetChBaseAmplitude(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR;
    scpi_number_t n;
    if (!readNumber(context, &n)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR;
    }
    // Stored before the switch below judges it, so a refused unit is remembered too. After an
    // amplitude given in seconds, queries answer in Vpp through their default case, which keeps
    // that unit until the next amplitude setting that can be read, or a power-up reset.
    queryAmpunit = n.unit;
    // The value is never converted here: each unit has its own message id, and the id tells the
    // dispatcher how to read the number. A bare number counts as Vpp.
    switch (n.unit) {
    case SCPI_UNIT_NONE:
    case SCPI_UNIT_VPP: return sendRemote(context, ch, eRM_AmpVpp, n.value);
    case SCPI_UNIT_VRMS: return sendRemote(context, ch, eRM_AmpVrms, n.value);
    case SCPI_UNIT_VDBM: return sendRemote(context, ch, eRM_AmpVDbm, n.value);
    default:
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return SCPI_RES_ERR;
    }
}

// This is the display unit held in the channel's data. It is independent of queryAmpunit: changing
// one does not change the unit the other reports.
static uint8_t ampUnitByte(CH_ID ch) { return pCHData[ch]->AmpUnit; }

scpi_result_t SCPI_GetChAmpUnit(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    SCPI_INFO("%d\r\n", ampUnitByte(ChFromIndex(ch)));
    return resultChoice(context, AmpUnit_source, ampUnitByte(ChFromIndex(ch)), kAmpUnitLast);
}

scpi_result_t SCPI_SetChAmpUnit(scpi_t* context)
{
    return chChoiceSetting(context, AmpUnit_source, kAmpUnitLast, eRM_AmpNuit, kNoExecError);
}

// Offset, high and low: a volt value; no path adds -200.
static scpi_result_t levelSetting(scpi_t* context, enumRemoteMsgID id)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    scpi_number_t n;
    if (!readNumber(context, &n)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        SCPI_ERRO("get param error!\r\n");
        return SCPI_RES_ERR_REPORTED;
    }
    // Offset, high and low share this check, so a bare 2.5 and 2.5 V are the same setting, while a
    // value with a unit such as seconds stops here and never reaches the dispatcher.
    if (!unitIn(n, kUnitNone | kUnitVolt)) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        SCPI_ERRO("get units error!\r\n");
        return SCPI_RES_ERR_REPORTED;
    }
    setRemoteMessage(context, ch, id, n.value);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetChOffset(scpi_t* context) { return chNumberQuery(context, GetChOffset, 0); }
scpi_result_t SCPI_SetChOffset(scpi_t* context) { return levelSetting(context, eRM_Offset); }

scpi_result_t SCPI_GetChHigh(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    const double v = GetChHigh(ChFromIndex(ch));
    // The zero rule is the one in levelText, but a non-zero high level goes out through
    // resultScientific instead of as "%e" character data. Merging the two would change the path
    // that the reply takes.
    return std::fabs(v) < kZeroLevel ? resultText(context, kZeroText) : resultScientific(context, v);
}

scpi_result_t SCPI_SetChHigh(scpi_t* context) { return levelSetting(context, eRM_Hight); }

scpi_result_t SCPI_GetChLow(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    return levelText(context, GetChLow(ChFromIndex(ch)));
}

scpi_result_t SCPI_SetChLow(scpi_t* context) { return levelSetting(context, eRM_Low); }

// ---- Duty, width, edges, symmetry ----

scpi_result_t SCPI_GetChDuty(scpi_t* context) { return chNumberQuery(context, GetChDuty, 0); }
// kUnitAny puts no restriction on the suffix, unlike the edge times below, which take a bare
// number or seconds only.
scpi_result_t SCPI_SetChDuty(scpi_t* context) { return chNumberSetting(context, eRM_Duty, kUnitAny, kNoExecError); }

scpi_result_t SCPI_GetChPulseWidth(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    LOG_INFO(kLogScpi, "ch = %d,  get PulseWidth = %f\r\n", ch, GetChPulseWidth(ChFromIndex(ch)));
    return resultScientific(context, GetChPulseWidth(ChFromIndex(ch)));
}

scpi_result_t SCPI_SetChPulseWidth(scpi_t* context)
{
    return chNumberSetting(context, eRM_PULSE_WIDTH, kUnitAny, kNoExecError);
}
scpi_result_t SCPI_GetChRise(scpi_t* context) { return chNumberQuery(context, GetChRise, 0); }
scpi_result_t SCPI_SetChRise(scpi_t* context)
{
    return chNumberSetting(context, eRM_RiseTime, kUnitNone | kUnitSeconds, kNoExecError);
}
scpi_result_t SCPI_GetChFall(scpi_t* context) { return chNumberQuery(context, GetChFall, 0); }
scpi_result_t SCPI_SetChFall(scpi_t* context)
{
    return chNumberSetting(context, eRM_FallTime, kUnitNone | kUnitSeconds, 0);
}

scpi_result_t SCPI_GetChSymmetry(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    return resultWhole(context, GetChSymmetry(ChFromIndex(ch)));
}

scpi_result_t SCPI_SetChSymmetry(scpi_t* context)
{
    return chNumberSetting(context, eRM_Symmetry, kUnitAny, kNoExecError);
}

// ---- Harmonic ----

scpi_result_t SCPI_GetChHarmonicType(scpi_t* context)
{
    return chChoiceQuery(context, HarmonicType_source, GetChHmncType, kHarmonicTypeLast, 0);
}
scpi_result_t SCPI_SetChHarmonicType(scpi_t* context)
{
    return chChoiceSetting(context, HarmonicType_source, kHarmonicTypeLast, eRM_HarmoicType, 0);
}

// An integer query of the addressed channel.
static scpi_result_t intQuery(scpi_t* context, F64 (*get)(CH_ID))
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    // The accessors return F64 even for counts and masks, so the reply has to go through
    // resultWhole to appear as an integer.
    return resultWhole(context, get(ChFromIndex(ch)));
}

// An integer setting; `min`..`max` bounds it (else -224), `userType` also
// switches the channel to the user harmonic set.
static scpi_result_t intSetting(scpi_t* context, enumRemoteMsgID id, int32_t min, int32_t max, bool userType)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR;
    int32_t v = 0;
    if (!SCPI_ParamInt(context, &v, true)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR;
    }
    // Both ends are inclusive. With kOrderMin and kOrderMax, 1 and 16 pass while 0 and 17 are
    // refused before anything is sent, so the channel keeps its former value.
    if (v < min || v > max) {
        SCPI_ERRO("set order out of range\r\n");
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return SCPI_RES_ERR;
    }
    // The user set only with a mask taken: a refused one changes nothing.
    const scpi_result_t r = sendRemote(context, ch, id, v);
    if (userType && r == SCPI_RES_OK)
        SetChHmncType(ChFromIndex(ch), kHarmonicUser);
    return r;
}

scpi_result_t SCPI_GetChHarmonicUser(scpi_t* context) { return intQuery(context, GetChHmncUser); }
scpi_result_t SCPI_SetChHarmonicUser(scpi_t* context)
{
    // The full int32 range makes the range test pass every value, which leaves the judgement of
    // the mask to the dispatcher. The final true is what selects kHarmonicUser afterwards.
    return intSetting(context, eRM_HarmonicOnOff, INT32_MIN, INT32_MAX, true);
}
scpi_result_t SCPI_GetChHarmonicOrder(scpi_t* context) { return intQuery(context, GetChHmncOrder); }
scpi_result_t SCPI_SetChHarmonicOrder(scpi_t* context)
{
    // With false the harmonic type stays as it is: changing the order does not move the channel to
    // the user set.
    return intSetting(context, eRM_HarmonicOrder, kOrderMin, kOrderMax, false);
}
scpi_result_t SCPI_GetChHarmonicTotal(scpi_t* context) { return intQuery(context, GetChHmncSnNum); }
scpi_result_t SCPI_SetChHarmonicTotal(scpi_t* context)
{
    return intSetting(context, eRM_HarmonicNum, kOrderMin, kOrderMax, false);
}

// The channel and the harmonic k (clamped to 2..16) of ORDer#; false after
// -224 when the numbers cannot be read, after -108 for a wrong channel.
static bool harmonicNumbers(scpi_t* context, int* ch, int* k)
{
    // numbers[0] is the channel counted from 1 and numbers[1] the harmonic. {2, 5} gives ch 1 and
    // k 5; a harmonic of 1 becomes 2 and one of 40 becomes 16 without an error. A wrong channel is
    // refused rather than clamped: 3 gives ch 2 and -108. Both outputs are already written by
    // then, so callers must not use them after false.
    int32_t numbers[2] = {1, 1};
    if (!SCPI_CommandNumbers(context, numbers, 2)) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        SCPI_ERRO("get harmonic sn error \r\n");
        return false;
    }
    *ch = numbers[0] - 1;
    *k = numbers[1] < kHarmonicFirst ? kHarmonicFirst : numbers[1] > kHarmonicLast ? kHarmonicLast : numbers[1];
    if (*ch == 0 || *ch == 1)
        return true;
    SCPI_Error(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED);
    return false;
}

static scpi_result_t harmonicQuery(scpi_t* context, bool amplitude)
{
    int ch = 0, k = 0;
    if (!harmonicNumbers(context, &ch, &k))
        return SCPI_RES_ERR;
    // The harmonic is passed straight to the accessor, so a query leaves the channel's selected
    // harmonic alone, unlike a setting.
    return resultScientific(context, amplitude ? GetChHmncAmpOf(ChFromIndex(ch), k) : GetChHmncPhaseOf(ChFromIndex(ch), k));
}

static scpi_result_t harmonicSetting(scpi_t* context, bool amplitude)
{
    int ch = 0, k = 0;
    if (!harmonicNumbers(context, &ch, &k))
        return SCPI_RES_ERR_REPORTED;
    scpi_number_t n;
    if (!readNumber(context, &n)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR_REPORTED;
    }
    // The message sent below carries a channel and a value but no harmonic number, so the harmonic
    // has to be selected first; in the other order the value would go to whichever one was
    // selected before. The selection stays at k afterwards.
    SetChHmncSnNum(ChFromIndex(ch), k);
    // The log counts from zero, so harmonic 2 appears as sn 0 and harmonic 16 as 14.
    if (!amplitude)
        LOG_INFO(kLogScpi, "HarmonicPhase sn[1]:%d, value:%f \r\n", k - kHarmonicFirst, n.value);
    setRemoteMessage(context, ch, amplitude ? eRM_HarmonicSnAmpN : eRM_HarmonicSnPhaseN, n.value);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetChHarmonicAmp(scpi_t* context) { return harmonicQuery(context, true); }
scpi_result_t SCPI_SetChHarmonicAmp(scpi_t* context) { return harmonicSetting(context, true); }
scpi_result_t SCPI_GetChHarmonicPhase(scpi_t* context) { return harmonicQuery(context, false); }
scpi_result_t SCPI_SetChHarmonicPhase(scpi_t* context) { return harmonicSetting(context, false); }

// ---- Expression ----

scpi_result_t SCPI_GetChExpStart(scpi_t* context) { return chNumberQuery(context, GetChExpStartRadian, 0); }
scpi_result_t SCPI_SetChExpStart(scpi_t* context)
{
    return chNumberSetting(context, eRM_ExpStartRadian, kUnitAny, kNoExecError);
}
scpi_result_t SCPI_GetChExpEnd(scpi_t* context) { return chNumberQuery(context, GetChExpEndRadian, 0); }
scpi_result_t SCPI_SetChExpEnd(scpi_t* context)
{
    return chNumberSetting(context, eRM_ExpEndRadian, kUnitAny, kNoExecError);
}

scpi_result_t SCPI_GetChExpStr(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    const char* stored = pCHData[ChFromIndex(ch)]->ExpStr;
    std::memset(scpi_expstring.data, 0, sizeof scpi_expstring.data);
    // The length is capped one below the buffer size, so the last byte stays zero from the memset
    // and the copy is terminated even when the stored expression is longer. The query overwrites
    // scpi_expstring, the same buffer through which SCPI_SetChExpStr passes its text.
    const size_t len = strnlen(stored, sizeof scpi_expstring.data - 1);
    std::memcpy(scpi_expstring.data, stored, len);
    scpi_expstring.len = static_cast<int>(len);
    SCPI_ResultCharacters(context, scpi_expstring.data, len);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_SetChExpStr(scpi_t* context)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    const char* text = nullptr;
    size_t len = 0;
    // A text as long as the buffer is refused too, since one byte must remain for the terminating
    // zero. Too long and absent both report a missing parameter, and the buffer is left untouched
    // in either case.
    if (!SCPI_ParamCharacters(context, &text, &len, true) || len >= sizeof scpi_expstring.data) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR_REPORTED;
    }
    std::memset(scpi_expstring.data, 0, sizeof scpi_expstring.data);
    std::memcpy(scpi_expstring.data, text, len);
    scpi_expstring.len = static_cast<int>(len);
    // setRemoteMessage takes only a number, so the expression travels in scpi_expstring and the 0
    // carries nothing. The buffer must be completely filled before this call.
    setRemoteMessage(context, ch, eRM_ExpStr, 0);
    return SCPI_RES_OK;
}

// ---- Arbitrary source ----

std::string searchFromDir(const std::string& Path, const std::string& filename)
{
    // An empty result means that the folder could not be opened or has no such entry. Path and
    // name are joined without a separator, so Path has to end with a slash.
    std::string found;
    DIR* dir = BoardOpendir(Path.c_str());
    if (!dir)
        return found;
    while (const dirent* e = readdir(dir)) {
        // The name is compared with whole directory entries, exactly and with case. An entry never
        // contains a slash, so a name with a path in it finds nothing, and subfolders are not
        // searched.
        if (filename == e->d_name) {
            found = Path + e->d_name;
            // Leaving by break instead of return lets the closedir below run on this path as well.
            // The name is already copied into found, because the entry belongs to the directory
            // stream.
            break;
        }
    }
    closedir(dir);
    return found;
}

scpi_result_t SCPI_SetChArb(scpi_t* context, const std::string& path, bool base)
{
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR;
    char name[kArbNameMax];
    size_t len = 0;
    if (!SCPI_ParamCopyText(context, name, sizeof name, &len, true)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR;
    }
    const std::string found = searchFromDir(path, name);
    // This points into the channel's own name storage, not to a copy: slot 0 is the base file and
    // slot 1 the modulating one. Writing through it renames the file that arbSourceQuery reports.
    char* current = GetCurArbDir(ChFromIndex(ch), base ? 0 : 1);
    // A path the channel's name buffer cannot hold whole is not taken.
    if (found.empty() || found.size() >= sizeof MuxArbFiles[0].BaseArbName) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        SCPI_ERRO("CAN Not FinD\r\n");
        return SCPI_RES_ERR;
    }
    SCPI_INFO("load arb fileName: %s\r\n", found.c_str());
    // The name changes with a good load only; a bad file shows its tip.
    if (LoadArbFile(ChFromIndex(ch), found.c_str(), base ? 0 : 1) == OptOK) {
        // Clearing the whole buffer first removes the tail of a longer old name and supplies the
        // terminator; the size check above guarantees that at least one zero byte remains after
        // the copy.
        std::memset(current, 0, sizeof MuxArbFiles[0].BaseArbName);
        std::memcpy(current, found.data(), found.size());
    }
    // Success here means that the file was found and a load was tried; a file that LoadArbFile
    // rejects also ends here, with the old name kept.
    return SCPI_RES_OK;
}

static scpi_result_t arbSourceSetting(scpi_t* context, bool base)
{
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR;
    int32_t from = 0;
    // The source is the first parameter and the file name the second. The parser hands them out in
    // order, so this read must come before SCPI_SetChArb, which takes the name.
    if (!readChoice(context, ChoiceArbFrom, kArbFromLast, &from, SCPI_ERROR_MISSING_PARAMETER))
        return SCPI_RES_ERR;
    // Indexed by the choice just read, so the order must stay that of ChoiceArbFrom.
    const char* const dirs[] = {DIR_LOCAL, DIR_INTERNAL, DIR_EXTERNAL};
    const bool loaded = SCPI_SetChArb(context, dirs[from], base) == SCPI_RES_OK;
    // The wait is made whether or not the file was found. Handlers run on the command thread with
    // param_mutex held, so each such command keeps other users of that mutex waiting for at least
    // this long.
    Sleepms(kArbLoadSettleMs);
    // The arbitrary wave is chosen even when the file was not (its error is queued).
    const scpi_result_t r = sendRemote(context, ch, base ? eRM_BaseWave : eRM_MOD_WAVE, kArbWave);
    // A dispatcher error takes precedence. Only when the wave was accepted but the file step
    // failed does the result become SCPI_RES_ERR_REPORTED, so the command does not count as a
    // success.
    return r == SCPI_RES_OK && !loaded ? SCPI_RES_ERR_REPORTED : r;
}

// Source and file name of a channel's base or modulating file.
static scpi_result_t arbSourceQuery(scpi_t* context, bool base)
{
    int ch = 0;
    if (!stepChannel(context, &ch, 0))
        return SCPI_RES_ERR_REPORTED;
    const char* path = GetCurArbDir(ChFromIndex(ch), base ? 0 : 1);
    // The folder is recognised by its text within the stored path, local first. The
    // DIR_INTERNAL[0] test is needed because strstr finds an empty string in every path, which
    // would make EXTernal unreachable. A path that matches neither folder is reported as EXTernal.
    const char* from = std::strstr(path, DIR_LOCAL) ? "LOCal"
                       : (DIR_INTERNAL[0] && std::strstr(path, DIR_INTERNAL)) ? "INTernal"
                                                                              : "EXTernal";
    const char* slash = std::strrchr(path, '/');
    // The 16 extra bytes cover what surrounds the name: EXTernal, the comma, two quotes and the
    // terminator take 12. A file a.arb in the local folder replies LOCal,"a.arb".
    char text[16 + ARB_NAME_SIZE];
    std::snprintf(text, sizeof text, "%s,\"%s\"", from, slash ? slash + 1 : path);
    return resultText(context, text);
}

scpi_result_t SCPI_GetChBaseArb(scpi_t* context) { return arbSourceQuery(context, true); }
scpi_result_t SCPI_SetChBaseArb(scpi_t* context) { return arbSourceSetting(context, true); }
scpi_result_t SCPI_GetChModArb(scpi_t* context) { return arbSourceQuery(context, false); }
scpi_result_t SCPI_SetChModArb(scpi_t* context) { return arbSourceSetting(context, false); }

scpi_result_t SCPI_GetChArbMode(scpi_t* context)
{
    // The 1 is the highest index again, so there are two play modes, 0 and 1, and the setting
    // below must use the same limit.
    return chChoiceQuery(context, ChoiceArbSample, GetChDDRPlay, 1, 0);
}
scpi_result_t SCPI_SetChArbMode(scpi_t* context)
{
    return chChoiceSetting(context, ChoiceArbSample, 1, eRM_ArbPlayEn, 0);
}
