// Test fixture of the menu framework: a fresh board with the FPGA up, the UI
// state at power-up, the CH1 context current, and small fixture pages.
#pragma once

#include "App/HMenu.h"
#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/Chrome.h"
#include "FixturePages.h"
#include "FpgaFixture.h"
#include "ParamStruct/ParamKinds.h"

#include <cstring>

namespace menufix {

// Frequency/period and amplitude rows as the screen and dispatch fixtures have them.
using fixpages::AmpData;
using fixpages::FreqPeriodData;
using fixpages::VppMax;
using fixpages::VppMin;
inline double CountMin = 1, CountMax = 1000000;
inline double RatioMin = 0, RatioMax = 100;
inline const DataInfo OffsetData = {IsDouble, UintVoltage,
                                    {TI_Offset_Name, TI_Offset_Alias, TI_Offset_Help, 0},
                                    GetChOffset, SetChOffset, &VppMin, &VppMax, 5, -3, -3};
inline const DataInfo CountData = {IsPlusInt, UintNum,
                                   {TI_BurstCycles_Name, TI_BurstCycles_Alias, TI_BurstCycles_Help, 0},
                                   GetChBstCycles, SetChBstCycles, &CountMin, &CountMax, 7, 0, 0};
inline const DataInfo DutyData = {IsPlus, UintRatio, {TI_Duty_Name, TI_Duty_Alias, TI_Duty_Help, 0},
                                  GetChDuty, SetChDuty, &RatioMin, &RatioMax, 6, -3, -3};

inline const CstMixParam FreqPeriod = MulValueParam(MT_MulValueSelf, 2, FreqPeriodData);
inline const CstMixParam Amp = ValueParam(MT_ValueSelf, &AmpData);
inline const CstMixParam Offset = ValueParam(MT_ValueSelf, &OffsetData);
inline const CstMixParam Count = ValueParam(MT_ValueSelf, &CountData);
inline const CstMixParam Duty = ValueParam(MT_ValueSelf, &DutyData);

// Choices over the channel's sync-output byte (any free byte of the record).
inline const NumStr FiveOptions[5] = {{0, TI_Off}, {1, TI_On}, {2, TI_Auto}, {3, TI_Off}, {4, TI_On}};
inline const NumStr TwelveOptions[12] = {{0, TI_PN7},  {1, TI_PN9},  {2, TI_PN11},  {3, TI_PN15},
                                         {4, TI_4QAM}, {5, TI_8QAM}, {6, TI_16QAM}, {7, TI_32QAM},
                                         {8, TI_64QAM}, {9, TI_128QAM}, {10, TI_256QAM}, {11, TI_Auto}};
inline const NumStr SixOptions[6] = {{0, TI_PN7}, {1, TI_PN9}, {2, TI_PN11},
                                     {3, TI_PN15}, {4, TI_4QAM}, {5, TI_8QAM}};
inline const NumStr SparseOptions[3] = {{10, TI_Off}, {20, TI_On}, {30, TI_Auto}};
inline const NumStrInfo FiveInfo = {IsPlusInt, UintDefault, {TI_ChSYNCOutput_Name, 0, 0, 0}, 5,
                                    FiveOptions};
inline const NumStrInfo TwelveInfo = {IsPlusInt, UintDefault, {TI_QAMMap_Name, 0, 0, 0}, 12,
                                      TwelveOptions};
inline const NumStrInfo SixInfo = {IsPlusInt, UintDefault, {TI_QAMMap_Name, 0, 0, 0}, 6, SixOptions};
inline const NumStrInfo SparseInfo = {IsPlusInt, UintDefault, {TI_QAMMap_Name, 0, 0, 0}, 3,
                                      SparseOptions};
inline const CstMixParam Five = StrParam(MT_StrSelf, &FiveInfo, GetChSyncOut, SetChSyncOut);
inline const CstMixParam Twelve = StrParam(MT_StrSelf, &TwelveInfo, GetChSyncOut, SetChSyncOut);
inline const CstMixParam Six = StrParam(MT_StrSelf, &SixInfo, GetChSyncOut, SetChSyncOut);
inline const CstMixParam Sparse = StrParam(MT_StrSelf, &SparseInfo, GetChSyncOut, SetChSyncOut);

}  // namespace menufix

class MenuFixture : public FpgaFixture {
protected:
    void SetUp() override
    {
        FpgaFixture::SetUp();
        std::memset(&RunParam, 0, sizeof RunParam);
        MenuPowerUpReset();
        KeyInputReset();
        SetTip(TI_NULL);
        gUI.pMenu = &gUI.ChMenus[CH1];
    }
    void TearDown() override
    {
        // Keys the list box queued, tips and the UI state stay with this test.
        KeyInputReset();
        SetTip(TI_NULL);
        MenuPowerUpReset();
        FpgaFixture::TearDown();
    }
    // A page of the given parameters, made current.
    void ShowPage(std::initializer_list<const CstMixParam*> params)
    {
        items_.assign(params.begin(), params.end());
        SetMixParams(&record_, static_cast<uint8_t>(items_.size()), items_.data());
        page_ = stPT_HM_Sine;
        page_.hMixParams = &record_;
        gUI.pMenu->hHMenu = nullptr;
        SetInputing(&gUI, 0);  // as the dispatcher ends an entry on a page change
        SetHMenu(&gUI, &page_);
    }
    // One key through the page, as the vertical menu hands it on.
    OPT_INFO Key(uint32_t key, int8_t step = 1)
    {
        gUI.key = key;
        gUI.step = step;
        return page_.OnKey(&gUI);
    }
    OPT_INFO Keys(const char* typed)
    {
        OPT_INFO r = OptOK;
        for (; *typed; ++typed) r = Key(static_cast<uint8_t>(*typed));
        return r;
    }

    std::vector<const CstMixParam*> items_;
    CstMixParams record_ = {0, nullptr};
    CstHorizontalMenu page_{};
};
