// The menu tree: nine vertical menus with their side buttons, the page lists
// the buttons open, and the pages of those lists. Constant for the life of
// the program; every selection lives in an index byte (App/Menu.h).
#pragma once

#include "ParamStruct/MenuTypes.h"

enum VM_ID {
    VM_MAIN = 0,
    VM_BASE_WAVE = 1,
    VM_MOD_MENU = 2,
    VM_MOD_CARRIER = 3,
    VM_SWEEP_MENU = 4,
    VM_SWEEP_CARRIER = 5,
    VM_BURST_MENU = 6,
    VM_BURST_CARRIER = 7,
    VM_UTILITY = 8,
    VM_COUNT = 9,
};

extern const CstVerticalMenu VM_MainMenu[VM_COUNT];

// Page lists.
extern const CstHMenuList stPT_HM_BaseWave;
extern const CstHMenuList stPT_Mod;
extern const CstHMenuList stPT_Sweep;
extern const CstHMenuList stPT_Busrt;
extern const CstHMenuList stPT_ModCarrierWave;
extern const CstHMenuList stPT_SweepCarrierWave;
extern const CstHMenuList stPT_BstCarrierWave;
extern const CstHMenuList stPT_Utility;

// Pages.
extern const CstHorizontalMenu stPT_HM_Sine, stPT_HM_Square, stPT_HM_Ramp, stPT_HM_Pulse,
    stPT_HM_Arb, stPT_HM_Noise, stPT_HM_Harmonic, stPT_HM_Exp, stPT_HM_DC;
extern const CstHorizontalMenu stPT_AM, stPT_FM, stPT_PM, stPT_ASK, stPT_FSK, stPT_PSK, stPT_BPSK,
    stPT_QPSK, stPT_OSK, stPT_SUM, stPT_DSBAM, stPT_QAM, stPT_PWM;
extern const CstHorizontalMenu stPT_SweepLinear, stPT_SweepLog;
extern const CstHorizontalMenu stPT_BstNCycle, stPT_BstInfinite, stPT_BstGated;
extern const CstHorizontalMenu stPT_HM_Ch1Setting, stPT_HM_Ch2Setting, stPT_HM_ChCoupling,
    stPT_HM_Counter, stPT_HM_ConfigLAN, stPT_HM_System;

// Callbacks of the vertical menus that do nothing.
void InitVMenu();
void UpdateMenuVMenu(GUIInfo* ui);
