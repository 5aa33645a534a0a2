// Fuzz target: bracket-command text (calibration and limit files, console).
#include "App/Fifo.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    char* cur = text.data();
    char str[CMD_BUFF_SIZE];
    while (*cur) {
        if (ReadFifoOneCmd(&cur, str) == 1) {
            char* fields[8];
            if (LoadCMd(str, ":,", fields, 8))
                (void)mystrcmp(fields[0], "MAX_Vpp");
        }
    }
    return 0;
}
