// Fuzz target: hardware-limit files.
//
// Properties, from the built-in limits for every input: a file whose first
// group cannot be read changes nothing; any file changes only the limits a
// file may set (five frequencies, the maximum amplitude with its band row and
// range offsets), each to a positive finite value.
#define FUZZ_TARGET_NAME "limit file"
#include "FuzzCheck.h"

#include "App/Fifo.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "platform/BoardFs.h"
#include "platform/sim/SimBoard.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static bool Positive(double v)
{
    return std::isfinite(v) && v > 0;
}

// Whether the reader takes a first group from the text at all.
static bool FirstGroupReadable(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    char* cur = text.data();
    char str[CMD_BUFF_SIZE];
    char* fields[8];
    return ReadTextGroup(&cur, str) == 1 && LoadCMd(str, ":,", fields, 8);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool init = [] {
        SimSetRoot("/tmp/krv-fuzz-root");
        BoardMkdir("/AppData", 0755);
        return true;
    }();
    (void)init;
    HardwareLimitsReset();
    OutputLevelReset();
    const structHBW hbw = HBW;
    AmpSWMap rows[2][OUT_RANGES];
    AmpFreTable bands[5];
    std::memcpy(rows, AmpToSW, sizeof rows);
    std::memcpy(bands, AmpFreTab, sizeof bands);
    const double maxVpp = Max_Vpp;

    FILE* fp = BoardFopen("/AppData/Fuzz.hpi", "wb");
    if (!fp)
        return 0;
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    LoadHardParamInfo("/AppData/Fuzz.hpi");

    if (!FirstGroupReadable(data, size)) {
        Check(std::memcmp(&HBW, &hbw, sizeof hbw) == 0, "unread file changed the limits");
        Check(std::memcmp(AmpToSW, rows, sizeof rows) == 0, "unread file changed the ranges");
        Check(std::memcmp(AmpFreTab, bands, sizeof bands) == 0, "unread file changed the bands");
        Check(Max_Vpp == maxVpp, "unread file changed the maximum amplitude");
    }
    // Every other limit stays: compare with the settable ones put back.
    structHBW rest = HBW;
    double* const settable[] = {&rest.FreqSquare, &rest.FreqRamp, &rest.FreqPulse, &rest.FreqArb,
                                &rest.FreqExp};
    const double* const before[] = {&hbw.FreqSquare, &hbw.FreqRamp, &hbw.FreqPulse, &hbw.FreqArb,
                                    &hbw.FreqExp};
    for (size_t i = 0; i < sizeof settable / sizeof settable[0]; ++i) {
        Check(Positive(*settable[i]), "a frequency limit not a positive number");
        *settable[i] = *before[i];
    }
    Check(std::memcmp(&rest, &hbw, sizeof hbw) == 0, "a limit the file cannot set changed");
    Check(Positive(Max_Vpp), "maximum amplitude not a positive number");
    // The other bands keep their frequencies; a maximum amplitude only lowers
    // their limits, to at most half of it.
    for (int i = 1; i < 5; ++i) {
        const AmpFreTable& a = AmpFreTab[i];
        const AmpFreTable& b = bands[i];
        Check(std::memcmp(&a.fre, &b.fre, sizeof a.fre) == 0, "a band's frequency changed");
        Check(a.amp == std::fmin(b.amp, a.amp) && a.offset == std::fmin(b.offset, a.offset),
              "a band's limit was raised");
        Check((a.amp == b.amp || a.amp <= Max_Vpp / 2) && (a.offset == b.offset || a.offset <= Max_Vpp / 2),
              "a band's limit changed beyond the maximum amplitude");
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < OUT_RANGES; ++i) {
            const AmpSWMap& a = AmpToSW[ch][i];
            const AmpSWMap& b = rows[ch][i];
            Check(Positive(a.MaxDC), "a range offset not a positive number");
            Check(a.amp == b.amp && a.ATT == b.ATT && a.ATTRef == b.ATTRef &&
                      a.MaxFreq == b.MaxFreq && a.MaxAmp == b.MaxAmp && a.DC == b.DC &&
                      a.AC1K == b.AC1K && a.SDC == b.SDC && a.SAC1K == b.SAC1K && a.AVT == b.AVT,
                  "a range field other than its offset changed");
        }
    (void)GetMaxAmpAtFreq(CH1, HBW.FreqSquare);
    return 0;
}
