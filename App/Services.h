// Services the settings core calls that other modules provide.
//
// Each has a default here until its module exists; the module that provides
// it takes the declaration into its own header and removes the default from
// Services.cpp.
#pragma once

#include "App/SysParam.h"

#include <cstdint>

// Menus (rebuilds a channel's menu context and re-applies it to the hardware).
void InitChMenu(CH_ID ch, uint8_t OnOff);
extern int InitChMenuDefaultCalls;  // calls of the default, until menus exist
// Output-level chain: the channel's square wave comes from the analog board.
int IsAnalogSqureWave(CH_ID ch);
// Mode mapping: the channel runs AM, FM, PM, SUM or DSB-AM.
int IsAnalogModulation(CH_ID ch);
// Output-level chain: full-scale current word of a channel's DAC.
void SetDACCurrent(CH_ID ch, uint16_t value);
