// The settings EEPROM: byte access to the AT24 part through its node.
//
// Opened read-write with synchronous writes; a write is one byte at an
// offset, each passing the EEPROM's fault point (platform/FaultPoint.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// The node at path opened, or -1.
int EepromOpen(const char* path);
// The part's size in bytes (the node's size), or -1 when unknown.
long long EepromSize(int fd);
// Reads up to n bytes at off; the count read, or -1.
ssize_t EepromRead(int fd, void* data, size_t n, off_t off);
// Writes one byte at off; false when it was not written.
bool EepromWriteByte(int fd, off_t off, uint8_t value);
// Writes n bytes at off in one transfer; the count written, or -1.
ssize_t EepromWrite(int fd, const void* data, size_t n, off_t off);
