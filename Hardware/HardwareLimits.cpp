// Limits of the bandwidth variant: detection, the built-in table, the
// hardware-limit file and the derived limits.
#include "Hardware/HardwareLimits.h"

#include "App/Fifo.h"
#include "App/ParamAccess.h"
#include "Hardware/BoardServices.h"
#include "Hardware/OutputLevel.h"
#include "platform/BoardFs.h"
#include "platform/Log.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace {

// Frequency limits of one variant (the square wave with the board fitted).
struct VariantFreqs {
    double Sine, Square, Pulse, Ramp, Arb, Exp;
};

constexpr VariantFreqs kFreq120M = {120e6, 80e6, 30e6, 5e6, 25e6, 25e6};
constexpr VariantFreqs kFreq80M = {80e6, 70e6, 30e6, 4e6, 20e6, 20e6};
constexpr VariantFreqs kFreq60M = {60e6, 60e6, 30e6, 3e6, 15e6, 15e6};

// Square and pulse frequencies without the analog square-wave board.
constexpr double kFreqNoSquareBoard = 30e6;
constexpr double kFreqMin = 1e-6;
constexpr double kBuiltInVppMax = 20.0;

constexpr void SetFreqs(structHBW& h, const VariantFreqs& v)
{
    h.FreqMin = kFreqMin;
    h.FreqSine = v.Sine;
    h.FreqSquare = v.Square;
    h.FreqPulse = v.Pulse;
    h.FreqRamp = v.Ramp;
    h.FreqHarmonic = v.Sine;
    h.FreqArb = v.Arb;
    h.FreqExp = v.Exp;
}

// Must run again after a frequency limit changes. The harmonic period is not set here but in
// SetCommonLimits.
constexpr void SetPeriods(structHBW& h)
{
    h.PeriodMax = 1 / h.FreqMin;
    h.PeriodSine = 1 / h.FreqSine;
    h.PeriodSquare = 1 / h.FreqSquare;
    h.PeriodPulse = 1 / h.FreqPulse;
    h.PeriodRamp = 1 / h.FreqRamp;
    h.PeriodArb = 1 / h.FreqArb;
    h.PeriodExp = 1 / h.FreqExp;
}

// The limits every variant shares; VppMax is the output stage's maximum.
constexpr void SetCommonLimits(structHBW& h, double vppMax)
{
    h.PhaseMin = -360;
    h.PhaseMax = 360;
    h.DutyMin = 0.001;
    h.DutyMax = 99.999;
    h.SymmetryMin = 0;
    h.SymmetryMax = 100;
    h.EdgeTimeMin = 7e-9;
    h.EdgeTimeMax = 1e6;
    h.PulseWidthMin = 1.6e-8;
    h.PulseHighMin = 9e-9;
    h.VppMin = 0.002;
    h.VppMax = vppMax;
    h.OffsetMin = -10;
    h.OffsetMax = 10;
    h.Mod_FreqMin = 0.002;
    h.Mod_FreqMax = 1e6;
    h.Mod_TimeMin = 1e-6;
    h.Mod_TimeMax = 500;
    h.Mod_DigitFreqMin = 0.002;
    h.Mod_DigitFreqMax = 1e6;
    h.Mod_DigitTimeMin = 1e-6;
    h.Mod_DigitTimeMax = 500;
    h.Mod_OscTimeMin = 8e-9;
    h.Mod_OscTimeMax = 200;
    h.FM_DevFreqMin = 0;
    // Taken from the sine limit, so SetFreqs must have run before. The harmonic limit below
    // follows the same value.
    h.FM_DevFreqMax = h.FreqSine;
    h.PWM_FreqMin = 0.002;
    h.PWM_FreqMax = 20000;
    h.PWM_DevDutyMin = 0;
    h.PWM_DevDutyMax = 50;
    h.PM_DevPhaseMin = 0;
    h.PM_DevPhaseMax = 360;
    h.ModDepthMin = 0;
    h.ModDepthMax = 120;
    h.SweepTimeMin = 0.001;
    h.SweepTimeMax = 500;
    h.OutLoadMin = 1;
    h.OutLoadMax = 1e6;
    h.FreqHarmonic = h.FM_DevFreqMax;
    h.PeriodHarmonic = 1 / h.FreqHarmonic;
}

// Provides usable limits before InitHBW has detected the variant.
constexpr structHBW BuiltInHBW()
{
    structHBW h{};
    SetFreqs(h, kFreq60M);
    SetPeriods(h);
    SetCommonLimits(h, kBuiltInVppMax);
    const char dev[] = "DDS60M*";
    const char usb[] = "/dev/DDS60M*";
    // sizeof includes the terminator, so it is copied too. The loop is used because a constexpr
    // function can't call snprintf.
    for (unsigned i = 0; i < sizeof dev; ++i)
        h.devname[i] = dev[i];
    for (unsigned i = 0; i < sizeof usb; ++i)
        h.usbname[i] = usb[i];
    return h;
}

bool NodeExists(const char* name)
{
    char path[48];
    // A star in a name is passed on as an ordinary character; no pattern is expanded here.
    std::snprintf(path, sizeof path, "/dev/%s", name);
    return BoardAccess(path, F_OK) == 0;
}

// A limit from the file: a positive, finite number (its leading numeric part).
bool PositiveNumber(const char* text, double* value)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || !std::isfinite(v) || v <= 0)
        return false;
    *value = v;
    return true;
}

// Applies one group; false ends the reading.
bool ApplyHardParam(char** f)
{
    double* target = nullptr;
    if (mystrcmp(f[0], "MAX_Vpp")) {
        const double fre = std::atof(f[1]);
        const double vpp = std::atof(f[2]);
        // atof gives 0 for unreadable text, and that ends the reading of the file. A negative
        // voltage gets past this test and is just logged and skipped, so "1e6,-5" doesn't stop the
        // groups after it.
        if (!(fre > 0) || vpp == 0)
            return false;
        double fv, vv;
        if (PositiveNumber(f[1], &fv) && PositiveNumber(f[2], &vv))
            SetAmpFreTabMaxVpp(fv, vv);
        else
            LOG_WARN(kLogHw, "LoadHardParamInfo: MAX_Vpp %s,%s ignored\n", f[1], f[2]);
        return true;
    }
    if (mystrcmp(f[0], "Fre_Square"))
        target = &HBW.FreqSquare;
    else if (mystrcmp(f[0], "Fre_Ramp"))
        target = &HBW.FreqRamp;
    else if (mystrcmp(f[0], "Fre_Pulse"))
        target = &HBW.FreqPulse;
    else if (mystrcmp(f[0], "Fre_Arb"))
        target = &HBW.FreqArb;
    else if (mystrcmp(f[0], "Fre_Exp"))
        target = &HBW.FreqExp;
    // The target is written only on success, so a bad value leaves the variant's limit in force.
    // Unknown names are skipped silently.
    if (target && !PositiveNumber(f[1], target))
        LOG_WARN(kLogHw, "LoadHardParamInfo: %s %s ignored\n", f[0], f[1]);
    return true;
}

}  // namespace

structHBW HBW = BuiltInHBW();

static std::mutex s_usbNameMutex;
// A USB personality stored its node (main starts it before InitHBW runs):
// InitHBW keeps that one.
static bool s_usbNameStored = false;

void SetUsbName(const char* name)
{
    std::lock_guard<std::mutex> lock(s_usbNameMutex);
    // Locked because the name may be stored and read from different threads; GetUsbName returns a
    // copy for the same reason.
    std::snprintf(HBW.usbname, sizeof HBW.usbname, "%s", name);
    s_usbNameStored = true;
}

static void SetDetectedUsbName()
{
    std::lock_guard<std::mutex> lock(s_usbNameMutex);
    if (!s_usbNameStored)
        std::snprintf(HBW.usbname, sizeof HBW.usbname, "/dev/%.26s", HBW.devname);
}

std::string GetUsbName()
{
    std::lock_guard<std::mutex> lock(s_usbNameMutex);
    return HBW.usbname;
}

void HardwareLimitsReset()
{
    // Held for the whole assignment, since it also replaces usbname.
    std::lock_guard<std::mutex> lock(s_usbNameMutex);
    s_usbNameStored = false;
    HBW = BuiltInHBW();
}
KRV_POWER_UP_RESET(Core, HardwareLimitsReset);

void LoadHardParamInfo(const char* file)
{
    FILE* fp = BoardFopen(file, "rb");
    // A missing file is no error: the variant's own limits stay.
    if (!fp)
        return;
    FIFO* fifo = &USBRxFiFo;
    FifoClear(fifo);
    fifo->IWrite = static_cast<uint32_t>(std::fread(fifo->buff, 1, fifo->Size - 1, fp));
    std::fclose(fp);

    char* cur = reinterpret_cast<char*>(fifo->buff);
    char str[CMD_BUFF_SIZE];
    char* fields[8];
    while (ReadTextGroup(&cur, str) == 1) {
        // There is no rollback, unlike with calibration text: groups applied before the bad one
        // stay in force.
        if (!LoadCMd(str, ":,", fields, 8) || !ApplyHardParam(fields))
            break;
    }
}

void InitHBW()
{
    ParamMutexAssertHeld();
    const VariantFreqs* freqs;
    const char* dev;
    const char* hpi;
    // Tested from the highest variant down, so the first match wins if nodes of several exist. The
    // 25M names share the 120M limits and file.
    if (NodeExists("DDS120M*") || NodeExists("DDS25M*") || NodeExists("usbtmc120") ||
        NodeExists("usbtmc25")) {
        freqs = &kFreq120M;
        dev = NodeExists("DDS25M*")    ? "DDS25M*"
              : NodeExists("DDS120M*") ? "DDS120M*"
              : NodeExists("usbtmc25") ? "usbtmc25"
                                       : "usbtmc120";
        hpi = "/AppData/DDS120M.hpi";
    } else if (NodeExists("DDS80M*") || NodeExists("usbtmc80")) {
        freqs = &kFreq80M;
        dev = NodeExists("DDS80M*") ? "DDS80M*" : "usbtmc80";
        hpi = "/AppData/DDS80M.hpi";
    } else {
        freqs = &kFreq60M;
        // Also the fallback when no known node exists.
        dev = (NodeExists("DDS60M*") || !NodeExists("usbtmc60")) ? "DDS60M*" : "usbtmc60";
        hpi = "/AppData/DDS60M.hpi";
    }
    std::snprintf(HBW.devname, sizeof HBW.devname, "%s", dev);
    // Overwrites limits from an earlier call, so it must come before the file is read.
    SetFreqs(HBW, *freqs);

    LoadHardParamInfo(hpi);

    // After the file, so that the periods match the frequencies it changed.
    SetPeriods(HBW);
    SetCommonLimits(HBW, Max_Vpp);
    SetDetectedUsbName();

    if (!ReadRegSqurSlaveBoard()) {
        // Applied last, so the file can't raise these limits without the board, while a lower
        // value such as 20 MHz is kept. An 80 MHz square limit becomes 30 MHz, and both periods
        // are computed again.
        if (HBW.FreqSquare > kFreqNoSquareBoard)
            HBW.FreqSquare = kFreqNoSquareBoard;
        if (HBW.FreqPulse > kFreqNoSquareBoard)
            HBW.FreqPulse = kFreqNoSquareBoard;
        HBW.PeriodSquare = 1 / HBW.FreqSquare;
        HBW.PeriodPulse = 1 / HBW.FreqPulse;
    }
    LOG_INFO(kLogHw, "InitHBW: %s, sine %g Hz, square %g Hz, %g Vpp\n", HBW.devname, HBW.FreqSine,
             HBW.FreqSquare, HBW.VppMax);
}

double GetBaseWaveFreMax(CH_ID ch, int baseWaveType)
{
    switch (baseWaveType) {
    case BASE_Square:
        return IsAnalogSqureWave(ch) ? HBW.FreqSquare : HBW.FreqPulse;
    case BASE_Ramp:
        return HBW.FreqRamp;
    case BASE_Pulse:
        return HBW.FreqPulse;
    case BASE_Arb:
        return HBW.FreqArb;
    case BASE_Harmonic: {
        // Keeps the highest harmonic within the limit: 60 MHz at order 4 allows a 15 MHz
        // fundamental. Orders below 1 count as 1, which also prevents a division by zero.
        const double order = GetChHmncOrder(ch);
        return HBW.FreqHarmonic / (order >= 1 ? order : 1);
    }
    case BASE_Exp:
        return HBW.FreqExp;
    default:
        return HBW.FreqSine;
    }
}

double GetBaseWaveFreMin(CH_ID, int)
{
    return HBW.FreqMin;
}

bool IsFreqOfChWave(CH_ID ch, double f)
{
    const int wave = GetChBaseWave(ch);
    return std::isfinite(f) && f >= GetBaseWaveFreMin(ch, wave) && f <= GetBaseWaveFreMax(ch, wave);
}

double GetMaxWorkFreq(CH_ID ch)
{
    // For modulation and sweep the base wave isn't considered. FM adds the deviation, so 1 MHz
    // with 200 kHz gives 1.2 MHz; sweep and FSK take the larger of two frequencies.
    const double f = GetChFrequency(ch);
    switch (GetChWorkMode(ch)) {
    case WM_Sweep:
        return std::fmax(f, GetChSwpEndFre(ch));
    case WM_Mod:
        if (GetChModType(ch) == MT_FM)
            return f + GetChModFreDev(ch);
        if (GetChModType(ch) == MT_FSK)
            return std::fmax(f, GetChModHopFre(ch));
        return f;
    default:
        switch (GetChBaseWave(ch)) {
        case BASE_DC: return 0;
        case BASE_Noise: return NOISE_PLAY_FREQ;
        default: return f;
        }
    }
}

double GetLoadGain(CH_ID chId)
{
    double load = GetChLoad(chId);
    // From the upper load limit on, the output counts as open and the gain is exactly 1.
    if (load >= HBW.OutLoadMax)
        return 1;
    if (!(load >= HBW.OutLoadMin))
        load = HBW.OutLoadMin;  // 0 (or garbage) would divide by zero downstream
    // Voltage divider with a 50 ohm source: a 50 ohm load gives 0.5, the 1 ohm minimum about 0.02.
    // The result is never 0, which CalcCalValue relies on when dividing by it.
    return load / (load + 50);
}
