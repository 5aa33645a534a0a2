// Soft-key and parameter-frame painters.
#include "App/SoftKeys.h"

#include "App/Image.h"
#include "LCD/Layout.h"

static const typWorkPattern& Set(int colorSet)
{
    return WorkPattern[(colorSet >= 0 && colorSet < 3) ? colorSet : 0];
}

void DrawButtonH(int colorSet, int pos, int active)
{
    const typWorkPattern& w = Set(colorSet);
    const int k = static_cast<uint8_t>(pos) % HButton_MaxNum;
    const typImg* img = k == 0 ? (active ? w.HButtonA1 : w.HButton1)
                        : k == HButton_MaxNum - 1 ? (active ? w.HButtonA6 : w.HButton6)
                                                  : (active ? w.HButtonA25 : w.HButton25);
    const CRct* r = GetRcetHButton(k);
    if (img)
        ShowImg(r->x0, r->y0, img);
}

void DrawButtonV(int colorSet, int i, int active)
{
    const typWorkPattern& w = Set(colorSet);
    const typImg* img = active ? w.VButtonA : w.VButton;
    const CRct* r = GetRcetVButton(i % VButton_MaxNum);
    if (img)
        ShowImg(r->x0, r->y0, img);
}

void DrawParamFrame(int colorSet, int pos, int active)
{
    const typWorkPattern& w = Set(colorSet);
    const typImg* img = active ? w.ParamA : w.Param;
    const CRct* r = GetRctParamNormal(pos % HParam_MaxNum);
    if (img)
        ShowImg(r->x0, r->y0, img);
}
