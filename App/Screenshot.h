// Screenshots: the screen saved as a 24-bit BMP file on the USB disk, and
// the BMP header that remote screen queries put in front of the same image.
#pragma once

#define BMP_HEADER_BYTES 54

// Fills the 54-byte header of a width x higth image of bpp bits per pixel,
// rows stored top-down (the height field holds -higth).
void GenBMPFileHeader(unsigned char* pBmpData, int width, int higth, int bpp);
// Saves the display buffer as "<disk>/<model>_screen/screenNNN.bmp" and shows
// the stored tip, or a failure tip when the file could not be written.
void SaveScrn();
