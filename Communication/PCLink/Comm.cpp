// CComm (see Comm.h).
#include "Communication/PCLink/Comm.h"

#include "App/Fifo.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/Screenshot.h"
#include "App/SysParamSave.h"
#include "App/Units.h"
#include "BaseWave/ExpPage.h"
#include "BaseWave/WaveParam.h"
#include "Hardware/HardwareLimits.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "FPGA/FpgaChannel.h"
#include "Hardware/BoardServices.h"
#include "Hardware/Calibration.h"
#include "Hardware/OutputLevel.h"
#include "LCD/FrameBuffer.h"
#include "common/Crc.h"
#include "platform/Log.h"
#include "platform/ParamMutex.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"

#include <cstdio>
#include <cstring>

// Carries out the PC link's commands and answers each through the send function it is given.
// WantBytes tells how much input the present state needs, and CommandAnalysis then takes those
// bytes, either as a new command copied into CMD or as data of a transfer that an earlier command
// opened. CommStatus carries that state from call to call and falls back to command analysis at
// the end, on an error or after the idle time. Parameter writes pass through SetFPGA_Param to
// registers or the remote parameter table. The calibration values, screen buffer and USBRxFiFo are
// shared by all CComm objects, so param_mutex must be held.
#define COMM_KEY_LOCK_BITMAP 32  // bytes of the key-lock bitmap
#define COMM_CAL_CHUNK 0x10000u  // calibration-file bytes taken per call
#define COMM_EXP_TEXT 128
#define COMM_LOAD_50_OHM 50.0
#define COMM_SYNC_DC_MODE 9      // FPGA work mode of the DC calibration

// Remembered by the calibration writes, shared by both transports.
static uint8_t s_calAtt;
static double s_calAmp;
// The screen capture's own buffer: a calibration file being received in
// USBRxFiFo is not touched by a capture.
static uint8_t s_screen[COMM_SCREEN_BYTES];
static scpi_comm s_dispatch;

void PcLinkReset()
{
    s_calAtt = 0;
    s_calAmp = 0;
}
KRV_POWER_UP_RESET(Communication, PcLinkReset);

CComm::CComm(uint32_t frameSize, uint32_t pkgSize) : FrameSize(frameSize), RTxFile(pkgSize) {}

void CComm::Reset()
{
    CommStatus = CS_CommandAnalysis;
    IdleTime = 0;
    ErrCnt = 0;
    CalRxBytes = 0;
    RTxFile.Reset();
}

// The limit itself does not count as expired; the elapsed time has to exceed it.
static bool Expired(uint32_t since) { return GetTimems() - since > COMM_IDLE_MS; }

// Predicts the state CommandAnalysis will act in, so the expiry test here has to match the one
// there; otherwise bytes would be counted for a transfer that is then parsed as a command. Only a
// command sets *whole; calibration data may arrive in pieces of any length.
uint32_t CComm::WantBytes(const uint8_t* p, uint32_t n, bool* whole) const
{
    *whole = false;
    enumCommStatus state = CommStatus;
    if (state != CS_CommandAnalysis && Expired(IdleTime))
        state = CS_CommandAnalysis;
    if (state == CS_RxData) {
        COMM_WriteReadFile f;
        std::memcpy(&f, &CMD, sizeof f);
        // A finished or empty file still asks for 1 byte, so that AnalysisCalFile runs and leaves
        // the data state. A file of 150000 bytes is asked for as 65536, 65536 and 18928.
        const uint32_t left = f.Size > CalRxBytes ? f.Size - CalRxBytes : 1;
        return left < COMM_CAL_CHUNK ? left : COMM_CAL_CHUNK;
    }
    if (state == CS_Transfer) {
        const uint32_t left = RTxFile.FrameRemain();
        return left ? left : 1;
    }
    *whole = true;
    return CommandBytes(p, n);
}

uint32_t CComm::CommandBytes(const uint8_t* p, uint32_t n) const
{
    // The header is too short to tell the kind of frame, so 0 means the length is not known yet.
    if (n < 4)
        return 0;
    // The head is put together low byte first: 0x34 then 0x12 gives 0x1234. Only a file transfer
    // command has a length of its own, which RTxFile knows; other input, even with a wrong head,
    // is taken as a standard frame.
    const uint16_t head = static_cast<uint16_t>(p[0] | p[1] << 8);
    if (head == CMD_HEAD && p[2] == COMM_CMD_FILE_Transfer)
        return RTxFile.PacketBytes();
    return COMM_FRAME_BYTES;
}

void CComm::CommAsk(const CommSendFn& send, int16_t status)
{
    CommAskData(send, status, nullptr, 0);
}

// Echoes the command's head, code, channel and address, so CMD must still hold the command being
// answered. Data longer than the reserve area is cut, and shorter data is followed by zeros.
// FrameSize must not exceed the size of COMM_Status, because send is told to take that many bytes
// from out.
void CComm::CommAskData(const CommSendFn& send, int16_t status, const void* data, uint32_t len)
{
    COMM_Status r{};
    r.Head = CMD.Head;
    r.Cmd = CMD.Cmd;
    r.Ch = CMD.Ch;
    r.Addr = CMD.Addr;
    r.status = status;
    if (len > sizeof r.reserve)
        len = sizeof r.reserve;
    if (data && len)
        std::memcpy(r.reserve, data, len);
    uint8_t out[sizeof r];
    std::memcpy(out, &r, sizeof r);
    send(out, FrameSize);
}

// Unlike CommAsk, leaves the channel and address of the answer zero.
void CComm::CommAskFile(const CommSendFn& send, int16_t status)
{
    COMM_Status r{};
    r.Head = CMD.Head;
    r.Cmd = CMD.Cmd;
    r.status = status;
    uint8_t out[sizeof r];
    std::memcpy(out, &r, sizeof r);
    send(out, FrameSize);
}

// The caller holds param_mutex. An expired transfer is dropped before the switch, so the same
// bytes are then parsed as a new command instead of being lost. Returns 1 even for a refused
// command; only a screen capture that could not be sent gives 0.
int CComm::CommandAnalysis(COMM_Type, const CommSendFn& send, const uint8_t* buf, uint32_t len)
{
    ParamMutexAssertHeld();
    AddKeyLocalTimer(COMM_IDLE_MS);
    if (CommStatus != CS_CommandAnalysis) {
        if (Expired(IdleTime))
            CommStatus = CS_CommandAnalysis;
    } else {
        ErrCnt = 0;
    }
    switch (CommStatus) {
    case CS_TxData:
        CommStatus = CS_CommandAnalysis;
        return 1;
    case CS_RxData:
        AnalysisCalFile(send, buf, len);
        return 1;
    case CS_Transfer:
        // FileTransfer returns the next state, so the file transfer itself decides when commands
        // are accepted again.
        CommStatus = static_cast<enumCommStatus>(RTxFile.FileTransfer(send, buf, len));
        return 1;
    case CS_CommandAnalysis:
        break;
    }

    // Cleared first so that a short frame leaves the fields it lacks at zero and not at the
    // previous command's values.
    std::memset(&CMD, 0, sizeof CMD);
    std::memcpy(&CMD, buf, len < sizeof CMD ? len : sizeof CMD);
    if (CMD.Head != CMD_HEAD) {
        CommStatus = CS_CommandAnalysis;
        CommAsk(send, COMM_Err);
        return 1;
    }
    // A channel number other than 1 becomes CH1 here, so a number such as 5 has to be refused
    // through CMD.Ch, not through ch.
    const CH_ID ch = CMD.Ch == 1 ? CH2 : CH1;
    switch (CMD.Cmd & 0xFF) {
    case COMM_CMD_KEYBOARD:
        KeyCommand(send);
        break;
    case COMM_CMD_WRITE_FPGA_REG:
        if (CMD.Ch > 1)
            CommAsk(send, COMM_Err_ChID);
        else
            CommAsk(send, SetFPGA_Param(ch, CMD.Addr, CMD.Buf) ? COMM_OK : COMM_Err_CMD);
        break;
    case COMM_CMD_WRITE_PARAM:
        WriteParam(send, ch);
        break;
    case COMM_CMD_READ_PARAM:
        ReadParam(send, ch);
        ParamRead = true;
        break;
    // CMD keeps this announcement while the data arrives: AnalysisCalFile takes the file's size
    // and name from it on each call. The count and the FIFO are both emptied so that they start
    // together.
    case COMM_CMD_WRIT_FILE:
        claarFileParam();
        CommStatus = CS_RxData;
        CalRxBytes = 0;
        FifoClear(&USBRxFiFo);
        CommAsk(send, COMM_OK);
        break;
    case COMM_CMD_SYNC:
        if (CMD.Ch > 1) {
            CommAsk(send, COMM_Err_ChID);
            return 1;
        }
        if (!SyncStep(ch, CMD.Buf[0])) {
            CommAsk(send, COMM_Err);
            return 1;
        }
        CommAsk(send, COMM_OK);
        break;
    case COMM_CMD_READ_SCREEN:
        return SendScreen(send);
    case COMM_CMD_FILE_Transfer:
        CommStatus = static_cast<enumCommStatus>(RTxFile.FileTransferCMD(send, buf, len));
        break;
    // An unknown command code is acknowledged, whereas a wrong head is answered with COMM_Err.
    default:
        CommAsk(send, COMM_OK);
        break;
    }
    // Expired measures from this moment, so a transfer state set above must have its time stamped
    // before the next call.
    IdleTime = GetTimems();
    return 1;
}

// The text in the key packet selects a lock operation or a query by exact comparison. With other
// text the code is queued as a key press and acknowledged without waiting for its effect.
void CComm::KeyCommand(const CommSendFn& send)
{
    COMPack_Key key;
    std::memcpy(&key, CMD.Buf, sizeof key);
    // The comparisons below need an end to the text, which the peer may not have sent.
    key.Data[sizeof key.Data - 1] = '\0';
    const uint32_t code = static_cast<uint32_t>(key.Code);
    // Sets the lock's deadline before the lock itself. The repaint is queued even when the key was
    // not found, but the answer is then COMM_Err.
    auto lockCommand = [&](uint32_t deadline, uint8_t lock) {
        SetKeyLocalTimer(deadline);
        const int found = SetRealKeyLock(code, lock);
        AppendKey(KeyRepaint);
        CommAsk(send, found ? COMM_OK : COMM_Err);
    };
    if (std::strcmp(key.Data, "timer lock") == 0) {
        lockCommand(GetTimems() + COMM_IDLE_MS, 1);
    } else if (std::strcmp(key.Data, "lock") == 0) {
        lockCommand(kLockForever, 1);
    } else if (std::strcmp(key.Data, "unlock") == 0) {
        lockCommand(0, 0);
    } else if (std::strcmp(key.Data, "lock?") == 0) {
        // For the two queries the status field carries the result, 1 or 0, and not a success code.
        CommAsk(send, GetRealKeyLock(code & 0xFF) ? 1 : 0);
    } else if (std::strcmp(key.Data, "led?") == 0) {
        uint8_t led = 0;
        CommAsk(send, GetKeysStatus(&led, code) ? 1 : 0);
    } else {
        AppendKey(code);
        CommAsk(send, COMM_OK);
    }
}

// Addresses of WRITE_PARAM and READ_PARAM that name no channel.
static bool IsSystemAddr(uint16_t addr)
{
    // The range takes in eRM_SN_STRING but ends before eRM_WORK_MODE.
    return (addr >= eRM_SN_STRING && addr < eRM_WORK_MODE) || addr == COMM_ADDR_CH1_ONOFF ||
           addr == COMM_ADDR_CH2_ONOFF || addr == COMM_ADDR_LED;
}

// The table's id of a parameter id on the wire, -1 for none: the PC link
// numbers the keying phases from the second one (its first is the table's
// second), and has no fourth.
static int TableId(uint16_t addr)
{
    // The fourth phase id is refused, not shifted, so the test uses the id as it came on the wire.
    if (addr >= eRM_MOD_PSK_PHASE1 && addr <= eRM_MOD_PSK_PHASE3)
        return addr + 1;
    return addr == eRM_MOD_PSK_PHASE4 ? -1 : addr;
}

// The serial number and the factory reset are handled first because they belong to no channel.
// Other addresses pass the channel check, are set, then applied, and the answer reads the value
// back, so the peer sees what was really kept and not what it sent.
void CComm::WriteParam(const CommSendFn& send, CH_ID ch)
{
    const uint16_t addr = CMD.Addr;
    LOG_INFO(kLogPcLink, "qlk currAddr = 0x%x \r\n", addr);
    if (addr == eRM_SN_STRING) {
        char sn[64];
        std::memcpy(sn, CMD.Buf, sizeof sn - 1);
        sn[sizeof sn - 1] = '\0';
        // Saved before the answer: a refused number changes nothing, one
        // that could not be saved is refused and the previous number kept.
        const int stored = StoreSerialNumber(sn);
        // 1 is stored, 0 is a refused number, and other results mean that saving failed.
        CommAsk(send, stored == 1 ? COMM_OK : stored == 0 ? COMM_Err_CMD : COMM_Err);
        return;
    }
    if (addr == eRM_SYS_RESET_TO_FACTORY) {
        SysParamInit(1);
        InitMenuUnderLock();
        CommAsk(send, COMM_OK);
        AppendKey(KeyRepaint);
        return;
    }
    if (CMD.Ch > 1 && !IsSystemAddr(addr)) {
        CommAsk(send, COMM_Err_ChID);
        return;
    }
    if (!SetFPGA_Param(ch, addr, CMD.Buf)) {
        CommAsk(send, COMM_Err_CMD);
        return;
    }
    // The answer holds the value after the apply step's page checks.
    RemoteChangesAppliedReleasing();
    // An expression does not fit the 8-byte value, so it is answered as text with its closing NUL,
    // 128 bytes at most before CommAskData's own limit.
    if (addr == eRM_ExpStr) {
        const char* text = pCHData[ch]->ExpStr;
        CommAskData(send, COMM_OK, text, static_cast<uint32_t>(strnlen(text, COMM_EXP_TEXT - 1) + 1));
    } else if (addr >= eRM_WORK_MODE) {
        uint8_t value[8];
        // TableId cannot give -1 here, since SetFPGA_Param has already refused such an id.
        const RemoteParam* row = FindPcLinkParam(static_cast<uint16_t>(TableId(addr)));
        if (GetFPGA_Param(ch, addr, value))
            CommAskData(send, COMM_OK, value, sizeof value);
        else if (row && !row->get)
            CommAsk(send, COMM_OK);  // an action (the channel copy): done, no value held
        else
            CommAsk(send, COMM_Err);
    } else {
        CommAsk(send, COMM_OK);
    }
}

// The switch answers device-wide addresses at once, whatever the channel number. Channel
// parameters come after it: they need a valid channel and wait for pending changes to be applied
// before the value is read.
void CComm::ReadParam(const CommSendFn& send, CH_ID ch)
{
    const uint16_t addr = CMD.Addr;
    char text[256];
    auto sendText = [&](const char* s, bool withNul) {
        CommAskData(send, COMM_OK, s, static_cast<uint32_t>(std::strlen(s) + (withNul ? 1 : 0)));
    };
    auto sendDouble = [&](double v) { CommAskData(send, COMM_OK, &v, sizeof v); };
    switch (addr) {
    case COMM_ADDR_CH1_ONOFF: sendDouble(GetChOnOff(CH1)); return;
    case COMM_ADDR_CH2_ONOFF: sendDouble(GetChOnOff(CH2)); return;
    case COMM_ADDR_LED: {
        const uint8_t led = GetLedStatus();
        CommAskData(send, COMM_OK, &led, 1);
        return;
    }
    case eRM_SN_STRING: sendText(GetSerialNumber(), false); return;
    case eRM_DISP_SoftWare:
        std::snprintf(text, sizeof text, "S:%s; L:%s", SysInfo.Software, SysInfo.Hardware);
        sendText(text, false);
        return;
    case eRM_READ_ALL_KEYBOARD_STATUS: {
        uint8_t bits[COMM_KEY_LOCK_BITMAP];
        GetRealKeyLockAll(bits, sizeof bits);
        CommAskData(send, COMM_OK, bits, sizeof bits);
        return;
    }
    case eRM_SYS_IDN: {
        const char* sn = GetSerialNumber();
        // With model "M1", no EN text and serial "007" the answer is "M1%**#SN007"; without a
        // serial it is "M1%**".
        const char* en = SysInfo.EN[0] ? SysInfo.EN : "**";
        if (sn[0])
            std::snprintf(text, sizeof text, "%s%%%s#SN%s", SysInfo.Model, en, sn);
        else
            std::snprintf(text, sizeof text, "%s%%%s", SysInfo.Model, en);
        sendText(text, false);
        return;
    }
    case eRM_SYS_CVER: sendText(STR_CVER, false); return;
    default: break;
    }
    if (CMD.Ch > 1) {
        CommAsk(send, COMM_Err_ChID);
        return;
    }
    RemoteChangesAppliedReleasing();  // every change accepted before it applied
    if (addr == eRM_ExpStr) {
        const char* expr = pCHData[ch]->ExpStr;
        CommAskData(send, COMM_OK, expr, static_cast<uint32_t>(strnlen(expr, COMM_EXP_TEXT - 1) + 1));
        return;
    }
    uint8_t value[8];
    if (GetFPGA_Param(ch, addr, value))
        CommAskData(send, COMM_OK, value, sizeof value);
    else
        CommAsk(send, COMM_Err_CMD);
}

// SetFPGA_Param copies 8 bytes before it looks at the address, so even a single byte is passed in
// a full, zero-filled area.
int CComm::SetFPGA_ParamuChar(int ch, uint16_t addr, uint8_t value)
{
    uint8_t area[8] = {value};
    return SetFPGA_Param(ch, addr, area);
}

int CComm::SetFPGA_ParamNum(int ch, uint16_t addr, double value)
{
    uint8_t area[8];
    std::memcpy(area, &value, sizeof area);
    return SetFPGA_Param(ch, addr, area);
}

static int KeyOf(CH_ID ch) { return ch == CH1 ? KeyCH1 : KeyCH2; }

// Through the remote parameter table: the value applied by the front
// panel's rules.
static int Dispatch(CH_ID ch, uint16_t addr, double v)
{
    // Success needs both the dispatcher's return value and ok still at 1, as it can report a
    // refusal through either.
    int ok = 1;
    return s_dispatch.scpiCmdDispatch(&ok, ch, addr, &v) && ok == 1;
}

// A base wave by key replay; the output stays as it was. The dispatcher
// reads the wave's number from the peer's double.
static int SetSGBaseWave(CH_ID ch, double wave)
{
    // The replayed keys may switch the output, so its state is noted first and, if it changed, put
    // back in both the parameters and the register.
    const uint8_t on = GetChOnOff(ch);
    const int r = Dispatch(ch, eRM_BaseWave, wave);
    if (GetChOnOff(ch) != on) {
        SetChOnOff(ch, on);
        SetRegChOnOff(ch, on);
    }
    return r;
}

// Returns 1 when the value is taken and 0 when it is refused. value must have 8 readable bytes for
// every address, because the double is copied before the switch; an expression is read up to its
// NUL or 127 bytes.
int CComm::SetFPGA_Param(int ich, uint16_t addr, const uint8_t* value)
{
    if (ich != 0 && ich != 1)
        return 0;
    const CH_ID ch = ChFromIndex(ich);
    double v;
    std::memcpy(&v, value, sizeof v);
    // Byte registers read only their first byte; the values of the others
    // pass the remote gate (the dispatcher's for the parameter ids).
    const uint8_t byte = value[0];
    switch (addr) {
    case FWORK_MODE:
        // The channel key comes first so that the menu and function keys act on this channel.
        // Bytes 0 to 2 select KeyVF1 to KeyVF1 + 2; a larger one only opens the menu.
        OnKeyImmediately(KeyOf(ch));
        OnKeyImmediately(KeyMenu);
        if (byte <= 2)
            OnKeyImmediately(KeyVF1 + byte);
        return 1;
    case PHASE_INC:
        // The gate comes before the first change, so a refused value leaves the channel as it was.
        if (GateRegisterValue(ch, eRR_Frequency, v) != eRG_Taken)
            return 0;
        SetChTimeUnit(ch, 0);
        SetChFrequency(ch, v);
        // The register gets the frequency read back from the channel, so it follows what the
        // setter kept.
        SetRegChFreq(ch, GetChFrequency(ch));
        return 1;
    case Base_Wave: return SetSGBaseWave(ch, byte);
    // Only remembered: the attenuator register is written by the next VOL_ADJ or DC_Offset, so
    // this must be sent before them. The one value serves both channels.
    case CNT_ATTEN: s_calAtt = byte; return 1;
    case CH_OnOff:
        SetChOnOff(ch, byte);
        SetRegChOnOff(ch, GetChOnOff(ch));
        return 1;
    case VOL_ADJ:
        if (GateRegisterValue(ch, eRR_Amplitude, v) != eRG_Taken)
            return 0;
        s_calAmp = v;
        SetValueHighOrAmp(ch, &HighOrAmp, v, UintAmpVpp);
        SetRegChATT(ch, s_calAtt);
        SetOffset(ch, s_calAtt, 0, 0, 0);
        // The last argument depends on CalStatus, which SyncStep set earlier; the same amplitude
        // write therefore acts differently during the AC calibration step.
        SetAmp(ch, s_calAtt, v, CalStatus == Cal_AC);
        return 1;
    case DC_Offset:
        if (GateRegisterValue(ch, eRR_Offset, v) != eRG_Taken)
            return 0;
        SetRegChATT(ch, s_calAtt);
        SetOffset(ch, s_calAtt, 0, v, CalStatus == Cal_DC);
        if (GetChOffsetUnit(ch) == 0)
            SetChOffsetUnit(ch, 1);
        SetValueLowOrOffset(ch, &LowOrOffset, v, UintVoltage);
        return 1;
    // Accepted without any effect.
    case EN_DAC_AdjustCurrent: return 1;
    case eRM_BaseWave: return SetSGBaseWave(ch, v);
    case eRM_ExpStr: {
        char text[COMM_EXP_TEXT];
        const size_t n = strnlen(reinterpret_cast<const char*>(value), sizeof text - 1);
        std::memcpy(text, value, n);
        text[n] = '\0';
        int errorAt = -1;
        // Checked before scpi_expstring is overwritten, so a refused expression leaves the earlier
        // text there. The dispatcher gets the text through that variable, which is why the value
        // passed is just 0.
        if (!CheckExpPlayable(ch, text, &errorAt))
            return 0;
        std::memcpy(scpi_expstring.data, text, n + 1);
        scpi_expstring.len = static_cast<int>(n);
        return Dispatch(ch, eRM_ExpStr, 0);
    }
    default:
        break;
    }
    // Only the ids the PC link carries; the others are SCPI's alone.
    const int id = addr >= eRM_WORK_MODE ? TableId(addr) : -1;
    if (id < 0 || !FindPcLinkParam(static_cast<uint16_t>(id))) {
        LOG_WARN(kLogPcLink, "undefine cmd:ch=%d, addr = 0x%04x, Val = %f\r\n", ich, addr, v);
        return 0;
    }
    return Dispatch(ch, static_cast<uint16_t>(id), v);
}

// Needs 8 bytes at out8 and leaves them untouched when it returns 0. The -1 of TableId fails the
// first comparison, so it never reaches the cast.
int CComm::GetFPGA_Param(int ich, uint16_t addr, uint8_t* out8)
{
    const int id = TableId(addr);
    double v;
    if (id < eRM_WORK_MODE || !FindPcLinkParam(static_cast<uint16_t>(id)) ||
        !GetRemoteParam(ich, static_cast<uint16_t>(id), &v))
        return 0;
    std::memcpy(out8, &v, sizeof v);
    return 1;
}

// Turns the output on in both the channel's state and its register, since the calibration steps
// need a signal at the connector.
void CComm::SelectAndEnable(CH_ID ch)
{
    OnKeyImmediately(KeyOf(ch));
    SetChOnOff(ch, 1);
    SetRegChOnOff(ch, 1);
}

// A step sets CalStatus, which stays in force after the return and steers later amplitude and
// offset writes. The signal steps also select the channel, choose the wave and set a 50 ohm load.
// An unknown step returns 0, which CommandAnalysis answers with COMM_Err.
int CComm::SyncStep(CH_ID ch, int step)
{
    switch (step) {
    case SYNC_Cal_DC:
        SelectAndEnable(ch);
        CalStatus = Cal_DC;
        SetFPGA_ParamuChar(ch, Base_Wave, BASE_DC);
        SetRegChWorkMode(ch, COMM_SYNC_DC_MODE);
        SetFPGA_ParamNum(ch, eRM_Load, COMM_LOAD_50_OHM);
        return 1;
    case SYNC_Cal_AC:
    case SYNC_Verify_DC:
    case SYNC_Verify_AC:
        SelectAndEnable(ch);
        CalStatus = step == SYNC_Cal_AC ? Cal_AC : step == SYNC_Verify_DC ? Cal_DC_Verify : Cal_AC_Verify;
        // Only the DC check uses the DC wave; AC calibration and the AC check use a sine.
        SetFPGA_ParamNum(ch, eRM_BaseWave, step == SYNC_Verify_DC ? BASE_DC : BASE_Sine);
        SetFPGA_ParamNum(ch, eRM_Load, COMM_LOAD_50_OHM);
        return 1;
    case SYNC_Cal_WriteFile: LoadCalData(); return 1;
    case SYNC_Cal_save: return SaveCalData();
    case SYNC_Cal_ClearAll: return CalClearAll();
    default: return 0;
    }
}

// Gathers the announced file in USBRxFiFo over as many calls as it takes and parses it once
// complete. Pieces before the last get no answer. A refusal ends the upload, so the next frame is
// read as a command.
void CComm::AnalysisCalFile(const CommSendFn& send, const uint8_t* buf, uint32_t len)
{
    COMM_WriteReadFile f;
    std::memcpy(&f, &CMD, sizeof f);
    f.Buf[sizeof f.Buf - 1] = '\0';
    const bool announced = f.Head == CMD_HEAD && (f.Cmd & 0xFF) == COMM_CMD_WRIT_FILE &&
                           std::strstr(reinterpret_cast<const char*>(f.Buf), "cal");
    // Bytes beyond the announced size are ignored: with Size 100, 80 received and 40 arriving,
    // left and take are both 20.
    const uint32_t left = f.Size > CalRxBytes ? f.Size - CalRxBytes : 0;
    const uint32_t take = len < left ? len : left;
    // One zero byte stays behind the text for the parser.
    if (!announced || take == 0 || FifoBlank(&USBRxFiFo) <= take) {
        CommStatus = CS_CommandAnalysis;
        CommAskFile(send, COMM_Err);
        return;
    }
    FifoMemWrite(&USBRxFiFo, buf, take);
    CalRxBytes += take;
    if (CalRxBytes < f.Size)
        return;
    // Set before parsing, so the link accepts commands again whether or not the file loads.
    CommStatus = CS_CommandAnalysis;
    if (LoadCalDataForFIFO(&USBRxFiFo)) {
        CommAskFile(send, COMM_OK);
        SortACCal(CH1);
        SortACCal(CH2);
    } else {
        CommAskFile(send, COMM_Err);
    }
}

// Sends one header frame and then the whole picture in a second call. The picture is made first
// because the header carries its length and the check value over its bytes. Returns 1 only when
// both were sent in full.
int CComm::SendScreen(const CommSendFn& send)
{
    std::memset(s_screen, 0, sizeof s_screen);
    CMD.Buf[sizeof CMD.Buf - 1] = '\0';
    uint32_t n;
    // A name containing "bmp" gets a 24-bit bitmap, whose length includes its header; other names
    // get the compressed form.
    if (std::strstr(reinterpret_cast<const char*>(CMD.Buf), "bmp")) {
        GenBMPFileHeader(s_screen, LCD_WIDTH, LCD_HIGH, 24);
        n = BMP_HEADER_BYTES + static_cast<uint32_t>(GetScreenData(s_screen + BMP_HEADER_BYTES, 24));
    } else {
        n = static_cast<uint32_t>(GetCompressScreenData(s_screen));
    }
    COMM_WriteReadFile h;
    std::memcpy(&h, &CMD, sizeof h);
    h.Fileparam = static_cast<uint16_t>(GetKeyAllLedStatus());
    h.Size = n;
    h.FrameTotal = static_cast<uint32_t>(CalcEcc(s_screen, 0, n, nullptr, 0));
    uint8_t out[sizeof h];
    std::memcpy(out, &h, sizeof h);
    const int sent = send(out, FrameSize);
    // An empty picture still sends its header with Size 0, but counts as a failure.
    if (sent != static_cast<int>(FrameSize) || n == 0)
        return 0;
    return send(s_screen, n) == static_cast<int>(n) ? 1 : 0;
}
