// SCPI parameter readers, the unit table and the result writers.
//
// Readers take the next parameter of the running command from its cursor and
// push the standard error of a wrong or missing one; writers append one
// result each through the context's write callback, comma-separated.
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiParser.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Converts parameter text into C values and C values into reply text. A reader gets its token
// through SCPI_Parameter, which moves the cursor in context->param_list, and hands it to a
// SCPI_ParamTo... converter or evaluates it itself. A writer emits a comma if needed, then its
// data, and counts the result. Two counters in the context carry the state between calls:
// input_count decides whether a comma must precede a parameter, output_count whether one precedes
// a result, so both have to be 0 when a command starts.
const scpi_unit_def_t scpi_units_def[] = {
    {"uV", SCPI_UNIT_VOLT, 1e-6},       {"mV", SCPI_UNIT_VOLT, 1e-3},
    {"V", SCPI_UNIT_VOLT, 1},           {"kV", SCPI_UNIT_VOLT, 1e3},
    {"uVpp", SCPI_UNIT_VPP, 1e-6},      {"mVpp", SCPI_UNIT_VPP, 1e-3},
    {"Vpp", SCPI_UNIT_VPP, 1},          {"uVrms", SCPI_UNIT_VRMS, 1e-6},
    {"mVrms", SCPI_UNIT_VRMS, 1e-3},    {"Vrms", SCPI_UNIT_VRMS, 1},
    {"dBm", SCPI_UNIT_VDBM, 1},         {"dB", SCPI_UNIT_DB, 1},
    {"uHZ", SCPI_UNIT_HERTZ, 1e-6},     {"mHZ", SCPI_UNIT_HERTZ, 1e-3},
    {"HZ", SCPI_UNIT_HERTZ, 1},         {"kHZ", SCPI_UNIT_HERTZ, 1e3},
    {"MHZ", SCPI_UNIT_HERTZ, 1e6},      {"GHZ", SCPI_UNIT_HERTZ, 1e9},
    {"bps", SCPI_UNIT_BITRATE, 1},      {"kbps", SCPI_UNIT_BITRATE, 1e3},
    {"Mbps", SCPI_UNIT_BITRATE, 1e6},   {"Gbps", SCPI_UNIT_BITRATE, 1e9},
    {"pS", SCPI_UNIT_SECONDS, 1e-12},   {"nS", SCPI_UNIT_SECONDS, 1e-9},
    {"uS", SCPI_UNIT_SECONDS, 1e-6},    {"mS", SCPI_UNIT_SECONDS, 1e-3},
    {"S", SCPI_UNIT_SECONDS, 1},        {"MIN", SCPI_UNIT_SECONDS, 60},
    {"kS", SCPI_UNIT_SECONDS, 1e3},     {"HR", SCPI_UNIT_SECONDS, 3600},
    {nullptr, SCPI_UNIT_NONE, 0},
};

// The row without a name ends the table; searches stop at the name, so its tag -1 is never
// returned.
static const scpi_choice_def_t bool_options[] = {{"OFF", 0}, {"ON", 1}, {nullptr, -1}};

// Longest number text a converter copies (a whole message fits).
static const size_t kNumberText = SCPI_INPUT_BUFFER_LENGTH;

// Copies a token's text without blanks (an exponent may stand apart from
// its mantissa) into a terminated buffer.
static void numberText(const scpi_token_t* token, char* out, size_t size)
{
    // "1.5 E 3" becomes "1.5E3". The n + 1 < size test keeps room for the terminator, so text that
    // is too long is cut but still terminated.
    size_t n = 0;
    for (int i = 0; i < token->len && n + 1 < size; ++i)
        if (token->ptr[i] != ' ' && token->ptr[i] != '\t')
            out[n++] = token->ptr[i];
    out[n] = '\0';
}

static int8_t tokenBase(scpi_token_type_t type)
{
    switch (type) {
    case SCPI_TOKEN_HEXNUM: return 16;
    case SCPI_TOKEN_OCTNUM: return 8;
    case SCPI_TOKEN_BINNUM: return 2;
    // Covers decimal numbers with and without a suffix.
    default: return 10;
    }
}

static bool isNondecimal(scpi_token_type_t type)
{
    return type == SCPI_TOKEN_HEXNUM || type == SCPI_TOKEN_OCTNUM || type == SCPI_TOKEN_BINNUM;
}

// Takes one parameter, including the comma before it, off the command's cursor. False without a
// pushed error means that an optional parameter is absent; the other false returns have pushed
// one.
bool SCPI_Parameter(scpi_t* context, scpi_token_t* parameter, bool mandatory)
{
    if (!parameter) {
        SCPI_ErrorPush(context, SCPI_ERROR_SYSTEM_ERROR);
        return false;
    }
    lex_state_t* state = &context->param_list.lex_state;
    if (scpiLex_IsEos(state)) {
        if (mandatory)
            SCPI_ErrorPush(context, SCPI_ERROR_MISSING_PARAMETER);
        // An absent parameter leaves an empty mnemonic at the cursor, so the token is defined even
        // though the call fails.
        parameter->type = SCPI_TOKEN_PROGRAM_MNEMONIC;
        parameter->ptr = state->pos;
        parameter->len = 0;
        return false;
    }
    // The first parameter has no comma before it. On a missing comma the cursor and the count stay
    // as they were.
    if (context->input_count != 0) {
        scpi_token_t comma;
        if (!scpiLex_Comma(state, &comma)) {
            SCPI_ErrorPush(context, SCPI_ERROR_INVALID_SEPARATOR);
            return false;
        }
    }
    // Counted before the token is examined, so a malformed parameter counts too and the next call
    // expects a comma.
    context->input_count++;
    scpiParser_parseProgramData(state, parameter);
    switch (parameter->type) {
    case SCPI_TOKEN_HEXNUM:
    case SCPI_TOKEN_OCTNUM:
    case SCPI_TOKEN_BINNUM:
    case SCPI_TOKEN_PROGRAM_MNEMONIC:
    case SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA:
    case SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA_WITH_SUFFIX:
    case SCPI_TOKEN_ARBITRARY_BLOCK_PROGRAM_DATA:
    case SCPI_TOKEN_SINGLE_QUOTE_PROGRAM_DATA:
    case SCPI_TOKEN_DOUBLE_QUOTE_PROGRAM_DATA:
    case SCPI_TOKEN_PROGRAM_EXPRESSION:
        return true;
    default:
        SCPI_ErrorPush(context, SCPI_ERROR_INVALID_STRING_DATA);
        return false;
    }
}

// The next parameter into token, after -310 instead when the caller's
// outputs are missing (hasOutputs false).
static bool nextParameter(scpi_t* context, bool hasOutputs, scpi_token_t* token, bool mandatory)
{
    // Tested before the cursor moves, so a call with missing outputs does not use up a parameter.
    if (!hasOutputs) {
        SCPI_ErrorPush(context, SCPI_ERROR_SYSTEM_ERROR);
        return false;
    }
    return SCPI_Parameter(context, token, mandatory);
}

// The flag matters only for decimal numbers with a unit; numbers with a base prefix pass either
// way.
bool SCPI_ParamIsNumber(const scpi_token_t* token, bool suffixAllowed)
{
    switch (token->type) {
    case SCPI_TOKEN_HEXNUM:
    case SCPI_TOKEN_OCTNUM:
    case SCPI_TOKEN_BINNUM:
    case SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA:
        return true;
    case SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA_WITH_SUFFIX:
        return suffixAllowed;
    default:
        return false;
    }
}

bool SCPI_ParamToUnsignedInt(scpi_t*, const scpi_token_t* token, uint32_t* value)
{
    if (!SCPI_ParamIsNumber(token, true))
        return false;
    char text[kNumberText];
    numberText(token, text, sizeof text);
    // Success means that at least one character was converted. The text of a decimal token still
    // carries its suffix at this point.
    return strToULong(text, value, tokenBase(token->type)) > 0;
}

// A signed converter: a #H/#Q/#B number as its unsigned bits, a decimal one
// through parse (a strTo* returning the characters it took).
template <typename T, typename Parse>
static bool signedNumber(scpi_t* context, const scpi_token_t* token, T* value, Parse parse)
{
    // The bits are converted to T afterwards, so "#HFFFFFFFF" gives -1 as an int32_t but
    // 4294967295 as a double. These numbers are limited to 32 bits even when T is double.
    if (isNondecimal(token->type)) {
        uint32_t u = 0;
        const bool ok = SCPI_ParamToUnsignedInt(context, token, &u);
        *value = static_cast<T>(u);
        return ok;
    }
    // A token that is not a number leaves *value untouched.
    if (!SCPI_ParamIsNumber(token, true))
        return false;
    char text[kNumberText];
    numberText(token, text, sizeof text);
    return parse(text, value) > 0;
}

bool SCPI_ParamToInt(scpi_t* context, const scpi_token_t* token, int32_t* value)
{
    // The lambda fixes base 10 and so gives strToLong the two-argument form that signedNumber
    // calls.
    return signedNumber(context, token, value,
                        [](const char* text, int32_t* v) { return strToLong(text, v, 10); });
}

bool SCPI_ParamToDouble(scpi_t* context, const scpi_token_t* token, double* value)
{
    return signedNumber(context, token, value, strToDouble);
}

// The three plain number readers: the next parameter, a number without a
// suffix, converted by convert.
template <typename T>
static bool plainNumber(scpi_t* context, T* value, bool mandatory,
                        bool (*convert)(scpi_t*, const scpi_token_t*, T*))
{
    scpi_token_t token;
    if (!nextParameter(context, value != nullptr, &token, mandatory))
        return false;
    // Numbers are checked twice to choose the error: "5 V" fails here but passes the second test
    // and gives a suffix error, while "ON" fails both and gives a data type error.
    if (SCPI_ParamIsNumber(&token, false))
        return convert(context, &token, value);
    if (SCPI_ParamIsNumber(&token, true))
        SCPI_ErrorPush(context, SCPI_ERROR_SUFFIX_NOT_ALLOWED);
    else
        SCPI_ErrorPush(context, SCPI_ERROR_DATA_TYPE_ERROR);
    return false;
}

bool SCPI_ParamInt(scpi_t* context, int32_t* value, bool mandatory)
{
    return plainNumber(context, value, mandatory, SCPI_ParamToInt);
}

bool SCPI_ParamUnsignedInt(scpi_t* context, uint32_t* value, bool mandatory)
{
    return plainNumber(context, value, mandatory, SCPI_ParamToUnsignedInt);
}

bool SCPI_ParamDouble(scpi_t* context, double* value, bool mandatory)
{
    return plainNumber(context, value, mandatory, SCPI_ParamToDouble);
}

// The unit row of a suffix. Suffixes compare without regard to case, but
// "mHZ" and "MHZ" differ only in case: there the case of the first letter
// decides (MHz megahertz, mHz millihertz).
static const scpi_unit_def_t* findUnit(const scpi_unit_def_t* units, const char* suffix, size_t len)
{
    // Keeps the first match that ignores case as a fallback. "MHz" meets the mHZ row first, but
    // its 'M' differs, so the search goes on to MHZ. "MV" has no row with a capital M and falls
    // back to mV, that is 1e-3. The order of the unit table therefore matters.
    const scpi_unit_def_t* first = nullptr;
    for (const scpi_unit_def_t* u = units; u && u->name; ++u) {
        if (!compareStr(u->name, std::strlen(u->name), suffix, len))
            continue;
        if (u->name[0] == suffix[0])
            return u;
        if (!first)
            first = u;
    }
    return first;
}

// Fills the result in one of two forms. For a number, value, unit and base are set and special is
// false; for a name, special is true and tag is set, while value->value is not written. Callers
// must therefore test special before using either.
bool SCPI_ParamNumber(scpi_t* context, const scpi_choice_def_t* special, scpi_number_t* value, bool mandatory)
{
    scpi_token_t token;
    if (!nextParameter(context, value != nullptr, &token, mandatory))
        return false;
    switch (token.type) {
    case SCPI_TOKEN_HEXNUM:
    case SCPI_TOKEN_OCTNUM:
    case SCPI_TOKEN_BINNUM:
    case SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA:
        value->unit = SCPI_UNIT_NONE;
        value->special = false;
        value->base = tokenBase(token.type);
        value->value = 0;
        return SCPI_ParamToDouble(context, &token, &value->value);
    case SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA_WITH_SUFFIX: {
        value->unit = SCPI_UNIT_NONE;
        value->special = false;
        value->base = 10;
        // Splits the token again with a cursor of its own, so the command's cursor stays behind
        // the whole parameter.
        lex_state_t lex = {token.ptr, token.ptr, token.len};
        scpi_token_t number, ws, suffix;
        scpiLex_DecimalNumericProgramData(&lex, &number);
        // The blank is optional; without one this call leaves the cursor on the suffix.
        scpiLex_WhiteSpace(&lex, &ws);
        scpiLex_SuffixProgramData(&lex, &suffix);
        double v = 0;
        SCPI_ParamToDouble(context, &number, &v);
        const scpi_unit_def_t* unit = findUnit(context->units, suffix.ptr, static_cast<size_t>(suffix.len));
        if (!unit) {
            SCPI_ErrorPush(context, SCPI_ERROR_INVALID_SUFFIX);
            return false;
        }
        // The result is always in the base unit: "2.5 kHZ" gives 2.5 * 1e3 = 2500 with the unit
        // hertz.
        value->value = v * unit->mult;
        value->unit = unit->unit;
        return true;
    }
    case SCPI_TOKEN_PROGRAM_MNEMONIC: {
        // Read into a local first, so an unknown name leaves the caller's structure unchanged.
        int32_t tag = 0;
        if (!SCPI_ParamToChoice(context, &token, special, &tag))
            return false;
        value->special = true;
        value->tag = tag;
        value->unit = SCPI_UNIT_NONE;
        value->base = 10;
        return true;
    }
    default:
        return false;
    }
}

// Accepts a parameter of any kind and returns a pointer into the input text, not a copy. The
// characters are not terminated, so len must be used, and they last only as long as the input
// buffer is unchanged. A quoted string comes without its outer quotes but with inner ones still
// doubled.
bool SCPI_ParamCharacters(scpi_t* context, const char** value, size_t* len, bool mandatory)
{
    scpi_token_t token;
    if (!nextParameter(context, value && len, &token, mandatory))
        return false;
    *value = token.ptr;
    *len = static_cast<size_t>(token.len);
    return true;
}

// Copies a quoted string into the caller's buffer. The outputs are cleared before reading, so an
// absent optional parameter returns false with an empty string.
bool SCPI_ParamCopyText(scpi_t* context, char* buffer, size_t buffer_len, size_t* copy_len, bool mandatory)
{
    if (!buffer || !copy_len || buffer_len == 0) {
        SCPI_ErrorPush(context, SCPI_ERROR_SYSTEM_ERROR);
        return false;
    }
    *copy_len = 0;
    buffer[0] = '\0';
    scpi_token_t token;
    if (!SCPI_Parameter(context, &token, mandatory))
        return false;
    if (token.type != SCPI_TOKEN_SINGLE_QUOTE_PROGRAM_DATA && token.type != SCPI_TOKEN_DOUBLE_QUOTE_PROGRAM_DATA) {
        SCPI_ErrorPush(context, SCPI_ERROR_DATA_TYPE_ERROR);
        return false;
    }
    const char quote = token.type == SCPI_TOKEN_SINGLE_QUOTE_PROGRAM_DATA ? '\'' : '"';
    // At most buffer_len - 1 characters, so the copy is always terminated.
    size_t n = 0;
    for (int i = 0; i < token.len && n + 1 < buffer_len; ++i) {
        buffer[n++] = token.ptr[i];
        // Skips the second of two equal quotes: 'it''s' is copied as it's with a length of 4. Only
        // the kind of quote that encloses the string is treated so; the other kind is copied as it
        // stands.
        if (token.ptr[i] == quote && i + 1 < token.len && token.ptr[i + 1] == quote)
            ++i;
    }
    // Longer text is cut without an error: a buffer of 4 receives 3 characters and the call still
    // returns true.
    buffer[n] = '\0';
    *copy_len = n;
    return true;
}

// Returns a pointer into the input, as SCPI_ParamCharacters does. A block may contain zero bytes,
// so only len tells where it ends.
bool SCPI_ParamArbitraryBlock(scpi_t* context, const char** value, size_t* len, bool mandatory)
{
    scpi_token_t token;
    if (!nextParameter(context, value && len, &token, mandatory))
        return false;
    if (token.type != SCPI_TOKEN_ARBITRARY_BLOCK_PROGRAM_DATA) {
        SCPI_ErrorPush(context, SCPI_ERROR_DATA_TYPE_ERROR);
        return false;
    }
    *value = token.ptr;
    *len = static_cast<size_t>(token.len);
    return true;
}

// The option a token names (number, when given, takes the number after
// its mnemonic), or nullptr after -224.
static const scpi_choice_def_t* matchChoice(scpi_t* context, const scpi_token_t* token,
                                            const scpi_choice_def_t* options, int32_t* number)
{
    // The first matching row wins, so the order of the options matters when patterns overlap. The
    // table must end with a row without a name.
    for (const scpi_choice_def_t* o = options; o->name; ++o)
        if (matchPattern(o->name, std::strlen(o->name), token->ptr, static_cast<size_t>(token->len), number))
            return o;
    SCPI_ErrorPush(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
    return nullptr;
}

bool SCPI_ParamToChoice(scpi_t* context, const scpi_token_t* token, const scpi_choice_def_t* options,
                        int32_t* value)
{
    if (!options || !value) {
        SCPI_ErrorPush(context, SCPI_ERROR_SYSTEM_ERROR);
        return false;
    }
    // A number with a suffix is let through because an option name that starts with a digit, such
    // as 2ABC, is lexed as the number 2 with the suffix ABC. The token still spans the whole text,
    // so it can be matched as a name.
    if (token->type != SCPI_TOKEN_PROGRAM_MNEMONIC &&
        token->type != SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA_WITH_SUFFIX) {
        SCPI_ErrorPush(context, SCPI_ERROR_DATA_TYPE_ERROR);
        return false;
    }
    const scpi_choice_def_t* o = matchChoice(context, token, options, nullptr);
    if (o)
        *value = o->tag;
    return o != nullptr;
}

// Stricter than SCPI_ParamToChoice: only a mnemonic is accepted. Both outputs are written
// together, and only after a match.
bool SCPI_ParamToChoiceNum(scpi_t* context, const scpi_token_t* token, const scpi_choice_def_t* options,
                           int32_t* value, int32_t* number)
{
    if (!options || !value || !number) {
        SCPI_ErrorPush(context, SCPI_ERROR_SYSTEM_ERROR);
        return false;
    }
    if (token->type != SCPI_TOKEN_PROGRAM_MNEMONIC) {
        SCPI_ErrorPush(context, SCPI_ERROR_DATA_TYPE_ERROR);
        return false;
    }
    // Stays 1 if the match supplies no number of its own.
    int32_t n = 1;
    const scpi_choice_def_t* o = matchChoice(context, token, options, &n);
    if (o) {
        *value = o->tag;
        *number = n;
    }
    return o != nullptr;
}

bool SCPI_ParamBool(scpi_t* context, bool* value, bool mandatory)
{
    scpi_token_t token;
    if (!nextParameter(context, value != nullptr, &token, mandatory))
        return false;
    // Any decimal number other than 0 is true, so "0.5" and "-1" both switch on. Numbers with a
    // base prefix do not come this way; they go on to the ON/OFF match and fail there with a data
    // type error.
    if (token.type == SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA) {
        double d = 0;
        SCPI_ParamToDouble(context, &token, &d);
        *value = d != 0;
        return true;
    }
    int32_t tag = 0;
    if (!SCPI_ParamToChoice(context, &token, bool_options, &tag))
        return false;
    *value = tag != 0;
    return true;
}

bool SCPI_ParamChoice(scpi_t* context, const scpi_choice_def_t* options, int32_t* value, bool mandatory)
{
    scpi_token_t token;
    if (!nextParameter(context, options && value, &token, mandatory))
        return false;
    return SCPI_ParamToChoice(context, &token, options, value);
}

bool SCPI_ParamChoiceNum(scpi_t* context, const scpi_choice_def_t* options, int32_t* value, int32_t* number,
                         bool mandatory)
{
    scpi_token_t token;
    if (!nextParameter(context, options && value && number, &token, mandatory))
        return false;
    return SCPI_ParamToChoiceNum(context, &token, options, value, number);
}

// The reverse of a choice match. The text returned is the table's own string, not a copy, and it
// stays unset when no row has the tag. If several rows share a tag, the first one is used.
bool SCPI_ChoiceToName(const scpi_choice_def_t* options, int32_t tag, const char** text)
{
    for (const scpi_choice_def_t* o = options; o && o->name; ++o) {
        if (o->tag == tag) {
            *text = o->name;
            return true;
        }
    }
    return false;
}

size_t SCPI_NumberToStr(scpi_t* context, const scpi_choice_def_t* special, const scpi_number_t* value, char* str,
                        size_t len)
{
    if (!value || !str || len == 0)
        return 0;
    // For a special value only the name is written; a tag without a name gives an empty string and
    // length 0.
    if (value->special) {
        const char* name = nullptr;
        if (SCPI_ChoiceToName(special, value->tag, &name)) {
            std::snprintf(str, len, "%s", name);
            return std::strlen(str);
        }
        str[0] = '\0';
        return 0;
    }
    size_t n = SCPI_DoubleToStr(value->value, str, len);
    for (const scpi_unit_def_t* u = context->units; u && u->name && value->unit != SCPI_UNIT_NONE; ++u) {
        // The stored value is already in the base unit, so the row with multiplier 1 names it:
        // 2500 in hertz gets " HZ", never " kHZ". For seconds the pS to mS rows are passed over
        // until S.
        if (u->unit == value->unit && u->mult == 1) {
            std::snprintf(str + n, len - n, " %s", u->name);
            // Measured again, because snprintf cuts the unit when the buffer is short.
            return std::strlen(str);
        }
    }
    return n;
}

// ---- Results ----

static size_t writeData(scpi_t* context, const char* data, size_t len)
{
    // Without a write callback the output is dropped and 0 returned. Empty data never reaches the
    // callback, which lets callers pass an empty prefix.
    if (!context->interface || !context->interface->write || len == 0)
        return 0;
    return context->interface->write(context, data, len);
}

static size_t writeDelimiter(scpi_t* context)
{
    return context->output_count > 0 ? writeData(context, ",", 1) : 0;
}

size_t SCPI_ResultCharacters(scpi_t* context, const char* data, size_t len)
{
    size_t n = writeDelimiter(context);
    n += writeData(context, data, len);
    // Counted even when the data is empty, so the next result still gets its comma and keeps its
    // place in the list.
    context->output_count++;
    return n;
}

// Writes the prefix that the lexer recognises for the base, then the digits: 5 in base 2 gives
// "#B101", 8 in base 8 gives "#Q10". Any other base gets no prefix. The buffer has room for 32
// binary digits.
size_t SCPI_ResultIntBase(scpi_t* context, int32_t val, int8_t base)
{
    char buf[40];
    size_t n = writeDelimiter(context);
    const char* prefix = base == 2 ? "#B" : base == 8 ? "#Q" : base == 16 ? "#H" : "";
    n += writeData(context, prefix, std::strlen(prefix));
    const size_t len = SCPI_LongToStr(val, buf, sizeof buf, base);
    n += writeData(context, buf, len);
    context->output_count++;
    return n;
}

size_t SCPI_ResultInt(scpi_t* context, int32_t val) { return SCPI_ResultIntBase(context, val, 10); }

size_t SCPI_ResultBool(scpi_t* context, bool val) { return SCPI_ResultIntBase(context, val ? 1 : 0, 10); }

size_t SCPI_ResultScientific(scpi_t* context, double val)
{
    // A negative value is nudged so that its rounding matches the front
    // panel's figures.
    static const double kNegativeNudge = 1e-7;
    // The nudge is a fixed amount, so it weighs more the closer the value is to zero; -1500 still
    // prints as -1.500000e+03.
    if (val < 0)
        val -= kNegativeNudge;
    char buf[64];
    // Left-aligned in at least 13 characters: 1500 gives "1.500000e+03" plus one blank, and a
    // negative value fills that place with its sign. Hosts therefore see the same width for both
    // as long as the exponent has two digits.
    const int len = std::snprintf(buf, sizeof buf, "%-13.6e", val);
    return SCPI_ResultCharacters(context, buf, len > 0 ? static_cast<size_t>(len) : 0);
}

size_t SCPI_ResultDouble(scpi_t* context, double val)
{
    char buf[64];
    const size_t len = SCPI_DoubleToStr(val, buf, sizeof buf);
    return SCPI_ResultCharacters(context, buf, len);
}

size_t SCPI_ResultText(scpi_t* context, const char* data)
{
    // Writes in pieces instead of building a buffer, so the length of the text is not limited
    // here. A null pointer is sent as an empty quoted string.
    size_t n = writeDelimiter(context);
    n += writeData(context, "\"", 1);
    // Inner quotes are doubled, so the host reads the text back as sent.
    const char* p = data ? data : "";
    while (*p) {
        const char* q = std::strchr(p, '"');
        // The run includes the quote it found, and the extra write below doubles it: a"b goes out
        // as a", then ", then b.
        const size_t run = q ? static_cast<size_t>(q - p + 1) : std::strlen(p);
        n += writeData(context, p, run);
        if (!q)
            break;
        n += writeData(context, "\"", 1);
        p = q + 1;
    }
    n += writeData(context, "\"", 1);
    context->output_count++;
    return n;
}

// Writes the form that scpiLex_ArbitraryBlockProgramData reads: the count of length digits, the
// length, then the raw bytes. A length of 12 gives the header "#212", and 0 gives "#10" with no
// data after it.
size_t SCPI_ResultArbitraryBlock(scpi_t* context, const char* data, size_t len)
{
    char digits[24];
    const int nd = std::snprintf(digits, sizeof digits, "%zu", len);
    char header[32];
    const int nh = std::snprintf(header, sizeof header, "#%d%s", nd, digits);
    size_t n = writeDelimiter(context);
    n += writeData(context, header, static_cast<size_t>(nh));
    // Sent by length and without escaping, so zero bytes, commas and quotes in the data pass
    // unchanged.
    n += writeData(context, data, len);
    context->output_count++;
    return n;
}
