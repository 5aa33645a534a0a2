// CComm: the PC-link protocol, one object per transport (USB, TCP).
//
// Each frame is decoded and answered here: key presses and key locks,
// register and parameter writes and reads (the remote parameter table of
// RemoteDispatch.h, as SCPI applies it, plus a few calibration addresses),
// the calibration file and steps, screen capture, and the file transfer of
// FileTransfer.h. The transport reads its bytes, asks WantBytes how many
// make the next frame, and calls CommandAnalysis with those under
// param_mutex, then RunUnlocked without it; replies go out through the
// transport's send callback, FrameSize bytes each.
//
// States: commands (0), calibration-file bytes (1), file-transfer data (3).
// A non-command state ends when a frame arrives more than
// COMM_IDLE_MS after the last command frame. Every frame re-arms a timed key
// lock for another COMM_IDLE_MS.
#pragma once

#include "Communication/PCLink/FileTransfer.h"
#include "Communication/PCLink/PcLinkTypes.h"

#include <cstdint>

#define COMM_IDLE_MS 5000u
// The screen capture: a BMP header and 480 x 272 pixels of 3 bytes, or the
// run-length form of at most 4 bytes a pixel.
#define COMM_SCREEN_BYTES (54u + 480u * 272u * 4u)

class CComm {
public:
    // frameSize: bytes of each reply (512 USB, 64 TCP); pkgSize: bytes of a
    // file-transfer packet (512 USB, 128 TCP).
    CComm(uint32_t frameSize, uint32_t pkgSize);
    CComm(const CComm&) = delete;
    CComm& operator=(const CComm&) = delete;

    // Handles one frame (the caller holds param_mutex). 1, or for a screen
    // capture 1 when the image went out in full, else 0.
    int CommandAnalysis(COMM_Type type, const CommSendFn& send, const uint8_t* buf, uint32_t len);
    // How many bytes of the stream make the next frame, given the n bytes
    // received so far (p): a command frame of COMM_FRAME_BYTES (a
    // file-transfer packet of its packet size), *whole set: wait for all of
    // them; or in a data state at most what the file or frame still expects,
    // *whole cleared: hand over what there is. 0 when more bytes are needed
    // to tell.
    uint32_t WantBytes(const uint8_t* p, uint32_t n, bool* whole) const;
    // The bytes of the command frame (or file-transfer packet) that the n
    // bytes at p begin, as a new peer's first frame is framed; 0 when more
    // bytes are needed to tell.
    uint32_t CommandBytes(const uint8_t* p, uint32_t n) const;
    // Back to commands, no transfer pending (a transport's new peer).
    void Reset();
    // Work a frame left for after param_mutex (an update package's check and
    // installation): once HasUnlockedWork, the transport releases the lock,
    // calls RunUnlocked on its own thread and only then takes the next frame.
    bool HasUnlockedWork() const { return RTxFile.HasUnlockedWork(); }
    void RunUnlocked(const CommSendFn& send) { RTxFile.RunUnlocked(send); }

    int SetFPGA_Param(int ch, uint16_t addr, const uint8_t* value);
    int SetFPGA_ParamuChar(int ch, uint16_t addr, uint8_t value);
    int SetFPGA_ParamNum(int ch, uint16_t addr, double value);
    int SetFPGADirect() { return 1; }
    int GetFPGA_Param(int ch, uint16_t addr, uint8_t* out8);

    enumCommStatus State() const { return CommStatus; }
    // Whether a parameter was read since the last call. Its transport then
    // sends the replies once the remote changes accepted before are applied
    // (RemoteChangesApplied, after param_mutex is released).
    bool TakeParamRead()
    {
        const bool r = ParamRead;
        ParamRead = false;
        return r;
    }
    Cal_Status CalState() const { return CalStatus; }

private:
    void CommAsk(const CommSendFn& send, int16_t status);
    void CommAskFile(const CommSendFn& send, int16_t status);
    void CommAskData(const CommSendFn& send, int16_t status, const void* data, uint32_t len);
    void AnalysisCalFile(const CommSendFn& send, const uint8_t* buf, uint32_t len);
    int SendScreen(const CommSendFn& send);
    void KeyCommand(const CommSendFn& send);
    void WriteParam(const CommSendFn& send, CH_ID ch);
    void ReadParam(const CommSendFn& send, CH_ID ch);
    int SyncStep(CH_ID ch, int step);
    void SelectAndEnable(CH_ID ch);

    const uint32_t FrameSize;
    enumCommStatus CommStatus = CS_CommandAnalysis;
    Cal_Status CalStatus = Cal_DC;
    COMM_Head_CMD CMD{};
    CFileTransfer RTxFile;
    uint32_t IdleTime = 0;
    uint32_t ErrCnt = 0;
    uint32_t CalRxBytes = 0;  // calibration-file bytes taken so far
    bool ParamRead = false;   // a READ_PARAM was answered
};

// Power-up state of what the PC link shares: the remembered calibration
// attenuation and amplitude.
void PcLinkReset();
