// Numeric parameter entry: the generic CstMixParam slots of numeric
// parameters (keypad entry closed by a unit soft key, knob steps at a digit
// cursor moved by Left and Right, range check, the row and the unit soft
// keys), the alternative index of multi-value parameters, the keypad buffer
// and the start of every entry item's key handler (numbers, the harmonic
// mask, the expression editor, choices) with the end of a typed entry. Runs
// under param_mutex; the drawing on the UI thread.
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

// An item's keypad entry: the keys that type, the buffer's form and how the
// typed text becomes the value.
struct EntryForm {
    char lastDigit;     // the digit keys '0' ... lastDigit type
    bool signAndPoint;  // the sign and point keys type too
    bool signSlot;      // the buffer starts with the sign slot ' '
    int size;           // the buffer's room, its terminator included
    double (*read)(const char* typed);
    // The cursor digit once the value is stored.
    int (*cursor)(CH_ID ch, const CstMixParam* obj);
};
// A number: digits, sign and point after the sign slot, read by strtod.
extern const EntryForm NumberEntry;

// The key an entry item's handler is given.
struct EntryKey {
    const CstMixParam* obj;  // the active item
    CH_ID ch;
    uint32_t code;           // the key word's low byte
    bool entering;           // an entry (or an open choice list) in progress
};
// Opens an empty entry.
void OpenEntry(GUIInfo* ui, const EntryForm& form);
enum EntryKeyKind { EntryNoItem, EntryTyped, EntryOtherKey };
// The start of every entry item's key handler: reads the key into *k. A key
// that types in `form` (none without a form) opens an entry when none is in
// progress, the buffer cleared, and appends its character when the item's
// type takes it and the buffer has room.
EntryKeyKind TakeEntryKey(GUIInfo* ui, const EntryForm* form, EntryKey* k);
// Ends an entry with the unit of soft key `unitKey` (OK: the first unit;
// F5 is refused where dBm is not offered, the entry staying open); a key past
// the units stores nothing. Returns the check's result.
OPT_INFO EndEntry(GUIInfo* ui, const EntryKey& k, const EntryForm& form, int unitKey);
// Run after the apply step of the key that ended an entry: when the page
// checks changed the value stored (a limit that depends on other settings),
// the out-of-range tip shows (once) and the cursor follows the value held.
void EntryHeldAfterApply(GUIInfo* ui);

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

