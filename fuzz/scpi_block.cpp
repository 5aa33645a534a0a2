// Fuzz target: block data from the host, as an upload's payload message and
// as the block parameter of the register writes.
//
// Properties: a payload the block check takes lies inside the message (an
// exact-size copy, so a read past it is caught), has the length its header
// announces and leaves at most a line end after it; a WP#:ADDR# command with
// the bytes as its parameter writes no reply, keeps the web string
// terminated within its 30 characters and the serial number within the
// record's limit, made only of the characters a serial number may hold.
#define FUZZ_TARGET_NAME "scpi block"
#include "FuzzCheck.h"
#include "ScpiFuzz.h"

#include "App/SysParamSave.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "Hardware/OutputLevel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool init = [] {
        ScpiFuzzInit("/tmp/krv-fuzz-block-root");
        return true;
    }();
    (void)init;

    // The payload check over an exact-size copy.
    std::vector<char> text(data, data + size);
    const char* begin = text.data();
    const char* block = nullptr;
    size_t len = 0;
    if (ScpiPayloadBlock(begin, text.size(), &block, &len)) {
        const size_t digits = static_cast<size_t>(begin[1] - '0');
        Check(block == begin + 2 + digits, "block starts after its header");
        Check(len <= text.size() - 2 - digits, "block inside the message");
        size_t announced = 0;
        for (size_t i = 0; i < digits; ++i)
            announced = announced * 10 + static_cast<size_t>(begin[2 + i] - '0');
        Check(announced == len, "announced length");
        Check(text.size() - 2 - digits - len <= 3, "at most a line end after the block");
    }

    // The same bytes as the block parameter of register writes.
    static const char* const kHeaders[] = {"WP1:ADDR2305 ", "WP1:ADDR2048 ", "WP2:ADDR51 ", "WP1:ADDR47 "};
    const size_t room = SCPI_INPUT_MAX - std::strlen(kHeaders[0]);
    for (const char* header : kHeaders) {
        std::string message = header;
        message.append(reinterpret_cast<const char*>(data), size < room ? size : room);
        std::vector<char> exact(message.begin(), message.end());
        s_reply.clear();
        gSCPI_ErrIndex = 0;
        ScpiFuzzInput(exact.data(), static_cast<int>(exact.size()));
        Check(s_reply.empty() || s_reply == "\r\n", "a write replies nothing");
        Check(strnlen(SysInfo.Http, sizeof SysInfo.Http) <= 30, "web string within 30 characters");
        const char* sn = GetSerialNumber();
        Check(strnlen(sn, sizeof SysRunParam.SN) < sizeof SysRunParam.SN, "serial number within the record");
        Check(IsValidSerialNumber(sn), "serial number characters");
    }
    return 0;
}
