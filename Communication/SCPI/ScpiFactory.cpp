// Handlers of the service and block-transfer commands: register-style reads
// and writes (RP#:ADDR#?, WP#:ADDR#), the calibration steps SYNC#:CMD#, the
// serial number, the uploads whose data is the next message (WFILE, WARB#:,
// SYSTem:CONFigure), the settings download and the screen capture; and the
// check of such a payload message for the definite-length block form, whose
// header the uploads strip.
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/Screenshot.h"
#include "App/SysParam.h"
#include "App/SysParamSave.h"
#include "App/Units.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/WaveParam.h"
#include "Hardware/HardwareLimits.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "Communication/SCPI/ScpiAdapter.h"
#include "Communication/SCPI/ScpiCommands.h"
#include "Communication/SCPI/ScpiError.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "FPGA/FpgaChannel.h"
#include "Hardware/Calibration.h"
#include "Hardware/OutputLevel.h"
#include "LCD/FrameBuffer.h"
#include "Utility/ChSetting.h"
#include "platform/PowerUpRegistry.h"
#include "platform/TimeUtil.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Register addresses of WP#:ADDR#.
enum FPGA_ADDR_REG { FWORK_MODE = 1, PHASE_INC = 2, Base_Wave = 37, CNT_ATTEN = 47, CH_OnOff = 50, VOL_ADJ = 51,
                     DC_Offset = 99 };
// Steps of SYNC#:CMD#.
enum ReadyCode { SYNC_Cal_DC = 0, SYNC_Cal_AC = 1, SYNC_Cal_WriteFile = 2, SYNC_Cal_save = 3, SYNC_Verify_DC = 4,
                 SYNC_Verify_AC = 5, SYNC_Cal_ClearAll = 6 };

static const uint32_t kOutputOffMs = 400, kLoadSettleMs = 200;
static const double kCalLoad = 50;
static const uint8_t kFpgaDcMode = 9;
static const int kWaveSine = 0, kWaveDC = 8;
static const size_t kHttpMax = 30;
static const size_t kSerialMax = sizeof SysRunParam.SN - 1;  // what the record holds (a WP block)
static const size_t kSerialTextMax = 31;                      // FACTORY:MIS:SN's text
static const char kConfigName[] = "sysConfigure";

Cal_Status CalStatus = Cal_OFF;
static uint8_t s_att;      // ATT: the range code of the latest CNT_ATTEN write
static double s_amp;       // Amp: the amplitude of the latest VOL_ADJ write, Vpp

void ScpiFactoryReset()
{
    CalStatus = Cal_OFF;
    s_att = 0;
    s_amp = 0;
}
KRV_POWER_UP_RESET(Communication, ScpiFactoryReset);


// Makes a serial number of text (its first len bytes, at most max of them,
// ended early by a zero, CR or LF) the instrument's: the record, the
// identification field and the calibration file. A refused one is answered
// -224, one the file could not take -807 (the previous number kept).
static scpi_result_t storeSerial(scpi_t* context, const char* text, size_t len, size_t max)
{
    char sn[kSerialMax + 1] = {0};
    size_t n = 0;
    while (n < len && n < max && n < kSerialMax && text[n] && text[n] != '\r' && text[n] != '\n') {
        sn[n] = text[n];
        ++n;
    }
    const int stored = StoreSerialNumber(sn);
    context->idn[2] = GetSerialNumber();
    if (stored != 1) {
        SCPI_Error(context, stored == 0 ? SCPI_ERROR_ILLEGAL_PARAMETER_VALUE : SCPI_ERROR_FILE_SAVE);
        return SCPI_RES_ERR_REPORTED;
    }
    return SCPI_RES_OK;
}

// ---- Register-style reads and writes ----

scpi_result_t SCPI_RParam(scpi_t* context)
{
    int32_t numbers[2] = {1, 1};
    if (!SCPI_CommandNumbers(context, numbers, 2)) {
        SCPI_ERRO("SCPI_RParam error \r\n");
        return SCPI_RES_ERR;
    }
    char text[96];
    switch (numbers[1]) {
    case eRM_SN_STRING:
        SCPI_INFO("sn string:%s\r\n", GetSerialNumber());
        return resultText(context, GetSerialNumber());
    case eRM_DISP_SoftWare:
        std::snprintf(text, sizeof text, "S:%s; L:%s", SysInfo.Software, SysInfo.Hardware);
        return resultText(context, text);
    case eRM_SYS_HTTP:
        return resultText(context, SysInfo.Http);
    default:
        return SCPI_RES_OK;
    }
}

scpi_result_t SCPI_WParam(scpi_t* context)
{
    int32_t numbers[2] = {1, 1};
    if (!SCPI_CommandNumbers(context, numbers, 2)) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        SCPI_ERRO(" no channel number\r\n");
        return SCPI_RES_ERR;
    }
    const char* block = nullptr;
    size_t len = 0;
    if (!SCPI_ParamArbitraryBlock(context, &block, &len, true)) {
        SCPI_ERRO("SCPI_ParamArbitraryBlock\r\n");
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return SCPI_RES_ERR;
    }
    const int addr = numbers[1];
    const int ch = addr == eRM_SN_STRING ? 0 : numbers[0] - 1;
    if (ch != 0 && ch != 1) {
        SCPI_Error(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED);
        SCPI_ERRO("SCPI_WParam error ch:%d\r\n", ch);
        return SCPI_RES_ERR;
    }
    // One byte: b and its flag; eight bytes or more: a little-endian double.
    const bool isByte = len == 1;
    const bool isDouble = len >= sizeof(double);
    const uint8_t b = isByte ? static_cast<uint8_t>(block[0]) : 0;
    double v = 0;
    if (isDouble)
        std::memcpy(&v, block, sizeof v);
    const bool flag = isByte ? b != 0 : v >= 1;
    const CH_ID c = ChFromIndex(ch);
    // A value of the frequency, the amplitude or the offset (or a double
    // switch) that the remote gate refuses changes nothing.
    auto refused = [&](RemoteGate g) {
        if (g == eRG_Taken)
            return false;
        SCPI_Error(context, RemoteGateError(g));
        return true;
    };
    switch (addr) {
    case FWORK_MODE:
    case eRM_SYS_INFO:
        break;
    case PHASE_INC:
        if (!isDouble)
            break;
        if (refused(GateRegisterValue(c, eRR_Frequency, v)))
            return SCPI_RES_ERR_REPORTED;
        SetChTimeUnit(c, 0);
        SetChFrequency(c, v);
        SetRegChFreq(c, v);
        break;
    case CNT_ATTEN:
        if (isByte)
            s_att = b;
        break;
    case CH_OnOff:
        if (!isByte && !isDouble)
            break;
        if (isDouble && refused(std::isfinite(v) ? eRG_Taken : eRG_Illegal))
            return SCPI_RES_ERR_REPORTED;
        SetChOnOff(c, flag);
        SetRegChOnOff(c, flag);
        break;
    case VOL_ADJ:
        if (!isDouble)
            break;
        if (refused(GateRegisterValue(c, eRR_Amplitude, v)))
            return SCPI_RES_ERR_REPORTED;
        s_amp = v;
        SetValueHighOrAmp(c, &HighOrAmp, v, UintAmpVpp);
        SetRegChATT(c, s_att);
        SetOffset(c, s_att, 0, 0, 0);
        SetAmp(c, s_att, s_amp, CalStatus == Cal_AC);
        break;
    case DC_Offset:
        if (!isDouble)
            break;
        if (refused(GateRegisterValue(c, eRR_Offset, v)))
            return SCPI_RES_ERR_REPORTED;
        SetRegChATT(c, s_att);
        SetOffset(c, s_att, 0, v, CalStatus == Cal_DC);
        break;
    case eRM_SN_STRING:
        return storeSerial(context, block, len, kSerialMax);
    case eRM_SYS_HTTP:
        if (len >= 1 && len <= kHttpMax) {
            std::memset(SysInfo.Http, 0, sizeof SysInfo.Http);
            std::memcpy(SysInfo.Http, block, len);
        }
        break;
    default:
        SCPI_ERRO("error addr:%d\r\n", addr);
        break;
    }
    return SCPI_RES_OK;
}

// ---- Calibration steps ----

// The channel's key, then its output on, in the register too.
static void channelOn(CH_ID ch)
{
    OnKeyImmediately(ch == CH1 ? KeyCH1 : KeyCH2);
    SetChOnOff(ch, 1);
    SetRegChOnOff(ch, GetChOnOff(ch));
}

scpi_result_t SCPI_WSYNC(scpi_t* context)
{
    pc_lock = true;
    int32_t numbers[2] = {1, 1};
    if (!SCPI_CommandNumbers(context, numbers, 2)) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        SCPI_ERRO("SCPI_WSYNC error \r\n");
        return SCPI_RES_ERR;
    }
    const int ch = numbers[0] - 1;
    const int step = numbers[1];
    const bool fileStep = step == SYNC_Cal_WriteFile || step == SYNC_Cal_save || step == SYNC_Cal_ClearAll;
    if (ch != 0 && ch != 1) {
        if (!fileStep) {
            SCPI_Error(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED);
            SCPI_ERRO("SCPI_WSYNC error ch:%d cmd:%x\r\n", ch, step);
            return SCPI_RES_ERR;
        }
    } else {
        // The channel off and loaded with 50 ohms before a step.
        const CH_ID c = ChFromIndex(ch);
        if (GetChOnOff(c)) {
            SetChOnOff(c, 0);
            Sleepms(kOutputOffMs);
        }
        if (GetChLoad(c) != kCalLoad) {
            SetChLoadsys(c, kCalLoad);
            Sleepms(kLoadSettleMs);
        }
    }
    const CH_ID c = ChFromIndex(ch == 1 ? 1 : 0);
    switch (step) {
    case SYNC_Cal_DC:
        CalStatus = Cal_DC;
        channelOn(c);
        setRemoteMessage(context, ch, eRM_BaseWave, kWaveDC);
        SetRegChWorkMode(c, kFpgaDcMode);
        SetChLoad(c, kCalLoad);
        break;
    case SYNC_Cal_AC:
    case SYNC_Verify_AC:
        CalStatus = step == SYNC_Cal_AC ? Cal_AC : Cal_AC_Verify;
        channelOn(c);
        setRemoteMessage(context, ch, eRM_BaseWave, kWaveSine);
        SetChLoad(c, kCalLoad);
        break;
    case SYNC_Verify_DC:
        CalStatus = Cal_DC_Verify;
        channelOn(c);
        setRemoteMessage(context, ch, eRM_BaseWave, kWaveDC);
        SetChLoad(c, kCalLoad);
        break;
    case SYNC_Cal_WriteFile: LoadCalData(); break;
    case SYNC_Cal_save:
    case SYNC_Cal_ClearAll:
        if (!(step == SYNC_Cal_save ? SaveCalData() : CalClearAll())) {
            SCPI_Error(context, SCPI_ERROR_FILE_SAVE);
            return SCPI_RES_ERR_REPORTED;
        }
        break;
    default:
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        SCPI_ERRO("[SCPI_WSYNC]error cmd:%d\r\n", step);
        return SCPI_RES_ERR_REPORTED;
    }
    return SCPI_RES_OK;
}

// ---- Serial number ----

scpi_result_t SCPI_SetSN(scpi_t* context)
{
    const char* text = nullptr;
    size_t len = 0;
    if (!SCPI_ParamCharacters(context, &text, &len, true)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR_REPORTED;
    }
    return storeSerial(context, text, len, kSerialTextMax);
}

scpi_result_t SCPI_GetSN(scpi_t* context) { return resultText(context, GetSerialNumber()); }

// ---- Uploads and downloads ----

scpi_result_t SCPI_WFile(scpi_t*)
{
    wfile_flag = WF_Cal;
    return SCPI_RES_OK;
}

// WARB#:MODulate and WARB#:CARRier: the name and the channel of the file
// that follows. A name the remote load refuses, or one the waves' folder
// has no room for, arms nothing.
static scpi_result_t writeArb(scpi_t* context, int kind)
{
    SCPI_INFO("into SCPI_WriteBaseARB:%.*s\r\n", static_cast<int>(context->param_list.cmd_raw.length),
              context->param_list.cmd_raw.data ? context->param_list.cmd_raw.data : "");
    Writech = 0;
    int ch = 0;
    if (getCh(context, &ch) != SCPI_RES_OK)
        return SCPI_RES_ERR;  // no payload without a channel
    const char* text = nullptr;
    size_t len = 0;
    if (!SCPI_ParamCharacters(context, &text, &len, true)) {
        SCPI_Error(context, SCPI_ERROR_MISSING_PARAMETER);
        return SCPI_RES_ERR;
    }
    const std::string name(text, len);
    if (name.size() >= sizeof WriteName || !IsRemoteArbName(name.c_str())) {
        SCPI_Error(context, SCPI_ERROR_ILLEGAL_PARAMETER_VALUE);
        return SCPI_RES_ERR;
    }
    if (!ScpiArmWaveShare(name.c_str())) {
        SCPI_Error(context, SCPI_ERROR_FILE_NAME_ERROR);  // the folder is full
        return SCPI_RES_ERR;
    }
    std::snprintf(WriteName, sizeof WriteName, "%s", name.c_str());
    Writech = ch;
    wfile_flag = kind;
    return SCPI_RES_OK;
}

scpi_result_t SCPI_WriteModARB(scpi_t* context) { return writeArb(context, WF_ModArb); }
scpi_result_t SCPI_WriteBaseARB(scpi_t* context) { return writeArb(context, WF_BaseArb); }

scpi_result_t SCPI_SetConfigure(scpi_t*)
{
    std::snprintf(WriteName, sizeof WriteName, "%s", kConfigName);
    wfile_flag = WF_CONFIG;
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetConfigure(scpi_t* context)
{
    MakeRunParmHead(&SysRunParam);
    SCPI_ResultArbitraryBlock(context, reinterpret_cast<const char*>(&SysRunParam), sizeof SysRunParam);
    return SCPI_RES_OK;
}

scpi_result_t SetConfig(scpi_t* context, const char* pdata, unsigned size)
{
    if (!CheckRunParm(pdata, static_cast<int>(size))) {
        SCPI_Error(context, SCPI_ERROR_DATA_CORRUPT);  // not a settings image: nothing changed
        return SCPI_RES_ERR;
    }
    InitMenuUnderLock();
    auto* comm = context ? static_cast<scpi_comm*>(context->parent) : nullptr;
    if (comm)
        comm->scpiCmdAsyncToUI(KeyMenu);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_GetDispData(scpi_t* context)
{
    auto* image = reinterpret_cast<unsigned char*>(IRGB_MEM_POOL_TMP);
    GenBMPFileHeader(image, LCD_WIDTH, LCD_HIGH, 24);
    const int pixels = GetScreenData(image + BMP_HEADER_BYTES, 24);
    const int total = BMP_HEADER_BYTES + pixels;
    SCPI_INFO("##### bytearray size:%d #####\n\r\r\n", total);
    SCPI_ResultArbitraryBlock(context, reinterpret_cast<const char*>(image), static_cast<size_t>(total));
    return SCPI_RES_OK;
}

// ---- Payload messages ----

bool ScpiPayloadBlock(const char* data, size_t len, const char** block, size_t* blockLen)
{
    if (!data || len < 2 || data[0] != '#' || data[1] < '1' || data[1] > '9')
        return false;
    const size_t digits = static_cast<size_t>(data[1] - '0');
    if (len < 2 + digits)
        return false;
    size_t n = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char d = data[2 + i];
        if (d < '0' || d > '9')
            return false;
        n = n * 10 + static_cast<size_t>(d - '0');
    }
    const size_t start = 2 + digits;
    if (n > len - start)
        return false;
    // After the data only a line end (and the zero a transport may add).
    const char* rest = data + start + n;
    size_t restLen = len - start - n;
    if (restLen && rest[restLen - 1] == '\0')
        --restLen;
    if (restLen && rest[restLen - 1] == '\n')
        --restLen;
    if (restLen && rest[restLen - 1] == '\r')
        --restLen;
    if (restLen)
        return false;
    *block = data + start;
    *blockLen = n;
    return true;
}
