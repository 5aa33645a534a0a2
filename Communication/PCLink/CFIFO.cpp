// CFIFO (see CFIFO.h).
#include "Communication/PCLink/CFIFO.h"

#include <cstring>

CFIFO::CFIFO(uint32_t size) : f_{0, size, size - 1, new uint8_t[size](), 0, 0, 0} {}

CFIFO::~CFIFO() { delete[] f_.buff; }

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

uint8_t CFIFO::CurByte() const { return IsEmpty() ? 0 : f_.buff[f_.IRead & f_.mask]; }

uint8_t CFIFO::ReadByte() { return IsEmpty() ? 0 : f_.buff[f_.IRead++ & f_.mask]; }
