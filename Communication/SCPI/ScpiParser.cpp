// SCPI program-message parser: unit detection, compound-header completion,
// command lookup and execution, header matching and the text helpers.
#include "Communication/SCPI/ScpiParser.h"

#include "Communication/SCPI/ScpiError.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Text helpers ----

size_t SCPI_LongToStr(int32_t val, char* str, size_t len, int8_t base)
{
    static const char digits[] = "0123456789ABCDEF";
    // Any base other than 2, 8 or 16 is treated as decimal, so the digit lookup can't run past its
    // 16 characters and the division below never sees zero.
    if (base != 2 && base != 8 && base != 16)
        base = 10;
    // The longest result is 32 binary digits; a sign occurs only in decimal, where there are at
    // most 10 digits.
    char tmp[40];
    size_t n = 0;
    bool negative = false;
    uint32_t mag;
    if (base == 10 && val < 0) {
        negative = true;
        // Negating in 64 bits keeps INT32_MIN representable: -2147483648 becomes 2147483648, which
        // fits the unsigned magnitude. In the other bases a negative value is printed as its two's
        // complement bit pattern, so -1 in base 16 gives FFFFFFFF.
        mag = static_cast<uint32_t>(-(static_cast<int64_t>(val)));
    } else {
        mag = static_cast<uint32_t>(val);
    }
    // Digits come out lowest first and are reversed by the copy below. Testing after the body
    // makes zero yield one digit, not an empty string.
    do {
        tmp[n++] = digits[mag % static_cast<uint32_t>(base)];
        mag /= static_cast<uint32_t>(base);
    } while (mag);
    if (negative)
        tmp[n++] = '-';
    size_t out = 0;
    while (n > 0 && out < len)
        str[out++] = tmp[--n];
    // The terminator is written only if a byte is left: 123 into 3 bytes fills them all and
    // returns 3 with no terminator, so a caller that needs a C string must allow one byte more.
    if (out < len)
        str[out] = '\0';
    return out;
}

size_t SCPI_DoubleToStr(double val, char* str, size_t len)
{
    const int n = std::snprintf(str, len, "%.16lg", val);
    if (n < 0)
        return 0;
    // snprintf returns the length the full text would have had. On truncation this reports the
    // characters actually stored, len - 1, and for a zero-sized buffer 0.
    return static_cast<size_t>(n) < len ? static_cast<size_t>(n) : (len ? len - 1 : 0);
}

// A number beyond the 32 bits saturates at the nearer end, never wraps
// into another number.
size_t strToLong(const char* str, int32_t* val, int8_t base)
{
    char* end;
    const long long v = std::strtoll(str, &end, base);
    *val = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return static_cast<size_t>(end - str);
}

size_t strToULong(const char* str, uint32_t* val, int8_t base)
{
    char* end;
    const unsigned long long v = std::strtoull(str, &end, base);
    // strtoull accepts a minus sign and wraps the value, so "-5" would come back as a huge number;
    // it is stored as 0 instead. Only a minus within the consumed text counts: in "5-3" conversion
    // ends at the minus and the result is 5.
    const bool negative = std::strchr(str, '-') != nullptr && std::strchr(str, '-') < end;
    *val = negative ? 0 : v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
    return static_cast<size_t>(end - str);
}

size_t strToDouble(const char* str, double* val)
{
    // With no number at the start, strtod leaves end at str, so the return value of 0 tells the
    // caller nothing was converted.
    char* end;
    *val = std::strtod(str, &end);
    return static_cast<size_t>(end - str);
}

bool compareStr(const char* str1, size_t len1, const char* str2, size_t len2)
{
    if (len1 != len2)
        return false;
    // The casts matter because tolower is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (size_t i = 0; i < len1; ++i)
        if (std::tolower(static_cast<unsigned char>(str1[i])) !=
            std::tolower(static_cast<unsigned char>(str2[i])))
            return false;
    return true;
}

size_t skipWhitespace(const char* cmd, size_t len)
{
    size_t i = 0;
    while (i < len && std::isspace(static_cast<unsigned char>(cmd[i])))
        ++i;
    return i;
}

const char* strnpbrk(const char* str, size_t size, const char* set)
{
    // The check for a zero byte also keeps it away from strchr, which would match it against the
    // terminator of the set and report a false hit.
    for (size_t i = 0; i < size && str[i]; ++i)
        if (std::strchr(set, str[i]))
            return str + i;
    return nullptr;
}

// ---- Header matching ----

// Length of a pattern node's short form: the characters before its first
// lower-case letter.
static size_t shortFormLength(const char* pattern, size_t len)
{
    size_t i = 0;
    while (i < len && !std::islower(static_cast<unsigned char>(pattern[i])))
        ++i;
    return i;
}

// Matches a fixed text followed by nothing but digits. With no digits the number is 1, so "OUTP"
// and "OUTP1" are equivalent; num is written only on success and may be null.
bool compareStrAndNum(const char* pattern, size_t plen, const char* str, size_t slen, int32_t* num)
{
    if (slen < plen || !compareStr(pattern, plen, str, plen))
        return false;
    const char* rest = str + plen;
    const size_t rlen = slen - plen;
    for (size_t i = 0; i < rlen; ++i)
        if (!std::isdigit(static_cast<unsigned char>(rest[i])))
            return false;
    int32_t value = 1;
    if (rlen) {
        // Nine digits reach at most 999999999, so the accumulation below cannot overflow an
        // int32_t.
        if (rlen > 9)
            return false;  // beyond any channel or register number
        value = 0;
        for (size_t i = 0; i < rlen; ++i)
            value = value * 10 + (rest[i] - '0');
    }
    if (num)
        *num = value;
    return true;
}

// A node matches in its full long form or its short form and nothing between: for "VOLTage" the
// header may say "volt" or "voltage", but not "volta". A trailing '#' in the pattern allows a
// numeric suffix, so "OUTPut#" against "OUTP12" fails on the long form, then matches the short
// form "OUTP" and yields 12.
bool matchPattern(const char* pattern, size_t pattern_len, const char* str, size_t str_len, int32_t* num)
{
    if (pattern_len > 0 && pattern[pattern_len - 1] == '#') {
        const size_t longLen = pattern_len - 1;
        const size_t shortLen = shortFormLength(pattern, longLen);
        return compareStrAndNum(pattern, longLen, str, str_len, num) ||
               compareStrAndNum(pattern, shortLen, str, str_len, num);
    }
    const size_t shortLen = shortFormLength(pattern, pattern_len);
    return compareStr(pattern, pattern_len, str, str_len) || compareStr(pattern, shortLen, str, str_len);
}

namespace {

// One colon-separated part of a pattern or header. The text points into the source string and is
// not terminated, so that string must outlive the node and len must always be used.
struct Node {
    const char* text;
    size_t len;
    bool optional;
};

const size_t kMaxNodes = 16;

// Splits a pattern into nodes; false when it is malformed or too long.
bool splitPattern(const char* p, size_t len, Node* nodes, size_t* count, bool* query)
{
    *query = len > 0 && p[len - 1] == '?';
    if (*query)
        --len;
    size_t n = 0;
    size_t i = 0;
    while (i < len) {
        // Colons are only separators here, so leading ones are skipped and a pattern may start
        // with or without one.
        if (p[i] == ':') {
            ++i;
            continue;
        }
        if (n == kMaxNodes)
            return false;
        if (p[i] == '[') {
            const char* close = static_cast<const char*>(std::memchr(p + i, ']', len - i));
            if (!close)
                return false;
            // The colon may stand on either side inside the brackets, and is trimmed from both.
            // "[:SOURce]:VOLTage?" thus gives an optional SOURce and a required VOLTage, with the
            // query flag set.
            size_t b = i + 1;
            size_t e = static_cast<size_t>(close - p);
            if (b < e && p[b] == ':')
                ++b;
            if (b < e && p[e - 1] == ':')
                --e;
            nodes[n++] = {p + b, e - b, true};
            i = static_cast<size_t>(close - p) + 1;
            continue;
        }
        size_t e = i;
        while (e < len && p[e] != ':' && p[e] != '[')
            ++e;
        nodes[n++] = {p + i, e - i, false};
        i = e;
    }
    *count = n;
    return true;
}

// Matches pattern nodes against header nodes by recursion. An optional node is first tried as
// present and, if the remainder then fails, skipped: for "[:SOURce]:VOLTage" and the header
// "VOLT", SOURce does not match, is passed over, and VOLTage takes the node. Both lists must end
// together.
bool matchNodes(const Node* pn, size_t pcount, const Node* hn, size_t hcount, int32_t* numbers,
                size_t numbers_len, size_t numIndex)
{
    if (pcount == 0)
        return hcount == 0;
    const bool numbered = pn->len > 0 && pn->text[pn->len - 1] == '#';
    // A numbered node takes its slot in numbers even when it is optional and skipped, so the index
    // of each later number doesn't depend on how the header was written.
    const size_t next = numIndex + (numbered ? 1 : 0);
    if (hcount > 0) {
        int32_t value = 1;
        if (matchPattern(pn->text, pn->len, hn->text, hn->len, &value) &&
            matchNodes(pn + 1, pcount - 1, hn + 1, hcount - 1, numbers, numbers_len, next)) {
            // Numbers are stored only while unwinding from a complete match, so an abandoned
            // attempt leaves nothing behind. Slots beyond numbers_len are dropped without failing
            // the match.
            if (numbered && numbers && numIndex < numbers_len)
                numbers[numIndex] = value;
            return true;
        }
    }
    if (pn->optional && matchNodes(pn + 1, pcount - 1, hn, hcount, numbers, numbers_len, next)) {
        if (numbered && numbers && numIndex < numbers_len)
            numbers[numIndex] = 1;
        return true;
    }
    return false;
}

}  // namespace

// Compares a whole header with a pattern, query mark included. The header needs no terminator, but
// the pattern does. The numbers are preset to 1, which is what they hold if the match fails.
bool matchCommand(const char* pattern, const char* cmd, size_t len, int32_t* numbers, size_t numbers_len)
{
    for (size_t i = 0; i < numbers_len && numbers; ++i)
        numbers[i] = 1;
    // A leading colon merely marks the root and is dropped. Before a '*' it is kept, which makes
    // the first node empty, so ":*IDN?" is rejected below.
    if (len > 1 && cmd[0] == ':' && cmd[1] != '*') {
        ++cmd;
        --len;
    }
    const bool headerQuery = len > 0 && cmd[len - 1] == '?';
    if (headerQuery)
        --len;
    Node hn[kMaxNodes];
    size_t hcount = 0;
    size_t i = 0;
    // Running up to and including len lets a trailing colon show up as an empty node: "VOLT:"
    // yields VOLT, then an empty node at the end, and fails. An empty header fails in the same
    // way.
    while (i <= len) {
        size_t e = i;
        while (e < len && cmd[e] != ':')
            ++e;
        if (e == i || hcount == kMaxNodes)
            return false;  // empty node or too deep
        hn[hcount++] = {cmd + i, e - i, false};
        i = e + 1;
        if (e == len)
            break;
    }
    Node pn[kMaxNodes];
    size_t pcount = 0;
    bool patternQuery = false;
    if (!splitPattern(pattern, std::strlen(pattern), pn, &pcount, &patternQuery))
        return false;
    // A query and the command of the same name are different: "VOLT?" never matches the pattern
    // "VOLTage".
    if (patternQuery != headerQuery)
        return false;
    return matchNodes(pn, pcount, hn, hcount, numbers, numbers_len, 0);
}

bool SCPI_Match(const char* pattern, const char* value, size_t len)
{
    return matchCommand(pattern, value, len, nullptr, 0);
}

// Tests the header being executed against another pattern, so one callback can serve several. It
// works only while a command is current, because SCPI_Parse clears both fields when the message
// ends.
bool SCPI_IsCmd(scpi_t* context, const char* cmd)
{
    const scpi_const_buffer_t& raw = context->param_list.cmd_raw;
    if (!context->param_list.cmd || !raw.data)
        return false;
    return matchCommand(cmd, raw.data, raw.length, nullptr, 0);
}

bool SCPI_CommandNumbers(scpi_t* context, int32_t* numbers, size_t len)
{
    // The defaults are set before the checks, so the array holds usable values even when this
    // returns false.
    for (size_t i = 0; i < len && numbers; ++i)
        numbers[i] = 1;
    const scpi_const_buffer_t& raw = context->param_list.cmd_raw;
    if (!numbers || !context->param_list.cmd || !raw.data)
        return false;
    // The header is matched again with the command's own pattern, because the lookup in
    // findCommandHeader asks for no numbers.
    return matchCommand(context->param_list.cmd->pattern, raw.data, raw.length, numbers, len);
}

int32_t SCPI_CmdTag(scpi_t* context) { return context->param_list.cmd ? context->param_list.cmd->tag : 0; }

// ---- Program data and unit detection ----

int scpiParser_parseProgramData(lex_state_t* state, scpi_token_t* token)
{
    scpi_token_t ws;
    int total = scpiLex_WhiteSpace(state, &ws);
    int r = scpiLex_NondecimalNumericData(state, token);
    if (!r)
        r = scpiLex_CharacterProgramData(state, token);
    if (!r) {
        r = scpiLex_DecimalNumericProgramData(state, token);
        if (r) {
            // Number, blanks and suffix form one token.
            const char* afterNumber = state->pos;
            int blanks = scpiLex_WhiteSpace(state, &ws);
            scpi_token_t suffix;
            const int s = scpiLex_SuffixProgramData(state, &suffix);
            if (s) {
                token->type = SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA_WITH_SUFFIX;
                // The token is stretched over all three pieces: "10 kHz" gives 2 + 1 + 3 = 6.
                token->len = r + blanks + s;
                r = token->len;
            } else {
                // Without a suffix the cursor goes back to just behind the number, so the blanks
                // are read and counted by the trailing whitespace step instead of being lost from
                // the total.
                state->pos = afterNumber;
            }
        }
    }
    if (!r)
        r = scpiLex_StringProgramData(state, token);
    if (!r)
        r = scpiLex_ArbitraryBlockProgramData(state, token);
    if (!r)
        r = scpiLex_ProgramExpression(state, token);
    total += r;
    total += scpiLex_WhiteSpace(state, &ws);
    return r ? total : 0;
}

// Reads items for as long as commas follow and returns how far the cursor moved. The token covers
// the raw text of the list, which the command's callback later reads item by item. A count of -1
// marks a list that lacks an item where one was expected.
int scpiParser_parseAllProgramData(lex_state_t* state, scpi_token_t* token, int* numberOfParameters)
{
    const char* start = state->pos;
    int count = 0;
    bool failed = false;
    for (;;) {
        scpi_token_t item;
        if (!scpiParser_parseProgramData(state, &item)) {
            failed = true;
            break;
        }
        ++count;
        scpi_token_t comma;
        if (!scpiLex_Comma(state, &comma))
            break;
    }
    if (failed) {
        // The cursor stays after what was read, so a trailing comma leaves
        // an empty parameter list rather than an invalid unit.
        token->type = SCPI_TOKEN_UNKNOWN;
        token->ptr = state->pos;
        token->len = 0;
        if (numberOfParameters)
            *numberOfParameters = -1;
        return static_cast<int>(state->pos - start);
    }
    token->type = SCPI_TOKEN_ALL_PROGRAM_DATA;
    token->ptr = start;
    token->len = static_cast<int>(state->pos - start);
    if (numberOfParameters)
        *numberOfParameters = count;
    return token->len;
}

// Splits off one unit and returns its length including its terminator, so the caller can add the
// result to its position. Nothing is executed here; the tokens point into buffer.
int scpiParser_detectProgramMessageUnit(scpi_parser_state_t* state, const char* buffer, int len)
{
    lex_state_t lex = {buffer, buffer, len};
    scpi_token_t tmp;
    state->numberOfParameters = 0;
    scpiLex_WhiteSpace(&lex, &tmp);
    scpiLex_ProgramHeader(&lex, &state->programHeader);
    // Parameters are looked for only after a blank. Anything else directly behind the header must
    // be a terminator or the end of input.
    if (!scpiLex_IsEos(&lex) && (*lex.pos == ' ' || *lex.pos == '\t')) {
        scpiParser_parseAllProgramData(&lex, &state->programData, &state->numberOfParameters);
    } else {
        state->programData.type = SCPI_TOKEN_ALL_PROGRAM_DATA;
        state->programData.ptr = lex.pos;
        state->programData.len = 0;
    }
    if (scpiLex_NewLine(&lex, &tmp)) {
        state->termination = SCPI_MESSAGE_TERMINATION_NL;
    } else if (scpiLex_Semicolon(&lex, &tmp)) {
        state->termination = SCPI_MESSAGE_TERMINATION_SEMICOLON;
    } else {
        state->termination = SCPI_MESSAGE_TERMINATION_NONE;
        if (!scpiLex_IsEos(&lex)) {
            // Stepping over one character guarantees progress, so the caller's loop cannot stall
            // on input that fits nowhere. The next call starts a new unit right behind it.
            lex.pos++;
            state->programHeader.type = SCPI_TOKEN_INVALID;
            state->programHeader.len = 1;
            state->programData.type = SCPI_TOKEN_UNKNOWN;
            state->programData.len = 0;
        }
    }
    return static_cast<int>(lex.pos - buffer);
}

// ---- Execution ----

static size_t writeData(scpi_t* context, const char* data, size_t len)
{
    if (!context->interface || !context->interface->write)
        return 0;
    return context->interface->write(context, data, len);
}

static int flushData(scpi_t* context)
{
    if (context->interface && context->interface->flush)
        return context->interface->flush(context);
    return 1;
}

// Header of the current unit completed from the previous one, and the
// previous header itself; both outlive a unit only within one message.
static const size_t kHeaderBuffer = 2 * SCPI_INPUT_BUFFER_LENGTH;
// These buffers are shared by every context, so two parses must not overlap.
static char s_composed[kHeaderBuffer];
static char s_previous[kHeaderBuffer];
static size_t s_previousLen;

// Completes a relative header with the path of the previous one, up to and including its last
// colon. After "SOUR:VOLT:LEV", the header "CURR" becomes "SOUR:VOLT:CURR", the path being 10
// characters. Headers starting with '*' or ':' stand as received.
static void composeCompoundCommand(const scpi_token_t* header, const char** text, size_t* len)
{
    *text = header->ptr;
    *len = static_cast<size_t>(header->len);
    if (header->len <= 0 || header->ptr[0] == '*' || header->ptr[0] == ':')
        return;
    if (s_previousLen == 0 || s_previous[0] == '*')
        return;
    size_t path = s_previousLen;
    while (path > 0 && s_previous[path - 1] != ':')
        --path;
    // With no colon in the previous header there is no path to inherit, and a result too long for
    // the buffer is not composed; in both cases the header is used as received.
    if (path == 0 || path + static_cast<size_t>(header->len) > sizeof s_composed)
        return;
    std::memcpy(s_composed, s_previous, path);
    std::memcpy(s_composed + path, header->ptr, static_cast<size_t>(header->len));
    *text = s_composed;
    *len = path + static_cast<size_t>(header->len);
}

// The first matching entry wins, so order in the list matters where patterns overlap. The list
// ends at an entry with a null pattern.
static const scpi_command_t* findCommandHeader(scpi_t* context, const char* header, size_t len)
{
    for (const scpi_command_t* cmd = context->cmdlist; cmd && cmd->pattern; ++cmd)
        if (matchCommand(cmd->pattern, header, len, nullptr, 0))
            return cmd;
    return nullptr;
}

// Runs the callback of the current command; param_list must be filled in beforehand.
static void processCommand(scpi_t* context)
{
    if (context->output_count > 0)
        writeData(context, ";", 1);
    context->cmd_error = false;
    context->output_count = 0;
    context->input_count = 0;
    const scpi_result_t res = context->param_list.cmd->callback(context);
    // Both checks give way to cmd_error, so an error already flagged during the callback is not
    // followed by a more general one.
    if (res == SCPI_RES_ERR && !context->cmd_error)
        SCPI_ErrorPush(context, SCPI_ERROR_EXECUTION_ERROR);
    // Reading parameters advances the lexer, so text left over means the host sent more than the
    // callback took.
    if (!context->cmd_error && !scpiLex_IsEos(&context->param_list.lex_state))
        SCPI_ErrorPush(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED);
}

// Executes the units of one message in order. An error does not stop the units after it, and the
// result is that of the last unit that was invalid or had a header; empty units leave it
// unchanged.
bool SCPI_Parse(scpi_t* context, const char* data, int len)
{
    bool result = false;
    scpi_parser_state_t* state = &context->parser_state;
    context->output_count = 0;
    // Header paths do not carry over between messages: the first unit starts at the root.
    s_previousLen = 0;
    int pos = 0;
    while (pos < len) {
        const int r = scpiParser_detectProgramMessageUnit(state, data + pos, len - pos);
        if (r <= 0)
            break;
        pos += r;
        if (state->programHeader.type == SCPI_TOKEN_INVALID) {
            SCPI_ErrorPush(context, SCPI_ERROR_INVALID_CHARACTER);
            result = false;
        } else if (state->programHeader.len > 0) {
            const char* header;
            size_t headerLen;
            composeCompoundCommand(&state->programHeader, &header, &headerLen);
            const scpi_command_t* cmd = findCommandHeader(context, header, headerLen);
            if (cmd) {
                context->param_list.cmd = cmd;
                // The lexer is confined to this unit's parameters, so a callback cannot read into
                // the next unit.
                context->param_list.lex_state.buffer = state->programData.ptr;
                context->param_list.lex_state.pos = state->programData.ptr;
                context->param_list.lex_state.len = state->programData.len;
                // Points into the message or into s_composed, so it is valid only until the next
                // unit is composed.
                context->param_list.cmd_raw.data = header;
                context->param_list.cmd_raw.length = headerLen;
                context->param_list.cmd_raw.position = headerLen;
                if (context->before_query && headerLen > 0 && header[headerLen - 1] == '?')
                    context->before_query(context);
                processCommand(context);
                // Remember the header; the composed buffer is rewritten by
                // the next unit.
                std::memmove(s_previous, header, headerLen);
                s_previousLen = headerLen;
                result = true;
            } else {
                // The remembered header is left alone, so the next relative header still completes
                // from the last command that was executed.
                SCPI_ErrorPush(context, SCPI_ERROR_UNDEFINED_HEADER);
                result = false;
            }
        }
    }
    context->param_list.cmd = nullptr;
    context->param_list.cmd_raw.data = nullptr;
    if (context->output_count > 0) {
        writeData(context, "\r\n", 2);
        flushData(context);
    }
    return result;
}

static char scpi_input_buffer[SCPI_INPUT_BUFFER_LENGTH];

// Prepares buffer, parser state and error queue. The command list and interface are not touched
// here and have to be supplied separately. The input buffer is a single static one, shared by all
// contexts initialised here.
void SCPI_Init(scpi_t* context)
{
    context->buffer.length = sizeof scpi_input_buffer;
    context->buffer.position = 0;
    context->buffer.data = scpi_input_buffer;
    context->parser_state.programHeader.type = SCPI_TOKEN_UNKNOWN;
    context->parser_state.programData.type = SCPI_TOKEN_UNKNOWN;
    SCPI_ErrorInit(context);
}

// Executes each newline-terminated message in data and returns the outcome of the last one, 0 if
// none was complete, or -1 if the input was refused. Each call starts with an empty buffer, so a
// message has to arrive whole within one call.
int SCPI_Input(scpi_t* context, const char* data, int len)
{
    scpi_buffer_t* buf = &context->buffer;
    buf->position = 0;
    if (len == 0)
        return SCPI_Parse(context, buf->data, 0) ? 1 : 0;
    // One byte is kept back for the terminator written below.
    if (len < 0 || len > static_cast<int>(buf->length) - 1) {
        // Refused whole; the host learns it from the error queue.
        SCPI_ErrorPush(context, SCPI_ERROR_TOO_MUCH_DATA);
        return -1;
    }
    std::memcpy(buf->data, data, static_cast<size_t>(len));
    buf->position = static_cast<size_t>(len);
    buf->data[len] = '\0';

    int result = 0;
    int scanned = 0;
    scpi_parser_state_t* state = &context->parser_state;
    // Looks for the end of a message unit by unit instead of searching for a newline byte, because
    // such a byte inside block data belongs to the data.
    while (scanned < static_cast<int>(buf->position)) {
        const int r = scpiParser_detectProgramMessageUnit(state, buf->data + scanned,
                                                          static_cast<int>(buf->position) - scanned);
        if (r <= 0)
            break;
        if (state->termination == SCPI_MESSAGE_TERMINATION_NL) {
            const int message = scanned + r;
            result = SCPI_Parse(context, buf->data, message) ? 1 : 0;
            // Moves the rest to the front and starts over: with "*CLS\n*IDN?\n" the first 5 bytes
            // are executed, then the remaining 6 become the next message. The state was
            // overwritten by SCPI_Parse, so it must not be consulted again before the next
            // detection.
            std::memmove(buf->data, buf->data + message, buf->position - static_cast<size_t>(message));
            buf->position -= static_cast<size_t>(message);
            buf->data[buf->position] = '\0';
            scanned = 0;
            continue;
        }
        if (state->programHeader.type == SCPI_TOKEN_UNKNOWN)
            break;
        // A unit ended by a semicolon stays in the buffer and is executed together with the
        // following ones, which lets their headers build on each other.
        scanned += r;
    }
    return result;
}
