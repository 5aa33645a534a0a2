// FPGA device: bitstream configuration and the register device.
//
// The firmware reaches the FPGA only through these calls; whether they go to
// the driver's device nodes or to the simulated FPGA is the platform's choice.
//
// Register transfers pass a 16-byte command record, the driver's wire format.
// Its AddrUser field has 32 bits: it holds the data address only where
// pointers have 32 bits. The caller fills it with the low 32 bits of the
// address and hands the full address beside the record, so a 64-bit host
// keeps the exact layout and still reaches the data.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct userCmd {
    uint16_t head;      // always 0xA5A5
    uint8_t ch;         // always 0
    uint8_t unit;       // 0 byte register access, 2 block of 16-bit samples
    uint32_t AddrUser;  // address of the data byte or of the sample block
    uint16_t Adata;     // register address; a block has bit 15 set
    uint16_t AWEnR;     // always 0
    uint8_t AEnL;
    uint8_t AEnH;
    uint8_t pad[2];     // not written
};
#pragma pack(pop)
static_assert(sizeof(userCmd) == 16, "userCmd is the driver's 16-byte record");
static_assert(offsetof(userCmd, AddrUser) == 4 && offsetof(userCmd, Adata) == 8 &&
                  offsetof(userCmd, AWEnR) == 10 && offsetof(userCmd, AEnL) == 12 &&
                  offsetof(userCmd, AEnH) == 13,
              "userCmd layout");

enum { USER_CMD_HEAD = 0xA5A5, USER_CMD_UNIT_BYTE = 0, USER_CMD_UNIT_BLOCK = 2 };

// Bitstream configuration device ("/dev/FPGA_CFG"): open write-only, one
// write of the bitstream, close. Open returns -1 when the device is missing.
// The write's count carries a selector in bits 28-31 and the byte count in
// bits 0-27; it returns what the driver's write returns (0 on success).
int FpgaCfgOpen(const char* path);
int FpgaCfgWrite(int fd, const void* buf, uint32_t count);
void FpgaCfgClose(int fd);

// Register device ("/dev/fpga"): opened read-write once and never closed;
// -1 when missing. Read and write take the record, the full address of its
// data, and the count (1 for a byte access, the number of samples for a
// block). They return the driver's result, which callers do not examine.
int FpgaDevOpen(const char* path);
// Closes it (only at power-off, before the driver is unloaded).
void FpgaDevClose(int fd);
int FpgaDevRead(int fd, const userCmd* cmd, void* data, uint32_t total);
int FpgaDevWrite(int fd, const userCmd* cmd, const void* data, uint32_t total);

// Key signal: installs handler for the device's key events (SIGIO on the
// board: F_SETOWN to this process and O_ASYNC on the descriptor). The
// handler receives the signal number. Returns 0, or -1 when it cannot arm.
int FpgaDevArmKeySignal(int fd, void (*handler)(int));
