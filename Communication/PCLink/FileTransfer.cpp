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
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/SampleBuff.h"
#include "App/SysParam.h"
#include "App/SysParamSave.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/BaseWavePages.h"
#include "FPGA/FpgaAccess.h"
#include "Utility/StorageMedia.h"
#include "Utility/UpdatePackage.h"
#include "common/Crc.h"
#include "platform/BoardFs.h"
#include "platform/Log.h"
#include "platform/MediaFs.h"
#include "platform/SystemPrintf.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#define UPDATE_SIG_BYTES 64  // an Ed25519 signature
#define WAVE_BASE_POINTS 8192
#define WAVE_MOD_POINTS 2048
#define HEAD_LINE_CHARS 128       // a header or CSV line: 127 characters
#define CSV_LINE_RESERVE 512      // bytes kept back while a CSV line may be cut
#define ZIP_READ_BYTES 192        // 64 run-length records at a time
#define PLAIN_READ_BYTES 0x8000

// Sample blocks handed to the block engine; shared by both transports, which
// param_mutex keeps apart.
static DACDATA s_samples[ZIP_READ_BYTES / 3 * 255 > PLAIN_READ_BYTES / 2 ? ZIP_READ_BYTES / 3 * 255
                                                                         : PLAIN_READ_BYTES / 2];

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
    DropReceived();
    std::memset(&CommPkg, 0, sizeof CommPkg);
    ClearTransferInfo();
    Fifo.Init();
    Active = IsSet = IsUpdate = IsWave = false;
    UpdatePending = false;
}

void CFileTransfer::ClearTransferInfo()
{
    std::memset(&TransferInfo, 0, sizeof TransferInfo);
    std::memset(&ArbHeadParam, 0, sizeof ArbHeadParam);
    WaveStarted = WaveDone = false;
    WaveLeft = 0;
    WaveFailed = false;
    Mode = kFrameTake;
    FileStarted = Stored = false;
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
        LOG_WARN(kLogPcLink, "[usb-WARN]:file name refused\r\n");
        info.FileName[sizeof info.FileName - 1] = '\0';
        Answer(send, COMM_Err);
        return CS_CommandAnalysis;
    }
    const uint32_t flags = info.Flags;
    if (flags & CF_IO_READ)
        return ReadConfig(send, ecc);
    if (Active && (flags & (CF_DATA | CF_DATA_FIN))) {
        // The file announced, where it was announced for: its packets go
        // where the announcement's checks were made.
        info.Medium = TransferMedium;
        std::memcpy(info.FileName, TransferName, sizeof info.FileName);
    }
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
    if (!NameHas(info, "config")) {
        AskFilseTransfer(send, CommPkg, ans, COMM_Err);  // the settings record is all a PC reads
        return CS_CommandAnalysis;
    }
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

// The directory the file of a file medium is written to (an update
// package: UPDATE_RX_DIR); empty when it is not usable (an unknown medium,
// no disk). Asking for the disk takes a disk plugged in into use, as a page
// does.
static std::string SaveDirOf(const FilePkg& p, bool update)
{
    const bool disk = !update && (p.Medium == FM_TF || p.Medium == FM_UDISK);
    if (disk)
        IsUdiskInserted();
    const char* fixed = update ? UPDATE_RX_DIR : GetSaveDir(p.Medium);
    const std::string dir = disk ? MountedExternalDir() : fixed ? fixed : "";
    if (dir.empty() || BoardAccess(dir.c_str(), F_OK) != 0)
        return "";
    return dir;
}

static std::string TargetPath(const FilePkg& p, bool update)
{
    const std::string dir = SaveDirOf(p, update);
    return dir.empty() ? dir : dir + p.FileName;
}

void CFileTransfer::DropReceived()
{
    if (!RxPath.empty() && MediumRemove(RxDir.c_str(), RxPath.c_str()) == 0)
        LOG_WARN(kLogPcLink, "[usb-WARN]:unfinished %s removed\r\n", RxPath.c_str());
    RxDir.clear();
    RxPath.clear();
    Budget.Release();
}

// Whether the announced file fits in its medium's folder dir: the caps of
// update packages, the free space of the medium.
static bool FileFits(const std::string& dir, bool update, uint32_t size)
{
    if (update && size > UPDATE_MAX_BYTES + UPDATE_SIG_BYTES)
        return false;
    const long long room = MediumFreeBytes(dir.c_str());
    return room >= 0 && static_cast<long long>(size) < room;
}

int CFileTransfer::AnnounceFile(const CommSendFn& send, uint32_t ecc)
{
    FilePkg& info = CommPkg.PkgInfo;
    ClearTransferInfo();
    Fifo.Init();
    Active = IsSet = IsUpdate = IsWave = false;
    TransferInfo.ECC = ecc;
    TransferInfo.FileSize = info.MsgDataLen;
    DropReceived();
    if (NameHas(info, ".bin")) {
        IsUpdate = true;
        info.Medium = FM_ROM;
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
    }
    const std::string dir = info.Medium == FM_RAM ? "" : SaveDirOf(info, IsUpdate);
    if (info.Medium != FM_RAM && dir.empty()) {
        // Nothing of it could be kept: refused now, not at its data.
        LOG_ERROR(kLogPcLink, "[usb-ERRO]:no medium %u for %s\r\n", info.Medium, info.FileName);
        Answer(send, COMM_Err_Medium);
        return CS_CommandAnalysis;
    }
    if (info.Medium == FM_ROM && !IsUpdate) {
        if (BoardAccess(TargetPath(info, false).c_str(), F_OK) == 0) {
            // The built-in library takes new files only.
            Answer(send, COMM_Err);
            return CS_CommandAnalysis;
        }
        if (!Budget.Take(kLibraryUploadCap, info.FileName, TransferInfo.FileSize)) {
            // Its files and the uploads under way on every transport, until each ends.
            LOG_ERROR(kLogPcLink, "[usb-ERRO]:the wave library is full (%u files, %llu MiB at most)\r\n",
                      ARB_LIB_MAX_FILES, ARB_LIB_MAX_BYTES >> 20);
            Answer(send, COMM_Err_NotEnoughMem);
            return CS_CommandAnalysis;
        }
    }
    if (info.Medium != FM_RAM && !FileFits(dir, IsUpdate, TransferInfo.FileSize)) {
        LOG_ERROR(kLogPcLink, "[usb-ERRO]:%u bytes do not fit\r\n", TransferInfo.FileSize);
        Budget.Release();
        Answer(send, COMM_Err_NotEnoughMem);
        return CS_CommandAnalysis;
    }
    Active = true;
    TransferMedium = info.Medium;
    std::memcpy(TransferName, info.FileName, sizeof TransferName);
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
    const std::string dir = SaveDirOf(CommPkg.PkgInfo, IsUpdate);
    if (dir.empty()) {
        // The medium went away (a disk pulled): the transfer ends.
        LOG_ERROR(kLogPcLink, "[usb-ERRO]:no directory for the received file\r\n");
        Fifo.Init();
        DropReceived();
        Active = false;
        Answer(send, COMM_Err_Medium);
        return;
    }
    // The file is received under a temporary name beside its target, made
    // new beneath its medium and then appended to (no link followed); only
    // the finish puts it in the target's place.
    std::string path = RxPath;
    const int fd = FileStarted ? (dir == RxDir ? MediumOpen(dir.c_str(), path.c_str(), O_WRONLY | O_APPEND) : -1)
                               : MediumCreateTemp(dir.c_str(), TargetPath(CommPkg.PkgInfo, IsUpdate).c_str(), &path);
    if (fd < 0) {
        LOG_ERROR(kLogPcLink, "[usb-ERRO]:%s cannot be written: %s\r\n", CommPkg.PkgInfo.FileName,
                  std::strerror(errno));
        Fifo.Init();
        DropReceived();
        Active = false;
        Answer(send, COMM_Err);
        return;
    }
    if (!FileStarted) {
        RxDir = dir;
        RxPath = path;
    }
    FileStarted = true;
    // Written from where the bytes lie in the buffer.
    bool ok = true;
    while (ok && !Fifo.IsEmpty()) {
        uint32_t n;
        const uint8_t* at = Fifo.Peek(&n);
        ok = WriteFully(fd, at, n);
        Fifo.Skip(n);
    }
    const int err = ok ? 0 : errno;
    ok = close(fd) == 0 && ok;
    Fifo.Init();
    if (!ok) {
        // Full or failing: the partial file goes, the transfer ends.
        DropReceived();
        Active = false;
        Answer(send, err == ENOSPC ? COMM_Err_NotEnoughMem : COMM_Err);
        return;
    }
    TransferInfo.ProcessedSize = TransferInfo.RxCnt;
    TransferInfo.FrameNum++;
    Answer(send, COMM_OK);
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
    bool answered = false;
    if (IsSet) {
        Answer(send, COMM_OK);  // the image waits in the buffer for the finish
    } else {
        // Samples that cannot be refused are answered before they are loaded,
        // so that the peer's next frame arrives meanwhile; the answer is the
        // one loading them gives (the completing frame's always goes).
        if (PlainSamplesAhead()) {
            if (Fifo.Remain() >= ArbOwedBytes(&ArbHeadParam) || (info.Flags & CF_ASK))
                Answer(send, COMM_OK);
            answered = true;
        }
        status = WaveFrame(send, answered);
    }
    if (status == COMM_return)
        return;  // the wave is complete and answered
    if (status != COMM_OK) {
        Answer(send, status);
        return;
    }
    TransferInfo.ProcessedSize = TransferInfo.RxCnt - Fifo.Remain();
    TransferInfo.FrameNum++;
    if ((info.Flags & CF_ASK) && !answered)
        Answer(send, COMM_OK);
}

int CFileTransfer::ReadFifoLine(char* line, int size)
{
    int n = 0;
    while (n < size - 1 && !Fifo.IsEmpty()) {
        const char c = static_cast<char>(Fifo.ReadByte());
        line[n++] = c;
        if (c == '\n')
            break;
    }
    if (size > 0)
        line[n] = '\0';
    return n;
}

int CFileTransfer::LoadArbHeadformFIFO(cstArbParam* p, bool isCsv)
{
    // The header is read from the first frame; the data section is what the
    // announced file holds behind it.
    uint32_t used = 0;
    ArbHeadSource src;
    src.csv = isCsv;
    src.csvNeedsRange = true;
    src.line = [&](char* line, int size) {
        if (Fifo.IsEmpty())
            return false;
        used += static_cast<uint32_t>(ReadFifoLine(line, size));
        return true;
    };
    src.dataBytes = [&]() -> long long { return static_cast<long long>(TransferInfo.FileSize) - used; };
    return ReadArbHead(src, p);
}

// Shows the channel's arbitrary page (base wave) or sets its modulating
// wave to arbitrary, by key replay. Runs before the points stream in, since
// entering the page loads the page's own file into the memories.
static void SelectArbPage(CH_ID ch, int isMod)
{
    if (!IsActiveChannel(ch))
        OnKeyImmediately(ch == CH1 ? KeyCH1 : KeyCH2);
    OnKeyImmediately(KeyMenu);
    OnKeyImmediately(KeyMenu);
    if (isMod) {
        OnKeyImmediately(KeyMenu);
        SetChModWave(ch, 4);
        OnKeyImmediately(KeyVF2);
    } else {
        gUI.HPage = 0;
        *Hand_WorkMode(ch) = 0;
        *Hand_BaseWave(ch) = 0;
        *RP_MenuStatusBase(ch) = 0;
        OnKeyImmediately(KeyMenu);
        OnKeyImmediately(KeyVF1);
        OnKeyImmediately(KeyF5);
    }
}

// A block's start waiting for the next frame leaves room for that frame.
static_assert(FILE_FIFO_SIZE >= ARB_BLOCK_BYTES + FILE_FRAME_MAX, "the buffer holds a block's start and a frame");

bool CFileTransfer::PlainSamplesAhead() const
{
    return IsWave && WaveStarted && !WaveDone && !ArbHeadParam.ZIP && !ArbNameIsCsv(CommPkg.PkgInfo.FileName);
}

int32_t CFileTransfer::WaveFrame(const CommSendFn& send, bool answered)
{
    FileTransferInfo& t = TransferInfo;
    cstArbParam* p = &ArbHeadParam;
    const bool csv = ArbNameIsCsv(CommPkg.PkgInfo.FileName);
    const int isMod = static_cast<int>(t.IsMod);
    if (WaveFailed)
        return COMM_Err_FileData;
    if (!WaveStarted) {
        if (!LoadArbHeadformFIFO(p, csv))
            return COMM_Err_FileData;
        SelectArbPage(t.ch, isMod);
        if (!isMod) {
            SetDDREnd(t.ch);
            SetDDRStart(t.ch);
        }
        WaveStarted = true;
        WaveLeft = p->PointNumTotal;
        if (csv)
            Csv.Begin(t.ch, p, t.TempWave, isMod, false);
    }
    const bool all = t.RxCnt >= t.FileSize;
    int r = WaveLeft;
    if (csv) {
        // Lines as the file loader reads them; a line is taken once it lies
        // whole in the buffer (or all arrived).
        char line[HEAD_LINE_CHARS];
        while (r > 0 && (Fifo.Remain() > CSV_LINE_RESERVE || (all && !Fifo.IsEmpty()))) {
            const int len = ReadFifoLine(line, sizeof line);
            int room;
            *Csv.Room(&room) = ArbCsvValue(line, static_cast<size_t>(len));
            r = Csv.Took(1);
        }
        if (r == 0 || (r > 0 && all && Fifo.IsEmpty())) {
            r = Csv.End();
            if (r < 0) {
                WaveFailed = true;
                return COMM_Err_FileData;
            }
        }
    } else if (p->ZIP) {
        uint8_t rec[ZIP_READ_BYTES];
        while (r > 0 && Fifo.Remain() >= sizeof(DataLog)) {
            const uint32_t n = std::min<uint32_t>(Fifo.Remain() / 3 * 3, sizeof rec);
            Fifo.Read(rec, n);
            int k = 0;
            for (uint32_t i = 0; i < n; i += 3) {
                const DACDATA v = static_cast<DACDATA>(rec[i] | rec[i + 1] << 8);
                for (int c = 0; c < rec[i + 2]; ++c)
                    s_samples[k++] = v;
            }
            r = LoadArbDataOneFrame(reinterpret_cast<const char*>(s_samples), k * 2, t.ch, p, t.TempWave, isMod);
        }
    } else {
        // A whole block is scaled and sent where it lies in the buffer; the
        // start of one waits there for the next frame. Samples that cannot
        // be used in place (the buffer's alignment lost to an odd-sized
        // frame, a run too far over the end of the array, a block already
        // begun) are copied into the loader's block.
        Fifo.AlignRead();
        while (r > 0 && Fifo.Remain() >= 2) {
            const uint32_t need = static_cast<uint32_t>(ArbBlockRemain(p));
            if (p->BuffAvailSize == 0) {
                if (Fifo.Remain() < need && !all)
                    break;
                uint8_t* run = Fifo.Remain() >= need ? Fifo.PeekRun(need) : nullptr;
                if (run && !(reinterpret_cast<uintptr_t>(run) & 1u)) {
                    r = LoadArbBlockInPlace(reinterpret_cast<DACDATA*>(run), t.ch, p, t.TempWave, isMod);
                    Fifo.Skip(need);
                    continue;
                }
            }
            uint32_t n;
            const uint8_t* at = Fifo.Peek(&n);
            n = std::min<uint32_t>({n & ~1u, PLAIN_READ_BYTES, need});
            if (n == 0) {
                n = Fifo.Read(s_samples, 2);
                at = reinterpret_cast<const uint8_t*>(s_samples);
            } else {
                Fifo.Skip(n);
            }
            r = LoadArbDataOneFrame(reinterpret_cast<const char*>(at), static_cast<int>(n), t.ch, p, t.TempWave,
                                    isMod);
        }
    }
    if (r < 0)
        return COMM_Err_TransferData;
    WaveLeft = r;
    if (r == 0 && !WaveDone) {
        WaveDone = true;
        if (!isMod)
            SetDDREnd(t.ch);
        p->PointNumTotal = p->PointNumDDR;
        Fifo.Init();  // bytes after the points are not samples
        if (!answered)
            Answer(send, COMM_OK);
        return COMM_return;
    }
    return COMM_OK;
}

int32_t CFileTransfer::FinishWave()
{
    FileTransferInfo& t = TransferInfo;
    if (!WaveDone)
        return COMM_Err_FileData;  // not all points arrived
    const CH_ID ch = t.ch;
    const int isMod = static_cast<int>(t.IsMod);
    SetUpdateSysParamFlag(eSaveChanged);
    AppendKey(KeyRepaint);
    std::snprintf(GetCurArbDir(ch, isMod), ARB_NAME_SIZE, "%s", CommPkg.PkgInfo.FileName);
    const int n = isMod ? WAVE_MOD_POINTS : WAVE_BASE_POINTS;
    // Scaled before it is installed by the file loader's rule: the table the
    // channel keeps (and regenerates from later) is the one played, at the
    // DDR memory's level.
    ArbScaleTable(&ArbHeadParam, t.TempWave, n);
    UpdateArbWaveBuff(ch, isMod, ArbHeadParam.PointNumTotal, t.TempWave, n);
    CheckArbPlayModeFreq(ch);
    WriteFPGAWaveRam(ch, isMod, t.TempWave, static_cast<uint32_t>(n));
    return COMM_OK;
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
        UpdatePending = true;  // checked and answered without param_mutex
        UpdateAns = ans;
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
    // A file medium: the complete received file takes the target's place in
    // one step (renamed over it), so the medium holds the old file or the
    // new one whenever the peer goes away. Every step resolves beneath the
    // medium and follows no link.
    const std::string dir = SaveDirOf(info, false);
    if (dir.empty()) {
        DropReceived();
        Active = false;
        AskFilseTransfer(send, CommPkg, ans, COMM_Err_Medium);  // the disk went away
        return CS_CommandAnalysis;
    }
    const std::string target = TargetPath(info, false);
    int32_t status = COMM_OK;
    struct stat st;
    if (RxPath.empty()) {
        // Nothing received: an empty file, or a repeat of a finish already answered.
        status = Stored || TransferInfo.FileSize == 0 ? COMM_OK : COMM_Err;
    } else if (dir != RxDir || TransferInfo.RxCnt != TransferInfo.FileSize) {
        LOG_ERROR(kLogPcLink, "[usb-ERRO]:%s unfinished, not stored\r\n", info.FileName);
        status = COMM_Err;
    } else if (info.Medium == FM_ROM && MediumLstat(dir.c_str(), target.c_str(), &st) == 0) {
        status = COMM_Err;  // the built-in library keeps its files
    } else if (MediumRename(dir.c_str(), RxPath.c_str(), target.c_str()) != 0) {
        LOG_ERROR(kLogPcLink, "[usb-ERRO]:%s not stored: %s\r\n", info.FileName, std::strerror(errno));
        status = COMM_Err;
    } else {
        RxDir.clear();
        RxPath.clear();
        Stored = true;
        SystemPrintf("sync");
    }
    if (status != COMM_OK)
        DropReceived();
    Budget.Release();  // the stored file counts for itself now
    AskFilseTransfer(send, CommPkg, ans, status);
    Active = Stored;  // a stored file's finish may be repeated
    return CS_CommandAnalysis;
}


// Keeps a received update package (the archive, then its Ed25519 signature
// of UPDATE_SIG_BYTES) as `package` with its signature beside it, only when
// the signature is a trusted key's: checked from the file in pieces, so
// memory stays small whatever the peer sent. A refused file is removed.
static bool KeepSignedUpdate(const std::string& received, const std::string& package, const std::string& sig,
                             std::string* why)
{
    const int fd = MediumOpen(UPDATE_RX_DIR, received.c_str(), O_RDWR);
    struct stat st;
    uint8_t signature[UPDATE_SIG_BYTES];
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && st.st_size > UPDATE_SIG_BYTES &&
              static_cast<uint64_t>(st.st_size) <= UPDATE_MAX_BYTES + UPDATE_SIG_BYTES &&
              pread(fd, signature, sizeof signature, st.st_size - UPDATE_SIG_BYTES) == UPDATE_SIG_BYTES;
    if (!ok)
        *why = "no package with its signature received";
    const off_t length = ok ? st.st_size - UPDATE_SIG_BYTES : 0;
    ok = ok && VerifyUpdateSignatureFd(fd, signature, static_cast<uint64_t>(length), why);
    ok = ok && ftruncate(fd, length) == 0;
    if (fd >= 0)
        close(fd);
    MediumRemove(UPDATE_RX_DIR, package.c_str());
    ok = ok && MediumRename(UPDATE_RX_DIR, received.c_str(), package.c_str()) == 0 &&
         MediumWriteFile(UPDATE_RX_DIR, sig.c_str(), signature, sizeof signature) == 0;
    if (!ok) {
        MediumRemove(UPDATE_RX_DIR, received.c_str());
        MediumRemove(UPDATE_RX_DIR, package.c_str());
    }
    return ok;
}

void CFileTransfer::RunUnlocked(const CommSendFn& send)
{
    if (!UpdatePending)
        return;
    UpdatePending = false;
    FinishUpdate(send, UpdateAns);
}

// An update package from the peer: the archive with its Ed25519 signature
// (UPDATE_SIG_BYTES) appended. Its signature is checked before anything of
// it is kept; a signed one is kept as the package with its signature beside
// it, verified as the System page verifies a package, and only a verified
// archive is installed (its verified copy extracted, its script run).
// Nothing of a refused package runs or stays. Runs without param_mutex.
void CFileTransfer::FinishUpdate(const CommSendFn& send, uint32_t ans)
{
    const std::string received = RxPath;
    const std::string package = std::string(UPDATE_RX_DIR) + CommPkg.PkgInfo.FileName;
    const std::string sig = package + UPDATE_SIG_EXT;
    UpdatePackage pkg;
    bool ok = KeepSignedUpdate(received, package, sig, &pkg.why);
    RxDir.clear();
    RxPath.clear();
    ok = ok && VerifyUpdatePackage(package.c_str(), &pkg) && pkg.isArchive;
    if (!ok) {
        LOG_ERROR(kLogPcLink, "[usb-ERRO]:update package refused: %s\r\n", pkg.why.c_str());
        MediumRemove(UPDATE_RX_DIR, package.c_str());
        MediumRemove(UPDATE_RX_DIR, sig.c_str());
        AskFilseTransfer(send, CommPkg, ans, COMM_Err_FileData);
        return;
    }
    AskFilseTransfer(send, CommPkg, ans, COMM_OK);
    updateAppEixt(package.c_str(), pkg);
    MediumRemove(UPDATE_RX_DIR, package.c_str());
    MediumRemove(UPDATE_RX_DIR, sig.c_str());
}
