// Byte FIFO with free-running counters, and the bracket-command reader.
//
// Bracket text ("[KEY:value,value]") is the format of the calibration file,
// the hardware-limit files and the debug console. ReadFifoOneCmd takes the
// next complete group from a text, LoadCMd splits it into fields, mystrcmp
// compares keys without regard to case.
#pragma once

#include <cstdint>

struct FIFO {
    int16_t valid;
    const uint32_t Size;  // power of two
    const uint32_t mask;
    uint8_t* const buff;
    uint32_t Timer;
    uint32_t IRead;
    uint32_t IWrite;
};

#define USB_RX_FIFO_SIZE 0x200000u
#define USART_TX_FIFO_SIZE 0x10000u
#define CMD_BUFF_SIZE 128  // buffer every caller of ReadFifoOneCmd passes

extern FIFO USBRxFiFo;
extern FIFO FifoUsartTx;

// Bracket reader. str must hold CMD_BUFF_SIZE bytes; a group that does not
// fit is refused with -1 (the cursor stands after the consumed bytes).
int ReadFifoOneCmd(char** cmd, char* str);
// Next complete group of a whole text: 1 a group in str, 0 the end of the
// text, -1 a malformed or cut-off group (a "]" before "[", a "[" inside a
// group, a group too long or ending with the text). Text between groups is
// skipped however long it is.
int ReadTextGroup(char** cmd, char* str);
int LoadCMd(char* cmdstr, const char* Split, char** outcmdParm, int cmdmaxline);
int mystrcmp(const char* s1, const char* s2);
char toLower(char c);
int mystrstr(const char* s1, const char* s2);

void FifoClear(FIFO* fifo);
// Power-up state of the shared FIFOs: both empty.
void FifoReset();
uint32_t FifoBlank(const FIFO* fifo);
uint32_t FifoRemain(const FIFO* fifo);
int WriteFifoByte(FIFO* fifo, uint8_t c);
int WriteFifoStr(FIFO* fifo, const char* str);  // 1 all written, 0 truncated (full)
int WriteFifoOneChar(FIFO* fifo, uint8_t c);
uint8_t ReadFifoByte(FIFO* fifo);
uint8_t FifoReadChar(FIFO* fifo);
uint8_t FifoReadByte(FIFO* fifo);
uint8_t FifoCurByte(const FIFO* fifo);
uint32_t FifoMemWrite(FIFO* fifo, const void* src, uint32_t size);
uint32_t FifoMemRead(FIFO* fifo, void* dst, uint32_t size);
int FifoReadLine(FIFO* fifo, char* out, int size);
int FifoIsvalid(FIFO* fifo);
void SetFifovalid(FIFO* fifo, int16_t valid);
void FifoCopy(const FIFO* fifo, char* str, uint32_t start, uint32_t end);
void FifoCopyErase(FIFO* fifo, char* str, uint32_t start, uint32_t end);
void FifoErase(FIFO* fifo, uint32_t start, uint32_t end);
int FindEnterOrWrap(const char* str);

uint8_t ReadFifoUsartTx();
int FifoUsartTxIsEmpty();
int WriteFifoUsartTx(uint8_t c);
int UsartSendStr(const char* str);
int UsartPrintf1(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
