// Numeric parameter entry: generic slots, keypad entry and the knob cursor.
#include "ParamStruct/ParamDouble.h"

#include "App/Chrome.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/ParamAccess.h"
#include "App/SoftKeys.h"
#include "App/Text.h"
#include "LCD/Layout.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamRow.h"
#include "ParamStruct/ParamStr.h"
#include "platform/PowerUpRegistry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Characters of the keypad buffer shown while entering.
#define INPUT_SHOWN 12

// Turns keys and knob steps into stored parameter values and draws the result. A typing key passes
// through TakeEntryKey into ui->InputBuff; a unit key or OK then leads through EndEntry,
// StoreEntry and the item's ValueCheck slot to SetValue. EndEntry leaves a record in s_stored,
// which EntryHeldAfterApply consumes after the apply step, so the two must run in that order.
// Outside an entry, Up and Down step the value at ui->SelectBit, and Left and Right move that
// digit. The General functions get their limits and digits from the DataInfo row that ThisDataInfo
// picks.
static const DataInfo* FirstDataInfo(const CstMixParam* obj)
{
    return obj ? static_cast<const DataInfo*>(obj->pDataInfo) : nullptr;
}

// Picks the row of the alternative in use for an MT_MulValue item that is not also MT_Value; other
// items get the first row. A stored index past the end is clamped for this call without being
// written back: with Total 2 and a stored 5, row 1 is returned. The result is null when the item
// or its rows are null, which callers test.
const DataInfo* ThisDataInfo(CH_ID ch, const CstMixParam* obj)
{
    const DataInfo* d = FirstDataInfo(obj);
    if (!d || !IsMenuType(obj->menuType, MT_MulValue) || IsMenuType(obj->menuType, MT_Value) ||
        obj->Total <= 1 || !obj->Index)
        return d;
    uint32_t i = obj->Index(ch);
    // Total is above 1 here, so Total - 1 cannot wrap.
    if (i > obj->Total - 1)
        i = obj->Total - 1;
    return d + i;
}

ParamType ThisParamType(CH_ID ch, const CstMixParam* obj)
{
    if (!obj || !obj->pDataInfo)
        return IshErro;
    // The type must be tested before pDataInfo is used: an MT_Str item reads it through NumStrOf,
    // the others as DataInfo rows.
    if (IsMenuType(obj->menuType, MT_Str))
        return NumStrOf(obj)->HType;
    return ThisDataInfo(ch, obj)->HType;
}

ParamType ActiveParamType(const GUIInfo* ui) { return ThisParamType(ui->ch, ActiveMenu(ui)); }

// Reading can also write: a stored byte that matches nothing is replaced through SetIndex. For
// MT_Str the byte is an option ID and the result is its position; otherwise the byte is the
// position itself.
uint8_t GetMixParamIdex(CH_ID ch, const CstMixParam* obj)
{
    if (!obj || !obj->Index)
        return 0;
    const uint8_t stored = obj->Index(ch);
    if (IsMenuType(obj->menuType, MT_Str)) {
        const NumStrInfo* s = NumStrOf(obj);
        // With option IDs 3, 7 and 9, a stored 7 returns position 1.
        for (int i = 0; s && i < s->Total; ++i)
            if (s->hNumStr[i].ID == stored)
                return static_cast<uint8_t>(i);
        // No option holds the stored ID: the first option is taken.
        if (obj->SetIndex)
            obj->SetIndex(ch, s && s->Total ? static_cast<uint8_t>(s->hNumStr[0].ID) : 0);
        return 0;
    }
    if (stored < obj->Total)
        return stored;
    if (obj->SetIndex)
        obj->SetIndex(ch, 0);
    return 0;
}

uint8_t SetMixParamIdex(CH_ID ch, const CstMixParam* obj, uint8_t v)
{
    if (obj && obj->SetIndex)
        obj->SetIndex(ch, v < obj->Total ? v : 0);
    return v;
}

const MenuTEXT* MenuStrParamGeneral(CH_ID, const CstMixParam* obj)
{
    if (!obj || !obj->pDataInfo)
        return nullptr;
    if (IsMenuType(obj->menuType, MT_Str))
        return &NumStrOf(obj)->txt;
    return &FirstDataInfo(obj)->txt;
}

// Unlike MenuStrParamGeneral, the title follows the alternative in use, and looking it up may
// repair the stored index through GetMixParamIdex.
const MenuTEXT* MenuStrMixMenu(CH_ID ch, const CstMixParam* obj)
{
    if (!obj || !obj->pDataInfo)
        return nullptr;
    if (IsMenuType(obj->menuType, MT_Str))
        return &NumStrOf(obj)->txt;
    const DataInfo* d = FirstDataInfo(obj);
    return obj->Total > 1 ? &d[GetMixParamIdex(ch, obj)].txt : &d->txt;
}

void DrawIndicatorGeneral(CH_ID, GUIInfo*) {}
void InitGeneral(CH_ID) {}

void SetShowFlag(CH_ID, GUIInfo* ui)
{
    const CstHorizontalMenu* page = ui->pMenu ? ui->pMenu->hHMenu : nullptr;
    ui->MenuShowFlag = 0;
    if (page && IsMenuType(page->menuType, MT_Menu) && page->hMixParams) {
        const int n = page->hMixParams->Total;
        // One bit per item, from bit 0: 5 items give 0x1F. From 32 items on the mask is written
        // out, since shifting a 32-bit value by 32 is undefined.
        ui->MenuShowFlag = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    }
}

double GetValueGeneral(CH_ID ch, const CstMixParam* obj)
{
    const DataInfo* d = ThisDataInfo(ch, obj);
    return d && d->GetValue ? d->GetValue(ch) : 0;
}

const UI_CHAR* GetStrGeneral(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                             int* len, char separator)
{
    const DataInfo* d = FirstDataInfo(obj);
    // FirstDataInfo returns null for a null obj as well, so obj can be dereferenced after this
    // test.
    if (!d)
        return U"";
    return ToStr(obj->GetValue(ch, obj), d->UType, d->Length, d->MinBit, active, cursor, cur, len,
                 separator);
}

// Stored through the alternative in use, so that a period entry is stored as
// a period.
void SetValueGeneral(CH_ID ch, const CstMixParam* obj, double value, int)
{
    const DataInfo* d = ThisDataInfo(ch, obj);
    if (!d || !d->SetValue)
        return;
    // An exact comparison: a value equal to the one held does not reach the setter, so callers may
    // store unconditionally.
    if (d->GetValue && d->GetValue(ch) == value)
        return;
    d->SetValue(ch, value);
}

// The limit is read through a pointer at each call, so a limit that moves with other settings
// takes effect at once. A missing row or limit reads as 0.
double GetMaxGeneral(CH_ID ch, const CstMixParam* obj)
{
    const DataInfo* d = ThisDataInfo(ch, obj);
    return d && d->Max ? *d->Max : 0;
}

double GetMinGeneral(CH_ID ch, const CstMixParam* obj)
{
    const DataInfo* d = ThisDataInfo(ch, obj);
    return d && d->Min ? *d->Min : 0;
}

uint8_t GetLengthGeneral(CH_ID ch, const CstMixParam* obj)
{
    const DataInfo* d = ThisDataInfo(ch, obj);
    return d ? d->Length : 0;
}

int8_t GetMinBitGeneral(CH_ID ch, const CstMixParam* obj)
{
    const DataInfo* d = ThisDataInfo(ch, obj);
    return d ? d->MinBit : 0;
}

int8_t GetMinStepGeneral(CH_ID ch, const CstMixParam* obj)
{
    const DataInfo* d = ThisDataInfo(ch, obj);
    return d ? d->MinStep : 0;
}

OPT_INFO ValueCheck(CH_ID ch, const CstMixParam* obj, double* value, int unit)
{
    if (!obj || !value)
        return OptNullPointer;
    const double min = obj->GetMin(ch, obj);
    const double max = obj->GetMax(ch, obj);
    const double u = POWER64(obj->GetMinBit(ch, obj));
    if (*value < min) {
        const bool nearly = min - *value < u;
        *value = min;
        if (nearly)
            obj->SetValue(ch, obj, min, unit);
        return OptOutOfRange;
    }
    if (*value > max) {
        const bool nearly = *value - max < u;
        *value = max;
        if (nearly)
            obj->SetValue(ch, obj, max, unit);
        return OptOutOfRange;
    }
    return OptOK;
}

uint8_t GetIndexNull(CH_ID) { return 0; }
void SetIndexNull(CH_ID, uint8_t) {}
uint8_t GetIndexTemp(CH_ID ch) { return *RP_Temp(ch); }
void SetIndexTemp(CH_ID ch, uint8_t value) { SetIndex(RP_Temp(ch), value); }

void ModifyIndexGeneral(CH_ID ch, const CstMixParam* obj, int relative, int value)
{
    if (!obj || obj->Total == 0 || !obj->SetIndex)
        return;
    // A single alternative has nothing to choose from, so any request settles on index 0.
    if (obj->Total == 1) {
        obj->SetIndex(ch, 0);
        return;
    }
    const int total = static_cast<int>(obj->Total);
    if (relative) {
        // The remainder keeps the sign of the dividend, hence the correction below: with 4
        // alternatives, index 0 and value -1 give -1, then 3.
        int i = (GetMixParamIdex(ch, obj) + value) % total;
        if (i < 0)
            i += total;
        obj->SetIndex(ch, static_cast<uint8_t>(i));
    } else {
        // An absolute index is stored without a range test; the caller must pass a valid one.
        obj->SetIndex(ch, static_cast<uint8_t>(value));
    }
}

// Steps a local copy, then stores it even when the step was refused; with SetValueGeneral in the
// slot, an unchanged value goes no further.
void ValueAdd(CH_ID ch, const CstMixParam* obj, int Bit, int step)
{
    double v = obj->GetValue(ch, obj);
    AddF64Data(&v, obj->GetMax(ch, obj), obj->GetMin(ch, obj), obj->GetMinStep(ch, obj), Bit, step);
    obj->SetValue(ch, obj, v, UintDefault);
}

void AddSelectBit(GUIInfo* ui, CH_ID ch, const CstMixParam* obj, int step)
{
    AddSelectBitInfo(ui, ThisDataInfo(ch, obj), step);
}

// Cursor positions run from the digits down to MinBit - 1, which stands for the unit: ToStr
// highlights the unit text there.
void AddSelectBitInfo(GUIInfo* ui, const DataInfo* d, int step)
{
    if (!d)
        return;
    const int minBit = d->MinBit;
    const double max = d->Max ? *d->Max : 0;
    if (step >= 0) {
        if (ui->SelectBit < minBit - 1)
            ui->SelectBit = minBit - 1;
        else if (POWER64(ui->SelectBit + 1) <= max)
            ++ui->SelectBit;
    } else {
        // A cursor above the maximum's leading digit first drops onto that digit instead of moving
        // one place.
        if (max < POWER64(ui->SelectBit))
            ui->SelectBit = GetMaxBit(max);
        else if (ui->SelectBit < minBit - 1)
            ui->SelectBit = minBit - 1;
        else
            --ui->SelectBit;
    }
}

static bool IsAmplitudeUnit(int uType)
{
    return uType == UintAmpVpp || uType == UintAmpVDbm || uType == UintAmpVrms;
}

// The dBm row is hidden by shortening the count by one, so it has to be the last row of an
// amplitude table; *pU still points at the whole table. A return of 0 means no row may be read,
// and *pU may then be null.
int EntryUnits(CH_ID ch, const CstMixParam* obj, const UnitStruct** pU, bool* dbmHidden)
{
    int size = 0;
    *pU = nullptr;
    *dbmHidden = false;
    const DataInfo* d = ThisDataInfo(ch, obj);
    if (!d || !GetUintStruct(pU, &size, d->UType))
        return 0;
    if (IsAmplitudeUnit(d->UType) && GetChLoad(ch) >= HIGH_IMPEDANCE_LOAD) {
        *dbmHidden = true;
        --size;
    }
    return size;
}

// Stores a keypad entry closed with unit row u through the item's check (the
// out-of-range tip when it clamps); returns the check's result.
static OPT_INFO StoreEntry(CH_ID ch, const CstMixParam* obj, const UnitStruct& u, double typed)
{
    // Converted before the check, so the limits are compared with the value in the parameter's own
    // scale and not with the digits typed.
    double value = UnitEntryValue(u, typed);
    const OPT_INFO r = obj->ValueCheck(ch, obj, &value, u.Type);
    if (r != OptOK)
        SetTip(TI_Err_OutOfRange);
    // Runs after a failed check too: the value has been clamped by then, so an entry out of range
    // stores the limit.
    obj->SetValue(ch, obj, value, u.Type);
    return r;
}

static double ReadNumber(const char* typed) { return std::strtod(typed, nullptr); }

static int LeadingDigitOfValue(CH_ID ch, const CstMixParam* obj)
{
    return GetMaxBit(obj->GetValue(ch, obj));
}

const EntryForm NumberEntry = {/*lastDigit*/ '9', /*signAndPoint*/ true, /*signSlot*/ true,
                               /*size*/ InputBuffSize, /*read*/ ReadNumber, /*cursor*/ LeadingDigitOfValue};

static bool Types(const EntryForm& form, uint32_t code)
{
    // Digit key codes are compared with a character and later appended as one, so a form can
    // narrow its digits just by lowering lastDigit.
    if (code >= Key0 && code <= static_cast<uint32_t>(form.lastDigit))
        return true;
    return form.signAndPoint && (code == KeySymbol || code == KeyDot);
}

void OpenEntry(GUIInfo* ui, const EntryForm& form)
{
    FillCharBuff(ui->InputBuff, 0, InputBuffSize);
    // The first place is reserved because AppendCharToBuff writes the sign into buff[0]; without
    // the slot a sign would overwrite the first digit.
    if (form.signSlot)
        AppendCharToBuff(ui->InputBuff, ' ', InputBuffSize);
    SetInputing(ui, 1);
}

EntryKeyKind TakeEntryKey(GUIInfo* ui, const EntryForm* form, EntryKey* k)
{
    k->obj = ActiveMenu(ui);
    k->ch = ui->ch;
    k->code = ui->key & 0xFF;
    // Taken before OpenEntry runs, so it tells whether an entry was in progress before this key.
    k->entering = IsInputing(ui);
    if (!k->obj)
        return EntryNoItem;
    if (!form || !Types(*form, k->code))
        return EntryOtherKey;
    if (!k->entering)
        OpenEntry(ui, *form);
    const char c = static_cast<char>(k->code);
    // A character the filter refuses still counts as typed: a point on an integer item opens an
    // entry and appends nothing.
    if (InputCharFilter(ThisParamType(k->ch, k->obj), c))
        AppendCharToBuff(ui->InputBuff, c, form->size);
    return EntryTyped;
}

// The entry the key being handled stored, until its apply step has run.
static struct {
    // Null when no stored entry is waiting.
    const CstMixParam* obj;
    CH_ID ch;
    // The value read back after the store, which may differ from the one typed.
    double value;
    // The out-of-range tip has already been shown for this entry.
    bool tipped;
    // Kept as a pointer, so the form given to EndEntry must outlive the apply step.
    const EntryForm* form;
} s_stored;

static void StoredEntryReset() { s_stored = {}; }
KRV_POWER_UP_RESET(Menu, StoredEntryReset);

void EntryHeldAfterApply(GUIInfo* ui)
{
    // Copied and cleared before any return, so one stored entry is examined once.
    const auto e = s_stored;
    s_stored = {};
    if (!e.obj)
        return;
    const double held = e.obj->GetValue(e.ch, e.obj);
    // The tolerance is relative: around 1000000 a difference up to 0.001 counts as unchanged. Two
    // zeros also match, since the test includes equality.
    if (std::fabs(held - e.value) <= 1e-9 * std::fmax(std::fabs(held), std::fabs(e.value)))
        return;
    if (!e.tipped)
        SetTip(TI_Err_OutOfRange);
    // The cursor is left alone if another item has become active or a new entry has been opened
    // meanwhile.
    if (IsActiveMenu(ui, e.obj) && !IsInputing(ui))
        ui->SelectBit = e.form->cursor(e.ch, e.obj);
}

OPT_INFO EndEntry(GUIInfo* ui, const EntryKey& k, const EntryForm& form, int unitKey)
{
    const UnitStruct* pU;
    bool dbmHidden;
    const int size = EntryUnits(k.ch, k.obj, &pU, &dbmHidden);
    // Must come before SetInputing, which would close the entry.
    if (dbmHidden && unitKey == KeyF5)
        return OptOK;  // dBm is not offered: the entry stays open
    SetInputing(ui, 0);
    // The entry is already closed here, so a key without a unit drops the typed text and stores
    // nothing.
    if (unitKey >= size)
        return OptOK;
    const OPT_INFO r = StoreEntry(k.ch, k.obj, pU[unitKey], form.read(ui->InputBuff));
    // Has to follow the store: the number form derives the cursor from the leading digit of the
    // value now held, so 2500 puts it on digit 3.
    ui->SelectBit = form.cursor(k.ch, k.obj);
    s_stored = {k.obj, k.ch, k.obj->GetValue(k.ch, k.obj), r != OptOK, &form};
    return r;
}

OPT_INFO OnKeyMenuDouble(GUIInfo* ui)
{
    EntryKey k;
    // A typed key and a missing item both end here; the null item tells them apart.
    if (TakeEntryKey(ui, &NumberEntry, &k) != EntryOtherKey)
        return k.obj ? OptOK : OptNullPointer;
    switch (k.code) {
    case KeyF1:
    case KeyF2:
    case KeyF3:
    case KeyF4:
    case KeyF5:
        // The soft key's code serves directly as the row index in the unit table.
        if (k.entering)
            return EndEntry(ui, k, NumberEntry, static_cast<int>(k.code));
        SetCheckedMenu(ui, k.obj);
        break;
    case KeyF6:
        if (k.entering)
            SetInputing(ui, 0);
        else
            SetCheckedMenu(ui, k.obj);
        break;
    case KeyOK:
        if (k.entering)
            return EndEntry(ui, k, NumberEntry, 0);
        // OK toggles: a checked item is released, another one becomes checked.
        SetCheckedMenu(ui, IsCheckedMenu(ui, k.obj) ? nullptr : k.obj);
        break;
    case KeyUp:
    case KeyDown:
        if (!k.entering)
            ValueAdd(k.ch, k.obj, ui->SelectBit, k.code == KeyUp ? KnobSteps(ui) : -KnobSteps(ui));
        break;
    case KeyLeft:
        // During an entry Left is the backspace; otherwise it moves the cursor one digit up.
        if (k.entering)
            DeleteCharToBuff(ui->InputBuff);
        else
            AddSelectBit(ui, k.ch, k.obj, 1);
        break;
    case KeyRight:
        if (!k.entering)
            AddSelectBit(ui, k.ch, k.obj, -1);
        break;
    default:
        break;
    }
    return OptOK;
}

void OnDrawParamDouble(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    const bool active = IsActiveMenu(ui, obj);
    const IRGB color = active ? TEXT_BRIGHT : TEXT_DIM;
    CRct r = DrawParamRow(ch, ui, obj, pos, ParamValueOffset(obj));
    const uint32_t flags = GUI_TA_LEFT | GUI_TA_VCENTER;
    if (active && IsInputing(ui)) {
        const char* shown = ui->InputBuff;
        const int n = static_cast<int>(std::strlen(shown));
        uint32_t over = 0;
        if (n > INPUT_SHOWN) {
            // The end of a long entry stays visible: of 15 characters the first 3 are skipped.
            shown += n - INPUT_SHOWN;
            over = GUI_TA_Over;
        }
        const int m = static_cast<int>(std::strlen(shown));
        // The last character shown is reversed as the typing cursor; an empty text has none to
        // mark.
        TxtPainterRect(&r, flags | over | (m ? GUI_TA_MakeReverse(m - 1, 1) : 0), strtwcs(shown),
                       color, ContextCheckedColor(ui));
    } else if (IsCheckedMenu(ui, obj)) {
        // One below the lowest digit is the unit position. The cursor is brought into range before
        // drawing because a move to the right, or a changed limit, can leave it outside.
        const int lo = obj->GetMinBit(ch, obj) - 1;
        const int hi = GetMaxBit(obj->GetMax(ch, obj));
        if (ui->SelectBit < lo)
            ui->SelectBit = lo;
        if (ui->SelectBit > hi)
            ui->SelectBit = hi;
        int cur = 0, len = 0;
        const UI_CHAR* s = obj->GetStr(ch, obj, 1, ui->SelectBit, &cur, &len, SEPARATOR_CHART());
        TxtPainterRect(&r, flags | GUI_TA_MakeReverse(cur, len), s, color, ContextCheckedColor(ui));
    } else {
        TxtPainterRect(&r, flags, obj->GetStr(ch, obj, 0, 0, nullptr, nullptr, SEPARATOR_CHART()),
                       color, 0);
    }
}

void DrawButtonsDouble(CH_ID ch, GUIInfo* ui, const CstMixParam* obj)
{
    const UnitStruct* pU;
    bool dbmHidden;
    const int size = EntryUnits(ch, obj, &pU, &dbmHidden);
    DrawUnitButtons(ui, pU, size, dbmHidden);
}

void DrawUnitButtons(GUIInfo* ui, const UnitStruct* pU, int size, bool dbmHidden)
{
    const int set = ColorChannel(ui);
    const int pressed = static_cast<int>(ui->key & 0xFF);
    for (int i = 0; i < HButton_MaxNum; ++i) {
        // F5 stays dim while dBm is hidden, matching EndEntry, which ignores that key.
        const bool active = i == pressed && !(dbmHidden && i == KeyF5);
        DrawButtonH(set, i, active);
        // Units take the buttons from the left; Cancel appears on the last one as long as no unit
        // occupies it.
        const UI_CHAR* label = i < size ? pU[i].name
                               : i == HButton_MaxNum - 1 ? GetText(TI_Cancel)
                                                         : nullptr;
        DrawButtonHLabel(set, i, active, label, active ? TEXT_BRIGHT : TEXT_DIM);
    }
}

bool IsInputing(const GUIInfo* ui) { return ui->Inputing != 0; }
void SetInputing(GUIInfo* ui, int v) { ui->Inputing = v == 1 ? 1 : 0; }

bool InputCharFilter(ParamType type, char c)
{
    if ((type & IsInt) && c == '.')
        return false;
    if ((type & IsPlus) && c == '-')
        return false;
    return true;
}

int FindChar(const char* text, char c)
{
    if (!text)
        return -1;
    const char* p = std::strchr(text, c);
    // strchr also finds the terminator, so a search for the zero character is turned into -1 here.
    return p && c ? static_cast<int>(p - text) : -1;
}

void FillCharBuff(char* buff, char c, int size)
{
    if (buff && size > 0)
        std::memset(buff, c, static_cast<size_t>(size));
}

void AppendCharToBuff(char* buff, char c, int size)
{
    const int n = static_cast<int>(std::strlen(buff));
    // One place is kept for the terminator: a size of 4 holds 3 characters. A full buffer refuses
    // the sign as well, since this test comes first.
    if (n >= size - 1)
        return;
    if (c == '-') {
        // The sign toggles in place wherever typing has got to: " 12" becomes "-12", and a second
        // press restores " 12".
        buff[0] = buff[0] == '-' ? ' ' : '-';
        return;
    }
    if (c == '.' && FindChar(buff, '.') >= 0)
        return;
    buff[n] = c;
    buff[n + 1] = 0;
}

void DeleteCharToBuff(char* buff)
{
    const size_t n = std::strlen(buff);
    // n is unsigned, so n - 1 would wrap on an empty buffer.
    if (n == 0)
        return;
    buff[n - 1] = 0;
    buff[0] = ' ';
}
