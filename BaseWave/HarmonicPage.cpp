// The Harmonic page: items, the mask editor, the amplitude check, the
// register sequence and the spectrum.
#include "BaseWave/HarmonicPage.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "BaseWave/WaveParam.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "LCD/Layout.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamKinds.h"
#include "ParamStruct/ParamRow.h"
#include "platform/PowerUpRegistry.h"

#include <cmath>
#include <cstring>

// Mask: bit HMNC_LEFT_BIT >> i switches harmonic i + 2.
#define HMNC_LEFT_BIT 0x4000u
#define HMNC_MASK_MAX 32767
// Type of the free mask.
#define HMNC_TYPE_USER 3
// Slot of the order (or the mask) in the item list.
#define HMNC_ORDER_SLOT 5
// Mask row: the value 70 pixels into the row (100 in a wide row), the name 5.
#define USER_VALUE_X 70
#define USER_VALUE_X_LARGE 100
#define NAME_INSET 5
// Spectrum: bars 8 pixels apart over 128 pixels, the baseline 13 above the
// bottom, the bar unit 25 less than the height, bars up to 85 % of it.
#define BAR_GAP 8
#define BAR_SPAN 128
#define BAR_BASE 13
#define BAR_ROOM 25
#define BAR_SHARE 0.85
#define BAR_HALF_WIDTH 1
#define CLR_FUNDAMENTAL 0x00F800
#define CLR_HARMONIC 0xF8F8F8
// Mask cursor: a red arrow 8 pixels long, 12 in from the plot's left edge.
#define CLR_USER_CURSOR 0xF80000
#define CURSOR_LEN 8
#define CURSOR_HEAD 3
#define CURSOR_X 12

#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))

static const double kOrderMin = HMNC_ORDER_MIN, kOrderMax = HMNC_ORDER_MAX;
static const double kMaskMin = 0, kMaskMax = HMNC_MASK_MAX;
static const double kAmpMin = 0;

// ---- Items ----

static const NumStr HmncTypeOptions[4] = {{0, TI_HmncType_Odd},
                                          {1, TI_HmncType_Even},
                                          {2, TI_HmncType_All},
                                          {HMNC_TYPE_USER, TI_HmncType_User}};
static const NumStrInfo NSI_HmncType = {IsPlusInt, UintDefault, TXT(HmncType), 4, HmncTypeOptions};

// DataInfo rows: type, unit, texts, getter, setter, min, max, digits shown,
// decimal exponents of the lowest digit and of the smallest knob step.
static const DataInfo DataInfoHmncOrder = {IsPlusInt, UintNum, TXT(HmncOrder), GetChHmncOrder,
                                           SetChHmncOrder, &kOrderMin, &kOrderMax, 2, 0, 0};
static const DataInfo DataInfoHmncUser = {IsPlusInt, UintNum, TXT(HmncUser), GetChHmncUser,
                                          SetChHmncUser, &kMaskMin, &kMaskMax, HMNC_COUNT, 0, 0};
static const DataInfo DataInfoHmncSnNum = {IsPlusInt, UintNum, TXT(HmncSnNum), GetChHmncSnNum,
                                           SetChHmncSnNum, &kOrderMin, &kOrderMax, 2, 0, 0};
static const DataInfo DataInfoHmncSnAmp = {IsDouble, UintVpp, TXT(HmncSnAmp), GetChHmncSnAmp,
                                           SetChHmncSnAmp, &kAmpMin, &HBW.VppMax, 5, -3, -3};
static const DataInfo DataInfoHmncSnPhase = {IsDouble, UintAngle, TXT(HmncSnPhase),
                                             GetChHmncSnPhase, SetChHmncSnPhase, &HBW.PhaseMin,
                                             &HBW.PhaseMax, 5, -2, -2};

const CstMixParam HmncType = StrParam(MT_StrSelf, &NSI_HmncType, GetChHmncType, SetChHmncType);

static CstMixParam NumberItem(const DataInfo* data)
{
    CstMixParam p = ValueParam(MT_ValueSelf, data);
    p.GetMax = GetMaxHmncOrder;
    p.GetMin = GetMinHmncOrder;
    return p;
}

const CstMixParam HmncOrder = NumberItem(&DataInfoHmncOrder);
const CstMixParam HmncSnNum = NumberItem(&DataInfoHmncSnNum);

const CstMixParam HmncUser = [] {
    CstMixParam p = ValueParam(MT_ValueSelf, &DataInfoHmncUser);
    p.OnKey = OnKeyHmncUser;
    p.OnDrawParam = OnDrawHmncUser;
    p.DrawIndicator = DrawIndicatorHmncUser;
    return p;
}();

const CstMixParam HmncSnAmp = [] {
    CstMixParam p = ValueParam(MT_ValueSelf, &DataInfoHmncSnAmp);
    p.GetMax = GetMaxSnAmp;
    p.GetMin = GetMinSnAmp;
    return p;
}();

const CstMixParam HmncSnPhase = ValueParam(MT_ValueSelf, &DataInfoHmncSnPhase);

// Slot HMNC_ORDER_SLOT is rewritten by UpdateHMenusHmnc.
static const CstMixParam* HarmonicParam[] = {&FreqPeriod, &HighOrAmp, &LowOrOffset, &Phase,
                                             &HmncType,   &HmncOrder, &HmncSnNum,   &HmncSnAmp,
                                             &HmncSnPhase};
CstMixParams HarmonicParams = {COUNT(HarmonicParam), HarmonicParam};

const CstHorizontalMenu stPT_HM_Harmonic = {
    MT_Top,           {TI_Harmonic_Name, TI_Harmonic_Alias, TI_Harmonic_Help, PICS_Hmnc},
    ePMB_B_Harmonic,  0x807E00,
    TI_MOD_Limit_Sine, &HarmonicParams,
    RP_HMenuSel,      InitHMenus,
    OnKeyHMenus,      OnDrawHMenus,
    OnDrawWaveHarmonic, UpdateHMenusHmnc,
    CheckHarmonic,    ExeHarmonic};

// The amplitudes (fundamental, harmonics) last found within the level
// limits: a sum beyond them is brought back by clamping what changed since.
namespace {
struct HeldSum {
    bool valid;
    double fund;
    double amps[HMNC_COUNT];
};
}  // namespace
static HeldSum s_heldSum[2];

void HarmonicPageReset()
{
    HarmonicParam[HMNC_ORDER_SLOT] = &HmncOrder;
    s_heldSum[0].valid = s_heldSum[1].valid = false;
}
KRV_POWER_UP_RESET(Pages, HarmonicPageReset);

void UpdateHMenusHmnc(GUIInfo* ui)
{
    HarmonicParam[HMNC_ORDER_SLOT] =
        GetChHmncType(ui->ch) == HMNC_TYPE_USER ? &HmncUser : &HmncOrder;
}

// ---- Limits ----

double GetMaxHmncOrder(CH_ID ch, const CstMixParam*)
{
    const double f = GetChFrequency(ch);
    if (!(f > 0))
        return HMNC_ORDER_MAX;
    const double n = std::floor(HBW.FreqHarmonic / f);
    // Never below the lowest order: the range stays a range.
    return n > HMNC_ORDER_MAX ? HMNC_ORDER_MAX : n < HMNC_ORDER_MIN ? HMNC_ORDER_MIN : n;
}

double GetMinHmncOrder(CH_ID, const CstMixParam*) { return HMNC_ORDER_MIN; }

double GetMaxSnAmp(CH_ID ch, const CstMixParam*)
{
    const double n = std::fmin(GetChHmncSnNum(ch), HMNC_ORDER_MAX);
    return GetHighLimitFreq(ch, GetChFrequency(ch) * n);
}

double GetMinSnAmp(CH_ID, const CstMixParam*) { return 0; }


static bool SumFits(CH_ID ch, double fund, const double* amps)
{
    const double pp = HarmonicSumVpp(ch, fund, amps), off = GetChOffset(ch);
    const double slack = 1e-4;  // below the millivolt shown, above float rounding
    return off + pp / 2 <= GetHighLimit(ch) + slack && off - pp / 2 >= GetLowLimit(ch) - slack;
}

// Lowers *a to the largest value, in whole millivolts, with which the sum
// fits (0 when none does); false when the sum fits as it is.
static bool ClampComponent(CH_ID ch, double* fund, double* amps, double* a)
{
    if (SumFits(ch, *fund, amps))
        return false;
    const double want = *a;
    double lo = 0, hi = want;
    for (int i = 0; i < 40; ++i) {
        *a = (lo + hi) / 2;
        (SumFits(ch, *fund, amps) ? lo : hi) = *a;
    }
    *a = std::floor(lo * 1000) / 1000;
    return true;
}

// The played sum within the level limits, every component at its setting:
// the harmonics changed since the last check are clamped first (the highest
// order first), then a changed fundamental, then the harmonic selected for
// editing, then the others from the highest order down, the fundamental last.
static void HoldSumToLimits(CH_ID ch)
{
    AnalogChannel* c = pCHData[ch == CH2 ? CH2 : CH1];
    HeldSum& held = s_heldSum[ch == CH2 ? 1 : 0];
    double fund = GetChVpp(ch), amps[HMNC_COUNT];
    for (int i = 0; i < HMNC_COUNT; ++i)
        amps[i] = c->HmncSnAmp[i];
    double* order[2 * HMNC_COUNT + 3];
    int n = 0;
    for (int i = HMNC_COUNT - 1; i >= 0; --i)
        if (held.valid && held.amps[i] != amps[i])
            order[n++] = &amps[i];
    if (held.valid && held.fund != fund)
        order[n++] = &fund;
    const int selected = static_cast<int>(std::fmin(std::fmax(GetChHmncSnNum(ch), HMNC_ORDER_MIN), HMNC_ORDER_MAX));
    order[n++] = &amps[selected - HMNC_ORDER_MIN];
    for (int i = HMNC_COUNT - 1; i >= 0; --i)
        order[n++] = &amps[i];
    order[n++] = &fund;
    bool clamped = false;
    for (int k = 0; k < n; ++k)
        clamped = ClampComponent(ch, &fund, amps, order[k]) || clamped;
    if (clamped) {
        SetTip(TI_Err_OutOfRange);
        if (fund != GetChVpp(ch))
            SetChVpp(ch, fund);
        for (int i = 0; i < HMNC_COUNT; ++i) {
            if (amps[i] != c->HmncSnAmp[i]) {
                c->HmncSnAmp[i] = static_cast<float>(amps[i]);
                SetUpdataSysEEPROM(&c->HmncSnAmp[i], sizeof c->HmncSnAmp[i]);
            }
        }
    }
    held.valid = true;
    held.fund = GetChVpp(ch);
    for (int i = 0; i < HMNC_COUNT; ++i)
        held.amps[i] = c->HmncSnAmp[i];
}

OPT_INFO CheckHarmonic(CH_ID ch, const CstHorizontalMenu* page)
{
    AnalogChannel* c = pCHData[ch == CH2 ? CH2 : CH1];
    const double f = GetChFrequency(ch);
    for (int i = 0; i < HMNC_COUNT; ++i) {
        const double limit = GetHighLimitFreq(ch, f * (i + 2));
        if (c->HmncSnAmp[i] > limit) {
            c->HmncSnAmp[i] = static_cast<float>(limit);
            SetUpdataSysEEPROM(&c->HmncSnAmp[i], sizeof c->HmncSnAmp[i]);
        }
    }
    const OPT_INFO r = CheckHMenus(ch, page);
    HoldSumToLimits(ch);
    return r;
}

OPT_INFO ExeHarmonic(CH_ID ch)
{
    SetRegChBaseWave(ch, GetFPGABaseWave(ch));
    SetRegChFreq(ch, GetChFrequency(ch));
    SetRegChPhase(ch, GetChPhase(ch));
    SetRegChWorkMode(ch, GetFPGAMode(ch));
    // The table is normalised to the largest of the Vpp and the harmonic
    // amplitudes: its reference amplitude, not the Vpp, scales the level.
    SetAmpOffset(ch, GetMaxWorkFreq(ch), GetHarmonicRate(ch) * GetHarmonicMaxVpp(ch), GetChOffset(ch));
    return OptOK;
}

// ---- The mask editor ----

char* itobina(char* str, uint32_t value, int bits)
{
    for (int i = 0; i < bits; ++i)
        str[i] = (value >> (bits - 1 - i)) & 1 ? '1' : '0';
    str[bits < 0 ? 0 : bits] = 0;
    return str;
}

// Digit of the leftmost harmonic switched on (0 when none is).
static int LeadingDigit(uint32_t mask)
{
    for (int i = 0; i < HMNC_COUNT; ++i)
        if (mask & (HMNC_LEFT_BIT >> i))
            return i;
    return 0;
}

static uint32_t Mask(CH_ID ch) { return static_cast<uint32_t>(GetChHmncUser(ch)) & HMNC_MASK_MAX; }

static int Cursor(const GUIInfo* ui)
{
    return ui->SelectBit < 0 ? 0 : ui->SelectBit >= HMNC_COUNT ? HMNC_COUNT - 1 : ui->SelectBit;
}

// The typed digits as a binary number.
static double TypedMask(const char* typed)
{
    double v = 0;
    for (; *typed; ++typed)
        v = v * 2 + (*typed == '1');
    return v;
}

static int MaskCursor(CH_ID ch, const CstMixParam*) { return LeadingDigit(Mask(ch)); }

// The mask is typed in binary digits, at most one a harmonic, without a sign.
static const EntryForm MaskEntry = {/*lastDigit*/ '1', /*signAndPoint*/ false, /*signSlot*/ false,
                                    /*size*/ HMNC_COUNT + 1, /*read*/ TypedMask, /*cursor*/ MaskCursor};

OPT_INFO OnKeyHmncUser(GUIInfo* ui)
{
    EntryKey k;
    if (TakeEntryKey(ui, &MaskEntry, &k) != EntryOtherKey)
        return k.obj ? OptOK : OptNullPointer;
    switch (k.code) {
    case KeyF1:
    case KeyF2:
    case KeyF3:
    case KeyF4:
    case KeyF5:
    case KeyF6:
    case KeyOK:
        if (k.entering) {
            if (k.code == KeyF6) {
                SetInputing(ui, 0);
                return OptOK;
            }
            return EndEntry(ui, k, MaskEntry, k.code == KeyOK ? 0 : static_cast<int>(k.code));
        }
        if (k.code == KeyOK && IsCheckedMenu(ui, k.obj)) {
            SetCheckedMenu(ui, nullptr);
        } else {
            SetCheckedMenu(ui, k.obj);
            ui->SelectBit = MaskCursor(k.ch, k.obj);
        }
        break;
    case KeyUp:
    case KeyDown:
        if (!k.entering) {
            const uint32_t bit = HMNC_LEFT_BIT >> Cursor(ui);
            const uint32_t m = Mask(k.ch);
            SetChHmncUser(k.ch, k.code == KeyUp ? (m | bit) : (m & ~bit));
        }
        break;
    case KeyLeft:
        if (k.entering) {
            const size_t n = std::strlen(ui->InputBuff);
            if (n)
                ui->InputBuff[n - 1] = 0;
        } else {
            ui->SelectBit = Cursor(ui) > 0 ? Cursor(ui) - 1 : 0;
        }
        break;
    case KeyRight:
        if (!k.entering)
            ui->SelectBit = Cursor(ui) < HMNC_COUNT - 1 ? Cursor(ui) + 1 : HMNC_COUNT - 1;
        break;
    default:
        break;
    }
    return OptOK;
}

void OnDrawHmncUser(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    const bool active = IsActiveMenu(ui, obj);
    const bool large = IsMenuType(obj->menuType, MT_LargeParam);
    CRct r = DrawParamRow(ch, ui, obj, pos, (large ? USER_VALUE_X_LARGE : USER_VALUE_X) - NAME_INSET);
    const IRGB colour = active ? TEXT_BRIGHT : TEXT_DIM;
    const uint32_t flags = GUI_TA_LEFT | GUI_TA_VCENTER;
    char digits[HMNC_COUNT + 1];
    if (active && IsInputing(ui)) {
        const int n = static_cast<int>(std::strlen(ui->InputBuff));
        TxtPainterRect(&r, flags | (n ? GUI_TA_MakeReverse(n - 1, 1) : 0), strtwcs(ui->InputBuff),
                       colour, ContextCheckedColor(ui));
    } else if (IsCheckedMenu(ui, obj)) {
        TxtPainterRect(&r, flags | GUI_TA_MakeReverse(Cursor(ui), 1),
                       strtwcs(itobina(digits, Mask(ch), HMNC_COUNT)), colour,
                       ContextCheckedColor(ui));
    } else {
        TxtPainterRect(&r, flags, strtwcs(itobina(digits, Mask(ch), HMNC_COUNT)), colour, 0);
    }
}

static int PlotLeft(const CRct& r) { return (r.x0 + r.x1 - BAR_SPAN) / 2; }

void DrawIndicatorHmncUser(CH_ID, GUIInfo* ui)
{
    const CRct r = *GetRctHmncFreq();
    const int x = Cursor(ui) * BAR_GAP + PlotLeft(r) + CURSOR_X;
    const int y = r.y0;
    DrawVline(x, y, y + CURSOR_LEN, CLR_USER_CURSOR);
    Drawline(x - CURSOR_HEAD, y + CURSOR_LEN - CURSOR_HEAD, x, y + CURSOR_LEN, CLR_USER_CURSOR);
    Drawline(x + CURSOR_HEAD, y + CURSOR_LEN - CURSOR_HEAD, x, y + CURSOR_LEN, CLR_USER_CURSOR);
}

// ---- Spectrum ----

void Histogram(int x, int y, int i, int gap, int maxH, double amp, double amp0, IRGB colour)
{
    if (!(amp0 > 0) || !(amp > 0))
        return;
    const double share = amp / amp0 > 1 ? 1 : amp / amp0;
    const int h = static_cast<int>(maxH * BAR_SHARE * share);
    const int xc = x + i * gap + gap / 2;
    if (h > 0)
        Fill_Rect(xc - BAR_HALF_WIDTH, y - h, xc + BAR_HALF_WIDTH + 1, y, colour);
}

void OnDrawWaveHarmonic(GUIInfo*, CH_ID ch)
{
    const CRct r = *GetRctHmncFreq();
    ShowImg(r.x0, r.y0, &Imgharmonic);
    const int x = PlotLeft(r), y = r.y1 - BAR_BASE, maxH = r.y1 - r.y0 - BAR_ROOM;
    const double a0 = GetHarmonicMaxVpp(ch);
    Histogram(x, y, 0, BAR_GAP, maxH, GetChVpp(ch), a0, CLR_FUNDAMENTAL);
    const AnalogChannel* c = pCHData[ch == CH2 ? CH2 : CH1];
    const uint32_t mask = GetHarmonicOnOffMask(ch);
    const int order = static_cast<int>(GetChHmncOrder(ch));
    for (int i = 0; i <= order - 2 && i < HMNC_COUNT; ++i)
        if (mask & (HMNC_LEFT_BIT >> i))
            Histogram(x, y, i + 1, BAR_GAP, maxH, c->HmncSnAmp[i], a0, CLR_HARMONIC);
    DrawWave(ch, GetDispWaveBase(ch), BAR_SPAN, 0, GetBaseWaveColor(ch));
}
