// Fuzz target: SCPI program messages from the host.
//
// Properties: every program message unit the lexer finds lies inside the
// text (an exact-size copy, so a read past it is caught) and consumes at
// least one character; a message through the real command table leaves a
// reply that is empty or ends with a line end or a unit separator, keeps the
// error stack within its 100 entries, and one over 255 bytes is refused with
// an error on the stack.
#define FUZZ_TARGET_NAME "scpi parser"
#include "FuzzCheck.h"
#include "ScpiFuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static bool Inside(const scpi_token_t& t, const char* begin, const char* end)
{
    return t.len == 0 || (t.ptr >= begin && t.len > 0 && t.ptr + t.len <= end);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool init = [] {
        ScpiFuzzInit("/tmp/krv-fuzz-root");
        return true;
    }();
    (void)init;

    // Unit detection over an exact-size copy.
    std::vector<char> text(data, data + size);
    const char* begin = text.data();
    const char* end = begin + text.size();
    scpi_parser_state_t state{};
    int pos = 0;
    while (pos < static_cast<int>(size)) {
        const int r = scpiParser_detectProgramMessageUnit(&state, begin + pos, static_cast<int>(size) - pos);
        Check(r > 0 || state.programHeader.type == SCPI_TOKEN_UNKNOWN, "no progress on a known header");
        if (r <= 0)
            break;
        Check(r <= static_cast<int>(size) - pos, "unit beyond the text");
        Check(Inside(state.programHeader, begin, end), "header outside the text");
        Check(Inside(state.programData, begin, end), "data outside the text");
        pos += r;
    }

    // The whole message through the command table.
    s_reply.clear();
    const int result = ScpiFuzzInput(begin, static_cast<int>(size));
    Check(gSCPI_ErrIndex >= 0 && gSCPI_ErrIndex <= SCPI_ERR_STACK_SIZE, "error stack out of bounds");
    if (size > SCPI_INPUT_MAX) {
        Check(result == -1 && s_reply.empty(), "a long message was parsed");
        Check(gSCPI_ErrIndex > 0 && gSCPI_Err[gSCPI_ErrIndex - 1] == SCPI_ERROR_TOO_MUCH_DATA, "a long message left no error");
    } else if (!s_reply.empty()) {
        const bool lineEnd = s_reply.size() >= 2 && s_reply.compare(s_reply.size() - 2, 2, "\r\n") == 0;
        Check(lineEnd || s_reply.back() == ';', "reply without its end");
    }
    return 0;
}
