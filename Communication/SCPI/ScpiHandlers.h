// Every handler of the command table (ScpiCommands.cpp), grouped by the file
// that defines it, and the parameter readers and reply writers they share.
//
// Where a command is handled, by its header:
//   ScpiSystem.cpp    *IDN?, *RST, IDN?, SYSTem: (but SYSTem:CONFigure)
//   ScpiChannel.cpp   CHANnel#:OUTPut, :INVersion, :LOAD, :ADD, :COPY,
//                     :LIMit:, and CHANnel:COUPle#:
//   ScpiBaseWave.cpp  CHANnel#:BASe:, :AMPLitude:UNIT, :RAMP:, :PULSe:,
//                     :HARMonic:, :EXP:, and the arbitrary-file source
//                     CHANnel#:ARB:, CHANnel#:MODulate:ARB
//   ScpiMode.cpp      CHANnel#:MODe, :MODulate: (but :ARB), :TRIGger:, :FM:,
//                     :PM:, :PSK:, :FSK:, :OSK:, :PWM:, :QAM:, :SWEep:,
//                     :BURSt:
//   ScpiKey.cpp       KEY:
//   ScpiFactory.cpp   RP#:, WP#:, SYNC#:, FACTORY:, WFILE, WARB#:,
//                     SYSTem:CONFigure, DISPlay:DATA?
//   ScpiCommands.cpp  DIGital (no effect), next to the table
//   ScpiReaders.cpp   no command: the readers, writers and CHANnel# steps
//
// What a handler returns (the parser, ScpiParser.cpp, adds -200 Execution
// error after SCPI_RES_ERR unless a reader pushed an error for the command;
// nothing else depends on the result):
//   SCPI_RES_OK            no error queued: the command did its work, or
//                          ignored its value (a brightness of no level, a
//                          value the dispatcher refuses);
//   SCPI_RES_ERR           failed, and -200 ends the report;
//   SCPI_RES_ERR_REPORTED  failed, and the errors it queued (SCPI_Error, or a
//                          reader's) are the whole report.
// So a handler that queued an error never returns SCPI_RES_OK. Which failure
// a command gives decides whether the host sees -200: it belongs to the
// command's error report.
//
// Every handler runs on the SCPI command thread holding param_mutex; a
// setting reaches the channel model through setRemoteMessage unless its
// command stores directly.
#pragma once

#include "App/SysParam.h"
#include "Communication/SCPI/ScpiParser.h"
#include "Hardware/Calibration.h"

#include <cstddef>
#include <cstdint>
#include <string>

// ---- ScpiReaders.cpp: readers and writers ----
// Character data of a C string; result 1.
scpi_result_t resultText(scpi_t* context, const char* text);
// The name of a stored index clamped to 0..last; result 1.
scpi_result_t resultChoice(scpi_t* context, const scpi_choice_def_t* table, int index, int last);
// Boolean and scientific replies; result 1.
scpi_result_t resultBool(scpi_t* context, bool value);
scpi_result_t resultScientific(scpi_t* context, double value);
// A held number as a whole-number reply: truncated toward zero, a value
// beyond 32 bits saturated (never converted unchecked), no number as 0.
int32_t WholeOf(double value);
scpi_result_t resultWhole(scpi_t* context, double value);
// A choice parameter: false after reporting -109 (missing), `unknown` (no
// row of the table) or -224 (an index above `last`).
bool readChoice(scpi_t* context, const scpi_choice_def_t* table, int last, int32_t* value,
                int16_t unknown = -224);
// A Boolean parameter; a missing one is reported once more as -109 (a wrong
// one carries the reader's own error).
bool readBool(scpi_t* context, bool* value);
// A number with its unit; a missing or unreadable one is false after the
// parser's own error (the caller reports its own).
bool readNumber(scpi_t* context, scpi_number_t* number);
// Unit sets of the numeric settings.
enum ScpiUnits : uint32_t {
    kUnitNone = 1u << SCPI_UNIT_NONE,
    kUnitVolt = 1u << SCPI_UNIT_VOLT,
    kUnitVpp = 1u << SCPI_UNIT_VPP,
    kUnitHertz = 1u << SCPI_UNIT_HERTZ,
    kUnitSeconds = 1u << SCPI_UNIT_SECONDS,
    kUnitAny = 0xFFFFFFFFu,
};
inline bool unitIn(const scpi_number_t& n, uint32_t units) { return (units >> n.unit) & 1u; }

// ---- ScpiReaders.cpp: steps of the CHANnel# handlers ----
// After a switch setting (output, burst trigger output) the command thread
// pauses this long before its next command. The pause does not wait for the
// relays: switching on is applied by the UI thread when it takes the change,
// which may be after the pause.
static const uint32_t kSwitchSettleMs = 150;
// Flags: kNoExecError makes a setting never end with -200 (an error gives
// SCPI_RES_ERR_REPORTED, a value the dispatcher refuses is ignored: OK);
// kErrOnBadCh makes a query's wrong channel end with -200 (SCPI_RES_ERR,
// else SCPI_RES_ERR_REPORTED); kLogBadCh logs a wrong channel.
enum ScpiStepFlags { kNoExecError = 1, kErrOnBadCh = 2, kLogBadCh = 4 };
// The channel (0 or 1) of the header, after -108 (and the log) when wrong.
bool stepChannel(scpi_t* context, int* ch, int flags);
// The dispatcher's result as a handler result.
scpi_result_t sendRemote(scpi_t* context, int ch, unsigned id, double value);
// Queries of the addressed channel.
scpi_result_t chNumberQuery(scpi_t* context, F64 (*get)(CH_ID), int flags);
scpi_result_t chBoolQuery(scpi_t* context, uint8_t (*get)(CH_ID), int flags);
scpi_result_t chChoiceQuery(scpi_t* context, const scpi_choice_def_t* table, uint8_t (*get)(CH_ID), int last,
                            int flags);
// Settings of the addressed channel: a number of one of `units` (-109
// missing, -224 another unit), a Boolean, a choice up to `last`; each sends
// its id with the value.
scpi_result_t chNumberSetting(scpi_t* context, unsigned id, uint32_t units, int flags);
scpi_result_t chBoolSetting(scpi_t* context, unsigned id, int flags);
scpi_result_t chChoiceSetting(scpi_t* context, const scpi_choice_def_t* table, int last, unsigned id, int flags);

// ---- ScpiSystem.cpp: identification, reset and SYSTem: ----
scpi_result_t SCPI_IdnQ(scpi_t* context);
scpi_result_t SCPI_Rst(scpi_t* context);
scpi_result_t SCPI_IdnSnQ(scpi_t* context);
scpi_result_t SCPI_SystemInfoQ(scpi_t* context);
scpi_result_t SCPI_GetSystemLock(scpi_t* context);
scpi_result_t SCPI_SetSystemLock(scpi_t* context);
scpi_result_t SCPI_SystemErrorQ(scpi_t* context);
scpi_result_t SCPI_SystemErrorClear(scpi_t* context);
scpi_result_t SCPI_GetPhaseMode(scpi_t* context);
scpi_result_t SCPI_SetPhaseMode(scpi_t* context);
scpi_result_t SCPI_GetLanguage(scpi_t* context);
scpi_result_t SCPI_SetLanguage(scpi_t* context);
scpi_result_t SCPI_GetNumFormat(scpi_t* context);
scpi_result_t SCPI_SetNumFormat(scpi_t* context);
scpi_result_t SCPI_GetClkSource(scpi_t* context);
scpi_result_t SCPI_SetClkSource(scpi_t* context);
scpi_result_t SCPI_GetClkOut(scpi_t* context);
scpi_result_t SCPI_SetClkOut(scpi_t* context);
scpi_result_t SCPI_GetBeep(scpi_t* context);
scpi_result_t SCPI_SetBeep(scpi_t* context);
scpi_result_t SCPI_GetBrightness(scpi_t* context);
scpi_result_t SCPI_SetBrightness(scpi_t* context);
scpi_result_t SCPI_GetSleepTime(scpi_t* context);
scpi_result_t SCPI_SetSleepTime(scpi_t* context);
scpi_result_t SCPI_GetCymometer(scpi_t* context);
scpi_result_t SCPI_SetCymometer(scpi_t* context);
scpi_result_t SCPI_GetCymometerFreq(scpi_t* context);
scpi_result_t SCPI_GetCymometerPeriod(scpi_t* context);
scpi_result_t SCPI_GetCymometerDuty(scpi_t* context);
scpi_result_t SCPI_GetCymometerPWidth(scpi_t* context);
scpi_result_t SCPI_GetCymometerNWidth(scpi_t* context);

// ---- ScpiChannel.cpp: output, channel and coupling ----
scpi_result_t SCPI_GetChOutput(scpi_t* context);
scpi_result_t SCPI_SetChOutput(scpi_t* context);
scpi_result_t SCPI_GetChInversion(scpi_t* context);
scpi_result_t SCPI_SetChInversion(scpi_t* context);
scpi_result_t SCPI_GetChOutputSync(scpi_t* context);
scpi_result_t SCPI_SetChOutputSync(scpi_t* context);
scpi_result_t SCPI_GetChLoad(scpi_t* context);
scpi_result_t SCPI_SetChLoad(scpi_t* context);
scpi_result_t SCPI_GetChAdd(scpi_t* context);
scpi_result_t SCPI_SetChAdd(scpi_t* context);
scpi_result_t SCPI_GetChCopy(scpi_t* context);
scpi_result_t SCPI_SetChCopy(scpi_t* context);
scpi_result_t SCPI_GetChLimitEnable(scpi_t* context);
scpi_result_t SCPI_SetChLimitEnable(scpi_t* context);
scpi_result_t SCPI_GetChLimitLower(scpi_t* context);
scpi_result_t SCPI_SetChLimitLower(scpi_t* context);
scpi_result_t SCPI_GetChLimitUpper(scpi_t* context);
scpi_result_t SCPI_SetChLimitUpper(scpi_t* context);
scpi_result_t SCPI_GetCoupleOnOff(scpi_t* context);
scpi_result_t SCPI_SetCoupleOnOff(scpi_t* context);
scpi_result_t SCPI_GetCoupleType(scpi_t* context);
scpi_result_t SCPI_SetCoupleType(scpi_t* context);
// FREQuency, AMPLitude and PHASe coupling: the row's tag names the quantity.
enum CoupleTag { kCoupleFreq = 0, kCoupleAmpl = 1, kCouplePhase = 2 };
// The quantity's switch (CHANnel:COUPle#:FREQuency), its ratio (:SCALe) and
// its deviation (:DEV).
scpi_result_t SCPI_GetCoupleSwitch(scpi_t* context);
scpi_result_t SCPI_SetCoupleSwitch(scpi_t* context);
scpi_result_t SCPI_GetCoupleScale(scpi_t* context);
scpi_result_t SCPI_SetCoupleScale(scpi_t* context);
scpi_result_t SCPI_GetCoupleDev(scpi_t* context);
scpi_result_t SCPI_SetCoupleDev(scpi_t* context);

// ---- ScpiMode.cpp: work mode, modulation, sweep, burst and the manual trigger ----
scpi_result_t SCPI_GetChMode(scpi_t* context);
scpi_result_t SCPI_SetChMode(scpi_t* context);
scpi_result_t SCPI_GetChModType(scpi_t* context);
scpi_result_t SCPI_SetChModType(scpi_t* context);
scpi_result_t SCPI_GetChModWave(scpi_t* context);
scpi_result_t SCPI_SetChModWave(scpi_t* context);
scpi_result_t SCPI_GetChModSource(scpi_t* context);
scpi_result_t SCPI_SetChModSource(scpi_t* context);
scpi_result_t SCPI_GetChTrigSource(scpi_t* context);
scpi_result_t SCPI_SetChTrigSource(scpi_t* context);
scpi_result_t SCPI_GetChTrigOutput(scpi_t* context);
scpi_result_t SCPI_SetChTrigOutput(scpi_t* context);
scpi_result_t SCPI_GetChTrigOutEdge(scpi_t* context);
scpi_result_t SCPI_SetChTrigOutEdge(scpi_t* context);
scpi_result_t SCPI_GetChModFreq(scpi_t* context);
scpi_result_t SCPI_SetChModFreq(scpi_t* context);
scpi_result_t SCPI_GetChModRatio(scpi_t* context);
scpi_result_t SCPI_SetChModRatio(scpi_t* context);
scpi_result_t SCPI_GetChModDepth(scpi_t* context);
scpi_result_t SCPI_SetChModDepth(scpi_t* context);
scpi_result_t SCPI_GetChFmDev(scpi_t* context);
scpi_result_t SCPI_SetChFmDev(scpi_t* context);
scpi_result_t SCPI_GetChPmDev(scpi_t* context);
scpi_result_t SCPI_SetChPmDev(scpi_t* context);
scpi_result_t SCPI_GetChPskPhase(scpi_t* context);
scpi_result_t SCPI_SetChPskPhase(scpi_t* context);
scpi_result_t SCPI_GetChFskFreq(scpi_t* context);
scpi_result_t SCPI_SetChFskFreq(scpi_t* context);
scpi_result_t SCPI_GetChOskTime(scpi_t* context);
scpi_result_t SCPI_SetChOskTime(scpi_t* context);
scpi_result_t SCPI_GetChPwmDuty(scpi_t* context);
scpi_result_t SCPI_SetChPwmDuty(scpi_t* context);
scpi_result_t SCPI_GetChIQMap(scpi_t* context);
scpi_result_t SCPI_SetChIQMap(scpi_t* context);
scpi_result_t SCPI_GetChPNCode(scpi_t* context);
scpi_result_t SCPI_SetChPskPNCode(scpi_t* context);
scpi_result_t SCPI_SetChQamPNCode(scpi_t* context);
scpi_result_t SCPI_GetChSweepType(scpi_t* context);
scpi_result_t SCPI_SetChSweepType(scpi_t* context);
scpi_result_t SCPI_GetChSweepStart(scpi_t* context);
scpi_result_t SCPI_SetChSweepStart(scpi_t* context);
scpi_result_t SCPI_GetChSweepStop(scpi_t* context);
scpi_result_t SCPI_SetChSweepStop(scpi_t* context);
scpi_result_t SCPI_GetChSweepTime(scpi_t* context);
scpi_result_t SCPI_SetChSweepTime(scpi_t* context);
scpi_result_t SCPI_GetHandlTriger(scpi_t* context);
scpi_result_t SCPI_SetHandlTriger(scpi_t* context);
scpi_result_t SCPI_GetChBurstType(scpi_t* context);
scpi_result_t SCPI_SetChBurstType(scpi_t* context);
scpi_result_t SCPI_GetChBurstSource(scpi_t* context);
scpi_result_t SCPI_SetChBurstSource(scpi_t* context);
scpi_result_t SCPI_GetChBurstTrigOut(scpi_t* context);
scpi_result_t SCPI_SetChBurstTrigOut(scpi_t* context);
scpi_result_t SCPI_GetChBurstPeriod(scpi_t* context);
scpi_result_t SCPI_SetChBurstPeriod(scpi_t* context);
scpi_result_t SCPI_GetChBurstPhase(scpi_t* context);
scpi_result_t SCPI_SetChBurstPhase(scpi_t* context);
scpi_result_t SCPI_GetChBurstCycles(scpi_t* context);
scpi_result_t SCPI_SetChBurstCycles(scpi_t* context);
scpi_result_t SCPI_GetChBurstTrigEdge(scpi_t* context);
scpi_result_t SCPI_SetChBurstTrigEdge(scpi_t* context);
scpi_result_t SCPI_GetChBurstPolarity(scpi_t* context);
scpi_result_t SCPI_SetChBurstPolarity(scpi_t* context);
scpi_result_t SCPI_GetChBurstDelay(scpi_t* context);
scpi_result_t SCPI_SetChBurstDelay(scpi_t* context);

// ---- ScpiKey.cpp: key emulation ----
// Key locks SCPI has switched on and not yet off (under param_mutex).
extern uint32_t ui_lock;
// Power-up state: no key lock of SCPI.
void ScpiKeyReset();
// bin receives the lowest `bit` bits of base, least significant first, as
// "0"/"1" characters (base is shifted on the way).
struct Binary_t {
    uint8_t base;
    char bin[16];
};
void toBinaryString(Binary_t* data, int bit);
scpi_result_t SCPI_Key(scpi_t* context);
scpi_result_t SCPI_GetKey(scpi_t* context);
scpi_result_t SCPI_SetKeyLock(scpi_t* context);
scpi_result_t SCPI_GetAllKeyLock(scpi_t* context);
scpi_result_t SCPI_GetKeyLock(scpi_t* context);
scpi_result_t SCPI_GetKeyLed(scpi_t* context);
scpi_result_t SCPI_KeyLed(scpi_t* context);

// ---- ScpiBaseWave.cpp: base wave, harmonic, expression and arbitrary source ----
// Unit of the latest BASe:AMPLitude setting: the unit of the next amplitude
// query (once).
extern scpi_unit_t queryAmpunit;
// Power-up state: no remembered amplitude unit.
void ScpiBaseWaveReset();
// Path + the name of the first entry of directory Path (ending in "/")
// named exactly filename; empty when none is or Path cannot be opened.
std::string searchFromDir(const std::string& Path, const std::string& filename);
// Loads the file named by the text parameter from path into the channel's
// base (base) or modulating file; -224 when path has no such file or the
// path would not fit the channel's name buffer.
scpi_result_t SCPI_SetChArb(scpi_t* context, const std::string& path, bool base);
scpi_result_t SCPI_GetChBaseWave(scpi_t* context);
scpi_result_t SCPI_SetChBaseWave(scpi_t* context);
scpi_result_t SCPI_GetChBaseFREQuency(scpi_t* context);
scpi_result_t SCPI_SetChBaseFREQuency(scpi_t* context);
scpi_result_t SCPI_GetChBasePERiod(scpi_t* context);
scpi_result_t SCPI_SetChBasePERiod(scpi_t* context);
scpi_result_t SCPI_GetChBasePhase(scpi_t* context);
scpi_result_t SCPI_SetChBasePhase(scpi_t* context);
scpi_result_t SCPI_GetChBaseAmplitude(scpi_t* context);
scpi_result_t SCPI_SetChBaseAmplitude(scpi_t* context);
scpi_result_t SCPI_GetChAmpUnit(scpi_t* context);
scpi_result_t SCPI_SetChAmpUnit(scpi_t* context);
scpi_result_t SCPI_GetChOffset(scpi_t* context);
scpi_result_t SCPI_SetChOffset(scpi_t* context);
scpi_result_t SCPI_GetChHigh(scpi_t* context);
scpi_result_t SCPI_SetChHigh(scpi_t* context);
scpi_result_t SCPI_GetChLow(scpi_t* context);
scpi_result_t SCPI_SetChLow(scpi_t* context);
scpi_result_t SCPI_GetChDuty(scpi_t* context);
scpi_result_t SCPI_SetChDuty(scpi_t* context);
scpi_result_t SCPI_GetChPulseWidth(scpi_t* context);
scpi_result_t SCPI_SetChPulseWidth(scpi_t* context);
scpi_result_t SCPI_GetChRise(scpi_t* context);
scpi_result_t SCPI_SetChRise(scpi_t* context);
scpi_result_t SCPI_GetChFall(scpi_t* context);
scpi_result_t SCPI_SetChFall(scpi_t* context);
scpi_result_t SCPI_GetChSymmetry(scpi_t* context);
scpi_result_t SCPI_SetChSymmetry(scpi_t* context);
scpi_result_t SCPI_GetChHarmonicType(scpi_t* context);
scpi_result_t SCPI_SetChHarmonicType(scpi_t* context);
scpi_result_t SCPI_GetChHarmonicUser(scpi_t* context);
scpi_result_t SCPI_SetChHarmonicUser(scpi_t* context);
scpi_result_t SCPI_GetChHarmonicOrder(scpi_t* context);
scpi_result_t SCPI_SetChHarmonicOrder(scpi_t* context);
scpi_result_t SCPI_GetChHarmonicTotal(scpi_t* context);
scpi_result_t SCPI_SetChHarmonicTotal(scpi_t* context);
scpi_result_t SCPI_GetChHarmonicAmp(scpi_t* context);
scpi_result_t SCPI_SetChHarmonicAmp(scpi_t* context);
scpi_result_t SCPI_GetChHarmonicPhase(scpi_t* context);
scpi_result_t SCPI_SetChHarmonicPhase(scpi_t* context);
scpi_result_t SCPI_GetChExpStart(scpi_t* context);
scpi_result_t SCPI_SetChExpStart(scpi_t* context);
scpi_result_t SCPI_GetChExpEnd(scpi_t* context);
scpi_result_t SCPI_SetChExpEnd(scpi_t* context);
scpi_result_t SCPI_GetChExpStr(scpi_t* context);
scpi_result_t SCPI_SetChExpStr(scpi_t* context);
scpi_result_t SCPI_GetChBaseArb(scpi_t* context);
scpi_result_t SCPI_SetChBaseArb(scpi_t* context);
scpi_result_t SCPI_GetChModArb(scpi_t* context);
scpi_result_t SCPI_SetChModArb(scpi_t* context);
scpi_result_t SCPI_GetChArbMode(scpi_t* context);
scpi_result_t SCPI_SetChArbMode(scpi_t* context);

// ---- ScpiFactory.cpp: factory, calibration and block transfers ----
// Calibration state the SYNC steps set and the WP amplitude and offset
// writes read.
extern Cal_Status CalStatus;
// Power-up state: calibration off, no remembered range or amplitude.
void ScpiFactoryReset();
// A payload message in block form: one definite-length block
// "#<n><n digits: length><data>", then at most a line end. True with the
// data's place and length (else the uploads take the message as it is).
bool ScpiPayloadBlock(const char* data, size_t len, const char** block, size_t* blockLen);
// Takes an uploaded settings image over (size 1520, mark and check) and
// rebuilds the menus, else changes nothing (-230); nothing reads the result.
scpi_result_t SetConfig(scpi_t* context, const char* pdata, unsigned size);
scpi_result_t SCPI_RParam(scpi_t* context);
scpi_result_t SCPI_WParam(scpi_t* context);
scpi_result_t SCPI_WSYNC(scpi_t* context);
scpi_result_t SCPI_WFile(scpi_t* context);
scpi_result_t SCPI_SetSN(scpi_t* context);
scpi_result_t SCPI_GetSN(scpi_t* context);
scpi_result_t SCPI_WriteModARB(scpi_t* context);
scpi_result_t SCPI_WriteBaseARB(scpi_t* context);
scpi_result_t SCPI_SetConfigure(scpi_t* context);
scpi_result_t SCPI_GetConfigure(scpi_t* context);
scpi_result_t SCPI_GetDispData(scpi_t* context);

// ---- ScpiCommands.cpp: the DIGital rows ----
// Accepted without effect, no reply.
scpi_result_t SCPI_DigitalNoEffect(scpi_t* context);
