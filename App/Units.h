// Unit tables and level conversions.
//
// Values are held in base units (Hz, s, V, Vpp, degrees, radians, %, ohms)
// and scaled only for display and entry: a unit table row gives the scale,
// the unit text, the soft-key label and a preset value.
#pragma once

#include "App/SysParam.h"
#include "App/UiChar.h"

enum UintType {
    UintUndefined = -2, UintDefault = -1, UintFre = 0, UintFreInt = 1, UintPeriod = 2,
    UintVoltage = 3, UintVpp = 4, UintAmpVpp = 5, UintAmpVDbm = 6, UintAmpVrms = 7,
    UintRatio = 8, UintAngle = 9, UintARAngle = 10, UintARRadian = 11, UintNum = 12,
    UintNumBIN = 13, UintFreNum = 14, UintOhm = 15,
};

struct UnitStruct {
    double scale;
    UintType Type;
    const UI_CHAR* uint;
    const UI_CHAR* name;
    double Default;
};

int GetUintStruct(const UnitStruct** pU, int* size, int Type);
int GetUint(const UnitStruct* pU, int size, double value, int Type);
// A keypad entry closed with unit row u: the row's preset value when it has
// one, else the typed number in base units.
double UnitEntryValue(const UnitStruct& u, double typed);

double ArbGetVrms(CH_ID ch);
double VppToVrmsRatio(CH_ID ch, int waveType);
double VppToVrms(CH_ID ch, int waveType, double Vpp);
double VrmsToVpp(CH_ID ch, int waveType, double Vrms);
double VppToDbm(CH_ID ch, int waveType, double Vpp, double load);
double DbmToVpp(CH_ID ch, int waveType, double Dbm, double load);
double VrmsToDbm(CH_ID ch, int type, double Vrms, double load);
double DbmToVrms(CH_ID ch, int type, double Dbm, double load);

double AmpDcOffsetToHigh(double Amp, double DcOffset);
double AmpDcOffsetToLow(double Amp, double DcOffset);
double HighLowToVpp(double High, double Low);
double HighLowToOffset(double High, double Low);

// v rounded to a multiple of acc (an exact negative half toward zero).
double rounding(double v, double acc);
