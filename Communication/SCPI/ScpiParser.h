// SCPI parser core: the lexer, the program-message parser, header matching
// against the command table, the parameter readers and the result writers.
//
// One context, scpi_context, serves every transport. The SCPI command thread
// feeds it one complete message per SCPI_Input call while holding
// param_mutex; the parser itself takes no lock and uses no heap (tokens point
// into the input buffer). Replies leave through the context's write callback,
// errors through SCPI_ErrorPush (Communication/SCPI/ScpiError.h).
#pragma once

#include <cstddef>
#include <cstdint>

enum scpi_token_type_t {
    SCPI_TOKEN_COMMA = 0,
    SCPI_TOKEN_SEMICOLON = 1,
    SCPI_TOKEN_QUESTION = 2,
    SCPI_TOKEN_NL = 3,
    SCPI_TOKEN_HEXNUM = 4,
    SCPI_TOKEN_OCTNUM = 5,
    SCPI_TOKEN_BINNUM = 6,
    SCPI_TOKEN_PROGRAM_MNEMONIC = 7,
    SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA = 8,
    SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA_WITH_SUFFIX = 9,
    SCPI_TOKEN_SUFFIX_PROGRAM_DATA = 10,
    SCPI_TOKEN_ARBITRARY_BLOCK_PROGRAM_DATA = 11,
    SCPI_TOKEN_SINGLE_QUOTE_PROGRAM_DATA = 12,
    SCPI_TOKEN_DOUBLE_QUOTE_PROGRAM_DATA = 13,
    SCPI_TOKEN_PROGRAM_EXPRESSION = 14,
    SCPI_TOKEN_COMPOUND_PROGRAM_HEADER = 15,
    SCPI_TOKEN_INCOMPLETE_COMPOUND_PROGRAM_HEADER = 16,
    SCPI_TOKEN_COMMON_PROGRAM_HEADER = 17,
    SCPI_TOKEN_INCOMPLETE_COMMON_PROGRAM_HEADER = 18,
    SCPI_TOKEN_COMPOUND_QUERY_PROGRAM_HEADER = 19,
    SCPI_TOKEN_COMMON_QUERY_PROGRAM_HEADER = 20,
    SCPI_TOKEN_WS = 21,
    SCPI_TOKEN_ALL_PROGRAM_DATA = 22,
    SCPI_TOKEN_INVALID = 23,
    SCPI_TOKEN_UNKNOWN = 24,
};

struct scpi_token_t {
    scpi_token_type_t type;
    const char* ptr;
    int len;
};

// Cursor over a text; the text ends at buffer + len (NUL is an ordinary byte).
struct lex_state_t {
    const char* buffer;
    const char* pos;
    int len;
};

// What a command handler returns (the rule: Communication/SCPI/ScpiHandlers.h).
enum scpi_result_t {
    SCPI_RES_OK = 1,            // no error queued
    SCPI_RES_ERR = -1,          // failed: -200 follows unless the command pushed an error
    SCPI_RES_ERR_REPORTED = 0,  // failed; the errors it queued are the whole report
};

enum message_termination_t {
    SCPI_MESSAGE_TERMINATION_NONE = 0,
    SCPI_MESSAGE_TERMINATION_NL = 1,
    SCPI_MESSAGE_TERMINATION_SEMICOLON = 2,
};

enum scpi_unit_t {
    SCPI_UNIT_NONE = 0,
    SCPI_UNIT_VOLT = 1,
    SCPI_UNIT_VPP = 2,
    SCPI_UNIT_VRMS = 3,
    SCPI_UNIT_VDBM = 4,
    SCPI_UNIT_DB = 5,
    SCPI_UNIT_AMPER = 6,
    SCPI_UNIT_HERTZ = 7,
    SCPI_UNIT_BITRATE = 8,
    SCPI_UNIT_CELSIUS = 9,
    SCPI_UNIT_SECONDS = 10,
    SCPI_UNIT_DISTANCE = 11,
};

enum scpi_ctrl_name_t { SCPI_CTRL_SRQ = 1 };
typedef uint16_t scpi_reg_val_t;

enum scpi_reg_name_t {
    SCPI_REG_STB = 0,
    SCPI_REG_SRE = 1,
    SCPI_REG_ESR = 2,
    SCPI_REG_ESE = 3,
    SCPI_REG_OPER = 4,
    SCPI_REG_OPERE = 5,
    SCPI_REG_QUES = 6,
    SCPI_REG_QUESE = 7,
    SCPI_REG_COUNT = 8,
};

struct scpi_t;
typedef scpi_result_t (*scpi_command_callback_t)(scpi_t*);

struct scpi_command_t {
    const char* pattern;
    scpi_command_callback_t callback;
    int32_t tag;
};

struct scpi_choice_def_t {
    const char* name;
    int32_t tag;
};

struct scpi_unit_def_t {
    const char* name;
    scpi_unit_t unit;
    double mult;
};

struct scpi_number_t {
    bool special;
    union {
        double value;
        int32_t tag;
    };
    scpi_unit_t unit;
    int8_t base;
};

struct scpi_interface_t {
    int (*error)(scpi_t* context, int16_t err);
    size_t (*write)(scpi_t* context, const char* data, size_t len);
    int (*control)(scpi_t* context, scpi_ctrl_name_t ctrl, scpi_reg_val_t val);
    int (*flush)(scpi_t* context);
    int (*reset)(scpi_t* context);
};

struct scpi_buffer_t {
    size_t length;
    size_t position;
    char* data;
};

struct scpi_const_buffer_t {
    size_t length;
    size_t position;
    const char* data;
};

struct scpi_param_list_t {
    const scpi_command_t* cmd;
    lex_state_t lex_state;
    scpi_const_buffer_t cmd_raw;
};

struct scpi_parser_state_t {
    scpi_token_t programHeader;
    scpi_token_t programData;
    int numberOfParameters;
    message_termination_t termination;
};

// Error queue (Communication/SCPI/ScpiError.h): 16 numbers over 17 slots.
#define SCPI_ERROR_QUEUE_SIZE 16
struct scpi_fifo_t {
    int16_t wr;
    int16_t rd;
    int16_t size;
    int16_t data[SCPI_ERROR_QUEUE_SIZE + 1];
};

#define SCPI_INPUT_BUFFER_LENGTH 256
// Longest message one SCPI_Input call parses (the buffer keeps a NUL).
#define SCPI_INPUT_MAX (SCPI_INPUT_BUFFER_LENGTH - 1)

struct scpi_t {
    const scpi_command_t* cmdlist;
    scpi_buffer_t buffer;
    scpi_param_list_t param_list;
    const scpi_interface_t* interface;
    int16_t output_count;
    int16_t input_count;
    bool cmd_error;
    scpi_fifo_t* error_queue;
    scpi_reg_val_t* registers;
    const scpi_unit_def_t* units;
    void* user_context;
    scpi_parser_state_t parser_state;
    const char* idn[4];
    void* parent;
    // Runs before each query's handler takes a value (null: nothing).
    void (*before_query)(scpi_t* context);
};

// The one context, bound to the command table and interface of
// Communication/SCPI/ScpiCommands.cpp.
extern scpi_t scpi_context;
extern const scpi_unit_def_t scpi_units_def[];

// Entry points
void SCPI_Init(scpi_t* context);
int SCPI_Input(scpi_t* context, const char* data, int len);
bool SCPI_Parse(scpi_t* context, const char* data, int len);

// Parameter readers
bool SCPI_Parameter(scpi_t* context, scpi_token_t* parameter, bool mandatory);
bool SCPI_ParamIsNumber(const scpi_token_t* token, bool suffixAllowed);
bool SCPI_ParamInt(scpi_t* context, int32_t* value, bool mandatory);
bool SCPI_ParamUnsignedInt(scpi_t* context, uint32_t* value, bool mandatory);
bool SCPI_ParamDouble(scpi_t* context, double* value, bool mandatory);
bool SCPI_ParamNumber(scpi_t* context, const scpi_choice_def_t* special, scpi_number_t* value,
                      bool mandatory);
bool SCPI_ParamCharacters(scpi_t* context, const char** value, size_t* len, bool mandatory);
bool SCPI_ParamCopyText(scpi_t* context, char* buffer, size_t buffer_len, size_t* copy_len,
                        bool mandatory);
bool SCPI_ParamArbitraryBlock(scpi_t* context, const char** value, size_t* len, bool mandatory);
bool SCPI_ParamBool(scpi_t* context, bool* value, bool mandatory);
bool SCPI_ParamChoice(scpi_t* context, const scpi_choice_def_t* options, int32_t* value,
                      bool mandatory);
bool SCPI_ParamChoiceNum(scpi_t* context, const scpi_choice_def_t* options, int32_t* value,
                         int32_t* number, bool mandatory);

// Converters behind the readers
bool SCPI_ParamToInt(scpi_t* context, const scpi_token_t* token, int32_t* value);
bool SCPI_ParamToUnsignedInt(scpi_t* context, const scpi_token_t* token, uint32_t* value);
bool SCPI_ParamToDouble(scpi_t* context, const scpi_token_t* token, double* value);
bool SCPI_ParamToChoice(scpi_t* context, const scpi_token_t* token,
                        const scpi_choice_def_t* options, int32_t* value);
bool SCPI_ParamToChoiceNum(scpi_t* context, const scpi_token_t* token,
                           const scpi_choice_def_t* options, int32_t* value, int32_t* number);
bool SCPI_ChoiceToName(const scpi_choice_def_t* options, int32_t tag, const char** text);
size_t SCPI_NumberToStr(scpi_t* context, const scpi_choice_def_t* special,
                        const scpi_number_t* value, char* str, size_t len);

// Result writers; each returns the bytes written.
size_t SCPI_ResultCharacters(scpi_t* context, const char* data, size_t len);
size_t SCPI_ResultInt(scpi_t* context, int32_t val);
size_t SCPI_ResultIntBase(scpi_t* context, int32_t val, int8_t base);
size_t SCPI_ResultBool(scpi_t* context, bool val);
size_t SCPI_ResultScientific(scpi_t* context, double val);
size_t SCPI_ResultDouble(scpi_t* context, double val);
size_t SCPI_ResultText(scpi_t* context, const char* data);
size_t SCPI_ResultArbitraryBlock(scpi_t* context, const char* data, size_t len);

// Command helpers
bool SCPI_CommandNumbers(scpi_t* context, int32_t* numbers, size_t len);
int32_t SCPI_CmdTag(scpi_t* context);
bool SCPI_IsCmd(scpi_t* context, const char* cmd);
bool SCPI_Match(const char* pattern, const char* value, size_t len);

// Lexer: each returns the characters taken (0: no match, cursor unchanged,
// token kind SCPI_TOKEN_UNKNOWN).
int scpiLex_IsEos(lex_state_t* state);
int scpiLex_WhiteSpace(lex_state_t* state, scpi_token_t* token);
int scpiLex_ProgramHeader(lex_state_t* state, scpi_token_t* token);
int scpiLex_CharacterProgramData(lex_state_t* state, scpi_token_t* token);
int scpiLex_DecimalNumericProgramData(lex_state_t* state, scpi_token_t* token);
int scpiLex_SuffixProgramData(lex_state_t* state, scpi_token_t* token);
int scpiLex_NondecimalNumericData(lex_state_t* state, scpi_token_t* token);
int scpiLex_StringProgramData(lex_state_t* state, scpi_token_t* token);
int scpiLex_ArbitraryBlockProgramData(lex_state_t* state, scpi_token_t* token);
int scpiLex_ProgramExpression(lex_state_t* state, scpi_token_t* token);
int scpiLex_Comma(lex_state_t* state, scpi_token_t* token);
int scpiLex_Semicolon(lex_state_t* state, scpi_token_t* token);
int scpiLex_NewLine(lex_state_t* state, scpi_token_t* token);

// Parser steps
int scpiParser_parseProgramData(lex_state_t* state, scpi_token_t* token);
int scpiParser_parseAllProgramData(lex_state_t* state, scpi_token_t* token, int* numberOfParameters);
int scpiParser_detectProgramMessageUnit(scpi_parser_state_t* state, const char* buffer, int len);

// Text helpers
size_t SCPI_LongToStr(int32_t val, char* str, size_t len, int8_t base);
size_t SCPI_DoubleToStr(double val, char* str, size_t len);
size_t strToLong(const char* str, int32_t* val, int8_t base);
size_t strToULong(const char* str, uint32_t* val, int8_t base);
size_t strToDouble(const char* str, double* val);
bool compareStr(const char* str1, size_t len1, const char* str2, size_t len2);
// str begins with the first len1 characters of str1 (without regard to case)
// and the rest is empty or a decimal number, given in *num (1 when empty).
bool compareStrAndNum(const char* str1, size_t len1, const char* str2, size_t len2, int32_t* num);
size_t skipWhitespace(const char* cmd, size_t len);
const char* strnpbrk(const char* str, size_t size, const char* set);
// Header node against a pattern node: long or short form, a trailing '#'
// taking a decimal number (1 when absent).
bool matchPattern(const char* pattern, size_t pattern_len, const char* str, size_t str_len,
                  int32_t* num);
// Whole header against a command pattern; numbers (may be null) receive one
// value per '#' node, 1 where the header gives none.
bool matchCommand(const char* pattern, const char* cmd, size_t len, int32_t* numbers,
                  size_t numbers_len);
