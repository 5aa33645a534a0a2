// Fuzz target: BMP image files and the blitters that draw them.
#include "App/Image.h"
#include "LCD/Layout.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static typImg img;
    if (DecodeBMP(&img, data, size) == 0) {
        // Every pixel of the image must be readable, and drawing it anywhere
        // must stay inside the draw buffer.
        volatile IRGB sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(img.bWidth) * img.bHigh; ++i)
            sum = sum + img.data[i];
        const int x = size > 0 ? static_cast<int8_t>(data[size - 1]) * 4 : 0;
        ShowImg(x, x / 2, &img);
        ShowImgRect(GetRctParamAll(), data[0] & 0x3F, &img);
        ShowImgRectTransparent(GetRctWave(), data[0] & 0x3F, &img, data[size / 2]);
        CRct r = {static_cast<int16_t>(x), 10, 300, 200};
        ShowTipFram(&r, &img);
    }
    return 0;
}
