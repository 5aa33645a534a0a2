// Numeric parameter entry: the generic CstMixParam slots of numeric
// parameters (keypad entry closed by a unit soft key, knob steps at a digit
// cursor moved by Left and Right, range check, the row and the unit soft
// keys), the alternative index of multi-value parameters and the keypad
// buffer. Runs under param_mutex; the drawing on the UI thread.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

// A load at or above this is high impedance: no dBm entry.
#define HIGH_IMPEDANCE_LOAD 1000000.0

// Generic slots.
OPT_INFO OnKeyMenuDouble(GUIInfo* ui);
const MenuTEXT* MenuStrParamGeneral(CH_ID ch, const CstMixParam* obj);
const MenuTEXT* MenuStrMixMenu(CH_ID ch, const CstMixParam* obj);
void OnDrawParamDouble(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void DrawButtonsDouble(CH_ID ch, GUIInfo* ui, const CstMixParam* obj);
void DrawIndicatorGeneral(CH_ID ch, GUIInfo* ui);
void InitGeneral(CH_ID ch);
void SetShowFlag(CH_ID ch, GUIInfo* ui);
double GetValueGeneral(CH_ID ch, const CstMixParam* obj);
const UI_CHAR* GetStrGeneral(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                             int* len, char separator);
void SetValueGeneral(CH_ID ch, const CstMixParam* obj, double value, int unit);
double GetMaxGeneral(CH_ID ch, const CstMixParam* obj);
double GetMinGeneral(CH_ID ch, const CstMixParam* obj);
uint8_t GetLengthGeneral(CH_ID ch, const CstMixParam* obj);
int8_t GetMinBitGeneral(CH_ID ch, const CstMixParam* obj);
int8_t GetMinStepGeneral(CH_ID ch, const CstMixParam* obj);
OPT_INFO ValueCheck(CH_ID ch, const CstMixParam* obj, double* value, int unit);
uint8_t GetIndexNull(CH_ID ch);
void SetIndexNull(CH_ID ch, uint8_t value);
uint8_t GetIndexTemp(CH_ID ch);
void SetIndexTemp(CH_ID ch, uint8_t value);
void ModifyIndexGeneral(CH_ID ch, const CstMixParam* obj, int relative, int value);

// Alternative (or option position) in use; an invalid stored byte is
// repaired to the first.
uint8_t GetMixParamIdex(CH_ID ch, const CstMixParam* obj);
uint8_t SetMixParamIdex(CH_ID ch, const CstMixParam* obj, uint8_t v);
const DataInfo* ThisDataInfo(CH_ID ch, const CstMixParam* obj);
ParamType ThisParamType(CH_ID ch, const CstMixParam* obj);
ParamType ActiveParamType(const GUIInfo* ui);

// Knob step of a parameter at the digit 10^Bit, stored through SetValue.
void ValueAdd(CH_ID ch, const CstMixParam* obj, int Bit, int step);
// Cursor move: step >= 0 one digit up (Left), < 0 one digit down (Right).
void AddSelectBit(GUIInfo* ui, CH_ID ch, const CstMixParam* obj, int step);
// The same on a value row.
void AddSelectBitInfo(GUIInfo* ui, const DataInfo* d, int step);

// Stores a keypad entry closed with unit row u through the item's check
// (the out-of-range tip when it clamps); returns the check's result.
OPT_INFO StoreEntry(CH_ID ch, const CstMixParam* obj, const UnitStruct& u, double typed);

// Unit table offered for a parameter's entry (dBm hidden at high impedance);
// returns the number of units.
int EntryUnits(CH_ID ch, const CstMixParam* obj, const UnitStruct** pU, bool* dbmHidden);
// The unit soft keys of an entry (the pressed one bright) and "Cancel" on F6.
void DrawUnitButtons(GUIInfo* ui, const UnitStruct* pU, int size, bool dbmHidden);

// Keypad buffer.
bool IsInputing(const GUIInfo* ui);
void SetInputing(GUIInfo* ui, int v);
bool InputCharFilter(ParamType type, char c);
int FindChar(const char* text, char c);
void FillCharBuff(char* buff, char c, int size);
void AppendCharToBuff(char* buff, char c, int size);
void DeleteCharToBuff(char* buff);

