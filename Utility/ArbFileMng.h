// The arbitrary-file manager of the System page ("Arb\nManage").
#pragma once

#include "App/Menu.h"
#include "ParamStruct/MenuTypes.h"

extern const CstMixParam ArbManage;
