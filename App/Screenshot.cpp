// Screenshot file and the BMP screen header.
#include "App/Screenshot.h"
#include "App/Chrome.h"
#include "App/SysParamSave.h"
#include "App/UsbDisk.h"
#include "LCD/FrameBuffer.h"
#include "platform/SystemPrintf.h"
#include "platform/BoardFs.h"
#include "platform/MediaFs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Builds a BMP header and stores the display as a new image file on the USB disk. SaveScrn works
// in a fixed order: find the disk, turn the model string into a directory name, create that
// directory if needed, pick a free file name, capture the pixels, then write header and pixels as
// one file. A missing disk or an overlong path ends it silently, while a failed mkdir or write
// shows a tip. Put32 stores the header's numbers low byte first, as BMP requires, whatever the
// CPU's byte order.
static void Put32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

void GenBMPFileHeader(unsigned char* pBmpData, int width, int higth, int bpp)
{
    std::memset(pBmpData, 0, BMP_HEADER_BYTES);
    pBmpData[0] = 'B';
    pBmpData[1] = 'M';
    Put32(pBmpData + 2, static_cast<uint32_t>(width * higth * 3 + BMP_HEADER_BYTES));
    Put32(pBmpData + 10, BMP_HEADER_BYTES);
    Put32(pBmpData + 14, 40);
    Put32(pBmpData + 18, static_cast<uint32_t>(width));
    Put32(pBmpData + 22, static_cast<uint32_t>(-higth));
    pBmpData[26] = 1;
    pBmpData[28] = static_cast<unsigned char>(bpp);
    pBmpData[29] = static_cast<unsigned char>(bpp >> 8);
    // Rows count as padded to a multiple of 4 bytes: a width of 5 at 24 bpp gives (120 + 31) / 32
    // * 4 = 16 bytes for 15 bytes of pixels.
    Put32(pBmpData + 34, static_cast<uint32_t>(higth * ((width * bpp + 31) / 32 * 4)));
}

// The model string as one directory-name component: only letters, digits,
// '-', '_' and '.', and not "." or "..".
static void SafeComponent(const char* in, char* out, size_t size)
{
    size_t n = 0;
    for (; in[n] && n + 1 < size; ++n) {
        const char c = in[n];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        out[n] = ok ? c : '_';
    }
    out[n] = 0;
    if (std::strcmp(out, ".") == 0 || std::strcmp(out, "..") == 0)
        out[0] = '_';
}

void SaveScrn()
{
    const std::string disk = UsbDiskDir();
    if (disk.empty())
        return;
    const char* external = disk.c_str();
    // One byte more than the field, so that a Model without a terminator still ends; with the
    // output equally large, SafeComponent never cuts the name.
    char model[sizeof SysInfo.Model + 1];
    char modelIn[sizeof SysInfo.Model + 1];
    std::memcpy(modelIn, SysInfo.Model, sizeof SysInfo.Model);
    modelIn[sizeof SysInfo.Model] = 0;
    SafeComponent(modelIn, model, sizeof model);
    char dir[256];
    if (std::snprintf(dir, sizeof dir, "%s/%s_screen", external, model) >= static_cast<int>(sizeof dir))
        return;
    struct stat st;
    // An existing entry skips the mkdir. errno is read straight after the failed call, before
    // another call can overwrite it.
    if (MediumLstat(external, dir, &st) != 0 && MediumMkdir(external, dir, 0777) != 0) {
        SetTip(errno == ENOSPC ? TI_NoEnough : TI_Err_File);
        return;
    }

    const char* name = FreeFileName(dir, "screen", ".bmp");
    char path[512];
    if (std::snprintf(path, sizeof path, "%s/%s", dir, name) >= static_cast<int>(sizeof path))
        return;
    // A new file, written whole: a name clash must not replace an old image.
    unsigned char header[BMP_HEADER_BYTES];
    // The pixels are captured before the file is created; n is the byte count the writer gets.
    const int n = GetScreenData(IRGB_MEM_POOL_TMP, 24);
    GenBMPFileHeader(header, LCD_WIDTH, LCD_HIGH, 24);
    const int rc = MediumWriteWhole(
        external, path,
        [&](const MediumWriter& write) {
            return write(header, sizeof header) &&
                   write(reinterpret_cast<const unsigned char*>(IRGB_MEM_POOL_TMP), static_cast<size_t>(n));
        },
        MediumWriteMode::New);
    if (rc != 0) {
        SetTip(errno == ENOSPC ? TI_NoEnough : TI_Err_File);  // a full disk, or the name taken (a link)
        return;
    }
    SystemPrintf("sync");
    SetTip(TI_ExternalScreenshots);
}
