// Fixed screen layout: status bar, six parameter rows, waveform preview, six
// bottom and four side soft keys. The getters fill and return one shared
// static rectangle (gTempRect): use or copy it before the next call. UI
// thread only.
#pragma once

#include "LCD/GuiDraw.h"

#define HParam_MaxNum 6
#define HButton_MaxNum 6
#define VButton_MaxNum 4
#define GAP_HButton 79
#define GAP_VButton 56
#define GAP_Param 24

// Parameter type flag that selects the wide parameter row.
#define MENU_TYPE_LARGE_PARAM 2

extern const CRct RctRunningStatus;
extern const CRct RctHButton;
extern const CRct RctVButton;
extern const CRct RctParamAll;
extern const CRct RctParam;
extern const CLine ParamWaveSeparator;
extern const CRct RctWaveNorm;
extern const CRct RctWaveHmnc;
extern const CRct RctHmncFreq;
extern const CRct* RctWave;
extern CRct gTempRect;

CRct* GetRctStatusBar();
CRct* GetRctWave();
CRct* GetRctHmncFreq();
CRct* GetRctParamAll();
CRct* GetRctTip();
CRct* GetRctParamMax();
CRct* GetRcetVButton(int vfn);
CRct* GetRcetHButton(int hfn);
CRct* GetRctParamNormal(int hfn);
CRct* GetRctParamLarge(int hfn);
CRct* GetRctParam(int hfn, int Type);
CRct* GetRctImgStatus(int Type);

void SetRctWave(int isHmnc);
const CLine* SeparatorLinePint();
void RectMove(CRct* pRect, int xoffset, int yoffset);
IRGB GetChCheckedColor(int ch);
