// Fuzz target: ".csv" files; see ArbFuzz.h.
#include "ArbFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ArbFuzzOne(data, size, LoadArbFileDataCSV);
}
