// Debug console interpreter: bracket groups [w,...] [r,...] [dl,...]
// [clear,...] and the words dfpga, ndfpga and e/E, values in hexadecimal.
// Runs on the UI thread under param_mutex (the console thread hands each
// line over, platform/Startup.cpp); standard output is flushed after each
// line's replies.
#include "App/Console.h"

#include "App/Fifo.h"
#include "App/WaveData.h"
#include "FPGA/FpgaAccess.h"
#include "LCD/FrameBuffer.h"
#include "LCD/GuiDraw.h"

#include <cstdio>
#include <cstring>

#define REG_SPACE 1024u

// Hexadecimal digits, at most 16 of them (64 bits).
#define HEX_DIGITS_MAX 16

uint64_t strHexToValue(const char* pstr, bool* Ok)
{
    uint64_t v = 0;
    int n = 0;
    for (; pstr && *pstr; ++pstr, ++n) {
        const char c = *pstr;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    // Valid: a whole field of digits that fits 64 bits ("0x300" is not one).
    if (Ok)
        *Ok = pstr && n > 0 && n <= HEX_DIGITS_MAX && *pstr == '\0';
    return v;
}

// Fields 1..count as hexadecimal values; false when one is not a value.
static bool HexFields(char** f, int count, uint64_t* out)
{
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = strHexToValue(f[i + 1], &ok);
        if (!ok)
            return false;
    }
    return true;
}

// Whether count bytes from addr lie inside the register space (no wrap for
// any count).
static bool InRegSpace(uint64_t addr, uint64_t count)
{
    return addr < REG_SPACE && count <= REG_SPACE - addr;
}

int analysisCMD_New(char** ppstr)
{
    const char* group = *ppstr;
    char copy[CMD_BUFF_SIZE];
    std::snprintf(copy, sizeof copy, "%s", group);
    char* f[8];
    if (!LoadCMd(copy, ",", f, 8)) {
        std::printf("err: %s\r\n", group);
        return 0;
    }
    std::printf("\r");
    uint64_t v[5] = {0};
    if (mystrcmp(f[0], "dl")) {
        // Coordinates must lie on the screen.
        if (!HexFields(f, 5, v) || v[0] >= LCD_WIDTH || v[2] >= LCD_WIDTH || v[1] >= LCD_HIGH ||
            v[3] >= LCD_HIGH) {
            std::printf("err: %s\r\n", group);
            return 0;
        }
        Drawline(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                 static_cast<int>(v[3]), static_cast<uint16_t>(v[4]));
        return 1;
    }
    if (mystrcmp(f[0], "clear")) {
        bool ok = false;
        const uint64_t color = strHexToValue(f[2], &ok);
        if (!ok) {
            std::printf("err: %s\r\n", group);
            return 0;
        }
        FillScreen(static_cast<uint16_t>(color));
        return 1;
    }
    if (mystrcmp(f[0], "w")) {
        // Channel 0 or 1, 1..8 bytes inside the register space.
        if (!HexFields(f, 4, v) || v[0] > 1 || v[2] < 1 || v[2] > 8 ||
            v[1] >= REG_SPACE || !InRegSpace(v[1] + v[0] * 256, v[2])) {
            std::printf("err: %s\r\n", group);
            return 0;
        }
        const int ch = static_cast<int>(v[0]);
        const uint32_t addr = static_cast<uint32_t>(v[1]);
        const uint32_t count = static_cast<uint32_t>(v[2]);
        uint64_t value = v[3];
        if (count < 8)
            value &= (1ull << (8 * count)) - 1;
        if (addr == 0x20A) {
            int16_t* wave = GetWave(static_cast<CH_ID>(ch), 0);
            for (int i = 0; i < 8192; ++i)
                wave[i] = static_cast<int16_t>((i % 32) < 16 ? (value & 0xFFFF) : ((value >> 16) & 0xFFFF));
            std::printf("SetWaveRam  Exe [w,ch%d,0x%x,0x%llx]\r\n", ch + 1, addr,
                        static_cast<unsigned long long>(value));
            WriteWaveRamData(0x20A, wave, 8192, 1);
        } else {
            std::printf("  Exe [w,ch%d,0x%x,0x%llx]\r\n", ch + 1, addr, static_cast<unsigned long long>(value));
            WriteChFPGAParam(ch, static_cast<uint16_t>(addr), &value, count);
        }
        return 1;
    }
    if (mystrcmp(f[0], "r")) {
        if (!HexFields(f, 3, v) || v[0] > 1 || v[2] < 1 || !InRegSpace(v[1], v[2])) {
            std::printf("err: %s\r\n", group);
            return 0;
        }
        const uint32_t addr = static_cast<uint32_t>(v[1]);
        const uint32_t count = static_cast<uint32_t>(v[2]);
        std::printf("  Exe [r,ch%d,0x%x,%d]", static_cast<int>(v[0]) + 1, addr, static_cast<int>(count));
        std::printf("\r\n  read out : ");
        for (uint32_t i = 0; i < count; ++i)
            std::printf("%02X,", ReadFPGAByte(static_cast<uint16_t>(addr + i)));
        std::printf("\r");
        return 1;
    }
    std::printf("err: %s\r\n", group);
    return 0;
}

// A word outside brackets, with surrounding blanks and line ends removed.
static int WordCommand(const char* text)
{
    char word[CMD_BUFF_SIZE];
    size_t n = 0;
    for (const char* p = text; *p && n + 1 < sizeof word; ++p)
        if (*p != ' ' && *p != '\r' && *p != '\n' && *p != '\t' && *p != '[' && *p != ']')
            word[n++] = *p;
    word[n] = '\0';
    if (n == 0)
        return 0;
    if (std::strcmp(word, "dfpga") == 0)
        SetFPGA_DEBUG(1);
    else if (std::strcmp(word, "ndfpga") == 0)
        SetFPGA_DEBUG(0);
    else if (std::strcmp(word, "e") == 0 || std::strcmp(word, "E") == 0)
        return -1;
    else
        std::printf("err:  %s\r\n", word);
    return 0;
}

static int AnalyseLine(char* cmd)
{
    const char* p = cmd;
    while (*p == ' ' || *p == '\r' || *p == '\n' || *p == '\t')
        ++p;
    if (*p == '\0') {
        std::printf("please input param:[w/r, ch, fpgaAddr(0x), byteNum, value/NULL] ...\r");
        return 0;
    }
    char* cur = cmd;
    char item[CMD_BUFF_SIZE];
    int count = 0;
    while (*cur) {
        if (ReadFifoOneCmd(&cur, item) == 1) {
            // A word directly before the group on the same item is executed
            // first; the group follows.
            char* open = std::strchr(item, '[');
            if (open && open != item) {
                char before[CMD_BUFF_SIZE];
                std::snprintf(before, sizeof before, "%.*s", static_cast<int>(open - item), item);
                if (WordCommand(before) < 0)
                    return -1;
            }
            std::printf("%-4d:", count++);
            char* group = open ? open : item;
            analysisCMD_New(&group);
        } else if (WordCommand(item) < 0) {
            return -1;
        }
    }
    return 0;
}

int analysis(char* cmd)
{
    const int r = AnalyseLine(cmd);
    // A script on a pipe sees each reply when it is given.
    std::fflush(stdout);
    return r;
}
