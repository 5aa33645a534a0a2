// BMP reader, the UI image set and the blitters.
#include "App/Image.h"
#include "platform/BoardFs.h"
#include "platform/PowerUpRegistry.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Loads the interface's BMP pictures into global images and copies or blends them into the frame
// buffer. InitResource walks the file table and passes each file through InitImgforBMP to
// DecodeBMP, which leaves an empty image when anything fails, so drawing code needs no error path.
// Each decoded image owns a malloc block, while empty ones share a static block that must not be
// freed. Rectangles are half-open, with x1 and y1 just outside. The plain blitters copy whole
// rows, the transparent one works pixel by pixel, and ShowTipFram builds a frame of any size from
// one small picture.
typImg ImgNoticeFram, ImgNormalHButton1, ImgNormalHButton25, ImgNormalHButton6, ImgNormaVButton,
    ImgCHParam, ImgCH1StatusBar, ImgCH1HButtonA1, ImgCH1HButtonA25, ImgCH1HButtonA6,
    ImgCH1VButtonA, ImgCH1ParamA, ImgCH1MainFram, ImgCH2StatusBar, ImgCH2HButtonA1,
    ImgCH2HButtonA25, ImgCH2HButtonA6, ImgCH2VButtonA, ImgCH2ParamA, ImgCH2MainFram,
    ImgUtilityStatusBar, ImgUtilityHButtonA1, ImgUtilityHButtonA25, ImgUtilityHButtonA6,
    ImgUtilityVButtonA, ImgUtilityParam, ImgUtilityParamA, ImgUtilityMainFram, ImgGundongtiao,
    ImgGundongtiaoLine, ImgRadioButtonNoSel, ImgRadioButtonSel, ImgUp, ImgDown, ImgLeft, ImgRight,
    ImgWaveSine, ImgWaveRamp, ImgWaveSquare, ImgWavePulse, ImgWaveArb, ImgWaveNoise, ImgWaveDC,
    ImgWaveHmnc, ImgWaveFunc, ImgMinLeft, ImgMinRight, Imgharmonic, ImgExpWindow, ImgExtClk,
    ImgExtClkErr, ImgNetOK, ImgNetError, ImgUDisk, ImgLock, ImgLockH, ImgLockT, ImgLockHT,
    ImgCH1Add, ImgCH2Add, ImgChAdd00, ImgChAdd01, ImgChAdd10, ImgChAdd11, ImgChcCupling,
    ImgCHTrack;
// Not in kResources, so InitResource does not load it, and ImageReset has to release it by name.
typImg ImgBootScreens;

// One entry per colour set: channel 1, channel 2, utility. The entries hold addresses, so the
// table is valid before any picture is loaded and follows each reload. The normal button images
// are shared by all three sets.
typWorkPattern WorkPattern[3] = {
    {&ImgCH1StatusBar, &ImgNormalHButton1, &ImgNormalHButton25, &ImgNormalHButton6,
     &ImgCH1HButtonA1, &ImgCH1HButtonA25, &ImgCH1HButtonA6, &ImgNormaVButton, &ImgCH1VButtonA,
     &ImgCHParam, &ImgCH1ParamA, &ImgCH1MainFram},
    {&ImgCH2StatusBar, &ImgNormalHButton1, &ImgNormalHButton25, &ImgNormalHButton6,
     &ImgCH2HButtonA1, &ImgCH2HButtonA25, &ImgCH2HButtonA6, &ImgNormaVButton, &ImgCH2VButtonA,
     &ImgCHParam, &ImgCH2ParamA, &ImgCH2MainFram},
    {&ImgUtilityStatusBar, &ImgNormalHButton1, &ImgNormalHButton25, &ImgNormalHButton6,
     &ImgUtilityHButtonA1, &ImgUtilityHButtonA25, &ImgUtilityHButtonA6, &ImgNormaVButton,
     &ImgUtilityVButtonA, &ImgUtilityParam, &ImgUtilityParamA, &ImgUtilityMainFram},
};

// The data block of every empty image.
static IRGB s_emptyData[1];

// The old data must come from malloc, be the shared block or be null. Zero width and height make
// the blitters copy nothing, while data stays a valid pointer.
static void SetEmpty(typImg* img)
{
    if (img->data && img->data != s_emptyData)
        std::free(img->data);
    img->bWidth = img->bHigh = img->lineBytes = 0;
    img->data = s_emptyData;
}

// Reads little-endian bytes whatever their alignment. The top byte is widened to unsigned first,
// because shifting it by 24 as an int could reach the sign bit.
static uint32_t U32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Returns 0 with the image filled or -1 with it empty. The old picture is dropped first, so a
// failed reload does not keep it.
int DecodeBMP(typImg* img, const unsigned char* file, size_t size)
{
    SetEmpty(img);
    // Byte 29, the upper half of the bit depth, is the last header byte read below, hence the
    // minimum of 30.
    if (!file || size < 30 || file[0] != 'B' || file[1] != 'M')
        return -1;
    const uint32_t offset = U32(file + 10);
    const int32_t width = static_cast<int32_t>(U32(file + 18));
    const int32_t height = static_cast<int32_t>(U32(file + 22));
    const unsigned bpp = file[28] | (file[29] << 8);
    if (bpp != 24 && bpp != 32)
        return -1;
    // INT32_MIN is refused because negating it for a top-down picture would overflow.
    if (width <= 0 || height == 0 || height == INT32_MIN)
        return -1;
    const bool topDown = height < 0;
    const uint32_t w = static_cast<uint32_t>(width);
    const uint32_t h = static_cast<uint32_t>(topDown ? -height : height);
    // The product is formed in 64 bits, so large sizes cannot wrap round and slip under the pixel
    // limit.
    if (w > IMG_MAX_WIDTH || h > IMG_MAX_HIGH || static_cast<uint64_t>(w) * h > IMG_MAX_PIXELS)
        return -1;
    // BMP rows are padded to 4 bytes: 5 pixels of 24 bits take 15 bytes, and (120 + 31) / 32 * 4
    // gives 16.
    const uint64_t rowBytes = (static_cast<uint64_t>(w) * bpp + 31) / 32 * 4;
    // The offset is compared first, since size - offset is unsigned and would wrap if the offset
    // were larger. After this test each row read below lies inside the file.
    if (offset > size || size - offset < h * rowBytes)
        return -1;
    IRGB* data = static_cast<IRGB*>(std::malloc(static_cast<size_t>(w) * h * 4));
    if (!data)
        return -1;
    for (uint32_t j = 0; j < h; ++j) {
        const unsigned char* src = file + offset + j * rowBytes;
        if (bpp == 24) {
            // Bottom-up unless the height is negative.
            IRGB* dst = data + static_cast<size_t>(topDown ? j : h - 1 - j) * w;
            // Blue comes first in the file and lands in the low byte; the top byte stays 0. In a
            // bottom-up picture of 3 rows, file row 0 goes to image row 2.
            for (uint32_t i = 0; i < w; ++i)
                dst[i] = src[3 * i] | (src[3 * i + 1] << 8) | (src[3 * i + 2] << 16);
        } else {
            // 32-bit rows are taken in file order.
            std::memcpy(data + static_cast<size_t>(j) * w, src, static_cast<size_t>(w) * 4);
        }
    }
    img->bWidth = static_cast<uint16_t>(w);
    img->bHigh = static_cast<uint16_t>(h);
    // The cast keeps 16 bits, so IMG_MAX_WIDTH must not exceed 16383 for the byte count of a row
    // to fit.
    img->lineBytes = static_cast<uint16_t>(4 * w);
    img->data = data;
    return 0;
}

// A null name, a file that does not open or one that does not decode leaves the image empty. The
// caller gets no result to test.
void InitImgforBMP(typImg* img, const char* filename)
{
    if (!img)
        return;
    SetEmpty(img);
    FILE* f = filename ? BoardFopen(filename, "rb") : nullptr;
    if (!f)
        return;
    // A decodable image and its header fit well within this.
    const size_t maxBytes = 1024 + static_cast<size_t>(IMG_MAX_PIXELS) * 4 + IMG_MAX_HIGH * 4;
    // Room for a regular file's whole size at once (start-up reads the boot
    // logo on every power-up); the loop still bounds what it takes.
    std::vector<unsigned char> buf;
    struct stat st;
    // Only a regular file reports a size worth reserving. A failed fstat or an odd size just skips
    // the reservation, and the buffer grows as it is read.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= maxBytes)
        buf.reserve(static_cast<size_t>(st.st_size));
    unsigned char chunk[65536];
    size_t n;
    // The size is tested before each insert, so the buffer passes maxBytes by at most one chunk.
    // The test after the loop then rejects such a file instead of decoding a cut-off part.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && buf.size() <= maxBytes)
        buf.insert(buf.end(), chunk, chunk + n);
    std::fclose(f);
    if (buf.size() <= maxBytes)
        DecodeBMP(img, buf.data(), buf.size());
}

struct ImgFile {
    typImg* img;
    const char* file;
};

// An image belongs here once only, but a file may appear twice: Ch_Param_SEL.bmp is loaded
// separately for both channels, so each image owns its block and can be freed alone.
static const ImgFile kResources[] = {
    {&ImgNoticeFram, "/home/imgui/NoticeFram.bmp"},
    {&ImgNormalHButton1, "/home/imgui/NORMAL_BUTTON1.bmp"},
    {&ImgNormalHButton25, "/home/imgui/NORMAL_BUTTON2.bmp"},
    {&ImgNormalHButton6, "/home/imgui/NORMAL_BUTTON6.bmp"},
    {&ImgNormaVButton, "/home/imgui/RightButtonNormal.bmp"},
    {&ImgCHParam, "/home/imgui/Ch_Param.bmp"},
    {&ImgCH1StatusBar, "/home/imgui/TitleCH1_Sel.bmp"},
    {&ImgCH1HButtonA1, "/home/imgui/RedButton1.bmp"},
    {&ImgCH1HButtonA25, "/home/imgui/RedButton2.bmp"},
    {&ImgCH1HButtonA6, "/home/imgui/RedButton6.bmp"},
    {&ImgCH1VButtonA, "/home/imgui/RightButtonRed.bmp"},
    {&ImgCH1ParamA, "/home/imgui/Ch_Param_SEL.bmp"},
    {&ImgCH1MainFram, "/home/imgui/RedFram.bmp"},
    {&ImgCH2StatusBar, "/home/imgui/TitleCH2_Sel.bmp"},
    {&ImgCH2HButtonA1, "/home/imgui/BlueButton1.bmp"},
    {&ImgCH2HButtonA25, "/home/imgui/BlueButton2.bmp"},
    {&ImgCH2HButtonA6, "/home/imgui/BlueButton6.bmp"},
    {&ImgCH2VButtonA, "/home/imgui/RightButtonBlue.bmp"},
    {&ImgCH2ParamA, "/home/imgui/Ch_Param_SEL.bmp"},
    {&ImgCH2MainFram, "/home/imgui/BlueFram.bmp"},
    {&ImgUtilityStatusBar, "/home/imgui/TitleUtility_Sel.bmp"},
    {&ImgUtilityHButtonA1, "/home/imgui/UtilitySel1.bmp"},
    {&ImgUtilityHButtonA25, "/home/imgui/UtilitySel2.bmp"},
    {&ImgUtilityHButtonA6, "/home/imgui/UtilitySel6.bmp"},
    {&ImgUtilityVButtonA, "/home/imgui/UtilityRightSel.bmp"},
    {&ImgUtilityParam, "/home/imgui/UtilityNoselect.bmp"},
    {&ImgUtilityParamA, "/home/imgui/UtilitySelect.bmp"},
    {&ImgUtilityMainFram, "/home/imgui/UtilityFram.bmp"},
    {&ImgGundongtiao, "/home/imgui/Gundongtiao.bmp"},
    {&ImgGundongtiaoLine, "/home/imgui/GundongtiaoLine.bmp"},
    {&ImgRadioButtonNoSel, "/home/imgui/ArbSelect_NoSel.bmp"},
    {&ImgRadioButtonSel, "/home/imgui/ArbSelect_Sel.bmp"},
    {&ImgUp, "/home/imgui/ArbSelect_ArrowUp.bmp"},
    {&ImgDown, "/home/imgui/ArbSelect_ArrowDown.bmp"},
    {&ImgLeft, "/home/imgui/ArbSelect_ArrowLeft.bmp"},
    {&ImgRight, "/home/imgui/ArbSelect_ArrowRight.bmp"},
    {&ImgWaveSine, "/home/imgui/Sine.bmp"},
    {&ImgWaveRamp, "/home/imgui/Ramp.bmp"},
    {&ImgWaveSquare, "/home/imgui/Square.bmp"},
    {&ImgWavePulse, "/home/imgui/Pulse.bmp"},
    {&ImgWaveArb, "/home/imgui/Arb.bmp"},
    {&ImgWaveNoise, "/home/imgui/Noise.bmp"},
    {&ImgWaveDC, "/home/imgui/DC.bmp"},
    {&ImgWaveHmnc, "/home/imgui/Hmnc.bmp"},
    {&ImgWaveFunc, "/home/imgui/Fun.bmp"},
    {&ImgMinLeft, "/home/imgui/minLeft.bmp"},
    {&ImgMinRight, "/home/imgui/minRight.bmp"},
    {&Imgharmonic, "/home/imgui/Harmonic.bmp"},
    {&ImgExpWindow, "/home/imgui/ExpWindow.bmp"},
    {&ImgExtClk, "/home/imgui/EXTCLK.bmp"},
    {&ImgExtClkErr, "/home/imgui/EXTCLKERROR.bmp"},
    {&ImgNetOK, "/home/imgui/NetOK.bmp"},
    {&ImgNetError, "/home/imgui/NetError.bmp"},
    {&ImgUDisk, "/home/imgui/UDisk.bmp"},
    {&ImgLock, "/home/imgui/Lock.bmp"},
    {&ImgLockH, "/home/imgui/LockH.bmp"},
    {&ImgLockT, "/home/imgui/LockT.bmp"},
    {&ImgLockHT, "/home/imgui/LockHT.bmp"},
    {&ImgCH1Add, "/home/imgui/CH1Add.bmp"},
    {&ImgCH2Add, "/home/imgui/CH2Add.bmp"},
    {&ImgChAdd00, "/home/imgui/ChAdd00.bmp"},
    {&ImgChAdd01, "/home/imgui/ChAdd01.bmp"},
    {&ImgChAdd10, "/home/imgui/ChAdd10.bmp"},
    {&ImgChAdd11, "/home/imgui/ChAdd11.bmp"},
    {&ImgChcCupling, "/home/imgui/ChcCupling.bmp"},
    {&ImgCHTrack, "/home/imgui/CHTrack.bmp"},
};
// Adding or removing a picture must change this number too, which catches an entry lost by
// accident at build time.
static_assert(sizeof kResources / sizeof kResources[0] == 66, "66 UI images");

// Can run again, since each load frees the image's previous block first.
void InitResource()
{
    for (const ImgFile& r : kResources)
        InitImgforBMP(r.img, r.file);
}

// Freeing has to come before the assignment, which overwrites the only pointer to the block.
static void Unload(typImg* img)
{
    SetEmpty(img);
    *img = typImg{};
}

void ImageReset()
{
    for (const ImgFile& r : kResources)
        Unload(r.img);
    Unload(&ImgBootScreens);
}
KRV_POWER_UP_RESET(Menu, ImageReset);

// Top-left corner of a rw x rh part aligned in a rectangle.
static void AlignIn(const CRct& r, int DispType, int rw, int rh, int* x, int* y)
{
    *x = (DispType & 0x01) ? r.x0 : (DispType & 0x02) ? (r.x0 + r.x1 - rw) / 2 : r.x1 - rw;
    *y = (DispType & 0x08) ? r.y0 : (DispType & 0x10) ? (r.y0 + r.y1 - rh) / 2 : r.y1 - rh;
}

// Copies the w x h top-left part of an image to (x, y), clipped.
static void CopyPart(int x, int y, const typImg* img, int w, int h)
{
    // c0 and c1 bound the visible columns of the part: x = -5 with w = 20 gives 5 and 20, so image
    // columns 5 to 19 land on screen columns 0 to 14. A part wholly off either side gives c1 <=
    // c0.
    const int c0 = x < 0 ? -x : 0, c1 = x + w > LCD_WIDTH ? LCD_WIDTH - x : w;
    if (c1 <= c0)
        return;
    for (int row = 0; row < h; ++row) {
        const int sy = y + row;
        if (sy < 0)
            continue;
        // Rows only go further down from here, so nothing after this one can be visible.
        if (sy >= LCD_HIGH)
            break;
        // The source row steps by the image's full width, not by w, because the part may be
        // narrower than the image.
        std::memcpy(&FrameBuffer.pDraw[sy][x + c0], img->data + static_cast<size_t>(row) * img->bWidth + c0,
                    static_cast<size_t>(c1 - c0) * 4);
    }
}

void ShowImg(int x, int y, const typImg* pImg)
{
    if (pImg && pImg->data)
        CopyPart(x, y, pImg, pImg->bWidth, pImg->bHigh);
}

// Cuts the part to the smaller of image and rectangle in each direction. On false there is nothing
// to draw, and rw and rh may be unset.
static bool PartIn(const CRct* pRect, const typImg* pImg, int* rw, int* rh)
{
    if (!pRect || !pImg || !pImg->data)
        return false;
    *rw = pImg->bWidth < pRect->x1 - pRect->x0 ? pImg->bWidth : pRect->x1 - pRect->x0;
    *rh = pImg->bHigh < pRect->y1 - pRect->y0 ? pImg->bHigh : pRect->y1 - pRect->y0;
    return *rw > 0 && *rh > 0;
}

// An image larger than the rectangle shows its top-left part, whatever the alignment. A smaller
// one is placed by it: width 40 centred between x0 = 10 and x1 = 110 starts at (10 + 110 - 40) / 2
// = 40.
void ShowImgRect(const CRct* pRect, int DispType, const typImg* pImg)
{
    int rw, rh, x, y;
    if (!PartIn(pRect, pImg, &rw, &rh))
        return;
    AlignIn(*pRect, DispType, rw, rh, &x, &y);
    CopyPart(x, y, pImg, rw, rh);
}

// Black source pixels leave the screen as it is, in both modes. An alpha below 255 writes the
// dimmed source over the frame pixel; 255 and above blends the source with what is already there.
void ShowImgRectTransparent(const CRct* pRect, int DispType, const typImg* pImg, int alpha)
{
    int rw, rh, x, y;
    if (!PartIn(pRect, pImg, &rw, &rh))
        return;
    AlignIn(*pRect, DispType, rw, rh, &x, &y);
    for (int row = 0; row < rh; ++row) {
        const IRGB* src = pImg->data + static_cast<size_t>(row) * pImg->bWidth;
        for (int col = 0; col < rw; ++col) {
            const int sx = x + col, sy = y + row;
            if (sx < 0 || sx >= LCD_WIDTH || sy < 0 || sy >= LCD_HIGH)
                continue;
            const IRGB s = src[col];
            IRGB& d = FrameBuffer.pDraw[sy][sx];
            if (alpha < 255) {
                // The top byte is masked off because 32-bit files are copied with theirs, and it
                // must not make a black pixel count as coloured.
                if ((s & 0xFFFFFF) == 0)
                    continue;
                IRGB v = 0;
                // Each colour byte is scaled by itself: 200 at alpha 128 becomes 128 * 200 / 255 =
                // 100.
                for (int shift = 0; shift <= 16; shift += 8)
                    v |= ((static_cast<unsigned>(alpha) * ((s >> shift) & 0xFF) / 255) & 0xFF) << shift;
                d = v;
            } else {
                if ((s & 0xFFFFFF) == 0)
                    continue;  // black screens nothing
                IRGB v = 0;
                for (int shift = 0; shift <= 16; shift += 8) {
                    const unsigned sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                    // Screen blend, which only brightens: source 128 over 128 gives 128 + (128 *
                    // 128 >> 8) = 192. Full on full gives 255 + 0, so a sum never carries into the
                    // next colour.
                    v |= ((sc + ((dc * (256 - sc)) >> 8)) & 0xFF) << shift;
                }
                d = v;
            }
        }
    }
}

// Alpha 255 selects the screen blend, so the picture's black background lets the frame show
// through. An unknown number draws nothing.
void ShowImgBaseWave(const CRct* pRect, int DispType, int ipic)
{
    const typImg* img = nullptr;
    switch (ipic) {
    case PICS_DC: img = &ImgWaveDC; break;
    case PICS_Func: img = &ImgWaveFunc; break;
    case PICS_Hmnc: img = &ImgWaveHmnc; break;
    case PICS_Noise: img = &ImgWaveNoise; break;
    case PICS_Pulse: img = &ImgWavePulse; break;
    case PICS_Ramp: img = &ImgWaveRamp; break;
    case PICS_Sine: img = &ImgWaveSine; break;
    case PICS_Square: img = &ImgWaveSquare; break;
    case PICS_Arb: img = &ImgWaveArb; break;
    default: return;
    }
    ShowImgRectTransparent(pRect, DispType, img, 255);
}

void ShowImgArrow(const CRct* pRect, int DispType, int ipic)
{
    const typImg* img = nullptr;
    switch (ipic) {
    case PICS_Up: img = &ImgUp; break;
    case PICS_Down: img = &ImgDown; break;
    case PICS_Right: img = &ImgRight; break;
    case PICS_Left: img = &ImgLeft; break;
    default: return;
    }
    ShowImgRectTransparent(pRect, DispType, img, 255);
}

// Does no bounds check: row and col must lie inside a non-empty image.
static IRGB ImgPixel(const typImg* img, int row, int col)
{
    return img->data[static_cast<size_t>(row) * img->bWidth + col];
}

// The image's four corners are kept, its middle row and column are stretched along the sides, and
// the inside is filled black. Drawing a frame therefore also clears what stood in the rectangle.
void ShowTipFram(const CRct* pRect, const typImg* pImg)
{
    if (!pRect || !pImg || !pImg->data)
        return;
    const int x0 = pRect->x0, y0 = pRect->y0, x1 = pRect->x1, y1 = pRect->y1;
    // A rectangle reaching past the right or bottom edge is refused as a whole, because the fast
    // path writes straight into the frame buffer without clipping.
    if (x1 > LCD_WIDTH || y1 > LCD_HIGH)
        return;
    const int w = pImg->bWidth, h = pImg->bHigh, w2 = w / 2, h2 = h / 2;
    if (w && h && x0 >= 0 && y0 >= 0 && x1 - x0 >= 2 * w2 && y1 - y0 >= 2 * h2) {
        // The corners do not overlap: each row at once, the same pixels as
        // the general way below.
        const int W = x1 - x0, H = y1 - y0;
        for (int ry = 0; ry < H; ++ry) {
            const bool edgeRow = ry < h2 || ry >= H - h2;
            // Picks the image row for each screen row. For an image 20 high in a frame 100 high,
            // rows 0 to 9 map to themselves, row 95 to 20 - (100 - 95) = 15, and rows 10 to 89 to
            // the middle row 10.
            const int r = ry < h2 ? ry : ry >= H - h2 ? h - (H - ry) : h2;
            IRGB* row = &FrameBuffer.pDraw[y0 + ry][x0];
            const IRGB* src = pImg->data + static_cast<size_t>(r) * w;
            std::memcpy(row, src, static_cast<size_t>(w2) * 4);
            std::memcpy(row + W - w2, src + w - w2, static_cast<size_t>(w2) * 4);
            // Between the corners, top and bottom rows repeat the image's middle column; the other
            // rows are black there.
            const IRGB mid = edgeRow ? src[w2] : ClrBlack;
            for (int x = w2; x < W - w2; ++x)
                row[x] = mid;
        }
        return;
    }
    // Comes before the size test, so a frame picture that did not load still gives a cleared black
    // area.
    Fill_Rect(x0, y0, x1, y1, ClrBlack);
    if (w == 0 || h == 0)
        return;
    // The order matters from here on: the side lines run the full length of the rectangle and
    // cross in the corners, and the corner pixels drawn last cover those crossings.
    for (int i = 0; i < h2; ++i) {
        DrawHline(x0, x1 - 1, y0 + i, ImgPixel(pImg, i, w2));
        DrawHline(x0, x1 - 1, y1 - h2 + i, ImgPixel(pImg, h - h2 + i, w2));
    }
    for (int i = 0; i < w2; ++i) {
        DrawVline(x0 + i, y0, y1 - 1, ImgPixel(pImg, h2, i));
        DrawVline(x1 - w2 + i, y0, y1 - 1, ImgPixel(pImg, h2, w - w2 + i));
    }
    for (int r = 0; r < h2; ++r)
        for (int c = 0; c < w2; ++c) {
            SetPixel(x0 + c, y0 + r, ImgPixel(pImg, r, c));
            SetPixel(x1 - w2 + c, y0 + r, ImgPixel(pImg, r, w - w2 + c));
            SetPixel(x0 + c, y1 - h2 + r, ImgPixel(pImg, h - h2 + r, c));
            SetPixel(x1 - w2 + c, y1 - h2 + r, ImgPixel(pImg, h - h2 + r, w - w2 + c));
        }
}

// ImgBootScreens has to be loaded beforehand. If it is empty, ShowImg copies nothing and the frame
// is shown as it stands.
void ShowStartScreen()
{
    ShowImg(0, 0, &ImgBootScreens);
    ShowDrawnFrame();
}
