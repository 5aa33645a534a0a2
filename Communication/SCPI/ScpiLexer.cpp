// SCPI lexer: the token grammar of program headers and program data.
//
// Each operation reads one token at the cursor; on no match it leaves the
// cursor where it was and gives the kind SCPI_TOKEN_UNKNOWN.
#include "Communication/SCPI/ScpiParser.h"

// Cuts SCPI text into tokens by moving the cursor pos of a lex_state_t over a buffer bounded by
// its length, not by a terminator; past the end a read gives -1. Each token reader remembers where
// it began, advances the cursor, and rewinds through noMatch when the grammar fails, so a caller
// can try one reader after another at the same place. A match returns the number of characters
// consumed. For #H/#Q/#B numbers, strings and blocks the token spans just the payload, so its
// length is smaller than that return value.
static bool isEos(const lex_state_t* s) { return s->pos >= s->buffer + s->len; }
static int cur(const lex_state_t* s) { return isEos(s) ? -1 : static_cast<unsigned char>(*s->pos); }
// Only the upper end is checked, so a negative offset needs a cursor that has already moved past a
// character, as in the suffix reader.
static int peek(const lex_state_t* s, int ahead)
{
    const char* p = s->pos + ahead;
    return p >= s->buffer + s->len ? -1 : static_cast<unsigned char>(*p);
}

static bool isWs(int c) { return c == ' ' || c == '\t'; }
static bool isAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
static bool isDigit(int c) { return c >= '0' && c <= '9'; }
static bool isMnemonicChar(int c) { return isAlpha(c) || isDigit(c) || c == '_'; }

// Besides rewinding, it leaves an empty token at the start position, so ptr and len stay usable
// after a failed read.
static int noMatch(lex_state_t* s, const char* start, scpi_token_t* token)
{
    s->pos = start;
    token->type = SCPI_TOKEN_UNKNOWN;
    token->ptr = start;
    token->len = 0;
    return 0;
}

// The length is the distance from start to the cursor, so the cursor must already stand behind the
// last character of the token.
static int took(lex_state_t* s, const char* start, scpi_token_t* token, scpi_token_type_t type)
{
    token->type = type;
    token->ptr = start;
    token->len = static_cast<int>(s->pos - start);
    return token->len;
}

// A letter followed by letters, digits and '_'; returns the characters taken.
static int skipMnemonic(lex_state_t* s)
{
    // A leading digit or '_' takes nothing; both are valid only from the second character on.
    if (!isAlpha(cur(s)))
        return 0;
    const char* start = s->pos;
    while (isMnemonicChar(cur(s)))
        s->pos++;
    return static_cast<int>(s->pos - start);
}

static int skipDigits(lex_state_t* s)
{
    const char* start = s->pos;
    while (isDigit(cur(s)))
        s->pos++;
    return static_cast<int>(s->pos - start);
}

static int skipWs(lex_state_t* s)
{
    const char* start = s->pos;
    while (isWs(cur(s)))
        s->pos++;
    return static_cast<int>(s->pos - start);
}

int scpiLex_IsEos(lex_state_t* state) { return isEos(state) ? 1 : 0; }

int scpiLex_WhiteSpace(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    if (!skipWs(state))
        return noMatch(state, start, token);
    return took(state, start, token, SCPI_TOKEN_WS);
}

// An incomplete header is consumed and returned with its own kind instead of being rewound, so the
// caller can tell a broken header from no header. "SOUR:FREQ?" gives a compound query of 10
// characters, "SOUR:" an incomplete compound header of 5.
int scpiLex_ProgramHeader(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    scpi_token_type_t type;
    if (cur(state) == '*') {
        state->pos++;
        if (skipMnemonic(state)) {
            type = SCPI_TOKEN_COMMON_PROGRAM_HEADER;
            if (cur(state) == '?') {
                state->pos++;
                type = SCPI_TOKEN_COMMON_QUERY_PROGRAM_HEADER;
            }
        } else {
            // A lone '*' ends here with length 1, which is still a nonzero return.
            type = SCPI_TOKEN_INCOMPLETE_COMMON_PROGRAM_HEADER;
        }
        return took(state, start, token, type);
    }
    bool any = false;
    // A leading colon makes a mnemonic compulsory. Without the colon, a missing mnemonic means
    // that there is no header at all.
    if (cur(state) == ':') {
        state->pos++;
        if (!skipMnemonic(state))
            return took(state, start, token, SCPI_TOKEN_INCOMPLETE_COMPOUND_PROGRAM_HEADER);
        any = true;
    } else {
        any = skipMnemonic(state) > 0;
    }
    if (!any)
        return noMatch(state, start, token);
    type = SCPI_TOKEN_COMPOUND_PROGRAM_HEADER;
    while (cur(state) == ':') {
        state->pos++;
        if (!skipMnemonic(state))
            return took(state, start, token, SCPI_TOKEN_INCOMPLETE_COMPOUND_PROGRAM_HEADER);
    }
    // The '?' must follow the last mnemonic directly; after a blank it stays unread and the header
    // counts as a command.
    if (cur(state) == '?') {
        state->pos++;
        type = SCPI_TOKEN_COMPOUND_QUERY_PROGRAM_HEADER;
    }
    return took(state, start, token, type);
}

int scpiLex_CharacterProgramData(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    if (!skipMnemonic(state))
        return noMatch(state, start, token);
    return took(state, start, token, SCPI_TOKEN_PROGRAM_MNEMONIC);
}

int scpiLex_DecimalNumericProgramData(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    if (cur(state) == '+' || cur(state) == '-')
        state->pos++;
    // Digits on both sides of the point are added up, so "5." and ".5" are numbers, while "." or a
    // lone sign has a count of 0 and is refused.
    int digits = skipDigits(state);
    if (cur(state) == '.') {
        state->pos++;
        digits += skipDigits(state);
    }
    if (digits == 0)
        return noMatch(state, start, token);
    // Exponent: blanks are allowed around the letter; without exponent
    // digits the number ends with its mantissa.
    const char* mantissaEnd = state->pos;
    // Looking for an exponent may run over blanks that belong to what follows. In "1.5 V" the
    // cursor passes the blank, finds no E and returns to just behind the 5. "2 E 3" becomes one
    // token of 5 characters with its blanks inside, which number converters must remove.
    skipWs(state);
    if (cur(state) == 'E' || cur(state) == 'e') {
        state->pos++;
        skipWs(state);
        if (cur(state) == '+' || cur(state) == '-')
            state->pos++;
        if (!skipDigits(state))
            state->pos = mantissaEnd;
    } else {
        state->pos = mantissaEnd;
    }
    return took(state, start, token, SCPI_TOKEN_DECIMAL_NUMERIC_PROGRAM_DATA);
}

// Reads units joined by '/' or '.', each with an optional exponent of one digit that may carry a
// '-'. "M.S-2" is taken whole: M, the point, S, then -2 as exponent, 5 characters in all.
int scpiLex_SuffixProgramData(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    if (cur(state) == '/')
        state->pos++;
    if (!isAlpha(cur(state)))
        return noMatch(state, start, token);
    while (isAlpha(cur(state)))
        state->pos++;
    for (;;) {
        const char* unitEnd = state->pos;
        if (cur(state) == '-')
            state->pos++;
        if (isDigit(cur(state)))
            state->pos++;
        if (cur(state) == '/' || cur(state) == '.') {
            state->pos++;
            // A separator counts only with a letter behind it; otherwise the cursor goes back to
            // the end of the last unit's letters, so "V/" yields "V".
            if (isAlpha(cur(state))) {
                while (isAlpha(cur(state)))
                    state->pos++;
                continue;
            }
            state->pos = unitEnd;
        } else if (state->pos != unitEnd && !isDigit(peek(state, -1))) {
            state->pos = unitEnd;  // a lone '-' is no exponent
        }
        break;
    }
    return took(state, start, token, SCPI_TOKEN_SUFFIX_PROGRAM_DATA);
}

// The base survives only in the token kind, because the token holds the digits without their
// prefix: "#HFF" gives a token of length 2 and returns 4.
int scpiLex_NondecimalNumericData(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    if (cur(state) != '#')
        return noMatch(state, start, token);
    const int letter = peek(state, 1);
    scpi_token_type_t type;
    int maxDigit;
    bool hex = false;
    switch (letter) {
    case 'H': case 'h': type = SCPI_TOKEN_HEXNUM; maxDigit = '9'; hex = true; break;
    case 'Q': case 'q': type = SCPI_TOKEN_OCTNUM; maxDigit = '7'; break;
    case 'B': case 'b': type = SCPI_TOKEN_BINNUM; maxDigit = '1'; break;
    default: return noMatch(state, start, token);
    }
    state->pos += 2;
    const char* digits = state->pos;
    for (;;) {
        const int c = cur(state);
        // At the end of the text c is -1, which fails every test here and so ends the loop.
        const bool ok = (c >= '0' && c <= maxDigit) ||
                        (hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')));
        if (!ok)
            break;
        state->pos++;
    }
    // A prefix without digits is no number; the rewind puts the cursor back on the '#'.
    if (state->pos == digits)
        return noMatch(state, start, token);
    token->type = type;
    token->ptr = digits;
    token->len = static_cast<int>(state->pos - digits);
    return static_cast<int>(state->pos - start);
}

// The token excludes the outer quotes but keeps doubled inner ones, which SCPI_ParamCopyText later
// reduces. For 'it''s' the token is it''s with length 5, and 7 is returned.
int scpiLex_StringProgramData(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    const int quote = cur(state);
    if (quote != '"' && quote != '\'')
        return noMatch(state, start, token);
    state->pos++;
    const char* text = state->pos;
    for (;;) {
        const int c = cur(state);
        // A negative value means that the text ended before the closing quote; such a string is
        // rejected whole, as is one with a character above 127.
        if (c < 0 || c > 127)
            return noMatch(state, start, token);
        if (c == quote) {
            if (peek(state, 1) == quote) {
                state->pos += 2;
                continue;
            }
            break;
        }
        state->pos++;
    }
    token->type = quote == '"' ? SCPI_TOKEN_DOUBLE_QUOTE_PROGRAM_DATA : SCPI_TOKEN_SINGLE_QUOTE_PROGRAM_DATA;
    token->ptr = text;
    token->len = static_cast<int>(state->pos - text);
    state->pos++;  // closing quote
    return static_cast<int>(state->pos - start);
}

// The digit after '#' tells how many length digits follow. In "#15hello" one digit gives length 5,
// the token is hello, and 8 is returned.
int scpiLex_ArbitraryBlockProgramData(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    if (cur(state) != '#')
        return noMatch(state, start, token);
    const int n = peek(state, 1);
    if (n < '1' || n > '9')
        return noMatch(state, start, token);
    state->pos += 2;
    long length = 0;
    for (int i = 0; i < n - '0'; ++i) {
        const int c = cur(state);
        if (!isDigit(c))
            return noMatch(state, start, token);
        // At most nine digits are read, so the length stays below 1000000000 and fits even a
        // 32-bit long.
        length = length * 10 + (c - '0');
        state->pos++;
    }
    const long remaining = static_cast<long>(state->buffer + state->len - state->pos);
    // This check keeps the token and the cursor jump inside the buffer; a block announced longer
    // than the text at hand is refused, not shortened.
    if (length > remaining)
        return noMatch(state, start, token);
    token->type = SCPI_TOKEN_ARBITRARY_BLOCK_PROGRAM_DATA;
    token->ptr = state->pos;
    token->len = static_cast<int>(length);
    state->pos += length;
    return static_cast<int>(state->pos - start);
}

// The printable characters left out are both quotes, '#', ';' and the parentheses, so an
// expression can neither nest nor contain a string.
static bool isExpressionChar(int c)
{
    return c == ' ' || c == '!' || (c >= '$' && c <= '&') || (c >= '*' && c <= ':') ||
           (c >= '<' && c <= '~');
}

// Unlike a string token, this one includes its delimiters: "(@1,2)" has length 6.
int scpiLex_ProgramExpression(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    if (cur(state) != '(')
        return noMatch(state, start, token);
    state->pos++;
    while (isExpressionChar(cur(state)))
        state->pos++;
    if (cur(state) != ')')
        return noMatch(state, start, token);
    state->pos++;
    return took(state, start, token, SCPI_TOKEN_PROGRAM_EXPRESSION);
}

static int lexChar(lex_state_t* state, scpi_token_t* token, int c, scpi_token_type_t type)
{
    const char* start = state->pos;
    if (cur(state) != c)
        return noMatch(state, start, token);
    state->pos++;
    return took(state, start, token, type);
}

int scpiLex_Comma(lex_state_t* state, scpi_token_t* token) { return lexChar(state, token, ',', SCPI_TOKEN_COMMA); }

int scpiLex_Semicolon(lex_state_t* state, scpi_token_t* token)
{
    return lexChar(state, token, ';', SCPI_TOKEN_SEMICOLON);
}

// Takes one line end per call: "\r\n", a lone "\r" or a lone "\n". Of "\n\r" only the "\n" is
// taken.
int scpiLex_NewLine(lex_state_t* state, scpi_token_t* token)
{
    const char* start = state->pos;
    if (cur(state) == '\r')
        state->pos++;
    if (cur(state) == '\n')
        state->pos++;
    if (state->pos == start)
        return noMatch(state, start, token);
    return took(state, start, token, SCPI_TOKEN_NL);
}
