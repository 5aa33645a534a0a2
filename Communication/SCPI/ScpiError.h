// SCPI error queue and the IEEE 488.2 / SCPI status registers.
//
// Every error the parser or a handler's reader finds is pushed here: it goes
// into a 16-entry queue, sets the standard-event bit its number class maps
// to (with the status-byte summaries following), and is handed to the
// context's error callback, which feeds the SYSTem:ERRor? stack
// (Communication/SCPI/ScpiCommands.h). Used only on the SCPI command thread.
#pragma once

#include "Communication/SCPI/ScpiParser.h"

#include <cstdint>

enum {
    SCPI_ERROR_NO_ERROR = 0,
    SCPI_ERROR_INVALID_CHARACTER = -101,
    SCPI_ERROR_INVALID_SEPARATOR = -103,
    SCPI_ERROR_DATA_TYPE_ERROR = -104,
    SCPI_ERROR_PARAMETER_NOT_ALLOWED = -108,
    SCPI_ERROR_MISSING_PARAMETER = -109,
    SCPI_ERROR_UNDEFINED_HEADER = -113,
    SCPI_ERROR_INVALID_SUFFIX = -131,
    SCPI_ERROR_SUFFIX_NOT_ALLOWED = -138,
    SCPI_ERROR_INVALID_STRING_DATA = -151,
    SCPI_ERROR_INVALID_BLOCK_DATA = -161,
    SCPI_ERROR_EXECUTION_ERROR = -200,
    SCPI_ERROR_DATA_OUT_OF_RANGE = -222,
    SCPI_ERROR_TOO_MUCH_DATA = -223,
    SCPI_ERROR_ILLEGAL_PARAMETER_VALUE = -224,
    SCPI_ERROR_DATA_CORRUPT = -230,
    SCPI_ERROR_FILE_NAME_ERROR = -257,
    SCPI_ERROR_SYSTEM_ERROR = -310,
    SCPI_ERROR_OUT_OF_RANGE = -801,
    SCPI_ERROR_CHANNEL_OVERLOAD = -802,
    SCPI_ERROR_IP_FORMAT = -803,
    SCPI_ERROR_MASK_FORMAT = -804,
    SCPI_ERROR_RENAME = -805,
    SCPI_ERROR_DELETE = -806,
    SCPI_ERROR_FILE_SAVE = -807,
    SCPI_ERROR_NO_USB = -808,
    SCPI_ERROR_NODB_AT_HIGHZ = -809,
    SCPI_ERROR_IO_CONFILICT = -810,
    SCPI_ERROR_MODEL_MATCH = -811,
};

// Status-byte bits
#define STB_R01 0x01
#define STB_PRO 0x02
#define STB_QMA 0x04
#define STB_QES 0x08
#define STB_MAV 0x10
#define STB_ESR 0x20
#define STB_SRQ 0x40
#define STB_OPS 0x80
// Standard-event bits
#define ESR_OPC 0x01
#define ESR_REQ 0x02
#define ESR_QER 0x04
#define ESR_DER 0x08
#define ESR_EER 0x10
#define ESR_CER 0x20
#define ESR_URQ 0x40
#define ESR_PON 0x80

void SCPI_ErrorInit(scpi_t* context);
void SCPI_ErrorPush(scpi_t* context, int16_t err);
int16_t SCPI_ErrorPop(scpi_t* context);
int32_t SCPI_ErrorCount(scpi_t* context);
void SCPI_ErrorClear(scpi_t* context);
const char* SCPI_ErrorTranslate(int16_t err);

scpi_reg_val_t SCPI_RegGet(scpi_t* context, scpi_reg_name_t name);
void SCPI_RegSet(scpi_t* context, scpi_reg_name_t name, scpi_reg_val_t val);
void SCPI_RegSetBits(scpi_t* context, scpi_reg_name_t name, scpi_reg_val_t bits);
void SCPI_RegClearBits(scpi_t* context, scpi_reg_name_t name, scpi_reg_val_t bits);
void SCPI_EventClear(scpi_t* context);

// Queue primitives
void fifo_init(scpi_fifo_t* fifo);
void fifo_clear(scpi_fifo_t* fifo);
bool fifo_add(scpi_fifo_t* fifo, int16_t value);
bool fifo_remove(scpi_fifo_t* fifo, int16_t* value);
int16_t fifo_count(scpi_fifo_t* fifo);
// Power-up state: empty queue, registers at zero.
void ScpiErrorReset();
