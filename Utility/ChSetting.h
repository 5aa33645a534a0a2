// The "CH1 Setting" and "CH2 Setting" pages of the Utility menu: output
// switch, inversion, the shared sync output, the output load, the channel's
// add switch, the copy of all settings to the other channel and the
// amplitude limit with its upper and lower level.
//
// A load change rescales the levels with the load gain so that the drive of
// the output stage stays the same; the limit check keeps at least the
// smallest amplitude between the two limits, the edited one pushing the
// other away, and narrows them to the load's range only while the limit is
// on. SetChLoadsys and ChCopyOpt are also the entry points of remote
// control. The pages' records stPT_HM_Ch1Setting / stPT_HM_Ch2Setting are
// declared with the menu tree (App/MenuTree.h).
//
// Runs under param_mutex (UI thread, or a remote command thread).
#pragma once

#include "App/Image.h"
#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

extern const CstMixParam ChOutput, ChInversion, ChSYNC, OutLoad, Ch1Add, Ch2Add, CopyCh1ToCh2,
    CopyCh2ToCh1, ChAmpLimit, LimitUpper, LimitLower;
extern CstMixParams Ch1SettingParams, Ch2SettingParams;

// Load in ohms, clamped to the load limits without a tip; amplitude and
// offset are rescaled by the ratio of the new to the old load gain, in
// whichever level view the channel shows, and the display unit is kept.
void SetChLoadsys(CH_ID ch, F64 v);
// Copies every setting of srcCH onto dstCH after switching tracking,
// channel add and the coupling types off, with the names of its base and
// modulating arbitrary files (dstCH loads them anew), and rebuilds dstCH's
// menus.
void ChCopyOpt(CH_ID srcCH, CH_ID dstCH);

// Limits of the amplitude-limit levels: +-Max_Vpp x load gain / 2.
double GetUpperLimit(CH_ID ch, const CstMixParam* obj);
double GetLowerLimit(CH_ID ch, const CstMixParam* obj);

const UI_CHAR* GetStrOutLoad(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                             int* len, char separator);
OPT_INFO OnKeyOutLoad(GUIInfo* ui);
OPT_INFO OnKeyChCopy(GUIInfo* ui);
void OnDrawChCopy(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void OnDrawMaxHMenusChSetting(GUIInfo* ui, int drawButtons);
void OnDrawChMergeParam(GUIInfo* ui);
void OnDrawWaveChSetting(GUIInfo* ui, CH_ID ch);
void InitHMenusChSetting(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO CheckChSetting(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO ExeChSetting(CH_ID ch);

// Pages that no menu lists: stPT_HM_ChMerge (the two add switches over the
// channel-add picture; its apply binds the tracking view and sets the output
// registers without the level chain) and stPT_HM_ChCopy (the two copies;
// check and apply do nothing).
extern const CstHorizontalMenu stPT_HM_ChMerge, stPT_HM_ChCopy;
extern CstMixParams ChMergeParams, ChCopyParams;
OPT_INFO ExeChMerge(CH_ID ch);
void OnDrawHMenusChMerge(GUIInfo* ui, int drawButtons);

// The channel-add picture over the parameter area: each channel's line to
// its output, with a summing node fed by the other channel where it adds it.
void OnDrawChMergeParam(GUIInfo* ui);

// Menu rebuilds by simulated keys (InitChMenu) leave the rebuilt channel
// shown; pages that rebuild a channel behind the page the user works on keep
// the context shown, its entry state and key word with this guard.
class KeepShownContext {
public:
    explicit KeepShownContext(GUIInfo* ui);
    ~KeepShownContext();
    KeepShownContext(const KeepShownContext&) = delete;
    KeepShownContext& operator=(const KeepShownContext&) = delete;

private:
    GUIInfo* ui_;
    ChannelMenu* menu_;
    CH_ID ch_;
    uint32_t key_;
    int8_t hPage_, vPage_;
    int32_t selectBit_;
    uint8_t inputing_;
};
