// Board services around the two channels, all through FPGA registers: front
// LEDs, overload protection, the 10 MHz reference and clock output, the
// square-wave board detection, the FPGA version, the clock synthesiser and
// the dual DAC set-up. The UI loop polls the reference and the protection.
#pragma once

#include <cstdint>

// Power-up state: LEDs and reference clock not yet written, no version read.
void BoardServicesReset();

// Front LEDs: bit 0 channel 1, bit 1 channel 2, bit 2 trigger (blinks while
// a channel waits for a manual trigger).
uint8_t GetLedStatus();
void SetLEDStatus(uint8_t ch1, uint8_t ch2, uint32_t trigerTime);

// Overload protection. ChannelProtect switches overloaded outputs off and
// returns 1 when any overload bit was latched; the UI loop polls it without
// holding param_mutex (it takes the lock for the record change itself).
void CleanChannelProtect();
int ChannelProtect();

// Clock chip and dual DAC (start-up).
void SetPLL();
void SetLMK04906(uint32_t config);
void SetAD9122Reg(uint16_t v);
void ResetDACFIFO();
void SetChDAC();
bool ReadPllIsValid();

// Reference clock: 1 when the selected clock is usable.
int WriteEXT10M();
int WriteRegEXT10M(uint8_t clksrc, uint8_t clkout);
int ReadRegEXT10M(uint8_t clksrc);

// 1 when the analog square-wave board is fitted.
int ReadRegSqurSlaveBoard();
// "V%d.%d%d.%d%d%d%d" of the FPGA version registers.
const char* ReadFPGA_Version();
