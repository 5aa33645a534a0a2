// The arbitrary-file manager.
#include "Utility/ArbFileMng.h"

#include "ParamStruct/ParamKinds.h"

static const NumStr ArbManageOptions[] = {{0, TI_Ok}, {1, TI_Cancel}};
static const NumStrInfo ArbManageInfo = {
    IsPlusInt, UintDefault, {TI_ArbManage_Name, TI_ArbManage_Alias, TI_ArbManage_Help, 0}, 2,
    ArbManageOptions};
const CstMixParam ArbManage =
    StrParam(MT_FullScreen | MT_LargeParam | MT_StrSelf, &ArbManageInfo, GetIndexTemp, SetIndexTemp);
