// Fuzz target: settings images from outside (files, PC link, SCPI).
//
// Properties: a refused image leaves the record and the channel view as they
// were; an accepted one is taken exactly as sanitised and yields only finite
// numbers (a load above zero) and an expression the Exp page accepts, and
// the record then saved (the image a settings file or the EEPROM gets) and
// loaded again comes back byte for byte.
#define FUZZ_TARGET_NAME "settings image"
#include "FuzzCheck.h"

#include "App/ParamAccess.h"
#include "App/SysParam.h"
#include "BaseWave/ExpPage.h"
#include "platform/sim/SimBoard.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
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
    Sys_Param before, expect{};
    if (img.size() == sizeof expect) {
        std::memcpy(&expect, img.data(), sizeof expect);
        SanitizeRunParm(&expect);
        // A change of tracking re-initialises channel 2's menus, which then
        // regenerate its tables and derived values (and their apply step
        // reads the tracking from the record): start from the tracking the
        // image sets, so that the checks below see the takeover alone.
        SysRunParam.ChFollow = expect.ChFollow;
        SysRunParam.CouplingOnOff = expect.CouplingOnOff;
        SetChannelFollow((expect.ChFollow == 1 && expect.CouplingOnOff) ? 1 : 0);
    }
    std::memcpy(&before, &SysRunParam, sizeof before);
    AnalogChannel* const viewBefore[2] = {pCHData[0], pCHData[1]};

    if (!CheckRunParm(img.data(), static_cast<int>(img.size()))) {
        Check(std::memcmp(&SysRunParam, &before, sizeof before) == 0, "refused but changed");
        Check(pCHData[0] == viewBefore[0] && pCHData[1] == viewBefore[1],
              "refused but the channel view changed");
        return 0;
    }
    Check(std::memcmp(&SysRunParam, &expect, sizeof expect) == 0, "not taken as sanitised");
    // The numbers by their offsets in the record's layout.
    const uint8_t* rec = reinterpret_cast<const uint8_t*>(&SysRunParam);
    auto f64 = [&](size_t at) {
        double v;
        std::memcpy(&v, rec + at, sizeof v);
        return v;
    };
    auto f32 = [&](size_t at) {
        float v;
        std::memcpy(&v, rec + at, sizeof v);
        return v;
    };
    for (size_t ch = 0; ch < 2; ++ch) {
        const size_t base = 32 + ch * 656;
        for (size_t at : {16, 184, 192, 624, 632, 640, 648})
            Check(std::isfinite(f64(base + at)), "a number is not finite");
        for (size_t at = 32; at <= 168; at += 8)
            Check(std::isfinite(f64(base + at)), "a number is not finite");
        for (size_t at = 208; at <= 304; at += 8)
            Check(std::isfinite(f64(base + at)), "a number is not finite");
        for (size_t at = 456; at <= 480; at += 8)
            Check(std::isfinite(f64(base + at)), "a number is not finite");
        for (size_t at = 336; at < 456; at += 4)
            Check(std::isfinite(f32(base + at)), "a harmonic is not finite");
        Check(f64(base + 16) > 0, "a load of zero or below");
        int at = -1;
        Check(CheckExpStr(SysRunParam.CHData[ch].ExpStr, &at) == 1, "an expression the Exp page refuses");
    }
    for (size_t at = 1360; at <= 1380; at += 4)
        Check(std::isfinite(f32(at)), "a coupling value is not finite");
    Sys_Param again;
    std::memcpy(&again, &expect, sizeof again);
    SanitizeRunParm(&again);
    Check(std::memcmp(&again, &expect, sizeof again) == 0, "sanitising twice differs");

    MakeRunParmHead(&SysRunParam);
    Sys_Param saved;
    std::memcpy(&saved, &SysRunParam, sizeof saved);
    std::memset(&SysRunParam, 0, sizeof SysRunParam);
    Check(CheckRunParm(&saved, sizeof saved) == 1, "saved record refused");
    Check(std::memcmp(&SysRunParam, &saved, sizeof saved) == 0, "no byte-for-byte round trip");

    for (const char* s : {SysRunParam.SN, SysRunParam.IP, SysRunParam.MAC, SysRunParam.CHData[0].ExpStr})
        (void)std::strlen(s);
    (void)GetChAmpUnit(CH2);
    (void)GetHarmonicMaxVpp(CH1);
    (void)GetChHmncSnAmp(CH2);
    return 0;
}
