// Fuzz target: hardware-limit files.
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "platform/BoardFs.h"
#include "platform/sim/SimBoard.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool init = [] {
        SimSetRoot("/tmp/krv-fuzz-root");
        BoardMkdir("/AppData", 0755);
        return true;
    }();
    (void)init;
    FILE* fp = BoardFopen("/AppData/Fuzz.hpi", "wb");
    if (!fp)
        return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    LoadHardParamInfo("/AppData/Fuzz.hpi");
    (void)GetMaxAmpAtFreq(CH1, HBW.FreqSquare);
    return 0;
}
