// The settings record: the whole persistent state of the instrument.
//
// Sys_Param is a file and wire format (EEPROM, ".qdf" settings files, the PC
// link's ".set" file, the SCPI configuration block): every offset is fixed and
// checked below. Code reaches a channel through the view pCHData, which binds
// channel 2 to channel 1's record while channel 2 tracks channel 1.
#pragma once

#include <cstddef>
#include <cstdint>

// Defines the 1520-byte record that holds the instrument's settings, the numbers stored in it and
// the checks that pin its layout at compile time. A setter changes a field of SysRunParam,
// directly or through pCHData, and reports the field's address to the save code, which derives the
// affected channels from that address. Before a write, MakeRunParmHead prepares the mark and check
// value. On loading, CheckRunParm decides whether an image is taken. SysRunParam and pCHData are
// shared by the whole program, and changes are reported with param_mutex held.
typedef double F64;

// CH1 and CH2 index the two-element arrays CHData and pCHData. CHSys is 2, one past their end, so
// it must not be used as an index. ChFromIndex does not return it either: index 2 gives CH2.
enum CH_ID { CH1 = 0, CH2 = 1, CHSys = 2 };

// The other output channel: CH2 for CH1, CH1 for CH2 (and for CHSys).
inline CH_ID OtherCh(CH_ID ch) { return ch == CH1 ? CH2 : CH1; }
// The output channel of a channel number counted from 0: CH1 for 0, CH2 for
// any other.
inline CH_ID ChFromIndex(int index) { return index ? CH2 : CH1; }

// The record keeps such choices as single bytes, so the numbers end up in the EEPROM and in
// settings files. Renumbering an enumerator would make existing images select another mode without
// failing any layout check.
enum WORK_MODE { WM_Base = 0, WM_Mod = 1, WM_Sweep = 2, WM_Burst = 3 };

enum BASE_WAVE {
    BASE_Sine = 0, BASE_Square = 1, BASE_Ramp = 2, BASE_Pulse = 3, BASE_Arb = 4,
    BASE_Noise = 5, BASE_Harmonic = 6, BASE_Exp = 7, BASE_DC = 8, BASE_Unknown = 9,
};

enum MOD_Type {
    MT_AM = 0, MT_FM = 1, MT_PM = 2, MT_ASK = 3, MT_FSK = 4, MT_PSK = 5, MT_BPSK = 6,
    MT_QPSK = 7, MT_OSK = 8, MT_SUM = 9, MT_DSBAM = 10, MT_QAM = 11, MT_PWM = 12,
    MT_DMODE = 13, MT_Unknown = 14,
};

// Numbered apart from BASE_WAVE, so a value must not be cast from one to the other: 3 is
// BASE_Pulse there but MW_DnRamp here, and 6 is BASE_Harmonic there but MW_Ext here.
enum MOD_WAVE {
    MW_Sine = 0, MW_Square = 1, MW_UpRamp = 2, MW_DnRamp = 3, MW_Arb = 4, MW_Noise = 5,
    MW_Ext = 6,
};

enum Mod_Src { MS_Internal = 0, MS_External = 1, MS_Manual = 2 };

enum Burst_Type { BT_NCycle = 0, BT_Infinite = 1, BT_Geted = 2 };

enum AmpUintType { AmpUintVoltage = 0, AmpUintVpp = 1, AmpUintVrms = 2, AmpUintDbm = 3 };

// UpdateFlag bits
enum {
    ePUF_X_Freq = 0x1,
    ePUF_X_Phase = 0x2,
    ePUF_MX_Freq = 0x4,
    ePUF_MX_Phase = 0x8,
};

// Stored low byte first, the mark begins with 0xEF. A changed-bytes save puts 0x00 there until the
// rest of the record is written, so a cut leaves a word such as 0x89abcd00 and RecordWhole rejects
// the image.
#define DATA_MARK 0x89abcdefu

// Images are compared with memcmp and covered by a CRC over every byte, so each byte belongs to a
// named member and none is left as hidden padding. A new field has to take its space from a
// reserved array, so that the members behind it keep their offsets.
struct AnalogChannel {
    // The ePUF bits can be combined, for example 0x1 | 0x4 = 0x5. The word is part of the stored
    // image, so a changed flag is also a byte that the next save finds different.
    uint32_t UpdateFlag;
    uint8_t OnOff;
    // Channel 1's copy of this byte serves both channels. ChannelsOf tests its address before the
    // per-channel ranges; otherwise a change here would leave only channel 1 waiting for an apply.
    uint8_t SYNC_OnOffInv;
    uint8_t WorkMode;
    uint8_t ModType;
    uint8_t BaseWaveIndex;
    uint8_t BaseWave;
    uint8_t ModWave;
    uint8_t FWorkMode;
    uint8_t ChInversion;
    uint8_t SyncOut;
    // Fills bytes 14 and 15 so that Load starts at 16, a multiple of 8, as a double commonly
    // needs. The other reserved arrays fill the gaps before wider members in the same way.
    uint8_t reserved14[2];
    double Load;
    uint8_t AmpLimit;
    uint8_t TimeUnit;
    uint8_t AmpUnit;
    uint8_t OffsetUnit;
    uint8_t WidthUnit;
    uint8_t reserved29[3];
    double ArbVrmsRatio;
    double Frequency;
    double Period;
    double ArbSampleRate;
    double Rise;
    double Fall;
    double AmpMax;
    double AmpMin;
    double Vpp;
    double VDbm;
    double Vrms;
    double Offset;
    double High;
    double Low;
    double Duty;
    double PulseWidth;
    double Phase;
    double Symmetry;
    uint8_t ArbPlayMode;
    uint8_t ArbDirIndex;
    uint8_t ArbPlay;
    uint8_t ArbSelInter;
    uint8_t ArbIndex;
    uint8_t ModArbIndex;
    uint8_t TrgEdge;
    uint8_t SwpType;
    double SwpTime;
    double SwpEndFre;
    uint8_t ModSrc;
    uint8_t ModSrcExtEdge;
    uint8_t TrigerOut;
    uint8_t TrigerOutEdge;
    uint8_t ModASKPolarity;
    uint8_t ModDataSource;
    uint8_t reserved206[2];
    double ModDepth;
    double ModPhaseDev;
    double ModASKAmpl;
    double ModFre;
    double ModTime;
    double ModFreDev;
    double ModHopFre;
    double ModOscTime;
    double ModPSKPhase;
    double ModPWMDuty;
    double BurstStartPhase;
    double BurstPeriod;
    double BurstDelay;
    // Four bytes here and the four single-byte fields after it fill 312 to 319, so no reserved
    // bytes are needed before DDRPlay at 320.
    uint32_t BurstCycles;
    uint8_t BurstType;
    uint8_t BurstTrgOut;
    uint8_t BurstTrgEdge;
    uint8_t BurstPolarity;
    uint8_t DDRPlay;
    uint8_t HmncType;
    uint8_t reserved322[2];
    uint32_t HmncOrder;
    uint32_t HmncUser;
    uint32_t HmncSnNum;
    // Valid indexes are 0 to 14. Each array takes 15 * 4 = 60 bytes, so the amplitudes end at 396,
    // the phases at 456, and the doubles that follow are aligned without filler.
    float HmncSnAmp[15];
    float HmncSnPhase[15];
    double ExpStartAngle;
    double ExpEndAngle;
    double ExpStartRadian;
    double ExpEndRadian;
    uint8_t ExpUnit;
    uint8_t PNCode;
    // Holds at most 127 characters and the terminator. It starts at 490 and ends at 618; the six
    // reserved bytes after it bring Phase2 to 624.
    char ExpStr[128];
    uint8_t reserved618[6];
    double Phase2;
    double Phase3;
    double Phase4;
    double QAMMap;
};

// The first 8 bytes, mark and check value, describe the rest: 1520 - 8 = 1512 bytes, which are the
// 756 16-bit elements RunParmEcc works on. Changing the record's size changes that count too.
struct Sys_Param {
    uint32_t MARK;
    uint32_t ECC;
    char buildtime[24];
    // Two records of 656 bytes from offset 32: channel 2 starts at 688 and the system fields at 32
    // + 1312 = 1344. An address inside one of them marks that channel alone, apart from the shared
    // sync byte.
    AnalogChannel CHData[2];
    uint8_t TrgInOut;
    uint8_t Language;
    uint8_t Split;
    uint8_t Beep;
    uint8_t Usbtmc;
    uint8_t ClockOut;
    uint8_t ClockSource;
    uint8_t BackLight;
    uint8_t Screensaver;
    uint8_t CouplingOnOff;
    uint8_t ChFollow;
    uint8_t Ch1Sum;
    uint8_t Ch2Sum;
    uint8_t CouplingTypeFreq;
    uint8_t CouplingTypeAmp;
    uint8_t CouplingTypePhase;
    // The coupling values are floats, unlike the doubles of the channels. They keep about seven
    // significant digits, so a value such as 0.1 is slightly off once it is widened to double.
    float CouplingRateFreq;
    float CouplingRateAmp;
    float CouplingRatePhase;
    float CouplingDevFreq;
    float CouplingDevAmp;
    float CouplingDevPhase;
    uint8_t CounterMainMeas;
    uint8_t CounterStatistSW;
    uint8_t CounterSW;
    char SN[64];
    // First byte of the network settings, which run from here to the end of MAC. The serial number
    // lies just before it and so stays outside a range that starts at SYS_PARAM_LAN_OFFSET.
    uint8_t DHCP;
    // Sixteen bytes fit the longest dotted IPv4 text, 15 characters, with its terminator; Mask and
    // Gateway have the same size.
    char IP[16];
    char Mask[16];
    char Gateway[16];
    char MAC[18];
    uint8_t reserved1518[2];
};

// A literal that has to equal the offset of DHCP. The check below compares DHCP with its own 1451
// and not with this macro, so both must be changed together.
#define SYS_PARAM_LAN_OFFSET 1451u

// SetUpdataSysEEPROM recognises a change by its address within this object. A pointer into a copy
// of the record marks nothing, and no save or apply follows from it.
extern Sys_Param SysRunParam;
// While both entries point to channel 1's record, a change made through pCHData[1] has an address
// in CHData[0] and is marked as channel 1's.
extern AnalogChannel* pCHData[2];

void SysParamInit(int IsKeepLAN);
// Power-up state: a cleared record, the channel view untied, the next
// SysParamInit the first (it takes the built-in serial number).
void SysParamReset();
void SetChannelFollow(int En);
void SysParamChCopy(int srcCH);
// SaveRunParm and SaveRunParmFile call this on the live record right before writing it. A field
// changed after the call would no longer agree with the stored check value.
void MakeRunParmHead(Sys_Param* pParam);
// Nonzero means the image was taken over. LoadRunParm and LoadRunParmFile copy nothing into
// SysRunParam themselves and rely on this call for it.
int CheckRunParm(const void* dat, int size);
// Check value of a record image: Crc32 of the 756 16-bit elements after ECC.
uint32_t RunParmEcc(const Sys_Param* pParam);
// Makes a record image taken from outside safe to use: text fields
// terminated (nothing behind their end), enumerated bytes in range, network
// texts of their own alphabet, numbers finite and within their bounds, the
// expression of its alphabet, accepted by the expression check and
// evaluable over its interval (else the field's default).
void SanitizeRunParm(Sys_Param* pParam);
// The expression check SanitizeRunParm uses (the Exp page's CheckExpStr,
// set by its module at start-up; 1 for a valid text).
void SetSettingsExpressionCheck(int (*check)(const char* text, int* index));
// Whether a serial number may be used (it reaches shell commands).
bool IsValidSerialNumber(const char* sn);

// The layout is binding.
#define KRV_CHECK_OFFSET(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f)
// The size check catches what the offset checks cannot: another double after QAMMap would leave
// every channel offset intact but make the record 664 bytes long.
static_assert(sizeof(AnalogChannel) == 656, "AnalogChannel size");
// The second EEPROM copy depends on this size as well. It takes 1520 + 4 + 8 = 1532 bytes from
// offset 2048, so the part must hold at least 3580 bytes, and the record must not grow past 2048.
static_assert(sizeof(Sys_Param) == 1520, "Sys_Param size");
// The offset checks catch a reordering that keeps the size: exchanging Rise and Fall still gives
// 656 bytes but fails at 64 and 72. UpdateFlag needs no check, as the first member lies at 0.
KRV_CHECK_OFFSET(AnalogChannel, OnOff, 4);
KRV_CHECK_OFFSET(AnalogChannel, SYNC_OnOffInv, 5);
KRV_CHECK_OFFSET(AnalogChannel, WorkMode, 6);
KRV_CHECK_OFFSET(AnalogChannel, ModType, 7);
KRV_CHECK_OFFSET(AnalogChannel, BaseWaveIndex, 8);
KRV_CHECK_OFFSET(AnalogChannel, BaseWave, 9);
KRV_CHECK_OFFSET(AnalogChannel, ModWave, 10);
KRV_CHECK_OFFSET(AnalogChannel, FWorkMode, 11);
KRV_CHECK_OFFSET(AnalogChannel, ChInversion, 12);
KRV_CHECK_OFFSET(AnalogChannel, SyncOut, 13);
KRV_CHECK_OFFSET(AnalogChannel, Load, 16);
KRV_CHECK_OFFSET(AnalogChannel, AmpLimit, 24);
KRV_CHECK_OFFSET(AnalogChannel, TimeUnit, 25);
KRV_CHECK_OFFSET(AnalogChannel, AmpUnit, 26);
KRV_CHECK_OFFSET(AnalogChannel, OffsetUnit, 27);
KRV_CHECK_OFFSET(AnalogChannel, WidthUnit, 28);
KRV_CHECK_OFFSET(AnalogChannel, ArbVrmsRatio, 32);
KRV_CHECK_OFFSET(AnalogChannel, Frequency, 40);
KRV_CHECK_OFFSET(AnalogChannel, Period, 48);
KRV_CHECK_OFFSET(AnalogChannel, ArbSampleRate, 56);
KRV_CHECK_OFFSET(AnalogChannel, Rise, 64);
KRV_CHECK_OFFSET(AnalogChannel, Fall, 72);
KRV_CHECK_OFFSET(AnalogChannel, AmpMax, 80);
KRV_CHECK_OFFSET(AnalogChannel, AmpMin, 88);
KRV_CHECK_OFFSET(AnalogChannel, Vpp, 96);
KRV_CHECK_OFFSET(AnalogChannel, VDbm, 104);
KRV_CHECK_OFFSET(AnalogChannel, Vrms, 112);
KRV_CHECK_OFFSET(AnalogChannel, Offset, 120);
KRV_CHECK_OFFSET(AnalogChannel, High, 128);
KRV_CHECK_OFFSET(AnalogChannel, Low, 136);
KRV_CHECK_OFFSET(AnalogChannel, Duty, 144);
KRV_CHECK_OFFSET(AnalogChannel, PulseWidth, 152);
KRV_CHECK_OFFSET(AnalogChannel, Phase, 160);
KRV_CHECK_OFFSET(AnalogChannel, Symmetry, 168);
KRV_CHECK_OFFSET(AnalogChannel, ArbPlayMode, 176);
KRV_CHECK_OFFSET(AnalogChannel, ArbDirIndex, 177);
KRV_CHECK_OFFSET(AnalogChannel, ArbPlay, 178);
KRV_CHECK_OFFSET(AnalogChannel, ArbSelInter, 179);
KRV_CHECK_OFFSET(AnalogChannel, ArbIndex, 180);
KRV_CHECK_OFFSET(AnalogChannel, ModArbIndex, 181);
KRV_CHECK_OFFSET(AnalogChannel, TrgEdge, 182);
KRV_CHECK_OFFSET(AnalogChannel, SwpType, 183);
KRV_CHECK_OFFSET(AnalogChannel, SwpTime, 184);
KRV_CHECK_OFFSET(AnalogChannel, SwpEndFre, 192);
KRV_CHECK_OFFSET(AnalogChannel, ModSrc, 200);
KRV_CHECK_OFFSET(AnalogChannel, ModSrcExtEdge, 201);
KRV_CHECK_OFFSET(AnalogChannel, TrigerOut, 202);
KRV_CHECK_OFFSET(AnalogChannel, TrigerOutEdge, 203);
KRV_CHECK_OFFSET(AnalogChannel, ModASKPolarity, 204);
KRV_CHECK_OFFSET(AnalogChannel, ModDataSource, 205);
KRV_CHECK_OFFSET(AnalogChannel, ModDepth, 208);
KRV_CHECK_OFFSET(AnalogChannel, ModPhaseDev, 216);
KRV_CHECK_OFFSET(AnalogChannel, ModASKAmpl, 224);
KRV_CHECK_OFFSET(AnalogChannel, ModFre, 232);
KRV_CHECK_OFFSET(AnalogChannel, ModTime, 240);
KRV_CHECK_OFFSET(AnalogChannel, ModFreDev, 248);
KRV_CHECK_OFFSET(AnalogChannel, ModHopFre, 256);
KRV_CHECK_OFFSET(AnalogChannel, ModOscTime, 264);
KRV_CHECK_OFFSET(AnalogChannel, ModPSKPhase, 272);
KRV_CHECK_OFFSET(AnalogChannel, ModPWMDuty, 280);
KRV_CHECK_OFFSET(AnalogChannel, BurstStartPhase, 288);
KRV_CHECK_OFFSET(AnalogChannel, BurstPeriod, 296);
KRV_CHECK_OFFSET(AnalogChannel, BurstDelay, 304);
KRV_CHECK_OFFSET(AnalogChannel, BurstCycles, 312);
KRV_CHECK_OFFSET(AnalogChannel, BurstType, 316);
KRV_CHECK_OFFSET(AnalogChannel, BurstTrgOut, 317);
KRV_CHECK_OFFSET(AnalogChannel, BurstTrgEdge, 318);
KRV_CHECK_OFFSET(AnalogChannel, BurstPolarity, 319);
KRV_CHECK_OFFSET(AnalogChannel, DDRPlay, 320);
KRV_CHECK_OFFSET(AnalogChannel, HmncType, 321);
KRV_CHECK_OFFSET(AnalogChannel, HmncOrder, 324);
KRV_CHECK_OFFSET(AnalogChannel, HmncUser, 328);
KRV_CHECK_OFFSET(AnalogChannel, HmncSnNum, 332);
KRV_CHECK_OFFSET(AnalogChannel, HmncSnAmp, 336);
KRV_CHECK_OFFSET(AnalogChannel, HmncSnPhase, 396);
KRV_CHECK_OFFSET(AnalogChannel, ExpStartAngle, 456);
KRV_CHECK_OFFSET(AnalogChannel, ExpEndAngle, 464);
KRV_CHECK_OFFSET(AnalogChannel, ExpStartRadian, 472);
KRV_CHECK_OFFSET(AnalogChannel, ExpEndRadian, 480);
KRV_CHECK_OFFSET(AnalogChannel, ExpUnit, 488);
KRV_CHECK_OFFSET(AnalogChannel, PNCode, 489);
KRV_CHECK_OFFSET(AnalogChannel, ExpStr, 490);
KRV_CHECK_OFFSET(AnalogChannel, Phase2, 624);
KRV_CHECK_OFFSET(AnalogChannel, Phase3, 632);
KRV_CHECK_OFFSET(AnalogChannel, Phase4, 640);
KRV_CHECK_OFFSET(AnalogChannel, QAMMap, 648);
KRV_CHECK_OFFSET(Sys_Param, ECC, 4);
KRV_CHECK_OFFSET(Sys_Param, buildtime, 8);
KRV_CHECK_OFFSET(Sys_Param, CHData, 32);
KRV_CHECK_OFFSET(Sys_Param, TrgInOut, 1344);
KRV_CHECK_OFFSET(Sys_Param, Language, 1345);
KRV_CHECK_OFFSET(Sys_Param, Split, 1346);
KRV_CHECK_OFFSET(Sys_Param, Beep, 1347);
KRV_CHECK_OFFSET(Sys_Param, Usbtmc, 1348);
KRV_CHECK_OFFSET(Sys_Param, ClockOut, 1349);
KRV_CHECK_OFFSET(Sys_Param, ClockSource, 1350);
KRV_CHECK_OFFSET(Sys_Param, BackLight, 1351);
KRV_CHECK_OFFSET(Sys_Param, Screensaver, 1352);
KRV_CHECK_OFFSET(Sys_Param, CouplingOnOff, 1353);
KRV_CHECK_OFFSET(Sys_Param, ChFollow, 1354);
KRV_CHECK_OFFSET(Sys_Param, Ch1Sum, 1355);
KRV_CHECK_OFFSET(Sys_Param, Ch2Sum, 1356);
KRV_CHECK_OFFSET(Sys_Param, CouplingTypeFreq, 1357);
KRV_CHECK_OFFSET(Sys_Param, CouplingTypeAmp, 1358);
KRV_CHECK_OFFSET(Sys_Param, CouplingTypePhase, 1359);
KRV_CHECK_OFFSET(Sys_Param, CouplingRateFreq, 1360);
KRV_CHECK_OFFSET(Sys_Param, CouplingRateAmp, 1364);
KRV_CHECK_OFFSET(Sys_Param, CouplingRatePhase, 1368);
KRV_CHECK_OFFSET(Sys_Param, CouplingDevFreq, 1372);
KRV_CHECK_OFFSET(Sys_Param, CouplingDevAmp, 1376);
KRV_CHECK_OFFSET(Sys_Param, CouplingDevPhase, 1380);
KRV_CHECK_OFFSET(Sys_Param, CounterMainMeas, 1384);
KRV_CHECK_OFFSET(Sys_Param, CounterStatistSW, 1385);
KRV_CHECK_OFFSET(Sys_Param, CounterSW, 1386);
KRV_CHECK_OFFSET(Sys_Param, SN, 1387);
KRV_CHECK_OFFSET(Sys_Param, DHCP, 1451);
KRV_CHECK_OFFSET(Sys_Param, IP, 1452);
KRV_CHECK_OFFSET(Sys_Param, Mask, 1468);
KRV_CHECK_OFFSET(Sys_Param, Gateway, 1484);
KRV_CHECK_OFFSET(Sys_Param, MAC, 1500);
// Pins the end of MAC at 1500 + 18 = 1518; the two bytes from here complete the 1520.
KRV_CHECK_OFFSET(Sys_Param, reserved1518, 1518);
