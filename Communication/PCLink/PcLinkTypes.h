// Wire types of the PC link: the 512-byte command and reply frames, their
// command and status codes, and the reply sender every transport supplies.
//
// Frames are little-endian byte images; the structures below are read and
// written only through memcpy of whole frames (every field is at its wire
// offset, checked below), never by casting received bytes.
#pragma once

#include "Hardware/Calibration.h"

#include <cstdint>
#include <functional>

// The transport's reply callback: sends len bytes, returns the bytes sent
// (negative when the peer is gone).
using CommSendFn = std::function<int(const uint8_t* buf, uint32_t len)>;

#define CMD_HEAD 0x55AA
#define COMM_FRAME_BYTES 512u  // every command frame
#define COMM_FRAME_HEADER 10u  // bytes before Buf / reserve
#define STR_CVER "1.0.1#0215"

enum COMM_Type { eCommUSB = 0, eCommLAN = 1 };

enum COMM_CMD {
    COMM_CMD_KEYBOARD = 1,
    COMM_CMD_WRITE_FPGA_REG = 2,
    COMM_CMD_READ_FPGA_REG = 3,
    COMM_CMD_WRITE_PARAM = 4,
    COMM_CMD_READ_PARAM = 5,
    COMM_CMD_WRIT_FILE = 6,
    COMM_CMD_Read_FILE = 7,
    COMM_CMD_WRITE_FILE_TO_RAM = 8,
    COMM_CMD_SYNC = 9,
    COMM_CMD_READ_SCREEN = 10,
    COMM_CMD_UDP_QUERY_IP = 11,
    COMM_CMD_Screen_sync = 12,
    COMM_CMD_FILE_Transfer = 13,
    COMM_CMD_MAX = 14,
};

enum COMM_State {
    COMM_OK = 0,
    COMM_Break = 1,
    COMM_return = 2,
    COMM_Err = -100,
    COMM_Err_ECC = -99,
    COMM_Err_CMD = -98,
    COMM_Err_Format = -97,
    COMM_Err_WriteFileToFlash = -96,
    COMM_Err_Busy = -95,
    COMM_Err_NotEnoughMem = -94,
    COMM_Err_FileData = -93,
    COMM_Err_TransferData = -92,
    COMM_Err_ChID = -91,
    COMM_Err_Medium = -90,
    COMM_Err_LossDataFormat = -89,
    COMM_Err_ModWaveCannotArb = -88,
};

enum enumCommStatus { CS_CommandAnalysis = 0, CS_RxData = 1, CS_TxData = 2, CS_Transfer = 3 };

// Register addresses of the PC link below the remote parameter ids.
enum FPGA_ADDR_REG {
    FWORK_MODE = 1,
    PHASE_INC = 2,
    Base_Wave = 37,
    CNT_ATTEN = 47,
    CH_OnOff = 50,
    VOL_ADJ = 51,
    DC_Offset = 99,
};
// Read-only addresses of READ_PARAM.
#define COMM_ADDR_CH1_ONOFF 77
#define COMM_ADDR_CH2_ONOFF 78
#define COMM_ADDR_LED 529

enum ReadyCode {
    SYNC_Cal_DC = 0,
    SYNC_Cal_AC = 1,
    SYNC_Cal_WriteFile = 2,
    SYNC_Cal_save = 3,
    SYNC_Verify_DC = 4,
    SYNC_Verify_AC = 5,
    SYNC_Cal_ClearAll = 6,
};

#pragma pack(push, 1)
struct COMM_Head_CMD {  // COMM_ReadWriteReg
    uint16_t Head;
    uint16_t Cmd;
    uint16_t Ch;
    uint16_t Addr;
    uint16_t Size;
    uint8_t Buf[COMM_FRAME_BYTES - COMM_FRAME_HEADER];
};
struct COMM_Status {
    uint16_t Head;
    uint16_t Cmd;
    uint16_t Ch;
    uint16_t Addr;
    int16_t status;
    uint8_t reserve[COMM_FRAME_BYTES - COMM_FRAME_HEADER];
};
struct COMPack_Key {
    int32_t Code;
    char Data[50];
};
struct COMM_WriteReadFile {
    uint16_t Head;
    uint16_t Cmd;
    uint32_t Size;
    uint32_t FrameTotal;
    uint16_t Fileparam;
    uint8_t Buf[COMM_FRAME_BYTES - 14];
};
#pragma pack(pop)
static_assert(sizeof(COMM_Head_CMD) == COMM_FRAME_BYTES && sizeof(COMM_Status) == COMM_FRAME_BYTES &&
                  sizeof(COMM_WriteReadFile) == COMM_FRAME_BYTES && sizeof(COMPack_Key) == 54,
              "PC-link frames are wire images");
