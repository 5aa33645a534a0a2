// Frame buffers and the LCD device.
//
// All drawing goes into the draw buffer; the UI loop swaps it with the
// display buffer once per pass and copies the display buffer to the device.
// Screen captures (screenshots, SCPI, PC link) read the display buffer under
// mutexScreenBuff, which also guards the swap and the copy to the device
// (ShowDrawnFrame). pDraw and pDisp change only
// on the UI thread under mutexScreenBuff; another thread reads them only
// under it (a capture, a loader's progress bar).
#pragma once

#include "platform/CountedMutex.h"
#include "platform/FbDevice.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

typedef uint32_t IRGB;  // 0x00RRGGBB; in memory the bytes B, G, R, 0

#define LCD_WIDTH 480
#define LCD_HIGH 272
#define LCD_PIXELS (LCD_WIDTH * LCD_HIGH)           // 130560
#define LCD_BUFF_BYTES (LCD_PIXELS * 4)             // 522240
#define LCD_BUFF_BYTES24 (LCD_PIXELS * 3)           // 391680

typedef IRGB LCDRow[LCD_WIDTH];

struct typeFrameBuffer {
    int ActiveIndex;
    LCDRow* pDraw;  // the buffer all drawing goes to
    LCDRow* pDisp;  // the last completed frame: shown and captured
};

extern IRGB IRGB_MEM_POOL_DRAW[LCD_HIGH][LCD_WIDTH];
extern IRGB IRGB_MEM_POOL_DISP[LCD_HIGH][LCD_WIDTH];
extern IRGB IRGB_MEM_POOL_TMP[LCD_HIGH][LCD_WIDTH];  // capture scratch, never shown
extern typeFrameBuffer FrameBuffer;

// Device state (set by InitFBO).
extern int fb0;
extern FbFixInfo finfo;
extern FbVarInfo vinfo;
extern size_t FrameBufferSize;
extern unsigned char* FrameBufferMem;  // nullptr while not mapped

void InitFBO();
void UnInitFBO();
// Power-up state: device released, buffers black, drawing into the draw pool.
void FrameBufferReset();
// Copies memwidth x memhigh pixels of membpp bytes to the device at (x, y).
void Write_FBO(const void* pixelbuffer, int x, int y, int memwidth, int memhigh, int membpp);
void WriteFBOFullScreen(const void* pixelbuffer);

void SwapFrameBuff();
// SwapFrameBuff, then the new display buffer copied to the device, under one
// hold of mutexScreenBuff: a loader's progress bar writes that buffer from
// another thread.
void ShowDrawnFrame();
// Frames ShowDrawnFrame has shown since power-up: a frame shown after a count
// read once an event was taken was drawn after it.
uint64_t FramesShown();
// mutexScreenBuff, held until the lock returned goes.
std::unique_lock<CountedMutex> LockScreenBuff();
// The threads waiting to take mutexScreenBuff.
int ScreenBuffWaiters();

void ClearScreen();
void FillScreen(IRGB Color);

// Capture of the display buffer: SySbpp 32 gives the raw 522240 bytes, any
// other value 391680 bytes of blue, green, red per pixel. Returns the count.
int GetScreenData(void* pOut, int SySbpp);
// Run-length capture: 32-bit words, colour in bits 0-23, run 1..255 in
// 24-31. Returns the byte count (at most 522240).
int GetCompressScreenData(void* pOut);

// Draws a progress bar and shows it at once, outside the UI loop's swap.
void DsipProgressBar(int x0, int y0, int x1, int y1, IRGB color, IRGB fillcolor, int corner,
                     int progress);
