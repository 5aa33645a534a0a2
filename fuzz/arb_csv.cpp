// Fuzz target: ".csv" files; see ArbFuzz.h.
#define FUZZ_TARGET_NAME "csv file"
#include "ArbFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ArbFuzzOne(data, size, LoadArbFileDataCSV);
}
