// FPGA register map: the byte-addressed register space of the FPGA.
//
// Channel 1's registers lie at 0-255, channel 2's at the same offsets plus
// 256, shared registers from 512 and registers the program only reads from
// 768. A multi-byte register is written one byte per address, least
// significant byte first.
#pragma once

#include <cstdint>

enum {
    FPGA_REG_SPACE = 1024,
    FPGA_CH_REG_STRIDE = 256,
    FPGA_REG_READ_ONLY = 768,
};

// Channel registers of channel 1 (channel 2: + 256).
enum FPGA_REG_ADDR_CHANNEL1 {
    CH1_WORK_MODE = 0,
    CH1_MODULA_WAVE_SEL = 1,
    CH1_SIGNAL_SEL = 2,
    CH1_SIGNAL_PHASE_INC = 3,
    CH1_PHASE_OFFSET = 9,
    CH1_PHASE_OFFSET2 = 13,
    CH1_PHASE_OFFSET3 = 15,
    CH1_PHASE_OFFSET4 = 17,
    CH1_FREQ_SWEEP_STOP = 19,
    CH1_MODULA_INC = 25,
    CH1_MODULA_DEGREE = 31,
    CH1_TRI_RISE_STEP = 37,
    CH1_TRI_FALL_STEP = 39,
    CH1_PULSE_RISE_POINT = 41,
    CH1_PULSE_HIGH_POINT = 47,
    CH1_PULSE_FALL_POINT = 53,
    CH1_PULSE_REDGE_OFFSET = 59,
    CH1_PULSE_FEDGE_OFFSET = 62,
    CH1_RSTEP_SHIFT = 65,
    CH1_FSTEP_SHIFT = 66,
    CH1_PULSE_RISE_STEP = 67,
    CH1_PULSE_FALL_STEP = 73,
    CH1_OSK_FAC = 83,
    CH1_WAVE_NUM = 89,
    CH1_BURST_MODE = 91,
    CH1_SWEEP_SEL = 92,
    CH1_TRIG_TYPE = 93,
    CH1_CNT_ATTEN = 94,
    CH1_TRIG_OUT = 95,
    CH1_ON_OFF = 96,
    CH1_VOL_ADJ_QUOT = 97,
    CH1_REVERSE = 99,
    CH1_DDR_PLAY = 100,
    CH1_PN_SEL_EN = 101,
    CH1_QAM_MODE = 102,
    CH1_SEL_Square = 103,
    CH1_SWEEP_IS_UP = 104,
    CH1_SWEEP_DELTA = 105,
    CH1_BURST_DELAY = 111,
    CH1_MERGE_EN = 117,
    CH1_MERGE_VOL = 118,
};

// Shared and read-only registers.
enum FPGA_REG_ADDR_PUBLIC {
    DAC1224_DADA_CONFIG = 512,
    CH_SYNC_R = 515,
    BUZZER_VALUE = 516,
    BUZZER_EN = 517,
    AD9122_CONFIG = 518,
    WAVE_DATA_SEL = 520,
    WAVE_DATA_WE = 521,
    WAVE_DATA = 522,
    LMK04906_CONFIG = 524,
    EXT_10M_SEL = 527,
    FSK_SEL_TYPE = 528,
    LED_DATA = 529,
    MANUAL_TRIG = 530,
    SYNC_FREQ = 531,
    SYNC_RISE_POINT = 537,
    SYNC_HIGH_POINT = 543,
    SYNC_FALL_POINT = 549,
    SYNC_RISE_STEP = 555,
    SYNC_FALL_STEP = 559,
    SYNC_REVERSE = 563,
    SYNC_SEL = 564,
    SYNC_REDGE_OFFSET = 565,
    SYNC_FEDGE_OFFSET = 568,
    SYNC_RSTEP_SHIFT = 571,
    SYNC_FSTEP_SHIFT = 572,
    COUNT_DIV_SEL = 573,
    DC_VGA_DAC1224 = 574,
    DC_VGA_SEL = 576,
    CH_SAFE_CLR = 577,
    KEY_VALUE = 768,
    EXT_10M_VALID = 769,
    COUNTER_FREQ = 770,
    COUNTER_GATE = 774,
    COUNTER_HIGH = 778,
    FREQ_OVER = 783,
    FPAG_BUILD_TIME = 784,
    FPGA_Version_H = 788,
    FPGA_Version_L = 789,
    CH_SAFE_STATUS = 790,  // latched overload bits (unnamed on the FPGA side)
    SLAVE_BOARD_DETECH = 791,
    PLL_IS_VALID = 793,
};

// Wave memories; the select value is the code plus the channel (0 or 1).
enum eFPGA_Wave_Ram {
    eFWR_B_WAVE = 0,
    eFWR_M_WAVE = 2,
    eFWR_CAL_DATA = 4,
    eFWR_TM_WAVE = 6,
    eFWR_DDR = 8,
};
