// Choice parameter entry: the generic CstMixParam slots of choice parameters
// (MT_Str, data a NumStrInfo). The setting stores the ID of the chosen option
// through the parameter's Index and SetIndex slots; the options open on the
// soft keys, or in a list box when there are more than six.
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

// More options than soft keys open in the list box.
#define STR_SOFTKEY_OPTIONS 6

const NumStrInfo* NumStrOf(const CstMixParam* obj);
int GetStrParamIndex(CH_ID ch, const CstMixParam* obj);
double GetValueNumStr(CH_ID ch, const CstMixParam* obj);
const UI_CHAR* GetStrNumStr(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                            int* len, char separator);
void SetValueNumStr(CH_ID ch, const CstMixParam* obj, double value, int unit);
double GetMaxNumStr(CH_ID ch, const CstMixParam* obj);
double GetMinNumStr(CH_ID ch, const CstMixParam* obj);
uint8_t GetLengthNumStr(CH_ID ch, const CstMixParam* obj);
int8_t GetMinBitNumStr(CH_ID ch, const CstMixParam* obj);
int8_t GetMinStepNumStr(CH_ID ch, const CstMixParam* obj);
OPT_INFO ValueCheckNumStr(CH_ID ch, const CstMixParam* obj, double* value, int unit);
int GetStrMenuItemIMax(const CstMixParam* obj);
int GetStrMenuItemStr(CH_ID ch, const CstMixParam* obj, int pos);
void SetStrMenuValue(CH_ID ch, const CstMixParam* obj, int pos);
void AddStrIndex(CH_ID ch, const CstMixParam* obj, int step);
OPT_INFO OnKeyMenuStr(GUIInfo* ui);
void OnDrawParamStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos);
void OnDrawOneParamStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos, int offset);
void DrawButtonsStr(CH_ID ch, GUIInfo* ui, const CstMixParam* obj);
// Soft keys of any file list (and of the list box): page back and forward,
// up, down, Ok, Cancel.
void DrawButtonsSeletFile(CH_ID ch, GUIInfo* ui, const CstMixParam* obj);
// GetStr of multi-value numeric parameters: the current alternative.
const UI_CHAR* GetStrMulValue(CH_ID ch, const CstMixParam* obj, int active, int cursor, int* cur,
                              int* len, char separator);
