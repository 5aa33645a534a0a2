// The sweep pages: items, the item list, register sequences and previews.
#include "Sweep/SweepPages.h"

#include "App/HMenu.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/WaveData.h"
#include "BaseWave/WaveParam.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "Hardware/HardwareLimits.h"
#include "ModWave/ModWavePages.h"
#include "ParamStruct/ParamKinds.h"
#include "platform/PowerUpRegistry.h"

#include <initializer_list>

// Defines the sweep parameters, the item list shown for them and the pages that tie list, keys,
// drawing and register writes together. The linear and logarithmic pages share one list, which
// UpdateHMenusSweep rebuilds from the channel's trigger source and trigger output; the external
// page has a fixed list of two frequencies. Applying a page writes waves and frequencies first and
// the work mode last. The list is shared state, so it describes one channel at a time and has to
// be rebuilt when the channel or its trigger settings change.
#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}
// Takes a real array, not a pointer, of at most 255 elements, since the result is cut to a byte.
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))
#define CLR_MIX 0xF8F8F8
#define PREVIEW_TRACE (PREVIEW_LEN - 1)

// ---- Items ----

static const NumStr TrigSrcOptions[] = {
    {MS_Internal, TI_Internal}, {MS_External, TI_External}, {MS_Manual, TI_Manual}};
static const NumStrInfo NSI_TrigSrc = {IsPlusInt, UintDefault, TXT(TrigSrc),
                                       COUNT(TrigSrcOptions), TrigSrcOptions};
// Used by both edge items, for the trigger input and for the trigger output; they differ in getter
// and setter.
static const NumStr EdgeOptions[] = {{0, TI_Rise}, {1, TI_Fall}};
static const NumStrInfo NSI_TrigEdge = {IsPlusInt, UintDefault, TXT(ModTrgEdge),
                                        COUNT(EdgeOptions), EdgeOptions};
static const NumStr OnOffOptions[] = {{0, TI_Off}, {1, TI_On}};
static const NumStrInfo NSI_TrigOut = {IsPlusInt, UintDefault, TXT(TrigOut), COUNT(OnOffOptions),
                                       OnOffOptions};

// DataInfo rows: type, unit, texts, getter, setter, min, max, digits shown,
// decimal exponents of the lowest digit and of the smallest knob step.
static const DataInfo DataInfoSweepStartFreq = {IsPlus, UintFre, TXT(StartFreq), GetChSwpStartFre,
                                                SetChSwpStartFre, &HBW.FreqMin, &HBW.FreqSine, 9,
                                                -6, -6};
// The limits are given as addresses inside HBW, not as copied numbers.
static const DataInfo DataInfoSweepEndFreq = {IsPlus, UintFre, TXT(StopFreq), GetChSwpEndFre,
                                              SetChSwpEndFre, &HBW.FreqMin, &HBW.FreqSine, 9, -6,
                                              -6};
static const DataInfo DataInfoSwpTime = {IsPlus, UintPeriod,
                                         {TI_SweepTime_Name, TI_SweepTime_Alias,
                                          TI_SweepTime_Help, 0},
                                         GetChSwpTime,
                                         SetChSwpTime, &HBW.SweepTimeMin, &HBW.SweepTimeMax, 7,
                                         -3, -3};

// A sweep frequency is a plain number whose limits come from the GetBWFreMax and GetBWFreMin slots
// in place of the generic ones.
static CstMixParam SweepFreq(const DataInfo* d)
{
    CstMixParam p = ValueParam(MT_ValueSelf, d);
    p.GetMax = GetBWFreMax;
    p.GetMin = GetBWFreMin;
    return p;
}

// The start frequency is the carrier's: its period follows.
const CstMixParam SweepStartFreq = [] {
    CstMixParam p = SweepFreq(&DataInfoSweepStartFreq);
    p.SetValue = SetValueCarrierFreq;
    return p;
}();
const CstMixParam SweepEndFreq = SweepFreq(&DataInfoSweepEndFreq);
const CstMixParam SwpTime = ValueParam(MT_ValueSelf, &DataInfoSwpTime);
const CstMixParam SweepTrigSrc = StrParam(MT_StrSelf, &NSI_TrigSrc, GetChModSrc, SetChModSrc);
const CstMixParam ModSourceExtEgde = StrParam(MT_StrSelf, &NSI_TrigEdge, GetChModSrcExtEdge,
                                              SetChModSrcExtEdge);
const CstMixParam ModSourceTrigOut = StrParam(MT_StrSelf, &NSI_TrigOut, GetChTrigerOut,
                                              SetChTrigerOut);
const CstMixParam ModSourceTrigEgde = StrParam(MT_StrSelf, &NSI_TrigEdge, GetChTrigerOutEdge,
                                               SetChTrigerOutEdge);

// ---- Item list ----

// At power-up: an internal source with the trigger output off.
static const CstMixParam* SweepParamList[SWEEP_SLOTS] = {
    &SweepStartFreq, &SweepEndFreq, &SwpTime, &SweepTrigSrc, &ModSourceTrigOut};
// The count must match the filled slots above; the language sets the remaining two to null.
CstMixParams SweepParams = {5, SweepParamList};

// Never rebuilt, so its count is fixed at compile time.
static const CstMixParam* const SweepExtParam[] = {&SweepStartFreq, &SweepEndFreq};
static CstMixParams SweepExtParams = {COUNT(SweepExtParam), SweepExtParam};

// The items every source shows.
static void BuildSweepStart()
{
    // Cleared first because appending to the old list would keep the items of the previous source.
    ClearMixParam(SweepParamList, SWEEP_SLOTS);
    for (const CstMixParam* p : {&SweepStartFreq, &SweepEndFreq, &SwpTime, &SweepTrigSrc})
        AppendMixParam(SweepParamList, p);
}

void SweepPagesReset()
{
    BuildSweepStart();
    AppendMixParam(SweepParamList, &ModSourceTrigOut);
    // Drawing and keys go by Total, so it is renewed after the last append.
    SweepParams.Total = static_cast<uint8_t>(TotalMixParam(SweepParamList));
}
KRV_POWER_UP_RESET(Pages, SweepPagesReset);

// Leaves the four common items, then adds the trigger items that apply. An external source adds
// its input edge, five items in all. Other sources add the trigger output and, while that is on,
// its edge, which makes six, within the SWEEP_SLOTS of 7.
void UpdateHMenusSweep(GUIInfo* ui)
{
    const CH_ID ch = ui->ch;
    BuildSweepStart();
    // The trigger output is offered only when the source is not external.
    if (GetChModSrc(ch) == MS_External) {
        AppendMixParam(SweepParamList, &ModSourceExtEgde);
    } else {
        AppendMixParam(SweepParamList, &ModSourceTrigOut);
        if (GetChTrigerOut(ch))
            AppendMixParam(SweepParamList, &ModSourceTrigEgde);
    }
    SweepParams.Total = static_cast<uint8_t>(TotalMixParam(SweepParamList));
}

// ---- Register sequences ----

static void ExeSweepFrequencies(CH_ID ch)
{
    // Common to all three sequences. The sweep runs from the channel's own frequency, which serves
    // as the start frequency, to the separate end frequency.
    SetRegChBaseWave(ch, GetFPGABaseWave(ch));
    SetRegChModWave(ch, GetFPGAModeWave(ch));
    SetRegChSweepSel(ch, GetChSwpType(ch));
    SetRegChSweepFreq(ch, GetChFrequency(ch), GetChSwpEndFre(ch));
}

static void ExeSweepEnd(CH_ID ch)
{
    // Kept for the end of a sequence: the work mode is written after the registers it works with.
    SetPortTrigFSK(ch);
    SetRegChWorkMode(ch, GetFPGAMode(ch));
}

OPT_INFO ExeSweepLinear(CH_ID ch)
{
    ExeSweepFrequencies(ch);
    const double t = GetChSwpTime(ch);
    // One sweep per period, so the rate is the reciprocal of the time: 2 gives 0.5. A time of zero
    // or less writes 0 instead of dividing by it.
    SetRegChModFreq(ch, t > 0 ? 1 / t : 0);
    ExeSweepEnd(ch);
    return OptOK;
}

// The sweep shape comes from the channel's sweep type.
OPT_INFO ExeSweepLog(CH_ID ch) { return ExeSweepLinear(ch); }

// Same as the linear sequence but without the modulation frequency, as this page has no sweep time
// item.
OPT_INFO ExeSweepExt(CH_ID ch)
{
    ExeSweepFrequencies(ch);
    ExeSweepEnd(ch);
    return OptOK;
}

// ---- Previews ----

void OnDrawWaveSweepLinear(GUIInfo*, CH_ID ch)
{
    // The mixed trace is drawn second and so lies over the modulation trace.
    DrawWave(ch, GetDispWaveMod(ch), PREVIEW_TRACE, 0, GetBaseWaveColor(ch));
    DrawWave(ch, GetDispWaveMixer(ch), PREVIEW_TRACE, 0, CLR_MIX);
}

void OnDrawWaveSweepLog(GUIInfo* ui, CH_ID ch) { OnDrawWaveSweepLinear(ui, ch); }

void OnDrawWaveSweepExt(GUIInfo*, CH_ID ch)
{
    DrawWave(ch, GetDispWaveMixer(ch), PREVIEW_TRACE, 0, CLR_MIX);
}

// ---- Pages ----

#define SWEEP_ALLOW (ePMB_B_Sine | ePMB_B_Square | ePMB_B_Ramp | ePMB_B_Arb)
// Fills a page in the member order of CstHorizontalMenu, so a changed order there has to be
// followed here. A const at namespace scope stays private to its source file unless an extern
// declaration comes first, as SweepPages.h gives for stPT_SweepExt.
#define SWEEP_PAGE(name, stem, params, update, exe, draw)                                       \
    const CstHorizontalMenu name = {MT_Top,       TXT(stem),    ePMB_M_Sweep, SWEEP_ALLOW,      \
                                    TI_MOD_Limit_Sweep, &params, RP_HMenuSel, InitHMenus,       \
                                    OnKeyHMenus,  OnDrawHMenus, draw,         update,           \
                                    CheckHMenus,  exe}

SWEEP_PAGE(stPT_SweepLinear, SweepLine, SweepParams, UpdateHMenusSweep, ExeSweepLinear,
           OnDrawWaveSweepLinear);
SWEEP_PAGE(stPT_SweepLog, SweepLog, SweepParams, UpdateHMenusSweep, ExeSweepLog,
           OnDrawWaveSweepLog);
// Uses the general UpdateHMenus, since its fixed list needs no rebuilding.
SWEEP_PAGE(stPT_SweepExt, SweepExt, SweepExtParams, UpdateHMenus, ExeSweepExt,
           OnDrawWaveSweepExt);
