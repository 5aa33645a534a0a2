// BMP reader, UI images and the blitters.
#include "App/Image.h"
#include "App/ParamAccess.h"
#include "App/Text.h"
#include "LCD/Layout.h"
#include "platform/BoardFs.h"
#include "tests/ScreenTest.h"

#include <cstdio>
#include <string>
#include <vector>

// Checks the BMP decoder, the loading of the UI images and the drawing calls that copy them to the
// screen. Most tests build a small BMP in memory, decode it into the shared img_, draw it and read
// single pixels back from FrameBuffer.pDraw as [row][column]. The pixel values encode their own
// position, so a flipped, shifted or clipped copy shows up as a wrong number. img_ is decoded into
// again and again within a test, so each check sees the result of the latest DecodeBMP or
// InitImgforBMP call. The last tests use the real image files and compare a whole composed page by
// hash.
class ImageTest : public ScreenFixture {
protected:
    void TearDown() override
    {
        // Runs before the base teardown, so img_ is dealt with while the screen fixture still
        // stands.
        InitImgforBMP(&img_, nullptr);
        ScreenFixture::TearDown();
    }
    // Zeroed because the first decode of a test is handed this struct as it is.
    typImg img_ = {};
};

// A BMP file: 54-byte header and the given pixel rows (already padded).
static std::vector<unsigned char> Bmp(int32_t w, int32_t h, uint16_t bpp,
                                      const std::vector<unsigned char>& pixels,
                                      uint32_t offset = 54)
{
    // Header bytes that are not set below stay 0, among them the compression field at 30, which
    // means plain uncompressed pixels. The offset must cover at least the 30 bytes written here.
    std::vector<unsigned char> f(offset, 0);
    f[0] = 'B';
    f[1] = 'M';
    // BMP numbers are little-endian whatever the host: 54 becomes 36 00 00 00.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            f[at + k] = static_cast<unsigned char>(v >> (8 * k));
    };
    // Total file size: with kRows24 it is 54 + 24 = 78 = 0x4E, the same value kPil24 carries at
    // this place.
    put32(2, static_cast<uint32_t>(offset + pixels.size()));
    put32(10, offset);
    // Size of the standard info header that starts at byte 14; 14 + 40 gives the usual pixel
    // offset of 54.
    put32(14, 40);
    // A negative size is stored as two's complement, so a height of -2 goes out as 0xFFFFFFFE.
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    // Colour planes, which the BMP format fixes at 1.
    f[26] = 1;
    f[28] = static_cast<unsigned char>(bpp);
    f[29] = static_cast<unsigned char>(bpp >> 8);
    f.insert(f.end(), pixels.begin(), pixels.end());
    return f;
}

// 3 x 2, 24-bit: file rows bottom first, 3 padding bytes each.
static const std::vector<unsigned char> kRows24 = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xEE, 0xEE, 0xEE,  // bottom row
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0xEE, 0xEE, 0xEE,  // top row
};

// Written by PIL (Image.new("RGB", (3, 2)) with putpixel, saved as BMP):
// pixel (x, y) = (10 * x + y, 100 + x, 200 + y).
static const unsigned char kPil24[] = {
    0x42, 0x4d, 0x4e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,
    0x28, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0xc4, 0x0e, 0x00, 0x00,
    0xc4, 0x0e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc9, 0x64,
    0x01, 0xc9, 0x65, 0x0b, 0xc9, 0x66, 0x15, 0x00, 0x00, 0x00, 0xc8, 0x64, 0x00, 0xc8,
    0x65, 0x0a, 0xc8, 0x66, 0x14, 0x00, 0x00, 0x00,
};

// Written by PIL (Image.new("RGBA", (2, 2)), saved as BMP): 32-bit, rows
// bottom-up, pixel (x, y) = (10 * x + y, 100 + x, 200 + y, 50 + x + 2 * y).
static const unsigned char kPil32[] = {
    0x42, 0x4d, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00,
    0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0xc4, 0x0e, 0x00, 0x00,
    0xc4, 0x0e, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc9, 0x64,
    0x01, 0x34, 0xc9, 0x65, 0x0b, 0x35, 0xc8, 0x64, 0x00, 0x32, 0xc8, 0x65, 0x0a, 0x33,
};

TEST_F(ImageTest, DecodesValidFiles)
{
    // 24-bit: padding skipped, bottom row of the file at the bottom.
    auto f = Bmp(3, 2, 24, kRows24);
    ASSERT_EQ(DecodeBMP(&img_, f.data(), f.size()), 0);
    EXPECT_EQ(img_.bWidth, 3);
    EXPECT_EQ(img_.bHigh, 2);
    // 12 is both the padded file row (9 bytes rounded up to a multiple of 4) and three 4-byte
    // pixels.
    EXPECT_EQ(img_.lineBytes, 12);
    // File bytes are B, G, R: 11 12 13 becomes 0x131211. It comes from the second row in the file,
    // which is the top one at a positive height.
    EXPECT_EQ(img_.data[0], 0x131211u);
    EXPECT_EQ(img_.data[2], 0x191817u);
    EXPECT_EQ(img_.data[3], 0x030201u);
    EXPECT_EQ(img_.data[5], 0x090807u);
    // Top-down 24-bit (negative height) is read upright too.
    f = Bmp(3, -2, 24, kRows24);
    // The sign of the height only tells the row order, so the same bytes now give swapped rows,
    // while bHigh stays positive.
    ASSERT_EQ(DecodeBMP(&img_, f.data(), f.size()), 0);
    EXPECT_EQ(img_.bHigh, 2);
    EXPECT_EQ(img_.data[0], 0x030201u);
    EXPECT_EQ(img_.data[3], 0x131211u);
    // 32-bit keeps the file's row order and its top byte.
    const std::vector<unsigned char> rows32 = {1, 2, 3, 4, 5, 6, 7, 8};
    f = Bmp(1, 2, 32, rows32);
    ASSERT_EQ(DecodeBMP(&img_, f.data(), f.size()), 0);
    // Here index 0 is the first row in the file although the height is positive, unlike the 24-bit
    // case. The four bytes are taken as one little-endian word.
    EXPECT_EQ(img_.data[0], 0x04030201u);
    EXPECT_EQ(img_.data[1], 0x08070605u);
    // A pixel-data offset past the header is honoured.
    f = Bmp(1, 1, 24, {9, 8, 7, 0}, 70);
    // The 16 bytes between header and pixels are 0, so a reader that assumed offset 54 would get
    // black instead of 0x070809.
    ASSERT_EQ(DecodeBMP(&img_, f.data(), f.size()), 0);
    EXPECT_EQ(img_.data[0], 0x070809u);
    // The PIL 32-bit file: its rows in file order (the bottom row first), the
    // alpha byte on top.
    ASSERT_EQ(DecodeBMP(&img_, kPil32, sizeof kPil32), 0);
    // Pixel (0, 1): alpha 52 = 0x34, red 1, green 100 = 0x64, blue 201 = 0xC9.
    EXPECT_EQ(img_.data[0], 0x340164C9u);
    EXPECT_EQ(img_.data[1], 0x350B65C9u);
    EXPECT_EQ(img_.data[2], 0x320064C8u);
    // The PIL 24-bit file, upright.
    ASSERT_EQ(DecodeBMP(&img_, kPil24, sizeof kPil24), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // The shift by 16 is not masked, so this also demands a zero top byte for 24-bit
            // files. Pixel (2, 1) must be 0x1566C9.
            const IRGB p = img_.data[y * 3 + x];
            EXPECT_EQ(p >> 16, unsigned(10 * x + y));
            EXPECT_EQ((p >> 8) & 0xFF, unsigned(100 + x));
            EXPECT_EQ(p & 0xFF, unsigned(200 + y));
        }
}

TEST_F(ImageTest, MalformedFilesGiveTheEmptyImage)
{
    // Several sizes are chosen to fool 32-bit arithmetic. In "row size overflow", 0x40000001 * 4
    // wraps to 4 bytes a row, and four such rows would seem to fit in the 24 bytes given. In "huge
    // height", 0x40000000 rows of 4 bytes wrap to 0. INT32_MIN has no positive counterpart, so it
    // cannot simply be negated.
    struct {
        const char* name;
        std::vector<unsigned char> file;
    } cases[] = {
        {"not BM", [] { auto f = Bmp(3, 2, 24, kRows24); f[0] = 'X'; return f; }()},
        {"truncated rows", [] { auto f = Bmp(3, 2, 24, kRows24); f.pop_back(); return f; }()},
        {"truncated header", std::vector<unsigned char>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54}},
        {"empty file", {}},
        {"zero width", Bmp(0, 2, 24, kRows24)},
        {"negative width", Bmp(-3, 2, 24, kRows24)},
        {"zero height", Bmp(3, 0, 24, kRows24)},
        {"most negative height", Bmp(3, INT32_MIN, 24, kRows24)},
        {"huge width", Bmp(0x7FFFFFFF, 1, 24, kRows24)},
        {"width beyond a row", Bmp(IMG_MAX_WIDTH + 1, 1, 24, std::vector<unsigned char>(49160 * 3))},
        {"huge height", Bmp(1, 0x40000000, 32, kRows24)},
        {"too many pixels", Bmp(4096, 2048, 32, {})},
        {"row size overflow", Bmp(0x40000001, 4, 32, kRows24)},
        {"8 bpp", Bmp(3, 2, 8, kRows24)},
        {"16 bpp", Bmp(3, 2, 16, kRows24)},
        {"1 bpp", Bmp(3, 2, 1, kRows24)},
        {"0 bpp", Bmp(3, 2, 0, kRows24)},
        {"offset past the end", [] {
             auto f = Bmp(3, 2, 24, kRows24);
             // The offset becomes 0xFFFFFFF0. Adding the 24 pixel bytes in 32 bits wraps to 8,
             // which would pass a naive comparison with the file size.
             f[10] = 0xF0, f[11] = f[12] = f[13] = 0xFF;
             return f;
         }()},
        {"offset leaves too few bytes", [] {
             auto f = Bmp(3, 2, 24, kRows24);
             // One byte too far: 78 - 55 leaves 23 bytes where the two rows need 24.
             f[10] = 55;
             return f;
         }()},
    };
    for (auto& k : cases) {
        // Start from a decoded image: a failed read must leave it empty.
        auto good = Bmp(3, 2, 24, kRows24);
        ASSERT_EQ(DecodeBMP(&img_, good.data(), good.size()), 0);
        EXPECT_EQ(DecodeBMP(&img_, k.file.data(), k.file.size()), -1) << k.name;
        EXPECT_EQ(img_.bWidth, 0) << k.name;
        EXPECT_EQ(img_.bHigh, 0) << k.name;
        EXPECT_EQ(img_.lineBytes, 0) << k.name;
        // The empty image still has a data pointer, so emptiness must be read from the sizes, not
        // from a null check.
        EXPECT_NE(img_.data, nullptr) << k.name;
    }
    // Drawing an empty image draws nothing.
    const CRct r = {0, 0, 100, 100};
    // img_ is still the empty image left by the last case.
    ShowImg(0, 0, &img_);
    ShowImgRect(&r, 0, &img_);
    ShowImgRectTransparent(&r, 0, &img_, 100);
    EXPECT_EQ(CountLit(), 0);
}

TEST_F(ImageTest, ReadsFilesFromTheBoard)
{
    InitImgforBMP(&img_, "/home/imgui/missing.bmp");
    EXPECT_EQ(img_.bWidth, 0);
    const auto f = Bmp(3, 2, 24, kRows24);
    FILE* out = BoardFopen("/home/test.bmp", "wb");
    ASSERT_NE(out, nullptr);
    fwrite(f.data(), 1, f.size(), out);
    // Closed before loading, so that the buffered bytes have reached the file.
    fclose(out);
    InitImgforBMP(&img_, "/home/test.bmp");
    EXPECT_EQ(img_.bWidth, 3);
    EXPECT_EQ(img_.data[0], 0x131211u);
}

TEST_F(ImageTest, UiImagesAllLoad)
{
    InitResource();
    const typImg* all[] = {&ImgNoticeFram, &ImgNormalHButton1, &ImgNormalHButton25,
        &ImgNormalHButton6, &ImgNormaVButton, &ImgCHParam, &ImgCH1StatusBar, &ImgCH1HButtonA1,
        &ImgCH1HButtonA25, &ImgCH1HButtonA6, &ImgCH1VButtonA, &ImgCH1ParamA, &ImgCH1MainFram,
        &ImgCH2StatusBar, &ImgCH2HButtonA1, &ImgCH2HButtonA25, &ImgCH2HButtonA6, &ImgCH2VButtonA,
        &ImgCH2ParamA, &ImgCH2MainFram, &ImgUtilityStatusBar, &ImgUtilityHButtonA1,
        &ImgUtilityHButtonA25, &ImgUtilityHButtonA6, &ImgUtilityVButtonA, &ImgUtilityParam,
        &ImgUtilityParamA, &ImgUtilityMainFram, &ImgGundongtiao, &ImgGundongtiaoLine,
        &ImgRadioButtonNoSel, &ImgRadioButtonSel, &ImgUp, &ImgDown, &ImgLeft, &ImgRight,
        &ImgWaveSine, &ImgWaveRamp, &ImgWaveSquare, &ImgWavePulse, &ImgWaveArb, &ImgWaveNoise,
        &ImgWaveDC, &ImgWaveHmnc, &ImgWaveFunc, &ImgMinLeft, &ImgMinRight, &Imgharmonic,
        &ImgExpWindow, &ImgExtClk, &ImgExtClkErr, &ImgNetOK, &ImgNetError, &ImgUDisk, &ImgLock,
        &ImgLockH, &ImgLockT, &ImgLockHT, &ImgCH1Add, &ImgCH2Add, &ImgChAdd00, &ImgChAdd01,
        &ImgChAdd10, &ImgChAdd11, &ImgChcCupling, &ImgCHTrack};
    // The product is above zero only if neither side is 0; a failed decode leaves both at 0.
    for (const typImg* img : all)
        EXPECT_GT(img->bWidth * img->bHigh, 0) << (img - all[0]);
    // The chrome fits its layout rectangles.
    EXPECT_EQ(ImgNormalHButton1.bWidth, 79);
    EXPECT_EQ(ImgNormalHButton1.bHigh, 40);
    EXPECT_EQ(ImgNormaVButton.bWidth, 78);
    EXPECT_EQ(ImgNormaVButton.bHigh, 52);
    EXPECT_EQ(ImgCH1StatusBar.bWidth, 391);
    EXPECT_EQ(ImgCHParam.bWidth, 223);
    // The patterns hold pointers to the global images, so addresses are compared. Index 1 takes
    // the CH2 pictures and index 2 the Utility ones.
    EXPECT_EQ(WorkPattern[1].VButtonA, &ImgCH2VButtonA);
    EXPECT_EQ(WorkPattern[2].Param, &ImgUtilityParam);
    EXPECT_EQ(WorkPattern[0].Param, &ImgCHParam);
    EXPECT_EQ(WorkPattern[1].HButton1, &ImgNormalHButton1);
    // The boot logo gets its own load here and must fill the 480 x 272 screen exactly.
    InitImgforBMP(&ImgBootScreens, BOOT_LOGO_FILE);
    EXPECT_EQ(ImgBootScreens.bWidth, 480);
    EXPECT_EQ(ImgBootScreens.bHigh, 272);
}

TEST_F(ImageTest, PowerOffImageIsADeviceFrame)
{
    // Copied byte for byte onto the device, its bytes from pixel 14 on are
    // the 0, B, G, R device words of a frame; the header is a valid BMP.
    std::vector<unsigned char> f;
    FILE* in = BoardFopen(POWEROFF_IMAGE_FILE, "rb");
    ASSERT_NE(in, nullptr);
    // An int, so that EOF stays distinct from a 0xFF byte.
    int c;
    while ((c = fgetc(in)) != EOF)
        f.push_back(static_cast<unsigned char>(c));
    fclose(in);
    // Asserted rather than expected, because the loop below indexes f up to the end of a frame.
    ASSERT_GE(f.size(), size_t(LCD_BUFF_BYTES));
    EXPECT_EQ(f[0], 'B');
    ASSERT_EQ(DecodeBMP(&img_, f.data(), f.size()), 0);
    EXPECT_EQ(img_.bWidth, 480);
    // A 54-byte header ends inside word 13 (bytes 52 to 55), so word 14 is the first one without
    // header bytes. The step of 101 shares no factor with the 480-pixel width, so the samples move
    // through the columns instead of staying in a few.
    for (size_t p = 14; p < LCD_PIXELS; p += 101)
        ASSERT_EQ(f[4 * p], 0) << p;
}

TEST_F(ImageTest, OpaqueAndAlignedCopies)
{
    // 4 x 3 image, pixel value = 1 + index.
    std::vector<unsigned char> rows;
    // Rows go in from y = 2 down to 0 because a positive-height file starts with the bottom row.
    // Four pixels take 12 bytes, so no padding is needed.
    for (int y = 2; y >= 0; --y)
        for (int x = 0; x < 4; ++x) {
            // Only the blue byte is set, so the decoded pixel equals v: 1 at the top left, 12 at
            // the bottom right. Starting at 1 keeps every pixel countable by CountLit.
            const int v = 1 + y * 4 + x;
            rows.insert(rows.end(), {static_cast<unsigned char>(v), 0, 0});
        }
    auto f = Bmp(4, 3, 24, rows);
    ASSERT_EQ(DecodeBMP(&img_, f.data(), f.size()), 0);
    ShowImg(10, 20, &img_);
    EXPECT_EQ(FrameBuffer.pDraw[20][10], 1u);
    EXPECT_EQ(FrameBuffer.pDraw[22][13], 12u);
    EXPECT_EQ(CountLit(), 12);
    // Off the screen edges: clipped, not wrapped.
    ClearScreen();
    // Two columns and two rows remain on the screen, holding 1, 2, 5 and 6.
    ShowImg(478, 270, &img_);
    // The first two columns and the first row are cut away, leaving 7, 8, 11 and 12.
    ShowImg(-2, -1, &img_);
    EXPECT_EQ(FrameBuffer.pDraw[270][478], 1u);
    EXPECT_EQ(FrameBuffer.pDraw[271][479], 6u);
    EXPECT_EQ(FrameBuffer.pDraw[0][0], 7u);
    EXPECT_EQ(FrameBuffer.pDraw[1][1], 12u);
    EXPECT_EQ(CountLit(), 4 + 4);
    ShowImg(1000, 1000, &img_);
    ShowImg(-1000, 5, &img_);

    // Centring rounds down: (21 - 4) / 2 = 8 puts x at 108. With no flags the image goes to the
    // far corner, 120 - 4 = 116 and 120 - 3 = 117. A rectangle smaller than the image keeps the
    // image's left top part, even when the flags ask for right and bottom.
    struct {
        const char* name;
        CRct r;
        int flags;
        int x, y, w, h;  // where the part lands and its size
    } cases[] = {
        {"left top", {100, 100, 120, 120}, 0x01 | 0x08, 100, 100, 4, 3},
        {"centre", {100, 100, 121, 120}, 0x02 | 0x10, 108, 108, 4, 3},
        {"right bottom (no flags)", {100, 100, 120, 120}, 0, 116, 117, 4, 3},
        {"cut to the rectangle", {100, 100, 102, 102}, 0x01 | 0x08, 100, 100, 2, 2},
        {"cut then right-aligned", {100, 100, 102, 102}, 0x04 | 0x20, 100, 100, 2, 2},
    };
    for (const auto& k : cases) {
        ClearScreen();
        ShowImgRect(&k.r, k.flags, &img_);
        EXPECT_EQ(CountLit(), k.w * k.h) << k.name;
        EXPECT_EQ(FrameBuffer.pDraw[k.y][k.x], 1u) << k.name;
        // The last visible pixel: 12 for the full image, 1 + 4 + 1 = 6 for the 2 x 2 cut.
        EXPECT_EQ(FrameBuffer.pDraw[k.y + k.h - 1][k.x + k.w - 1],
                  unsigned(1 + (k.h - 1) * 4 + (k.w - 1))) << k.name;
    }
}

TEST_F(ImageTest, BlendedCopies)
{
    // Pixels: black, white, (100, 100, 100), (1, 2, 3).
    auto f = Bmp(4, 1, 24, {0, 0, 0, 255, 255, 255, 100, 100, 100, 3, 2, 1});
    ASSERT_EQ(DecodeBMP(&img_, f.data(), f.size()), 0);
    const CRct r = {0, 0, 4, 1};
    // Black image pixels leave the screen as it was at each alpha. Below 255 the other pixels are
    // scaled by alpha and replace the screen, so 100 at alpha 128 gives 0x32 whatever lies
    // beneath. At 255 and above they are screen-blended: 100 over 128 gives 100 + 128 * 156 / 256
    // = 178 = 0xB2.
    struct {
        int alpha;
        IRGB screen;
        IRGB expect[4];
    } cases[] = {
        {128, 0x00123456, {0x123456, 0x808080, 0x323232, 0x000101}},
        {0, 0x00123456, {0x123456, 0x000000, 0x000000, 0x000000}},
        // Screen blend: s + d * (256 - s) / 256.
        {255, 0x00000000, {0x000000, 0xFFFFFF, 0x646464, 0x010203}},
        {255, 0x00FFFFFF, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
        {300, 0x00808080, {0x808080, 0xFFFFFF, 0xB2B2B2, 0x808181}},
    };
    for (const auto& k : cases) {
        FillScreen(k.screen);
        ShowImgRectTransparent(&r, 0x01 | 0x08, &img_, k.alpha);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(FrameBuffer.pDraw[0][i], k.expect[i]) << k.alpha << " " << i;
        // The first pixel right of the image must keep the background.
        EXPECT_EQ(FrameBuffer.pDraw[0][4], k.screen);
    }
    // Icons by number: known numbers draw, others nothing.
    InitResource();
    // The two icon calls accept different numbers: PICS_Up draws nothing here, and PICS_Sine draws
    // nothing as an arrow below.
    struct {
        int pic;
        bool draws;
    } icons[] = {{PICS_Sine, true}, {PICS_Arb, true}, {PICS_DC, true}, {PICS_Triangle, false},
                 {PICS_Null, false}, {PICS_Up, false}, {99, false}};
    const CRct box = {100, 100, 160, 130};
    for (const auto& k : icons) {
        ClearScreen();
        ShowImgBaseWave(&box, 0x02 | 0x10, k.pic);
        EXPECT_EQ(CountLit() > 0, k.draws) << k.pic;
    }
    struct {
        int pic;
        bool draws;
    } arrows[] = {{PICS_Up, true}, {PICS_Left, true}, {PICS_RightPop, false}, {PICS_Sine, false}};
    for (const auto& k : arrows) {
        ClearScreen();
        ShowImgArrow(&box, 0x02 | 0x10, k.pic);
        EXPECT_EQ(CountLit() > 0, k.draws) << k.pic;
    }
}

TEST_F(ImageTest, NineSliceFrame)
{
    // 20 x 20 template: pixel = row << 8 | col, plus 1 to tell it from black.
    std::vector<unsigned char> rows;
    // Blue carries the column and green the row, each plus 1. A row is 60 bytes, so it needs no
    // padding.
    for (int y = 19; y >= 0; --y)
        for (int x = 0; x < 20; ++x)
            rows.insert(rows.end(), {static_cast<unsigned char>(x + 1), static_cast<unsigned char>(y + 1), 0});
    auto f = Bmp(20, 20, 24, rows);
    ASSERT_EQ(DecodeBMP(&img_, f.data(), f.size()), 0);
    // Expected pixel of the template at a zero-based row and column: T(9, 9) is 0x0A0A.
    auto T = [](int row, int col) { return IRGB((row + 1) << 8 | (col + 1)); };
    FillScreen(ClrRed);
    const CRct r = {100, 50, 300, 150};
    // The right and bottom edges are exclusive, so the frame ends at column 299 and row 149. Each
    // 20 x 20 quadrant gives a 10 x 10 corner, which puts the right corners at column 290 and the
    // lower ones at row 140.
    ShowTipFram(&r, &img_);
    EXPECT_EQ(FrameBuffer.pDraw[50][100], T(0, 0));         // corners from the quadrants
    EXPECT_EQ(FrameBuffer.pDraw[59][109], T(9, 9));
    EXPECT_EQ(FrameBuffer.pDraw[50][290], T(0, 10));
    EXPECT_EQ(FrameBuffer.pDraw[149][299], T(19, 19));
    EXPECT_EQ(FrameBuffer.pDraw[140][100], T(10, 0));
    // Between the corners, template column 10 is repeated across the width; the side bands repeat
    // row 10 in the same way.
    EXPECT_EQ(FrameBuffer.pDraw[50][200], T(0, 10));        // top band: middle column
    EXPECT_EQ(FrameBuffer.pDraw[149][200], T(19, 10));      // bottom band
    EXPECT_EQ(FrameBuffer.pDraw[100][105], T(10, 5));       // left band: middle row
    EXPECT_EQ(FrameBuffer.pDraw[100][295], T(10, 15));      // right band
    // The interior is painted black, not left transparent: the screen was red before.
    EXPECT_EQ(FrameBuffer.pDraw[60][110], ClrBlack);        // interior
    EXPECT_EQ(FrameBuffer.pDraw[139][289], ClrBlack);
    EXPECT_EQ(FrameBuffer.pDraw[49][100], ClrRed);          // outside untouched
    EXPECT_EQ(FrameBuffer.pDraw[150][300], ClrRed);
    // Reaching beyond the screen: nothing at all.
    FillScreen(ClrRed);
    const CRct wide = {400, 50, 481, 150};
    // The right edge of 481 is one past the 480-pixel screen, and tall passes row 272 in the same
    // way. Such a frame is refused whole rather than clipped.
    ShowTipFram(&wide, &img_);
    const CRct tall = {0, 200, 100, 273};
    ShowTipFram(&tall, &img_);
    EXPECT_EQ(CountLit(), LCD_PIXELS);
    EXPECT_EQ(FrameBuffer.pDraw[100][450], ClrRed);
    // Left or top off the screen: clipped.
    const CRct neg = {-30, -30, 40, 40};
    ShowTipFram(&neg, &img_);
    // This point lies 30 pixels inside the frame, past the 10-pixel border, so it shows the black
    // interior.
    EXPECT_EQ(FrameBuffer.pDraw[0][0], ClrBlack);
    EXPECT_EQ(FrameBuffer.pDraw[39][39], T(19, 19));
}

TEST_F(ImageTest, StartScreenShowsTheLogo)
{
    // Sets up FrameBufferMem, whose raw device bytes are read below.
    InitFBO();
    ASSERT_NE(FrameBufferMem, nullptr);
    InitImgforBMP(&ImgBootScreens, BOOT_LOGO_FILE);
    ShowStartScreen();
    EXPECT_EQ(FrameBuffer.ActiveIndex, 1);
    EXPECT_EQ(0, memcmp(FrameBuffer.pDisp, ImgBootScreens.data, LCD_BUFF_BYTES));
    const IRGB p = ImgBootScreens.data[150 * 480 + 240];
    // Device pixels are the bytes 0, B, G, R, so blue sits at 1 and red at 3. The position is row
    // 150, column 240, at byte offset 288960.
    const unsigned char* dev = FrameBufferMem + 4 * (150 * 480 + 240);
    EXPECT_EQ(dev[1], p & 0xFF);
    EXPECT_EQ(dev[3], (p >> 16) & 0xFF);
}

// The chrome of a CH1 page, composed from the UI images, as a reference.
TEST_F(ImageTest, ChromeSceneMatchesReference)
{
    InitResource();
    // Set before any GetText call, as its wording ends up in the hashed picture.
    SysRunParam.Language = 0;
    ClearScreen();
    const typWorkPattern& wp = WorkPattern[0];
    ShowImg(3, 3, wp.StatusBar);
    const CRct status = *GetRctStatusBar();
    // A copy, so the inset moves only the text and not the shared layout rectangle.
    CRct s1 = status;
    s1.x0 += 14;
    TxtPainterRect(&s1, GUI_TA_L_VC, U"CH1  Sine   Output On   HighZ", ClrYellow, 0);
    ShowImg(3, 48, wp.MainFram);
    const UI_CHAR* names[] = {U"Freq", U"Amp", U"Offset", U"Phase"};
    const UI_CHAR* values[] = {U"1.000 000kHz", U"1.000Vpp", U"0.000V", U"0.00°"};
    // Row 0 plays the selected parameter: it takes the highlighted background and a white value,
    // the others a grey one.
    for (int i = 0; i < 4; ++i) {
        const CRct row = *GetRctParamNormal(i);
        ShowImg(row.x0, row.y0, i == 0 ? wp.ParamA : wp.Param);
        CRct left = row, right = row;
        left.x0 += 8;
        right.x1 -= 8;
        TxtPainterRect(&left, GUI_TA_L_VC, names[i], ClrWhite, 0);
        TxtPainterRect(&right, GUI_TA_R_VC, values[i], i == 0 ? ClrWhite : 0xA0A0A0, ClrBlack);
    }
    const CRct wave = *GetRctWave();
    ShowImgBaseWave(&wave, GUI_TA_CENTER, PICS_Sine);
    // The wave keys end in a newline, leaving their second line free for the icon; "Next\nPage"
    // uses both lines and gets PICS_Null, which draws nothing.
    const UI_CHAR* keys[] = {U"Sine\n", U"Square\n", U"Ramp\n", U"Pulse\n", U"Arb\n", U"Next\nPage"};
    const int pics[] = {PICS_Sine, PICS_Square, PICS_Ramp, PICS_Pulse, PICS_Arb, PICS_Null};
    for (int i = 0; i < 6; ++i) {
        const CRct k = *GetRcetHButton(i);
        // The first key is the active one, the last has its own picture, and the four between
        // share HButton25.
        const typImg* img = i == 0 ? wp.HButtonA1 : i == 5 ? wp.HButton6 : wp.HButton25;
        ShowImg(k.x0, k.y0, img);
        TxtPainterRect(&k, GUI_TA_NLAX_C_TOP, keys[i], ClrWhite, 0);
        CRct icon = k;
        // Keeps the icon below the first text line and 2 pixels off the lower edge of the key.
        icon.y0 += 20;
        icon.y1 -= 2;
        ShowImgBaseWave(&icon, GUI_TA_CENTER, pics[i]);
    }
    const UI_CHAR* side[] = {U"Wave", U"Mod", U"Sweep", U"Burst"};
    for (int i = 0; i < 4; ++i) {
        const CRct k = *GetRcetVButton(i);
        ShowImg(k.x0, k.y0, i == 0 ? wp.VButtonA : wp.VButton);
        TxtPainterRect(&k, GUI_TA_CENTER, side[i], ClrWhite, 0);
    }
    ShowImg(360, 16, &ImgUDisk);
    ShowImg(336, 16, &ImgNetOK);
    const CRct tipArea = *GetRctTip();
    // The text is measured first, so the frame can be sized around it with 8 pixels on each side.
    const CRct tip = TxtPainterBoundingRect(&tipArea, GUI_TA_CENTER, GetText(TI_ExternalScreenshots));
    CRct frame = tip;
    frame.x0 -= 8;
    frame.y0 -= 8;
    frame.x1 += 8;
    frame.y1 += 8;
    // Must come before the text, because the frame fills its interior with black and would wipe it
    // out.
    ShowTipFram(&frame, &ImgNoticeFram);
    TxtPainterRect(&tip, GUI_TA_CENTER, GetText(TI_ExternalScreenshots), 0xF8F800, 0);
    DumpScene("chrome");
    // Changes when the images or the font are regenerated.
    EXPECT_EQ(DrawHash(), 0xb60b70e9a38f8ac8ull);
}
