// Check values: Crc32 (settings record, wave-table changes, PC link), Crc16
// (UDP discovery) and CalcEcc (PC-link file transfer).
#pragma once

#include <cstdint>

// count 16-bit elements; only the low byte of each enters the CRC.
uint32_t Crc32(const uint16_t* data, uint32_t count, uint32_t crc);
// Standard CRC-32 over every byte: for internal change detection, and the
// check of the settings record's second copy (App/SysParamSave.cpp), which
// only this firmware reads.
uint32_t Crc32Bytes(const void* data, uint32_t size, uint32_t crc);
uint16_t Crc16(const uint8_t* data, uint32_t count, uint16_t crc);
int32_t CalcEcc(const void* psrc, uint32_t offset, uint32_t size, int32_t* pEcc, int mod16);

// The forms of the CRC-32 loop (the three CRC-32s above): the slicing table
// loop, which every processor runs, and on x86 the 128-bit and 512-bit
// carry-less folds. Each gives the same values; by default the widest the
// processor has takes the long runs. Selecting one form lets the tests run
// the same cases through each.
enum class Crc32Path { Widest, Table, Clmul128, Clmul512 };
bool Crc32PathSupported(Crc32Path path);
// Every later call takes path (Widest: the default again); false, and nothing
// changed, when the processor lacks it.
bool SelectCrc32Path(Crc32Path path);
// The form that takes the long runs now (never Widest).
Crc32Path Crc32PathInUse();
