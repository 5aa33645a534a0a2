// Remote parameter dispatch: the parameter ids of remote control
// (enumRemoteMessage), the address space the SCPI handlers hand to the
// dispatcher and the PC link carries on the wire as 16-bit numbers, each with
// an 8-byte double value (on/off 0 or 1, a choice its index, a quantity in
// base units), and the handlers' entry into the dispatcher.
#pragma once

#include "Communication/SCPI/ScpiParser.h"

#include <cstdint>

enum enumRemoteMessage : uint16_t {
    eRM_SN_STRING = 0x0800,
    eRM_DISP_SoftWare = 0x0801,
    EN_DAC_AdjustCurrent = 0x0802,
    eRM_READ_ALL_KEYBOARD_STATUS = 0x0803,
    eRM_SYS_INFO = 0x0900,
    eRM_SYS_HTTP = 0x0901,
    eRM_SYS_IDN = 0x0902,
    eRM_SYS_CVER = 0x0903,
    eRM_SYS_RESET_TO_FACTORY = 0x0904,

    eRM_WORK_MODE = 0x8000,
    eRM_CH_SW = 0x8001,
    eRM_SYNC_SW = 0x8002,
    eRM_Revertse = 0x8003,
    eRM_SyncOut = 0x8004,
    eRM_Load = 0x8005,
    eRM_Add = 0x8006,
    eRM_Copy = 0x8007,
    eRM_LimitEn = 0x8008,
    eRM_LimitMin = 0x8009,
    eRM_LimitMax = 0x800A,
    eRM_CoupleSW = 0x800B,
    eRM_CoupleType = 0x800C,
    eRM_CoupleFreqSW = 0x800D,
    eRM_CoupleFreqScale = 0x800E,
    eRM_CoupleFreqDev = 0x800F,
    eRM_CoupleAmplSW = 0x8010,
    eRM_CoupleAmplScale = 0x8011,
    eRM_CoupleAmplDev = 0x8012,
    eRM_CouplePhaseSW = 0x8013,
    eRM_CouplePhaseScale = 0x8014,
    eRM_CouplePhaseDev = 0x8015,
    eRM_BaseWave = 0x8016,
    eRM_Freq = 0x8017,
    eRM_Period = 0x8018,
    eRM_Phase = 0x8019,
    eRM_AmpNuit = 0x801A,
    eRM_AmpVpp = 0x801B,
    eRM_AmpVrms = 0x801C,
    eRM_AmpVDbm = 0x801D,
    eRM_Offset = 0x801E,
    eRM_Hight = 0x801F,
    eRM_Low = 0x8020,
    eRM_Duty = 0x8021,
    eRM_RiseTime = 0x8022,
    eRM_FallTime = 0x8023,
    eRM_ArbPlayEn = 0x8024,
    eRM_Symmetry = 0x8025,

    eRM_HarmoicType = 0x8080,
    eRM_HarmonicOnOff = 0x8081,
    eRM_HarmonicOrder = 0x8082,
    eRM_HarmonicNum = 0x8083,
    eRM_HarmonicSnAmpN = 0x8084,
    eRM_HarmonicSnPhaseN = 0x8085,
    eRM_HarmonicSnAmp2 = 0x8086,   // ... eRM_HarmonicSnAmp16 = 0x8094: harmonic id - 32900
    eRM_HarmonicSnAmp16 = 0x8094,
    eRM_HarmonicSnPhase2 = 0x8095, // ... eRM_HarmonicSnPhase16 = 0x80A3: harmonic id - 32915
    eRM_HarmonicSnPhase16 = 0x80A3,
    eRM_ExpStartAngle = 0x80A4,
    eRM_ExpEndAngle = 0x80A5,
    eRM_ExpStartRadian = 0x80A6,
    eRM_ExpEndRadian = 0x80A7,
    eRM_ExpStr = 0x80A8,

    eRM_MOD_Type = 0x8100,
    eRM_MOD_WAVE = 0x8101,
    eRM_MOD_FREQ = 0x8102,
    eRM_MOD_RATE = 0x8103,
    eRM_MOD_SCOPE = 0x8104,
    eRM_MOD_SOURCE = 0x8105,
    ERM_MOD_TRIGEROUT = 0x8106,
    ERM_MOD_TRIGEROUT_EDGE = 0x8107,
    eRM_MOD_FRE_DEV = 0x8108,
    eRM_MOD_PHASE_DEV = 0x8109,
    eRM_MOD_HOP_FREQ = 0x810A,
    eRM_MOD_DATA_SOURCE = 0x810B,
    eRM_MOD_PSK_PHASE1 = 0x810C,
    eRM_MOD_PSK_PHASE2 = 0x810D,
    eRM_MOD_PSK_PHASE3 = 0x810E,
    eRM_MOD_PSK_PHASE4 = 0x810F,
    eRM_MOD_OSC_TIME = 0x8110,
    eRM_MOD_IQ_MAP = 0x8111,
    eRM_MOD_DUTY_DEV = 0x8112,

    eRM_SWEEP_Type = 0x8200,
    eRM_SWEEP_SOURCE = 0x8201,
    eRM_SWEEP_TIME = 0x8202,
    eRM_SWEEP_START_FREQ = 0x8203,
    eRM_SWEEP_STOP_FREQ = 0x8204,
    eRM_SWEEP_SYNC_FREQ = 0x8205,
    eRM_SWEEP_TIRG_OUT = 0x8206,

    eRM_BURST_Type = 0x8300,
    eRM_BURST_SOURCE = 0x8301,
    eRM_BURST_TIRG_OUT = 0x8302,
    eRM_BURST_PERIOD = 0x8303,
    eRM_BURST_PHASE = 0x8304,
    eRM_BURST_CYCLES = 0x8305,
    eRM_BURST_TIRG_EDGE = 0x8306,
    ERM_BURST_POLARITY = 0x8307,
    eRM_BURST_DELAY = 0x8308,
    eRM_PULSE_WIDTH = 0x8309,
    eRM_SYS_CLKSOURCE = 0x830A,
    eRM_SYS_CLKOUT = 0x830B,
    eRM_SYS_BACKLIGHT = 0x830C,
    eRM_SYS_SEPARATOR = 0x830D,
    eRM_End = 0x830E,
};
typedef enumRemoteMessage enumRemoteMsgID;

// The handlers' entry: applies the triple like a front-panel entry; 1, or -1
// when the channel was refused. (Default until the dispatcher exists: the
// system-wide ids of the SYSTem: commands, in App/Services.cpp.)
int setRemoteMessage(scpi_t* context, int ch, enumRemoteMsgID msgid, double value);
// Queues KeyRemote for a channel 0 or 1 (1); any other channel: -1.
int scpiEXEAsyncToUI(scpi_t* context, int ch);
