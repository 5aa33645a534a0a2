// Controls of the simulated FPGA, for tests and tools.
//
// The simulated FPGA stands behind platform/FpgaDevice.h: a 1024-byte
// register space (a read returns the last byte written; the status registers
// from 768 up hold what the simulator sets), the wave memories filled through
// the data port, the serial words sent to the dual DAC and the clock chip,
// and a journal of every register write.
#pragma once

#include <cstdint>
#include <vector>

// Power-up state: device nodes present, registers zero but for the status
// defaults (PLL locked, no external reference, no square-wave board,
// version 0x5A/0xC9), memories, journals and the key handler cleared.
void SimFpgaReset();
// Whether "/dev/FPGA_CFG" and "/dev/fpga" exist.
void SimFpgaSetPresent(bool cfgDevice, bool regDevice);
// What a bitstream write returns (0 success; -1 fails with EIO).
void SimFpgaSetCfgWriteResult(int result);
int SimFpgaCfgWrites();               // bitstream writes so far
uint32_t SimFpgaCfgLastCount();       // count argument of the last one

// Register space.
uint8_t SimFpgaReg(uint16_t addr);
// Sets a register as the FPGA would (status registers, counter results).
void SimFpgaSetStatus(uint16_t addr, uint8_t value);
void SimFpgaSetStatus32(uint16_t addr, uint32_t value);  // 4 bytes, LSB first

// Journal of register writes (byte accesses) in order.
struct SimFpgaWrite {
    uint16_t addr;
    uint8_t value;
    uint64_t timeUs;  // board clock
};
std::vector<SimFpgaWrite> SimFpgaJournal();
void SimFpgaJournalClear();

// Block transfers through the data port.
struct SimFpgaBlock {
    uint8_t sel;      // WAVE_DATA_SEL at the time: memory code + channel
    uint32_t count;   // samples
    uint64_t timeUs;
};
std::vector<SimFpgaBlock> SimFpgaBlocks();
// Content of a wave memory (by select value), as far as it was ever written.
std::vector<int16_t> SimFpgaWaveMem(uint8_t sel);
// Samples written into a memory since its write enable was last raised.
uint32_t SimFpgaWaveMemLoaded(uint8_t sel);

// Serial words the FPGA passed to the dual DAC (16 bits) and to the clock
// chip (24 bits), in order.
std::vector<uint16_t> SimFpgaDacWords();
std::vector<uint32_t> SimFpgaClockWords();
void SimFpgaSerialClear();

// Records the device refused (bad head, unit, count or address).
int SimFpgaBadRecords();

// Key event: sets KEY_VALUE and delivers the key signal to the handler the
// firmware armed, as SIGIO would. Returns false when no handler is armed.
bool SimFpgaKeyEvent(uint8_t scanCode);
bool SimFpgaKeyArmed();
