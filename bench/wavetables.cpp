// Benchmark: regenerating and CRC-checking both channels' base and
// modulation tables after a frequency change, per base wave, as the apply
// step does. Prints the best time per channel in microseconds and, where the
// kernel allows counting, the instructions; for a stable instruction count
// run it under valgrind --tool=callgrind.
#include "App/SysParam.h"
#include "App/WaveData.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

static int OpenInstructionCounter()
{
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_INSTRUCTIONS;
    attr.disabled = 1;
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

// One apply step's table work for a channel.
static void Regenerate(CH_ID ch)
{
    GreatBaseWave(ch);
    GreatModWave(ch);
    WaveUpdateForECC(ch, 0);
    WaveUpdateForECC(ch, 1);
}

int main()
{
    SysParamInit(0);
    SysWaveInit();
    const struct {
        BASE_WAVE wave;
        const char* name;
    } waves[] = {
        {BASE_Sine, "sine"},   {BASE_Square, "square"},     {BASE_Ramp, "ramp"},
        {BASE_Pulse, "pulse"}, {BASE_Arb, "arbitrary"},     {BASE_Noise, "noise"},
        {BASE_DC, "dc"},       {BASE_Harmonic, "harmonic"}, {BASE_Exp, "expression"},
    };
    const int counter = OpenInstructionCounter();
    std::printf("%-12s %14s %16s\n", "wave", "us/channel", "instr/channel");
    for (const auto& w : waves) {
        for (int ch = 0; ch < 2; ++ch) {
            AnalogChannel& c = SysRunParam.CHData[ch];
            c.BaseWave = static_cast<uint8_t>(w.wave);
            c.WorkMode = WM_Mod;
            c.ModType = MT_AM;
            c.HmncOrder = 16;
            c.HmncType = 2;
            std::strcpy(c.ExpStr, "sin(x)+sin(3*x)/3");
        }
        double best = 1e30;
        long long instr = -1;
        for (int run = 0; run < 200; ++run) {
            const double f = run % 2 ? 1000.0 : 1250.0;  // a frequency change per run
            for (int ch = 0; ch < 2; ++ch) {
                SysRunParam.CHData[ch].Frequency = f;
                SysRunParam.CHData[ch].Period = 1 / f;
            }
            if (counter >= 0) {
                ioctl(counter, PERF_EVENT_IOC_RESET, 0);
                ioctl(counter, PERF_EVENT_IOC_ENABLE, 0);
            }
            const auto t0 = std::chrono::steady_clock::now();
            Regenerate(CH1);
            Regenerate(CH2);
            const auto t1 = std::chrono::steady_clock::now();
            if (counter >= 0) {
                ioctl(counter, PERF_EVENT_IOC_DISABLE, 0);
                long long n = 0;
                if (read(counter, &n, sizeof n) == sizeof n && (instr < 0 || n < instr))
                    instr = n;
            }
            best = std::min(best, std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
        if (instr >= 0)
            std::printf("%-12s %14.1f %16lld\n", w.name, best / 2, instr / 2);
        else
            std::printf("%-12s %14.1f %16s\n", w.name, best / 2, "n/a");
    }
    return 0;
}
