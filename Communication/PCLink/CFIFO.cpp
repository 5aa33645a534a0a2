// CFIFO (see CFIFO.h).
#include "Communication/PCLink/CFIFO.h"

#include <cstring>

// Builds a byte ring on the plain FIFO's counters and adds the operations that work on its array
// directly. An index is a counter masked to the array, so a block can lie in two pieces, one at
// the end and one at the start. Peek and PeekRun hand out bytes without consuming them, so Skip
// has to follow.
#define FIFO_RUN_SPARE 0x10000u  // room after the array for PeekRun

// The array is held as 16-bit elements: aligned for samples used in place.
static uint8_t* NewArray(uint32_t size)
{
    return reinterpret_cast<uint8_t*>(new uint16_t[(size + FIFO_RUN_SPARE) / 2]());
}

CFIFO::CFIFO(uint32_t size) : f_{0, size, size - 1, NewArray(size), 0, 0, 0} {}

CFIFO::~CFIFO() { delete[] reinterpret_cast<uint16_t*>(f_.buff); }

void CFIFO::Init()
{
    f_.Timer = 0;
    f_.IRead = 0;
    f_.IWrite = 0;
}

void CFIFO::Clear() { FifoClear(&f_); }

uint32_t CFIFO::Fill(uint8_t byte, uint32_t n)
{
    if (Blank() < n)
        return 0;
    const uint32_t pos = IndexWrite();
    // With Size 16, write index 12 and n 6, 4 bytes go to the end and 2 to the start.
    const uint32_t first = n < f_.Size - pos ? n : f_.Size - pos;
    std::memset(f_.buff + pos, byte, first);
    std::memset(f_.buff, byte, n - first);
    f_.IWrite += n;
    return n;
}

int CFIFO::ReadLine(char* out, int size)
{
    int n = 0;
    if (size <= 0)
        return 0;
    while (!IsEmpty()) {
        const uint8_t c = ReadByte();
        if (size - n < 2)
            break;  // no room: the byte is dropped
        if (c == 0)
            break;
        if (c == '\r' || c == '\n') {
            if (!IsEmpty() && (CurByte() == '\r' || CurByte() == '\n'))
                ReadByte();
            break;
        }
        out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
    return n;
}

const uint8_t* CFIFO::Peek(uint32_t* n) const
{
    const uint32_t pos = IndexRead();
    const uint32_t held = Remain();
    *n = held < f_.Size - pos ? held : f_.Size - pos;
    return f_.buff + pos;
}

uint8_t* CFIFO::PeekRun(uint32_t n)
{
    if (n > Remain())
        return nullptr;
    const uint32_t pos = IndexRead();
    if (n > f_.Size - pos) {
        // With Size 16, read index 12 and n 6, over is 2: bytes 0 and 1 are repeated at 16 and 17.
        const uint32_t over = n - (f_.Size - pos);
        if (over > FIFO_RUN_SPARE)
            return nullptr;
        std::memcpy(f_.buff + f_.Size, f_.buff, over);
    }
    return f_.buff + pos;
}

void CFIFO::AlignRead()
{
    const uint32_t pos = IndexRead();
    if (!(pos & 1u))
        return;
    const uint32_t n = Remain();
    const uint32_t first = n < f_.Size - pos ? n : f_.Size - pos;
    std::memmove(f_.buff + pos - 1, f_.buff + pos, first);
    if (n > first) {
        // The byte at the start crosses to the last place first, because the memmove below
        // overwrites it.
        f_.buff[f_.Size - 1] = f_.buff[0];
        std::memmove(f_.buff, f_.buff + 1, n - first - 1);
    }
    // Both counters step back together, so the number of held bytes stays the same.
    --f_.IRead;
    --f_.IWrite;
}

uint8_t CFIFO::CurByte() const { return IsEmpty() ? 0 : f_.buff[f_.IRead & f_.mask]; }

uint8_t CFIFO::ReadByte() { return IsEmpty() ? 0 : f_.buff[f_.IRead++ & f_.mask]; }
