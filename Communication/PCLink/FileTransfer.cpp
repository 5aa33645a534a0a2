// CFileTransfer (see FileTransfer.h).
//
// The stream of a data frame is the frame's bytes right after its data
// packet; the transport hands them over in pieces of any size
// (FrameRemain tells it how many still belong to the frame). The running
// check value folds every second byte of the frame counted from the frame's
// start, so it does not depend on how the pieces were cut. A frame that
// repeats the last one taken, or that leaves a gap, is passed over to its
// end and answered then (0 and -89), so the stream stays in step.
#include "Communication/PCLink/FileTransfer.h"

#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/Services.h"
#include "App/SysParam.h"
#include "common/Crc.h"
#include "platform/BoardFs.h"
#include "Utility/SystemPrintf.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#define UPDATE_RX_DIR "/MyTemp/"

// What a data frame's bytes are for.
enum FrameMode { kFrameTake, kFrameRepeat, kFrameGap };

bool FileNameIsPlain(const char* name, size_t field)
{
    const size_t n = strnlen(name, field);
    if (n == 0 || n == field || std::strstr(name, ".."))
        return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c) && c != '.' && c != '_' && c != '-' && c != '+')
            return false;
    }
    return true;
}

const char* GetSaveDir(uint8_t medium)
{
    switch (medium) {
    case FM_RAM: return "";
    case FM_ROM: return ARB_LIB_DIR;
    case FM_TF:
    case FM_UDISK: return DIR_EXTERNAL;
    default: return nullptr;
    }
}

CFileTransfer::CFileTransfer(uint32_t pkgSize) : AskPkgSzie(pkgSize), Fifo(FILE_FIFO_SIZE)
{
    std::memset(&CommPkg, 0, sizeof CommPkg);
    ClearTransferInfo();
}

void CFileTransfer::Reset()
{
    std::memset(&CommPkg, 0, sizeof CommPkg);
    ClearTransferInfo();
    Fifo.Init();
    Active = IsSet = IsUpdate = IsWave = false;
}

void CFileTransfer::ClearTransferInfo()
{
    std::memset(&TransferInfo, 0, sizeof TransferInfo);
    Mode = kFrameTake;
    FileStarted = false;
}

void CFileTransfer::InitFilePkg(const uint8_t* buf) { std::memcpy(&CommPkg, buf, sizeof CommPkg); }

void CFileTransfer::InitFrameState(uint32_t frameBytes, uint32_t received, uint32_t ecc)
{
    TransferInfo.FrameBytes = frameBytes;
    TransferInfo.FrameRxBytes = received;
    TransferInfo.ECC = ecc;
}

uint32_t CFileTransfer::PacketEcc(const uint8_t* pkg) const
{
    return static_cast<uint32_t>(CalcEcc(pkg, FILE_PKG_BASE_BYTES, AskPkgSzie - FILE_PKG_BASE_BYTES, nullptr, 0));
}

uint32_t CFileTransfer::FrameRemain() const
{
    return TransferInfo.FrameBytes - TransferInfo.FrameRxBytes;
}

void CFileTransfer::AskFilseTransfer(const CommSendFn& send, const FilePkgComm& pkg, uint32_t flags, int32_t status)
{
    uint8_t out[COMM_FRAME_BYTES] = {};
    FilePkgComm a = pkg;
    a.PkgInfo.Flags = flags;
    a.PkgInfo.Ack = status;
    std::memcpy(out, &a, sizeof a);
    a.PkgBase.DataECC = PacketEcc(out);
    std::memcpy(out, &a, sizeof a);
    send(out, AskPkgSzie);
}

static bool NameHas(const FilePkg& p, const char* what) { return std::strstr(p.FileName, what) != nullptr; }

int CFileTransfer::FileTransferCMD(const CommSendFn& send, const uint8_t* buf, uint32_t len)
{
    uint8_t pkt[COMM_FRAME_BYTES] = {};
    std::memcpy(pkt, buf, len < AskPkgSzie ? len : AskPkgSzie);
    const uint32_t ecc = PacketEcc(pkt);
    InitFilePkg(pkt);
    FilePkg& info = CommPkg.PkgInfo;
    if (!FileNameIsPlain(info.FileName, sizeof info.FileName)) {
        std::printf("[usb-WARN]:file name refused\r\n");
        info.FileName[sizeof info.FileName - 1] = '\0';
        Answer(send, COMM_Err);
        return CS_CommandAnalysis;
    }
    const uint32_t flags = info.Flags;
    if (flags & CF_IO_READ)
        return ReadConfig(send, ecc);
    switch (flags) {
    case CF_CMD:
    case CF_ASK:
        return AnnounceFile(send, ecc);
    case CF_DATA:
    case CF_DATA | CF_ASK:
        return DataPacket(send, buf, len, ecc);
    case CF_DATA_FIN | CF_ASK:
        return FinishFile(send);
    default:
        Answer(send, COMM_Err);
        return CS_CommandAnalysis;
    }
}

int CFileTransfer::ReadConfig(const CommSendFn& send, uint32_t ecc)
{
    FilePkg& info = CommPkg.PkgInfo;
    const uint32_t ans = (info.Flags & ~(CF_ASK | CF_ANS)) | CF_ANS;
    if (CommPkg.PkgBase.DataECC != ecc) {
        AskFilseTransfer(send, CommPkg, ans, COMM_Err_ECC);
        return CS_CommandAnalysis;
    }
    if (!NameHas(info, "config"))
        return CS_CommandAnalysis;
    switch (info.Flags & ~CF_IO_READ) {
    case CF_CMD:
    case CF_ASK:
        ClearTransferInfo();
        std::memset(info.FileName, 0, sizeof info.FileName);
        std::snprintf(info.FileName, sizeof info.FileName, "config.set");
        info.MsgDataLen = TransferInfo.FileSize = FILE_CONFIG_BYTES;
        AskFilseTransfer(send, CommPkg, ans, COMM_OK);
        break;
    case CF_DATA_FIN | CF_ASK:
        AskFilseTransfer(send, CommPkg, ans, COMM_OK);
        break;
    case CF_DATA | CF_ASK: {
        if (info.MsgDataLen > FILE_FRAME_MAX) {
            AskFilseTransfer(send, CommPkg, ans, COMM_Err_NotEnoughMem);
            break;
        }
        Fifo.Clear();
        FilePkgComm r = CommPkg;
        r.PkgInfo.Flags = ans;
        r.PkgInfo.Ack = COMM_OK;
        r.PkgInfo.MsgDataLen = FILE_CONFIG_BYTES;
        MakeRunParmHead(&SysRunParam);
        Fifo.Write(&r, sizeof r);
        Fifo.Fill(0, AskPkgSzie - sizeof r);
        Fifo.Write(&SysRunParam, sizeof SysRunParam);
        static_assert(sizeof(Sys_Param) == FILE_CONFIG_BYTES, "the config read returns the record");
        const uint32_t total = Fifo.Remain();
        r.PkgBase.DataECC = static_cast<uint32_t>(
            CalcEcc(Fifo.Data(), FILE_PKG_BASE_BYTES, total - FILE_PKG_BASE_BYTES, nullptr, 0));
        uint8_t* head = const_cast<uint8_t*>(Fifo.Data());
        std::memcpy(head, &r, sizeof r.PkgBase);
        send(Fifo.Data(), total);
        Fifo.Init();
        break;
    }
    default:
        AskFilseTransfer(send, CommPkg, ans, COMM_Err);
        break;
    }
    return CS_CommandAnalysis;
}

// The received file of a file medium: DIR + name + "T" (an update package:
// in UPDATE_RX_DIR); empty when the directory is not usable.
static std::string ReceivedPath(const FilePkg& p, bool update)
{
    if (update)
        return std::string(UPDATE_RX_DIR) + p.FileName + "T";
    const char* dir = GetSaveDir(p.Medium);
    if (!dir || !dir[0] || BoardAccess(dir, F_OK) != 0)
        return "";
    return std::string(dir) + p.FileName + "T";
}

static std::string TargetPath(const FilePkg& p)
{
    const char* dir = GetSaveDir(p.Medium);
    return dir ? std::string(dir) + p.FileName : std::string();
}

int CFileTransfer::AnnounceFile(const CommSendFn& send, uint32_t ecc)
{
    FilePkg& info = CommPkg.PkgInfo;
    ClearTransferInfo();
    Fifo.Init();
    Active = IsSet = IsUpdate = IsWave = false;
    TransferInfo.ECC = ecc;
    TransferInfo.FileSize = info.MsgDataLen;
    if (NameHas(info, ".bin")) {
        IsUpdate = true;
        info.Medium = FM_ROM;
        BoardRemove(ReceivedPath(info, true).c_str());
    } else if (info.Medium == FM_RAM) {
        if (NameHas(info, ".bsv") || NameHas(info, ".csv")) {
            if (info.Params.CH > 1) {
                Answer(send, COMM_Err_ChID);
                return CS_CommandAnalysis;
            }
            TransferInfo.ch = info.Params.CH == 1 ? CH2 : CH1;
            TransferInfo.IsMod = info.Params.Mode == 1;
            if (TransferInfo.IsMod) {
                const uint8_t mode = GetChWorkMode(TransferInfo.ch), type = GetChModType(TransferInfo.ch);
                if (mode > 1 || (type != MT_AM && type != MT_FM && type != MT_PM && type != MT_PWM)) {
                    Answer(send, COMM_Err_ModWaveCannotArb);
                    return CS_CommandAnalysis;
                }
            }
            IsWave = true;
        } else if (NameHas(info, ".set")) {
            IsSet = true;
        } else {
            Answer(send, COMM_Err);
            return CS_CommandAnalysis;
        }
    } else if (info.Medium == FM_ROM && BoardAccess(TargetPath(info).c_str(), F_OK) == 0) {
        // The built-in library takes new files only.
        Answer(send, COMM_Err);
        return CS_CommandAnalysis;
    }
    Active = true;
    if (info.Flags == CF_ASK)
        Answer(send, CommPkg.PkgBase.DataECC == ecc ? COMM_OK : COMM_Err_ECC);
    return CS_CommandAnalysis;
}

int CFileTransfer::DataPacket(const CommSendFn& send, const uint8_t* buf, uint32_t len, uint32_t ecc)
{
    FilePkg& info = CommPkg.PkgInfo;
    if (!Active) {
        Answer(send, COMM_Err);
        return CS_CommandAnalysis;
    }
    if (info.MsgDataLen > FILE_FRAME_MAX) {
        Answer(send, COMM_Err_NotEnoughMem);
        return CS_CommandAnalysis;
    }
    if (IsUpdate)
        info.Medium = FM_ROM;
    InitFrameState(info.MsgDataLen, 0, ecc);
    FrameTaken = 0;
    Overrun = false;
    const int32_t seq = static_cast<int32_t>(info.Seq);
    Mode = seq == TransferInfo.FrameNum ? kFrameTake : seq + 1 == TransferInfo.FrameNum ? kFrameRepeat : kFrameGap;
    if (TransferInfo.FrameBytes == 0)
        return FileTransfer(send, nullptr, 0);
    if (len > AskPkgSzie)
        return FileTransfer(send, buf + AskPkgSzie, len - AskPkgSzie);
    return CS_Transfer;
}

int CFileTransfer::FilsedDataPreproccess(const CommSendFn& send, const uint8_t* buf, uint32_t len)
{
    FileTransferInfo& t = TransferInfo;
    const uint32_t inFrame = len < FrameRemain() ? len : FrameRemain();
    if (Mode != kFrameTake) {
        t.FrameRxBytes += inFrame;
        if (FrameRemain())
            return 0;
        Answer(send, Mode == kFrameRepeat ? COMM_OK : COMM_Err_LossDataFormat);
        return -1;
    }
    // Check value over every second byte from the frame's start.
    uint32_t ecc = t.ECC;
    const uint32_t skip = t.FrameRxBytes & 1u;
    if (inFrame > skip)
        CalcEcc(buf, skip, inFrame - skip, reinterpret_cast<int32_t*>(&ecc), 0);
    t.ECC = ecc;
    const uint32_t fileLeft = t.FileSize - t.RxCnt;
    const uint32_t useful = inFrame < fileLeft ? inFrame : fileLeft;
    if (useful && Fifo.Write(buf, useful) != useful) {
        // More than the buffer holds: the sink did not keep up.
        Answer(send, COMM_Err_NotEnoughMem);
        return -1;
    }
    t.FrameRxBytes += inFrame;
    t.RxCnt += useful;
    FrameTaken += useful;
    Overrun = Overrun || useful < inFrame;
    if (FrameRemain())
        return 0;
    if (t.ECC != CommPkg.PkgBase.DataECC || Overrun) {
        // The frame is not taken: the peer sends it again.
        Fifo.Unwrite(FrameTaken);
        t.RxCnt -= FrameTaken;
        Answer(send, Overrun ? COMM_Err_TransferData : COMM_Err_ECC);
        return -1;
    }
    return 1;
}

int CFileTransfer::FileTransfer(const CommSendFn& send, const uint8_t* buf, uint32_t len)
{
    if (CommPkg.PkgInfo.Flags & CF_IO_READ)
        return CS_CommandAnalysis;
    const int r = FilsedDataPreproccess(send, buf, len);
    if (r == 0)
        return CS_Transfer;
    Overrun = false;
    if (r < 0)
        return CS_CommandAnalysis;
    const uint8_t medium = CommPkg.PkgInfo.Medium;
    if (IsUpdate || medium == FM_ROM || medium == FM_TF || medium == FM_UDISK)
        FrameToFile(send);
    else if (medium == FM_RAM)
        FrameToRam(send);
    else
        Answer(send, COMM_OK);
    return CS_CommandAnalysis;
}

void CFileTransfer::FrameToFile(const CommSendFn& send)
{
    const std::string path = ReceivedPath(CommPkg.PkgInfo, IsUpdate);
    if (path.empty()) {
        std::printf("[usb-ERRO]:no directory for the received file\r\n");
        Fifo.Init();
        return;  // COMM_Err_Medium: nothing answered
    }
    FILE* f = BoardFopen(path.c_str(), FileStarted ? "ab" : "wb");
    if (!f) {
        Answer(send, COMM_Err);
        return;
    }
    FileStarted = true;
    uint8_t block[0x8000];
    bool ok = true;
    while (uint32_t n = Fifo.Remain()) {
        n = n < sizeof block ? n : sizeof block;
        Fifo.Read(block, n);
        ok = ok && std::fwrite(block, 1, n, f) == n;
    }
    ok = std::fclose(f) == 0 && ok;
    Fifo.Init();
    TransferInfo.ProcessedSize = TransferInfo.RxCnt;
    TransferInfo.FrameNum++;
    Answer(send, ok ? COMM_OK : COMM_Err);
}

void CFileTransfer::FrameToRam(const CommSendFn& send)
{
    FilePkg& info = CommPkg.PkgInfo;
    if (!IsSet && !IsWave)
        return;
    if (!(info.Flags & CF_DATA)) {
        if (info.Flags & CF_ASK)
            Answer(send, COMM_Err);
        return;
    }
    int32_t status = COMM_OK;
    if (IsSet)
        Answer(send, COMM_OK);  // the image waits in the buffer for the finish
    else
        status = WaveFrame(send);
    if (status != COMM_OK) {
        Answer(send, status);
        return;
    }
    TransferInfo.ProcessedSize = TransferInfo.RxCnt - Fifo.Remain();
    TransferInfo.FrameNum++;
    if (info.Flags & CF_ASK)
        Answer(send, COMM_OK);
}

int32_t CFileTransfer::WaveFrame(const CommSendFn&)
{
    return COMM_Err;
}

int CFileTransfer::FinishFile(const CommSendFn& send)
{
    FilePkg& info = CommPkg.PkgInfo;
    const uint32_t ans = (info.Flags & ~(CF_ASK | CF_ANS)) | CF_ANS;
    if (!Active) {
        AskFilseTransfer(send, CommPkg, ans, COMM_Err);
        return CS_CommandAnalysis;
    }
    if (IsUpdate) {
        info.Medium = FM_ROM;
        AskFilseTransfer(send, CommPkg, ans, FinishUpdate() ? COMM_OK : COMM_Err_FileData);
        Active = false;
        return CS_CommandAnalysis;
    }
    if (info.Medium == FM_RAM) {
        if (IsSet) {
            if (TransferInfo.RxCnt <= Fifo.Size() && CheckRunParm(Fifo.Data(), static_cast<int>(TransferInfo.RxCnt))) {
                InitMenuUnderLock();
                AppendKey(KeyRepaint);
                AskFilseTransfer(send, CommPkg, ans, COMM_OK);
            } else {
                AskFilseTransfer(send, CommPkg, ans, COMM_Err_FileData);
            }
            Active = false;
        } else if (IsWave) {
            AskFilseTransfer(send, CommPkg, ans, FinishWave());
            Active = false;
        }
        return CS_CommandAnalysis;
    }
    // A file medium: one step per finishing packet, until the answer.
    const std::string received = ReceivedPath(info, false);
    if (received.empty())
        return CS_CommandAnalysis;  // no disk: nothing answered
    const std::string target = TargetPath(info);
    if (BoardAccess(received.c_str(), F_OK) != 0) {
        AskFilseTransfer(send, CommPkg, ans, COMM_OK);
        SystemPrintf("sync");
        Active = false;
    } else if (BoardAccess(target.c_str(), F_OK) == 0) {
        if (info.Medium == FM_ROM) {
            // The built-in library keeps its files.
            BoardRemove(received.c_str());
            AskFilseTransfer(send, CommPkg, ans, COMM_Err);
            Active = false;
        } else if (BoardRemove(target.c_str()) != 0) {
            AskFilseTransfer(send, CommPkg, ans, COMM_Err);
        }
    } else if (BoardRename(received.c_str(), target.c_str()) != 0) {
        AskFilseTransfer(send, CommPkg, ans, COMM_Err);
    } else {
        SystemPrintf("sync");
    }
    return CS_CommandAnalysis;
}

int32_t CFileTransfer::FinishWave() { return COMM_Err; }

bool CFileTransfer::FinishUpdate()
{
    BoardRemove(ReceivedPath(CommPkg.PkgInfo, true).c_str());
    return false;
}
