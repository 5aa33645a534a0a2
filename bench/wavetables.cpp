// Benchmark: regenerating and CRC-checking both channels' base and
// modulation tables after a frequency change, per base wave, as the apply
// step does, against the sine table (a plain copy: the floor); and after a
// change of one harmonic's amplitude, which makes the harmonic table anew. Each wave and
// the sine are run alternately; the minimum of many repetitions is kept, and
// the ratio of the two comes from the same run. Beside the times, the
// instructions of one regeneration counted under callgrind (the benchmark
// runs itself once per wave under valgrind; "n/a" without valgrind).
#include "App/SysParam.h"
#include "App/WaveData.h"
#include "BenchCommon.h"

#include <cstdio>
#include <cstring>

static const int kReps = BenchCount(200, 2);

static const struct {
    BASE_WAVE wave;
    const char* name;
    bool harmonicChange;  // the timed change is a harmonic's amplitude, not the frequency
} kWaves[] = {
    {BASE_Sine, "sine", false},         {BASE_Square, "square", false},
    {BASE_Ramp, "ramp", false},         {BASE_Pulse, "pulse", false},
    {BASE_Arb, "arbitrary", false},     {BASE_Noise, "noise", false},
    {BASE_DC, "dc", false},             {BASE_Harmonic, "harmonic", false},
    {BASE_Exp, "expression", false},    {BASE_Harmonic, "harm-ampl", true},
};

// Both channels on the wave at frequency f with the 2nd harmonic at amplitude
// a2, then one apply step's table work for each.
static void Step(BASE_WAVE wave, double f, float a2 = 0.5f)
{
    for (int ch = 0; ch < 2; ++ch) {
        AnalogChannel& c = SysRunParam.CHData[ch];
        c.BaseWave = static_cast<uint8_t>(wave);
        c.WorkMode = WM_Mod;
        c.ModType = MT_AM;
        c.HmncOrder = 16;
        c.HmncType = 2;
        c.HmncSnAmp[0] = a2;
        std::strcpy(c.ExpStr, "sin(x)+sin(3*x)/3");
        c.Frequency = f;
        c.Period = 1 / f;
    }
    for (CH_ID ch : {CH1, CH2}) {
        GreatBaseWave(ch);
        GreatModWave(ch);
        WaveUpdateForECC(ch, 0);
        WaveUpdateForECC(ch, 1);
    }
}

// The wave at 1250 Hz (not timed), then the timed change to 1000 Hz, or of
// the 2nd harmonic's amplitude.
static void Prepare(BASE_WAVE wave) { Step(wave, 1250); }
static void Change(BASE_WAVE wave, bool harmonicChange)
{
    if (harmonicChange)
        Step(wave, 1250, 0.25f);
    else
        Step(wave, 1000);
}

int main(int argc, char** argv)
{
    SysParamInit(0);
    SysWaveInit();
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) {
        for (const auto& w : kWaves)
            if (std::strcmp(w.name, argv[2]) == 0) {
                Prepare(w.wave);
                krv_bench_measured([&] { Change(w.wave, w.harmonicChange); });
                return 0;
            }
        return 2;
    }

    const long long sineInstr = CallgrindInstructions(argv[0], {"--once", "sine"});
    std::printf("per channel; each wave alternating with the sine, minimum of %d runs each;\n"
                "instructions of one run under callgrind\n",
                kReps);
    std::printf("%-11s %9s %9s %7s %12s %12s %7s\n", "wave", "us", "sine us", "ratio", "instr",
                "sine instr", "ratio");
    for (const auto& w : kWaves) {
        // Each side is prepared untimed, so that its timed run is a frequency
        // change of the same wave.
        double tSine, tWave;
        AlternateMinNs(
            kReps, [] { Prepare(BASE_Sine); }, [] { Change(BASE_Sine, false); }, [&] { Prepare(w.wave); },
            [&] { Change(w.wave, w.harmonicChange); }, &tSine, &tWave);
        const long long instr = CallgrindInstructions(argv[0], {"--once", w.name});
        std::printf("%-11s %9.1f %9.1f %7.2f %12s %12s %7s\n", w.name, tWave / 2000, tSine / 2000,
                    tWave / tSine, CountText(instr < 0 ? -1 : instr / 2).c_str(),
                    CountText(sineInstr < 0 ? -1 : sineInstr / 2).c_str(),
                    CountRatio(instr, sineInstr).c_str());
    }
    return 0;
}
