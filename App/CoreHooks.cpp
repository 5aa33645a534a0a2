// The core's hooks to the modules above it (see CoreHooks.h).
#include "App/CoreHooks.h"

// Constant-initialised, so a registration before main finds them set up.
static void (*s_setTip)(TEXT_INDEX) = nullptr;
static int (*s_checkExpStr)(const char*, int*) = nullptr;
static int (*s_isCounterOpen)() = nullptr;
static void (*s_initChMenu)(CH_ID, uint8_t) = nullptr;

void SetTipHook(void (*fn)(TEXT_INDEX tip)) { s_setTip = fn; }
void SetExpCheckHook(int (*fn)(const char* text, int* index)) { s_checkExpStr = fn; }
void SetCounterOpenHook(int (*fn)()) { s_isCounterOpen = fn; }
void SetInitChMenuHook(void (*fn)(CH_ID ch, uint8_t OnOff)) { s_initChMenu = fn; }

void CoreSetTip(TEXT_INDEX tip)
{
    if (s_setTip)
        s_setTip(tip);
}

int CoreCheckExpStr(const char* text, int* index)
{
    if (s_checkExpStr)
        return s_checkExpStr(text, index);
    if (index)
        *index = -1;
    return 1;
}

int CoreIsCounterOpen() { return s_isCounterOpen ? s_isCounterOpen() : 0; }

void CoreInitChMenu(CH_ID ch, uint8_t OnOff)
{
    if (s_initChMenu)
        s_initChMenu(ch, OnOff);
}
