// Frame buffers: device copy forms, swap, fills, captures, progress display.
#include "LCD/FrameBuffer.h"
#include "LCD/GuiDraw.h"
#include "platform/BoardFs.h"
#include "tests/ScopedLogLevel.h"
#include "tests/ScreenTest.h"
#include "tests/StdoutCapture.h"
#include "tests/ThreadWait.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

class FrameBufferTest : public ScreenFixture {};

static uint32_t DevWord(const unsigned char* mem, int pixel)
{
    // The bytes are joined least significant first, whatever the host's own order. A pixel's index
    // is y * 480 + x. The cast keeps a top byte of 0x80 or more from being shifted into the sign
    // of an int.
    const unsigned char* p = mem + 4 * pixel;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST_F(FrameBufferTest, FullScreenCopyReachesDeviceInItsFormat)
{
    InitFBO();
    ASSERT_NE(FrameBufferMem, nullptr);
    // 480 * 272 pixels of 4 bytes.
    EXPECT_EQ(FrameBufferSize, 522240u);
    IRGB_MEM_POOL_DISP[0][0] = 0x00123456;
    IRGB_MEM_POOL_DISP[0][1] = 0x00ABCDEF;
    IRGB_MEM_POOL_DISP[271][479] = 0x00F8F800;
    WriteFBOFullScreen(FrameBuffer.pDisp);
    // The full-screen copy moves each colour up by 8 bits, so 0x00123456 arrives as 0x12345600.
    EXPECT_EQ(DevWord(FrameBufferMem, 0), 0x12345600u);
    EXPECT_EQ(DevWord(FrameBufferMem, 1), 0xABCDEF00u);
    EXPECT_EQ(DevWord(FrameBufferMem, LCD_PIXELS - 1), 0xF8F80000u);
    UnInitFBO();
    // The device file holds the frame after unmapping.
    std::vector<unsigned char> file(LCD_BUFF_BYTES);
    FILE* f = BoardFopen("/dev/fb0", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fread(file.data(), 1, file.size(), f), file.size());
    fclose(f);
    EXPECT_EQ(DevWord(file.data(), 0), 0x12345600u);
}

TEST_F(FrameBufferTest, RegionCopiesAreClippedAndUnshifted)
{
    InitFBO();
    ASSERT_NE(FrameBufferMem, nullptr);
    std::vector<IRGB> img(20 * 5, 0x00112233);
    // Of the 20 by 5 pixels at (470, 270), 10 columns and 2 rows lie on the 480 by 272 screen.
    // Unlike the full-screen copy, the words arrive unshifted.
    Write_FBO(img.data(), 470, 270, 20, 5, 4);  // reaches past both edges
    EXPECT_EQ(DevWord(FrameBufferMem, 270 * 480 + 470), 0x00112233u);
    EXPECT_EQ(DevWord(FrameBufferMem, 271 * 480 + 479), 0x00112233u);
    EXPECT_EQ(DevWord(FrameBufferMem, 270 * 480 + 469), 0u);
    Write_FBO(img.data(), -1, 0, 20, 5, 4);  // nothing before the device memory
    // Row 272 is the first one below the screen.
    Write_FBO(img.data(), 0, 272, 20, 5, 4);
    EXPECT_EQ(DevWord(FrameBufferMem, 0), 0u);
}

TEST_F(FrameBufferTest, CopyToA24BitDeviceIsUpright)
{
    // An ordinary buffer serves as the device: the copy works from the globals set below, so
    // InitFBO is not called. The 0xEE fill makes bytes that were not written stand out.
    std::vector<unsigned char> dev(LCD_PIXELS * 3, 0xEE);
    FrameBufferMem = dev.data();
    FrameBufferSize = dev.size();
    vinfo = {LCD_WIDTH, LCD_HIGH, 24};
    IRGB_MEM_POOL_DISP[0][0] = 0x00102030;
    IRGB_MEM_POOL_DISP[0][1] = 0x00405060;
    IRGB_MEM_POOL_DISP[271][479] = 0x00708090;
    WriteFBOFullScreen(FrameBuffer.pDisp);
    // Three bytes to a pixel, top colour byte first: 0x00102030 becomes 10 20 30. The first pixel
    // must be at the start and the last at the end, so a flipped copy fails.
    const unsigned char first[] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    EXPECT_EQ(0, memcmp(dev.data(), first, 6));
    const unsigned char last[] = {0x70, 0x80, 0x90};
    EXPECT_EQ(0, memcmp(dev.data() + dev.size() - 3, last, 3));
    // The buffer is freed when the test returns, so the global must not keep pointing to it.
    FrameBufferMem = nullptr;
    FrameBufferSize = 0;
}

TEST_F(FrameBufferTest, FailedOpenSkipsLaterCopies)
{
    std::filesystem::remove(HostPath("/dev/fb0"));
    std::filesystem::create_directories(HostPath("/dev/fb0"));  // cannot be opened as a device
    ScopedLogLevel shown(LogLevel::Info);  // "open /dev/fb0" is informational
    StdoutCapture captured;
    InitFBO();
    const std::string log = captured.Take();
    EXPECT_NE(log.find("open /dev/fb0"), std::string::npos);
    EXPECT_NE(log.find("Error : Can not open framebuffer device"), std::string::npos);
    EXPECT_EQ(FrameBufferMem, nullptr);
    // There is nothing to compare from here on: with FrameBufferMem null, the calls pass if they
    // return without a crash.
    FillScreen(ClrWhite);
    WriteFBOFullScreen(FrameBuffer.pDraw);  // must not write anywhere
    DsipProgressBar(10, 10, 100, 30, ClrSilver, ClrGreenYellow, 4, 50);
}

TEST_F(FrameBufferTest, SwapExchangesBuffersAndToggles)
{
    LCDRow* draw = FrameBuffer.pDraw;
    LCDRow* disp = FrameBuffer.pDisp;
    SwapFrameBuff();
    EXPECT_EQ(FrameBuffer.pDraw, disp);
    EXPECT_EQ(FrameBuffer.pDisp, draw);
    EXPECT_EQ(FrameBuffer.ActiveIndex, 1);
    // A second swap restores the first state, so the index toggles between 0 and 1 instead of
    // counting up.
    SwapFrameBuff();
    EXPECT_EQ(FrameBuffer.pDraw, draw);
    EXPECT_EQ(FrameBuffer.ActiveIndex, 0);
}

TEST_F(FrameBufferTest, FillAndClearCoverTheWholeDrawBuffer)
{
    // A marker in the display buffer, to show that FillScreen leaves it alone.
    IRGB_MEM_POOL_DISP[0][0] = 7;
    FillScreen(0x00ABCDEF);
    EXPECT_EQ(IRGB_MEM_POOL_DRAW[0][0], 0x00ABCDEFu);
    EXPECT_EQ(IRGB_MEM_POOL_DRAW[271][479], 0x00ABCDEFu);
    EXPECT_EQ(IRGB_MEM_POOL_DISP[0][0], 7u);
    ClearScreen();
    EXPECT_EQ(IRGB_MEM_POOL_DRAW[271][479], 0u);
}

TEST_F(FrameBufferTest, CapturesMatchTheDisplayBuffer)
{
    // The unsigned product wraps modulo 2^32 and scatters the colours, so that a misplaced pixel
    // is likely to be noticed.
    for (int i = 0; i < LCD_PIXELS; ++i)
        (&IRGB_MEM_POOL_DISP[0][0])[i] = static_cast<IRGB>(i * 2654435761u) & 0xFFFFFF;
    IRGB_MEM_POOL_DISP[0][0] = 0x00123456;
    std::vector<unsigned char> out(LCD_BUFF_BYTES);
    ASSERT_EQ(GetScreenData(out.data(), 32), 522240);
    EXPECT_EQ(0, memcmp(out.data(), IRGB_MEM_POOL_DISP, LCD_BUFF_BYTES));
    // 480 * 272 * 3 bytes. The low colour byte comes first, so 0x123456 is stored as 56 34 12, the
    // reverse of the 24-bit device copy.
    ASSERT_EQ(GetScreenData(out.data(), 24), 391680);
    EXPECT_EQ(out[0], 0x56);
    EXPECT_EQ(out[1], 0x34);
    EXPECT_EQ(out[2], 0x12);
    const IRGB* p = &IRGB_MEM_POOL_DISP[0][0];
    for (int i = 0; i < LCD_PIXELS; i += 997)
        ASSERT_EQ(out[3 * i] | (out[3 * i + 1] << 8) | (out[3 * i + 2] << 16),
                  static_cast<int>(p[i] & 0xFFFFFF));
}

TEST_F(FrameBufferTest, RunLengthCapture)
{
    // Sized for the worst case of one word per pixel. A word holds the run length in its top byte
    // and the colour in the low 24 bits, so a run ends at 255 pixels. The return value counts
    // bytes: 512 words are 2048.
    std::vector<uint32_t> out(LCD_PIXELS);
    // Uniform: 130560 = 512 x 255, 512 full runs.
    for (int i = 0; i < LCD_PIXELS; ++i)
        (&IRGB_MEM_POOL_DISP[0][0])[i] = 0x00F8F800;
    ASSERT_EQ(GetCompressScreenData(out.data()), 2048);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(out[i], 0xFFF8F800u);
    // Every neighbour different: one word per pixel.
    for (int i = 0; i < LCD_PIXELS; ++i)
        (&IRGB_MEM_POOL_DISP[0][0])[i] = (i & 1) ? 0x00FFFFFF : 0x00000001;
    ASSERT_EQ(GetCompressScreenData(out.data()), 522240);
    EXPECT_EQ(out[0], 0x01000001u);
    EXPECT_EQ(out[LCD_PIXELS - 1], 0x01FFFFFFu);
    // Runs end at a colour change; the last run is written.
    for (int i = 0; i < LCD_PIXELS; ++i)
        (&IRGB_MEM_POOL_DISP[0][0])[i] = i < 3 ? 0x000000AA : 0x000000BB;
    // One word for the run of 3, then 511 full runs and a rest of 252 (0xFC), which makes 513
    // words of 4 bytes.
    ASSERT_EQ(GetCompressScreenData(out.data()), 4 * 513);  // 130557 = 511 * 255 + 252
    EXPECT_EQ(out[0], 0x030000AAu);
    EXPECT_EQ(out[1], 0xFF0000BBu);
    EXPECT_EQ(out[512], 0xFC0000BBu);
}

TEST_F(FrameBufferTest, ProgressBarWaitsForTheScreenLockAndShowsAtOnce)
{
    InitFBO();
    ASSERT_NE(FrameBufferMem, nullptr);
    std::atomic<bool> done{false};
    // Taken before the thread starts, so the bar cannot get the lock first.
    std::unique_lock<CountedMutex> hold = LockScreenBuff();
    std::thread t([&] {
        DsipProgressBar(100, 100, 300, 130, ClrSilver, ClrGreenYellow, 4, 50);
        done = true;
    });
    // The bar either finishes or waits for the lock.
    const bool settled = WaitUntil([&] { return done || ScreenBuffWaiters() > 0; });
    // Read while the lock is still held; after the unlock the bar finishes anyway and the flag
    // would prove nothing.
    const bool doneWhileLocked = done;
    hold.unlock();
    t.join();
    EXPECT_TRUE(settled);
    EXPECT_FALSE(doneWhileLocked) << "shown without the screen lock";
    EXPECT_TRUE(done.load());
    // The bar must be in both buffers, so a later swap does not lose it.
    EXPECT_EQ(0, memcmp(IRGB_MEM_POOL_DISP, IRGB_MEM_POOL_DRAW, LCD_BUFF_BYTES));
    // The bar spans x from 100 to 300 and is half full, so x = 150 lies in the filled part.
    EXPECT_EQ(IRGB_MEM_POOL_DRAW[110][150], ClrGreenYellow);
    EXPECT_EQ(DevWord(FrameBufferMem, 110 * 480 + 150), ClrGreenYellow << 8);
}

// A loader's progress bar (another thread) and the UI loop's frame meet on
// the display buffer: both under the screen lock, so the device ends with
// one whole frame (the thread sanitizer build reports an unguarded copy).
TEST_F(FrameBufferTest, FrameShownWhileALoaderDrawsItsBar)
{
    InitFBO();
    ASSERT_NE(FrameBufferMem, nullptr);
    FillScreen(0x00102030);
    std::thread t([] { DsipProgressBar(100, 100, 300, 130, ClrSilver, ClrGreenYellow, 4, 50); });
    ShowDrawnFrame();
    t.join();
    // Which thread comes last is open, so the expected colours are read from the display buffer
    // instead of being constants.
    const IRGB shown = FrameBuffer.pDisp[200][400];
    EXPECT_EQ(DevWord(FrameBufferMem, 200 * 480 + 400), shown << 8);
    EXPECT_EQ(DevWord(FrameBufferMem, 110 * 480 + 150), FrameBuffer.pDisp[110][150] << 8);
}
