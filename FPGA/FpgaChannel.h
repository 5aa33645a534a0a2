// DDS channel register programming.
//
// Each channel's signal comes from a DDS core in the FPGA (48-bit phase
// accumulator at 160 MHz, phase offsets, modulation, sweep, burst, pulse-edge
// engines and output controls). These setters turn settings in SI units into
// the words of the channel's registers and write them at once; they also own
// the output switch and range relays, the trigger and sync-output registers,
// the routing of the shared trigger/FSK port and the re-synchronisation of the
// two channels. None reports anything; limits are the callers' job.
#pragma once

#include "App/SysParam.h"
#include "FPGA/FpgaRegMap.h"

#include <cstdint>

constexpr double FPGA_REF_CLOCK = 160e6;

enum { CH_REG_COUNT = 41 };
// Addresses of the 41 channel registers, in the order of
// FPGA_REG_ADDR_CHANNEL1; row 1 is channel 2 (channel 1 + 256).
extern const uint16_t ChConfFpgaReg[2][CH_REG_COUNT];

// Phase step of a frequency: ceil(fre x 2^48 / RefClock).
double CalcFreToStep(double fre, double RefClock);

void SetRegChWorkMode(CH_ID ch, uint8_t value);
void SetRegChFreq(CH_ID ch, double freq);
void SetRegChCouplingFreq(CH_ID ch, double freq);
void SetRegChSweepStopFreq(CH_ID ch, double freq);
void SetRegChFSKFreq(CH_ID ch, double freq);
void SetRegChSweepUpMode(CH_ID ch, uint8_t IsUP);
void SetRegChSweepFreqDelta(CH_ID ch, double delta);
void SetRegChSweepFreq(CH_ID ch, double start, double stop);
void SetRegChPhase(CH_ID ch, double phase);
void SetRegChCouplingPhase(CH_ID ch, double phase);
void SetRegChPhase2(CH_ID ch, double phase);
void SetRegChPhase3(CH_ID ch, double phase);
void SetRegChPhase4(CH_ID ch, double phase);
void SetRegChModFreq(CH_ID ch, double freq);
void SetRegChModDepth(CH_ID ch, double depth);
void SetRegChSumModDepth(CH_ID ch, double depth);
void SetRegChDSBAMDepth(CH_ID ch);
void SetRegChModFreqDev(CH_ID ch, double FreqDev);
void SetRegChModPhaseDev(CH_ID ch, double PhaseDev);
void SetRegChModDutyDev(CH_ID ch, double PhaseDev);
void SetRegChModWave(CH_ID ch, uint8_t modwave);
void SetRegChBaseWave(CH_ID ch, uint8_t basewave);
void SetRegChTRISymmetry(CH_ID ch, double symmetry);
void SetRegChSweepSel(CH_ID ch, uint8_t IsSweep);
void SetRegBurstMode(CH_ID ch, uint8_t BurstType, uint8_t polarity);
// The cycle register has 16 bits: a larger count is programmed as 65535.
void SetRegBurstCyss(CH_ID ch, uint32_t BurstCycles);
void SetRegBurstDelay(CH_ID ch, double Delay);
void SetRegOscTime(CH_ID ch, double OscTime);
void SetRegChTrigType(CH_ID ch, uint8_t TrigType, uint8_t edge);
void SetRegTrigOutEdge(CH_ID ch, uint8_t fallRise);
void SetRegChVolFineAdj(CH_ID ch, uint16_t amp);
void SetRegChReverse(CH_ID ch, uint8_t Reverse);
void SetRegDDRPlay(CH_ID ch, uint8_t play);
void SetRegChPN(CH_ID ch, uint8_t PN);
void SetRegChQamMap(CH_ID ch, uint8_t map);
void SetChMergeEn(CH_ID ch, uint8_t En);
void SetChMergeVol(CH_ID ch, uint16_t value);
// Power-up state of the remembered relay codes and output switches: none
// written yet, so the next call of each writes.
void FpgaChannelReset();
// Range relays: switches with the output muted when the code changes while on.
void SetRegChATT(CH_ID ch, uint8_t att);
void SetRegChOnOff(CH_ID ch, uint8_t OnOff);
void SetPulseParam(CH_ID ch, double _freq, double _duty, double _rise, double _fall);
void SetSyncParam(CH_ID ch, double _freq);
void SetRegChManualTrigOnce();
void SetRegChTRIG_FSK_SEL(int IsOpenConuter, uint8_t ch1TrgOut, uint8_t ch2TrgOut,
                          uint8_t ch1FSK, uint8_t ch2FSK);
void SetSYNCParamAllCH();

bool IsManualTrig(CH_ID ch);
int IsMultipleNum(double a, double b, double precision);
uint64_t gmCommonDivisor(uint64_t a, uint64_t b);
