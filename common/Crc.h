// Check values: Crc32 (settings record, wave-table changes, PC link), Crc16
// (UDP discovery) and CalcEcc (PC-link file transfer).
#pragma once

#include <cstdint>

// count 16-bit elements; only the low byte of each enters the CRC.
uint32_t Crc32(const uint16_t* data, uint32_t count, uint32_t crc);
// Standard CRC-32 over every byte: for internal change detection only, never
// for a stored or transmitted value.
uint32_t Crc32Bytes(const void* data, uint32_t size, uint32_t crc);
uint16_t Crc16(const uint8_t* data, uint32_t count, uint16_t crc);
int32_t CalcEcc(const void* psrc, uint32_t offset, uint32_t size, int32_t* pEcc, int mod16);
