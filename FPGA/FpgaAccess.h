// FPGA access: the only road from the program to the FPGA.
//
// Loads the bitstream, opens the register device, brings the clock chip and
// the dual DAC up, arms the key signal and offers byte, multi-byte and block
// transfers to the FPGA's register space; on top of them the wave-memory
// uploads, DDR streaming with resampling, the buzzer, the backlight and the
// register trace of the debug console. While the register device is not
// open every transfer is a silent no-op and every read returns 0.
#pragma once

#include "FPGA/FpgaRegMap.h"
#include "platform/FpgaDevice.h"

#include <cstdint>

extern int fFpga;  // "/dev/fpga", -1 while not open

// Device set-up.
void MakeCMD(userCmd* cmd, uint8_t ch, uint16_t Adata, const void* useraddr, uint8_t unit,
             uint16_t AWEnR, int AEnFirst);
void READ(const userCmd* cmd, void* data, uint32_t total);
void WRITE(const userCmd* cmd, const void* data, uint32_t total);
int ConfigFpga(int ch, const char* filename);
void InitFpga();
// Successful configurations (InitFpga) so far; a cache of written register
// values is stale once this changes.
uint32_t FpgaConfigCount();
void InitKeyIRQ(void (*handler)(int));
// Closes the register device when it is open (power-off, update).
void CloseFpga();
// Opens the register device again after CloseFpga, with the key signal armed
// as before (an update that did not start).
void ReopenFpga();
// Power-up state: device closed, trace off and unlabelled, no flatness table
// sent, backlight and DDR load unknown.
void FpgaAccessReset();

// Register transfers (channel registers already include channel 2's +256).
uint8_t ReadFPGAByte(uint16_t addr);
uint8_t ReadFPGAUchar(uint16_t addr);
uint32_t ReadFPGAInt(uint16_t addr);
void WriteFPGAByte(uint16_t addr, uint8_t value);
void WriteFPGuchar(uint16_t addr, uint8_t value);
void WriteFPGAShort(uint16_t addr, uint16_t value);
void WriteFPGAOffset(uint16_t addr, uint16_t value);
void WriteFPGAParam(uint16_t addr, const void* data, uint32_t size);
void WriteChFPGAParam(int ch, uint16_t addr, const void* data, uint32_t size);
void WriteWaveRamData(uint16_t addr, const int16_t* value, uint32_t size, uint32_t step);
void WriteFPGFiFo(uint16_t addr, const int16_t* data, uint32_t len);
void WriteWaveRamDDR(uint16_t addr, const int16_t* value, uint32_t size, uint32_t step);

// Wave memories. Base tables have 8192 samples, modulation tables 2048,
// flatness tables 1536.
void SetRegChAmpStart(int ch, int type);
void SetRegChAmpEnd();
void SetWaveRam(int ch, int type, const int16_t* value, uint32_t size, uint32_t step);
void SetWaveBase(int ch, const int16_t* value, uint32_t size);
void SetWaveMOD(int ch, const int16_t* value, uint32_t size);
void WriteFPGAWaveRam(int ch, int IsMod, const int16_t* data, uint32_t size);
// Flatness table, sent only when it differs from the last one sent.
void SetRegChAmp(int ch, const uint16_t* value, uint32_t size);

// DDR point memory: SetDDRStart, any number of SetDDRData, SetDDREnd.
// SetDDRData resamples a wave of WaveSize points, given in chunks of size
// samples, to sizeInterp points; Index is the number of points written so
// far, the result the new count. Interpolation is a scratch buffer of at
// least 2 x sizeInterpBuff points (sizeInterpBuff: the chunk capacity).
void SetDDRStart(int ch);
uint64_t SetDDRData(int ch, uint64_t Index, uint64_t WaveSize, uint64_t sizeInterp,
                    const int16_t* value, uint64_t size, int16_t* Interpolation,
                    uint64_t sizeInterpBuff);
void SetDDREnd(int ch);

// Small outputs.
void SetRegBuzzer(uint8_t value);
void delayus(uint32_t n);
// Brightness of the backlight levels, in percent.
constexpr int kBacklightLevels = 6;
extern const uint8_t kBacklightPercent[kBacklightLevels];
// Backlight level 0..5 (kBacklightPercent), 255 off, anything else full.
void SetRegLCDBackLight(uint8_t level);
void SetRegCounterEN(int state);
void SetRegFrqStartEn(int state);

// Trace of register accesses (debug console).
void SetFPGA_DEBUG(int en);
int GetFPGA_DEBUG();
void initregstr();
const char* GetFPGARegLabel(uint16_t addr);  // "" for unnamed addresses
