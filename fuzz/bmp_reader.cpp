// Fuzz target: BMP image files and the blitters that draw them.
//
// Properties: a refused file gives the empty image, and drawing it leaves
// the screen as it was; an accepted one has every pixel readable and draws
// inside the draw buffer.
#define FUZZ_TARGET_NAME "BMP"
#include "FuzzCheck.h"

#include "App/Image.h"
#include "LCD/FrameBuffer.h"
#include "LCD/Layout.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static IRGB s_screen[LCD_HIGH][LCD_WIDTH];

static void Draw(const typImg* img, const uint8_t* data, size_t size)
{
    const int x = size > 0 ? static_cast<int8_t>(data[size - 1]) * 4 : 0;
    const uint8_t type = size > 0 ? data[0] & 0x3F : 0;
    ShowImg(x, x / 2, img);
    ShowImgRect(GetRctParamAll(), type, img);
    ShowImgRectTransparent(GetRctWave(), type, img, size > 0 ? data[size / 2] : 0);
    CRct r = {static_cast<int16_t>(x), 10, 300, 200};
    ShowTipFram(&r, img);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static typImg img;
    if (DecodeBMP(&img, data, size) == 0) {
        volatile IRGB sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(img.bWidth) * img.bHigh; ++i)
            sum = sum + img.data[i];
        Draw(&img, data, size);
        return 0;
    }
    Check(img.bWidth == 0 && img.bHigh == 0, "refused file but a %u x %u image",
          static_cast<unsigned>(img.bWidth), static_cast<unsigned>(img.bHigh));
    std::memcpy(s_screen, FrameBuffer.pDraw, sizeof s_screen);
    // The tip frame paints its rectangle black: the only drawing of an empty
    // image that touches the screen.
    ShowImg(0, 0, &img);
    ShowImgRect(GetRctParamAll(), size > 0 ? data[0] & 0x3F : 0, &img);
    ShowImgRectTransparent(GetRctWave(), 0, &img, 255);
    Check(std::memcmp(s_screen, FrameBuffer.pDraw, sizeof s_screen) == 0,
          "drawing a refused file changed the screen");
    return 0;
}
