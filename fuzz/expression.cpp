// Fuzz target: expression texts through normalisation, parsing and sampling.
#include "Expression/Expression.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    float samples[33];
    (void)CalcExpressionFloat(text.c_str(), samples, 33, -3.0, 3.0);
    char norm[256];
    expPreOpt(text.c_str(), norm, sizeof norm);
    expr e(text.c_str());  // raw text, not normalised
    bool ok = false;
    (void)e.resuat(0.5, ok);
    return 0;
}
