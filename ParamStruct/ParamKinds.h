// The generic slot sets of the usual parameter kinds, for descriptor
// definitions: a page takes one and replaces the slots it does its own way,
//   constexpr CstMixParam Item = [] { auto p = ValueParam(...); p.Check = ...; return p; }();
#pragma once

#include "ParamStruct/ParamDouble.h"
#include "ParamStruct/ParamStr.h"

// A number with one DataInfo.
constexpr CstMixParam ValueParam(uint32_t menuType, const DataInfo* data,
                                 MixIndexFn index = GetIndexNull,
                                 MixSetIndexFn setIndex = SetIndexNull)
{
    return {menuType,         1,                 data,               OnKeyMenuDouble,
            MenuStrParamGeneral, OnDrawParamDouble, DrawButtonsDouble, DrawIndicatorGeneral,
            InitGeneral,      SetShowFlag,       GetValueGeneral,    GetStrGeneral,
            SetValueGeneral,  GetMaxGeneral,     GetMinGeneral,      GetLengthGeneral,
            GetMinBitGeneral, GetMinStepGeneral, ValueCheck,         index,
            setIndex,         ModifyIndexGeneral};
}

// A number with `total` alternatives; index/setIndex hold the one in use.
constexpr CstMixParam MulValueParam(uint32_t menuType, uint32_t total, const DataInfo* data,
                                    MixIndexFn index = GetIndexTemp,
                                    MixSetIndexFn setIndex = SetIndexTemp)
{
    CstMixParam p = ValueParam(menuType, data, index, setIndex);
    p.Total = total;
    p.MenuStr = MenuStrMixMenu;
    p.GetStr = GetStrMulValue;
    return p;
}

// A choice; index/setIndex hold the chosen option's ID.
constexpr CstMixParam StrParam(uint32_t menuType, const NumStrInfo* data, MixIndexFn index,
                               MixSetIndexFn setIndex)
{
    return {menuType,        1,                 data,           OnKeyMenuStr,
            MenuStrParamGeneral, OnDrawParamStr, DrawButtonsStr, DrawIndicatorGeneral,
            InitGeneral,     SetShowFlag,       GetValueNumStr, GetStrNumStr,
            SetValueNumStr,  GetMaxNumStr,      GetMinNumStr,   GetLengthNumStr,
            GetMinBitNumStr, GetMinStepNumStr,  ValueCheckNumStr, index,
            setIndex,        ModifyIndexGeneral};
}
