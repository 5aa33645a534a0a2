// Output-level chain, programming: range choice, relays, amplitude factor,
// offset and square-board level DACs, DAC current and the channel sum.
#include "App/ParamAccess.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "Hardware/BoardServices.h"
#include "Hardware/Calibration.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"

#include <cmath>

// Offset DAC: 1 mV coarse steps, fine steps of about 0.1 mV.
static const double kOffsetCoarseStep = 0.001;
static const double kOffsetFineStep = 0.00010002004409701343;
// Square-board level DAC: 2.5 V / 4096 coarse steps.
static const double kLevelCoarseStep = 0.0006103515625;
static const double kLevelFineStep = 6.104739019593105e-5;
// Settling loop after each DAC word (100,000 iterations of delayus' loop).
static const unsigned kDacWordDelayUs = 15000;

static int Clamp12(long long v)
{
    return v < 0 ? 0 : v > 4095 ? 4095 : static_cast<int>(v);
}

// Digital amplitude factor of a ratio, 0xFFFF for 1 and above.
static uint16_t VolWord(double ratio)
{
    if (!(ratio > 0))
        return 0;
    return static_cast<uint16_t>(std::fmin(ratio, 1.0) * 0xFFFF);
}

int IsAnalogSqureWave(CH_ID chId)
{
    return GetRealFPGAMode(chId) == FPGA_WORK_Base && !GetCh1Sum(chId) && !GetCh2Sum(chId) &&
           GetChBaseWave(chId) == BASE_Square && ReadRegSqurSlaveBoard();
}

void SetDAC(CH_ID ch, uint16_t ADDR, int FINE, int value)
{
    uint16_t word = static_cast<uint16_t>((Clamp12(value) & 0x0FFF) | 0x1000);
    if (FINE)
        word |= 0x4000;
    if (ch == CH2)
        word |= 0x8000;
    WriteFPGAOffset(ADDR, word);
    delayus(kDacWordDelayUs);
}

void SetDACCurrent(CH_ID ch, uint16_t value)
{
    const uint16_t lo = ch == CH2 ? 0x4000 : 0x4400;
    const uint16_t hi = ch == CH2 ? 0x4100 : 0x4500;
    SetAD9122Reg(static_cast<uint16_t>(lo | (value & 0xFF)));
    SetAD9122Reg(static_cast<uint16_t>(hi | ((value >> 8) & 3)));
}

void SetDC_VGA(CH_ID ch, uint8_t ATT, double amp, int /*isDcCal*/)
{
    double v = 0;
    if (GetChOnOff(ch)) {
        v = amp / GetMapAmpATT(ch, ATT) + 0.125;
        v = std::fmin(std::fmax(v, 0.125), 1.125);
    }
    const long long coarse = MyRound(v / kLevelCoarseStep);
    const long long fine = coarse + MyRound((v - coarse * kLevelCoarseStep) / kLevelFineStep);
    WriteFPGAByte(DC_VGA_SEL, 1);
    SetDAC(ch, DC_VGA_DAC1224, 0, Clamp12(fine));
    SetDAC(ch, DC_VGA_DAC1224, 1, Clamp12(coarse));
    WriteFPGAByte(DC_VGA_SEL, 0);
}

void SetAmp(CH_ID ch, uint8_t ATT, double amp, int isAcCal)
{
    const double ref = GetMapAmpATT(ch, ATT);
    if (!(ref > 0))
        return;
    if (IsAnalogSqureWave(ch)) {
        const double k = GetSquareACCalValue(ch, ATT, amp, isAcCal);
        SetSquareCalValue(ch, ATT, amp, isAcCal);
        SetDC_VGA(ch, ATT, amp * k, 0);
        SetDACCurrent(ch, 1023);
        SetRegChVolFineAdj(ch, 0xFFFF);
        return;
    }
    if (isAcCal)
        SetMaxCalValue(ch);
    else
        SetCalValue(ch, ATT, amp);
    SetRegChVolFineAdj(ch, VolWord(amp / ref));
}

void SetAmpBigDC(CH_ID ch, double amp, double refVpp)
{
    SetRegChVolFineAdj(ch, VolWord(amp / refVpp));
}

void SetOffset(CH_ID ch, uint8_t ATT, double amp, double offset, int isDcCal)
{
    const double load = GetLoadGain(ch);
    // The offset DAC is inverting.
    double v = (GetChChInversion(ch) ? offset : -offset) / load;
    if (!isDcCal) {
        v = GetDcCalValue(ch, ATT, v);
        if (IsAnalogSqureWave(ch))
            v += GetDcCalValueAmp(ch, ATT, amp / load);
    }
    v = GetChOnOff(ch) ? v / calcDCGain(ATT) : 0;
    const long long c = MyRound(v / kOffsetCoarseStep);
    const long long d = MyRound((v - c * kOffsetCoarseStep) / kOffsetFineStep);
    SetDAC(ch, DAC1224_DADA_CONFIG, 0, Clamp12(c + d + 2048));
    SetDAC(ch, DAC1224_DADA_CONFIG, 1, Clamp12(c + 2048));
}

// Programs amplitude and offset in one range.
static uint8_t ProgramRange(CH_ID ch, uint8_t code, double VppReal, double Offset)
{
    SetRegChATT(ch, code);
    SetAmp(ch, code, VppReal, 0);
    SetOffset(ch, code, VppReal, Offset, 0);
    return code;
}

uint8_t SetChAmpOffset(CH_ID ch, double Fre, double VppATT, double VppReal, double Offset)
{
    const double load = GetLoadGain(ch);
    const double vppMax = HBW.VppMax * load;
    VppATT = std::fmin(VppATT, vppMax);
    VppReal = std::fmin(VppReal, vppMax);

    const uint8_t acCode = GetACMapSW(ch, Fre, VppATT);
    const uint8_t dcCode = GetDCMapSW(ch, Fre, std::fabs(Offset) + VppATT / 2);
    if (VppATT == 0)
        return ProgramRange(ch, dcCode, VppReal, Offset);
    if (calcDCGain(dcCode) <= calcDCGain(acCode))
        return ProgramRange(ch, acCode, VppReal, Offset);

    // The offset needs the high DC gain while the amplitude wants a small
    // range: keep the offset range and add the /5 attenuators it lacks.
    const double refVpp = GetMapAmpATT(ch, dcCode);
    const double gDC = ClcACGain(dcCode);
    double gAC = ClcACGain(acCode);
    int n = dcCode >> 2;
    double v = VppATT;
    while (gDC / gAC >= 5 && n <= 2 && v * 5 <= refVpp) {
        ++n;
        gAC *= 5;
        v *= 5;
    }
    const uint8_t code = static_cast<uint8_t>((n << 2) | (dcCode & 3));
    SetRegChATT(ch, code);
    const double a = VppReal * v / VppATT;
    SetCalValue(ch, dcCode, a);
    SetAmpBigDC(ch, a, refVpp);
    SetOffset(ch, dcCode, a, Offset, 0);
    return code;
}

// Full-scale amplitude behind a range code, for the merge level. The mixed
// code 0x0C (/5 and /25) has no row: it is the /25 range with the /5 added.
static double MergeRefAmp(CH_ID ch, uint8_t code)
{
    const uint8_t base = static_cast<uint8_t>(code & ~0x04);
    if (!GetATTtoAmpMap(ch, code) && (code & 0x04) && GetATTtoAmpMap(ch, base))
        return GetMapAmpATT(ch, base) / 5;
    return GetMapAmpATT(ch, code);
}

// Level at which channel x is merged into an output programmed with code.
static void SetMergeLevel(CH_ID x, uint8_t code, double fre)
{
    SetChMergeVol(x, VolWord(GetCalTableRate(x, fre) * GetChVpp(x) / MergeRefAmp(x, code)));
}

void SetAmpOffset(CH_ID ch, double Fre, double Amp, double Offset)
{
    const CH_ID other = OtherCh(ch);
    // The fields as stored: the getters clear one switch when both are on.
    const bool sum1 = SysRunParam.Ch1Sum != 0;
    const bool sum2 = SysRunParam.Ch2Sum != 0;
    const bool ownSum = ch == CH1 ? sum1 : sum2;
    const bool otherSum = ch == CH1 ? sum2 : sum1;
    const double loadCh = GetLoadGain(ch);
    const double loadOther = GetLoadGain(other);

    if (ownSum && otherSum) {
        const double s = GetChVpp(ch) * loadOther / loadCh + GetChVpp(other);
        const uint8_t c1 =
            SetChAmpOffset(CH1, GetMaxWorkFreq(CH1), s, GetChVpp(CH1), GetChOffset(CH1));
        const uint8_t c2 =
            SetChAmpOffset(CH2, GetMaxWorkFreq(CH2), s, GetChVpp(CH2), GetChOffset(CH2));
        SetChMergeEn(CH1, 3);
        SetChMergeEn(CH2, 3);
        SetMergeLevel(CH1, c1, GetMaxWorkFreq(CH1));
        SetMergeLevel(CH2, c2, GetMaxWorkFreq(CH2));
    } else if (ownSum) {
        // This channel outputs its own signal plus the other's.
        const double s = GetChVpp(ch) + GetChVpp(other) * loadCh / loadOther;
        SetChAmpOffset(other, GetChFrequency(other), GetChVpp(other), GetChVpp(other),
                       GetChOffset(other));
        const uint8_t c = SetChAmpOffset(ch, Fre, s, Amp, Offset);
        SetChMergeEn(ch, 3);
        SetChMergeEn(other, 0);
        SetMergeLevel(other, c, GetMaxWorkFreq(other));
    } else if (otherSum) {
        SetChAmpOffset(ch, Fre, Amp, Amp, Offset);
        const double s = GetChVpp(ch) * loadOther / loadCh + GetChVpp(other);
        const uint8_t c = SetChAmpOffset(other, GetMaxWorkFreq(other), s, GetChVpp(other),
                                         GetChOffset(other));
        SetChMergeEn(other, 3);
        SetChMergeEn(ch, 0);
        SetMergeLevel(ch, c, Fre);
    } else if (GetChFollow(ch) == 1 && GetCouplingOnOff(ch)) {
        SetChMergeEn(CH1, 0);
        SetChMergeEn(CH2, 0);
        SetChAmpOffset(CH1, Fre, Amp, Amp, Offset);
        SetChAmpOffset(CH2, Fre, Amp, Amp, Offset);
    } else {
        SetChMergeEn(ch, 0);
        if (!GetChOnOff(ch))
            SetRegChVolFineAdj(ch, 0);
        else
            SetChAmpOffset(ch, Fre, Amp, Amp, Offset);
    }
}
