// Services the settings core calls that other modules provide.
//
// Each has a default here until its module exists; the module that provides
// it takes the declaration into its own header and removes the default from
// Services.cpp.
#pragma once

#include "App/SysParam.h"
#include "App/TextTable.h"

#include <cstdint>

// Menus (rebuilds a channel's menu context and re-applies it to the hardware).
void InitChMenu(CH_ID ch, uint8_t OnOff);
extern int InitChMenuDefaultCalls;  // calls of the default, until menus exist
// Output-level chain: the channel's square wave comes from the analog board.
int IsAnalogSqureWave(CH_ID ch);
// Output-level chain: calibrated offset of a channel in a range.
void SetOffset(CH_ID ch, uint8_t ATT, double amp, double offset, int isDcCal);
// Output-level chain: full-scale current word of a channel's DAC.
void SetDACCurrent(CH_ID ch, uint16_t value);
// Tips: shows a UI text for 3 s, 0 clears it (caller holds param_mutex).
void SetTip(TEXT_INDEX tip);
extern int SetTipDefaultLast;  // last tip given to the default, until tips exist
// Counter: its switch, polled (switches the counter hardware on a change).
int IsCounterOpen();
