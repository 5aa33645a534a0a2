// The frequency counter: register readings, statistics, page and drawing.
#include "Utility/Counter.h"

#include "App/CoreHooks.h"
#include "App/HMenu.h"
#include "App/Image.h"
#include "App/KeyBoard.h"
#include "App/SoftKeys.h"
#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/Text.h"
#include "FPGA/FpgaAccess.h"
#include "LCD/Layout.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamKinds.h"
#include "platform/PowerUpRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>

// Turns the gate, edge and high-time counts of the FPGA into frequency, duty, period and pulse
// widths, keeps a ring of past readings per quantity, and draws either the plain list or the
// statistics page. Control enters through CounterPoll, which brings the start flag up to date
// before ReadCounter computes the values and refresh stores them. The key handler, the page and
// the getters share the one Counter record, so drawing and queries use stored results and never
// touch the counter registers. All five rings advance together under a single index and count.
CounterData Counter;

// Prescaler flag of the previous reading; the switch state last seen by
// IsCounterOpen (the FPGA's start flag is off at power-up) and by
// CounterOnOff (-1: not yet).
static uint8_t s_prescaled;
static int s_openSeen = 0;
static int s_onOffSeen = -1;

void CounterReset()
{
    // Clearing by bytes works because CounterData holds only doubles and unsigned integers; a
    // member with a constructor would need another way.
    std::memset(&Counter, 0, sizeof Counter);
    s_prescaled = 0;
    s_openSeen = 0;
    s_onOffSeen = -1;
}
KRV_POWER_UP_RESET(Pages, CounterReset);

// ---- Statistics ----

void StatisticalOne(const double* buf, uint32_t index, uint32_t depth, uint32_t sum, double* meanv,
                    double* minv, double* maxv, double* sdevv)
{
    // Without this cap the backward walk would wrap past its start and count samples twice.
    if (sum > depth)
        sum = depth;
    // Returns before buf[index] is read and before the division by sum, so an empty history gives
    // zeros rather than NaN.
    if (sum == 0) {
        *meanv = *minv = *maxv = *sdevv = 0;
        return;
    }
    double total = 0, lo = buf[index], hi = buf[index];
    // Walks from the newest sample to older ones, stepping from slot 0 to depth - 1. With index 1,
    // depth 384 and sum 3 it visits slots 1, 0 and 383. The index must be below depth.
    for (uint32_t k = 0, i = index; k < sum; ++k, i = i ? i - 1 : depth - 1) {
        total += buf[i];
        if (buf[i] < lo)
            lo = buf[i];
        if (buf[i] > hi)
            hi = buf[i];
    }
    const double mean = total / sum;
    double sq = 0;
    // The deviation needs the finished mean, hence a second pass over the same slots. Samples 2, 4
    // and 6 give mean 4, squares adding up to 8 and a result of sqrt(8 / 3), about 1.63.
    for (uint32_t k = 0, i = index; k < sum; ++k, i = i ? i - 1 : depth - 1)
        sq += (buf[i] - mean) * (buf[i] - mean);
    *meanv = mean;
    *minv = lo;
    *maxv = hi;
    *sdevv = std::sqrt(sq / sum);
}

static void RefreshOne(double* stat, double* ring)
{
    // The new value has to be in the ring before the statistics run, since they start at this
    // slot.
    ring[Counter.counterIndex] = stat[VALUE];
    StatisticalOne(ring, Counter.counterIndex, RAWDATA_MAX, Counter.sum, &stat[MEAN], &stat[MIN],
                   &stat[MAX], &stat[SDEV]);
}

void refresh()
{
    // Raised before the statistics so that they include the new reading; it stays at 384 once the
    // ring is full, when each reading replaces the oldest.
    if (Counter.sum < RAWDATA_MAX)
        ++Counter.sum;
    RefreshOne(Counter.fre, Counter.frebuf);
    RefreshOne(Counter.period, Counter.periodbuf);
    RefreshOne(Counter.pwidth, Counter.pwidthbuf);
    RefreshOne(Counter.nwidth, Counter.nwidthbuf);
    RefreshOne(Counter.duty, Counter.dutybuf);
    // Moves on only after all five quantities have used the slot, which keeps the same slot number
    // meaning the same reading in every ring.
    Counter.counterIndex = (Counter.counterIndex + 1) % RAWDATA_MAX;
}

// ---- Readings ----

void ReadCounter()
{
    if (!GetCounterSW(CHSys))
        return;
    const uint32_t N = ReadFPGAInt(COUNTER_FREQ) + 1u;
    const uint32_t M = ReadFPGAInt(COUNTER_GATE) + 2u;
    const uint32_t H = ReadFPGAInt(COUNTER_HIGH);
    Counter.Isvalid = 0;
    // The additions above are unsigned and can wrap: a COUNTER_FREQ reading of 0xFFFFFFFF makes N
    // zero. Excluding zero N and M keeps both divisions defined, and the gate limit keeps f at
    // about 0.09 or more before rounding, so the period below stays finite.
    if (M != 0 && M <= COUNTER_GATE_MAX && N != 0) {
        // N cycles in M ticks of the reference clock: N = 1000 and M = 320000 give 1000 *
        // 320000000 / 320000 = 1 MHz, or 8 MHz when the prescaler was on.
        double f = static_cast<double>(N) * COUNTER_SAMPLES / static_cast<double>(M);
        if (s_prescaled)
            f *= COUNTER_PRESCALE;
        f = roundingBit(f, -6);
        // A ratio of two counts from the same gate, so the prescaler factor does not enter. H =
        // 80000 with M = 320000 gives 25 %.
        const double duty = static_cast<double>(H) * 100.0 / static_cast<double>(M);
        const double period = 1.0 / f;
        Counter.fre[VALUE] = f;
        Counter.duty[VALUE] = duty;
        Counter.period[VALUE] = period;
        Counter.pwidth[VALUE] = period * duty / 100.0;
        // Taken as the remainder, so the two widths add up to the period: at 1 MHz and 25 % they
        // are 0.25 us and 0.75 us.
        Counter.nwidth[VALUE] = period - Counter.pwidth[VALUE];
        Counter.Isvalid = 1;
    }
    // Updated only after the conversion, because the counts just read were scaled with the flag
    // from the previous pass. The new flag selects the divider and is the one the next reading
    // will be scaled with.
    s_prescaled = ReadFPGAByte(FREQ_OVER);
    WriteFPGAByte(COUNT_DIV_SEL, s_prescaled);
    refresh();
}

int IsCounterOpen()
{
    const int on = GetCounterSW(CHSys);
    // The register is written only on a change, so frequent calls cost no extra write. Whichever
    // caller sees the change first, the poll or the trigger-port hook, does the write for both.
    if (on != s_openSeen) {
        s_openSeen = on;
        SetRegFrqStartEn(on);
    }
    return on;
}
// The trigger-port arbitration asks whether the counter has the connector.
[[maybe_unused]] static const bool s_counterHook = (SetCounterOpenHook(IsCounterOpen), true);

void CounterPoll()
{
    if (IsCounterOpen())
        ReadCounter();
}

void CounterOnOff()
{
    const int on = GetCounterSW(CHSys);
    // Only a change to on restarts the statistics, so entering the page again with the counter
    // running keeps the history. The rings need no clearing, as the statistics look back over sum
    // entries only.
    if (on != s_onOffSeen && on) {
        Counter.sum = 0;
        Counter.counterIndex = 0;
    }
    s_onOffSeen = on;
    SetRegCounterEN(on);
}

// These getters return the last stored reading without touching the hardware. They give 0 after a
// reset until a valid reading arrives, and keep their value when the counter is switched off.
double GetCounterFreq(CH_ID) { return Counter.fre[VALUE]; }
double GetCounterPeriod(CH_ID) { return Counter.period[VALUE]; }
double GetCounterDuty(CH_ID) { return Counter.duty[VALUE]; }
double GetCounterPWidth(CH_ID) { return Counter.pwidth[VALUE]; }
double GetCounterNWidth(CH_ID) { return Counter.nwidth[VALUE]; }

// ---- Page ----

static const NumStr MainMeasOptions[5] = {
    {0, TI_Freq_Name}, {1, TI_Period_Name}, {2, TI_Duty_Name}, {3, TI_PosPulseWidth},
    {4, TI_NegPulseWidth}};
// The 5 must match the length of MainMeasOptions, and the option values are the case numbers
// QuantityOf expects.
static const NumStrInfo MainMeasInfo = {
    IsPlusInt, UintDefault,
    {TI_Counter_MainMeas, TI_Counter_MainMeas_Alias, TI_Counter_MainMeas_help, 0}, 5,
    MainMeasOptions};
static const NumStr StatistOptions[2] = {{0, TI_Counter_statist_Off}, {1, TI_Counter_statist_On}};
static const NumStrInfo StatistInfo = {
    IsPlusInt, UintDefault,
    {TI_Counter_statist, TI_Counter_statist_Alias, TI_Counter_statist_help, 0}, 2, StatistOptions};
static const NumStr SWOptions[2] = {{0, TI_Off}, {1, TI_On}};
// Names by alternative: "start" while off, "stop" while on.
static const MenuTEXT SWNames[2] = {{TI_Counter_On, TI_Counter_On, TI_Counter_SW_help, 0},
                                    {TI_Counter_Off, TI_Counter_Off, TI_Counter_SW_help, 0}};
static const NumStrInfo SWInfo = {IsPlusInt, UintDefault, SWNames[0], 2, SWOptions};

static const MenuTEXT* MenuStrCounterSW(CH_ID ch, const CstMixParam*)
{
    return &SWNames[GetCounterSW(ch) ? 1 : 0];
}

const CstMixParam CounterMainMeas =
    StrParam(MT_StrSelf, &MainMeasInfo, GetCounterMainMeas, SetCounterMainMeas);
const CstMixParam CounterStatist =
    StrParam(MT_StrSelf, &StatistInfo, GetCounterStatistSW, SetCounterStatistSW);
// Built by a lambda so that MenuStr can be replaced before the object becomes const; the name then
// follows the switch state.
const CstMixParam CounterSW = [] {
    CstMixParam p = StrParam(MT_StrSelf, &SWInfo, GetCounterSW, SetCounterSW);
    p.MenuStr = MenuStrCounterSW;
    return p;
}();

static const CstMixParam* const CounterParam[] = {&CounterMainMeas, &CounterStatist, &CounterSW};
// The 3 is the length of CounterParam and has to change with it.
static CstMixParams CounterParams = {3, CounterParam};

static OPT_INFO ExeCounter(CH_ID) { return OptOK; }

const CstHorizontalMenu stPT_HM_Counter = {
    MT_Top,      {TI_Counter_Name, TI_Counter_Alias, TI_Counter_Help, 0},
    ePMB_NONE,   ePMB_NONE,
    TI_NULL,     &CounterParams,
    RP_HMenuSel, InitCounterMenus,
    OnKeyHMenusCounter, OnDrawHMenusCounter,
    OnDrawWaveCounter,  UpdateHMenus,
    CheckHMenus, ExeCounter};

void InitCounterMenus(CH_ID, const CstHorizontalMenu*)
{
    // Writes the start flag unconditionally, unlike IsCounterOpen, so the register matches the
    // switch on page entry whatever was seen before.
    SetRegFrqStartEn(GetCounterSW(CHSys));
    CounterOnOff();
}

OPT_INFO OnKeyHMenusCounter(GUIInfo* ui)
{
    const uint32_t code = ui->key & 0xFF;
    if (code <= KeyF6 && !IsInputing(ui)) {
        const int i = HMenuIndex(ui);
        // The first index of the current group of six plus the key code: with index 8 and code 1
        // the target is 8 - 2 + 1 = 7.
        const int target = i - i % 6 + static_cast<int>(code);
        // The bound is tested first, so a key beyond the last parameter is never looked up. Only
        // the switch is handled here, toggling on a single press; other keys go to the common
        // handler.
        if (target < HMenuTotal(ui) && GetActiveMixMenu(ui, target) == &CounterSW) {
            SetHMenusIndex(ui, target);
            SetActiveMenu(ui, &CounterSW);
            SetCounterSW(CHSys, GetCounterSW(CHSys) ? 0 : 1);
            CounterOnOff();
            return OptOK;
        }
    }
    return OnKeyHMenus(ui);
}

// The results are drawn by OnDrawWaveCounter over the area.
void OnDrawHMenusCounter(GUIInfo* ui, int drawButtons)
{
    CRct area = *GetRctParamAll();
    ShowTipFram(&area, WorkPattern[ColorSys].MainFram);
    if (drawButtons)
        OnDrawHMixButton(ui);
}

// ---- Drawing ----

#define CLR_VALUE 0x909090
#define CLR_MAIN 0xF8F8F8
#define COUNTER_LINE_Y 65
#define COUNTER_MAIN_Y 35
#define COUNTER_ROW 25
#define COUNTER_MINBIT (-10)
#define FREQ_DIGITS 9
#define OTHER_DIGITS 6
#define TITLE_H 30
#define LABEL_GAP 4
// The statistics rows stay above the history plot.
#define STAT_TITLE_H 24
#define STAT_ROW 20
// The right columns start here, or further right when a left label and
// value would reach them (with at least COLUMN_GAP between).
#define RIGHT_COLUMN 187
#define STAT_RIGHT_COLUMN 196
#define COLUMN_GAP 12

// The pointers lead into Counter, so a Quantity shows current data and owns nothing.
struct Quantity {
    TEXT_INDEX label;
    TEXT_INDEX title;
    const double* stat;
    const double* ring;
    int listUnit;  // unit family in the plain list
    int statUnit;  // unit family of the main measurement and the statistics
    int digits;
};

static Quantity QuantityOf(int meas)
{
    switch (meas) {
    case 1:
        return {TI_CounterPeriod_Label, TI_CounterPeriod_Title,
                Counter.period, Counter.periodbuf, UintPeriod, UintPeriod, OTHER_DIGITS};
    case 2:
        return {TI_CounterDuty_Label, TI_CounterDuty_Title,
                Counter.duty, Counter.dutybuf, UintRatio, UintRatio, OTHER_DIGITS};
    case 3:
        return {TI_CounterPWidth_Label, TI_CounterPWidth_Title,
                Counter.pwidth, Counter.pwidthbuf, UintPeriod, UintPeriod, OTHER_DIGITS};
    case 4:
        return {TI_CounterNWidth_Label, TI_CounterNWidth_Title,
                Counter.nwidth, Counter.nwidthbuf, UintPeriod, UintPeriod, OTHER_DIGITS};
    // Takes 0 and any value outside 1 to 4, so callers always get valid pointers.
    default:
        return {TI_CounterFreq_Label, TI_CounterFreq_Title,
                Counter.fre, Counter.frebuf, UintFreInt, UintFre, FREQ_DIGITS};
    }
}

static void Text(int x0, int y0, int x1, int y1, uint32_t flags, const UI_CHAR* s, IRGB c)
{
    const CRct r = {static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
                    static_cast<int16_t>(y1)};
    TxtPainterRect(&r, flags, s, c, 0);
}

static const UI_CHAR* Value(double v, int unit, int digits)
{
    return ToStr(v, unit, digits, COUNTER_MINBIT, 0, 0, nullptr, nullptr, SEPARATOR_CHART());
}

// A label and, just after it, its value; returns the x after the value.
static int LabelValue(int x, int y, int x1, TEXT_INDEX label, const UI_CHAR* value, IRGB c)
{
    // Copied before any other text call, so the drawing does not depend on how long the caller's
    // pointer stays valid.
    const std::u32string v(value);
    const UI_CHAR* l = GetText(label);
    const int w = GetStrLength(&FONT_LIB, 0, l) + LABEL_GAP;
    Text(x, y, x + w, y + COUNTER_ROW, GUI_TA_L_VC, l, CLR_MAIN);
    Text(x + w, y, x1, y + COUNTER_ROW, GUI_TA_L_VC, v.c_str(), c);
    return x + w + GetStrLength(&FONT_LIB, 0, v.c_str());
}

// Two columns of labelled values: the left ones first, then the right
// column where none of them reaches it.
struct Cell {
    TEXT_INDEX label;
    std::u32string value;
};
static void Columns(const CRct& a, int y, int row, int right, const Cell* left, int nl, const Cell* rightCells,
                    int nr)
{
    int mid = a.x0 + right;
    // The left cells are drawn first because drawing is also what measures them. With a.x0 = 0,
    // right = 187 and left texts ending at 150, 190 and 170, the right column starts at 190 + 12 =
    // 202.
    for (int k = 0; k < nl; ++k)
        mid = std::max(mid, LabelValue(a.x0 + 5, y + k * row, a.x1, left[k].label, left[k].value.c_str(),
                                       CLR_VALUE) + COLUMN_GAP);
    for (int k = 0; k < nr; ++k)
        LabelValue(mid, y + k * row, a.x1, rightCells[k].label, rightCells[k].value.c_str(), CLR_VALUE);
}

static void OnDrawCounter(const CRct& a)
{
    Text(a.x0, a.y0, a.x1, a.y0 + TITLE_H, GUI_TA_CENTER, GetText(TI_Counter_Name), CLR_MAIN);
    const Quantity main = QuantityOf(GetCounterMainMeas(CHSys));
    // The row is centred on COUNTER_MAIN_Y: it covers 23 to 48 below the top of the area, clear of
    // the line at 65.
    LabelValue(a.x0 + 5, a.y0 + COUNTER_MAIN_Y - COUNTER_ROW / 2, a.x1, main.label,
               Value(main.stat[VALUE], main.statUnit, main.digits), CLR_MAIN);
    DrawHline(a.x0 + 5, a.x1 - 5, a.y0 + COUNTER_LINE_Y, CLR_VALUE);
    Cell cells[5];
    for (int k = 0; k < 5; ++k) {
        const Quantity q = QuantityOf(k);
        cells[k] = {q.label, Value(q.stat[VALUE], q.listUnit, q.digits)};
    }
    // Frequency, period and duty go left and the two pulse widths right, following the case order
    // of QuantityOf.
    Columns(a, a.y0 + COUNTER_LINE_Y + 5, COUNTER_ROW, RIGHT_COLUMN, cells, 3, cells + 3, 2);
}

static void OnDrawCounterStatist(const CRct& a)
{
    const Quantity q = QuantityOf(GetCounterMainMeas(CHSys));
    Text(a.x0, a.y0, a.x1, a.y0 + STAT_TITLE_H, GUI_TA_CENTER, GetText(q.title), CLR_MAIN);
    DrawHline(a.x0 + 5, a.x1 - 5, a.y0 + STAT_TITLE_H, CLR_VALUE);
    const Cell left[3] = {{TI_CounterStat_Cur, Value(q.stat[VALUE], q.statUnit, q.digits)},
                          {TI_CounterStat_Mean, Value(q.stat[MEAN], q.statUnit, q.digits)},
                          {TI_CounterStat_Count, ToStr(Counter.sum, UintNum, q.digits, 0, 0, 0, nullptr, nullptr, 0)}};
    const Cell right[2] = {{TI_CounterStat_Max, Value(q.stat[MAX], q.statUnit, q.digits)},
                           {TI_CounterStat_Min, Value(q.stat[MIN], q.statUnit, q.digits)}};
    Columns(a, a.y0 + STAT_TITLE_H + 2, STAT_ROW, STAT_RIGHT_COLUMN, left, 3, right, 2);
    // The index passed is the slot of the next reading, so the newest sample lies one before it;
    // once the ring is full, it is also the slot of the oldest.
    DrawCounterWave(q.ring, static_cast<int>(Counter.sum), static_cast<int>(Counter.counterIndex));
}

void OnDrawWaveCounter(GUIInfo*, CH_ID)
{
    const CRct a = *GetRctParamMax();
    if (GetCounterStatistSW(CHSys))
        OnDrawCounterStatist(a);
    else
        OnDrawCounter(a);
}
