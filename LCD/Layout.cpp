// Screen layout rectangles and their getters.
#include "LCD/Layout.h"

#include "platform/PowerUpRegistry.h"

// Turns key, row and page choices into screen rectangles. The getters pass a fixed rectangle, or
// one shifted by a constant gap per index, through SetTemp into gTempRect, so a second call
// overwrites what the first pointer shows. RctWave points at one of two preview areas, and
// GetRctWave follows whichever SetRctWave chose last.
const CRct RctRunningStatus = {3, 3, 394, 44};
const CRct RctHButton = {3, 228, 82, 268};
const CRct RctVButton = {398, 3, 476, 55};
const CRct RctParamAll = {3, 48, 394, 223};
const CRct RctParam = {9, 53, 232, 74};
const CLine ParamWaveSeparator = {{240, 50}, {242, 221}};
const CRct RctWaveNorm = {242, 48, 394, 223};
const CRct RctWaveHmnc = {242, 48, 394, 170};
const CRct RctHmncFreq = {242, 164, 394, 222};
const CRct* RctWave = &RctWaveNorm;
CRct gTempRect;

static CRct* SetTemp(int x0, int y0, int x1, int y1)
{
    gTempRect.x0 = static_cast<int16_t>(x0);
    gTempRect.y0 = static_cast<int16_t>(y0);
    gTempRect.x1 = static_cast<int16_t>(x1);
    gTempRect.y1 = static_cast<int16_t>(y1);
    return &gTempRect;
}

static CRct* SetTemp(const CRct& r) { return SetTemp(r.x0, r.y0, r.x1, r.y1); }

CRct* GetRctStatusBar() { return SetTemp(RctRunningStatus); }
CRct* GetRctWave() { return SetTemp(*RctWave); }
CRct* GetRctHmncFreq() { return SetTemp(RctHmncFreq); }
CRct* GetRctParamAll() { return SetTemp(RctParamAll); }
CRct* GetRctTip() { return SetTemp(23, 98, 374, 173); }
CRct* GetRctParamMax() { return SetTemp(13, 53, 384, 203); }

CRct* GetRcetVButton(int vfn)
{
    // Wraps into 0 to 3: 4 gives key 0, and -1 gives key 3, whose y runs from 171 to 223.
    const int k = vfn & 3;
    return SetTemp(RctVButton.x0, RctVButton.y0 + GAP_VButton * k, RctVButton.x1,
                   RctVButton.y1 + GAP_VButton * k);
}

CRct* GetRcetHButton(int hfn)
{
    // The cast keeps the remainder from going negative: -1 becomes 255, which gives key 3. Key 5
    // starts at x = 3 + 5 * 79 = 398.
    const int k = static_cast<uint8_t>(hfn) % HButton_MaxNum;
    return SetTemp(RctHButton.x0 + GAP_HButton * k, RctHButton.y0,
                   RctHButton.x1 + GAP_HButton * k, RctHButton.y1);
}

CRct* GetRctParamNormal(int hfn)
{
    const int k = static_cast<uint8_t>(hfn) % HParam_MaxNum;
    return SetTemp(RctParam.x0, RctParam.y0 + GAP_Param * k, RctParam.x1,
                   RctParam.y1 + GAP_Param * k);
}

CRct* GetRctParamLarge(int hfn)
{
    const int k = static_cast<uint8_t>(hfn) % HParam_MaxNum;
    return SetTemp(10, RctParam.y0 + GAP_Param * k, 388, RctParam.y1 + GAP_Param * k);
}

CRct* GetRctParam(int hfn, int Type)
{
    return (Type & MENU_TYPE_LARGE_PARAM) ? GetRctParamLarge(hfn) : GetRctParamNormal(hfn);
}

CRct* GetRctImgStatus(int Type)
{
    CRct* r = GetRctParam(0, Type);
    // r is gTempRect itself, moved in place to the slot under the last parameter row: y0 = 53 + 6
    // * 24 = 197.
    RectMove(r, 0, GAP_Param * HParam_MaxNum);
    return r;
}

void SetRctWave(int isHmnc) { RctWave = isHmnc ? &RctWaveHmnc : &RctWaveNorm; }

// Power-up state: the preview of every page but the harmonic one.
static void LayoutReset() { SetRctWave(0); }
KRV_POWER_UP_RESET(LCD, LayoutReset);

const CLine* SeparatorLinePint() { return &ParamWaveSeparator; }

void RectMove(CRct* pRect, int xoffset, int yoffset)
{
    if (!pRect)
        return;
    pRect->x0 = static_cast<int16_t>(pRect->x0 + xoffset);
    pRect->x1 = static_cast<int16_t>(pRect->x1 + xoffset);
    pRect->y0 = static_cast<int16_t>(pRect->y0 + yoffset);
    pRect->y1 = static_cast<int16_t>(pRect->y1 + yoffset);
}

IRGB GetChCheckedColor(int ch)
{
    // Unlike GetBaseWaveColor, a ch other than 0 or 1 gives white here, not a channel colour.
    return ch == 0 ? 0xF8F800 : ch == 1 ? 0x00F8F8 : 0xF8F8F8;
}
