// The menu tree: the nine vertical menus, their side buttons and the page
// lists. The pages themselves are defined by their own modules.
#include "App/MenuTree.h"

#include "App/HMenu.h"
#include "App/ParamAccess.h"
#include "App/VMenu.h"

// Builds the constant menu data: macros shape the text, button and list records, arrays of page
// pointers give the lists their pages, and the menu table ties buttons to lists. Apart from two
// empty callbacks nothing here runs. A selection is kept outside the tables, in a byte reached
// through the accessor stored in each list and menu. That byte holds a position, so reordering an
// array changes the meaning of values already kept, and lists that share an accessor must agree in
// order.
void InitVMenu() {}
void UpdateMenuVMenu(GUIInfo*) {}

// Token pasting builds three text identifiers from one stem: TXT(Wave) gives TI_Wave_Name,
// TI_Wave_Alias and TI_Wave_Help. A new stem compiles only when all three exist.
#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}
#define NO_TXT {TI_NULL, TI_NULL, TI_NULL, 0}
// Every list carries an unknown base wave and {unknown, then base mode x 7}.
#define LIST_MODES BASE_Unknown, {HML_WORK_UNKNOWN, WM_Base, WM_Base, WM_Base, WM_Base, WM_Base, WM_Base, WM_Base}
// Needs a real array, not a pointer, and narrows the count to a byte, so a list can have at most
// 255 pages.
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))

// The carrier lists below repeat the start of this order because Hand_BaseWave and Hand_ModCarrier
// return the same byte, BaseWaveIndex. Index 3 is therefore Pulse in all four lists; a wave
// inserted before the end here has to be inserted there too.
static const CstHorizontalMenu* const BaseWaveList[] = {
    &stPT_HM_Sine, &stPT_HM_Square, &stPT_HM_Ramp,     &stPT_HM_Pulse, &stPT_HM_Arb,
    &stPT_HM_Noise, &stPT_HM_Harmonic, &stPT_HM_Exp, &stPT_HM_DC,
};
static const CstHorizontalMenu* const ModList[] = {
    &stPT_AM,   &stPT_FM,   &stPT_PM,  &stPT_ASK,   &stPT_FSK, &stPT_PSK, &stPT_BPSK,
    &stPT_QPSK, &stPT_OSK, &stPT_SUM, &stPT_DSBAM, &stPT_QAM, &stPT_PWM,
};
static const CstHorizontalMenu* const SweepList[] = {&stPT_SweepLinear, &stPT_SweepLog};
static const CstHorizontalMenu* const BusrtList[] = {&stPT_BstNCycle, &stPT_BstInfinite,
                                                     &stPT_BstGated};
static const CstHorizontalMenu* const ModCarrierWaveList[] = {
    &stPT_HM_Sine, &stPT_HM_Square, &stPT_HM_Ramp, &stPT_HM_Pulse, &stPT_HM_Arb, &stPT_HM_Noise,
};
static const CstHorizontalMenu* const SweepCarrierWaveList[] = {
    &stPT_HM_Sine, &stPT_HM_Square, &stPT_HM_Ramp, &stPT_HM_Pulse, &stPT_HM_Arb,
};
static const CstHorizontalMenu* const BstCarrierWaveList[] = {
    &stPT_HM_Sine, &stPT_HM_Square, &stPT_HM_Ramp, &stPT_HM_Pulse, &stPT_HM_Arb, &stPT_HM_Noise,
};
static const CstHorizontalMenu* const UtilityList[] = {
    &stPT_HM_Ch1Setting, &stPT_HM_Ch2Setting, &stPT_HM_ChCoupling,
    &stPT_HM_Counter,    &stPT_HM_ConfigLAN,  &stPT_HM_System,
};

const CstHMenuList stPT_HM_BaseWave = {MT_NULL, TXT(BaseWave), LIST_MODES, COUNT(BaseWaveList),
                                       BaseWaveList, Hand_BaseWave};
const CstHMenuList stPT_Mod = {MT_NULL, TXT(Mod), LIST_MODES, COUNT(ModList), ModList,
                               Hand_ModType};
const CstHMenuList stPT_Sweep = {MT_NULL, TXT(Sweep), LIST_MODES, COUNT(SweepList), SweepList,
                                 Hand_SwpType};
const CstHMenuList stPT_Busrt = {MT_NULL, TXT(Burst), LIST_MODES, COUNT(BusrtList), BusrtList,
                                 Hand_BstType};
const CstHMenuList stPT_ModCarrierWave = {MT_NULL, TXT(BaseWave), LIST_MODES,
                                          COUNT(ModCarrierWaveList), ModCarrierWaveList,
                                          Hand_ModCarrier};
const CstHMenuList stPT_SweepCarrierWave = {MT_NULL, TXT(BaseWave), LIST_MODES,
                                            COUNT(SweepCarrierWaveList), SweepCarrierWaveList,
                                            Hand_ModCarrier};
const CstHMenuList stPT_BstCarrierWave = {MT_NULL, TXT(BaseWave), LIST_MODES,
                                          COUNT(BstCarrierWaveList), BstCarrierWaveList,
                                          Hand_ModCarrier};
// The list and the Utility menu both select through RP_Utility, so these six pages must stand in
// the order of that menu's six buttons: index 3 is the Counter button and the Counter page.
const CstHMenuList stPT_Utility = {MT_NULL, TXT(Utility), LIST_MODES, COUNT(UtilityList),
                                   UtilityList, RP_Utility};

#define BUTTON(stem, list) {MT_Button, TXT(stem), 0, &list}
#define UBUTTON(stem, n) {MT_Button, TXT(stem), n, &stPT_Utility}
// Fills the unused ones of the ten button slots. Its list pointer is null, so a reader has to
// check before following it.
#define NO_BUTTON {MT_NULL, NO_TXT, 0, nullptr}
// Expands to two buttons on the same list, so it takes up two of the ten slots.
#define TYPE_PARAM(list) BUTTON(Type, list), BUTTON(Param, list)

// Entries stand in VM_ID order, as the enum value is the index: 2 is Mod and 3 its carrier menu.
// Too few entries would still compile and leave zeroed ones at the end. The first menu selects
// through Hand_WorkMode, so its button position is the channel's work mode, while the Wave menu
// and the three carrier menus share the iMenuBase byte.
const CstVerticalMenu VM_MainMenu[VM_COUNT] = {
    {MT_Menu, NO_TXT,
     {BUTTON(Wave, stPT_HM_BaseWave), BUTTON(Mod, stPT_Mod), BUTTON(Sweep, stPT_Sweep),
      BUTTON(Burst, stPT_Busrt), NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON},
     Hand_WorkMode, InitVMenu, OnKeyVMenuMain, OnDrawVMenuMain, UpdateMenuVMenu},
    {MT_Menu, TXT(Wave),
     {TYPE_PARAM(stPT_HM_BaseWave), NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON,
      NO_BUTTON, NO_BUTTON, NO_BUTTON},
     RP_MenuStatusBase, InitVMenu, OnKeyVMenuBase, OnDrawVMenuBase, UpdateMenuVMenu},
    {MT_Menu, TXT(Mod),
     {TYPE_PARAM(stPT_Mod), BUTTON(Carrier, stPT_ModCarrierWave), NO_BUTTON, NO_BUTTON,
      NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON},
     RP_MenuStatusMod, InitVMenu, OnKeyVMod, OnDrawVMenuBase, UpdateMenuVMenu},
    {MT_Menu, TXT(Carrier),
     {TYPE_PARAM(stPT_ModCarrierWave), BUTTON(Return, stPT_ModCarrierWave), NO_BUTTON,
      NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON},
     RP_MenuStatusBase, InitVMenu, OnKeyVModCarrier, OnDrawVMenuBase, UpdateMenuVMenu},
    {MT_Menu, TXT(Sweep),
     {TYPE_PARAM(stPT_Sweep), BUTTON(Carrier, stPT_SweepCarrierWave), NO_BUTTON, NO_BUTTON,
      NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON},
     RP_MenuStatusSweep, InitVMenu, OnKeyVMod, OnDrawVMenuBase, UpdateMenuVMenu},
    {MT_Menu, TXT(Carrier),
     {TYPE_PARAM(stPT_SweepCarrierWave), BUTTON(Return, stPT_SweepCarrierWave), NO_BUTTON,
      NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON},
     RP_MenuStatusBase, InitVMenu, OnKeyVModCarrier, OnDrawVMenuBase, UpdateMenuVMenu},
    {MT_Menu, TXT(Burst),
     {TYPE_PARAM(stPT_Busrt), BUTTON(Carrier, stPT_BstCarrierWave), NO_BUTTON, NO_BUTTON,
      NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON},
     RP_BurstMenu, InitVMenu, OnKeyVMod, OnDrawVMenuBase, UpdateMenuVMenu},
    {MT_Menu, TXT(Carrier),
     {TYPE_PARAM(stPT_BstCarrierWave), BUTTON(Return, stPT_BstCarrierWave), NO_BUTTON,
      NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON, NO_BUTTON},
     RP_MenuStatusBase, InitVMenu, OnKeyVModCarrier, OnDrawVMenuBase, UpdateMenuVMenu},
    {MT_Menu, TXT(Utility),
     {UBUTTON(Ch1Setting, 7), UBUTTON(Ch2Setting, 7), UBUTTON(ChannelCoupling, 4),
      UBUTTON(Counter, 3), UBUTTON(LANConfig, 4), UBUTTON(System, 13), NO_BUTTON, NO_BUTTON,
      NO_BUTTON, NO_BUTTON},
     RP_Utility, InitVMenu, OnKeyVUtility, OnDrawVMenuUtility, UpdateMenuVMenu},
};
