// Calibration tables and the calibration file.
//
// Each output range of each channel carries a DC line for the offset path, a
// 1 kHz amplitude factor, the same two for the analog square-wave board and
// flatness curves measured at up to five amplitudes. The data lives in
// CalTablBuff, is read from and written to "/AppData/LocalN.cal" (fallback
// "/AppData/Local.cal") as bracket text, and is turned into the 1536-word
// flatness table the FPGA multiplies the output with. The range rows of
// Hardware/OutputLevel.h point into these tables.
//
// The text is parsed in the shared buffer of USBRxFiFo. Callers on remote
// threads hold param_mutex; nothing here takes it.
#pragma once

#include "App/Fifo.h"
#include "Hardware/OutputLevel.h"

#include <cstdint>

// State of a remote calibration session (the SYNC steps of SCPI and of the
// PC link): which correction the amplitude and offset writes address.
enum Cal_Status { Cal_DC_Verify = 0, Cal_Normal = 0, Cal_AC_Verify = 1, Cal_DC = 2, Cal_AC = 3, Cal_OFF = 4 };

struct CalDataBuffer {
    uint32_t DataMark;
    uint32_t ECC;
    AdjustValue DC_CAL[OUT_RANGES];        // offset correction A x v - 2 x B
    AdjustValue AC1K_CAL[OUT_RANGES];      // {1000, factor at 1 kHz}
    AdjustValue SQR_DC_CAL[OUT_RANGES];    // offset correction with the square board
    AdjustValueSQR SQR_AC1K_CAL[OUT_RANGES];  // {1000, level factor, offset per volt}
    ACAdjustValue AC_CAL[OUT_RANGES][CAL_AMP_SETS];
};

enum enumACDCParam {
    ACDC_Unknown = 0,
    ACDC_ISAC = 1,
    ACDC_ISDC = 2,
    ACDC_IS_SQR_AC = 3,
    ACDC_IS_SQR_DC = 4,
};

// Parser state; persists between parses (a text may arrive in pieces).
struct File_Param {
    uint8_t ch;
    uint8_t type;  // enumACDCParam
    uint8_t ATT;
    float amp;
    AmpSWMap* pSWMap;
    ACAdjustValue* pAVT;
};
// Field by field: the padding of a copy is not part of the state.
inline bool operator==(const File_Param& a, const File_Param& b)
{
    return a.ch == b.ch && a.type == b.type && a.ATT == b.ATT && a.amp == b.amp &&
           a.pSWMap == b.pSWMap && a.pAVT == b.pAVT;
}

#define CAL_TABLE_SIZE 1536  // 1024 points at 156250 Hz, then 512 at 1220.703125 Hz
#define CAL_COARSE_POINTS 1024
#define CAL_FINE_POINTS 512
#define CAL_COARSE_STEP 156250.0
#define CAL_FINE_STEP 1220.703125

extern CalDataBuffer CalTablBuff[2];
extern uint16_t CalValue[2][CAL_TABLE_SIZE];
extern File_Param FileParam;

// Loads the calibration file into freshly cleared tables. Returns 1 when a
// file was loaded; 0 when there is none or it is refused (the tables are then
// as before the call).
int LoadCalData();
// Parses the text in the FIFO's buffer (from its start to the first zero byte)
// into the tables. Returns 1 when the text was read to its end; 0 when an
// entry is rejected or the text is malformed or cut off, leaving the tables,
// the parser state and the serial number as they were.
int LoadCalDataForFIFO(FIFO* DataFIFO);
// Writes "/AppData/LocalN.cal"; returns 1 when written.
int SaveCalData();
// Makes sn the serial number and writes the calibration file, which holds
// it: 1 done; 0 sn refused (nothing changed); -1 the file not written (the
// previous number kept).
int StoreSerialNumber(const char* sn);
// Clears the tables and removes the calibration files; 0 when a file that
// is there could not be removed.
int CalClearAll();
// Power-up state: tables, flatness tables and parser state cleared.
void CalibrationReset();
void claarFileParam();
void SortACCal(CH_ID ch);

int GetAcCalDataSize(const ACAdjustValue* AVT);
int FindFreqPiont(const ACAdjustValue* AVT, double frq);
void AppendFreqPiont(ACAdjustValue* AVT, double frq, double rate);
double GetSquareACCalValue(CH_ID ch, uint8_t ATT, double amp, int isAcCal);

// Flatness table of a range at an amplitude: len words from 0 Hz at step Hz.
void CalcCalValue(CH_ID ch, uint8_t ATT, uint16_t* out, int len, double step, double Vpp);
void LinearInterpolation(const ACAdjustValue* Points, uint16_t* out, int len, double step);
void LinearInterpolationRate(const ACAdjustValue* Points, uint16_t* out, int len, double step,
                             float r);

// Compute and send the channel's flatness table (sent only when it changed).
void SetCalValue(CH_ID ch, uint8_t ATT, double amp);
void SetMaxCalValue(CH_ID ch);
void SetSquareCalValue(CH_ID ch, uint8_t ATT, double amp, int isAcCal);
