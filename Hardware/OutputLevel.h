// Output-level chain: output ranges, amplitude, offset and channel sum.
//
// Each output has six relay-switched ranges (AmpToSW), a digital amplitude
// factor, a coarse/fine offset DAC pair, a flatness table in FPGA memory and,
// for plain square waves, an analog board with its own level DAC pair. This
// module chooses the range for an amplitude and offset, programs it with the
// calibration data (Hardware/Calibration.h), merges one channel into the other
// for the channel sum, and keeps the instrument serial number.
//
// Levels are volts peak-to-peak at the load; GetLoadGain converts them to the
// open-circuit level of the 50-ohm source. Range code bits: 0 x0.2, 1 /16 with
// the low DC gain, 2 /5, 3 /25.
#pragma once

#include "App/SysParam.h"

#include <cstdint>

struct AdjustValue {
    double A;
    double B;
};

struct AdjustValueSQR {
    double A;
    double B;
    double C;
};

#define CAL_POINTS_MAX 150
#define CAL_AMP_SETS 5
#define OUT_RANGES 6

// Flatness curve measured at one amplitude: points {frequency Hz, factor 0..1},
// ending at the first point whose frequency is not positive.
struct ACAdjustValue {
    double amp;
    AdjustValue AcCal[CAL_POINTS_MAX];
};

struct AmpSWMap {
    double amp;      // open-circuit peak-to-peak amplitude the range covers
    uint8_t ATT;     // range code
    uint8_t ATTRef;  // range code whose flatness data the range borrows, 255 = own
    double MaxFreq;
    double MaxAmp;   // amplitude the range is calibrated for
    double MaxDC;    // largest |offset| + amplitude / 2 (open circuit)
    AdjustValue* DC;
    AdjustValue* AC1K;
    AdjustValue* SDC;
    AdjustValueSQR* SAC1K;
    ACAdjustValue* AVT;  // CAL_AMP_SETS flatness curves
};

struct AmpFreTable {
    double fre;
    double amp;
    double offset;
};

extern AmpSWMap AmpToSW[2][OUT_RANGES];
extern AmpFreTable AmpFreTab[5];
extern double Max_Vpp;  // largest output peak-to-peak voltage

// Power-up state: the built-in range and band tables, no serial number.
void OutputLevelReset();

// Serial number (at most 63 characters).
char* GetSerialNumber();
// Takes sn (its first 63 characters) when it holds only letters, digits and
// '-', and stores it in the settings record too when it differs there;
// anything else keeps the old serial number. Returns 1 when taken.
int SetSerialNumber(const char* sn);

// Maximum amplitude from the hardware-limit file.
void SetAmpFreTabMaxVpp(double Freq, double Vpp);
double GetMaxAmpAtFreq(CH_ID chId, double fre);

// Range queries on the channel's rows.
AmpSWMap* GetACSWMap(CH_ID chId, double fre, double amp);
uint8_t GetACMapSW(CH_ID chId, double fre, double amp);
AmpSWMap* GetDCSWMap(CH_ID chId, double fre, double DC);
uint8_t GetDCMapSW(CH_ID chId, double fre, double amp);
AmpSWMap* GetATTtoAmpMap(CH_ID chId, uint8_t ATT);  // nullptr for a code without a row
double GetMapAmpATT(CH_ID chId, uint8_t ATT);
double GetSWMapVMAX();
double ClcACGain(uint8_t ATT);
double calcDCGain(uint8_t ATT);

// Round half away from zero, saturating at the int range (NaN gives 0).
int MyRound(double v);
// Flatness factor 0..1 of the channel's current table at a frequency.
double GetCalTableRate(CH_ID ch, double fre);
double GetDcCalValue(CH_ID chId, uint8_t ATT, double dc);
double GetDcCalValueAmp(CH_ID chId, uint8_t ATT, double amp);
// The channel's square wave comes from the analog square-wave board.
int IsAnalogSqureWave(CH_ID chId);

// Programming. SetAmpOffset is the entry point of the pages, the channel
// settings and the start-up; the others program one channel in one range.
void SetAmpOffset(CH_ID ch, double Fre, double Amp, double Offset);
uint8_t SetChAmpOffset(CH_ID ch, double Fre, double VppATT, double VppReal, double Offset);
void SetAmp(CH_ID ch, uint8_t ATT, double amp, int isAcCal);
void SetOffset(CH_ID ch, uint8_t ATT, double amp, double offset, int isDcCal);
void SetDC_VGA(CH_ID ch, uint8_t ATT, double amp, int isDcCal);
void SetAmpBigDC(CH_ID ch, double amp, double refVpp);
// One 12-bit DAC word: FINE 0 the fine half, 1 the coarse half.
void SetDAC(CH_ID ch, uint16_t ADDR, int FINE, int value);
// Full-scale current (10 bits) of the channel's half of the dual DAC.
void SetDACCurrent(CH_ID ch, uint16_t value);
