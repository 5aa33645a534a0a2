// Choice parameter entry: option lookup by position and ID, stepping with
// wrap-around, the soft-key and list-box selection and their drawing.
#include "ParamStruct/ParamStr.h"

#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/SoftKeys.h"
#include "App/Text.h"
#include "LCD/Layout.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamDouble.h"
#include "ParamStruct/ParamRow.h"
#include "platform/Log.h"

#include <cmath>
#include <cstdio>

// List box: moves of F1/F2 and Left/Right, options per page and per column,
// text lines of the box.
#define LIST_JUMP 5
// A page is two columns of LIST_COLUMN options, so LIST_PAGE has to stay twice LIST_COLUMN.
#define LIST_PAGE 10
#define LIST_COLUMN 5
// The title, LIST_COLUMN option lines and the page counter: 1 + 5 + 1.
#define LIST_LINES 7
#define LIST_BOX_INSET 5
#define LIST_RADIO_TEXT 20
#define LIST_ARROW_GAP 18

// Position that was current when the list was opened (F6 restores it).
static uint8_t indexBak;

// The cast is unchecked: obj must be a choice parameter, whose pDataInfo points to a NumStrInfo.
const NumStrInfo* NumStrOf(const CstMixParam* obj)
{
    return obj ? static_cast<const NumStrInfo*>(obj->pDataInfo) : nullptr;
}

// Gives 0 for a null parameter, missing data or a missing option table, so callers test one number
// before they touch hNumStr.
static int OptionCount(const CstMixParam* obj)
{
    const NumStrInfo* s = NumStrOf(obj);
    return s && s->hNumStr ? s->Total : 0;
}

int GetStrParamIndex(CH_ID ch, const CstMixParam* obj) { return GetMixParamIdex(ch, obj); }

double GetValueNumStr(CH_ID ch, const CstMixParam* obj)
{
    if (OptionCount(obj) == 0)
        return 0;
    // The index is used as a position in the table without a bounds check, so it has to be below
    // Total.
    return NumStrOf(obj)->hNumStr[GetMixParamIdex(ch, obj)].ID;
}

const UI_CHAR* GetStrNumStr(CH_ID ch, const CstMixParam* obj, int, int, int* cur, int* len, char)
{
    // A choice has no digit cursor; both outputs are cleared only when the caller passes both.
    if (cur && len)
        *cur = *len = 0;
    if (OptionCount(obj) == 0)
        return U"";
    return GetText(NumStrOf(obj)->hNumStr[GetMixParamIdex(ch, obj)].str);
}

// Takes an option ID, as GetValueNumStr gives it; a value that is no option's
// ID is ignored.
void SetValueNumStr(CH_ID ch, const CstMixParam* obj, double value, int)
{
    // IDs are compared and stored as single bytes, so an option's ID has to lie in 0 to 255.
    const int v = static_cast<uint8_t>(static_cast<int>(value));
    LOG_INFO(kLogUi, "SetValueNumStr val : %d /r/n", v);
    const int n = OptionCount(obj);
    for (int i = 0; i < n; ++i)
        if (NumStrOf(obj)->hNumStr[i].ID == v) {
            obj->SetIndex(ch, static_cast<uint8_t>(v));
            return;
        }
}

double GetMaxNumStr(CH_ID, const CstMixParam* obj) { return OptionCount(obj); }
double GetMinNumStr(CH_ID, const CstMixParam*) { return 0; }
uint8_t GetLengthNumStr(CH_ID, const CstMixParam*) { return 0; }
int8_t GetMinBitNumStr(CH_ID, const CstMixParam*) { return 0; }
int8_t GetMinStepNumStr(CH_ID, const CstMixParam*) { return 0; }

// Accepts whole numbers below the option count. With 3 options, 2 passes, while 3 is refused and
// *value becomes 2, the last position. Fractions, negative numbers and values above 255 are
// refused with *value left alone.
OPT_INFO ValueCheckNumStr(CH_ID, const CstMixParam* obj, double* value, int)
{
    if (!value)
        return OptNullPointer;
    const double v = *value;
    // Written as a negated range test so that a NaN, which fails each comparison, is refused too.
    if (!(v >= 0 && v <= 255) || v != std::floor(v))
        return OptOutOfRange;
    const int n = OptionCount(obj);
    if (v < n)
        return OptOK;
    *value = n > 0 ? n - 1 : 0;
    return OptOutOfRange;
}

int GetStrMenuItemIMax(const CstMixParam* obj) { return OptionCount(obj); }

// Answers TI_NULL for a position outside the table and for a parameter without MT_StrSelf, so a
// caller may ask for more positions than there are options.
int GetStrMenuItemStr(CH_ID, const CstMixParam* obj, int pos)
{
    if (!obj || !IsMenuType(obj->menuType, MT_StrSelf) || pos < 0 || pos >= OptionCount(obj))
        return TI_NULL;
    return NumStrOf(obj)->hNumStr[pos].str;
}

// Turns a position into the option's ID and stores that. A position outside the table changes
// nothing, which lets callers pass a computed one.
void SetStrMenuValue(CH_ID ch, const CstMixParam* obj, int pos)
{
    if (pos < 0 || pos >= OptionCount(obj) || !obj->SetIndex)
        return;
    obj->SetIndex(ch, static_cast<uint8_t>(NumStrOf(obj)->hNumStr[pos].ID));
}

void AddStrIndex(CH_ID ch, const CstMixParam* obj, int step)
{
    const int n = OptionCount(obj);
    if (n == 0)
        return;
    // The remainder keeps the sign of a negative sum, hence the correction below: with 3 options,
    // position 0 and step -1 give -1, then 2, the last option.
    int pos = (GetMixParamIdex(ch, obj) + step) % n;
    if (pos < 0)
        pos += n;
    SetStrMenuValue(ch, obj, pos);
}

static void Open(GUIInfo* ui, CH_ID ch, const CstMixParam* obj)
{
    // Taken before anything is changed, since F6 in the list box goes back to it. There is one
    // backup for all parameters, enough while one choice is open at a time.
    indexBak = GetMixParamIdex(ch, obj);
    SetInputing(ui, 1);
}

// Each move is stored at once through SetStrMenuValue, so OK and F5 merely close the box, while F6
// has to write the old position back.
static void ListBoxKey(GUIInfo* ui, CH_ID ch, const CstMixParam* obj, uint32_t code)
{
    const int n = OptionCount(obj);
    const int pos = GetMixParamIdex(ch, obj);
    // F1 to F4 leave the box open and queue a further KeyRepaintDelay key, which matches no case
    // here and so changes no option.
    if (code <= KeyF4)
        AppendKey(KeyRepaintDelay);
    switch (code) {
    case KeyF1:
    case KeyLeft:
        // Jumps stop instead of wrapping: from position 3 a jump of 5 back would give -2, so the
        // selection stays at 3.
        if (pos - LIST_JUMP >= 0)
            SetStrMenuValue(ch, obj, pos - LIST_JUMP);
        break;
    case KeyF2:
    case KeyRight:
        // With 12 options a jump from position 8 would reach 13, so it is dropped and not cut to
        // 11.
        if (pos + LIST_JUMP < n)
            SetStrMenuValue(ch, obj, pos + LIST_JUMP);
        break;
    case KeyF3:
    case KeyUp:
        // Up goes towards the top of the list, to lower positions. The soft key moves by one, the
        // Up key by the knob's step count; both wrap around.
        AddStrIndex(ch, obj, code == KeyUp ? -KnobSteps(ui) : -1);
        break;
    case KeyF4:
    case KeyDown:
        AddStrIndex(ch, obj, code == KeyDown ? KnobSteps(ui) : 1);
        break;
    case KeyF5:
    case KeyOK:
        SetInputing(ui, 0);
        break;
    case KeyF6:
        SetStrMenuValue(ch, obj, indexBak);
        SetInputing(ui, 0);
        break;
    default:
        break;
    }
}

// Keys go to ListBoxKey while a long choice is open. Otherwise the first soft key or OK opens the
// choice, the next soft key picks an option and closes it, and Up and Down step through the
// options whether it is open or not.
OPT_INFO OnKeyMenuStr(GUIInfo* ui)
{
    EntryKey k;
    if (TakeEntryKey(ui, nullptr, &k) == EntryNoItem)
        return OptNullPointer;
    const int n = OptionCount(k.obj);
    if (k.entering && n > STR_SOFTKEY_OPTIONS) {
        ListBoxKey(ui, k.ch, k.obj, k.code);
        return OptOK;
    }
    switch (k.code) {
    case KeyF1:
    case KeyF2:
    case KeyF3:
    case KeyF4:
    case KeyF5:
    case KeyF6:
        if (!k.entering) {
            Open(ui, k.ch, k.obj);
        } else if (static_cast<int>(k.code) < n) {
            // The key code itself is the option's position, so the codes of F1 to F6 must run from
            // 0 in order. With 3 options F4 to F6 do nothing and the choice stays open.
            SetStrMenuValue(k.ch, k.obj, static_cast<int>(k.code));
            SetInputing(ui, 0);
        }
        break;
    case KeyOK:
        if (k.entering)
            SetInputing(ui, 0);
        else
            Open(ui, k.ch, k.obj);
        break;
    case KeyUp:
        // Up raises the position here, the reverse of the list box, where it moves up the lines.
        AddStrIndex(k.ch, k.obj, KnobSteps(ui));
        break;
    case KeyDown:
        AddStrIndex(k.ch, k.obj, -KnobSteps(ui));
        break;
    default:
        break;
    }
    return OptOK;
}

void OnDrawParamStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    OnDrawOneParamStr(ch, ui, obj, pos, ParamValueOffset(obj));
}

static void DrawListBox(CH_ID ch, const CstMixParam* obj)
{
    const bool large = IsMenuType(obj->menuType, MT_LargeParam);
    CRct area = *GetRctParamAll();
    // A normal parameter leaves the strip beyond the separator line free, so the box ends there; a
    // large one takes the whole area.
    if (!large) {
        const CLine* sep = SeparatorLinePint();
        const CRct strip = {sep->P1.x, sep->P1.y, sep->P2.x, sep->P2.y};
        ShowImgRect(&strip, GUI_TA_LEFT | GUI_TA_VCENTER, &ImgGundongtiaoLine);
        area.x1 = sep->P1.x;
    }
    const CRct box = {static_cast<int16_t>(area.x0 + LIST_BOX_INSET),
                      static_cast<int16_t>(area.y0 + LIST_BOX_INSET),
                      static_cast<int16_t>(area.x1 - LIST_BOX_INSET),
                      static_cast<int16_t>(area.y1 - LIST_BOX_INSET)};
    DrawRoundRectEx(&box, TEXT_BRIGHT, 3);
    // Whole pixels per line; the remainder of the division stays empty at the bottom of the box.
    const int h = (box.y1 - box.y0) / LIST_LINES;
    auto line = [&](int i, int x0, int x1) {
        CRct r = {static_cast<int16_t>(x0), static_cast<int16_t>(box.y0 + h * i),
                  static_cast<int16_t>(x1), static_cast<int16_t>(box.y0 + h * (i + 1))};
        return r;
    };
    const MenuTEXT* t = obj->MenuStr(ch, obj);
    CRct r = line(0, box.x0, box.x1);
    if (t)
        TxtPainterRect(&r, GUI_TA_HCENTER | GUI_TA_VCENTER, GetText(t->name), TEXT_BRIGHT, 0);

    const int n = OptionCount(obj);
    const int current = GetMixParamIdex(ch, obj);
    // First option of the current page: position 13 gives 13 - 3 = 10.
    const int first = current - current % LIST_PAGE;
    const int half = (box.x1 - box.x0) / 2;
    for (int k = 0; k < LIST_PAGE && first + k < n; ++k) {
        const int col = k / LIST_COLUMN;
        const int x0 = box.x0 + col * half + 5;
        CRct item = line(1 + k % LIST_COLUMN, x0, x0 + half - 5);
        const bool sel = first + k == current;
        ShowImgRect(&item, GUI_TA_LEFT | GUI_TA_VCENTER,
                    sel ? &ImgRadioButtonSel : &ImgRadioButtonNoSel);
        item.x0 = static_cast<int16_t>(item.x0 + LIST_RADIO_TEXT);
        TxtPainterRect(&item, GUI_TA_LEFT | GUI_TA_VCENTER,
                       GetText(NumStrOf(obj)->hNumStr[first + k].str),
                       sel ? TEXT_BRIGHT : TEXT_DISABLED, 0);
    }
    DrawVline(box.x0 + half, box.y0 + h, box.y0 + h * (1 + LIST_COLUMN), TEXT_DIM);

    char counter[32];
    // The page count is rounded up: 23 options with first = 10 show 2/3.
    std::snprintf(counter, sizeof counter, " %d/%d ", first / LIST_PAGE + 1,
                  (n + LIST_PAGE - 1) / LIST_PAGE);
    r = line(LIST_LINES - 1, box.x0, box.x1);
    // The painter's returned rectangle is copied because the arrows are placed against its left
    // and right edges.
    const CRct drawn = *TxtPainterRect(&r, GUI_TA_HCENTER | GUI_TA_VCENTER, strtwcs(counter),
                                       TEXT_BRIGHT, 0);
    CRct arrow = {static_cast<int16_t>(drawn.x0 - LIST_ARROW_GAP), r.y0, drawn.x0, r.y1};
    ShowImgArrow(&arrow, GUI_TA_LEFT | GUI_TA_VCENTER, ARROW_LEFT_CODE);
    arrow = {drawn.x1, r.y0, static_cast<int16_t>(drawn.x1 + LIST_ARROW_GAP), r.y1};
    ShowImgArrow(&arrow, GUI_TA_RIGHT | GUI_TA_VCENTER, ARROW_RIGHT_CODE);
}

void OnDrawOneParamStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos, int offset)
{
    const bool active = IsActiveMenu(ui, obj);
    const bool open = active && IsInputing(ui);
    // The list box takes the place of the row, so nothing of the row is drawn under it.
    if (open && OptionCount(obj) > STR_SOFTKEY_OPTIONS) {
        DrawListBox(ch, obj);
        return;
    }
    const IRGB color = active ? TEXT_BRIGHT : TEXT_DIM;
    const CRct r = DrawParamRow(ch, ui, obj, pos, offset);
    const UI_CHAR* label = obj->GetStr(ch, obj, 0, 0, nullptr, nullptr, 0);
    uint32_t flags = GUI_TA_LEFT | GUI_TA_VCENTER;
    if (open) {
        // Counts the label's characters so that the whole of it is shown reversed while the choice
        // is open.
        uint32_t n = 0;
        while (label[n])
            ++n;
        flags |= GUI_TA_MakeReverse(0, n);
    }
    TxtPainterRect(&r, flags, label, color, ContextCheckedColor(ui));
}

void DrawButtonsSeletFile(CH_ID, GUIInfo* ui, const CstMixParam*)
{
    static const int kArrows[4] = {ARROW_LEFT_CODE, ARROW_RIGHT_CODE, ARROW_UP_CODE, ARROW_DOWN_CODE};
    const int set = ColorChannel(ui);
    const int last = static_cast<int>(ui->key & 0xFF);
    for (int i = 0; i < HButton_MaxNum; ++i) {
        // The bound keeps the last button, Cancel, from being drawn active.
        const bool active = i == last && i <= KeyF5;
        DrawButtonH(set, i, active);
        const CRct* r = GetRcetHButton(i);
        if (i < 4)
            ShowImgArrow(r, GUI_TA_HCENTER | GUI_TA_VCENTER, kArrows[i]);
        else
            DrawButtonHLabel(set, i, active, GetText(i == 4 ? TI_Ok : TI_Cancel),
                             active ? TEXT_BRIGHT : TEXT_DIM);
    }
}

void DrawButtonsStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj)
{
    const int n = OptionCount(obj);
    // Long choices are worked by movement keys, so the buttons show arrows, Ok and Cancel in place
    // of option names.
    if (n > STR_SOFTKEY_OPTIONS) {
        DrawButtonsSeletFile(ch, ui, obj);
        return;
    }
    const int set = ColorChannel(ui);
    const int current = GetMixParamIdex(ch, obj);
    for (int i = 0; i < HButton_MaxNum; ++i) {
        // Buttons beyond the last option are still drawn, but without a label.
        DrawButtonH(set, i, i == current);
        if (i < n)
            DrawButtonHLabel(set, i, i == current,
                             GetText(GetStrMenuItemStr(ch, ActiveMenu(ui), i)),
                             i == current ? TEXT_BRIGHT : TEXT_DIM);
    }
}

const UI_CHAR* GetStrMulValue(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                              int* len, char separator)
{
    // The alternative in use decides unit type, length and lowest digit, so the same parameter can
    // be formatted differently after a switch.
    const DataInfo* d = ThisDataInfo(ch, obj);
    if (!d)
        return U"";
    return ToStr(obj->GetValue(ch, obj), d->UType, d->Length, d->MinBit, active, cursor, cur, len,
                 separator);
}
