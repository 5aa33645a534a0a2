// Frame buffers, the buffer swap, the copy to the LCD device and the screen
// captures.
#include "LCD/FrameBuffer.h"
#include "LCD/GuiDraw.h"
#include "platform/Log.h"
#include "platform/PowerUpRegistry.h"

#include <atomic>
#include <cstdio>
#include <cstring>

// Keeps two screen images in memory, one being drawn and one shown, and copies finished frames to
// the mapped LCD device. ShowDrawnFrame exchanges the two pointers and copies the new display
// image out under one mutex; the screen captures read the display image under the same mutex, so
// they see whole frames. InitFBO has to map the device first: until then copies to it do nothing,
// while drawing, swapping and capturing still work in memory.
IRGB IRGB_MEM_POOL_DRAW[LCD_HIGH][LCD_WIDTH];
IRGB IRGB_MEM_POOL_DISP[LCD_HIGH][LCD_WIDTH];
IRGB IRGB_MEM_POOL_TMP[LCD_HIGH][LCD_WIDTH];
typeFrameBuffer FrameBuffer = {0, IRGB_MEM_POOL_DRAW, IRGB_MEM_POOL_DISP};

int fb0 = -1;
FbFixInfo finfo;
FbVarInfo vinfo;
size_t FrameBufferSize = 0;
unsigned char* FrameBufferMem = nullptr;

static CountedMutex mutexScreenBuff;
// Atomic because FramesShown reads it without the mutex.
static std::atomic<uint64_t> s_framesShown{0};

void FrameBufferReset()
{
    UnInitFBO();
    finfo = FbFixInfo{};
    vinfo = FbVarInfo{};
    std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
    std::memset(IRGB_MEM_POOL_DISP, 0, sizeof IRGB_MEM_POOL_DISP);
    std::memset(IRGB_MEM_POOL_TMP, 0, sizeof IRGB_MEM_POOL_TMP);
    FrameBuffer.ActiveIndex = 0;
    FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
    FrameBuffer.pDisp = IRGB_MEM_POOL_DISP;
    s_framesShown = 0;
}
KRV_POWER_UP_RESET(LCD, FrameBufferReset);

void InitFBO()
{
    // Releases an earlier mapping and descriptor, so a repeated call does not leak them.
    UnInitFBO();
    LOG_INFO(kLogUi, "open /dev/fb0\n");
    fb0 = FbOpen("/dev/fb0");
    if (fb0 < 0) {
        LOG_ERROR(kLogUi, "Error : Can not open framebuffer device\n");
        return;
    }
    // Only logged, since the size and the copies depend on vinfo alone. If vinfo cannot be read,
    // the device stays open but unmapped until UnInitFBO.
    if (FbGetFixInfo(fb0, &finfo) != 0)
        LOG_ERROR(kLogUi, "Error reading fixed information\n");
    if (FbGetVarInfo(fb0, &vinfo) != 0) {
        LOG_ERROR(kLogUi, "Error reading variable information\n");
        return;
    }
    // The cast comes first so that the whole product is computed as size_t. For example, 800 x 480
    // at 32 bits gives 1,536,000 bytes.
    FrameBufferSize = static_cast<size_t>(vinfo.xres) * vinfo.yres * vinfo.bits_per_pixel / 8;
    FrameBufferMem = static_cast<unsigned char*>(FbMap(fb0, FrameBufferSize));
    if (!FrameBufferMem) {
        LOG_ERROR(kLogUi, "Error: failed to map framebuffer device to memory.\n");
        FrameBufferSize = 0;
    }
}

void UnInitFBO()
{
    // Unmapping needs the old size, so it comes before the fields are cleared. The cleared fields
    // make a second call do nothing.
    if (FrameBufferMem)
        FbUnmap(FrameBufferMem, FrameBufferSize);
    FrameBufferMem = nullptr;
    FrameBufferSize = 0;
    if (fb0 >= 0)
        FbClose(fb0);
    fb0 = -1;
}

// Copies a pixel block to the device at (x, y). Negative positions are refused rather than
// clipped; blocks reaching past the right or bottom edge are cut. Outside the full-screen case,
// only equal pixel sizes or 4 bytes to 3 are handled; other pairs write nothing.
void Write_FBO(const void* pixelbuffer, int x, int y, int memwidth, int memhigh, int membpp)
{
    if (!FrameBufferMem || !pixelbuffer || x < 0 || y < 0 || memwidth <= 0 || memhigh <= 0)
        return;
    const int width = static_cast<int>(vinfo.xres);
    const int height = static_cast<int>(vinfo.yres);
    const int bpp = static_cast<int>(vinfo.bits_per_pixel / 8);
    const long total = static_cast<long>(width) * height * bpp;
    // Checks the geometry against the mapped size, so that the offsets below stay inside the
    // mapping.
    if (total <= 0 || static_cast<size_t>(total) > FrameBufferSize || x >= width || y >= height)
        return;
    const unsigned char* src = static_cast<const unsigned char*>(pixelbuffer);
    const long offset = (static_cast<long>(y) * width + x) * bpp;

    if (memwidth == width && memhigh == height && membpp == bpp) {
        // Full screen: device byte k takes source byte k - 1, which turns
        // 0x00RRGGBB into the device's 0xRRGGBB00.
        const long size = total - offset;
        // The first device byte has no source byte before it, so it is set to 0. Copying size - 1
        // bytes drops the last source byte and ends exactly at the end of the mapping.
        FrameBufferMem[offset] = 0;
        std::memcpy(FrameBufferMem + offset + 1, src, static_cast<size_t>(size - 1));
        return;
    }
    // Row by row, clipped to the device.
    const int rows = memhigh < height - y ? memhigh : height - y;
    const int cols = memwidth < width - x ? memwidth : width - x;
    for (int r = 0; r < rows; ++r) {
        // The device advances by its own width and the source by memwidth, even when fewer columns
        // are copied; otherwise clipped blocks would skew.
        unsigned char* dst = FrameBufferMem + offset + static_cast<long>(r) * width * bpp;
        const unsigned char* s = src + static_cast<long>(r) * memwidth * membpp;
        if (membpp == bpp) {
            std::memcpy(dst, s, static_cast<size_t>(cols) * bpp);
        } else if (membpp == 4 && bpp == 3) {
            // The source is little-endian: 0x00112233 lies in memory as 33 22 11 00 and is written
            // as 11 22 33.
            for (int c = 0; c < cols; ++c) {
                dst[3 * c] = s[4 * c + 2];      // red
                dst[3 * c + 1] = s[4 * c + 1];  // green
                dst[3 * c + 2] = s[4 * c];      // blue
            }
        }
    }
}

void WriteFBOFullScreen(const void* pixelbuffer)
{
    Write_FBO(pixelbuffer, 0, 0, LCD_WIDTH, LCD_HIGH, 4);
}

// The lock lasts as long as the returned object, so the caller must keep it. Meanwhile swaps,
// captures and progress bars from other threads wait.
std::unique_lock<CountedMutex> LockScreenBuff()
{
    return std::unique_lock<CountedMutex>(mutexScreenBuff);
}

int ScreenBuffWaiters()
{
    return mutexScreenBuff.Waiters();
}

// The caller holds mutexScreenBuff.
static void SwapLocked()
{
    // Only pointers move. The new draw buffer therefore holds the previously shown frame, not a
    // copy of the latest one, so a partial redraw builds on older content.
    LCDRow* draw = FrameBuffer.pDraw;
    FrameBuffer.pDraw = FrameBuffer.pDisp;
    FrameBuffer.pDisp = draw;
    FrameBuffer.ActiveIndex = !FrameBuffer.ActiveIndex;
}

void SwapFrameBuff()
{
    std::lock_guard<CountedMutex> lock(mutexScreenBuff);
    SwapLocked();
}

void ShowDrawnFrame()
{
    // Swap and copy share one lock, so no other swap can change pDisp before it is copied. The
    // frame is counted even when no device is mapped.
    std::lock_guard<CountedMutex> lock(mutexScreenBuff);
    SwapLocked();
    WriteFBOFullScreen(FrameBuffer.pDisp);
    ++s_framesShown;
}

uint64_t FramesShown()
{
    return s_framesShown;
}

void ClearScreen()
{
    // Changes only the draw buffer; the screen keeps its picture until the next ShowDrawnFrame.
    std::memset(FrameBuffer.pDraw, 0, LCD_BUFF_BYTES);
}

void FillScreen(IRGB Color)
{
    IRGB* p = &FrameBuffer.pDraw[0][0];
    for (int i = 0; i < LCD_PIXELS; ++i)
        p[i] = Color;
}

// Any SySbpp other than 32 gives 24-bit output, blue first: 0x00112233 becomes 33 22 11. pOut must
// hold LCD_BUFF_BYTES or LCD_BUFF_BYTES24 bytes respectively, and the return value is the number
// written.
int GetScreenData(void* pOut, int SySbpp)
{
    unsigned char* out = static_cast<unsigned char*>(pOut);
    std::lock_guard<CountedMutex> lock(mutexScreenBuff);
    const IRGB* p = &FrameBuffer.pDisp[0][0];
    int n;
    if (SySbpp == 32) {
        std::memcpy(out, p, LCD_BUFF_BYTES);
        n = LCD_BUFF_BYTES;
    } else {
        for (int i = 0; i < LCD_PIXELS; ++i) {
            out[3 * i] = static_cast<unsigned char>(p[i]);
            out[3 * i + 1] = static_cast<unsigned char>(p[i] >> 8);
            out[3 * i + 2] = static_cast<unsigned char>(p[i] >> 16);
        }
        n = LCD_BUFF_BYTES24;
    }
    return n;
}

// Run-length encodes the shown frame into 4-byte words, the colour in the low 24 bits and the run
// length in the top 8. If no neighbouring pixels match, each pixel takes a word, so pOut needs
// room for 4 * LCD_PIXELS bytes.
int GetCompressScreenData(void* pOut)
{
    unsigned char* out = static_cast<unsigned char*>(pOut);
    int words = 0;
    auto put = [&](IRGB color, uint32_t run) {
        const uint32_t w = (color & 0xFFFFFF) | (run << 24);
        // Written byte by byte, so the order is little-endian on any host and pOut needs no
        // alignment.
        unsigned char* o = out + 4 * words++;
        o[0] = static_cast<unsigned char>(w);
        o[1] = static_cast<unsigned char>(w >> 8);
        o[2] = static_cast<unsigned char>(w >> 16);
        o[3] = static_cast<unsigned char>(w >> 24);
    };
    std::lock_guard<CountedMutex> lock(mutexScreenBuff);
    const IRGB* p = &FrameBuffer.pDisp[0][0];
    IRGB cur = p[0];
    uint32_t run = 1;
    for (int i = 1; i < LCD_PIXELS; ++i) {
        // A run stops at 255, the most 8 bits hold: 300 pixels of 0xFF0000 become 0xFFFF0000 and
        // 0x2DFF0000, runs of 255 and 45.
        if (p[i] == cur && run < 255) {
            ++run;
        } else {
            put(cur, run);
            cur = p[i];
            run = 1;
        }
    }
    // The loop emits a run only when the next one starts, so the last is still pending here.
    put(cur, run);
    return 4 * words;
}

void DsipProgressBar(int x0, int y0, int x1, int y1, IRGB color, IRGB fillcolor, int corner,
                     int progress)
{
    // Under the lock: a loader draws from any thread, while the UI thread
    // may swap the buffers.
    std::lock_guard<CountedMutex> lock(mutexScreenBuff);
    DrawProgBar(x0, y0, x1, y1, color, fillcolor, corner, progress);
    // Copies instead of swapping, so both buffers hold the bar and a later swap does not bring
    // back an image without it. FramesShown does not count this output.
    std::memcpy(FrameBuffer.pDisp, FrameBuffer.pDraw, LCD_BUFF_BYTES);
    WriteFBOFullScreen(FrameBuffer.pDraw);
}
