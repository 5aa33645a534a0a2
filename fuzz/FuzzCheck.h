// The property check of the fuzz targets: a failed property aborts with the
// target's name and what failed, so that the fuzzer keeps the input. Each
// target defines FUZZ_TARGET_NAME before it includes this header.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#ifndef FUZZ_TARGET_NAME
#error "FUZZ_TARGET_NAME names the target in a failed check"
#endif

// what is a printf format; the values it shows follow.
__attribute__((format(printf, 2, 3))) static void Check(bool ok, const char* what, ...)
{
    if (ok)
        return;
    std::fprintf(stderr, FUZZ_TARGET_NAME ": ");
    va_list args;
    va_start(args, what);
    std::vfprintf(stderr, what, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::abort();
}
