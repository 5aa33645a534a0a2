// Mode mapping and trigger-port arbitration.
//
// The settings record describes a channel in user terms (work mode,
// modulation type, base and modulating wave, source, on/off); the FPGA knows
// its own codes. This module maps the one to the other, and settles who uses
// the one trigger connector the channels share: the counter input, one
// channel's trigger output, or the external trigger/FSK input of one or both
// channels.
#pragma once

#include "App/SysParam.h"

#include <cstdint>

enum FPGA_WORK_MODE {
    FPGA_WORK_Base = 0, FPGA_WORK_Sweep = 1, FPGA_WORK_FM = 2, FPGA_WORK_PM = 3,
    FPGA_WORK_AM = 4, FPGA_WORK_FSK = 5, FPGA_WORK_ASK = 6, FPGA_WORK_PWM = 7,
    FPGA_WORK_Burst = 8, FPGA_WORK_DC = 9, FPGA_WORK_PSK = 10, FPGA_WORK_BPSK = 11,
    FPGA_WORK_QPSK = 12, FPGA_WORK_OSK = 13, FPGA_WORK_QAM = 14, FPGA_WORK_SUM = 15,
    FPGA_WORK_DSBAM = 16, FPGA_WORK_DMode = 17, FPGA_WORK_Unknown = 18,
};

enum FPGA_BASE_WAVE {
    FPGA_BASE_Sine = 0, FPGA_BASE_Pulse = 1, FPGA_BASE_Ramp = 2, FPGA_BASE_Noise = 3,
    FPGA_BASE_Arb = 4, FPGA_BASE_Unknown = 5,
};

enum FPGA_MOD_WAVE {
    FPGA_Mod_Internal = 0, FPGA_Mod_Sine = 0, FPGA_Mod_Arb = 0, FPGA_Mod_Square = 1,
    FPGA_Mod_UpRamp = 2, FPGA_Mod_DnRamp = 3, FPGA_Mod_Log = 3, FPGA_Mod_Noise = 4,
    FPGA_Mod_EXT = 5,
};

// One bit per page kind.
enum ParamModeBit : uint32_t {
    ePMB_B_Sine = 0x1, ePMB_B_Square = 0x2, ePMB_B_Ramp = 0x4, ePMB_B_Pulse = 0x8,
    ePMB_B_Arb = 0x10, ePMB_B_Noise = 0x20, ePMB_B_Harmonic = 0x40, ePMB_B_Exp = 0x80,
    ePMB_B_DC = 0x100, ePMB_M_AM = 0x200, ePMB_M_FM = 0x400, ePMB_M_PM = 0x800,
    ePMB_M_ASK = 0x1000, ePMB_M_FSK = 0x2000, ePMB_M_PSK = 0x4000, ePMB_M_PWM = 0x8000,
    ePMB_M_BPSK = 0x10000, ePMB_M_QPSK = 0x20000, ePMB_M_OSK = 0x40000,
    ePMB_M_QAM = 0x80000, ePMB_M_SUM = 0x100000, ePMB_M_DSBAM = 0x200000,
    ePMB_M_DMODE = 0x400000, ePMB_M_Sweep = 0x800000, ePMb_M_BURST = 0x1000000,
    ePMB_NONE = 0, ePMB_M_ALL = 0xFFFFFFFF,
};
// The base-wave bits and the modulation, sweep and burst bits.
#define PMB_BASE_MASK 0x1FFu
#define PMB_MODE_MASK 0x1FFFE00u

// Routing of the shared trigger/FSK port (FSK_SEL_TYPE).
enum eFskType {
    eFSK_IN_COUNTER = 0, eFSK_IN_CH1 = 1, eFSK_IN_CH2 = 2, eFSK_IN_CH1_CH2 = 3,
    eTRIG_OUT_CH1 = 4, eTRIG_OUT_CH2 = 5, eFSK_TRIG_OFF = 6,
};

FPGA_WORK_MODE GetRealFPGAMode(CH_ID ch);  // output state not considered
FPGA_WORK_MODE GetFPGAMode(CH_ID ch);      // DC while the output is off
int IsAnalogModulation(CH_ID ch);          // AM, FM, PM, SUM or DSB-AM
FPGA_BASE_WAVE GetFPGABaseWave(CH_ID ch);
FPGA_MOD_WAVE GetFPGAModeWave(CH_ID ch);
BASE_WAVE ParamModeBitToBase(uint32_t pmb);
MOD_Type ParamModeBitToMod(uint32_t pmb);

// Settles conflicting trigger settings, CurCh winning; returns CurCh.
CH_ID VerdictTrogIO(CH_ID CurCh);
// Settles the connector for ch and the other channel and programs it.
void SetPortTrigFSK(CH_ID ch);
