// The property check of the fuzz targets: a failed property aborts with the
// target's name and what failed, so that the fuzzer keeps the input. Each
// target defines FUZZ_TARGET_NAME before it includes this header.
#pragma once

#include <cstdio>
#include <cstdlib>

#ifndef FUZZ_TARGET_NAME
#error "FUZZ_TARGET_NAME names the target in a failed check"
#endif

static void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, FUZZ_TARGET_NAME ": %s\n", what);
        std::abort();
    }
}
