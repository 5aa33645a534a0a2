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

UTILITY_PAGE(stPT_HM_Ch1Setting, Ch1Setting, RP_HMenuSelCH1);
UTILITY_PAGE(stPT_HM_Ch2Setting, Ch2Setting, RP_HMenuSelCH2);
UTILITY_PAGE(stPT_HM_ChCoupling, ChannelCoupling, RP_HMenuSel);
UTILITY_PAGE(stPT_HM_Counter, Counter, RP_HMenuSel);
UTILITY_PAGE(stPT_HM_ConfigLAN, LANConfig, RP_HMenuSel);
UTILITY_PAGE(stPT_HM_System, System, RP_HMenuSel);
