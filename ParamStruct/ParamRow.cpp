// Parameter rows: frame, name and highlight colour.
#include "ParamStruct/ParamRow.h"

#include "App/SoftKeys.h"
#include "App/Text.h"
#include "LCD/Layout.h"

// Draws one parameter row and hands back the rectangle left for its value. DrawParamRow picks a
// one-line title and passes it to DrawParamRowTitled, which draws the frame, then the title, then
// moves the left edge past the name column; the caller paints the value there.
#define NAME_INSET 5

int ParamValueOffset(const CstMixParam* obj)
{
    return IsMenuType(obj->menuType, MT_LargeParam) ? VALUE_OFFSET_LARGE : VALUE_OFFSET;
}

// A row is one line: a name broken in two for the soft keys gives way to the
// item's one-line alias.
static int RowTitle(const MenuTEXT* t)
{
    if (!t)
        return TI_NULL;
    // Without an alias a broken name stays as it is; an unbroken name is kept even when an alias
    // exists.
    if (t->alias != TI_NULL && t->name != TI_NULL)
        for (const UI_CHAR* c = GetText(t->name); c && *c; ++c)
            if (*c == U'\n')
                return t->alias;
    return t->name;
}

CRct DrawParamRow(CH_ID ch, GUIInfo* ui, const CstMixParam* obj, int pos, int valueOffset)
{
    return DrawParamRowTitled(ui, obj, pos, valueOffset, RowTitle(obj->MenuStr(ch, obj)));
}

CRct DrawParamRowTitled(GUIInfo* ui, const CstMixParam* obj, int pos, int valueOffset, int title)
{
    const bool active = IsActiveMenu(ui, obj);
    DrawParamFrame(IsMenuType(obj->menuType, MT_LargeParam) ? ColorSys : ColorChannel(ui), pos,
                   active);
    // A copy, so that moving x0 leaves the layout's own rectangle alone.
    CRct r = *GetRctParam(pos, static_cast<int>(obj->menuType));
    r.x0 = static_cast<int16_t>(r.x0 + NAME_INSET);
    if (title != TI_NULL)
        TxtPainterRect(&r, GUI_TA_LEFT | GUI_TA_VCENTER, GetText(static_cast<TEXT_INDEX>(title)),
                       active ? TEXT_BRIGHT : TEXT_DIM, 0);
    r.x0 = static_cast<int16_t>(r.x0 + valueOffset);
    return r;
}

IRGB ContextCheckedColor(const GUIInfo* ui)
{
    // An open menu's ID decides the colour before the channel does.
    return GetChCheckedColor(ui->pMenu ? static_cast<int>(ui->pMenu->ID) : ui->ch);
}
