// BMP images and the blitters.
//
// The UI images in "/home/imgui/" are decoded once at start-up into 32-bit
// images; the blitters copy them into the draw buffer opaque, aligned in a
// rectangle, blended, or as a stretched nine-slice frame. Every write is
// clipped to the screen. UI thread only.
#pragma once

#include "LCD/GuiDraw.h"

#include <cstdint>

struct typImg {
    uint16_t bWidth;
    uint16_t bHigh;
    uint16_t lineBytes;  // 4 x bWidth
    IRGB* data;          // bHigh rows of bWidth pixels, top row first
};

// Limits of a decodable image: a row must fit lineBytes, and no image may
// take more than 16 MiB of pixels.
#define IMG_MAX_WIDTH 16383
#define IMG_MAX_HIGH 16383
#define IMG_MAX_PIXELS (4u * 1024 * 1024)

enum ePICS_INDEX {
    PICS_Null = 0,
    PICS_DC,
    PICS_Func,
    PICS_Hmnc,
    PICS_Noise,
    PICS_Pulse,
    PICS_Ramp,
    PICS_Sine,
    PICS_Square,
    PICS_Triangle,
    PICS_Arb,
    PICS_Up,
    PICS_Down,
    PICS_Right,
    PICS_Left,
    PICS_RightPop,
    PICS_LeftPop,
    PICS_Total,
};

struct typWorkPattern {
    typImg* StatusBar;
    typImg* HButton1;
    typImg* HButton25;
    typImg* HButton6;
    typImg* HButtonA1;
    typImg* HButtonA25;
    typImg* HButtonA6;
    typImg* VButton;
    typImg* VButtonA;
    typImg* Param;
    typImg* ParamA;
    typImg* MainFram;
};
extern typWorkPattern WorkPattern[3];  // CH1, CH2, utility

extern typImg ImgNoticeFram, ImgNormalHButton1, ImgNormalHButton25, ImgNormalHButton6,
    ImgNormaVButton, ImgCHParam, ImgCH1StatusBar, ImgCH1HButtonA1, ImgCH1HButtonA25,
    ImgCH1HButtonA6, ImgCH1VButtonA, ImgCH1ParamA, ImgCH1MainFram, ImgCH2StatusBar,
    ImgCH2HButtonA1, ImgCH2HButtonA25, ImgCH2HButtonA6, ImgCH2VButtonA, ImgCH2ParamA,
    ImgCH2MainFram, ImgUtilityStatusBar, ImgUtilityHButtonA1, ImgUtilityHButtonA25,
    ImgUtilityHButtonA6, ImgUtilityVButtonA, ImgUtilityParam, ImgUtilityParamA,
    ImgUtilityMainFram, ImgGundongtiao, ImgGundongtiaoLine, ImgRadioButtonNoSel,
    ImgRadioButtonSel, ImgUp, ImgDown, ImgLeft, ImgRight, ImgWaveSine, ImgWaveRamp,
    ImgWaveSquare, ImgWavePulse, ImgWaveArb, ImgWaveNoise, ImgWaveDC, ImgWaveHmnc, ImgWaveFunc,
    ImgMinLeft, ImgMinRight, Imgharmonic, ImgExpWindow, ImgExtClk, ImgExtClkErr, ImgNetOK,
    ImgNetError, ImgUDisk, ImgLock, ImgLockH, ImgLockT, ImgLockHT, ImgCH1Add, ImgCH2Add,
    ImgChAdd00, ImgChAdd01, ImgChAdd10, ImgChAdd11, ImgChcCupling, ImgCHTrack;
extern typImg ImgBootScreens;

#define BOOT_LOGO_FILE "/home/imgui/KRV5020A_LOGO.bmp"
#define POWEROFF_IMAGE_FILE "/home/imgui/Poweroff.bmp"

// Reads a 24- or 32-bit BMP; anything else (missing, short, absurd header)
// gives the empty image (0 x 0, draws nothing).
void InitImgforBMP(typImg* img, const char* filename);
// Decodes a BMP file image held in memory by the same rules; 0 when decoded,
// -1 for the empty image.
int DecodeBMP(typImg* img, const unsigned char* file, size_t size);
void InitResource();
// Power-up state: every image of the set and the boot screen unloaded.
void ImageReset();

void ShowImg(int x, int y, const typImg* pImg);
void ShowImgRect(const CRct* pRect, int DispType, const typImg* pImg);
void ShowImgRectTransparent(const CRct* pRect, int DispType, const typImg* pImg, int alpha);
void ShowImgBaseWave(const CRct* pRect, int DispType, int ipic);
// Arrow images of ShowImgArrow.
#define ARROW_UP_CODE 11
#define ARROW_DOWN_CODE 12
#define ARROW_RIGHT_CODE 13
#define ARROW_LEFT_CODE 14
void ShowImgArrow(const CRct* pRect, int DispType, int ipic);
void ShowTipFram(const CRct* pRect, const typImg* pImg);
void ShowStartScreen();
