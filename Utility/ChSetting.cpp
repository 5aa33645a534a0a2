// The channel-setting pages: descriptors, load rescaling, limit check,
// register sequence, channel copy and the channel-add picture.
#include "Utility/ChSetting.h"

#include "App/Chrome.h"
#include "App/HMenu.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/WaveParam.h"
#include "FPGA/FpgaChannel.h"
#include "FPGA/ModeMap.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "LCD/Layout.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamKinds.h"
#include "ParamStruct/ParamRow.h"

#include <algorithm>
#include <cstring>

// Pastes the stem into the three text ids of an item: TXT(ChLoad) becomes {TI_ChLoad_Name,
// TI_ChLoad_Alias, TI_ChLoad_Help, 0}. A new item therefore needs text ids with exactly these
// three endings.
#define TXT(stem) {TI_##stem##_Name, TI_##stem##_Alias, TI_##stem##_Help, 0}
// Takes an array, not a pointer, and the result is narrowed to uint8_t, so a list may hold at most
// 255 entries. Ch1SettingParam gives 9.
#define COUNT(a) static_cast<uint8_t>(sizeof(a) / sizeof((a)[0]))
#define LARGE_CHOICE (MT_StrSelf | MT_LargeParam)
#define LARGE_VALUE (MT_ValueSelf | MT_LargeParam)
// The copy opens over the whole parameter area, with "Ok" and "Cancel".
#define COPY_TYPE (MT_StrSelf | MT_LargeParam | MT_FullScreen)
// These keys follow the order of CopyOptions: index 0 is KeyF1 and index 1 is KeyF2. OnKeyChCopy
// turns a highlighted index into a key by adding it to KeyF1, so reordering the options means
// changing these two as well.
#define COPY_OK KeyF1
#define COPY_CANCEL KeyF2

// ---- Descriptors ----

static const NumStr OffOn[2] = {{0, TI_Off}, {1, TI_On}};
static const NumStr SyncOptions[3] = {{0, TI_CH1}, {1, TI_CH2}, {2, TI_Off}};
static const NumStr CopyOptions[2] = {{0, TI_Ok}, {1, TI_Cancel}};

static const NumStrInfo NSI_ChOutput = {IsPlusInt, UintDefault, TXT(ChOutput), 2, OffOn};
static const NumStrInfo NSI_ChInversion = {IsPlusInt, UintDefault, TXT(ChInversion), 2, OffOn};
static const NumStrInfo NSI_ChSYNC = {IsPlusInt, UintDefault, TXT(ChSYNCOutput), 3, SyncOptions};
static const NumStrInfo NSI_Ch1Add = {IsPlusInt, UintDefault, TXT(Ch1Sum), 2, OffOn};
static const NumStrInfo NSI_Ch2Add = {IsPlusInt, UintDefault, TXT(Ch2Sum), 2, OffOn};
static const NumStrInfo NSI_CopyCh1ToCh2 = {IsPlusInt, UintDefault, TXT(CopyCh1ToCh2), 2,
                                            CopyOptions};
static const NumStrInfo NSI_CopyCh2ToCh1 = {IsPlusInt, UintDefault, TXT(CopyCh2ToCh1), 2,
                                            CopyOptions};
static const NumStrInfo NSI_ChAmpLimit = {IsPlusInt, UintDefault, TXT(ChAmpLimit), 2, OffOn};

// Declared ahead of its definition because the initialiser of OutLoad takes its address.
static OPT_INFO ValueCheckOutLoad(CH_ID ch, const CstMixParam* obj, double* value, int unit);

// DataInfo rows: type, unit, texts, getter, setter, min, max, digits shown,
// decimal exponents of the lowest digit and of the smallest knob step.
static const DataInfo DataInfoOutLoad = {IsPlus, UintOhm, TXT(ChLoad), GetChLoad, SetChLoadsys,
                                         &HBW.OutLoadMin, &HBW.OutLoadMax, 7, 0, 0};
// The limits come from GetLowerLimit / GetUpperLimit; Max bounds the cursor.
static const DataInfo DataInfoLimitUpper = {IsDouble, UintVoltage, TXT(ChAmpLimitUpper),
                                            GetChAmpMax, SetChAmpMax, nullptr, &Max_Vpp, 5, -3,
                                            -3};
static const DataInfo DataInfoLimitLower = {IsDouble, UintVoltage, TXT(ChAmpLimitLower),
                                            GetChAmpMin, SetChAmpMin, nullptr, &Max_Vpp, 5, -3,
                                            -3};

const CstMixParam ChOutput = StrParam(LARGE_CHOICE, &NSI_ChOutput, GetChOnOff, SetChOnOff);
const CstMixParam ChInversion =
    StrParam(LARGE_CHOICE, &NSI_ChInversion, GetChChInversion, SetChChInversion);
const CstMixParam ChSYNC =
    StrParam(LARGE_CHOICE, &NSI_ChSYNC, GetChSYNC_OnOffInv, SetChSYNC_OnOffInv);
const CstMixParam Ch1Add = StrParam(LARGE_CHOICE | MT_Picture, &NSI_Ch1Add, GetCh1Sum, SetCh1Sum);
const CstMixParam Ch2Add = StrParam(LARGE_CHOICE | MT_Picture, &NSI_Ch2Add, GetCh2Sum, SetCh2Sum);
const CstMixParam ChAmpLimit = StrParam(LARGE_CHOICE, &NSI_ChAmpLimit, GetChAmpLimit, SetChAmpLimit);

// A generic value item with three handlers replaced: the key handler opens the number entry, the
// text handler shows the top of the range as a word, and the value check clamps. The lambda allows
// the object to be const although it is filled in step by step.
const CstMixParam OutLoad = [] {
    CstMixParam p = ValueParam(LARGE_VALUE, &DataInfoOutLoad);
    p.OnKey = OnKeyOutLoad;
    p.GetStr = GetStrOutLoad;
    p.ValueCheck = ValueCheckOutLoad;
    return p;
}();

// The two copies differ only in their texts. They share one key handler, which finds the direction
// by asking which of the two items is active.
static CstMixParam CopyParam(const NumStrInfo* info)
{
    CstMixParam p = StrParam(COPY_TYPE, info, GetIndexNull, SetIndexNull);
    p.OnKey = OnKeyChCopy;
    p.OnDrawParam = OnDrawChCopy;
    return p;
}
const CstMixParam CopyCh1ToCh2 = CopyParam(&NSI_CopyCh1ToCh2);
const CstMixParam CopyCh2ToCh1 = CopyParam(&NSI_CopyCh2ToCh1);

// The range of both limit levels depends on the load gain of the channel, so it comes from
// functions evaluated at each use instead of the fixed pointers in the DataInfo row.
static CstMixParam LimitParam(const DataInfo* info)
{
    CstMixParam p = ValueParam(LARGE_VALUE, info);
    p.GetMax = GetUpperLimit;
    p.GetMin = GetLowerLimit;
    return p;
}
const CstMixParam LimitUpper = LimitParam(&DataInfoLimitUpper);
const CstMixParam LimitLower = LimitParam(&DataInfoLimitLower);

// The lists of the two channels differ in the fifth and sixth entry only: each has its own add
// switch and the copy that starts from its own channel. The other items are shared objects that
// act on whichever channel they are called for.
static const CstMixParam* const Ch1SettingParam[] = {&ChOutput, &ChInversion,  &ChSYNC,
                                                     &OutLoad,  &Ch1Add,       &CopyCh1ToCh2,
                                                     &ChAmpLimit, &LimitUpper, &LimitLower};
static const CstMixParam* const Ch2SettingParam[] = {&ChOutput, &ChInversion,  &ChSYNC,
                                                     &OutLoad,  &Ch2Add,       &CopyCh2ToCh1,
                                                     &ChAmpLimit, &LimitUpper, &LimitLower};
CstMixParams Ch1SettingParams = {COUNT(Ch1SettingParam), Ch1SettingParam};
CstMixParams Ch2SettingParams = {COUNT(Ch2SettingParam), Ch2SettingParam};

// Both setting pages run the same handlers and differ in texts, item list and selection index.
// InitHMenusChSetting tells them apart by the address of the record.
#define SETTING_PAGE(name, stem, params, index)                                                  \
    const CstHorizontalMenu name = {MT_Top,       TXT(stem),   ePMB_NONE,                         \
                                    ePMB_NONE,    TI_NULL,     &params,                           \
                                    index,        InitHMenusChSetting, OnKeyHMenus,               \
                                    OnDrawMaxHMenusChSetting, OnDrawWaveChSetting, UpdateHMenus,  \
                                    CheckChSetting, ExeChSetting}

SETTING_PAGE(stPT_HM_Ch1Setting, Ch1Setting, Ch1SettingParams, RP_HMenuSelCH1);
SETTING_PAGE(stPT_HM_Ch2Setting, Ch2Setting, Ch2SettingParams, RP_HMenuSelCH2);

// Needed here because stPT_HM_ChCopy stores the address of this function before it is defined.
static void OnDrawMaxMixPage(GUIInfo* ui, int drawButtons);

// Complete pages that no menu lists: the two add switches, and the two copies.
static const CstMixParam* const ChMergeParam[] = {&Ch1Add, &Ch2Add};
static const CstMixParam* const ChCopyParam[] = {&CopyCh1ToCh2, &CopyCh2ToCh1};
CstMixParams ChMergeParams = {COUNT(ChMergeParam), ChMergeParam};
CstMixParams ChCopyParams = {COUNT(ChCopyParam), ChCopyParam};

const CstHorizontalMenu stPT_HM_ChMerge = {MT_Top,        TXT(ChMerge),       ePMB_NONE,
                                           ePMB_NONE,     TI_NULL,            &ChMergeParams,
                                           RP_HMenuSel,   InitHMenus,         OnKeyHMenus,
                                           OnDrawHMenusChMerge, OnDrawWaveChSetting,
                                           UpdateHMenus,  CheckHMenus,        ExeChMerge};
// Check and apply are the null handlers because the work is done in OnKeyChCopy when the copy is
// confirmed.
const CstHorizontalMenu stPT_HM_ChCopy = {MT_Top,      TXT(ChannelCopy), ePMB_NONE,
                                          ePMB_NONE,   TI_NULL,          &ChCopyParams,
                                          RP_HMenuSel, InitHMenus,       OnKeyHMenus,
                                          OnDrawMaxMixPage, OnDrawWaveChSetting,
                                          UpdateHMenus, CheckNull,       ExeNull};

// ---- The shown context across menu rebuilds ----

KeepShownContext::KeepShownContext(GUIInfo* ui)
    : ui_(ui), menu_(ui->pMenu), ch_(ui->ch), key_(ui->key), hPage_(ui->HPage),
      vPage_(ui->VPage), selectBit_(ui->SelectBit), inputing_(ui->Inputing)
{
}

// Puts back what the constructor saved when the guard leaves its scope, whichever return is taken.
// The GUIInfo object must outlive the guard.
KeepShownContext::~KeepShownContext()
{
    ui_->pMenu = menu_;
    ui_->ch = ch_;
    ui_->key = key_;
    ui_->HPage = hPage_;
    ui_->VPage = vPage_;
    ui_->SelectBit = selectBit_;
    ui_->Inputing = inputing_;
}

// ---- Load ----

static AnalogChannel* ViewOf(CH_ID ch) { return pCHData[ch == CH2 ? 1 : 0]; }

// The lower test is written as a negation because a comparison with NaN is false: NaN ends up at
// OutLoadMin, whereas a plain "less than" test would let it through to the load setting.
static double ClampLoad(double v)
{
    if (!(v >= HBW.OutLoadMin))  // NaN too
        return HBW.OutLoadMin;
    return v > HBW.OutLoadMax ? HBW.OutLoadMax : v;
}

// Corrects the entry in place and reports OptOK, so a load outside the range becomes the nearest
// bound instead of being refused.
static OPT_INFO ValueCheckOutLoad(CH_ID, const CstMixParam*, double* value, int)
{
    if (!value)
        return OptNullPointer;
    *value = ClampLoad(*value);
    return OptOK;
}

void SetChLoadsys(CH_ID ch, F64 v)
{
    // The display units are remembered here because the setters below are called with a Vpp
    // amplitude and with a changed offset view. Both units are set again at the end.
    AnalogChannel* c = ViewOf(ch);
    const uint8_t ampUnit = c->AmpUnit, offsetUnit = c->OffsetUnit;
    // Amplitude, offset and gain must be read before SetChLoad, since they describe the state
    // under the old load and form the basis of the rescaling.
    const double vpp = GetChVpp(ch), offset = GetChOffset(ch), g1 = GetLoadGain(ch);
    v = ClampLoad(v);
    // Compared after clamping, so an entry above the maximum while the load already stands at the
    // maximum leaves the levels alone.
    if (v == GetChLoad(ch))
        return;
    SetChLoad(ch, v);
    // The gain is read again only now that the new load is stored. The ratio g2 / g1 scales both
    // levels.
    const double g2 = GetLoadGain(ch);
    // Rescaled as amplitude and offset whatever the page shows: in the
    // high/low view the offset entry would set the low level.
    SetChOffsetUnit(ch, 1);
    // The offset goes to zero first, so that the old offset, which belongs to the old gain, is not
    // in force while the new amplitude is set.
    SetValueLowOrOffset(ch, &LowOrOffset, 0, UintDefault);
    // If the gain went from 0.5 to 1, an amplitude of 2 Vpp would become 2 / 0.5 * 1 = 4 Vpp and
    // an offset of 1 V would become 2 V, which leaves the level ahead of the gain unchanged.
    SetValueHighOrAmp(ch, &HighOrAmp, vpp / g1 * g2, UintAmpVpp);
    SetValueLowOrOffset(ch, &LowOrOffset, offset / g1 * g2, UintDefault);
    // Restored only after both levels are written, because the view decides what the offset entry
    // means.
    SetChOffsetUnit(ch, offsetUnit);
    // dBm is not offered at high impedance: the amplitude shows in Vpp there.
    const bool dbmHidden = ampUnit == AmpUintDbm && GetChLoad(ch) >= HBW.OutLoadMax;
    // Comes last, after the amplitude has been entered in Vpp.
    SetChAmpUnit(ch, dbmHidden ? static_cast<uint8_t>(AmpUintVpp) : ampUnit);
}

const UI_CHAR* GetStrOutLoad(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                             int* len, char separator)
{
    // The maximum load stands for high impedance. Any smaller value is printed by the generic
    // number formatter.
    const double load = GetChLoad(ch);
    if (load < HBW.OutLoadMax)
        return GetStrGeneral(ch, obj, active, cursor, cur, len, separator);
    // A word has no digits to edit, so cursor position and length are reported as zero.
    if (cur && len)
        *cur = *len = 0;
    return GetText(TI_HighZ);
}

OPT_INFO OnKeyOutLoad(GUIInfo* ui)
{
    // The low byte of the key word is the key code. While no entry is open, a code up to KeyF6
    // opens the number entry; everything else, and every key during an entry, goes to the generic
    // value handler.
    const uint32_t code = ui->key & 0xFF;
    if (code <= KeyF6 && !IsInputing(ui)) {
        OpenEntry(ui, NumberEntry);
        return OptOK;
    }
    return OnKeyMenuDouble(ui);
}

// ---- Limits ----

double GetUpperLimit(CH_ID ch, const CstMixParam*) { return Max_Vpp * GetLoadGain(ch) / 2; }
// The mirror image of the upper limit, so the allowed range is symmetrical around 0 V.
double GetLowerLimit(CH_ID ch, const CstMixParam*) { return -Max_Vpp * GetLoadGain(ch) / 2; }

OPT_INFO CheckChSetting(CH_ID ch, const CstHorizontalMenu* page)
{
    // The unit is saved because the level checks below may leave another one set; it is written
    // back at the end.
    const uint8_t ampUnit = ViewOf(ch)->AmpUnit;
    // While the limit is off its levels are only kept for later: the range of
    // the present load (which the generic check applies) does not narrow them.
    double hi = GetChAmpMax(ch), lo = GetChAmpMin(ch);
    // hi and lo were read before this call on purpose. With the limit off, those untouched values
    // are written back below and undo any narrowing done by the generic check.
    CheckHMenus(ch, page);
    // With the limit on, the levels are read again after the generic check and cut to the range of
    // the present load.
    if (GetChAmpLimit(ch)) {
        hi = std::min(GetChAmpMax(ch), GetUpperLimit(ch, nullptr));
        lo = std::max(GetChAmpMin(ch), GetLowerLimit(ch, nullptr));
    }
    // The smallest gap allowed between the limits is the smallest amplitude scaled by the load
    // gain.
    const double d = HBW.VppMin * GetLoadGain(ch);
    // The level being edited stays and the other one gives way. With d = 0.002, hi = 1.000 and lo
    // = 1.500, editing the lower level moves hi to 1.502; in any other case lo moves to 0.998.
    if (IsActiveMenu(&gUI, &LimitLower)) {
        if (hi < lo + d)
            hi = lo + d;
    } else if (lo > hi - d) {
        lo = hi - d;
    }
    SetChAmpMax(ch, hi);
    SetChAmpMin(ch, lo);
    // Amplitude and offset are checked after the new limits are stored, so that the checks work
    // with the final pair.
    CheckHighOrAmp(ch, &HighOrAmp);
    CheckLowOrOffset(ch, &LowOrOffset);
    SetChAmpUnit(ch, ampUnit);
    return OptOK;
}

// ---- Page ----

void InitHMenusChSetting(CH_ID, const CstHorizontalMenu* page)
{
    // The channel comes from the page, not from the argument: the CH2 page selects CH2 and any
    // other page CH1.
    gUI.ch = page == &stPT_HM_Ch2Setting ? CH2 : CH1;
}

// Fills the wave-drawing slot of the four page records in this unit, which add no wave drawing of
// their own.
void OnDrawWaveChSetting(GUIInfo*, CH_ID) {}

// The output switch, sync and inversion of the channel and its base-wave
// select: the settings page's registers without the level chain.
static void ExeChOutputs(CH_ID ch)
{
    SetSync(ch);
    SetRegChOnOff(ch, GetChOnOff(ch));
    SetRegChBaseWave(ch, GetFPGABaseWave(ch));
    SetRegChReverse(ch, GetChChInversion(ch));
}

OPT_INFO ExeChSetting(CH_ID ch)
{
    ExeChOutputs(ch);
    // Amplitude and offset go to the output stage together with the highest working frequency of
    // the channel. SetChLoadsys has already rescaled the stored levels, so no load correction is
    // applied here.
    SetAmpOffset(ch, GetMaxWorkFreq(ch), GetChVpp(ch), GetChOffset(ch));
    return OptOK;
}

OPT_INFO ExeChMerge(CH_ID ch)
{
    // The tracking view is bound only if coupling is switched on and the follow setting is exactly
    // 1; either one alone gives 0.
    SetChannelFollow(GetCouplingOnOff(CHSys) && GetChFollow(CHSys) == 1 ? 1 : 0);
    ExeChOutputs(ch);
    return OptOK;
}

void OnDrawHMenusChMerge(GUIInfo* ui, int drawButtons)
{
    OnDrawChMergeParam(ui);
    if (drawButtons)
        OnDrawHMixButton(ui);
}

static void OnDrawMaxMixPage(GUIInfo* ui, int drawButtons)
{
    OnDrawMaxMixParam(ui);
    if (drawButtons)
        OnDrawHMixButton(ui);
}

// The channel-add picture: each channel's signal from its box to its
// output connector; a channel that adds the other has a summing node on its
// line, fed from the other channel's line.
#define ADD_BOX_X0 40
// The x values are offsets from the left edge of the parameter area and must keep their order: box
// edge 110, feed point 140, node from 213 to 237, connector from 337. The line pieces are drawn
// between these points.
#define ADD_BOX_X1 110
#define ADD_BOX_H 30
#define ADD_FEED_X 140
#define ADD_NODE_X 225
#define ADD_NODE_R 12
#define ADD_NODE_CROSS 6
#define ADD_OUT_X 345
#define ADD_OUT_R 8
#define ADD_OUT_DOT 3

// Draws the line of one channel at height y. The index must be 0 or 1, because 1 - ch picks the
// colour of the other channel. yOther is used only when a summing node is drawn.
static void DrawChAddLine(int ch, int y, bool adds, int yOther)
{
    const CRct& a = *GetRctParamAll();
    const IRGB c = GetChCheckedColor(ch), other = GetChCheckedColor(1 - ch);
    const CRct box = {static_cast<int16_t>(a.x0 + ADD_BOX_X0), static_cast<int16_t>(y - ADD_BOX_H / 2),
                      static_cast<int16_t>(a.x0 + ADD_BOX_X1), static_cast<int16_t>(y + ADD_BOX_H / 2)};
    DrawRoundRectEx(&box, c, 3);
    TxtPainterRect(&box, GUI_TA_HCENTER | GUI_TA_VCENTER, GetText(ch ? TI_CH2 : TI_CH1), c, 0);
    const int node = a.x0 + ADD_NODE_X, out = a.x0 + ADD_OUT_X;
    if (adds) {
        // The line stops at the left rim of the node and resumes at the right rim, which keeps the
        // circle free for the plus sign.
        DrawHline(box.x1, node - ADD_NODE_R, y, c);
        DrawCircle(node, y, ADD_NODE_R, c);
        DrawHline(node - ADD_NODE_CROSS, node + ADD_NODE_CROSS, y, c);
        DrawVline(node, y - ADD_NODE_CROSS, y + ADD_NODE_CROSS, c);
        // The other channel's signal, taken off its line, into the node.
        const int feed = a.x0 + ADD_FEED_X, edge = y + (yOther > y ? ADD_NODE_R : -ADD_NODE_R);
        FillCircle(feed, yOther, 2, other);
        // The slanted feed ends on the rim that faces the other line. For y = 100 and yOther = 160
        // that is 112, the lower rim, as y grows downwards.
        Drawline(feed, yOther, node, edge, other);
        DrawHline(node + ADD_NODE_R, out - ADD_OUT_R, y, c);
    } else {
        DrawHline(box.x1, out - ADD_OUT_R, y, c);
    }
    // The arrow tip sits one pixel left of the connector circle.
    DrawArrowsRight(out - ADD_OUT_R - 1, y, c);
    DrawCircle(out, y, ADD_OUT_R, c);
    FillCircle(out, y, ADD_OUT_DOT, c);
}

void OnDrawChMergeParam(GUIInfo* ui)
{
    const CRct area = *GetRctParamAll();
    ShowTipFram(&area, WorkPattern[ColorChannel(ui)].MainFram);
    ClearParamDivider();
    // The two lines lie at one third and two thirds of the height: an area from 60 to 210 gives
    // 110 and 160. Each call below also receives the height of the other line for its feed.
    const int h = area.y1 - area.y0, y1 = area.y0 + h / 3, y2 = area.y0 + 2 * h / 3;
    DrawChAddLine(0, y1, GetCh1Sum(CHSys) != 0, y2);
    DrawChAddLine(1, y2, GetCh2Sum(CHSys) != 0, y1);
}

void OnDrawMaxHMenusChSetting(GUIInfo* ui, int drawButtons)
{
    // While an add switch is the active item, the picture takes the place of the item list.
    if (IsActiveMenu(ui, &Ch1Add) || IsActiveMenu(ui, &Ch2Add))
        OnDrawChMergeParam(ui);
    else
        OnDrawMaxMixParam(ui);
    if (drawButtons)
        OnDrawHMixButton(ui);
}

// ---- Copy ----

// The arbitrary file of the base (isMod 0) or modulating wave goes with the
// copy: a name that differs is taken over and dst's loaded wave marked
// stale, so that the file is loaded for dst when its page next checks it.
// The menu rebuild below leaves dst on no stale page: its Arb page, when
// shown, is opened afresh and reloads the file.
static void CopyArbName(CH_ID src, CH_ID dst, int isMod)
{
    const char* from = GetCurArbDir(src, isMod);
    char* to = GetCurArbDir(dst, isMod);
    // With equal names the wave already loaded for the destination remains valid, which avoids a
    // needless reload.
    if (std::strncmp(from, to, ARB_NAME_SIZE) == 0)
        return;
    // Copies the full field, terminator included, so both name buffers must hold ARB_NAME_SIZE
    // bytes.
    std::memcpy(to, from, ARB_NAME_SIZE);
    CleanValidArbWave(dst, isMod, 0);
}

void ChCopyOpt(CH_ID srcCH, CH_ID dstCH)
{
    // A copy onto itself or with a channel beyond CH2 is ignored without a message.
    if (srcCH > CH2 || dstCH > CH2 || srcCH == dstCH)
        return;
    // Must be created before InitChMenu, which changes the shown channel; it lives until the
    // function returns and then restores the user's page.
    KeepShownContext keep(&gUI);
    // Tracking, channel add and the coupling types are cleared before the record is copied, so
    // that the destination is no longer tied to the source when it receives its settings.
    SetChFollow(CHSys, 0);
    SetCh1Sum(CHSys, 0);
    SetCh2Sum(CHSys, 0);
    SetCouplingTypeFreq(CHSys, 0);
    SetCouplingTypeAmp(CHSys, 0);
    SetCouplingTypePhase(CHSys, 0);
    SysParamChCopy(srcCH);
    CopyArbName(srcCH, dstCH, 0);
    CopyArbName(srcCH, dstCH, 1);
    SetUpdateSysParamFlag(eSaveChanged);  // the copied record is saved like any change
    // The menus are rebuilt last, from the copied record, and the output state is read after the
    // copy too.
    InitChMenu(dstCH, GetChOnOff(dstCH));
}

OPT_INFO OnKeyChCopy(GUIInfo* ui)
{
    uint32_t code = ui->key & 0xFF;
    if (code == KeyOK && IsInputing(ui)) {
        // OK takes the highlighted choice, as its soft key does.
        const CstMixParam* obj = ActiveMenu(ui);
        // Index 0 becomes KeyF1, which is COPY_OK, and index 1 becomes KeyF2, which is
        // COPY_CANCEL.
        code = obj ? KeyF1 + GetStrParamIndex(ui->ch, obj) : KeyNULL;
    }
    if (code > KeyF6)
        return OptOK;
    // The first soft key only opens the question. A second key is needed to confirm, so one press
    // cannot overwrite a channel.
    if (!IsInputing(ui)) {
        SetInputing(ui, 1);
        return OptOK;
    }
    if (code == COPY_OK) {
        // The direction is taken before the copy starts, while the item the user chose is still
        // the active one.
        const bool fromCh1 = IsActiveMenu(ui, &CopyCh1ToCh2);
        // The entry is closed before ChCopyOpt because its guard records the entry state and
        // restores it: closed later, the question would be open at the time of the snapshot.
        SetInputing(ui, 0);
        ChCopyOpt(fromCh1 ? CH1 : CH2, fromCh1 ? CH2 : CH1);
    } else if (code == COPY_CANCEL) {
        SetInputing(ui, 0);
    }
    return OptOK;
}

void OnDrawChCopy(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos)
{
    const MenuTEXT* t = obj->MenuStr(ch, obj);
    // While the question is open, its help text replaces the parameter row. An item without texts
    // then draws nothing.
    if (IsActiveMenu(ui, obj) && IsInputing(ui)) {
        if (t)
            DrawHelpText(GetText(t->help));
        return;
    }
    DrawParamRow(ch, ui, obj, pos, ParamValueOffset(obj));
}
