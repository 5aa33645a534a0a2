// Pages of the menu tree whose own modules have not been written yet: each
// carries its title, mode bits, limit tip and index byte, an empty parameter
// list and the generic callbacks. A page module that is written takes its
// record out of this file (the base-wave pages: BaseWave/BaseWavePages.cpp).
#include "App/HMenu.h"
#include "App/Image.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"

#define PAGE_TXT(stem, ico) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, ico}

#define PAGE(name, txt, cur, allow, tip, index, onDraw)                                        \
    static CstMixParams name##Params = {0, nullptr};                                           \
    const CstHorizontalMenu name = {MT_Top,       txt,          cur,         allow,            \
                                    tip,          &name##Params, index,      InitHMenus,       \
                                    OnKeyHMenus,  onDraw,       OnDrawWaveNull, UpdateHMenus,  \
                                    CheckHMenus,  ExeNull}

#define BASE_PAGE(name, stem, ico, cur, allow) \
    PAGE(name, PAGE_TXT(stem, ico), cur, allow, TI_MOD_Limit_Sine, RP_HMenuSel, OnDrawHMenus)
#define MODE_PAGE(name, stem, cur, allow, tip) \
    PAGE(name, PAGE_TXT(stem, 0), cur, allow, tip, RP_HMenuSel, OnDrawHMenus)
#define UTILITY_PAGE(name, stem, index) \
    PAGE(name, PAGE_TXT(stem, 0), ePMB_NONE, ePMB_NONE, TI_NULL, index, OnDrawMaxHMenus)

// Carriers accepted by the modulation and sweep pages: Sine, Square, Ramp, Arb.
#define CARRIER_SSRA (ePMB_B_Sine | ePMB_B_Square | ePMB_B_Ramp | ePMB_B_Arb)

BASE_PAGE(stPT_HM_Harmonic, Harmonic, PICS_Hmnc, ePMB_B_Harmonic, 0x807E00);
BASE_PAGE(stPT_HM_Exp, Exp, PICS_Func, ePMB_B_Exp, 0x807E00);

MODE_PAGE(stPT_AM, AM, ePMB_M_AM, CARRIER_SSRA, TI_MOD_Limit_AM);
MODE_PAGE(stPT_FM, FM, ePMB_M_FM, CARRIER_SSRA, TI_MOD_Limit_FM);
MODE_PAGE(stPT_PM, PM, ePMB_M_PM, CARRIER_SSRA, TI_MOD_Limit_PM);
MODE_PAGE(stPT_ASK, ASK, ePMB_M_ASK, CARRIER_SSRA, TI_MOD_Limit_ASK);
MODE_PAGE(stPT_FSK, FSK, ePMB_M_FSK, CARRIER_SSRA, TI_MOD_Limit_FSK);
MODE_PAGE(stPT_PSK, PSK, ePMB_M_PSK, CARRIER_SSRA, TI_MOD_Limit_PSK);
MODE_PAGE(stPT_BPSK, BPSK, ePMB_M_BPSK, CARRIER_SSRA, TI_MOD_Limit_PSK);
MODE_PAGE(stPT_QPSK, QPSK, ePMB_M_QPSK, CARRIER_SSRA, TI_MOD_Limit_PSK);
MODE_PAGE(stPT_OSK, OSK, ePMB_M_OSK, ePMB_B_Sine, TI_MOD_Limit_OSK);
MODE_PAGE(stPT_SUM, SUM, ePMB_M_SUM, CARRIER_SSRA, TI_MOD_Limit_AM);
MODE_PAGE(stPT_DSBAM, DSBAM, ePMB_M_DSBAM, CARRIER_SSRA, TI_MOD_Limit_AM);
MODE_PAGE(stPT_QAM, QAM, ePMB_M_QAM, ePMB_B_Sine, TI_MOD_Limit_QAM);
MODE_PAGE(stPT_PWM, PWM, ePMB_M_PWM, ePMB_B_Pulse, TI_MOD_Limit_PWM);

MODE_PAGE(stPT_SweepLinear, SweepLine, ePMB_M_Sweep, CARRIER_SSRA, TI_MOD_Limit_Sweep);
MODE_PAGE(stPT_SweepLog, SweepLog, ePMB_M_Sweep, CARRIER_SSRA, TI_MOD_Limit_Sweep);

MODE_PAGE(stPT_BstNCycle, BurstNCyc, ePMb_M_BURST, CARRIER_SSRA | ePMB_B_Pulse,
          TI_MOD_Limit_Burst);
MODE_PAGE(stPT_BstInfinite, BurstInfinite, ePMb_M_BURST, CARRIER_SSRA | ePMB_B_Pulse,
          TI_MOD_Limit_Burst);
MODE_PAGE(stPT_BstGated, BurstGated, ePMb_M_BURST, CARRIER_SSRA | ePMB_B_Pulse | ePMB_B_Noise,
          TI_MOD_Limit_Burst);

UTILITY_PAGE(stPT_HM_Ch1Setting, Ch1Setting, RP_HMenuSelCH1);
UTILITY_PAGE(stPT_HM_Ch2Setting, Ch2Setting, RP_HMenuSelCH2);
UTILITY_PAGE(stPT_HM_ChCoupling, ChannelCoupling, RP_HMenuSel);
