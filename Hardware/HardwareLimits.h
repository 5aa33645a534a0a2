// Limits of the bandwidth variant.
//
// One firmware serves three variants. InitHBW recognises the variant by the
// USB device node present, fills HBW with its limits, lets the variant's
// hardware-limit file (".hpi", bracket text) change some of them and caps
// the square and pulse frequencies when the analog square-wave board is
// missing. Every limit check of the pages and of remote control reads HBW.
#pragma once

#include <string>

#include "App/SysParam.h"

struct structHBW {
    double FreqMin;
    double FreqSine;
    double FreqSquare;
    double FreqPulse;
    double FreqRamp;
    double FreqHarmonic;
    double FreqArb;
    double FreqExp;
    double PeriodMax;
    double PeriodSine;
    double PeriodSquare;
    double PeriodPulse;
    double PeriodRamp;
    double PeriodHarmonic;
    double PeriodArb;
    double PeriodExp;
    double PhaseMin, PhaseMax;
    double DutyMin, DutyMax;
    double SymmetryMin, SymmetryMax;
    double EdgeTimeMin, EdgeTimeMax;
    double PulseWidthMin;
    double PulseHighMin;
    double VppMin, VppMax;
    double OffsetMin, OffsetMax;
    double Mod_FreqMin, Mod_FreqMax;
    double Mod_TimeMin, Mod_TimeMax;
    double Mod_DigitFreqMin, Mod_DigitFreqMax;
    double Mod_DigitTimeMin, Mod_DigitTimeMax;
    double Mod_OscTimeMin, Mod_OscTimeMax;
    double FM_DevFreqMin, FM_DevFreqMax;
    double PWM_FreqMin, PWM_FreqMax;
    double PWM_DevDutyMin, PWM_DevDutyMax;
    double PM_DevPhaseMin, PM_DevPhaseMax;
    double ModDepthMin, ModDepthMax;
    double SweepTimeMin, SweepTimeMax;
    double OutLoadMin, OutLoadMax;  // a Load of OutLoadMax or more is high impedance
    char devname[32];               // USB device node found, e.g. "DDS120M*"
    char usbname[32];               // "/dev/" + devname; the USB transports rewrite it
};

// Until InitHBW runs it holds the built-in limits of the 60 MHz variant.
extern structHBW HBW;

// Builds HBW once at start-up, after the FPGA is configured.
void InitHBW();
// HBW.usbname under its own lock: the USB transport threads read it while
// the UI thread may set it. SetUsbName is the USB personality's (a node it
// stored stays through InitHBW, which runs after main's first start).
void SetUsbName(const char* name);
std::string GetUsbName();
// Power-up state: the built-in limits.
void HardwareLimitsReset();
// Applies one hardware-limit file; a missing file changes nothing. Values
// that are not positive numbers are ignored.
void LoadHardParamInfo(const char* file);

double GetBaseWaveFreMax(CH_ID ch, int baseWaveType);
double GetBaseWaveFreMin(CH_ID ch, int baseWaveType);
// Whether f is a finite frequency inside the limits of the channel's wave.
bool IsFreqOfChWave(CH_ID ch, double f);
// The rate noise plays at, whatever frequency the channel holds.
constexpr double NOISE_PLAY_FREQ = 19531.25;
// Highest frequency the channel's current setting produces.
double GetMaxWorkFreq(CH_ID ch);
// Divider of the 50-ohm output into the channel's load (1 at high impedance).
double GetLoadGain(CH_ID chId);
