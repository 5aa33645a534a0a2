// Menu descriptors: the constant records the front panel is built from.
//
// A parameter (CstMixParam) carries its data (DataInfo alternatives or a
// NumStrInfo choice) and 19 callbacks in a fixed order; a page
// (CstHorizontalMenu) a list of parameters and its own callbacks; a page list
// (CstHMenuList) the pages a side button opens; a vertical menu
// (CstVerticalMenu) its side buttons. Pages replace any slot with their own
// callback; the generic ones live in ParamStruct/ParamDouble.h,
// ParamStruct/ParamStr.h and App/HMenu.h. The mutable UI state the callbacks
// work on is GUIInfo (App/Menu.h).
#pragma once

#include "App/OptInfo.h"
#include "App/SysParam.h"
#include "App/TextTable.h"
#include "App/UiChar.h"
#include "App/Units.h"
#include "FPGA/ModeMap.h"

#include <cstdint>

struct GUIInfo;

// Descriptor flags; a descriptor has a type when all bits of it are set.
enum MenuType : uint32_t {
    MT_NULL = 0,
    MT_NormalParam = 0,
    MT_FullScreen = 1,   // draws the whole parameter area while entered
    MT_LargeParam = 2,   // wide row, value 100 px right of the name, Utility colours
    MT_ButtonSelf = 4,   // draws the six soft keys itself while entered
    MT_Lable = 8,
    MT_Str = 16,         // choice: pDataInfo is a NumStrInfo
    MT_Value = 32,       // number with one DataInfo
    MT_MulValue = 64,    // number with Total alternative DataInfo records
    MT_StrSelf = 20,
    MT_ValueSelf = 36,
    MT_MulValueSelf = 68,
    MT_Button = 128,     // side button
    MT_Menu = 256,
    MT_Picture = 512,    // while active, a picture fills the page (no status icons)
    MT_Top = 1u << 30,   // top-level page
};

inline bool IsMenuType(uint32_t menuType, uint32_t test) { return (menuType & test) == test; }

// Entry class of a number: bit 0 no decimal point, bit 1 no minus sign.
enum ParamType {
    IsDouble = 0,
    IsInt = 1,
    IsPlus = 2,
    IsPlusDouble = 2,
    IsPlusInt = 3,
    IshErro = 255,
};

struct MenuTEXT {
    int32_t name;   // TEXT_INDEX
    int32_t alias;
    int32_t help;
    uint32_t ico;   // wave-type icon (ePICS_INDEX)
};

// One option of a choice: the stored value and its label.
struct NumStr {
    int16_t ID;
    int16_t str;  // TEXT_INDEX
};

struct NumStrInfo {
    ParamType HType;
    UintType UType;
    MenuTEXT txt;
    uint16_t Total;
    const NumStr* hNumStr;
};

// One numeric alternative of a parameter.
struct DataInfo {
    ParamType HType;
    UintType UType;   // unit family
    MenuTEXT txt;
    double (*GetValue)(CH_ID ch);
    void (*SetValue)(CH_ID ch, double value);
    const double* Min;
    const double* Max;
    uint8_t Length;   // digits shown
    int8_t MinBit;    // decimal exponent of the lowest digit shown and edited
    int8_t MinStep;   // decimal exponent of the smallest knob step
};

struct CstMixParam;
typedef OPT_INFO (*MixOnKeyFn)(GUIInfo* ui);
typedef const MenuTEXT* (*MixMenuStrFn)(CH_ID ch, const CstMixParam* obj);
typedef void (*MixOnDrawParamFn)(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
typedef void (*MixDrawButtonsFn)(CH_ID ch, GUIInfo* ui, const CstMixParam* obj);
typedef void (*MixDrawIndicatorFn)(CH_ID ch, GUIInfo* ui);
typedef void (*MixInitFn)(CH_ID ch);
typedef void (*MixSetShowFlagFn)(CH_ID ch, GUIInfo* ui);
typedef double (*MixGetValueFn)(CH_ID ch, const CstMixParam* obj);
// active, cursor digit, out cursor position, out highlight length, separator
typedef const UI_CHAR* (*MixGetStrFn)(CH_ID ch, const CstMixParam* obj, int active, int cursor,
                                      int* cur, int* len, char separator);
typedef void (*MixSetValueFn)(CH_ID ch, const CstMixParam* obj, double value, int unit);
typedef double (*MixGetLimitFn)(CH_ID ch, const CstMixParam* obj);
typedef uint8_t (*MixGetLengthFn)(CH_ID ch, const CstMixParam* obj);
typedef int8_t (*MixGetBitFn)(CH_ID ch, const CstMixParam* obj);
typedef OPT_INFO (*MixValueCheckFn)(CH_ID ch, const CstMixParam* obj, double* value, int unit);
typedef uint8_t (*MixIndexFn)(CH_ID ch);
typedef void (*MixSetIndexFn)(CH_ID ch, uint8_t value);
typedef void (*MixModifyIndexFn)(CH_ID ch, const CstMixParam* obj, int relative, int value);

// One parameter of a page. The slot order is fixed.
struct CstMixParam {
    uint32_t menuType;
    uint32_t Total;           // DataInfo alternatives; 1 for plain values and choices
    const void* pDataInfo;    // DataInfo[Total] or NumStrInfo
    MixOnKeyFn OnKey;
    MixMenuStrFn MenuStr;
    MixOnDrawParamFn OnDrawParam;
    MixDrawButtonsFn onDrawButtons;
    MixDrawIndicatorFn DrawIndicator;
    MixInitFn Init;
    MixSetShowFlagFn SetShowFlag;
    MixGetValueFn GetValue;
    MixGetStrFn GetStr;
    MixSetValueFn SetValue;
    MixGetLimitFn GetMax;
    MixGetLimitFn GetMin;
    MixGetLengthFn GetLength;
    MixGetBitFn GetMinBit;
    MixGetBitFn GetMinStep;
    MixValueCheckFn ValueCheck;
    MixIndexFn Index;         // stored alternative (number) or option ID (choice)
    MixSetIndexFn SetIndex;
    MixModifyIndexFn ModifyIndex;
};

// The parameters of a page; pages whose list depends on settings rewrite it.
struct CstMixParams {
    uint8_t Total;
    const CstMixParam* const* hMixMenu;
};

typedef uint8_t* (*IndexHandleFn)(CH_ID ch);

struct CstHorizontalMenu;
struct CstHorizontalMenu {
    uint32_t menuType;
    MenuTEXT txt;          // help: the page's help text, ico: its wave icon
    uint32_t curMode;      // ParamModeBit of the page
    uint32_t allowMode;    // partner modes (carriers of a mode page)
    int32_t TipLimit;      // TEXT_INDEX shown when the carrier is refused
    CstMixParams* hMixParams;
    IndexHandleFn hHMIndex;  // byte of the selected parameter position
    void (*Init)(CH_ID ch, const CstHorizontalMenu* page);
    OPT_INFO (*OnKey)(GUIInfo* ui);
    void (*OnDraw)(GUIInfo* ui, int drawButtons);
    void (*OnDrawWave)(GUIInfo* ui, CH_ID ch);
    void (*UpdateMenu)(GUIInfo* ui);
    OPT_INFO (*Check)(CH_ID ch, const CstHorizontalMenu* page);
    OPT_INFO (*Execution)(CH_ID ch);
};

// Work mode of a page list entry nobody reads.
#define HML_WORK_UNKNOWN 0xFF
#define HML_WORK_MODES 8

struct CstHMenuList {
    uint32_t menuType;
    MenuTEXT txt;
    uint8_t baseWave;                  // BASE_WAVE
    uint8_t workModes[HML_WORK_MODES];  // WORK_MODE
    uint8_t Total;
    const CstHorizontalMenu* const* hhHMenuList;
    IndexHandleFn hHMLIndex;            // byte of the selected page position
};

struct CstVerticalButton {
    uint32_t menuType;   // MT_Button, or 0: empty (the first empty slot ends the buttons)
    MenuTEXT txt;
    uint16_t SubTotal;   // Utility buttons: parameter count of the page
    const CstHMenuList* MenuList;
};

#define VBUTTON_SLOTS 10

struct CstVerticalMenu {
    uint32_t menuType;
    MenuTEXT txt;
    CstVerticalButton VButton[VBUTTON_SLOTS];
    IndexHandleFn hIndex;  // byte of the selected button, 0..9
    void (*Init)();
    OPT_INFO (*OnKey)(GUIInfo* ui);
    void (*OnDraw)(GUIInfo* ui);
    void (*UpdateMenu)(GUIInfo* ui);
};
