// Generic page callbacks: selection of a page's parameters by soft key (in
// groups of six) and knob, the parameter rows, the six soft keys, the page
// counter and the scroll bar, and the check that re-validates every
// parameter of a page against its current limits.
#pragma once

#include "App/Menu.h"
#include "LCD/GuiDraw.h"
#include "LCD/Layout.h"

#include <functional>

// A page's parameters and a list's entries go to the soft keys F1-F6 one
// group at a time: the items of a group.
constexpr int kSoftKeyGroup = HButton_MaxNum;

void InitHMenus(CH_ID ch, const CstHorizontalMenu* page);
void UpdateHMenus(GUIInfo* ui);
OPT_INFO ExecutionHMenus(CH_ID ch);
OPT_INFO OnKeyHMenus(GUIInfo* ui);
void OnDrawHMenus(GUIInfo* ui, int drawButtons);
void OnDrawMaxHMenus(GUIInfo* ui, int drawButtons);
OPT_INFO CheckHMenus(CH_ID ch, const CstHorizontalMenu* page);

// Pages without a preview, drawing or check.
void OnDrawWaveNull(GUIInfo* ui, CH_ID ch);
void OnDrawNull(GUIInfo* ui, int drawButtons);
OPT_INFO CheckNull(CH_ID ch, const CstHorizontalMenu* page);
OPT_INFO ExeNull(CH_ID ch);

// Selected parameter position of the current page.
int HMenuIndex(const GUIInfo* ui);
void SetHMenusIndex(GUIInfo* ui, int pos);
void AddHMenusIndex(GUIInfo* ui, int step);

// How a page's items fall into groups (the rows and soft keys show one group
// at a time, the group of the stored position); a page without its own
// grouping takes six items a group. ItemOnKey gives -1 for a key with none.
struct HMenuGroups {
    int (*GroupOf)(int pos, int total);
    int (*ItemOnKey)(int group, int key, int total);
};
// A page's own grouping, registered before the UI loop runs.
void SetHMenuGroups(const CstHorizontalMenu* page, const HMenuGroups* groups);
// On the current page: the group of a position, the number of groups, the
// item under a soft key in the group shown, and the first item of the next
// group (the first group after the last).
int HMenuGroupOf(const GUIInfo* ui, int pos);
int HMenuGroupCount(const GUIInfo* ui);
int HMenuItemOnKey(const GUIInfo* ui, int key);
int HMenuNextGroup(const GUIInfo* ui);
// Makes the active item one of the group shown: an item elsewhere (or no
// longer on the page) gives way, its entry ended, to the item at the stored
// position. Run after every key, so that a key acts only on the item the
// screen shows active.
void KeepActiveShown(GUIInfo* ui);

void OnDrawMixParam(GUIInfo* ui);
void OnDrawMaxMixParam(GUIInfo* ui);
void OnDrawHMixButton(GUIInfo* ui);
// The soft keys of a page whose items do not sit six to a key group: the
// item under each key (-1 none).
void OnDrawHMixButtonOf(GUIInfo* ui, const std::function<int(int key)>& itemAt);
// What a soft key does on a page: selects the item at target (nothing past
// the list), runs its Init, steps a multi-value item selected again, and
// passes the key to it.
OPT_INFO SelectHMenuItem(GUIInfo* ui, int target);
void DrawSeparator(const CRct* rect, int cur, int total);
// Clears the divider between rows and preview that the channels' frame
// images carry, for a drawing that takes the whole parameter area.
void ClearParamDivider();
// Scroll-bar thumb in a strip: its top row and height.
void SeparatorThumb(const CRct* rect, int cur, int total, int* y, int* h);
// Alternatives a multi-value parameter offers now (dBm hidden at high
// impedance).
int ParamAlternatives(CH_ID ch, const CstMixParam* obj);
