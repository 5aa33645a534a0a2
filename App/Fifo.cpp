// Byte FIFO and bracket-command reader.
#include "App/Fifo.h"

#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Ring buffers for USB input and serial output, together with a parser that cuts bracketed command
// text into groups and fields. IRead and IWrite run on freely and are masked only on access, so
// their difference is the fill level even after the counters wrap. Some readers do not test the
// level and can push IRead past IWrite; the level checks then report neither data nor room. For
// text, ReadFifoOneCmd isolates one group and LoadCMd splits such a group in place.
static uint8_t USBRxBuff[USB_RX_FIFO_SIZE];
static uint8_t UsartTxBuff[USART_TX_FIFO_SIZE];

// The mask is the size minus 1, which works only for a power of two. With 8 slots, counter 13
// lands in slot 13 & 7 = 5.
FIFO USBRxFiFo = {0, USB_RX_FIFO_SIZE, USB_RX_FIFO_SIZE - 1, USBRxBuff, 0, 0, 0};
FIFO FifoUsartTx = {0, USART_TX_FIFO_SIZE, USART_TX_FIFO_SIZE - 1, UsartTxBuff, 0, 0, 0};

// Returns 1 for a complete group, along with any text before it, and -1 for anything else. From
// "e[r,0,10,4]x" the first call takes "e[r,0,10,4]" and the next gives "x" with -1. str must hold
// CMD_BUFF_SIZE bytes.
int ReadFifoOneCmd(char** cmd, char* str)
{
    char* p = *cmd;
    int n = 0;
    // Stores one byte, keeping room for the terminator.
    auto put = [&](char c) {
        if (n >= CMD_BUFF_SIZE - 1)
            return false;
        str[n++] = c;
        return true;
    };
    int result = -1;
    bool open = false;
    while (*p) {
        char c = *p++;
        if (!put(c))
            break;
        if (!open) {
            if (c == ']')
                break;
            if (c == '[')
                open = true;
        } else {
            // Groups do not nest, so a second '[' ends the item as invalid.
            if (c == '[')
                break;
            if (c == ']') {
                result = 1;
                break;
            }
        }
    }
    str[n] = '\0';
    *cmd = p;
    return result;
}

int ReadTextGroup(char** cmd, char* str)
{
    for (;;) {
        if (ReadFifoOneCmd(cmd, str) == 1)
            return 1;
        // A bracket in a failed item means a broken or overlong group, as opposed to mere text,
        // which is skipped.
        if (std::strpbrk(str, "[]"))
            return -1;
        if (**cmd == '\0')
            return 0;
        // text between groups filled the buffer: read on
    }
}

int LoadCMd(char* cmdstr, const char* Split, char** outcmdParm, int cmdmaxline)
{
    // Fields the group does not supply point here, so callers can read all entries untested, but
    // must not write through them.
    static char empty[1] = {0};
    for (int k = 0; k < cmdmaxline; ++k)
        outcmdParm[k] = empty;
    char* p = std::strchr(cmdstr, '[');
    if (!p)
        return 0;
    ++p;
    int i = 0;
    bool started = false;
    for (; *p; ++p) {
        if (i >= cmdmaxline)
            return 0;
        char c = *p;
        if (c == ']') {
            // Needs at least one separator and a last field that is not empty: "[w,0,20]" arrives
            // with i = 2 and returns 1, while "[w]" and "[w,]" return 0.
            if (i > 0) {
                *p = '\0';
                return started ? 1 : 0;
            }
            return 0;
        }
        if (std::strchr(Split, c)) {
            if (!started)
                return 0;
            *p = '\0';
            ++i;
            started = false;
            continue;
        }
        // Blanks before a field are skipped; a blank inside one ends it, so "1 2" reads as "1".
        if (c == ' ') {
            *p = '\0';
            continue;
        }
        if (!started) {
            outcmdParm[i] = p;
            started = true;
        }
    }
    return 0;
}

char toLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns 1 for equal, the reverse of strcmp, and ignores ASCII case. A shorter s2 stops the loop
// at its terminator.
int mystrcmp(const char* s1, const char* s2)
{
    for (; *s1; ++s1, ++s2)
        if (toLower(*s1) != toLower(*s2))
            return 0;
    return *s2 == '\0' ? 1 : 0;
}

int mystrstr(const char* s1, const char* s2)
{
    return std::strstr(s1, s2) ? 1 : 0;
}

void FifoClear(FIFO* fifo)
{
    fifo->valid = 0;
    fifo->Timer = 0;
    fifo->IRead = 0;
    fifo->IWrite = 0;
    std::memset(fifo->buff, 0, fifo->Size);
}

uint32_t FifoRemain(const FIFO* fifo)
{
    // Unsigned subtraction survives the wrap: IWrite 2 and IRead 0xFFFFFFFE give 4.
    const uint32_t used = fifo->IWrite - fifo->IRead;
    return used > fifo->Size ? 0 : used;  // a read counter ahead of the write one
}

void FifoReset()
{
    FifoClear(&USBRxFiFo);
    FifoClear(&FifoUsartTx);
}
KRV_POWER_UP_RESET(Core, FifoReset);

uint32_t FifoBlank(const FIFO* fifo)
{
    const uint32_t used = fifo->IWrite - fifo->IRead;
    return used > fifo->Size ? 0 : fifo->Size - used;
}

static bool IsFull(const FIFO* fifo)
{
    return fifo->IWrite - fifo->IRead >= fifo->Size;
}

static bool IsEmpty(const FIFO* fifo)
{
    return static_cast<int32_t>(fifo->IWrite - fifo->IRead) <= 0;
}

int WriteFifoByte(FIFO* fifo, uint8_t c)
{
    // Stamped even when the byte is then dropped for lack of room.
    fifo->Timer = GetTimems();
    if (IsFull(fifo))
        return 0;
    fifo->buff[fifo->IWrite & fifo->mask] = c;
    fifo->IWrite++;
    return 1;
}

int WriteFifoStr(FIFO* fifo, const char* str)
{
    fifo->Timer = GetTimems();
    // Bytes stored before the FIFO fills stay queued, so 0 can mean a partly written string.
    for (; *str; ++str)
        if (!WriteFifoByte(fifo, static_cast<uint8_t>(*str)))
            return 0;
    return 1;
}

int WriteFifoOneChar(FIFO* fifo, uint8_t c)
{
    if (c == '\r' || c == '\n')
        fifo->valid = 1;
    return WriteFifoByte(fifo, c);
}

uint8_t ReadFifoByte(FIFO* fifo)
{
    // 0 can also be a stored byte, so binary readers need their own empty test.
    if (IsEmpty(fifo))
        return 0;
    return fifo->buff[fifo->IRead++ & fifo->mask];
}

uint8_t FifoReadChar(FIFO* fifo)
{
    return ReadFifoByte(fifo);
}

uint8_t FifoReadByte(FIFO* fifo)
{
    // Callers must check the level first; on an empty FIFO this returns an old byte and still
    // advances IRead.
    return fifo->buff[fifo->IRead++ & fifo->mask];
}

uint8_t FifoCurByte(const FIFO* fifo)
{
    return fifo->buff[fifo->IRead & fifo->mask];
}

uint32_t FifoMemWrite(FIFO* fifo, const void* src, uint32_t size)
{
    if (FifoBlank(fifo) < size)
        return 0;
    const uint8_t* s = static_cast<const uint8_t*>(src);
    const uint32_t pos = fifo->IWrite & fifo->mask;
    // Splits the copy at the buffer's end. With Size 8, pos 6 and 5 bytes, 2 go to the end and 3
    // to the start.
    const uint32_t first = size < fifo->Size - pos ? size : fifo->Size - pos;
    std::memcpy(fifo->buff + pos, s, first);
    std::memcpy(fifo->buff, s + first, size - first);
    fifo->IWrite += size;
    return size;
}

uint32_t FifoMemRead(FIFO* fifo, void* dst, uint32_t size)
{
    if (FifoRemain(fifo) < size)
        return 0;
    uint8_t* d = static_cast<uint8_t*>(dst);
    const uint32_t pos = fifo->IRead & fifo->mask;
    const uint32_t first = size < fifo->Size - pos ? size : fifo->Size - pos;
    std::memcpy(d, fifo->buff + pos, first);
    std::memcpy(d + first, fifo->buff, size - first);
    fifo->IRead += size;
    return size;
}

int FifoReadLine(FIFO* fifo, char* out, int size)
{
    int n = 0;
    if (size <= 0)
        return 0;
    while (n < size - 1 && !IsEmpty(fifo)) {
        uint8_t c = FifoCurByte(fifo);
        // A zero byte ends the line and stays in the FIFO.
        if (c == 0)
            break;
        if (c == '\r' || c == '\n') {
            fifo->IRead++;
            // Two line-end bytes in a row count as one, so CR LF yields no extra empty line.
            if (!IsEmpty(fifo)) {
                uint8_t d = FifoCurByte(fifo);
                if (d == '\r' || d == '\n')
                    fifo->IRead++;
            }
            break;
        }
        out[n++] = static_cast<char>(c);
        fifo->IRead++;
    }
    out[n] = '\0';
    return n;
}

int FifoIsvalid(FIFO* fifo)
{
    // An empty FIFO cannot hold a line, so the flag falls once everything is read.
    if (IsEmpty(fifo))
        fifo->valid = 0;
    return fifo->valid;
}

void SetFifovalid(FIFO* fifo, int16_t valid)
{
    fifo->valid = valid;
}

void FifoCopy(const FIFO* fifo, char* str, uint32_t start, uint32_t end)
{
    int n = 0;
    // The range includes end, and counters before IRead are skipped: start 3, end 6 and IRead 5
    // copy bytes 5 and 6. str needs room for the terminator too.
    for (uint32_t i = start; static_cast<int32_t>(end - i) >= 0; ++i) {
        if (static_cast<int32_t>(i - fifo->IRead) >= 0)
            str[n++] = static_cast<char>(fifo->buff[i & fifo->mask]);
    }
    str[n] = '\0';
}

void FifoErase(FIFO* fifo, uint32_t, uint32_t end)
{
    // Starts at IRead whatever start was passed, so unread bytes before the range go as well.
    for (uint32_t i = fifo->IRead; static_cast<int32_t>(end - i) >= 0; ++i)
        fifo->buff[i & fifo->mask] = 0;
    fifo->IRead = end + 1;
}

void FifoCopyErase(FIFO* fifo, char* str, uint32_t start, uint32_t end)
{
    // The copy must come first, because erasing zeroes the bytes.
    FifoCopy(fifo, str, start, end);
    FifoErase(fifo, start, end);
}

int FindEnterOrWrap(const char* str)
{
    return std::strpbrk(str, "\r\n") ? 1 : 0;
}

uint8_t ReadFifoUsartTx() { return ReadFifoByte(&FifoUsartTx); }
int FifoUsartTxIsEmpty() { return IsEmpty(&FifoUsartTx) ? 1 : 0; }
int WriteFifoUsartTx(uint8_t c) { return WriteFifoByte(&FifoUsartTx, c); }
int UsartSendStr(const char* str) { return WriteFifoStr(&FifoUsartTx, str); }

int UsartPrintf1(const char* fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    // Longer output is cut to 511 characters.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return UsartSendStr(buf);
}
