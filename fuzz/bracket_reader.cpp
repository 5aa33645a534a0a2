// Fuzz target: bracket-command text (calibration and limit files, console).
//
// Properties: each read moves the cursor on and never past the text's end;
// the piece read is terminated inside its buffer, and a group handed out as
// whole runs from its "[" to its "]" with no other bracket between.
#define FUZZ_TARGET_NAME "bracket reader"
#include "FuzzCheck.h"

#include "App/Fifo.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    char* cur = text.data();
    char* const end = cur + std::strlen(cur);
    char str[CMD_BUFF_SIZE];
    while (*cur) {
        char* const before = cur;
        const int r = ReadFifoOneCmd(&cur, str);
        Check(cur > before && cur <= end, "cursor moved by %td", cur - before);
        const size_t n = strnlen(str, sizeof str);
        Check(n < sizeof str, "piece not terminated in its buffer");
        if (r == 1) {
            const char* open = std::strchr(str, '[');
            Check(open && str[n - 1] == ']' && !std::strpbrk(open + 1, "[") &&
                      std::strchr(open, ']') == str + n - 1,
                  "group \"%s\"", str);
            char* fields[8];
            if (LoadCMd(str, ":,", fields, 8))
                (void)mystrcmp(fields[0], "MAX_Vpp");
        }
    }
    return 0;
}
