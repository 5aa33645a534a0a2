// The vertical menus: the key handlers and drawing of the nine side-key
// menus of the menu tree (App/MenuTree.h).
//
// A vertical menu's OnKey receives every key the dispatcher does not handle
// itself: it switches work modes, picks a page from the list shown on the
// soft keys, moves between the type, parameter and carrier views of a mode,
// opens the Utility pages, and hands everything else to the current page.
// Its OnDraw draws the side keys and, through the page, the parameter area
// and the soft keys. No state of its own: selections live in the index
// bytes. Under param_mutex; drawing on the UI thread.
#pragma once

#include "App/Menu.h"

OPT_INFO OnKeyVMenuMain(GUIInfo* ui);
OPT_INFO OnKeyVMenuBase(GUIInfo* ui);
OPT_INFO OnKeyVMod(GUIInfo* ui);
OPT_INFO OnKeyVModCarrier(GUIInfo* ui);
OPT_INFO OnKeyVUtility(GUIInfo* ui);
void OnDrawVMenuMain(GUIInfo* ui);
void OnDrawVMenuBase(GUIInfo* ui);
void OnDrawVMenuUtility(GUIInfo* ui);
// The current vertical menu's OnDraw, when there is one.
void OnDrawVMenu(GUIInfo* ui);

// Selects side button index of hVMenu; with activeEn also opens its page
// (a second press pages a long page's parameters by six).
void SetVMenuSub(GUIInfo* ui, const CstVerticalMenu* hVMenu, int index, int activeEn);

// Painters: the four side keys, and a page list on the six soft keys.
void OnDrawVButton(GUIInfo* ui);
// The first side button the side keys show (VPage's group of four, 0 when
// that group is empty).
int FirstVButton(const GUIInfo* ui, const CstVerticalMenu* m);
void OnDrawHMenuSubButton(GUIInfo* ui, const CstHMenuList* list);
