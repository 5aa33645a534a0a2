// Fuzz target: expression texts through normalisation, parsing and sampling.
//
// Properties: the normalised text is terminated inside its buffer; an
// expression sampled as a success gave only finite samples.
#define FUZZ_TARGET_NAME "expression"
#include "FuzzCheck.h"

#include "Expression/Expression.h"

#include <cmath>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    float samples[33];
    if (CalcExpressionFloat(text.c_str(), samples, 33, -3.0, 3.0) == 1)
        for (float v : samples)
            Check(std::isfinite(v), "a sample of an accepted expression is %g", static_cast<double>(v));
    char norm[256];
    expPreOpt(text.c_str(), norm, sizeof norm);
    Check(strnlen(norm, sizeof norm) < sizeof norm, "normalised text not terminated");
    expr e(text.c_str());  // raw text, not normalised
    bool ok = false;
    (void)e.resuat(0.5, ok);
    return 0;
}
