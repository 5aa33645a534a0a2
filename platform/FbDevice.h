// LCD framebuffer device ("/dev/fb0").
//
// The frame-buffer module opens the device, reads its fixed and variable
// screen information and maps its memory through these calls. The board
// variant uses the Linux framebuffer ioctls and mmap; the simulated board
// keeps the device memory in a mappable file under its root.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixed screen information (what FBIOGET_FSCREENINFO reports that we use).
struct FbFixInfo {
    uint32_t smem_len;     // bytes of device memory
    uint32_t line_length;  // bytes per row
};

// Variable screen information (what FBIOGET_VSCREENINFO reports that we use).
struct FbVarInfo {
    uint32_t xres;
    uint32_t yres;
    uint32_t bits_per_pixel;
};

// Opens the device read/write; a descriptor, or -1.
int FbOpen(const char* path);
// 0 on success, -1 on failure.
int FbGetFixInfo(int fd, FbFixInfo* fix);
int FbGetVarInfo(int fd, FbVarInfo* var);
// Shared read/write mapping of `size` bytes; nullptr on failure.
void* FbMap(int fd, size_t size);
void FbUnmap(void* mem, size_t size);
void FbClose(int fd);
