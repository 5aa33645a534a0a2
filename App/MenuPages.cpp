// Pages of the menu tree whose own modules have not been written yet: each
// carries its title, mode bits, limit tip and index byte, an empty parameter
// list and the generic callbacks. A page module that is written takes its
// record out of this file.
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

#define UTILITY_PAGE(name, stem, index) \
    PAGE(name, PAGE_TXT(stem, 0), ePMB_NONE, ePMB_NONE, TI_NULL, index, OnDrawMaxHMenus)

UTILITY_PAGE(stPT_HM_Counter, Counter, RP_HMenuSel);
UTILITY_PAGE(stPT_HM_ConfigLAN, LANConfig, RP_HMenuSel);
UTILITY_PAGE(stPT_HM_System, System, RP_HMenuSel);
