// Output-level chain: range tables, range queries, DC correction, flatness
// lookup and the serial number. The programming of a channel is in
// Hardware/LevelProgramming.cpp.
#include "Hardware/OutputLevel.h"

#include "App/ParamAccess.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "platform/Log.h"
#include "platform/PowerUpRegistry.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

// Looks up how a level is produced: which relay range fits an amplitude or offset, what that
// range's gains are, and which correction applies. Both range queries divide the level at the load
// by GetLoadGain, then take the first row of the channel's table that fits; the row's code then
// leads back to its amplitude and calibration entries. The tables are shared mutable state:
// SetAmpFreTabMaxVpp lowers limits in them and OutputLevelReset restores them. The serial number
// is kept here separately from the tables.
#define RANGE_ROW(ch, i, amp, att, ref, maxdc)                                              \
    {                                                                                        \
        amp, att, ref, 160e6, amp, maxdc, &CalTablBuff[ch].DC_CAL[i],                        \
            &CalTablBuff[ch].AC1K_CAL[i], &CalTablBuff[ch].SQR_DC_CAL[i],                    \
            &CalTablBuff[ch].SQR_AC1K_CAL[i], CalTablBuff[ch].AC_CAL[i]                      \
    }
// Rows must stay in order of rising amplitude, because the queries stop at the first fit. The
// first three codes have bit 1 set, which selects the low DC gain, so they allow only 0.625 V of
// offset plus half the amplitude.
#define RANGE_ROWS(ch)                                                                       \
    {                                                                                        \
        RANGE_ROW(ch, 0, 0.01, 0x0B, 6, 0.625), RANGE_ROW(ch, 1, 0.05, 0x07, 6, 0.625),      \
            RANGE_ROW(ch, 2, 0.25, 0x06, 255, 0.625), RANGE_ROW(ch, 3, 0.8, 0x08, 255, 10),  \
            RANGE_ROW(ch, 4, 4, 0x04, 255, 10), RANGE_ROW(ch, 5, 23, 0x00, 255, 10)          \
    }

// The built-in tables; the hardware-limit file changes the live copies.
static const AmpSWMap kBuiltInRanges[2][OUT_RANGES] = {RANGE_ROWS(0), RANGE_ROWS(1)};
// Bands must rise in frequency. Their amplitudes are half of peak-to-peak, so 10 here matches the
// 20 V of kBuiltInMaxVpp.
static const AmpFreTable kBuiltInBands[5] = {
    {2e6, 10, 10}, {10e6, 10, 10}, {20e6, 10, 10}, {60e6, 5, 10}, {160e6, 2, 2},
};
static const double kBuiltInMaxVpp = 20.0;

AmpSWMap AmpToSW[2][OUT_RANGES] = {RANGE_ROWS(0), RANGE_ROWS(1)};
AmpFreTable AmpFreTab[5] = {kBuiltInBands[0], kBuiltInBands[1], kBuiltInBands[2],
                            kBuiltInBands[3], kBuiltInBands[4]};
double Max_Vpp = kBuiltInMaxVpp;

static char SerialNumber[64];

void OutputLevelReset()
{
    // The rows hold pointers into CalTablBuff, so this restores the limits and leaves the
    // calibration values untouched.
    std::memcpy(AmpToSW, kBuiltInRanges, sizeof AmpToSW);
    std::memcpy(AmpFreTab, kBuiltInBands, sizeof AmpFreTab);
    Max_Vpp = kBuiltInMaxVpp;
    std::memset(SerialNumber, 0, sizeof SerialNumber);
}
KRV_POWER_UP_RESET(Core, OutputLevelReset);

char* GetSerialNumber()
{
    return SerialNumber;
}

int SetSerialNumber(const char* sn)
{
    if (!sn)
        return 0;
    // Works on a zero-filled copy, so a refused number leaves SerialNumber as it was. The text is
    // cut to 63 characters before the check, so characters beyond that cannot cause a refusal.
    char text[sizeof SerialNumber] = {0};
    std::snprintf(text, sizeof text, "%s", sn);
    if (!IsValidSerialNumber(text)) {
        LOG_ERROR(kLogHw, "SetSerialNumber: refused serial number\n");
        return 0;
    }
    std::memcpy(SerialNumber, text, sizeof text);
    if (std::strcmp(GetSysSN(CH1), SerialNumber) != 0)
        SetSysSN(CH1, SerialNumber);
    return 1;
}

// Row 0 takes the board's maximum; no other band may allow more than it,
// since the range choice limits every level to that maximum.
void SetAmpFreTabMaxVpp(double Freq, double Vpp)
{
    // With Vpp = 10, row 0 becomes 5 V, the 10 V bands drop to 5 and the 160 MHz band keeps its 2.
    AmpFreTab[0] = {Freq, Vpp / 2, Vpp / 2};
    for (AmpFreTable& band : AmpFreTab) {
        band.amp = std::fmin(band.amp, Vpp / 2);
        band.offset = std::fmin(band.offset, Vpp / 2);
    }
    // Rows limited to 0.625 V by the low DC gain keep their limit.
    for (auto& rows : AmpToSW)
        for (AmpSWMap& row : rows)
            if (row.MaxDC >= 10)
                row.MaxDC = Vpp / 2;
    Max_Vpp = Vpp;
}

// Takes the first band reaching up to fre: 30 MHz falls in the 60 MHz band and gives 5, half of
// peak-to-peak. Frequencies beyond the last band get that band's value.
double GetMaxAmpAtFreq(CH_ID, double fre)
{
    for (const AmpFreTable& row : AmpFreTab)
        if (row.fre >= fre)
            return row.amp;
    return AmpFreTab[4].amp;
}

static AmpSWMap* Rows(CH_ID ch)
{
    return AmpToSW[ch == CH2 ? 1 : 0];
}

AmpSWMap* GetACSWMap(CH_ID chId, double fre, double amp)
{
    AmpSWMap* rows = Rows(chId);
    const double load = GetLoadGain(chId);
    // A load of 0 skips the division and takes the widest range, as does a level no row covers.
    // With a gain of 0.5, 0.3 Vpp needs 0.6 V open circuit and selects the 0.8 V row, code 0x08.
    if (GetChLoad(chId) != 0)
        for (int i = 0; i < OUT_RANGES; ++i)
            if (amp / load <= rows[i].amp && fre <= rows[i].MaxFreq)
                return &rows[i];
    return &rows[OUT_RANGES - 1];
}

uint8_t GetACMapSW(CH_ID chId, double fre, double amp)
{
    return GetACSWMap(chId, fre, amp)->ATT;
}

// DC is the offset plus half the amplitude, as SetChAmpOffset passes it. With the built-in limits
// and a gain of 1, 0.5 V fits row 0, while 0.7 V goes straight to row 3, the first with the high
// DC gain.
AmpSWMap* GetDCSWMap(CH_ID chId, double fre, double DC)
{
    AmpSWMap* rows = Rows(chId);
    const double load = GetLoadGain(chId);
    if (GetChLoad(chId) != 0)
        for (int i = 0; i < OUT_RANGES; ++i)
            if (std::fabs(DC) / load <= rows[i].MaxDC && fre <= rows[i].MaxFreq)
                return &rows[i];
    return &rows[OUT_RANGES - 1];
}

uint8_t GetDCMapSW(CH_ID chId, double fre, double amp)
{
    return GetDCSWMap(chId, fre, amp)->ATT;
}

AmpSWMap* GetATTtoAmpMap(CH_ID chId, uint8_t ATT)
{
    AmpSWMap* rows = Rows(chId);
    for (int i = 0; i < OUT_RANGES; ++i)
        if (rows[i].ATT == ATT)
            return &rows[i];
    return nullptr;
}

double GetSWMapVMAX()
{
    return AmpToSW[0][OUT_RANGES - 1].amp;
}

// A code without a row counts as the widest range, so MergeRefAmp tests for the row first. At a
// gain of 0.5, code 0x04 gives 2 Vpp.
double GetMapAmpATT(CH_ID chId, uint8_t ATT)
{
    const AmpSWMap* row = GetATTtoAmpMap(chId, ATT);
    return GetLoadGain(chId) * (row ? row->amp : GetSWMapVMAX());
}

// The attenuators multiply: 0x06 is 1/16/5 = 0.0125.
double ClcACGain(uint8_t ATT)
{
    double g = (ATT & 0x01) ? 0.2 : 1;
    if (ATT & 0x02)
        g /= 16;
    if (ATT & 0x04)
        g /= 5;
    if (ATT & 0x08)
        g /= 25;
    return g;
}

double calcDCGain(uint8_t ATT)
{
    return (ATT & 0x02) ? 0.5125 : 8.2;
}

int MyRound(double v)
{
    // NaN and out-of-range values are caught before the cast, which would be undefined for them.
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    if (r >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (r <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(r);
}

double GetCalTableRate(CH_ID ch, double fre)
{
    // The negated test also turns NaN into 0, keeping the index valid.
    if (!(fre > 0))
        fre = 0;
    int index;
    // Fine points are stored behind the coarse ones, hence the added CAL_COARSE_POINTS. The index
    // is truncated, so a frequency takes the point at or below it without interpolation.
    if (fre < CAL_FINE_STEP * CAL_FINE_POINTS)
        index = CAL_COARSE_POINTS + static_cast<int>(fre / CAL_FINE_STEP);
    else if (fre < CAL_COARSE_STEP * CAL_COARSE_POINTS)
        index = static_cast<int>(fre / CAL_COARSE_STEP);
    else
        index = CAL_COARSE_POINTS - 1;  // at and above 160 MHz: the last coarse point
    return CalValue[ch == CH2 ? 1 : 0][index] / 65535.0;
}

double GetDcCalValue(CH_ID chId, uint8_t ATT, double dc)
{
    const AmpSWMap* row = GetATTtoAmpMap(chId, ATT);
    if (!row)
        return dc;
    // A positive A marks a usable entry. The square-board entry wins only while that board
    // supplies the wave; without a usable entry dc passes unchanged. With A = 1.02 and B = 0.01, 1
    // V becomes 1.00 V.
    const AdjustValue* cal = nullptr;
    if (row->SDC->A > 0 && IsAnalogSqureWave(chId))
        cal = row->SDC;
    else if (row->DC->A > 0)
        cal = row->DC;
    return cal ? cal->A * dc - 2 * cal->B : dc;
}

// Extra offset proportional to the open-circuit amplitude, which SetOffset adds for the square
// board. A only tells whether the entry is usable; C is the factor.
double GetDcCalValueAmp(CH_ID chId, uint8_t ATT, double amp)
{
    const AmpSWMap* row = GetATTtoAmpMap(chId, ATT);
    if (row && row->SAC1K->A > 0 && IsAnalogSqureWave(chId))
        return row->SAC1K->C * amp;
    return 0;
}
