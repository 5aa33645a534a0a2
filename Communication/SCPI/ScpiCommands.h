// The instrument's side of the SCPI parser: the command table, the interface
// callbacks through which the parser replies and reports errors, the
// SYSTem:ERRor? stack, the channel rule of the CHANnel# handlers and the
// choice tables. The handlers are declared in ScpiHandlers.h.
//
// All handlers run on the SCPI command thread holding param_mutex. Settings
// of channel parameters go through setRemoteMessage (the remote dispatcher);
// the reply bytes go to the response buffer through scpi_msg_reponse_write.
#pragma once

#include "Communication/SCPI/ScpiParser.h"

#include <cstddef>
#include <cstdint>

// The table (402 rows and the end row).
#define SCPI_COMMAND_COUNT 402
extern const scpi_command_t scpi_commands[];
extern const scpi_interface_t scpi_interface;

// Interface callbacks
int SCPI_Error(scpi_t* context, int16_t err);
size_t SCPI_Write(scpi_t* context, const char* data, size_t len);
int SCPI_Control(scpi_t* context, scpi_ctrl_name_t ctrl, scpi_reg_val_t val);
int SCPI_Flush(scpi_t* context);
int SCPI_Reset(scpi_t* context);

// SYSTem:ERRor? stack: 100 numbers, newest read first; the oldest is lost on
// overflow.
#define SCPI_ERR_STACK_SIZE 100
extern int16_t gSCPI_Err[SCPI_ERR_STACK_SIZE];
extern int16_t gSCPI_ErrIndex;
int Sys_Error(int16_t err);

// Remote front-panel lock set by SYSTem:LOCK (and SYNC#:CMD#); under
// param_mutex.
extern bool pc_lock;

// Channel rule of every CHANnel# handler: *ch = header number - 1 (0 or 1),
// else -108 and SCPI_RES_ERR.
scpi_result_t getCh(scpi_t* context, int* ch);

// Power-up state: empty error stack, no lock, the parser context unbound
// from any dispatcher.
void ScpiCommandsReset();

// Choice tables of the command set (each ends with {nullptr, -1}).
extern const scpi_choice_def_t ChoicePhaseMode[];
extern const scpi_choice_def_t ChoiceLanguage[];
extern const scpi_choice_def_t ChoiceNumFormat[];
extern const scpi_choice_def_t ChoiceSleepTime[];
extern const scpi_choice_def_t ChoicePNCode[];
extern const scpi_choice_def_t ChoiceModWave[];
extern const scpi_choice_def_t digital_type[];
extern const scpi_choice_def_t baudrate_type[];
extern const scpi_choice_def_t AmpUnit_source[];
extern const scpi_choice_def_t ChoiceClkSource[];
extern const scpi_choice_def_t output_sync[];
extern const scpi_choice_def_t ChoiceCoupleType[];
extern const scpi_choice_def_t digital_format[];
extern const scpi_choice_def_t uart_verify[];
extern const scpi_choice_def_t baseWave_source[];
extern const scpi_choice_def_t HarmonicType_source[];
extern const scpi_choice_def_t ChoiceArbFrom[];
extern const scpi_choice_def_t ChoiceArbSample[];
extern const scpi_choice_def_t ChoiceMode[];
extern const scpi_choice_def_t ChoiceModType[];
extern const scpi_choice_def_t ChoiceTrigSource[];
extern const scpi_choice_def_t ChoiceSource[];
extern const scpi_choice_def_t ChoiceTriggerOutEdge[];
extern const scpi_choice_def_t IQMap[];
extern const scpi_choice_def_t ChoiceSweepType[];
extern const scpi_choice_def_t ChoiceBurstType[];
extern const scpi_choice_def_t ChoiceBurstSource[];
extern const scpi_choice_def_t ChoiceTriggerEdge[];
extern const scpi_choice_def_t ChoiceGatePolarity[];
