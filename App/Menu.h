// The menu framework: the UI state gUI, its three menu contexts, the index
// bytes that remember each selection, the accessors that walk the menu tree
// (App/MenuTree.h), the menu state (current page, active and knob-checked
// parameter), the carrier check, and the start-up routines that bring the
// menus to the stored settings by simulated keys.
//
// Everything here runs under param_mutex (the UI thread, or a remote thread
// that holds it) and takes no lock itself, except InitMenu, the start-up
// entry point (see below).
#pragma once

#include "App/SysParam.h"
#include "App/TextTable.h"
#include "ParamStruct/MenuTypes.h"

#include <cstdint>

// One menu context: CH1, CH2 or the Utility context.
struct ChannelMenu {
    uint32_t ID;  // 0 CH1, 1 CH2, 2 Utility; set once by MenuPowerUpReset
    const CstVerticalMenu* hVMenu;
    const CstHorizontalMenu* hHMenu;
    const CstHorizontalMenu* hBaseMenu;  // the carrier
    const CstHorizontalMenu* hModeMenu;  // modulation, sweep or burst page
    const CstMixParam* hActive;
    const CstMixParam* hChecked;         // the parameter the knob edits
};

typedef void (*PopHandlerFn)(GUIInfo* ui);
struct PopMenuInterface {
    PopHandlerFn OnKey;
    PopHandlerFn OnDraw;
};

#define POP_MENU_DEPTH 5

struct CPopMenu {
    int (*Push)(GUIInfo* ui, PopHandlerFn onKey, PopHandlerFn onDraw);
    int (*Pop)(GUIInfo* ui);
    int (*OnKey)(GUIInfo* ui);
    int (*OnDraw)(GUIInfo* ui);
    int32_t StackCnt;  // top entry, -1 when empty
    PopMenuInterface Interface[POP_MENU_DEPTH];
};
extern CPopMenu PopMenu;

#define InputBuffSize 256
#define MENU_CONTEXTS 3

struct GUIInfo {
    CH_ID ch;                          // channel shown (0 or 1)
    ChannelMenu ChMenus[MENU_CONTEXTS];
    ChannelMenu* pMenu;                // current context
    const CPopMenu* Pop;
    uint32_t MenuShowFlag;
    uint32_t key;                      // key word being handled
    uint32_t msgVal;
    int8_t step;                       // knob step count
    uint8_t Inputing;                  // a parameter is being entered
    int32_t SelectBit;                 // decimal exponent of the cursor digit
    char InputBuff[260];               // [0] the sign ' ' or '-', then the typed text
    TEXT_INDEX Tip;
    uint32_t TipTimer;
    int16_t Repaint;
    int16_t Type;
    int8_t Pos;
    int8_t HPage;                      // selected entry of the page list on the soft keys
    int8_t VPage;                      // first side button shown (0 or 4)
    int8_t Cursor;
};

extern GUIInfo gUI;

// Power-up state of gUI and the pop-up stack (tests call it in SetUp).
void MenuPowerUpReset();
GUIInfo* GetGUI();
// Called by the key queue with each key word and knob step count.
void SetKey(uint32_t key, int8_t step);
// Knob steps the key being handled carries (the queue merges a fast turn
// into one key): every handler that steps by the knob takes them all.
int KnobSteps(const GUIInfo* ui);
// The front panel locked by SCPI over USBTMC (any thread).
bool IsScpiLockHWKey();
void ScpiLockHWKey(bool lock);

// Index bytes: nothing for a null address; outside the settings record the
// byte is written directly, inside only on change, which schedules the save.
void SetIndex(uint8_t* address, uint8_t value);

// The channel argument of a context's index bytes and callbacks.
CH_ID ContextCh(const GUIInfo* ui);

// Tree accessors (current context unless a menu is passed).
const CstVerticalMenu* GetVMenu(int ID);
bool IsVMenu(const GUIInfo* ui, int ID);
const CstVerticalButton* GetVButton(const GUIInfo* ui, int i);
const CstHMenuList* GetVButtonMenuList(const GUIInfo* ui, int i);
const CstHMenuList* GetVButtonSubList(CH_ID ch, const CstVerticalMenu* hVMenu, int i);
uint8_t GetVButtonSubListTotal(CH_ID ch, const CstHMenuList* list);
int GetVButtonElementNum(const CstVerticalMenu* hVMenu);
uint8_t GetVMenuCurIndex(const GUIInfo* ui);
uint8_t GetVMenuIndex(CH_ID ch, const CstVerticalMenu* hVMenu);
uint8_t* GetVMenuhIndex(CH_ID ch, const CstVerticalMenu* hVMenu);
uint8_t VMenuIndex(CH_ID ch, int ID);
uint8_t* VMenuhIndex(CH_ID ch, int ID);
void SetVMenuIndex(GUIInfo* ui, int i);
uint8_t GetHMenuListIndex(CH_ID ch, const CstHMenuList* list);
void SetHMLIndex(GUIInfo* ui, const CstHMenuList* list, int i);
uint8_t GetVButtonActiveHMLIndex(CH_ID ch, const CstVerticalMenu* hVMenu);
const CstHorizontalMenu* GetVButtonActiveSub(CH_ID ch, const CstVerticalMenu* hVMenu);
const CstVerticalMenu* GetVMenuWorKMode(CH_ID ch);
uint8_t HMenuNextPage(int i);
bool IsActiveChannel(uint32_t ID);

// Colour set of the screen (index into WorkPattern).
enum enumColorCH { ColorCH1 = 0, ColorCH2 = 1, ColorSys = 2 };
enumColorCH ColorChannel(const GUIInfo* ui);

// Menu state of the current context.
void SetHMenu(GUIInfo* ui, const CstHorizontalMenu* page);
void SetBaseMenu(GUIInfo* ui, const CstHorizontalMenu* page);
void SetModeMenu(GUIInfo* ui, const CstHorizontalMenu* page);
const CstMixParam* ActiveMenu(const GUIInfo* ui);
const CstMixParam* GetActiveMixMenu(const GUIInfo* ui, int Fn);
bool IsHMenu(const GUIInfo* ui, const CstHorizontalMenu* page);
int HMenuTotal(const GUIInfo* ui);
void SetActiveMenu(GUIInfo* ui, const CstMixParam* obj);
bool IsActiveMenu(const GUIInfo* ui, const CstMixParam* obj);
bool IsCheckedMenu(const GUIInfo* ui, const CstMixParam* obj);
bool IsCurCheckedMenu(const GUIInfo* ui);
const CstMixParam* GetCheckedMenu(const GUIInfo* ui);
void SetCheckedMenu(GUIInfo* ui, const CstMixParam* obj);
void SetMixParams(CstMixParams* record, uint8_t count, const CstMixParam* const* array);

// Carrier check: the first page of the list whose mode meets allow (its
// position stored in the list's byte), else the first page (position 0).
const CstHorizontalMenu* SearchallowMod(CH_ID ch, const CstHMenuList* list, uint32_t allow);
// Run when a modulation, sweep or burst page becomes current or is applied:
// a carrier the page does not accept is replaced, with the page's tip.
void CheckModBase(GUIInfo* ui, const CstHorizontalMenu* page);

// Brings one channel's menus into line with its settings by simulated keys
// and loads its wave memories (caller holds param_mutex).
void InitChMenu(CH_ID ch, uint8_t OnOff);
// Both channels, CH1 current, both outputs off. InitMenu takes param_mutex
// (start-up, where remote threads may already run); code that already holds
// the lock (remote threads, pages taking over a settings set) calls
// InitMenuUnderLock. The lock is not recursive.
void InitMenu();
void InitMenuUnderLock();
// How often the menus were brought into line with a whole settings set
// (start-up, factory reset, a settings image or file taken over).
uint32_t MenuInitCount();
