// The Exp page: range items, the expression item and its editor, the syntax
// check and the page callbacks.
#include "BaseWave/ExpPage.h"

#include "App/Chrome.h"
#include "App/CoreHooks.h"
#include "App/HMenu.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/SoftKeys.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "BaseWave/BaseWavePages.h"
#include "BaseWave/WaveParam.h"
#include "Expression/Expression.h"
#include "LCD/Layout.h"
#include "ParamStruct/ParamKinds.h"
#include "ParamStruct/ParamRow.h"
#include "platform/Log.h"
#include "platform/PowerUpRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

// Lets the user define a wave by a typed expression over a start and end angle, and shows and
// programs it. OnKeyMenuExp fills the edit buffer and pushes a pop-up whose keys go to
// OnKeyExpEdit and whose picture comes from OnDrawExpEdit. ExpStrAnalyze classifies the character
// at the cursor, MakeOptGroupName turns that into soft-key entries, and those must be rebuilt
// before they are read. StoreExpression copies the buffer to the channel once CheckExpPlayable
// accepts it. The group, its page and the error position are file-wide state, cleared by
// ExpPageReset.
static_assert(EXP_STR_MAX == 127, "the stored expression field is 128 bytes");

// Range limits: 1e9 degrees and the same in radians.
static const double kExpAngleMax = 1e9, kExpAngleMin = -1e9;
static const double kExpRadianMax = 17453292.519943297, kExpRadianMin = -17453292.519943297;
static const double kRadPerDeg = 3.141592653589793 / 180;
// CheckExpStr: a non-digit past this index (with more text after it) is refused.
#define EXP_INDEX_MAX 126
// The expression item spans four parameter rows of a page.
#define EXP_STR_ROWS 4
#define ROWS HParam_MaxNum
// Items on the first page: start, end and the expression.
#define FIRST_PAGE_ITEMS 3
// Window: 3 pixels up and left of the item's row, the text 5 in and 2 down.
#define WINDOW_OUT 3
#define WINDOW_TEXT_X 5
#define WINDOW_TEXT_Y 2
// Inner width of the window: its width less 10.
#define WINDOW_MARGINS 10
#define CLR_CURSOR 0x80F880
#define CLR_ERROR 0xF80000
// Token entries on the soft keys at a time.
#define EXP_OPT_SHOWN HButton_MaxNum
// Shared by the buffer that builds an entry and the one that copies it, so the copy cannot cut an
// entry shorter.
#define OPT_TEXT_MAX 32

#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))

// ---- Items ----

// The expression item carries no number.
static double GetChExpStr(CH_ID) { return 0; }
// The item is built on a numeric row and so has to supply a getter and a setter. The text itself
// is written by StoreExpression.
static void SetChExpStr(CH_ID, double) {}
static const double kZero = 0;

// DataInfo rows: type, unit, texts, getter, setter, min, max, digits shown,
// decimal exponents of the lowest digit and of the smallest knob step.
const DataInfo DataInfoExpStart[2] = {
    {IsDouble, UintARRadian, TXT(ExpStart), GetChExpStartRadian, SetChExpStartRadian,
     &kExpRadianMin, &kExpRadianMax, 9, -8, -8},
    {IsDouble, UintARAngle, TXT(ExpStart), GetChExpStartAngle, SetChExpStartAngle, &kExpAngleMin,
     &kExpAngleMax, 9, -8, -8},
};
// The order matters in both range tables: RadianAngleIndex and SetRadianAngleValue take entry 0 as
// radian and entry 1 as degree.
const DataInfo DataInfoExpEnd[2] = {
    {IsDouble, UintARRadian, TXT(ExpEnd), GetChExpEndRadian, SetChExpEndRadian, &kExpRadianMin,
     &kExpRadianMax, 9, -8, -8},
    {IsDouble, UintARAngle, TXT(ExpEnd), GetChExpEndAngle, SetChExpEndAngle, &kExpAngleMin,
     &kExpAngleMax, 9, -8, -8},
};
static const DataInfo DataInfoExpStr = {IsDouble, UintNum, TXT(ExpStr), GetChExpStr, SetChExpStr,
                                        &kZero, &kZero, 0, 0, 0};

// The channel's stored expression (its field need not be terminated).
static std::string ExpText(CH_ID ch)
{
    // Any channel other than CH2 is read as CH1, which keeps the index inside the array.
    const char* field = pCHData[ch == CH2 ? CH2 : CH1]->ExpStr;
    return std::string(field, strnlen(field, sizeof pCHData[0]->ExpStr));
}

// Whether text can be played over [start, end]; else the out-of-domain tip.
static bool ExpPlayableOrTip(const char* text, double start, double end)
{
    if (IsExpPlayable(text, start, end))
        return true;
    SetTip(TI_Err_OutOfDefine);
    return false;
}

// Checks the syntax first and the range second. A syntax error gives its position in index, while
// a text that is well formed but not playable gives -1 and a tip, which lets the editor tell the
// two apart.
int CheckExpPlayable(CH_ID ch, const char* text, int* index)
{
    int at = -1;
    const int valid = CheckExpStr(text, &at);
    if (index)
        *index = valid ? -1 : at;
    return valid && ExpPlayableOrTip(text, GetChExpStartRadian(ch), GetChExpEndRadian(ch));
}

// The alternative of a unit: 0 radian, 1 degree (-1: the one in use).
static int RadianAngleIndex(CH_ID ch, const CstMixParam* obj, int unit)
{
    if (unit == UintARRadian)
        return 0;
    if (unit == UintARAngle)
        return 1;
    return GetMixParamIdex(ch, obj) ? 1 : 0;
}

// Checked against the limits of the unit entered, not of the alternative shown.
static OPT_INFO ValueCheckRadianAngle(CH_ID ch, const CstMixParam* obj, double* value, int unit)
{
    if (!obj || !value)
        return OptNullPointer;
    const DataInfo* d = static_cast<const DataInfo*>(obj->pDataInfo) + RadianAngleIndex(ch, obj, unit);
    // Values outside are replaced by the nearest limit and reported, so 2e9 degrees comes back as
    // 1e9. NaN is not greater than the maximum and so becomes the minimum.
    if (*value < *d->Min || *value > *d->Max || std::isnan(*value)) {
        *value = *value > *d->Max ? *d->Max : *d->Min;
        return OptOutOfRange;
    }
    return OptOK;
}

// Clamps the value in the unit entered, tests the stored expression over the new interval, then
// stores both unit forms and the unit. A refusal leaves all of them as they were.
void SetRadianAngleValue(CH_ID ch, const CstMixParam* obj, double value, int unit)
{
    const int i = RadianAngleIndex(ch, obj, unit);
    const DataInfo* d = static_cast<const DataInfo*>(obj->pDataInfo);
    if (!(value >= *d[i].Min))  // NaN too
        value = *d[i].Min;
    else if (value > *d[i].Max)
        value = *d[i].Max;
    // The test below and the expression work in radians, so 90 degrees becomes about 1.5708 here.
    const double radian = i == 0 ? value : value * kRadPerDeg;
    // The address tells which end is being set, so obj must be the shared ExpStart or ExpEnd item
    // itself and not a copy.
    const bool end = obj == &ExpEnd;
    const double start0 = GetChExpStartRadian(ch), end0 = GetChExpEndRadian(ch);
    // An unchanged end skips the test, so entering the same angle again goes through without a
    // tip. Otherwise the new end is tried together with the stored other end.
    if (radian != (end ? end0 : start0) &&
        !ExpPlayableOrTip(ExpText(ch).c_str(), end ? start0 : radian, end ? radian : end0))
        return;  // the expression keeps the interval its table was made over
    // The form entered is stored exactly and the other one is derived from it, so a value typed in
    // degrees does not pick up rounding from a trip through radians.
    if (i == 0) {
        d[0].SetValue(ch, value);
        d[1].SetValue(ch, value / kRadPerDeg);
    } else {
        d[1].SetValue(ch, value);
        d[0].SetValue(ch, value * kRadPerDeg);
    }
    // Reached just for an accepted value. The unit selects which of the two alternatives the item
    // shows.
    SetChExpUnit(ch, static_cast<uint8_t>(i));
}

static CstMixParam RangeItem(const DataInfo* data)
{
    // Both ends share the one stored unit as their selector, so changing the unit of one changes
    // the form of the other.
    CstMixParam p = MulValueParam(MT_MulValueSelf, 2, data, GetChExpUnit, SetChExpUnit);
    p.SetValue = SetRadianAngleValue;
    p.ValueCheck = ValueCheckRadianAngle;
    return p;
}

const CstMixParam ExpStart = RangeItem(DataInfoExpStart);
const CstMixParam ExpEnd = RangeItem(DataInfoExpEnd);

// Accepts everything because the item has no numeric value. The text is checked when the editor
// stores it.
static OPT_INFO ExpStrCheck(CH_ID, const CstMixParam*, double*, int) { return OptOK; }

const CstMixParam ExpStr = [] {
    CstMixParam p = ValueParam(MT_Value, &DataInfoExpStr);
    p.OnKey = OnKeyMenuExp;
    p.OnDrawParam = OnDrawExpStr;
    p.ValueCheck = ExpStrCheck;
    return p;
}();

void SetStartRadianAngle(CH_ID ch, double value, int unit)
{
    SetRadianAngleValue(ch, &ExpStart, value, unit);
}

void SetEndRadianAngle(CH_ID ch, double value, int unit)
{
    SetRadianAngleValue(ch, &ExpEnd, value, unit);
}

// ---- Item lists and the page ----

const CstMixParam* const ExpParam[7] = {&ExpStart,   &ExpEnd,    &ExpStr,     &FreqPeriod,
                                        &HighOrAmp, &LowOrOffset, &Phase};
// The first three items match those of ExpParam, which the paging relies on: FIRST_PAGE_ITEMS and
// the expression's place on row 2 hold for both lists.
const CstMixParam* const ExpParamDC[4] = {&ExpStart, &ExpEnd, &ExpStr, &DC};
CstMixParams ExpParams = {COUNT(ExpParam), ExpParam};

const CstHorizontalMenu stPT_HM_Exp = {
    MT_Top,        {TI_Exp_Name, TI_Exp_Alias, TI_Exp_Help, PICS_Func}, ePMB_B_Exp,
    0x807E00,      TI_MOD_Limit_Sine, &ExpParams, RP_HMenuSel, InitHMenus, OnKeyHMenusExp,
    OnDrawHMenusExp, OnDrawWaveExp, UpdateHMenusExp, CheckExp, ExeExp};

void UpdateHMenusExp(GUIInfo* ui)
{
    // A constant expression gets the 4-item list with the DC level in place of frequency, levels
    // and phase, and the others get all 7.
    if (IsExpWaveFlageDC(ui->ch))
        SetMixParams(&ExpParams, COUNT(ExpParamDC), ExpParamDC);
    else
        SetMixParams(&ExpParams, COUNT(ExpParam), ExpParam);
}

OPT_INFO CheckExp(CH_ID ch, const CstHorizontalMenu* page) { return CheckHMenus(ch, page); }
// Needs no registers of its own: the sine sequence programs whatever base wave the channel
// reports, then frequency, phase, mode and level.
OPT_INFO ExeExp(CH_ID ch) { return ExeSine(ch); }

void OnDrawWaveExp(GUIInfo*, CH_ID ch)
{
    DrawWave(ch, GetDispWaveBase(ch), WAVE_TRACE_W - 1, GetChPhase(ch), GetBaseWaveColor(ch));
}

// ---- Syntax check ----

static bool IsOperator(char c) { return c && std::strchr("+-*/^", c); }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Covers lower case alone and includes x, so code that wants function names has to exclude x
// itself.
static bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

// A quick test for what may follow an operator. The full name is verified by IsFunStr when the
// scan reaches it.
static bool IsFunFirstLetter(char c)
{
    for (const Fun_Enum& f : FunTable)
        if (f.name[0] == c)
            return true;
    return false;
}

// Returns the length of the function name at str, or 0. The bracket must follow directly, so a
// name that is merely the beginning of a longer word does not match.
int IsFunStr(const char* str)
{
    for (const Fun_Enum& f : FunTable) {
        const size_t n = std::strlen(f.name);
        if (std::strncmp(str, f.name, n) == 0 && str[n] == '(')
            return static_cast<int>(n);
    }
    return 0;
}

// Walks the text and accepts each character by what follows it. In "2*x" the 2 may precede an
// operator, the operator may precede x, and x may end the text, so the result is 1 and index is
// -1. On failure index holds the position reached.
int CheckExpStr(const char* text, int* index)
{
    int dummy;
    int& at = index ? *index : dummy;
    // Null, empty text and a bad first character are all reported at position 0. The empty case is
    // tested before strchr, which would otherwise find the terminator.
    at = 0;
    if (!text || !*text || std::strchr(")*/^", text[0]))
        return 0;
    int open = 0, closed = 0, points = 0;
    int i = 0;
    while (text[i]) {
        const char c = text[i], n = text[i + 1];
        at = i;
        if (IsDigit(c) || c == '.') {
            if (c == '.') {
                // Counts the points of the current number, so "1.2.3" is refused at its second
                // point, index 3.
                if (++points > 1)
                    return 0;
                // A point needs a digit after it, so "5." is refused. A second point is let
                // through here so that "1..2" is reported at index 2, on the surplus one.
                if (!IsDigit(n) && n != '.')
                    return 0;
            }
            if (!n)
                break;
            // A number must be followed by an operator, a closing bracket or another part of the
            // number. There is no implied multiplication, so "2x" is refused at index 0.
            if (!IsDigit(n) && n != '.' && !IsOperator(n) && n != ')')
                return 0;
            ++i;
            continue;
        }
        int advance = 1;
        if (c == 'x') {
            if (!n)
                break;
            if (!IsOperator(n) && n != ')')
                return 0;
        } else if (IsOperator(c)) {
            // An operator needs an operand right after it, so "x*-1" is refused while "x*(-1)"
            // passes. A trailing operator meets the terminator and fails too.
            if (!IsDigit(n) && n != 'x' && n != '(' && !IsFunFirstLetter(n))
                return 0;
        } else if (const int f = IsFunStr(text + i)) {
            // Skips the whole name, so the next step starts on its opening bracket, which is then
            // counted like any other.
            advance = f;
        } else if (c == '(') {
            ++open;
            if (!n)
                break;
            // A sign may follow an opening bracket but the other operators may not. Nor may a
            // closing one, so "()" is refused.
            if (std::strchr(")*/^", n))
                return 0;
        } else if (c == ')') {
            // A bracket that closes none is refused where it stands.
            if (++closed > open)
                return 0;
            if (!n)
                break;
            if (!IsOperator(n) && n != ')')
                return 0;
        } else {
            return 0;
        }
        i += advance;
        // Reached after each token that is not part of a number, so the next number may have a
        // point again.
        points = 0;
        if (i > EXP_INDEX_MAX) {
            at = i;
            LOG_WARN(kLogUi, "exp str arr insufficient\n");
            return 0;
        }
    }
    // Number characters skip the index test in the loop, so the total length is checked here. For
    // brackets left open the position stays on the last token: "((x)" reports index 3.
    if (open != closed || std::strlen(text) > EXP_STR_MAX)
        return 0;
    at = -1;
    return 1;
}
// The wave-table generation checks expressions with CheckExpStr.
[[maybe_unused]] static const bool s_expCheckHook = (SetExpCheckHook(CheckExpStr), true);

// Classifies the character under the cursor by what may be typed after it. A position outside the
// text counts as a start, which covers an empty buffer and a cursor before the first character.
ExpStrType ExpStrAnalyze(const char* text, int pos)
{
    if (!text || pos < 0 || pos >= static_cast<int>(std::strlen(text)))
        return EST_Start;
    const char c = text[pos];
    if (c == ')')
        return EST_Num;
    if (IsOperator(c))
        return EST_Opt;
    if (IsLetter(c) && c != 'x')
        return EST_Fun;
    if (IsDigit(c) || c == '.' || c == 'x') {
        // Brackets are counted over the whole text and not just up to the cursor. On the x of "(x"
        // one is missing, while on the x of "(x)" none is.
        int open = 0;
        for (const char* p = text; *p; ++p)
            open += *p == '(' ? 1 : *p == ')' ? -1 : 0;
        return open > 0 ? EST_MissingBracket : EST_Num;
    }
    return EST_Start;
}

// Settings images from outside carry expressions too: the settings core
// checks them with CheckExpStr.
static const bool s_settingsCheckSet = (SetSettingsExpressionCheck(CheckExpStr), true);

// ---- Token groups ----

static COptGroupName OptGroupName[OPT_GROUP_SIZE];
static int s_groupTotal;
static int s_groupType = -1;
// Holds the index of the first entry shown, not a page number, and advances by EXP_OPT_SHOWN.
static int OptGroupPage;
// Index of the character marked as wrong in the editor, or -1 for none. Edits to the buffer clear
// it.
static int errPos = -1;

void ExpPageReset()
{
    std::memset(OptGroupName, 0, sizeof OptGroupName);
    s_groupTotal = 0;
    s_groupType = -1;
    OptGroupPage = 0;
    errPos = -1;
    SetMixParams(&ExpParams, COUNT(ExpParam), ExpParam);
}
KRV_POWER_UP_RESET(Pages, ExpPageReset);

int GetOptGroupPage() { return OptGroupPage; }
int GetExpErrPos() { return errPos; }
int GetOptGroupNameTatol() { return s_groupTotal; }

// The suffix offset is how many characters of the suffix the cursor moves past. An entry beyond
// the table's size is dropped without notice.
void OptGroupNameAdd(const char* name, const char* suffix, int suffixOffset)
{
    if (s_groupTotal >= OPT_GROUP_SIZE)
        return;
    OptGroupName[s_groupTotal++] = {name, suffix, suffixOffset};
}

void OptGroupNameAddBaseOpt()
{
    for (const char* op : {"+", "-", "*", "/", "^"})
        OptGroupNameAdd(op, "", 0);
}

void OptGroupNameAddFuns()
{
    // The offset of 1 puts the cursor on the opening bracket, so the argument goes between the
    // two.
    for (const Fun_Enum& f : FunTable)
        OptGroupNameAdd(f.name, "()", 1);
}

void MakeOptGroupName(int type)
{
    // A new group starts on its first soft-key page.
    if (type != s_groupType)
        OptGroupPage = 0;
    s_groupType = type;
    s_groupTotal = 0;
    switch (type) {
    case EST_Start:
        OptGroupNameAdd("-", "", 0);
        OptGroupNameAdd("x", "", 0);
        OptGroupNameAdd("(", ")", 0);
        OptGroupNameAddFuns();
        break;
    case EST_Num:
        OptGroupNameAddBaseOpt();
        break;
    // No sign is offered after an operator, because CheckExpStr refuses two operators in a row.
    case EST_Opt:
        OptGroupNameAdd("x", "", 0);
        OptGroupNameAdd("(", ")", 0);
        OptGroupNameAddFuns();
        break;
    case EST_MissingBracket:
        OptGroupNameAddBaseOpt();
        OptGroupNameAdd(")", "", 0);
        break;
    // With the cursor on a function name the group stays empty, so nothing can be inserted into
    // the middle of the name.
    default:
        break;
    }
    // The page is also reset when the rebuilt group has become too short for it, or fits on the
    // keys at once.
    if (OptGroupPage >= s_groupTotal || s_groupTotal <= EXP_OPT_SHOWN)
        OptGroupPage = 0;
}

// The text is valid until the next call, since the buffer is static. Null beyond the last entry is
// what leaves surplus soft keys blank and inactive.
const char* OptGroupNameStr(int index, int* len, int* offset)
{
    static char text[OPT_TEXT_MAX];
    if (index < 0 || index >= s_groupTotal)
        return nullptr;
    const COptGroupName& g = OptGroupName[index];
    std::snprintf(text, sizeof text, "%s%s", g.name, g.suffix);
    if (len)
        *len = static_cast<int>(std::strlen(text));
    // Gives the number of characters from the entry's start up to and including the one the cursor
    // lands on. A three-letter function gives 3 + 1 = 4, and "()" gives 1 + 0 = 1.
    if (offset)
        *offset = static_cast<int>(std::strlen(g.name)) + g.suffixOffset;
    return text;
}

// ---- The editor ----

void memcpyEx(void* dst, const void* src, int n)
{
    // The ranges overlap when DeleteAt closes a gap, which memmove allows and memcpy does not.
    if (n > 0)
        std::memmove(dst, src, static_cast<size_t>(n));
}

// Widens from pos in both directions over digits, points and x, then looks for a point or x in
// that stretch. "12.5" is true from any of its characters, which stops TypeDigit from adding a
// second point.
bool IsStrFloatValue(const char* text, int pos)
{
    const int n = static_cast<int>(std::strlen(text));
    if (pos < 0 || pos >= n)
        return false;
    auto inNumber = [](char c) { return IsDigit(c) || c == '.' || c == 'x'; };
    int a = pos, b = pos;
    while (a > 0 && inNumber(text[a - 1]))
        --a;
    while (b + 1 < n && inNumber(text[b + 1]))
        ++b;
    for (int i = a; i <= b; ++i)
        if (text[i] == '.' || text[i] == 'x')
            return true;
    return false;
}

// The window: the rows of the expression item, 3 pixels out.
static CRct ExpWindowRect(int pos)
{
    // The window reaches from the item's own row to the last of its four. The left and top edges
    // alone are moved outwards.
    const CRct top = *GetRctParam(pos, 0);
    const CRct bottom = *GetRctParam(pos + EXP_STR_ROWS - 1, 0);
    return {static_cast<int16_t>(top.x0 - WINDOW_OUT), static_cast<int16_t>(top.y0 - WINDOW_OUT),
            top.x1, bottom.y1};
}

static CRct ExpTextRect(const CRct& w)
{
    return {static_cast<int16_t>(w.x0 + WINDOW_TEXT_X), static_cast<int16_t>(w.y0 + WINDOW_TEXT_Y),
            static_cast<int16_t>(w.x1 - WINDOW_TEXT_X), static_cast<int16_t>(w.y1 - WINDOW_TEXT_Y)};
}

bool IsExpStrWindowFull(const char* str1, const char* strAdd)
{
    static UI_CHAR wrapped[TEXT_TEMP_LEN];
    char joined[InputBuffSize * 2];
    std::snprintf(joined, sizeof joined, "%s%s", str1 ? str1 : "", strAdd ? strAdd : "");
    // Row 2 is the place of the expression item, the third one on the first page.
    const CRct w = ExpWindowRect(2);
    int lines = 0;
    GetToBuffStrHigh(&FONT_LIB, GUI_TA_Wrap, strtwcs(joined), wrapped, &lines,
                     w.x1 - w.x0 - WINDOW_MARGINS);
    const int h = GetStrHigh(&FONT_LIB);
    // Wrapped lines are spaced at 9/8 of the font height, with one more line added. With a height
    // of 16 and a count of 3 this gives 2 + 54 + 16 = 72, and the text is refused if the window is
    // lower than that.
    return WINDOW_TEXT_Y + lines * (h * 9 / 8) + h > w.y1 - w.y0;
}

static char* Buff(GUIInfo* ui) { return ui->InputBuff; }
static int Len(GUIInfo* ui) { return static_cast<int>(std::strlen(ui->InputBuff)); }

// Inserts text at position at of the edit buffer; false when the result
// would be longer than the stored field or not fit the window.
static bool InsertAt(GUIInfo* ui, int at, const char* text)
{
    char* b = Buff(ui);
    const int n = Len(ui), k = static_cast<int>(std::strlen(text));
    // The limit is the stored field's 127 characters, not the edit buffer's size, so whatever the
    // editor accepts can be stored with its terminator.
    if (at < 0 || at > n || n + k > static_cast<int>(EXP_STR_MAX))
        return false;
    char joined[InputBuffSize];
    // The result is assembled aside, so a text that does not fit the window leaves the edit buffer
    // untouched.
    std::snprintf(joined, sizeof joined, "%.*s%s%s", at, b, text, b + at);
    if (IsExpStrWindowFull(joined, ""))
        return false;
    std::memcpy(b, joined, static_cast<size_t>(n + k + 1));
    errPos = -1;
    return true;
}

static void DeleteAt(GUIInfo* ui, int at, int count)
{
    char* b = Buff(ui);
    const int n = Len(ui);
    if (at < 0 || at >= n)
        return;
    if (at + count > n)
        count = n - at;
    // The extra byte carries the terminator along. Deleting 2 of 5 characters at index 1 moves 3
    // bytes: the last two characters and the end mark. The cursor is left to the caller.
    memcpyEx(b + at, b + at + count, n - at - count + 1);
    errPos = -1;
}

static void InsertEntry(GUIInfo* ui, int k)
{
    const int total = GetOptGroupNameTatol();
    // The key number counts from the page shown, by the same rule OnDrawExpEditHButton uses for
    // the labels, so a key inserts what it displays.
    const int index = k + (total > EXP_OPT_SHOWN ? OptGroupPage : 0);
    int len = 0, offset = 0;
    const char* entry = OptGroupNameStr(index, &len, &offset);
    if (!entry)
        return;
    char text[OPT_TEXT_MAX];
    std::snprintf(text, sizeof text, "%s", entry);
    // An empty buffer, or a cursor before the first character, takes the
    // entry at the start.
    const bool start = Len(ui) == 0 || ui->SelectBit < 0;
    const int at = start ? 0 : ui->SelectBit + 1;
    if (!InsertAt(ui, at, text))
        return;
    // The cursor lands on the entry's target character. A three-letter function has offset 4: at
    // the start the cursor goes to 3, and from cursor 2 it goes to 6, both on the opening bracket.
    ui->SelectBit = start ? offset - 1 : ui->SelectBit + offset;
    // The next group starts on its first page.
    OptGroupPage = 0;
}

// The character typed at the cursor: digits, "." and a "-" at a start.
static void InsertChar(GUIInfo* ui, char c)
{
    const char text[2] = {c, 0};
    const int at = Len(ui) == 0 || ui->SelectBit < 0 ? 0 : ui->SelectBit + 1;
    if (InsertAt(ui, at, text))
        ui->SelectBit = at;
}

static void TypeDigit(GUIInfo* ui, char c)
{
    const char* b = Buff(ui);
    const int cur = ui->SelectBit;
    const char at = cur >= 0 && cur < Len(ui) ? b[cur] : 0;
    // A digit or point straight after x or a closing bracket would fail the syntax check, so it is
    // ignored.
    if (at == 'x' || at == ')')
        return;
    if (c == '.' && IsStrFloatValue(b, cur))
        return;
    InsertChar(ui, c);
}

static bool FlipSign(char* c)
{
    if (*c == '-')
        *c = '+';
    else if (*c == '+')
        *c = '-';
    else
        return false;
    return true;
}

static void TypeSign(GUIInfo* ui)
{
    char* b = Buff(ui);
    const int n = Len(ui), cur = ui->SelectBit;
    // Looks for a sign at the cursor, then right of it, then left, and flips the first one found.
    // In "x+2" with the cursor on the 2 this gives "x-2".
    for (int at : {cur, cur + 1, cur - 1})
        if (at >= 0 && at < n && FlipSign(&b[at])) {
            errPos = -1;
            return;
        }
    // Without a sign nearby a minus is inserted just where an operand may begin, so the key does
    // not put a subtraction after a number.
    if (ExpStrAnalyze(b, cur) == EST_Start)
        InsertChar(ui, '-');
}

static void DeleteKey(GUIInfo* ui)
{
    const char* b = Buff(ui);
    int cur = ui->SelectBit;
    if (cur < 0 || cur >= Len(ui))
        return;
    // Letters go as a run from the cursor leftwards, so a function name does not remain as a
    // fragment. An x counts as a letter here.
    if (IsLetter(b[cur])) {
        while (cur >= 0 && IsLetter(b[cur]))
            DeleteAt(ui, cur--, 1);
    } else {
        // An empty pair of brackets is removed together, undoing what a function or bracket entry
        // inserted. The next press then meets the function name.
        DeleteAt(ui, cur, b[cur] == '(' && b[cur + 1] == ')' ? 2 : 1);
        --cur;
    }
    // May become -1, which the insert functions take as before the first character.
    ui->SelectBit = cur;
}

// Used after storing and for cancelling alike. It saves nothing, so anything to be kept must be
// stored before the call.
static void CloseEditor(GUIInfo* ui)
{
    SetInputing(ui, 0);
    SetCheckedMenu(ui, nullptr);
    errPos = -1;
    ui->Pop->Pop(ui);
}

static void StoreExpression(GUIInfo* ui)
{
    int index = -1;
    // On failure the editor stays open with the text as typed, so the user can correct it.
    if (!CheckExpPlayable(ui->ch, Buff(ui), &index)) {
        errPos = index;  // -1 for a text that cannot be evaluated: the tip says it
        return;
    }
    char* field = pCHData[ui->ch == CH2 ? CH2 : CH1]->ExpStr;
    // The whole field is cleared first, so no tail of a longer earlier expression remains and the
    // new text is terminated.
    std::memset(field, 0, sizeof pCHData[0]->ExpStr);
    std::memcpy(field, Buff(ui), std::strlen(Buff(ui)));
    SetUpdateSysParamFlag(eSaveChanged);
    LOG_INFO(kLogUi, "InputBuff:%s\n\r", Buff(ui));
    LOG_INFO(kLogUi, "ChExpStr:%s\n\r", field);
    CloseEditor(ui);
}

void OnKeyExpEdit(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
    const int n = Len(ui);
    switch (code) {
    case KeyF1:
    case KeyF2:
    case KeyF3:
    case KeyF4:
    case KeyF5:
    case KeyF6:
        // Rebuilt from the present cursor position, so that the key picks from the group that
        // belongs there.
        MakeOptGroupName(ExpStrAnalyze(Buff(ui), ui->SelectBit));
        InsertEntry(ui, static_cast<int>(code - KeyF1));
        break;
    case KeyVF1: StoreExpression(ui); break;
    case KeyVF2: CloseEditor(ui); break;
    case KeyVF3:
        FillCharBuff(Buff(ui), 0, InputBuffSize);
        ui->SelectBit = 0;
        errPos = -1;
        break;
    case KeyVF4:
        MakeOptGroupName(ExpStrAnalyze(Buff(ui), ui->SelectBit));
        if (GetOptGroupNameTatol() > EXP_OPT_SHOWN) {
            // Steps to the next set of entries and wraps round. With 14 entries and 6 keys the
            // first index runs 0, 6, 12 and back to 0.
            OptGroupPage += EXP_OPT_SHOWN;
            if (OptGroupPage >= GetOptGroupNameTatol())
                OptGroupPage = 0;
        }
        break;
    case KeySymbol: TypeSign(ui); break;
    case KeyUp:
        // Up moves the cursor towards the start by the knob's steps and stops at the first
        // character.
        ui->SelectBit = ui->SelectBit > KnobSteps(ui) ? ui->SelectBit - KnobSteps(ui) : 0;
        break;
    case KeyDown:
    case KeyRight: {
        const int steps = code == KeyDown ? KnobSteps(ui) : 1;
        // Moves towards the end and stops on the last character. In an empty buffer the test fails
        // and the cursor stays put.
        if (ui->SelectBit < n - 1)
            ui->SelectBit = ui->SelectBit + steps < n - 1 ? ui->SelectBit + steps : n - 1;
        break;
    }
    case KeyLeft: DeleteKey(ui); break;
    default:
        // The codes of the digit and point keys are used directly as the characters to insert.
        if ((code >= Key0 && code <= Key9) || code == KeyDot)
            TypeDigit(ui, static_cast<char>(code));
        break;
    }
}

// The editor opens on a digit key with that digit, without a sign slot.
static const EntryForm ExpEntry = {/*lastDigit*/ '9', /*signAndPoint*/ false, /*signSlot*/ false,
                                   /*size*/ InputBuffSize, /*read*/ nullptr, /*cursor*/ nullptr};

OPT_INFO OnKeyMenuExp(GUIInfo* ui)
{
    EntryKey k;
    const EntryKeyKind kind = TakeEntryKey(ui, &ExpEntry, &k);
    // A soft key or OK opens the editor on the stored expression. A digit key does not copy it, so
    // the entry begins with that digit.
    const bool copy = k.code <= KeyF6 || k.code == KeyOK;
    if (kind == EntryNoItem || (kind == EntryOtherKey && !copy))
        return OptOK;
    if (copy) {
        FillCharBuff(Buff(ui), 0, InputBuffSize);
        const char* stored = pCHData[k.ch == CH2 ? CH2 : CH1]->ExpStr;
        // The precision bounds the read, because the stored field may fill all its bytes without a
        // terminator.
        std::snprintf(Buff(ui), EXP_STR_MAX + 1, "%.*s", static_cast<int>(EXP_STR_MAX), stored);
    }
    if (!ui->Pop->Push(ui, OnKeyExpEdit, OnDrawExpEdit)) {
        SetInputing(ui, 0);  // no room for the pop-up: nothing opens
        return OptOK;
    }
    SetInputing(ui, 1);
    SetCheckedMenu(ui, k.obj);
    // The cursor starts on the last character, or at -1 for an empty text.
    ui->SelectBit = Len(ui) - 1;
    errPos = -1;
    OptGroupPage = 0;
    return OptOK;
}

// ---- Drawing ----

void OnDrawExpStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    const bool active = IsActiveMenu(ui, obj);
    const CRct w = ExpWindowRect(pos);
    ShowTipFram(&w, &ImgExpWindow);
    const CRct t = ExpTextRect(w);
    const uint32_t flags = GUI_TA_LEFT | GUI_TA_TOP | GUI_TA_Wrap;
    if (active && IsInputing(ui)) {
        const char* b = Buff(ui);
        const int n = Len(ui);
        uint32_t mark = 0;
        IRGB back = CLR_CURSOR;
        // The error mark takes the place of the cursor, so one character at most is highlighted.
        // Without either, as in an empty buffer, mark stays 0.
        if (errPos >= 0 && errPos < n) {
            mark = GUI_TA_MakeReverse(static_cast<uint32_t>(errPos), 1);
            back = CLR_ERROR;
        } else if (ui->SelectBit >= 0 && ui->SelectBit < n) {
            mark = GUI_TA_MakeReverse(static_cast<uint32_t>(ui->SelectBit), 1);
        }
        TxtPainterRect(&t, flags | mark, strtwcs(b), TEXT_BRIGHT, back);
        return;
    }
    char stored[EXP_STR_MAX + 1];
    std::snprintf(stored, sizeof stored, "%.*s", static_cast<int>(EXP_STR_MAX), pCHData[ch == CH2 ? CH2 : CH1]->ExpStr);
    TxtPainterRect(&t, flags, strtwcs(stored), active ? TEXT_BRIGHT : TEXT_DIM, 0);
}

// Row of an item on its page: the expression item spans four rows.
static int RowOf(int i) { return i < FIRST_PAGE_ITEMS ? i : (i - FIRST_PAGE_ITEMS) % ROWS; }
// The expression fills the rest of the first page, so later items start on page 1 at row 0, ROWS
// to a page.
static int PageOf(int i) { return i < FIRST_PAGE_ITEMS ? 0 : 1 + (i - FIRST_PAGE_ITEMS) / ROWS; }

// The item whose page is shown: the active one (the selected position without one).
static int ExpCurrent(const GUIInfo* ui)
{
    const CstMixParam* P = ActiveMenu(ui);
    for (int i = 0; i < ExpParams.Total; ++i)
        if (ExpParams.hMixMenu[i] == P)
            return i;
    return HMenuIndex(ui);
}


void OnDrawMixParamExp(GUIInfo* ui)
{
    CRct area = *GetRctParamAll();
    ShowTipFram(&area, WorkPattern[ColorChannel(ui)].MainFram);
    const CstMixParam* P = ActiveMenu(ui);
    if (P && IsInputing(ui) && IsMenuType(P->menuType, MT_FullScreen)) {
        P->OnDrawParam(ContextCh(ui), ui, P, 0);
        return;
    }
    const CstMixParams* ps = &ExpParams;
    const int n = ps->Total;
    const int cur = ExpCurrent(ui);
    // Rounds up the pages needed after the first. With 6 rows, 7 items give 1 + (4 + 5) / 6 = 2
    // pages, and 3 items give 1.
    const int pages = n <= FIRST_PAGE_ITEMS ? 1 : 1 + (n - FIRST_PAGE_ITEMS + ROWS - 1) / ROWS;
    char counter[16];
    std::snprintf(counter, sizeof counter, "%d/%d", PageOf(cur) + 1, pages);
    TxtPainterRect(GetRctImgStatus(0), GUI_TA_RIGHT | GUI_TA_VCENTER, strtwcs(counter), TEXT_DIM, 0);
    // Draws the items that share a page with the current one, each at its row within that page.
    for (int i = 0; i < n; ++i)
        if (PageOf(i) == PageOf(cur))
            ps->hMixMenu[i]->OnDrawParam(ui->ch, ui, ps->hMixMenu[i], RowOf(i));
    const CLine* sep = SeparatorLinePint();
    const CRct strip = {sep->P1.x, sep->P1.y, sep->P2.x, sep->P2.y};
    DrawSeparator(&strip, cur, n);
}

// The item under soft key k on page `page`: the keys follow the rows (the
// expression item on the first page's third key, the others one a key), -1
// for a key with none.
static int ExpItemOnKey(int page, int k, int n)
{
    if (k < 0 || k >= ROWS || page < 0)
        return -1;
    // On the first page keys beyond the third have no item, because the expression covers those
    // rows. On page 1 key 0 gives item 3, the first one after the expression.
    const int item = page == 0 ? (k < FIRST_PAGE_ITEMS ? k : -1) : FIRST_PAGE_ITEMS + (page - 1) * ROWS + k;
    return item >= 0 && item < n ? item : -1;
}
static int ExpKeyItem(int i, int k, int n) { return ExpItemOnKey(PageOf(i), k, n); }
static int ExpGroupOf(int pos, int) { return PageOf(pos); }
static const HMenuGroups kExpGroups = {ExpGroupOf, ExpItemOnKey};
// Registers this page's grouping with the common menu code, so key handling and drawing go by the
// same item positions.
[[maybe_unused]] static const bool s_expGroups = (SetHMenuGroups(&stPT_HM_Exp, &kExpGroups), true);

OPT_INFO OnKeyHMenusExp(GUIInfo* ui) { return OnKeyHMenus(ui); }

void OnDrawHMenusExp(GUIInfo* ui, int drawButtons)
{
    OnDrawMixParamExp(ui);
    if (drawButtons) {
        const int cur = ExpCurrent(ui), n = ExpParams.Total;
        OnDrawHMixButtonOf(ui, [cur, n](int k) { return ExpKeyItem(cur, k, n); });
    }
}

// The order must match KeyVF1 to KeyVF4 in OnKeyExpEdit: store, cancel, clear, next entries.
static const TEXT_INDEX kEditSideKeys[VButton_MaxNum] = {TI_ExpEdit_OK, TI_Cancel, TI_ExpEdit_Clear,
                                                          TI_ExpEdit_Next};

void OnDrawExpEditVButton(GUIInfo* ui)
{
    const int set = ColorChannel(ui);
    const bool paged = GetOptGroupNameTatol() > EXP_OPT_SHOWN;
    const uint32_t pressed = ui->key & 0xFF;
    for (int i = 0; i < VButton_MaxNum; ++i) {
        const bool active = pressed == static_cast<uint32_t>(KeyVF1 + i);
        DrawButtonV(set, i, active);
        // The last key pages through the entries, so it stays blank while they all fit on the soft
        // keys.
        if (i == VButton_MaxNum - 1 && !paged)
            continue;
        DrawButtonVLabel(GetRcetVButton(i), GetText(kEditSideKeys[i]),
                         active ? TEXT_BRIGHT : TEXT_DIM);
    }
}

void OnDrawExpEditHButton(GUIInfo* ui)
{
    const int set = ColorChannel(ui);
    const int total = GetOptGroupNameTatol();
    const int first = total > EXP_OPT_SHOWN ? OptGroupPage : 0;
    for (int k = 0; k < HButton_MaxNum; ++k) {
        DrawButtonH(set, k, 0);
        // Past the end of the group there is no entry, and the button just drawn is left without a
        // label.
        const char* entry = OptGroupNameStr(first + k, nullptr, nullptr);
        if (entry)
            DrawButtonHLabel(set, k, 0, strtwcs(entry), TEXT_BRIGHT);
    }
}

void OnDrawExpEdit(GUIInfo* ui)
{
    // Has to come before the buttons, since both button rows read the group's total and entries,
    // and the cursor may have moved since the last build.
    MakeOptGroupName(ExpStrAnalyze(Buff(ui), ui->SelectBit));
    OnDrawMixParamExp(ui);
    OnDrawExpEditVButton(ui);
    OnDrawExpEditHButton(ui);
}
