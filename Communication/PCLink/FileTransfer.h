// PC-link file transfer (command 13): a file announced by a command packet,
// sent in frames of at most 2 MiB, each announced by a data packet and
// checked by its CRC, and closed by a finishing packet; the instrument
// answers each with a packet of the same layout. By its name and medium a
// file becomes a channel's arbitrary wave (DDR and wave memory), the
// settings record (".set"), a file of the built-in library or of the USB
// disk, or an update package (".bin", verified before anything of it runs).
// The PC can also read the settings record back ("config"). An announcement
// the instrument cannot serve is refused in its answer (a medium that is not
// there: COMM_Err_Medium), and the packets of an accepted one go to the
// medium and name it announced. A wave is read by the file loader's header
// reader and CSV loader (BaseWave/ArbFile.h), fed from the receive buffer,
// and loads as the same file from storage.
//
// One CFileTransfer per PC-link transport, called by its CComm under
// param_mutex (but RunUnlocked, on the same thread without it). File names from the peer are plain names (no "/", no "..",
// nothing a shell interprets) before they reach a path; the built-in
// library only takes new files.
#pragma once

#include "Communication/PCLink/CFIFO.h"
#include "Communication/PCLink/PcLinkTypes.h"
#include "App/SysParam.h"
#include "BaseWave/ArbFile.h"
#include "Utility/UploadBudget.h"

#include <cstdint>
#include <string>

#define FILE_PKG_BASE_BYTES 12u
#define FILE_PKG_BYTES 128u            // base and packet; the rest is padding
#define FILE_FRAME_MAX 0x200000u        // largest data frame
#define FILE_FIFO_SIZE 0x400000u        // received data, per transport
#define FILE_NAME_BYTES 50
#define ARB_LIB_DIR "/home/ArbWaveLib/"
#define FILE_CONFIG_BYTES 1520u         // the settings record a "config" read returns

enum CMDFlags : uint32_t {
    CF_CMD = 0,
    CF_ASK = 1,
    CF_ANS = 2,
    CF_DATA = 16,
    CF_DATA_FIN = 32,
    CF_IO_READ = 256,
    CF_UNDEF_EER = 0xFFFFFFFFu,
};

enum FileMedium : uint8_t { FM_RAM = 0, FM_ROM = 1, FM_TF = 2, FM_UDISK = 3 };

#pragma pack(push, 1)
struct FilePkg_Base {
    uint16_t Header;
    uint16_t CMD;
    uint32_t DataLen;
    uint32_t DataECC;
};
struct FileParamsEx {
    uint8_t CH;
    uint8_t Mode;
    uint8_t Reserved[2];
};
struct FilePkg {
    uint32_t Flags;
    uint32_t Seq;
    int32_t Ack;
    uint32_t MsgDataLen;
    FileParamsEx Params;
    char FileName[FILE_NAME_BYTES];
    uint8_t Medium;
    uint8_t Reserved[45];
};
struct FilePkgComm {
    FilePkg_Base PkgBase;
    FilePkg PkgInfo;
};
#pragma pack(pop)
static_assert(sizeof(FilePkg_Base) == FILE_PKG_BASE_BYTES && sizeof(FilePkgComm) == FILE_PKG_BYTES,
              "file-transfer packets are wire images");

struct FileTransferInfo {
    uint32_t FileSize;
    uint32_t FrameTotal;
    int32_t FrameNum;
    uint32_t FrameBytes;
    uint32_t FrameRxBytes;
    uint32_t ECC;
    uint32_t ProcessedSize;
    uint32_t RxCnt;
    CH_ID ch;
    uint32_t IsMod;
    uint32_t ZipRemian;
    uint32_t ZipData;
    int16_t TempWave[8192];
};

class CFileTransfer {
public:
    // pkgSize: the answer packet's size (512 over USB, 128 over TCP).
    explicit CFileTransfer(uint32_t pkgSize);
    CFileTransfer(const CFileTransfer&) = delete;
    CFileTransfer& operator=(const CFileTransfer&) = delete;

    // A command-13 frame in state 0; returns the next PC-link state (0, or 3
    // while a data frame is incomplete).
    int FileTransferCMD(const CommSendFn& send, const uint8_t* buf, uint32_t len);
    // Data bytes in state 3; returns the next state.
    int FileTransfer(const CommSendFn& send, const uint8_t* buf, uint32_t len);
    // Bytes the current data frame still expects (state 3).
    uint32_t FrameRemain() const;
    // Bytes of a command-13 packet on this transport.
    uint32_t PacketBytes() const { return AskPkgSzie; }
    void AskFilseTransfer(const CommSendFn& send, const FilePkgComm& pkg, uint32_t flags, int32_t status);
    // The check value of a packet image of AskPkgSzie bytes.
    uint32_t PacketEcc(const uint8_t* pkg) const;
    // Ends any transfer (power-up, a transport's new client).
    void Reset();
    // An update package's check and installation read, hash and write files
    // of up to its cap: the finishing packet leaves them pending, and the
    // transport runs them once it released param_mutex (RunUnlocked, on its
    // own thread, before it takes the next frame), answering then.
    bool HasUnlockedWork() const { return UpdatePending; }
    void RunUnlocked(const CommSendFn& send);

private:
    int FilsedDataPreproccess(const CommSendFn& send, const uint8_t* buf, uint32_t len);
    void InitFilePkg(const uint8_t* buf);
    void InitFrameState(uint32_t frameBytes, uint32_t received, uint32_t ecc);
    void ClearTransferInfo();
    int AnnounceFile(const CommSendFn& send, uint32_t ecc);
    int DataPacket(const CommSendFn& send, const uint8_t* buf, uint32_t len, uint32_t ecc);
    int FinishFile(const CommSendFn& send);
    int ReadConfig(const CommSendFn& send, uint32_t ecc);
    void FrameToFile(const CommSendFn& send);
    void FrameToRam(const CommSendFn& send);
    void Answer(const CommSendFn& send, int32_t status) { AskFilseTransfer(send, CommPkg, CF_ANS, status); }
    // The frame's samples loaded; answered: its answer was sent before.
    int32_t WaveFrame(const CommSendFn& send, bool answered);
    // Past the header, plain samples cannot be refused.
    bool PlainSamplesAhead() const;
    // The wave's header read from the buffer by the file loader's reader
    // (ReadArbHead): 1 valid.
    int LoadArbHeadformFIFO(cstArbParam* p, bool isCsv);
    // One line from the buffer as the file loader reads a line (fgets: up
    // to size - 1 bytes, through the first LF); its length.
    int ReadFifoLine(char* line, int size);
    int32_t FinishWave();
    void FinishUpdate(const CommSendFn& send, uint32_t ans);
    // Removes the received file of a transfer that did not finish.
    void DropReceived();

    FilePkgComm CommPkg;
    const uint32_t AskPkgSzie;
    cstArbParam ArbHeadParam;
    FileTransferInfo TransferInfo;
    CFIFO Fifo;
    bool Active = false;     // a file was announced and accepted
    uint8_t TransferMedium = FM_RAM;       // where, as announced
    char TransferName[FILE_NAME_BYTES] = {};  // its name, as announced
    bool IsSet = false;      // the file is a settings image
    bool IsUpdate = false;   // the file is an update package
    bool IsWave = false;     // the file is an arbitrary wave for RAM
    bool FileStarted = false;  // the received file of a file medium is open for appending
    bool Stored = false;     // the received file took its target's place
    bool Overrun = false;    // the frame went beyond the announced file
    uint32_t FrameTaken = 0; // file bytes of the current frame in the buffer
    int Mode = 0;            // the current frame is taken, a repeat or after a gap
    bool WaveStarted = false;  // the wave's header was read, the DDR memory opened
    bool WaveDone = false;   // every point of the wave was loaded
    int WaveLeft = 0;        // points still owed
    bool WaveFailed = false; // the wave's data was refused
    ArbCsvLoad Csv;          // the CSV wave being loaded
    std::string RxDir, RxPath;  // the received (temporary) file while it is unfinished, and its medium
    UploadReservation Budget;   // a library upload's share, from its announcement to its end
    bool UpdatePending = false;  // a finished update package waits for RunUnlocked
    uint32_t UpdateAns = 0;      // the flags its answer carries
};

// A plain file name of the peer: NUL-terminated within its field, not empty,
// no "..", only letters, digits and "._-+" (nothing a shell or a path
// interprets).
bool FileNameIsPlain(const char* name, size_t field);
// The directory of a medium ("" for RAM), or nullptr for an unknown one.
const char* GetSaveDir(uint8_t medium);
