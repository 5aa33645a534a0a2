// Fuzz target: settings images from outside (files, PC link, SCPI).
#include "App/ParamAccess.h"
#include "App/SysParam.h"
#include "platform/sim/SimBoard.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool init = [] {
        SimSetRoot("/tmp/krv-fuzz-root");
        SysParamInit(0);
        return true;
    }();
    (void)init;
    // Half of the inputs get a valid header so that the takeover runs.
    std::vector<uint8_t> img(data, data + size);
    if (img.size() >= 1520 && (img[0] & 1)) {
        img.resize(1520);
        MakeRunParmHead(reinterpret_cast<Sys_Param*>(img.data()));
    }
    if (CheckRunParm(img.data(), static_cast<int>(img.size()))) {
        for (const char* s : {SysRunParam.SN, SysRunParam.IP, SysRunParam.MAC, SysRunParam.CHData[0].ExpStr})
            (void)std::strlen(s);
        (void)GetChAmpUnit(CH2);
        (void)GetHarmonicMaxVpp(CH1);
        (void)GetChHmncSnAmp(CH2);
    }
    return 0;
}
