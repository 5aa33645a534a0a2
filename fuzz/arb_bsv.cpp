// Fuzz target: ".bsv" files (header, plain and run-length data); see ArbFuzz.h.
#define FUZZ_TARGET_NAME "bsv file"
#include "ArbFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ArbFuzzOne(data, size, LoadArbFileData);
}
