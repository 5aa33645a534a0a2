// Helpers for screen tests: a fixture with cleared frame buffers and an
// ASCII view of a region of the draw buffer ('#' lit, '.' black).
#pragma once

#include "LCD/FrameBuffer.h"
#include "tests/SimFixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

class ScreenFixture : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
        FrameBuffer.pDisp = IRGB_MEM_POOL_DISP;
        FrameBuffer.ActiveIndex = 0;
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        std::memset(IRGB_MEM_POOL_DISP, 0, sizeof IRGB_MEM_POOL_DISP);
    }
    void TearDown() override
    {
        UnInitFBO();
        SimFixture::TearDown();
    }
};

// Rows of the region separated by '|'.
inline std::string Ascii(int x0, int y0, int w, int h)
{
    std::string s;
    for (int y = y0; y < y0 + h; ++y) {
        if (y > y0)
            s += '|';
        for (int x = x0; x < x0 + w; ++x)
            s += FrameBuffer.pDraw[y][x] ? '#' : '.';
    }
    return s;
}

inline int CountLit()
{
    int n = 0;
    for (int y = 0; y < LCD_HIGH; ++y)
        for (int x = 0; x < LCD_WIDTH; ++x)
            n += FrameBuffer.pDraw[y][x] != 0;
    return n;
}

// FNV-1a over the draw buffer: the reference of a drawn scene.
inline uint64_t DrawHash()
{
    uint64_t h = 1469598103934665603ull;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(FrameBuffer.pDraw);
    for (int i = 0; i < LCD_BUFF_BYTES; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// With KRV_SCENE_DIR set, writes the draw buffer as <dir>/<name>.fb in the
// device's format, for a look with tools/fb2png.
inline void DumpScene(const char* name)
{
    const char* dir = std::getenv("KRV_SCENE_DIR");
    if (!dir || !*dir)
        return;
    FILE* f = std::fopen((std::string(dir) + "/" + name + ".fb").c_str(), "wb");
    if (!f)
        return;
    const IRGB* p = &FrameBuffer.pDraw[0][0];
    for (int i = 0; i < LCD_PIXELS; ++i) {
        const uint32_t w = p[i] << 8;
        std::fwrite(&w, 4, 1, f);
    }
    std::fclose(f);
}
