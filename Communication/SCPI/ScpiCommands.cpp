// The SCPI command table, the parser context and its interface callbacks, the
// SYSTem:ERRor? stack, the channel rule and the choice tables.
#include "Communication/SCPI/ScpiCommands.h"

#include "App/KeyBoard.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "platform/PowerUpRegistry.h"

#include <cstdio>
#include <cstring>

// ---- Choice tables ----

const scpi_choice_def_t ChoicePhaseMode[] = {{"INDependent", 0}, {"SYNChronization", 1}, {nullptr, -1}};
// In these tables the capitals form the short spelling and the whole word the long one, matched
// without regard to case, so ENGL and english both give 0. The second column is the code that
// stands for the choice, and the row with the null name ends the table, so a new row has to go
// before it.
const scpi_choice_def_t ChoiceLanguage[] = {
    {"ENGLish", 0}, {"SIMChinese", 1}, {"TRAChinese", 2}, {"KOREan", 3}, {nullptr, -1}};
// NONe is an ordinary choice with code 2. The end of the table is marked by the null name alone.
const scpi_choice_def_t ChoiceNumFormat[] = {{"COMMa", 0}, {"SPACe", 1}, {"NONe", 2}, {nullptr, -1}};
// The codes number the choices and are not minutes: 15MIN gives 2 and 60MIN gives 4. Code that
// needs a duration has to translate them.
const scpi_choice_def_t ChoiceSleepTime[] = {
    {"CLOSe", 0}, {"5MIN", 1}, {"15MIN", 2}, {"30MIN", 3}, {"60MIN", 4}, {nullptr, -1}};
// Here the code is the number in the name, so PN15 gives 15 and the codes have gaps. They cannot
// serve as positions in this table: PN15 stands in the fourth row.
const scpi_choice_def_t ChoicePNCode[] = {{"PN7", 7},   {"PN9", 9},   {"PN11", 11}, {"PN15", 15}, {"PN17", 17},
                                          {"PN21", 21}, {"PN23", 23}, {"PN25", 25}, {nullptr, -1}};
// Codes 2 and 3 are the two ramp directions here, but RAMP and PULSe in baseWave_source, so a code
// from one table must not be looked up in the other. SINe, SQUare, ARB and NOISe agree in both.
const scpi_choice_def_t ChoiceModWave[] = {{"SINe", 0}, {"SQUare", 1}, {"UPRamp", 2}, {"DNRamp", 3},
                                           {"ARB", 4},  {"NOISe", 5},  {nullptr, -1}};
// These names are all capitals, so they have no shorter spelling.
const scpi_choice_def_t digital_type[] = {{"UART", 0}, {"IIC", 1}, {"SPI", 2}, {"DARB", 3}, {nullptr, -1}};
// The names are compared as text and the code is the row's position, not the rate: 9600 gives 3
// and 115200 gives 7. Inserting a rate in the middle and renumbering would change what the later
// codes mean.
const scpi_choice_def_t baudrate_type[] = {{"1200", 0},   {"2400", 1},   {"4800", 2},   {"9600", 3},
                                           {"19200", 4},  {"38400", 5},  {"56700", 6},  {"115200", 7},
                                           {"230400", 8}, {"460800", 9}, {"921600", 10}, {"10", 11},
                                           {nullptr, -1}};
// With no lower-case letters in the name, VOLTAGE has to be written out in full; VOLT does not
// match it.
const scpi_choice_def_t AmpUnit_source[] = {{"VOLTAGE", 0}, {"VPP", 1}, {"VRMS", 2}, {"DBM", 3}, {nullptr, -1}};
// Has the same names and codes as ChoiceSource, but is a table of its own, so a row added to one
// does not appear in the other.
const scpi_choice_def_t ChoiceClkSource[] = {{"INTernal", 0}, {"EXTernal", 1}, {nullptr, -1}};
// Off is 0 here and the channels count from 1, while the stored selection counts channels from 0
// and uses 2 for off. SCPI_GetChOutputSync converts from the stored form: stored 1, which is CH2,
// becomes 2. The code comes from the second column, so it does not matter that SYNC_OFF stands
// last.
const scpi_choice_def_t output_sync[] = {{"SYNC_CH1", 1}, {"SYNC_CH2", 2}, {"SYNC_OFF", 0}, {nullptr, -1}};
// SCPI_GetCoupleType and SCPI_SetCoupleType both use this table, so the text a query prints can be
// sent back as a setting. PARA and PARAM both give 0.
const scpi_choice_def_t ChoiceCoupleType[] = {{"PARAm", 0}, {"TRACk", 1}, {nullptr, -1}};
const scpi_choice_def_t digital_format[] = {{"DEC", 0}, {"HEX", 1}, {"CHAR", 2}, {nullptr, -1}};
// ODD is 1 and EVEN is 2 because NONe takes 0. HarmonicType_source gives the same two words 0 and
// 1, so the codes cannot be exchanged between the tables.
const scpi_choice_def_t uart_verify[] = {{"NONe", 0}, {"ODD", 1}, {"EVEN", 2}, {nullptr, -1}};
// The codes run from 0 to 8 without a gap, in row order. EXP and DC have a single spelling, while
// PULSe can be sent as PULS or PULSE.
const scpi_choice_def_t baseWave_source[] = {{"SINe", 0},     {"SQUare", 1}, {"RAMP", 2}, {"PULSe", 3},
                                             {"ARB", 4},      {"NOISe", 5},  {"HARMonic", 6}, {"EXP", 7},
                                             {"DC", 8},       {nullptr, -1}};
// ODD starts at 0 here, one lower than in uart_verify. All four names are in capitals and have to
// be sent whole.
const scpi_choice_def_t HarmonicType_source[] = {{"ODD", 0}, {"EVEN", 1}, {"ALL", 2}, {"USER", 3}, {nullptr, -1}};
// EXTernal is 2 in this table because LOCal comes first; in the trigger, burst, clock and plain
// source tables it is 1.
const scpi_choice_def_t ChoiceArbFrom[] = {{"LOCal", 0}, {"INTernal", 1}, {"EXTernal", 2}, {nullptr, -1}};
const scpi_choice_def_t ChoiceArbSample[] = {{"DDS", 0}, {"POINTS", 1}, {nullptr, -1}};
// CONTinue is answered by CONT and CONTINUE, and in the same way MOD, SWE and BURS are the short
// spellings of the other three.
const scpi_choice_def_t ChoiceMode[] = {
    {"CONTinue", 0}, {"MODulation", 1}, {"SWEep", 2}, {"BURSt", 3}, {nullptr, -1}};
// The codes follow the rows from 0 to 12. Each name is all capitals, so PSK, BPSK and QPSK are
// told apart by their full text and none is an abbreviation of another.
const scpi_choice_def_t ChoiceModType[] = {{"AM", 0},   {"FM", 1},    {"PM", 2},   {"ASK", 3},  {"FSK", 4},
                                           {"PSK", 5},  {"BPSK", 6},  {"QPSK", 7}, {"OSK", 8},  {"SUM", 9},
                                           {"DSBAM", 10}, {"QAM", 11}, {"PWM", 12}, {nullptr, -1}};
// Extends the pair in ChoiceSource with MANual as 2; the codes of the first two rows are the same
// in both, so they mean the same source in either table.
const scpi_choice_def_t ChoiceTrigSource[] = {{"INTernal", 0}, {"EXTernal", 1}, {"MANual", 2}, {nullptr, -1}};
// Has no MANual row, so a setting that uses this table cannot be given the manual source that
// ChoiceTrigSource offers.
const scpi_choice_def_t ChoiceSource[] = {{"INTernal", 0}, {"EXTernal", 1}, {nullptr, -1}};
const scpi_choice_def_t ChoiceTriggerOutEdge[] = {{"RISe", 0}, {"FALL", 1}, {nullptr, -1}};
// The code counts the maps and is not the number of points. The points follow as 2 to the power of
// code + 2: code 0 is QAM4, and code 4 is 2 to the power of 6, QAM64.
const scpi_choice_def_t IQMap[] = {{"QAM4", 0},  {"QAM8", 1},   {"QAM16", 2},  {"QAM32", 3},
                                   {"QAM64", 4}, {"QAM128", 5}, {"QAM256", 6}, {nullptr, -1}};
const scpi_choice_def_t ChoiceSweepType[] = {{"LINe", 0}, {"LOG", 1}, {nullptr, -1}};
// INF and INFINIT are the two spellings of code 1, since a long form has to match the whole name.
// NCYC has one spelling, and GATe can be sent as GAT or GATE.
const scpi_choice_def_t ChoiceBurstType[] = {{"NCYC", 0}, {"INFinit", 1}, {"GATe", 2}, {nullptr, -1}};
// Holds the same names and codes as ChoiceTrigSource, kept apart so that either list can change
// alone.
const scpi_choice_def_t ChoiceBurstSource[] = {{"INTernal", 0}, {"EXTernal", 1}, {"MANual", 2}, {nullptr, -1}};
// RISe is 0 and FALL is 1, as in ChoiceTriggerOutEdge. FALL is all capitals and has no short form,
// while RIS is enough for the rising edge.
const scpi_choice_def_t ChoiceTriggerEdge[] = {{"RISe", 0}, {"FALL", 1}, {nullptr, -1}};
const scpi_choice_def_t ChoiceGatePolarity[] = {{"POSitive", 0}, {"NEGative", 1}, {nullptr, -1}};

// ---- Command table ----

const scpi_command_t scpi_commands[] = {
    {"*IDN?", SCPI_IdnQ, 0},
    {"*RST", SCPI_Rst, 0},
    {"IDN?", SCPI_IdnSnQ, 0},
    {"SYSTem:INFO?", SCPI_SystemInfoQ, 0},
    {"SYSTem:LOCK?", SCPI_GetSystemLock, 0},
    {"SYSTem:LOCK", SCPI_SetSystemLock, 0},
    {"SYSTem:ERRor?", SCPI_SystemErrorQ, 0},
    {"SYSTem:ERRor", SCPI_SystemErrorClear, 0},
    {"SYSTem:CONFigure?", SCPI_GetConfigure, 0},
    {"SYSTem:CONFigure", SCPI_SetConfigure, 0},
    {"SYSTem:PHASe:MODe?", SCPI_GetPhaseMode, 0},
    {"SYSTem:PHASe:MODe", SCPI_SetPhaseMode, 0},
    {"SYSTem:LANGuage?", SCPI_GetLanguage, 0},
    {"SYSTem:LANGuage", SCPI_SetLanguage, 0},
    {"SYSTem:NUMBer:FORMat?", SCPI_GetNumFormat, 0},
    {"SYSTem:NUMBer:FORMat", SCPI_SetNumFormat, 0},
    {"SYSTem:CLKSource?", SCPI_GetClkSource, 0},
    {"SYSTem:CLKSource", SCPI_SetClkSource, 0},
    {"SYSTem:CLKOut?", SCPI_GetClkOut, 0},
    {"SYSTem:CLKOut", SCPI_SetClkOut, 0},
    {"SYSTem:BEEP?", SCPI_GetBeep, 0},
    {"SYSTem:BEEP", SCPI_SetBeep, 0},
    {"SYSTem:BRIGhtness?", SCPI_GetBrightness, 0},
    {"SYSTem:BRIGhtness", SCPI_SetBrightness, 0},
    {"SYSTem:SLEEP:TIMe?", SCPI_GetSleepTime, 0},
    {"SYSTem:SLEEP:TIMe", SCPI_SetSleepTime, 0},
    {"SYSTem:CYMometer?", SCPI_GetCymometer, 0},
    {"SYSTem:CYMometer", SCPI_SetCymometer, 0},
    {"SYSTem:CYMometer:FREQuency?", SCPI_GetCymometerFreq, 0},
    {"SYSTem:CYMometer:PERiod?", SCPI_GetCymometerPeriod, 0},
    {"SYSTem:CYMometer:DUTY?", SCPI_GetCymometerDuty, 0},
    {"SYSTem:CYMometer:PWIDTh?", SCPI_GetCymometerPWidth, 0},
    {"SYSTem:CYMometer:NWIDTh?", SCPI_GetCymometerNWidth, 0},
    {"RP#:ADDR#?", SCPI_RParam, 0},
    {"WP#:ADDR#", SCPI_WParam, 0},
    {"SYNC#:CMD#", SCPI_WSYNC, 0},
    {"WFILE", SCPI_WFile, 0},
    {"FACTORY:MIS:SN", SCPI_SetSN, 0},
    {"FACTORY:MIS:SN?", SCPI_GetSN, 0},
    {"CHANnel#:OUTPut?", SCPI_GetChOutput, 0},
    {"CHANnel#:OUTPut", SCPI_SetChOutput, 0},
    {"CHANnel#:INVersion?", SCPI_GetChInversion, 0},
    {"CHANnel#:INVersion", SCPI_SetChInversion, 0},
    {"CHANnel#:OUTPut:SYNC?", SCPI_GetChOutputSync, 0},
    {"CHANnel#:OUTPut:SYNC", SCPI_SetChOutputSync, 0},
    {"CHANnel#:LOAD?", SCPI_GetChLoad, 0},
    {"CHANnel#:LOAD", SCPI_SetChLoad, 0},
    {"CHANnel#:ADD?", SCPI_GetChAdd, 0},
    {"CHANnel#:ADD", SCPI_SetChAdd, 0},
    {"CHANnel#:COPY?", SCPI_GetChCopy, 0},
    {"CHANnel#:COPY", SCPI_SetChCopy, 0},
    {"CHANnel#:LIMit:ENABle?", SCPI_GetChLimitEnable, 0},
    {"CHANnel#:LIMit:ENABle", SCPI_SetChLimitEnable, 0},
    {"CHANnel#:LIMit:LOWer?", SCPI_GetChLimitLower, 0},
    {"CHANnel#:LIMit:LOWer", SCPI_SetChLimitLower, 0},
    {"CHANnel#:LIMit:UPPer?", SCPI_GetChLimitUpper, 0},
    {"CHANnel#:LIMit:UPPer", SCPI_SetChLimitUpper, 0},
    {"CHANnel:COUPle#:ONOFf?", SCPI_GetCoupleOnOff, 0},
    {"CHANnel:COUPle#:ONOFf", SCPI_SetCoupleOnOff, 0},
    {"CHANnel:COUPle#:TYPe?", SCPI_GetCoupleType, 0},
    {"CHANnel:COUPle#:TYPe", SCPI_SetCoupleType, 0},
    {"CHANnel:COUPle#:FREQuency?", SCPI_GetCoupleSwitch, kCoupleFreq},
    {"CHANnel:COUPle#:FREQuency", SCPI_SetCoupleSwitch, kCoupleFreq},
    {"CHANnel:COUPle#:FREQuency:SCALe?", SCPI_GetCoupleScale, kCoupleFreq},
    {"CHANnel:COUPle#:FREQuency:SCALe", SCPI_SetCoupleScale, kCoupleFreq},
    {"CHANnel:COUPle#:FREQuency:DEV?", SCPI_GetCoupleDev, kCoupleFreq},
    {"CHANnel:COUPle#:FREQuency:DEV", SCPI_SetCoupleDev, kCoupleFreq},
    {"CHANnel:COUPle#:AMPLitude?", SCPI_GetCoupleSwitch, kCoupleAmpl},
    {"CHANnel:COUPle#:AMPLitude", SCPI_SetCoupleSwitch, kCoupleAmpl},
    {"CHANnel:COUPle#:AMPLitude:SCALe?", SCPI_GetCoupleScale, kCoupleAmpl},
    {"CHANnel:COUPle#:AMPLitude:SCALe", SCPI_SetCoupleScale, kCoupleAmpl},
    {"CHANnel:COUPle#:AMPLitude:DEV?", SCPI_GetCoupleDev, kCoupleAmpl},
    {"CHANnel:COUPle#:AMPLitude:DEV", SCPI_SetCoupleDev, kCoupleAmpl},
    {"CHANnel:COUPle#:PHASe?", SCPI_GetCoupleSwitch, kCouplePhase},
    {"CHANnel:COUPle#:PHASe", SCPI_SetCoupleSwitch, kCouplePhase},
    {"CHANnel:COUPle#:PHASe:SCALe?", SCPI_GetCoupleScale, kCouplePhase},
    {"CHANnel:COUPle#:PHASe:SCALe", SCPI_SetCoupleScale, kCouplePhase},
    {"CHANnel:COUPle#:PHASe:DEV?", SCPI_GetCoupleDev, kCouplePhase},
    {"CHANnel:COUPle#:PHASe:DEV", SCPI_SetCoupleDev, kCouplePhase},
    {"DIGital?", SCPI_DigitalNoEffect, 0},
    {"DIGital", SCPI_DigitalNoEffect, 0},
    {"DIGital:TYPe?", SCPI_DigitalNoEffect, 0},
    {"DIGital:TYPe", SCPI_DigitalNoEffect, 0},
    {"DIGital:FORMat?", SCPI_DigitalNoEffect, 0},
    {"DIGital:FORMat", SCPI_DigitalNoEffect, 0},
    {"DIGital:DATa?", SCPI_DigitalNoEffect, 0},
    {"DIGital:DATa", SCPI_DigitalNoEffect, 0},
    {"DIGital:TRIGger", SCPI_DigitalNoEffect, 0},
    {"DIGital:AS?", SCPI_DigitalNoEffect, 0},
    {"DIGital:AS", SCPI_DigitalNoEffect, 0},
    {"DIGital:AS:INTerval?", SCPI_DigitalNoEffect, 0},
    {"DIGital:AS:INTerval", SCPI_DigitalNoEffect, 0},
    {"DIGital:SPI:CLOCk?", SCPI_DigitalNoEffect, 0},
    {"DIGital:SPI:CLOCk", SCPI_DigitalNoEffect, 0},
    {"DIGital:IIC:CLOCk?", SCPI_DigitalNoEffect, 0},
    {"DIGital:IIC:CLOCk", SCPI_DigitalNoEffect, 0},
    {"DIGital:IIC:ADDRess?", SCPI_DigitalNoEffect, 0},
    {"DIGital:IIC:ADDRess", SCPI_DigitalNoEffect, 0},
    {"DIGital:UART:BAUDrate?", SCPI_DigitalNoEffect, 0},
    {"DIGital:UART:BAUDrate", SCPI_DigitalNoEffect, 0},
    {"DIGital:UART:DATa?", SCPI_DigitalNoEffect, 0},
    {"DIGital:UART:DATa", SCPI_DigitalNoEffect, 0},
    {"DIGital:UART:STOP?", SCPI_DigitalNoEffect, 0},
    {"DIGital:UART:STOP", SCPI_DigitalNoEffect, 0},
    {"DIGital:UART:PARity?", SCPI_DigitalNoEffect, 0},
    {"DIGital:UART:PARity", SCPI_DigitalNoEffect, 0},
    {"CHANnel#:PSK:PNCode?", SCPI_GetChPNCode, 0},
    {"CHANnel#:PSK:PNCode", SCPI_SetChPskPNCode, 0},
    {"CHANnel#:QAM:PNCode?", SCPI_GetChPNCode, 0},
    {"CHANnel#:QAM:PNCode", SCPI_SetChQamPNCode, 0},
    {"CHANnel#:AMPLitude:UNIT?", SCPI_GetChAmpUnit, 0},
    {"CHANnel#:AMPLitude:UNIT", SCPI_SetChAmpUnit, 0},
    {"CHANnel#:BASe:WAVe?", SCPI_GetChBaseWave, 0},
    {"CHANnel#:BASe:WAVe", SCPI_SetChBaseWave, 0},
    {"CHANnel#:HARMonic:TOTal:ORDer?", SCPI_GetChHarmonicTotal, 0},
    {"CHANnel#:HARMonic:TOTal:ORDer", SCPI_SetChHarmonicTotal, 0},
    {"CHANnel#:HARMonic:TYPe?", SCPI_GetChHarmonicType, 0},
    {"CHANnel#:HARMonic:TYPe", SCPI_SetChHarmonicType, 0},
    {"CHANnel#:HARMonic:USEr:TYPe?", SCPI_GetChHarmonicUser, 0},
    {"CHANnel#:HARMonic:USEr:TYPe", SCPI_SetChHarmonicUser, 0},
    {"CHANnel#:HARMonic:ORDer?", SCPI_GetChHarmonicOrder, 0},
    {"CHANnel#:HARMonic:ORDer", SCPI_SetChHarmonicOrder, 0},
    {"CHANnel#:HARMonic:ORDer#:AMPLitude?", SCPI_GetChHarmonicAmp, 0},
    {"CHANnel#:HARMonic:ORDer#:AMPLitude", SCPI_SetChHarmonicAmp, 0},
    {"CHANnel#:HARMonic:ORDer#:PHASe?", SCPI_GetChHarmonicPhase, 0},
    {"CHANnel#:HARMonic:ORDer#:PHASe", SCPI_SetChHarmonicPhase, 0},
    {"CHANnel#:EXP:EXPStart?", SCPI_GetChExpStart, 0},
    {"CHANnel#:EXP:EXPStart", SCPI_SetChExpStart, 0},
    {"CHANnel#:EXP:EXPEnd?", SCPI_GetChExpEnd, 0},
    {"CHANnel#:EXP:EXPEnd", SCPI_SetChExpEnd, 0},
    {"CHANnel#:EXP:EXPStr?", SCPI_GetChExpStr, 0},
    {"CHANnel#:EXP:EXPStr", SCPI_SetChExpStr, 0},
    {"CHANnel#:BASe:FREQuency?", SCPI_GetChBaseFREQuency, 0},
    {"CHANnel#:BASe:FREQuency", SCPI_SetChBaseFREQuency, 0},
    {"CHANnel#:BASe:PERiod?", SCPI_GetChBasePERiod, 0},
    {"CHANnel#:BASe:PERiod", SCPI_SetChBasePERiod, 0},
    {"CHANnel#:BASe:PHASe?", SCPI_GetChBasePhase, 0},
    {"CHANnel#:BASe:PHASe", SCPI_SetChBasePhase, 0},
    {"CHANnel#:BASe:AMPLitude?", SCPI_GetChBaseAmplitude, 0},
    {"CHANnel#:BASe:AMPLitude", SCPI_SetChBaseAmplitude, 0},
    {"CHANnel#:BASe:OFFSet?", SCPI_GetChOffset, 0},
    {"CHANnel#:BASe:OFFSet", SCPI_SetChOffset, 0},
    {"CHANnel#:BASe:HIGH?", SCPI_GetChHigh, 0},
    {"CHANnel#:BASe:HIGH", SCPI_SetChHigh, 0},
    {"CHANnel#:BASe:LOW?", SCPI_GetChLow, 0},
    {"CHANnel#:BASe:LOW", SCPI_SetChLow, 0},
    {"CHANnel#:BASe:PWIDth?", SCPI_GetChPulseWidth, 0},
    {"CHANnel#:BASe:PWIDth", SCPI_SetChPulseWidth, 0},
    {"CHANnel#:BASe:DUTY?", SCPI_GetChDuty, 0},
    {"CHANnel#:BASe:DUTY", SCPI_SetChDuty, 0},
    {"CHANnel#:BASe:ARB?", SCPI_GetChBaseArb, 0},
    {"CHANnel#:BASe:ARB", SCPI_SetChBaseArb, 0},
    {"CHANnel#:ARB:MODe?", SCPI_GetChArbMode, 0},
    {"CHANnel#:ARB:MODe", SCPI_SetChArbMode, 0},
    {"CHANnel#:RAMP:SYMMetry?", SCPI_GetChSymmetry, 0},
    {"CHANnel#:RAMP:SYMMetry", SCPI_SetChSymmetry, 0},
    {"CHANnel#:PULSe:RISe?", SCPI_GetChRise, 0},
    {"CHANnel#:PULSe:RISe", SCPI_SetChRise, 0},
    {"CHANnel#:PULSe:FALL?", SCPI_GetChFall, 0},
    {"CHANnel#:PULSe:FALL", SCPI_SetChFall, 0},
    {"CHANnel#:MODe?", SCPI_GetChMode, 0},
    {"CHANnel#:MODe", SCPI_SetChMode, 0},
    {"CHANnel#:MODulate:TYPe?", SCPI_GetChModType, 0},
    {"CHANnel#:MODulate:TYPe", SCPI_SetChModType, 0},
    {"CHANnel#:TRIGger:SOURce?", SCPI_GetChTrigSource, 0},
    {"CHANnel#:TRIGger:SOURce", SCPI_SetChTrigSource, 0},
    {"CHANnel#:TRIGger:OUTPut?", SCPI_GetChTrigOutput, 0},
    {"CHANnel#:TRIGger:OUTPut", SCPI_SetChTrigOutput, 0},
    {"CHANnel#:TRIGger:OUTEdge?", SCPI_GetChTrigOutEdge, 0},
    {"CHANnel#:TRIGger:OUTEdge", SCPI_SetChTrigOutEdge, 0},
    {"CHANnel#:MODulate:IQMap?", SCPI_GetChIQMap, 0},
    {"CHANnel#:MODulate:IQMap", SCPI_SetChIQMap, 0},
    {"CHANnel#:MODulate:WAVe?", SCPI_GetChModWave, 0},
    {"CHANnel#:MODulate:WAVe", SCPI_SetChModWave, 0},
    {"CHANnel#:PWM:DUTY?", SCPI_GetChPwmDuty, 0},
    {"CHANnel#:PWM:DUTY", SCPI_SetChPwmDuty, 0},
    {"CHANnel#:MODulate:FREQuency?", SCPI_GetChModFreq, 0},
    {"CHANnel#:MODulate:FREQuency", SCPI_SetChModFreq, 0},
    {"CHANnel#:MODulate:RATio?", SCPI_GetChModRatio, 0},
    {"CHANnel#:MODulate:RATio", SCPI_SetChModRatio, 0},
    {"CHANnel#:MODulate:ARB?", SCPI_GetChModArb, 0},
    {"CHANnel#:MODulate:ARB", SCPI_SetChModArb, 0},
    {"CHANnel#:MODulate:SOURce?", SCPI_GetChModSource, 0},
    {"CHANnel#:MODulate:SOURce", SCPI_SetChModSource, 0},
    {"CHANnel#:MODulate:DEPTh?", SCPI_GetChModDepth, 0},
    {"CHANnel#:MODulate:DEPTh", SCPI_SetChModDepth, 0},
    {"CHANnel#:FM:FREQuency:DEV?", SCPI_GetChFmDev, 0},
    {"CHANnel#:FM:FREQuency:DEV", SCPI_SetChFmDev, 0},
    {"CHANnel#:PM:PHASe:DEV?", SCPI_GetChPmDev, 0},
    {"CHANnel#:PM:PHASe:DEV", SCPI_SetChPmDev, 0},
    {"CHANnel#:PSK:PHASe#?", SCPI_GetChPskPhase, 0},
    {"CHANnel#:PSK:PHASe#", SCPI_SetChPskPhase, 0},
    {"CHANnel#:FSK:FREQuency?", SCPI_GetChFskFreq, 0},
    {"CHANnel#:FSK:FREQuency", SCPI_SetChFskFreq, 0},
    {"CHANnel#:OSK:TIMe?", SCPI_GetChOskTime, 0},
    {"CHANnel#:OSK:TIMe", SCPI_SetChOskTime, 0},
    {"CHANnel#:SWEep:TYPe?", SCPI_GetChSweepType, 0},
    {"CHANnel#:SWEep:TYPe", SCPI_SetChSweepType, 0},
    {"CHANnel#:SWEep:FREQuency:STARt?", SCPI_GetChSweepStart, 0},
    {"CHANnel#:SWEep:FREQuency:STARt", SCPI_SetChSweepStart, 0},
    {"CHANnel#:SWEep:FREQuency:STOP?", SCPI_GetChSweepStop, 0},
    {"CHANnel#:SWEep:FREQuency:STOP", SCPI_SetChSweepStop, 0},
    {"CHANnel#:SWEep:TIMe?", SCPI_GetChSweepTime, 0},
    {"CHANnel#:SWEep:TIMe", SCPI_SetChSweepTime, 0},
    {"CHANnel#:SWEep:TRIGger?", SCPI_GetHandlTriger, 0},
    {"CHANnel#:SWEep:TRIGger", SCPI_SetHandlTriger, 0},
    {"CHANnel#:BURSt:TYPe?", SCPI_GetChBurstType, 0},
    {"CHANnel#:BURSt:TYPe", SCPI_SetChBurstType, 0},
    {"CHANnel#:BURSt:SOURce?", SCPI_GetChBurstSource, 0},
    {"CHANnel#:BURSt:SOURce", SCPI_SetChBurstSource, 0},
    {"CHANnel#:BURSt:TIRgOut?", SCPI_GetChBurstTrigOut, 0},
    {"CHANnel#:BURSt:TIRgOut", SCPI_SetChBurstTrigOut, 0},
    {"CHANnel#:BURSt:PERiod?", SCPI_GetChBurstPeriod, 0},
    {"CHANnel#:BURSt:PERiod", SCPI_SetChBurstPeriod, 0},
    {"CHANnel#:BURSt:PHASe?", SCPI_GetChBurstPhase, 0},
    {"CHANnel#:BURSt:PHASe", SCPI_SetChBurstPhase, 0},
    {"CHANnel#:BURSt:CYCLes?", SCPI_GetChBurstCycles, 0},
    {"CHANnel#:BURSt:CYCLes", SCPI_SetChBurstCycles, 0},
    {"CHANnel#:BURSt:TIRgedge?", SCPI_GetChBurstTrigEdge, 0},
    {"CHANnel#:BURSt:TIRgedge", SCPI_SetChBurstTrigEdge, 0},
    {"CHANnel#:BURSt:GATe:POLarity?", SCPI_GetChBurstPolarity, 0},
    {"CHANnel#:BURSt:GATe:POLarity", SCPI_SetChBurstPolarity, 0},
    {"CHANnel#:BURSt:DELAy?", SCPI_GetChBurstDelay, 0},
    {"CHANnel#:BURSt:DELAy", SCPI_SetChBurstDelay, 0},
    {"CHANnel#:BURSt:TRIGger?", SCPI_GetHandlTriger, 0},
    {"CHANnel#:BURSt:TRIGger", SCPI_SetHandlTriger, 0},
    {"DISPlay:DATA?", SCPI_GetDispData, 0},
    {"WARB#:MODulate", SCPI_WriteModARB, 0},
    {"WARB#:CARRier", SCPI_WriteBaseARB, 0},
    {"KEY:LED?", SCPI_KeyLed, 0},
    {"KEY:NUM0", SCPI_Key, Key0},
    {"KEY:NUM1", SCPI_Key, Key1},
    {"KEY:NUM2", SCPI_Key, Key2},
    {"KEY:NUM3", SCPI_Key, Key3},
    {"KEY:NUM4", SCPI_Key, Key4},
    {"KEY:NUM5", SCPI_Key, Key5},
    {"KEY:NUM6", SCPI_Key, Key6},
    {"KEY:NUM7", SCPI_Key, Key7},
    {"KEY:NUM8", SCPI_Key, Key8},
    {"KEY:NUM9", SCPI_Key, Key9},
    {"KEY:DOT", SCPI_Key, KeyDot},
    {"KEY:SYMBOL", SCPI_Key, KeySymbol},
    {"KEY:BACKspace", SCPI_Key, KeyLeft},
    {"KEY:F1", SCPI_Key, KeyF1},
    {"KEY:F2", SCPI_Key, KeyF2},
    {"KEY:F3", SCPI_Key, KeyF3},
    {"KEY:F4", SCPI_Key, KeyF4},
    {"KEY:F5", SCPI_Key, KeyF5},
    {"KEY:F6", SCPI_Key, KeyF6},
    {"KEY:MENU", SCPI_Key, KeyMenu},
    {"KEY:VF1", SCPI_Key, KeyVF1},
    {"KEY:VF2", SCPI_Key, KeyVF2},
    {"KEY:VF3", SCPI_Key, KeyVF3},
    {"KEY:VF4", SCPI_Key, KeyVF4},
    {"KEY:UTILity", SCPI_Key, KeyUtility},
    {"KEY:TRIGGER", SCPI_Key, KeyTrigger},
    {"KEY:UP", SCPI_Key, KeyUp},
    {"KEY:DOWN", SCPI_Key, KeyDown},
    {"KEY:MOD", SCPI_Key, KeyF1},
    {"KEY:SWEep", SCPI_Key, KeyF1},
    {"KEY:BURSt", SCPI_Key, KeyF1},
    {"KEY:SINe", SCPI_Key, KeyF1},
    {"KEY:SQUare", SCPI_Key, KeyF1},
    {"KEY:RAMP", SCPI_Key, KeyF1},
    {"KEY:PULSe", SCPI_Key, KeyF1},
    {"KEY:ARB", SCPI_Key, KeyF1},
    {"KEY:HARMonic", SCPI_Key, KeyF1},
    {"KEY:NOISe", SCPI_Key, KeyF1},
    {"KEY:DC", SCPI_Key, KeyF1},
    {"KEY:CH1", SCPI_Key, KeyCH1},
    {"KEY:CH2", SCPI_Key, KeyCH2},
    {"KEY:UTILity", SCPI_Key, KeyUtility},
    {"KEY:RIGHt", SCPI_Key, KeyRight},
    {"KEY:LEFT", SCPI_Key, KeyLeft},
    {"KEY:OK", SCPI_Key, KeyOK},
    {"KEY:UP", SCPI_Key, KeyUp},
    {"KEY:DOWN", SCPI_Key, KeyDown},
    {"KEY:NUM0?", SCPI_GetKey, Key0},
    {"KEY:NUM1?", SCPI_GetKey, Key1},
    {"KEY:NUM2?", SCPI_GetKey, Key2},
    {"KEY:NUM3?", SCPI_GetKey, Key3},
    {"KEY:NUM4?", SCPI_GetKey, Key4},
    {"KEY:NUM5?", SCPI_GetKey, Key5},
    {"KEY:NUM6?", SCPI_GetKey, Key6},
    {"KEY:NUM7?", SCPI_GetKey, Key7},
    {"KEY:NUM8?", SCPI_GetKey, Key8},
    {"KEY:NUM9?", SCPI_GetKey, Key9},
    {"KEY:DOT?", SCPI_GetKey, KeyDot},
    {"KEY:SYMBOL?", SCPI_GetKey, KeySymbol},
    {"KEY:BACKspace?", SCPI_GetKey, KeyLeft},
    {"KEY:F1?", SCPI_GetKey, KeyF1},
    {"KEY:F2?", SCPI_GetKey, KeyF2},
    {"KEY:F3?", SCPI_GetKey, KeyF3},
    {"KEY:F4?", SCPI_GetKey, KeyF4},
    {"KEY:F5?", SCPI_GetKey, KeyF5},
    {"KEY:F6?", SCPI_GetKey, KeyF6},
    {"KEY:MENU?", SCPI_GetKey, KeyMenu},
    {"KEY:VF1?", SCPI_GetKey, KeyVF1},
    {"KEY:VF2?", SCPI_GetKey, KeyVF2},
    {"KEY:VF3?", SCPI_GetKey, KeyVF3},
    {"KEY:VF4?", SCPI_GetKey, KeyVF4},
    {"KEY:UTILity?", SCPI_GetKey, KeyUtility},
    {"KEY:TRIGGER?", SCPI_GetKey, KeyTrigger},
    {"KEY:UP?", SCPI_GetKey, KeyUp},
    {"KEY:DOWN?", SCPI_GetKey, KeyDown},
    {"KEY:MOD?", SCPI_GetKey, KeyF1},
    {"KEY:SWEep?", SCPI_GetKey, KeyF1},
    {"KEY:BURSt?", SCPI_GetKey, KeyF1},
    {"KEY:SINe?", SCPI_GetKey, KeyF1},
    {"KEY:SQUare?", SCPI_GetKey, KeyF1},
    {"KEY:RAMP?", SCPI_GetKey, KeyF1},
    {"KEY:PULSe?", SCPI_GetKey, KeyF1},
    {"KEY:ARB?", SCPI_GetKey, KeyF1},
    {"KEY:HARMonic?", SCPI_GetKey, KeyF1},
    {"KEY:NOISe?", SCPI_GetKey, KeyF1},
    {"KEY:DC?", SCPI_GetKey, KeyF1},
    {"KEY:CH1?", SCPI_GetKey, KeyCH1},
    {"KEY:CH2?", SCPI_GetKey, KeyCH2},
    {"KEY:UTILity?", SCPI_GetKey, KeyUtility},
    {"KEY:RIGHt?", SCPI_GetKey, KeyRight},
    {"KEY:LEFT?", SCPI_GetKey, KeyLeft},
    {"KEY:OK?", SCPI_GetKey, KeyOK},
    {"KEY:UP?", SCPI_GetKey, KeyUp},
    {"KEY:DOWN?", SCPI_GetKey, KeyDown},
    {"KEY:NUM0:LOCK", SCPI_SetKeyLock, Key0},
    {"KEY:NUM1:LOCK", SCPI_SetKeyLock, Key1},
    {"KEY:NUM2:LOCK", SCPI_SetKeyLock, Key2},
    {"KEY:NUM3:LOCK", SCPI_SetKeyLock, Key3},
    {"KEY:NUM4:LOCK", SCPI_SetKeyLock, Key4},
    {"KEY:NUM5:LOCK", SCPI_SetKeyLock, Key5},
    {"KEY:NUM6:LOCK", SCPI_SetKeyLock, Key6},
    {"KEY:NUM7:LOCK", SCPI_SetKeyLock, Key7},
    {"KEY:NUM8:LOCK", SCPI_SetKeyLock, Key8},
    {"KEY:NUM9:LOCK", SCPI_SetKeyLock, Key9},
    {"KEY:DOT:LOCK", SCPI_SetKeyLock, KeyDot},
    {"KEY:SYMBOL:LOCK", SCPI_SetKeyLock, KeySymbol},
    {"KEY:BACKspace:LOCK", SCPI_SetKeyLock, KeyLeft},
    {"KEY:MOD:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:SWEep:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:BURSt:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:SINe:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:SQUare:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:RAMP:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:PULSe:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:ARB:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:HARMonic:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:NOISe:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:DC:LOCK", SCPI_SetKeyLock, KeyF1},
    {"KEY:CH1:LOCK", SCPI_SetKeyLock, KeyCH1},
    {"KEY:CH2:LOCK", SCPI_SetKeyLock, KeyCH2},
    {"KEY:UTILity:LOCK", SCPI_SetKeyLock, KeyUtility},
    {"KEY:RIGHt:LOCK", SCPI_SetKeyLock, KeyRight},
    {"KEY:LEFT:LOCK", SCPI_SetKeyLock, KeyLeft},
    {"KEY:OK:LOCK", SCPI_SetKeyLock, KeyOK},
    {"KEY:UP:LOCK", SCPI_SetKeyLock, KeyUp},
    {"KEY:DOWN:LOCK", SCPI_SetKeyLock, KeyDown},
    {"KEY:LOCK?", SCPI_GetAllKeyLock, 0},
    {"KEY:NUM0:LOCK?", SCPI_GetKeyLock, Key0},
    {"KEY:NUM1:LOCK?", SCPI_GetKeyLock, Key1},
    {"KEY:NUM2:LOCK?", SCPI_GetKeyLock, Key2},
    {"KEY:NUM3:LOCK?", SCPI_GetKeyLock, Key3},
    {"KEY:NUM4:LOCK?", SCPI_GetKeyLock, Key4},
    {"KEY:NUM5:LOCK?", SCPI_GetKeyLock, Key5},
    {"KEY:NUM6:LOCK?", SCPI_GetKeyLock, Key6},
    {"KEY:NUM7:LOCK?", SCPI_GetKeyLock, Key7},
    {"KEY:NUM8:LOCK?", SCPI_GetKeyLock, Key8},
    {"KEY:NUM9:LOCK?", SCPI_GetKeyLock, Key9},
    {"KEY:DOT:LOCK?", SCPI_GetKeyLock, KeyDot},
    {"KEY:SYMBOL:LOCK?", SCPI_GetKeyLock, KeySymbol},
    {"KEY:BACKspace:LOCK?", SCPI_GetKeyLock, KeyLeft},
    {"KEY:MOD:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:SWEep:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:BURSt:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:SINe:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:SQUare:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:RAMP:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:PULSe:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:ARB:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:HARMonic:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:NOISe:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:DC:LOCK?", SCPI_GetKeyLock, KeyF1},
    {"KEY:CH1:LOCK?", SCPI_GetKeyLock, KeyCH1},
    {"KEY:CH2:LOCK?", SCPI_GetKeyLock, KeyCH2},
    {"KEY:UTILity:LOCK?", SCPI_GetKeyLock, KeyUtility},
    {"KEY:RIGHt:LOCK?", SCPI_GetKeyLock, KeyRight},
    {"KEY:LEFT:LOCK?", SCPI_GetKeyLock, KeyLeft},
    {"KEY:OK:LOCK?", SCPI_GetKeyLock, KeyOK},
    {"KEY:UP:LOCK?", SCPI_GetKeyLock, KeyUp},
    {"KEY:DOWN:LOCK?", SCPI_GetKeyLock, KeyDown},
    {"KEY:CH1:LED?", SCPI_GetKeyLed, KeyCH1},
    {"KEY:CH2:LED?", SCPI_GetKeyLed, KeyCH2},
    {"KEY:MOD:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:SWEep:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:BURSt:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:SINe:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:SQUare:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:RAMP:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:PULSe:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:ARB:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:HARMonic:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:NOISe:LED?", SCPI_GetKeyLed, KeyF1},
    {"KEY:DC:LED?", SCPI_GetKeyLed, KeyF1},
    {nullptr, nullptr, 0},
};
// Counts the rows at compile time, the + 1 being the null end row. Adding or removing a command
// therefore stops the build until SCPI_COMMAND_COUNT is changed with it, and the text of the
// message names the count as well. KEY:UTILity, KEY:UP and KEY:DOWN stand twice, both as commands
// and as queries, but with the same handler and tag, so it makes no difference which of the two
// rows is matched; both are part of the count.
static_assert(sizeof scpi_commands / sizeof scpi_commands[0] == SCPI_COMMAND_COUNT + 1,
              "the command table has 402 rows and the end row");

// No effect, and no parameter read: one given is left to the parser, which
// queues -108.
scpi_result_t SCPI_DigitalNoEffect(scpi_t*) { return SCPI_RES_OK; }

// ---- Interface ----

const scpi_interface_t scpi_interface = {SCPI_Error, SCPI_Write, SCPI_Control, SCPI_Flush, SCPI_Reset};

// The one parser context of this file. The values are given by position, so they must follow the
// member order of scpi_t: a member added or moved there shifts the values after it here. It starts
// with no input buffer, no registers and no command selected. The four identity strings answer as
// maker, model, serial number and firmware level, and the third is the one ScpiCommandsReset
// writes again. The last entry is the before_query hook, ScpiAwaitApplied. The reset repeats the
// table, interface, units and hook, so a change to any of those has to be made in both places.
scpi_t scpi_context = {
    scpi_commands,
    {0, 0, nullptr},
    {nullptr, {nullptr, nullptr, 0}, {0, 0, nullptr}},
    &scpi_interface,
    0,
    0,
    false,
    nullptr,
    nullptr,
    scpi_units_def,
    nullptr,
    {{SCPI_TOKEN_UNKNOWN, nullptr, 0}, {SCPI_TOKEN_UNKNOWN, nullptr, 0}, 0, SCPI_MESSAGE_TERMINATION_NONE},
    {"KESTA Technologies", "KRV5060B", KRV_DEFAULT_SN, "00.01.0021"},
    nullptr,
    ScpiAwaitApplied,
};

// Pending error codes, oldest at position 0 and newest at gSCPI_ErrIndex - 1. Parser errors and
// those raised by the handlers end up in this same array.
int16_t gSCPI_Err[SCPI_ERR_STACK_SIZE];
// The number of codes held, and so also the position for the next one. Sys_Error keeps it between
// 0 and SCPI_ERR_STACK_SIZE; at the upper end the array is full and the index lies just past it,
// so it must not be used to read an entry directly.
int16_t gSCPI_ErrIndex;
// False from the start, as an object with static storage, and put back to false by
// ScpiCommandsReset.
bool pc_lock;

// Appends a code and, when the stack is full, gives up the oldest one to make room, so the latest
// errors survive. If the stack were three deep and held -108, -109 and -224, adding -113 would
// leave -109, -224 and -113.
int Sys_Error(int16_t err)
{
    if (gSCPI_ErrIndex >= SCPI_ERR_STACK_SIZE) {
        // The source and destination overlap by all but one entry, which memmove allows and memcpy
        // does not. One entry fewer than the size is moved, since the first is overwritten and
        // nothing lies beyond the last.
        std::memmove(gSCPI_Err, gSCPI_Err + 1, (SCPI_ERR_STACK_SIZE - 1) * sizeof gSCPI_Err[0]);
        // Points at the last position, which the move has freed, so the store below stays inside
        // the array and brings the count back to the full size.
        gSCPI_ErrIndex = SCPI_ERR_STACK_SIZE - 1;
    }
    gSCPI_Err[gSCPI_ErrIndex++] = err;
    // The result is 1 even when an old code was pushed out, so a caller cannot tell from it that
    // an error was lost.
    return 1;
}

// Serves as the parser's error callback through scpi_interface and is also called directly by
// getCh and the coupling handlers. The context is not used: the codes go to one stack shared by
// all callers.
int SCPI_Error(scpi_t*, int16_t err)
{
    // 0 only reports that the parser's own queue ran empty: not an error.
    if (err != 0)
        Sys_Error(err);
    // A zero that was skipped gives the same 1 as a code that was stored.
    return 1;
}

// Passes the reply text to the response buffer; this function does not send it anywhere itself.
// The append counts as all or nothing: success reports the full len, failure reports 0 and no
// partial count.
size_t SCPI_Write(scpi_t*, const char* data, size_t len)
{
    // The buffer's append reports 0 for success; the writers count bytes.
    return scpi_msg_reponse_write(data, len) == 0 ? len : 0;
}

// Service requests and control changes the parser reports: informational
// lines, on standard error.
int SCPI_Control(scpi_t*, scpi_ctrl_name_t ctrl, scpi_reg_val_t val)
{
    // A service request gets its own wording without the control number; other controls print that
    // number in hex. The value appears in hex and then in decimal, so 64 reads 0x40 (64).
    if (ctrl == SCPI_CTRL_SRQ)
        LogWrite(stderr, LogLevel::Info, kLogScpi, "**SRQ: 0x%X (%d)\r\n", val, val);
    else
        LogWrite(stderr, LogLevel::Info, kLogScpi, "**CTRL %02x: 0x%X (%d)\r\n", ctrl, val, val);
    // Logging is all that happens, and the parser is told 1 for known and unknown controls alike.
    return 1;
}

// Nothing is held back at this level, since SCPI_Write has already handed each piece to the
// response buffer, so a flush has only to report success.
int SCPI_Flush(scpi_t*) { return 1; }

// *RST: an informational line on standard error.
int SCPI_Reset(scpi_t*)
{
    // The callback changes no setting and does not empty the error stack. Restoring the parser's
    // own state is the work of ScpiCommandsReset, which is not called from here.
    LogWrite(stderr, LogLevel::Info, kLogScpi, "**Reset\r\n");
    return 1;
}

// Turns the number in a CHANnel# header into an index of 0 or 1 and refuses anything else.
// CHANnel2 gives 1, while CHANnel3 gives 2 and CHANnel0 gives -1, and both of those are refused.
// Callers must test the result before they use *ch: it is left untouched when the number cannot be
// read, and holds the refused index when it is out of range.
scpi_result_t getCh(scpi_t* context, int* ch)
{
    // Begins at 1, so a read that succeeds without storing a number selects the first channel.
    int32_t numbers[1] = {1};
    if (!SCPI_CommandNumbers(context, numbers, 1)) {
        // The error is queued here, so a handler that gets a failure from getCh has only to return
        // and need not queue a second code for the same header.
        SCPI_Error(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED);
        SCPI_ERRO("get channel number error \r\n");
        return SCPI_RES_ERR;
    }
    *ch = numbers[0] - 1;
    // The only accepted indexes. Handlers rely on this when they treat an index other than 0 as
    // the second channel, as SCPI_GetChAdd does.
    if (*ch == 0 || *ch == 1)
        return SCPI_RES_OK;
    // A number that was read but names no channel queues the same -108 as one that could not be
    // read, so the client sees no difference. The printed line belongs to the unreadable case
    // only.
    SCPI_Error(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED);
    return SCPI_RES_ERR;
}

// Brings the error stack, the lock flag and the parser context back to their starting values. It
// can be run again at any time between commands, because it assigns fixed values and does not
// depend on what was there. Running it while a handler is at work would take away the command that
// handler was selected by.
void ScpiCommandsReset()
{
    std::memset(gSCPI_Err, 0, sizeof gSCPI_Err);
    // The count is what makes the stack empty, because Sys_Error goes by it alone. The zeroed
    // array only ensures that no old code remains behind it.
    gSCPI_ErrIndex = 0;
    pc_lock = false;
    // Only the third identity string is put back. The other three are not written in this file
    // after the context is initialised.
    scpi_context.idn[2] = KRV_DEFAULT_SN;
    scpi_context.parent = nullptr;
    // The interface, the command table and the units are pointers to fixed tables, so restoring
    // them copies no rows and costs the same however long the table grows.
    scpi_context.interface = &scpi_interface;
    scpi_context.cmdlist = scpi_commands;
    scpi_context.units = scpi_units_def;
    // Leaves no row of the command table selected, as in the initial context. Handlers such as
    // those for the coupled quantities depend on the parser setting this before they ask for the
    // tag.
    scpi_context.param_list.cmd = nullptr;
    scpi_context.before_query = ScpiAwaitApplied;  // a query reads the applied state
    // Comes last so that the parser's own initialisation sees a context whose table, interface,
    // units and hook are already in place.
    SCPI_Init(&scpi_context);
}
// Hands the reset to the power-up registry under Communication, so no function in this file has to
// call it.
KRV_POWER_UP_RESET(Communication, ScpiCommandsReset);
