// Small fixture pages for the dispatch, chrome and screen tests and the UI
// benchmark: a base-wave page with frequency/period, amplitude, offset and
// phase rows whose check clamps the duty and whose execution programs the
// frequency, a matching modulation page, and a sine preview drawing. They
// stand in for the function pages; InstallFixturePages puts them into both
// channels' contexts. No test framework here (the benchmark includes it).
#pragma once

#include "App/HMenu.h"
#include "App/Menu.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Preview.h"
#include "App/WaveData.h"
#include "FPGA/FpgaChannel.h"
#include "ParamStruct/ParamKinds.h"

#include <string>
#include <vector>

namespace fixpages {

inline double FreqMin = 1e-6, FreqMax = 25e6, PeriodMin = 4e-8, PeriodMax = 1e6;
inline double VppMin = 0.001, VppMax = 10, OffMin = -5, OffMax = 5, PhaseMin = -360, PhaseMax = 360;
// The check clamps the duty to this.
inline double DutyMax = 60;

inline const DataInfo FreqPeriodData[2] = {
    {IsPlus, UintFre, {TI_Freq_Name, TI_Freq_Alias, TI_Freq_Help, 0}, GetChFrequency,
     SetChFrequency, &FreqMin, &FreqMax, 9, -6, -6},
    {IsPlus, UintPeriod, {TI_Period_Name, TI_Period_Alias, TI_Period_Help, 0}, GetChPeriod,
     SetChPeriod, &PeriodMin, &PeriodMax, 9, -9, -9},
};
inline const DataInfo AmpData = {IsPlus, UintAmpVpp, {TI_Amp_Name, TI_Amp_Alias, TI_Amp_Help, 0},
                                 GetChVpp, SetChVpp, &VppMin, &VppMax, 5, -3, -3};
inline const DataInfo OffsetData = {IsDouble, UintVoltage,
                                    {TI_Offset_Name, TI_Offset_Alias, TI_Offset_Help, 0},
                                    GetChOffset, SetChOffset, &OffMin, &OffMax, 5, -3, -3};
inline const DataInfo PhaseData = {IsDouble, UintAngle, {TI_Phase_Name, TI_Phase_Alias, TI_Phase_Help, 0},
                                   GetChPhase, SetChPhase, &PhaseMin, &PhaseMax, 5, -1, -1};

inline const CstMixParam FreqPeriod = MulValueParam(MT_MulValueSelf, 2, FreqPeriodData);
inline const CstMixParam Amp = ValueParam(MT_ValueSelf, &AmpData);
inline const CstMixParam Offset = ValueParam(MT_ValueSelf, &OffsetData);
inline const CstMixParam Phase = ValueParam(MT_ValueSelf, &PhaseData);

inline const CstMixParam* const BaseItems[] = {&FreqPeriod, &Amp, &Offset, &Phase};
inline CstMixParams BaseParams = {4, BaseItems};
inline CstMixParams ModeParams = {1, BaseItems};

// Order of the page callbacks the apply step ran, e.g. "check base 0".
inline std::vector<std::string> Calls;

inline OPT_INFO CheckBase(CH_ID ch, const CstHorizontalMenu*)
{
    Calls.push_back("check base " + std::to_string(ch));
    if (GetChDuty(ch) > DutyMax)
        SetChDuty(ch, DutyMax);
    return OptOK;
}
inline OPT_INFO ExeBase(CH_ID ch)
{
    Calls.push_back("exe base " + std::to_string(ch));
    SetRegChFreq(ch, GetChFrequency(ch));
    return OptOK;
}
inline OPT_INFO CheckMode(CH_ID ch, const CstHorizontalMenu*)
{
    Calls.push_back("check mode " + std::to_string(ch));
    return OptOK;
}
inline OPT_INFO ExeMode(CH_ID ch)
{
    Calls.push_back("exe mode " + std::to_string(ch));
    SetRegChModFreq(ch, GetChModFre(ch));
    return OptOK;
}
inline void DrawSine(GUIInfo*, CH_ID ch) { DrawWave(ch, GetDispWaveBase(ch), 128, 0, GetBaseWaveColor(ch)); }

inline CstHorizontalMenu MakePage(const CstHorizontalMenu& like, CstMixParams* params,
                                  OPT_INFO (*check)(CH_ID, const CstHorizontalMenu*),
                                  OPT_INFO (*exe)(CH_ID))
{
    CstHorizontalMenu p = like;
    p.hMixParams = params;
    p.Check = check;
    p.Execution = exe;
    p.OnDrawWave = DrawSine;
    return p;
}

inline const CstHorizontalMenu Sine = MakePage(stPT_HM_Sine, &BaseParams, CheckBase, ExeBase);
inline const CstHorizontalMenu Square = MakePage(stPT_HM_Square, &BaseParams, CheckBase, ExeBase);
inline const CstHorizontalMenu AM = MakePage(stPT_AM, &ModeParams, CheckMode, ExeMode);

// Both channel contexts on the fixture sine page of the base-wave menu
// (Type view), CH1 shown; the start-up tables made, each channel's tables
// regenerated and uploaded once.
inline void InstallFixturePages()
{
    SysWaveInit();
    for (CH_ID ch : {CH1, CH2}) {
        ChannelMenu& m = gUI.ChMenus[ch];
        m.hVMenu = GetVMenu(VM_BASE_WAVE);
        m.hHMenu = &Sine;
        m.hBaseMenu = &Sine;
        m.hModeMenu = &AM;
        m.hActive = &FreqPeriod;
        m.hChecked = nullptr;
        GreatBaseWave(ch);
        GreatModWave(ch);
        WaveUpdateForECC(ch, 0);
        WaveUpdateForECC(ch, 1);
    }
    gUI.ch = CH1;
    gUI.pMenu = &gUI.ChMenus[CH1];
    Calls.clear();
}

}  // namespace fixpages
