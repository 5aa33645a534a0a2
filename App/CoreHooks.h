// What the core (the settings record and its accessors, the wave tables,
// FPGA/ and Hardware/) asks of the modules above it, whose headers it does
// not include.
//
// Each hook has a harmless default, what the core does without the module
// that provides it, and is filled before main by that module (a
// registration beside the function it provides). Power-up resets leave the
// hooks alone, so the program and every test board hold the same ones.
#pragma once

#include "App/SysParam.h"
#include "App/TextTable.h"

#include <cstdint>

// SetTip of the screen chrome: shows a tip for its time. Default: no tip.
void SetTipHook(void (*fn)(TEXT_INDEX tip));
void CoreSetTip(TEXT_INDEX tip);

// CheckExpStr of the expression page: 1 for a text of valid syntax, else 0
// with *index at the offending character. Default: every text is passed to
// the evaluator, which refuses what it cannot evaluate.
void SetExpCheckHook(int (*fn)(const char* text, int* index));
int CoreCheckExpStr(const char* text, int* index);

// IsCounterOpen of the frequency counter: its switch, applied to the FPGA
// when it changed. Default: 0 (no counter takes the trigger connector).
void SetCounterOpenHook(int (*fn)());
int CoreIsCounterOpen();

// InitChMenu of the menu framework: brings a channel's menus to its
// settings. Default: nothing (no menus to bring along).
void SetInitChMenuHook(void (*fn)(CH_ID ch, uint8_t OnOff));
void CoreInitChMenu(CH_ID ch, uint8_t OnOff);
