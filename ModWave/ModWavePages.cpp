// The modulation pages: items, item lists, limits, checks and register
// sequences.
#include "ModWave/ModWavePages.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Text.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/ArbSelect.h"
#include "BaseWave/WaveParam.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "Hardware/HardwareLimits.h"
#include "ModWave/ModPreview.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamKinds.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"
#include "platform/PowerUpRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Largest modulating frequency of the analog and keyed modulations, and of
// DMODE.
static const double kModFreqMax = 1e6;
static const double kDModFreqMax = 5e6;
// Depth limit of SUM (percent).
static const double kSumDepthMax = 100;
// Oscillation time with an external source.
static const double kExtOscTimeMin = 8e-9;
static const double kExtOscTimeMax = 250;
// Slowest internal OSK rate; the oscillation time counts whole nanoseconds
// in steps of 4.
static const double kOscRateMin = 0.002;
// Held as double so that kNsPerSecond / rate / 2 in CheckOSK is a floating-point division,
// truncated once when cast to whole nanoseconds.
static const double kNsPerSecond = 1e9;
static const long long kOscTimeStepNs = 4;
// Smallest duty left beside a PWM deviation (percent).
static const double kPWMDutyFloor = 0.01;

// Pastes stem into three text indices in the field order of MenuTEXT: TXT(ModRate) gives
// TI_ModRate_Name, TI_ModRate_Alias, TI_ModRate_Help. The last field, the icon, is 0.
#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}
// Takes a real array, since a pointer would give a wrong count. The result is narrowed to 8 bits,
// the width of CstMixParams::Total, so an item list must stay below 256 entries.
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))

// ---- Dynamic item lists ----

void ClearMixParam(const CstMixParam** array, int n)
{
    // A null array fails the loop condition, so the call does nothing.
    for (int i = 0; array && i < n; ++i)
        array[i] = nullptr;
}

// Holes are filled before the end is extended: with {a, null, b} the item goes to slot 1.
int AppendMixParam(const CstMixParam** array, int n, const CstMixParam* item)
{
    for (int i = 0; array && i < n; ++i)
        if (!array[i]) {
            array[i] = item;
            return i;
        }
    // Also reached for a null array or n of 0, so -1 means that nothing was stored.
    return -1;
}

int TotalMixParam(const CstMixParam* const* array, int n)
{
    int i = 0;
    // Stops at the first empty slot, so an item behind a hole is not counted: {a, null, b} gives
    // 1.
    while (array && i < n && array[i])
        ++i;
    return i;
}

// ---- Items ----

static const NumStr SourceIEOptions[] = {{MS_Internal, TI_Internal}, {MS_External, TI_External}};
static const NumStrInfo NSI_StrModSourceIE = {IsPlusInt, UintDefault, TXT(ModSource),
                                              COUNT(SourceIEOptions), SourceIEOptions};
static const NumStr ModWaveOptions[] = {{MW_Sine, TI_Mod_Sine},     {MW_Square, TI_Mod_Square},
                                        {MW_UpRamp, TI_Mod_UpRamp}, {MW_DnRamp, TI_Mod_DnRamp},
                                        {MW_Arb, TI_Mod_Arb},       {MW_Noise, TI_Mod_Noise}};
static const NumStrInfo NSI_ModWave = {IsPlusInt, UintDefault, TXT(ModWave), COUNT(ModWaveOptions),
                                       ModWaveOptions};
// The stored value is the sequence length.
static const NumStr PNOptions[] = {{7, TI_PN7},   {9, TI_PN9},   {11, TI_PN11}, {15, TI_PN15},
                                   {17, TI_PN17}, {21, TI_PN21}, {23, TI_PN23}, {25, TI_PN25}};
// The ID of each option is what SetChPNCode receives, so choosing PN9 stores 9 and not the
// position 1 in the table.
static const NumStrInfo NSI_PNCode = {IsPlusInt, UintDefault, TXT(ModSource), COUNT(PNOptions),
                                      PNOptions};
static const NumStr QAMMapOptions[] = {{0, TI_4QAM},  {1, TI_8QAM},   {2, TI_16QAM},
                                       {3, TI_32QAM}, {4, TI_64QAM},  {5, TI_128QAM},
                                       {6, TI_256QAM}};
static const NumStrInfo NSI_StrModQAMMap = {IsPlusInt, UintDefault, TXT(QAMMap),
                                            COUNT(QAMMapOptions), QAMMapOptions};
// The data file of DMODE is picked from the generic file list.
static const NumStr DataFileOptions[] = {{0, TI_NULL}};
// A choice needs a NumStrInfo, so this one holds a single placeholder. The real entries come from
// the file list, and the item's index callbacks are the Null ones.
static const NumStrInfo NSI_DModDataFile = {IsPlusInt, UintDefault, TXT(ModDateFileSel),
                                            COUNT(DataFileOptions), DataFileOptions};

// DataInfo rows: type, unit, texts, getter, setter, min, max, digits shown,
// decimal exponents of the lowest digit and of the smallest knob step.
static const DataInfo DataInfoModFre = {IsPlus, UintFre, TXT(ModFreq), GetChModFre, SetChModFre,
                                        &HBW.Mod_FreqMin, &HBW.Mod_FreqMax, 7, -3, -3};
// ModFreq, ModRate and the PWM rate below edit one stored value through GetChModFre and
// SetChModFre. They differ in their texts and in the limits they point at, so a rate set on one
// page is also the rate of the others.
static const DataInfo DataInfoModRate = {IsPlus, UintFre, TXT(ModRate), GetChModFre, SetChModFre,
                                         &HBW.Mod_DigitFreqMin, &HBW.Mod_DigitFreqMax, 7, -3, -3};
static const DataInfo DataInfoModPWMRate = {IsPlus, UintFre, TXT(ModRate), GetChModFre,
                                            SetChModFre, &HBW.PWM_FreqMin, &HBW.PWM_FreqMax, 7,
                                            -3, -3};
static const DataInfo DataInfoModDepth = {IsPlus, UintRatio, TXT(ModDepth), GetChModDepth,
                                          SetChModDepth, &HBW.ModDepthMin, &HBW.ModDepthMax, 5,
                                          -2, -2};
// Nine digits are shown, the lowest being 1e-6 Hz. The maximum is a fixed hardware limit; the
// tighter one that depends on the carrier is applied by CheckHMenusFM.
static const DataInfo DataInfoModDepthFM = {IsPlus, UintFre, TXT(ModFreqDev), GetChModFreDev,
                                            SetChModFreDev, &HBW.FM_DevFreqMin,
                                            &HBW.FM_DevFreqMax, 9, -6, -6};
static const DataInfo DataInfoPhaseDevPM = {IsPlus, UintAngle, TXT(ModPhaseDev),
                                            GetChModPhaseDev, SetChModPhaseDev,
                                            &HBW.PM_DevPhaseMin, &HBW.PM_DevPhaseMax, 5, -2, -2};
static const DataInfo DataInfoDutyDevPWM = {IsPlus, UintRatio, TXT(ModDutyDev), GetChModPWMDuty,
                                            SetChModPWMDuty, &HBW.PWM_DevDutyMin,
                                            &HBW.PWM_DevDutyMax, 4, -2, -2};
// Edits the channel's carrier frequency itself, not a copy for FSK. The sine maximum applies here
// whichever carrier wave is selected.
static const DataInfo DataInfoCarrierFreqFSK = {IsPlus, UintFre, TXT(ModCarrierFreq),
                                                GetChFrequency, SetChFrequency, &HBW.FreqMin,
                                                &HBW.FreqSine, 9, -6, -6};
static const DataInfo DataInfoModHopFreFSK = {IsPlus, UintFre, TXT(ModHopFreq), GetChModHopFre,
                                              SetChModHopFre, &HBW.FreqMin, &HBW.FreqSine, 9, -6,
                                              -6};
// IsDouble leaves the minus sign available, unlike the IsPlus rows above. Phase 1 is the channel's
// ordinary phase; phases 2 to 4 have storage of their own.
static const DataInfo DataInfoPhase1 = {IsDouble, UintAngle, TXT(Phase1), GetChPhase, SetChPhase,
                                        &HBW.PhaseMin, &HBW.PhaseMax, 5, -2, -2};
static const DataInfo DataInfoPSKPhase2 = {IsDouble, UintAngle, TXT(Phase2), GetChPhase2,
                                           SetChPhase2, &HBW.PhaseMin, &HBW.PhaseMax, 5, -2, -2};
static const DataInfo DataInfoPSKPhase3 = {IsDouble, UintAngle, TXT(Phase3), GetChPhase3,
                                           SetChPhase3, &HBW.PhaseMin, &HBW.PhaseMax, 5, -2, -2};
static const DataInfo DataInfoPSKPhase4 = {IsDouble, UintAngle, TXT(Phase4), GetChPhase4,
                                           SetChPhase4, &HBW.PhaseMin, &HBW.PhaseMax, 5, -2, -2};
// Exponent -9 makes one nanosecond the lowest digit and the smallest knob step. CheckOSK rounds
// the upper limit for an internal source more coarsely, to 4 ns.
static const DataInfo DataInfoModOscTime = {IsPlus, UintPeriod, TXT(ModOscTime), GetChModOscTime,
                                            SetChModOscTime, &HBW.Mod_OscTimeMin,
                                            &HBW.Mod_OscTimeMax, 7, -9, -9};

// A const object at namespace scope has internal linkage by default; the extern declarations in
// the header make these items visible to other pages.
const CstMixParam ModSourceIE = StrParam(MT_StrSelf, &NSI_StrModSourceIE, GetChModSrc,
                                         SetChModSrc);
const CstMixParam ModWave = StrParam(MT_StrSelf, &NSI_ModWave, GetChModWave, SetChModWave);
// MT_FullScreen lets the option list take the whole parameter area while the item is entered.
const CstMixParam PNCode = StrParam(MT_StrSelf | MT_FullScreen, &NSI_PNCode, GetChPNCode,
                                    SetChPNCode);
const CstMixParam QAMMap = StrParam(MT_StrSelf | MT_FullScreen, &NSI_StrModQAMMap, GetChQAMMap,
                                    SetChQAMMap);
// The DMODE data: a ".txt" file of '0'/'1' characters on the USB disk,
// picked from the file list and loaded as the carrier's on/off bits.
#define DMOD_LIST_PAGE 10
#define DMOD_LIST_COLUMN 5
#define DMOD_NAME_CHARS 15

static void InitDModDataFile(CH_ID ch)
{
    // The directory list ends with a null pointer.
    const char* const dirs[] = {DIR_EXTERNAL, nullptr};
    UpdateFileName(ch, dirs, ".txt");
}

// Hands the key to the file list first, then acts on what changed: if the list has just opened it
// is refilled, and if a file was picked its bits are loaded for the channel shown.
static OPT_INFO OnKeyDModDataFile(GUIInfo* ui)
{
    // Taken before OnKeySelectFile, which may open or close the list. Comparing it with the state
    // afterwards detects the opening once, not on each key while the list stays open.
    const bool wasOpen = IsInputing(ui);
    const char* name = nullptr;
    int index = 0;
    OnKeySelectFile(ui, &name, &index);
    if (!wasOpen && IsInputing(ui)) {  // each opening lists the disk afresh
        // The old entries go first, so that files of a disk that has since been changed or removed
        // do not stay listed.
        ClearSTFiles();
        InitDModDataFile(ui->ch);
    }
    if (name && IsFileNameBuffer(name)) {
        // The bits taken (at least 128), 0 for too few, or OptErrFile for a
        // file that cannot be opened (gone, or no longer a regular file).
        const int bits = LoadArbFileDataTxt(name, ui->ch);
        // Compared before the test for a positive count, so that the error code cannot be taken
        // for a number of bits.
        if (bits == OptErrFile) {
            SetTip(TI_Err_File);
        } else if (bits > 0) {
            // The name is stored after the data has loaded, so a failed pick leaves the previous
            // name in place. Each channel has its own entry, and snprintf cuts the name to
            // ARB_NAME_SIZE - 1 characters plus the terminator.
            char* dst = MuxArbFiles[ui->ch == CH2 ? 1 : 0].DModeName;
            std::snprintf(dst, ARB_NAME_SIZE, "%s", name);
        }
    }
    // A file error reaches the user through the tip alone; the key itself counts as handled.
    return OptOK;
}

static void OnDrawDModDataFile(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    OnDrawFile(ch, GetText(TI_selectFile), GetText(TI_NoFiles), ui, obj, pos, DMOD_LIST_PAGE,
               DMOD_LIST_COLUMN, DMOD_NAME_CHARS, 0);
}

// Starts from the generic choice item and replaces the slots that must work on files: keys,
// drawing, initial listing and the text shown, which is the name of the loaded file.
const CstMixParam DModDataFile = [] {
    CstMixParam p = StrParam(MT_StrSelf, &NSI_DModDataFile, GetIndexNull, SetIndexNull);
    p.OnKey = OnKeyDModDataFile;
    p.OnDrawParam = OnDrawDModDataFile;
    p.Init = InitDModDataFile;
    p.GetStr = GetModStrDModeName;
    return p;
}();

// Builds a value item whose upper limit is computed per channel. The other slots, the minimum
// among them, stay as ValueParam sets them.
static CstMixParam WithMax(const DataInfo* d, MixGetLimitFn max)
{
    CstMixParam p = ValueParam(MT_ValueSelf, d);
    p.GetMax = max;
    return p;
}

const CstMixParam ModFre = WithMax(&DataInfoModFre, GetMaxModFre);
const CstMixParam ModRate = ValueParam(MT_ValueSelf, &DataInfoModRate);
const CstMixParam ModPWMRate = ValueParam(MT_ValueSelf, &DataInfoModPWMRate);
const CstMixParam AMModDepth = WithMax(&DataInfoModDepth, GetMaxModDepth);
const CstMixParam FMModDepth = ValueParam(MT_ValueSelf, &DataInfoModDepthFM);
const CstMixParam PhaseDevPM = ValueParam(MT_ValueSelf, &DataInfoPhaseDevPM);
const CstMixParam DutyDevPWM = WithMax(&DataInfoDutyDevPWM, GetMaxDutyDev);
// The generic setter would store the frequency alone; the replacement also updates the period,
// which CheckPWM and others read separately.
const CstMixParam CarrierFreqFSK = [] {
    CstMixParam p = ValueParam(MT_ValueSelf, &DataInfoCarrierFreqFSK);
    p.SetValue = SetValueCarrierFreq;
    return p;
}();
const CstMixParam ModHopFreFSK = ValueParam(MT_ValueSelf, &DataInfoModHopFreFSK);
const CstMixParam PSKPhase = ValueParam(MT_ValueSelf, &DataInfoPhase);
const CstMixParam PSKPhase1 = ValueParam(MT_ValueSelf, &DataInfoPhase1);
const CstMixParam PSKPhase2 = ValueParam(MT_ValueSelf, &DataInfoPSKPhase2);
const CstMixParam PSKPhase3 = ValueParam(MT_ValueSelf, &DataInfoPSKPhase3);
const CstMixParam PSKPhase4 = ValueParam(MT_ValueSelf, &DataInfoPSKPhase4);
const CstMixParam OscTime = WithMax(&DataInfoModOscTime, GetMaxOscTime);

// ---- Item lists ----

typedef const CstMixParam* const ItemList[];

// The four lists of an analog modulation: internal with a built-in wave,
// internal with an arbitrary wave, internal noise (no rate), external.
#define ANALOG_LISTS(name, dev, rate, arbRate)                                              \
    static ItemList name##Param = {&ModSourceIE, &ModWave, &rate, &dev};                    \
    static ItemList name##ParamArb = {&ModSourceIE, &ModWave, &ModArbName, &arbRate, &dev}; \
    static ItemList name##ParamNoise = {&ModSourceIE, &ModWave, &dev};                      \
    static ItemList name##ParamExtSrc = {&ModSourceIE, &dev};

// The last two arguments are the rate items for built-in and for arbitrary waves. PWM alone passes
// two different ones, because ModRate and ModPWMRate have different limits. The macro ends with
// its own semicolon, so none follows here.
ANALOG_LISTS(AM, AMModDepth, ModFre, ModFre)
ANALOG_LISTS(FM, FMModDepth, ModFre, ModFre)
ANALOG_LISTS(PM, PhaseDevPM, ModFre, ModFre)
ANALOG_LISTS(PWM, DutyDevPWM, ModRate, ModPWMRate)

static ItemList ASKParam = {&ModSourceIE, &ModRate};
// The ExtSrc lists drop the rate item, as the internal rate is not offered with an external
// source.
static ItemList ASKParamExtSrc = {&ModSourceIE};
static ItemList FSKParam = {&ModSourceIE, &CarrierFreqFSK, &ModHopFreFSK, &ModRate};
static ItemList FSKParamExtSrc = {&ModSourceIE, &CarrierFreqFSK, &ModHopFreFSK};
static ItemList PSKParam = {&ModSourceIE, &ModRate, &PSKPhase};
static ItemList PSKParamExtSrc = {&ModSourceIE, &PSKPhase};
static ItemList OSKParam = {&ModSourceIE, &OscTime, &ModRate};
static ItemList OSKParamExtSrc = {&ModSourceIE, &OscTime};
// BPSK, QPSK, QAM and DMODE offer no source item. Each therefore has a single list and needs no
// update callback of its own.
static ItemList BPSKParam = {&PNCode, &ModRate, &PSKPhase1, &PSKPhase2};
static ItemList QPSKParam = {&PNCode, &ModRate, &PSKPhase1, &PSKPhase2, &PSKPhase3, &PSKPhase4};
static ItemList QAMParam = {&QAMMap, &PNCode, &ModRate};
static ItemList DMODParam = {&DModDataFile, &ModFre};

// Count first, then the list, in the field order of CstMixParams. The list must be an array for
// COUNT to work.
#define RECORD(list) {COUNT(list), list}
CstMixParams AMParams = RECORD(AMParam), FMParams = RECORD(FMParam), PMParams = RECORD(PMParam),
             PWMParams = RECORD(PWMParam), ASKParams = RECORD(ASKParam),
             FSKParams = RECORD(FSKParam), PSKParams = RECORD(PSKParam),
             OSKParams = RECORD(OSKParam);
// ModWavePagesReset leaves these four alone, since no code here points them at another list.
CstMixParams BPSKParams = RECORD(BPSKParam), QPSKParams = RECORD(QPSKParam),
             QAMParams = RECORD(QAMParam), DMODParams = RECORD(DMODParam);

// Sets count and pointer from the same array, so the two cannot disagree. Changing one without the
// other would make a page read past the end of a shorter list.
#define SET_LIST(record, list) SetMixParams(&record, COUNT(list), list)

// The records are mutable globals, so after a restart of the program state they could still point
// at the list of an earlier source or wave.
void ModWavePagesReset()
{
    SET_LIST(AMParams, AMParam);
    SET_LIST(FMParams, FMParam);
    SET_LIST(PMParams, PMParam);
    SET_LIST(PWMParams, PWMParam);
    SET_LIST(ASKParams, ASKParam);
    SET_LIST(FSKParams, FSKParam);
    SET_LIST(PSKParams, PSKParam);
    SET_LIST(OSKParams, OSKParam);
}
KRV_POWER_UP_RESET(Pages, ModWavePagesReset);

// Any value other than MS_Internal counts as external.
static bool External(CH_ID ch) { return GetChModSrc(ch) != MS_Internal; }

// The four lists of an analog page by source and modulating wave.
#define CHOOSE_ANALOG(record, name, ch)                       \
    do {                                                      \
        if (External(ch))                                     \
            SET_LIST(record, name##ParamExtSrc);              \
        else if (GetChModWave(ch) == MW_Arb)                  \
            SET_LIST(record, name##ParamArb);                 \
        else if (GetChModWave(ch) == MW_Noise)                \
            SET_LIST(record, name##ParamNoise);               \
        else                                                  \
            SET_LIST(record, name##Param);                    \
    } while (0)
// Needs both a nameParam and a nameParamExtSrc list. The do-while wrapper makes the macro one
// statement, so it can be used with a trailing semicolon.
#define CHOOSE_BY_SOURCE(record, name, ch)                    \
    do {                                                      \
        if (External(ch))                                     \
            SET_LIST(record, name##ParamExtSrc);              \
        else                                                  \
            SET_LIST(record, name##Param);                    \
    } while (0)

// DSB-AM shows no depth: the depth is the last item of every AM list.
void UpdateHMenusAM(GUIInfo* ui)
{
    // The list must be chosen anew before the count is lowered; otherwise each update would take
    // away one more item. For DSB-AM with an internal sine the count goes from 4 to 3, leaving
    // source, wave and rate.
    CHOOSE_ANALOG(AMParams, AM, ui->ch);
    if (GetRealFPGAMode(ui->ch) == FPGA_WORK_DSBAM)
        --AMParams.Total;
}

void UpdateHMenusFM(GUIInfo* ui) { CHOOSE_ANALOG(FMParams, FM, ui->ch); }
void UpdateHMenusPM(GUIInfo* ui) { CHOOSE_ANALOG(PMParams, PM, ui->ch); }
void UpdateHMenusPWM(GUIInfo* ui) { CHOOSE_ANALOG(PWMParams, PWM, ui->ch); }
void UpdateHMenusASK(GUIInfo* ui) { CHOOSE_BY_SOURCE(ASKParams, ASK, ui->ch); }
void UpdateHMenusFSK(GUIInfo* ui) { CHOOSE_BY_SOURCE(FSKParams, FSK, ui->ch); }
void UpdateHMenusPSK(GUIInfo* ui) { CHOOSE_BY_SOURCE(PSKParams, PSK, ui->ch); }
void UpdateHMenusOSK(GUIInfo* ui) { CHOOSE_BY_SOURCE(OSKParams, OSK, ui->ch); }

// ---- Limits ----

double GetMaxModFre(CH_ID ch, const CstMixParam* obj)
{
    // Outside modulation mode the stored modulation type does not matter, so the item's general
    // maximum holds.
    if (GetChWorkMode(ch) != WM_Mod)
        return GetMaxGeneral(ch, obj);
    // The callback is attached to ModFre. Items built without it, such as ModRate, keep the
    // maximum of their own DataInfo row.
    switch (GetChModType(ch)) {
    case MT_AM:
    case MT_FM:
    case MT_PM:
    case MT_OSK:
    case MT_SUM:
    case MT_DSBAM:
    case MT_QAM:
    case MT_PWM:
        return kModFreqMax;
    case MT_DMODE:
        return kDModFreqMax;
    default:
        return GetMaxGeneral(ch, obj);
    }
}

// The cap of 100 for SUM also keeps the value 100 - depth, which ExeSUM writes, from going
// negative.
double GetMaxModDepth(CH_ID ch, const CstMixParam* obj)
{
    return GetRealFPGAMode(ch) == FPGA_WORK_SUM ? kSumDepthMax : GetMaxGeneral(ch, obj);
}

// Half a modulating period; without a modulating frequency the item's own
// maximum.
double GetMaxOscTime(CH_ID ch, const CstMixParam* obj)
{
    const double fm = GetChModFre(ch);
    // At 1 kHz this gives 0.0005 s. The test for a positive rate avoids a division by zero.
    return fm > 0 ? 1 / fm / 2 : GetMaxGeneral(ch, obj);
}

double GetMaxDutyDev(CH_ID ch, const CstMixParam*)
{
    const double D = GetChDuty(ch);
    // The pulse must keep a rest at both ends of the swing, so the nearer of 0 % and 100 %
    // decides. With a duty of 30 % and a minimum duty of 0.01 % the result is 29.99 %; a duty of
    // 70 % gives the same.
    const double d = std::min(D, 100 - D) - std::max(kPWMDutyFloor, GetMinDuty(ch));
    return d > 0 ? d : 0;
}

double FMDeviationMax(CH_ID ch)
{
    const double f = GetChFrequency(ch);
    // If the wave's maximum were 60 MHz, a 10 MHz carrier would allow 10 MHz and a 50 MHz carrier
    // also 10 MHz. A carrier above its maximum gives a negative distance, returned as 0.
    const double d = std::min(f, GetBaseWaveFreMax(ch, GetChBaseWave(ch)) - f);
    return d > 0 ? d : 0;
}

void SetValueCarrierFreq(CH_ID ch, const CstMixParam* obj, double value, int unit)
{
    // The general setter handles the unit, so the frequency is read back afterwards instead of
    // using value directly. A stored 1 kHz then gives a period of 0.001 s.
    SetValueGeneral(ch, obj, value, unit);
    const double f = GetChFrequency(ch);
    // At 0 Hz no period exists; the old one is kept.
    if (f > 0)
        SetChPeriod(ch, 1 / f);
}

// ---- Checks ----

// The clamped deviation goes through the setter, so that it is saved.
OPT_INFO CheckHMenusFM(CH_ID ch, const CstHorizontalMenu* page)
{
    // The general limits come first and the carrier's limit afterwards, so the tighter of the two
    // is what remains stored.
    CheckHMenus(ch, page);
    const double dmax = FMDeviationMax(ch);
    if (GetChModFreDev(ch) > dmax)
        SetChModFreDev(ch, dmax);
    return OptOK;
}

// Keeps the internal rate within half the carrier frequency and the oscillation time within half a
// period of that rate. With an external source the rate is unknown, so fixed time limits apply.
OPT_INFO CheckOSK(CH_ID ch, const CstHorizontalMenu* page)
{
    if (External(ch)) {
        SetChModOscTime(ch, dvLimitRang(kExtOscTimeMin, kExtOscTimeMax, GetChModOscTime(ch)));
    } else {
        const double rateMax = std::min(HBW.Mod_FreqMax, GetChFrequency(ch) / 2);
        // The lower bound is applied last and wins: a carrier so slow that half of it lies below
        // 0.002 Hz still gets 0.002 Hz. A 10 kHz carrier allows at most 5 kHz, if the hardware
        // limit is not lower.
        const double rate = std::max(kOscRateMin, std::min(rateMax, GetChModFre(ch)));
        // Stored before the general check at the end, because GetMaxOscTime computes its limit
        // from the stored rate.
        SetChModFre(ch, rate);
        // At 3 Hz half a period is 166666666 ns after truncation, and the next line lowers it to
        // 166666664, a multiple of 4. At the slowest rate it reaches 2.5e11 ns, too much for 32
        // bits, hence long long.
        const long long ns = static_cast<long long>(kNsPerSecond / rate / 2);
        double t = static_cast<double>(ns - ns % kOscTimeStepNs) / kNsPerSecond;
        t = std::min(t, HBW.Mod_OscTimeMax);
        // At high rates half a period can be shorter than the minimum time. Swapping the bounds
        // keeps the range in order for dvLimitRang.
        double lo = HBW.Mod_OscTimeMin, hi = t;
        if (lo > hi)
            std::swap(lo, hi);
        SetChModOscTime(ch, dvLimitRang(lo, hi, GetChModOscTime(ch)));
    }
    // Runs last, unlike in the FM and PWM checks, so that it sees the corrected rate and time.
    return CheckHMenus(ch, page);
}

OPT_INFO CheckPWM(CH_ID ch, const CstHorizontalMenu* page)
{
    const double D = GetChDuty(ch), T = GetChPeriod(ch);
    // The narrowest pulse as a percentage of the period: 10 ns in a period of 1 us would be 1 %.
    // Without a valid period the floor is 100, which pushes the deviation below zero and so to 0.
    const double floor = T > 0 ? std::max(kPWMDutyFloor, HBW.PulseWidthMin * 100 / T) : 100;
    double d = std::min(D, 100 - D) - floor;
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(d > 0))
        d = 0;
    CheckHMenus(ch, page);
    // Both sides are compared as float, the precision in which the limit is stored. A value
    // already clamped then compares equal and is not stored again on the next check.
    if (static_cast<float>(d) < static_cast<float>(GetChModPWMDuty(ch)))
        SetChModPWMDuty(ch, static_cast<float>(d));
    return OptOK;
}

// ---- Register sequences ----

// Base wave, modulating wave and modulating frequency, as every modulation
// starts.
static void ExeWaves(CH_ID ch)
{
    // The FPGA codes come from the mapping functions, not from the menu values directly.
    SetRegChBaseWave(ch, GetFPGABaseWave(ch));
    SetRegChModWave(ch, GetFPGAModeWave(ch));
}

static void ExeStart(CH_ID ch)
{
    ExeWaves(ch);
    SetRegChModFreq(ch, GetChModFre(ch));
}

// The work mode, the last step of a sequence.
static OPT_INFO ExeMode(CH_ID ch)
{
    SetRegChWorkMode(ch, GetFPGAMode(ch));
    return OptOK;
}

// The end of the modulations that take the trigger port (the keyed ones and
// PWM): the port, then the mode.
static OPT_INFO ExeTrigAndMode(CH_ID ch)
{
    // The port is set up before the mode, so the modulation does not start with the trigger
    // routing of the previous one.
    SetPortTrigFSK(ch);
    return ExeMode(ch);
}

OPT_INFO ExeAM(CH_ID ch)
{
    ExeStart(ch);
    // DSB-AM has its own depth setter, which takes no percentage; this matches its page, which
    // shows no depth item.
    if (GetRealFPGAMode(ch) == FPGA_WORK_DSBAM)
        SetRegChDSBAMDepth(ch);
    else
        SetRegChModDepth(ch, GetChModDepth(ch));
    return ExeMode(ch);
}

OPT_INFO ExeSUM(CH_ID ch)
{
    ExeStart(ch);
    // The register takes the complement of the depth: 30 % is written as 70.
    SetRegChSumModDepth(ch, 100 - GetChModDepth(ch));
    return ExeMode(ch);
}

OPT_INFO ExeFM(CH_ID ch)
{
    ExeStart(ch);
    SetRegChModFreqDev(ch, GetChModFreDev(ch));
    return ExeMode(ch);
}

OPT_INFO ExePM(CH_ID ch)
{
    ExeStart(ch);
    SetRegChModPhaseDev(ch, GetChModPhaseDev(ch));
    return ExeMode(ch);
}

OPT_INFO ExeASK(CH_ID ch)
{
    ExeStart(ch);
    return ExeTrigAndMode(ch);
}

OPT_INFO ExeFSK(CH_ID ch)
{
    ExeStart(ch);
    // The FSK page edits the carrier frequency as well, so it is written here together with the
    // hop frequency.
    SetRegChFreq(ch, GetChFrequency(ch));
    SetRegChFSKFreq(ch, GetChModHopFre(ch));
    return ExeTrigAndMode(ch);
}

OPT_INFO ExePSK(CH_ID ch)
{
    ExeStart(ch);
    SetRegChPhase(ch, GetChPhase(ch));
    return ExeTrigAndMode(ch);
}

// BPSK and QPSK: the PN code before the rate, then the phases.
static void ExeKeyedPhases(CH_ID ch)
{
    // ExeStart cannot be used, because the PN code has to go between the waves and the rate.
    ExeWaves(ch);
    SetRegChPN(ch, GetChPNCode(ch));
    SetRegChModFreq(ch, GetChModFre(ch));
    SetRegChPhase(ch, GetChPhase(ch));
    SetRegChPhase2(ch, GetChPhase2(ch));
}

OPT_INFO ExeBPSK(CH_ID ch)
{
    ExeKeyedPhases(ch);
    return ExeTrigAndMode(ch);
}

OPT_INFO ExeQPSK(CH_ID ch)
{
    ExeKeyedPhases(ch);
    // The two further phases are written before the shared ending, so that all four are in place
    // when the mode is set.
    SetRegChPhase3(ch, GetChPhase3(ch));
    SetRegChPhase4(ch, GetChPhase4(ch));
    return ExeTrigAndMode(ch);
}

OPT_INFO ExeOSK(CH_ID ch)
{
    ExeStart(ch);
    SetRegChPhase(ch, GetChPhase(ch));
    SetRegOscTime(ch, GetChModOscTime(ch));
    return ExeTrigAndMode(ch);
}

// QAM runs from its internal PN source only.
OPT_INFO ExeQAM(CH_ID ch)
{
    // Changes the stored setting, not just a register, and does so first, so that the steps below
    // already find the internal source.
    SetChModSrc(ch, MS_Internal);
    ExeStart(ch);
    SetRegChPhase(ch, GetChPhase(ch));
    // Unlike in the other sequences, the mode is not the last step: the PN code and the map follow
    // it. Keep this order when changing the sequence.
    ExeMode(ch);
    SetRegChPN(ch, GetChPNCode(ch));
    SetRegChQamMap(ch, GetChQAMMap(ch));
    return OptOK;
}

OPT_INFO ExePWM(CH_ID ch)
{
    ExeStart(ch);
    SetRegChModDutyDev(ch, GetChModPWMDuty(ch));
    return ExeTrigAndMode(ch);
}

OPT_INFO ExeDMOD(CH_ID ch)
{
    ExeStart(ch);
    return ExeMode(ch);
}

// ---- Pages ----

// Carriers accepted by most modulations: Sine, Square, Ramp, Arb.
#define CARRIER_SSRA (ePMB_B_Sine | ePMB_B_Square | ePMB_B_Ramp | ePMB_B_Arb)

// The initialiser is positional and must follow the field order of CstHorizontalMenu. All pages
// made here share the RP_HMenuSel handle for the selected item and the generic init, key and draw
// callbacks.
#define MOD_PAGE(name, stem, cur, allow, tip, params, update, check, exe, draw)                \
    const CstHorizontalMenu name = {MT_Top,      TXT(stem),    cur,         allow,             \
                                    tip,         &params,      RP_HMenuSel, InitHMenus,        \
                                    OnKeyHMenus, OnDrawHMenus, draw,        update,            \
                                    check,       exe}

MOD_PAGE(stPT_AM, AM, ePMB_M_AM, CARRIER_SSRA, TI_MOD_Limit_AM, AMParams, UpdateHMenusAM,
         CheckHMenus, ExeAM, OnDrawWaveAM);
MOD_PAGE(stPT_FM, FM, ePMB_M_FM, CARRIER_SSRA, TI_MOD_Limit_FM, FMParams, UpdateHMenusFM,
         CheckHMenusFM, ExeFM, OnDrawWaveFM);
MOD_PAGE(stPT_PM, PM, ePMB_M_PM, CARRIER_SSRA, TI_MOD_Limit_PM, PMParams, UpdateHMenusPM,
         CheckHMenus, ExePM, OnDrawWavePM);
MOD_PAGE(stPT_ASK, ASK, ePMB_M_ASK, CARRIER_SSRA, TI_MOD_Limit_ASK, ASKParams, UpdateHMenusASK,
         CheckHMenus, ExeASK, OnDrawWaveASK);
MOD_PAGE(stPT_FSK, FSK, ePMB_M_FSK, CARRIER_SSRA, TI_MOD_Limit_FSK, FSKParams, UpdateHMenusFSK,
         CheckHMenus, ExeFSK, OnDrawWaveFSK);
MOD_PAGE(stPT_PSK, PSK, ePMB_M_PSK, CARRIER_SSRA, TI_MOD_Limit_PSK, PSKParams, UpdateHMenusPSK,
         CheckHMenus, ExePSK, OnDrawWavePSK);
MOD_PAGE(stPT_BPSK, BPSK, ePMB_M_BPSK, CARRIER_SSRA, TI_MOD_Limit_PSK, BPSKParams, UpdateHMenus,
         CheckHMenus, ExeBPSK, OnDrawWaveBPSK);
MOD_PAGE(stPT_QPSK, QPSK, ePMB_M_QPSK, CARRIER_SSRA, TI_MOD_Limit_PSK, QPSKParams, UpdateHMenus,
         CheckHMenus, ExeQPSK, OnDrawWaveQPSK);
// Sine carriers only, and a check of its own that ties rate and oscillation time to the carrier.
MOD_PAGE(stPT_OSK, OSK, ePMB_M_OSK, ePMB_B_Sine, TI_MOD_Limit_OSK, OSKParams, UpdateHMenusOSK,
         CheckOSK, ExeOSK, OnDrawWaveOSK);
// SUM and DSB-AM share the item record and the update callback of AM, so a change to the AM lists
// affects all three pages.
MOD_PAGE(stPT_SUM, SUM, ePMB_M_SUM, CARRIER_SSRA, TI_MOD_Limit_AM, AMParams, UpdateHMenusAM,
         CheckHMenus, ExeSUM, OnDrawWaveSUM);
MOD_PAGE(stPT_DSBAM, DSBAM, ePMB_M_DSBAM, CARRIER_SSRA, TI_MOD_Limit_AM, AMParams,
         UpdateHMenusAM, CheckHMenus, ExeAM, OnDrawWaveDSBAM);
MOD_PAGE(stPT_QAM, QAM, ePMB_M_QAM, ePMB_B_Sine, TI_MOD_Limit_QAM, QAMParams, UpdateHMenus,
         CheckHMenus, ExeQAM, OnDrawWaveQAM);
// Pulse is the only carrier, since the modulated quantity is the duty; CheckPWM keeps the
// deviation within it.
MOD_PAGE(stPT_PWM, PWM, ePMB_M_PWM, ePMB_B_Pulse, TI_MOD_Limit_PWM, PWMParams, UpdateHMenusPWM,
         CheckPWM, ExePWM, OnDrawWavePWM);
MOD_PAGE(stPT_DMOD, DMODE, ePMB_M_DMODE, ePMB_B_Pulse, TI_MOD_Limit_DMode, DMODParams,
         UpdateHMenus, CheckHMenus, ExeDMOD, OnDrawWaveDMOD);
