// Unit tables, the unit row for a value, and amplitude and level conversions.
#include "App/Units.h"

#include <cmath>

// Rows: scale to base units, unit family, unit after a value, label of the
// unit's soft key, preset value taken when the key closes an entry (0: none).
static const UnitStruct FrequencyUint[] = {
    {1e-6, UintFre, U"µHz", U"µHz", 0}, {0.001, UintFre, U"mHz", U"mHz", 0},
    {1, UintFre, U"Hz", U"Hz", 0},      {1000, UintFre, U"kHz", U"kHz", 0},
    {1e6, UintFre, U"MHz", U"MHz", 0},
};
static const UnitStruct FrequencyUintInt[] = {
    {1, UintFreInt, U"Hz", U"Hz", 0}, {1000, UintFreInt, U"kHz", U"kHz", 0},
    {1e6, UintFreInt, U"MHz", U"MHz", 0},
};
static const UnitStruct PeriodUint[] = {
    {1e-9, UintPeriod, U"ns", U"ns", 0}, {1e-6, UintPeriod, U"µs", U"µs", 0},
    {0.001, UintPeriod, U"ms", U"ms", 0}, {1, UintPeriod, U"s", U"s", 0},
    {1000, UintPeriod, U"ks", U"ks", 0},
};
static const UnitStruct VoltageUint[] = {
    {0.001, UintVoltage, U"mV", U"mV", 0}, {1, UintVoltage, U"V", U"V", 0},
};
static const UnitStruct VoltageVppUint[] = {
    {0.001, UintAmpVpp, U"mVpp", U"mVpp", 0}, {1, UintAmpVpp, U"Vpp", U"Vpp", 0},
};
// Three families share this table; GetUint relies on the rows of a family being adjacent and
// rising in scale.
static const UnitStruct VoltageAmpUint[] = {
    {0.001, UintAmpVpp, U"mVpp", U"mVpp", 0},   {1, UintAmpVpp, U"Vpp", U"Vpp", 0},
    {0.001, UintAmpVrms, U"mVrms", U"mVrms", 0}, {1, UintAmpVrms, U"Vrms", U"Vrms", 0},
    {1, UintAmpVDbm, U"dBm", U"dBm", 0},
};
static const UnitStruct RatioUint[] = {
    {1, UintRatio, U"%", U"%", 0},     {1, UintRatio, U"%", U"25%", 25},
    {1, UintRatio, U"%", U"50%", 50},  {1, UintRatio, U"%", U"75%", 75},
    {1, UintRatio, U"%", U"95%", 95},
};
static const UnitStruct AngleUint[] = {
    {1, UintAngle, U"°", U"°", 0},       {1, UintAngle, U"°", U"90°", 90},
    {1, UintAngle, U"°", U"180°", 180},  {1, UintAngle, U"°", U"270°", 270},
    {1, UintAngle, U"°", U"360°", 360},
};
static const UnitStruct ARUint[] = {
    {1, UintARRadian, U" ", U"rad", 0}, {1, UintARAngle, U"°", U"°", 0},
};
static const UnitStruct NumUint[] = {
    {1, UintNum, U"", U"Ok", 0}, {1000, UintNum, U"k", U"k", 0}, {1e6, UintNum, U"M", U"M", 0},
};
static const UnitStruct NumUintBIN[] = {
    {1, UintNum, U"", U"Ok", 0}, {1024, UintNum, U"k", U"k", 0}, {1048576, UintNum, U"M", U"M", 0},
};
static const UnitStruct NumFrequencyUint[] = {
    {1, UintFre, U"Hz", U"Hz", 0}, {1000, UintFre, U"kHz", U"kHz", 0}, {1e6, UintFre, U"MHz", U"MHz", 0},
};
// GetUint searches from the end, so the plain Ω row must sit directly below kΩ: 75 ohms then take
// that row and not a preset one.
static const UnitStruct OhmUint[] = {
    {1, UintOhm, U"Ω", U"50Ω", 50},     {1, UintOhm, U"Ω", U"75Ω", 75},
    {1, UintOhm, U"Ω", U"HighZ", 1e6},  {1, UintOhm, U"Ω", U"Ω", 0},
    {1000, UintOhm, U"kΩ", U"kΩ", 0},
};

// Uses sizeof on the array itself, so t must be a table and not a pointer; the comma expression
// stores both results and yields 1.
#define TABLE(t) (*pU = t, *size = static_cast<int>(sizeof t / sizeof t[0]), 1)

// An unknown type returns 0 and leaves *pU and *size untouched, so callers must look at the result
// first.
int GetUintStruct(const UnitStruct** pU, int* size, int Type)
{
    switch (Type) {
    case UintFre: return TABLE(FrequencyUint);
    case UintFreInt: return TABLE(FrequencyUintInt);
    case UintPeriod: return TABLE(PeriodUint);
    case UintVoltage: return TABLE(VoltageUint);
    case UintVpp: return TABLE(VoltageVppUint);
    case UintAmpVpp:
    case UintAmpVDbm:
    case UintAmpVrms: return TABLE(VoltageAmpUint);
    case UintRatio: return TABLE(RatioUint);
    case UintAngle: return TABLE(AngleUint);
    case UintARAngle:
    case UintARRadian: return TABLE(ARUint);
    case UintNum: return TABLE(NumUint);
    case UintNumBIN: return TABLE(NumUintBIN);
    case UintFreNum: return TABLE(NumFrequencyUint);
    case UintOhm: return TABLE(OhmUint);
    default: return 0;
    }
}

double UnitEntryValue(const UnitStruct& u, double typed)
{
    // 2.5 closed with kHz gives 2500; the 75% key gives 75 whatever was typed.
    return u.Default > 0 ? u.Default : typed * u.scale;
}

// Finds the largest unit of the wanted family that does not exceed the magnitude, starting from
// the last row. 1500 Hz stops at kHz; 0.0005 as Vrms skips dBm, passes Vrms and ends at mVrms,
// because the row below belongs to Vpp. Zero ends on the family's smallest unit. A null or empty
// table gives 0, the same number as the first row.
int GetUint(const UnitStruct* pU, int size, double value, int Type)
{
    int index = size - 1;
    if (index < 0 || !pU)
        return 0;
    const double mag = std::fabs(value);
    while (index > 1 && pU[index].Type != Type)
        --index;
    while (index > 0) {
        if (pU[index].scale <= mag && pU[index].Type == Type)
            break;
        if (pU[index - 1].Type != Type)
            break;
        --index;
    }
    return index;
}

double ArbGetVrms(CH_ID ch)
{
    const double r = pCHData[ch == CH2 ? 1 : 0]->ArbVrmsRatio;
    // A ratio of zero or below counts as 1, which keeps the division in VrmsToVpp from dividing by
    // zero.
    return r > 0 ? r : 1;
}

double VppToVrmsRatio(CH_ID ch, int waveType)
{
    // The constants are 1 / (2√2) for a sine and 1 / (2√3) for a ramp. The stored ratio relates to
    // half of Vpp, hence the division: ratio 1 gives Vrms = Vpp / 2.
    switch (waveType) {
    case BASE_Sine:
    case BASE_Harmonic: return 0.35355339059327373;
    case BASE_Ramp: return 0.2886751345948129;
    default: return ArbGetVrms(ch) / 2;
    }
}

double VppToVrms(CH_ID ch, int waveType, double Vpp)
{
    return Vpp * VppToVrmsRatio(ch, waveType);
}

double VrmsToVpp(CH_ID ch, int waveType, double Vrms)
{
    return Vrms / VppToVrmsRatio(ch, waveType);
}

double VrmsToDbm(CH_ID, int, double Vrms, double load)
{
    // log10(0) would be minus infinity, so zero volts are reported as 0. Otherwise the power V² /
    // load is taken against 1 mW: 1 Vrms into 50 ohms is 20 mW, about 13 dBm.
    if (Vrms == 0)
        return 0;
    return 10 * std::log10(Vrms * Vrms / load / 0.001);
}

double DbmToVrms(CH_ID, int, double Dbm, double load)
{
    return std::sqrt(std::pow(10.0, Dbm / 10) * load * 0.001);
}

double VppToDbm(CH_ID ch, int waveType, double Vpp, double load)
{
    return VrmsToDbm(ch, waveType, VppToVrms(ch, waveType, Vpp), load);
}

double DbmToVpp(CH_ID ch, int waveType, double Dbm, double load)
{
    return VrmsToVpp(ch, waveType, DbmToVrms(ch, waveType, Dbm, load));
}

// Amplitude 4 with offset 1 spans 3 to -1, and HighLowToVpp and HighLowToOffset turn that back
// into 4 and 1.
double AmpDcOffsetToHigh(double Amp, double DcOffset) { return Amp / 2 + DcOffset; }
double AmpDcOffsetToLow(double Amp, double DcOffset) { return DcOffset - Amp / 2; }
double HighLowToVpp(double High, double Low) { return High - Low; }
double HighLowToOffset(double High, double Low) { return (High + Low) / 2; }

// The whole number of steps is taken as floor(q + 1/2) (halves up: away
// from zero for positive values, toward it for negative ones). A decimal
// step below 1 (1e-7) goes through its whole reciprocal, so that the
// result is the double nearest that multiple and rounds to itself again: a
// remainder of fmod left a tail that flipped at each rounding (0.05 held as
// 0.0499..., and back).
double rounding(double v, double acc)
{
    const double inv = std::round(1 / acc);
    // With acc 0.1 the reciprocal is 10 and 0.26 becomes floor(3.1) / 10 = 0.3. A step such as 0.3
    // has no whole reciprocal (3 * 0.3 = 0.9) and takes the plain path, as do steps of 1 and more.
    // acc must not be 0.
    if (acc < 1 && inv > 1 && std::fabs(inv * acc - 1) < 1e-12)
        return std::floor(v * inv + 0.5) / inv;
    return std::floor(v / acc + 0.5) * acc;
}
