// CFIFO: the byte ring buffer of the PC-link file transfer.
//
// The class form of the plain FIFO of App/Fifo.h, with the same rules: a
// power-of-two buffer addressed through free-running read and write
// counters, block copies of at most two memcpy each (the plain FIFO's own
// block functions do the copies). Received file data is written into it
// frame by frame and read back as header lines and sample blocks; the
// settings read assembles its reply in it. The array is 16-bit aligned and
// has spare room after its end, so that a run of samples crossing the end
// can be used in place (PeekRun). Not locked: one transfer owns it, used by
// one transport thread at a time under param_mutex.
#pragma once

#include "App/Fifo.h"

#include <cstdint>

class CFIFO {
public:
    // size must be a power of two.
    explicit CFIFO(uint32_t size);
    ~CFIFO();
    CFIFO(const CFIFO&) = delete;
    CFIFO& operator=(const CFIFO&) = delete;

    void Init();   // counters 0
    void Clear();  // counters 0 and the buffer zeroed
    bool IsEmpty() const { return f_.IRead >= f_.IWrite; }
    uint32_t Blank() const { return FifoBlank(&f_); }
    uint32_t Remain() const { return FifoRemain(&f_); }
    uint32_t IndexWrite() const { return f_.IWrite & f_.mask; }
    uint32_t IndexRead() const { return f_.IRead & f_.mask; }
    uint32_t Size() const { return f_.Size; }
    // n, or 0 (nothing done) when n bytes do not fit / are not held.
    uint32_t Write(const void* src, uint32_t n) { return FifoMemWrite(&f_, src, n); }
    uint32_t Fill(uint8_t byte, uint32_t n);
    uint32_t Read(void* dst, uint32_t n) { return FifoMemRead(&f_, dst, n); }
    // The held bytes from the read position on, as far as they run without
    // crossing the end of the array (their count in *n), to be used in place
    // and then dropped by Skip.
    const uint8_t* Peek(uint32_t* n) const;
    // The next n held bytes as one run in place: a part past the end of the
    // array is copied after it when no longer than the spare room there.
    // nullptr when n bytes are not held or do not fit. Dropped by Skip.
    uint8_t* PeekRun(uint32_t n);
    void Skip(uint32_t n) { f_.IRead += n < Remain() ? n : Remain(); }
    // Moves the held bytes one place back when the read position is odd, so
    // that the 16-bit samples from there on lie aligned.
    void AlignRead();
    // One text line into out (NUL-terminated, at most size - 1 characters):
    // ends at a NUL, or at CR or LF (with one following CR or LF); when the
    // room runs out the byte taken then is dropped. Returns the length.
    int ReadLine(char* out, int size);
    // Takes back the last n bytes written (a refused frame's).
    void Unwrite(uint32_t n) { f_.IWrite -= n < Remain() ? n : Remain(); }
    // The next byte without / with consuming it; 0 on an empty buffer (which
    // then stays as it is).
    uint8_t CurByte() const;
    uint8_t ReadByte();
    // The buffer from its start (the settings read sends it in one call).
    const uint8_t* Data() const { return f_.buff; }

private:
    FIFO f_;
};
