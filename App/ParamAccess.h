// Parameter accessors: one getter and one setter per field of the settings
// record.
//
// Setters store only a changed value; a change marks the record for the
// delayed EEPROM save and, for fields that shape timing or the waveform, sets
// the channel's UpdateFlag. Per-channel fields go through the view pCHData, so
// while channel 2 tracks channel 1 both reach channel 1's record. Apart from
// the few rules noted, no limits are applied here.
#pragma once

#include "App/SysParam.h"

#include <cstdint>

// Per-channel fields through the channel view.
uint8_t GetChOnOff(CH_ID ch);
void SetChOnOff(CH_ID ch, uint8_t value);
uint8_t GetChWorkMode(CH_ID ch);
void SetChWorkMode(CH_ID ch, uint8_t value);
uint8_t GetChModType(CH_ID ch);
void SetChModType(CH_ID ch, uint8_t value);
uint8_t GetChBaseWave(CH_ID ch);
void SetChBaseWave(CH_ID ch, uint8_t value);
uint8_t GetChModWave(CH_ID ch);
void SetChModWave(CH_ID ch, uint8_t value);
uint8_t GetChChInversion(CH_ID ch);
void SetChChInversion(CH_ID ch, uint8_t value);
uint8_t GetChSyncOut(CH_ID ch);
void SetChSyncOut(CH_ID ch, uint8_t value);
uint8_t GetChAmpLimit(CH_ID ch);
void SetChAmpLimit(CH_ID ch, uint8_t value);
uint8_t GetChTimeUnit(CH_ID ch);
void SetChTimeUnit(CH_ID ch, uint8_t value);
uint8_t GetChWidthUnit(CH_ID ch);
void SetChWidthUnit(CH_ID ch, uint8_t value);
uint8_t GetChArbPlayMode(CH_ID ch);
void SetChArbPlayMode(CH_ID ch, uint8_t value);
uint8_t GetChArbDirIndex(CH_ID ch);
void SetChArbDirIndex(CH_ID ch, uint8_t value);
uint8_t GetChArbPlay(CH_ID ch);
void SetChArbPlay(CH_ID ch, uint8_t value);
uint8_t GetChArbIndex(CH_ID ch);
void SetChArbIndex(CH_ID ch, uint8_t value);
uint8_t GetChModArbIndex(CH_ID ch);
void SetChModArbIndex(CH_ID ch, uint8_t value);
uint8_t GetChSwpType(CH_ID ch);
void SetChSwpType(CH_ID ch, uint8_t value);
uint8_t GetChModSrc(CH_ID ch);
void SetChModSrc(CH_ID ch, uint8_t value);
uint8_t GetChModSrcExtEdge(CH_ID ch);
void SetChModSrcExtEdge(CH_ID ch, uint8_t value);
uint8_t GetChTrigerOutEdge(CH_ID ch);
void SetChTrigerOutEdge(CH_ID ch, uint8_t value);
uint8_t GetChPNCode(CH_ID ch);
void SetChPNCode(CH_ID ch, uint8_t value);
uint8_t GetChBstType(CH_ID ch);
void SetChBstType(CH_ID ch, uint8_t value);
uint8_t GetChBstTrgOut(CH_ID ch);
void SetChBstTrgOut(CH_ID ch, uint8_t value);
uint8_t GetChBstPolarity(CH_ID ch);
void SetChBstPolarity(CH_ID ch, uint8_t value);
uint8_t GetChDDRPlay(CH_ID ch);
void SetChDDRPlay(CH_ID ch, uint8_t value);
uint8_t GetChExpUnit(CH_ID ch);
void SetChExpUnit(CH_ID ch, uint8_t value);
F64 GetChLoad(CH_ID ch);
void SetChLoad(CH_ID ch, F64 value);
F64 GetChFrequency(CH_ID ch);
void SetChFrequency(CH_ID ch, F64 value);
F64 GetChPeriod(CH_ID ch);
void SetChPeriod(CH_ID ch, F64 value);
F64 GetChAmpMax(CH_ID ch);
void SetChAmpMax(CH_ID ch, F64 value);
F64 GetChAmpMin(CH_ID ch);
void SetChAmpMin(CH_ID ch, F64 value);
F64 GetChVpp(CH_ID ch);
void SetChVpp(CH_ID ch, F64 value);
F64 GetChVDbm(CH_ID ch);
void SetChVDbm(CH_ID ch, F64 value);
F64 GetChVrms(CH_ID ch);
void SetChVrms(CH_ID ch, F64 value);
F64 GetChOffset(CH_ID ch);
void SetChOffset(CH_ID ch, F64 value);
F64 GetChHigh(CH_ID ch);
void SetChHigh(CH_ID ch, F64 value);
F64 GetChLow(CH_ID ch);
void SetChLow(CH_ID ch, F64 value);
F64 GetChDuty(CH_ID ch);
void SetChDuty(CH_ID ch, F64 value);
F64 GetChPulseWidth(CH_ID ch);
void SetChPulseWidth(CH_ID ch, F64 value);
F64 GetChSymmetry(CH_ID ch);
void SetChSymmetry(CH_ID ch, F64 value);
F64 GetChArbSampleRate(CH_ID ch);
void SetChArbSampleRate(CH_ID ch, F64 value);
F64 GetChSwpStartFre(CH_ID ch);
void SetChSwpStartFre(CH_ID ch, F64 value);
F64 GetChSwpEndFre(CH_ID ch);
void SetChSwpEndFre(CH_ID ch, F64 value);
F64 GetChSwpTime(CH_ID ch);
void SetChSwpTime(CH_ID ch, F64 value);
F64 GetChModDepth(CH_ID ch);
void SetChModDepth(CH_ID ch, F64 value);
F64 GetChModFreDev(CH_ID ch);
void SetChModFreDev(CH_ID ch, F64 value);
F64 GetChModPhaseDev(CH_ID ch);
void SetChModPhaseDev(CH_ID ch, F64 value);
F64 GetChModASKAmpl(CH_ID ch);
void SetChModASKAmpl(CH_ID ch, F64 value);
F64 GetChModHopFre(CH_ID ch);
void SetChModHopFre(CH_ID ch, F64 value);
F64 GetChPhase1(CH_ID ch);
void SetChPhase1(CH_ID ch, F64 value);
F64 GetChModOscTime(CH_ID ch);
void SetChModOscTime(CH_ID ch, F64 value);
F64 GetChModPWMDuty(CH_ID ch);
void SetChModPWMDuty(CH_ID ch, F64 value);
F64 GetChPhase2(CH_ID ch);
void SetChPhase2(CH_ID ch, F64 value);
F64 GetChPhase3(CH_ID ch);
void SetChPhase3(CH_ID ch, F64 value);
F64 GetChPhase4(CH_ID ch);
void SetChPhase4(CH_ID ch, F64 value);
F64 GetChBstDelay(CH_ID ch);
void SetChBstDelay(CH_ID ch, F64 value);
F64 GetChExpStartAngle(CH_ID ch);
void SetChExpStartAngle(CH_ID ch, F64 value);
F64 GetChExpEndAngle(CH_ID ch);
void SetChExpEndAngle(CH_ID ch, F64 value);
F64 GetChExpStartRadian(CH_ID ch);
void SetChExpStartRadian(CH_ID ch, F64 value);
F64 GetChExpEndRadian(CH_ID ch);
void SetChExpEndRadian(CH_ID ch, F64 value);
F64 GetChRise(CH_ID ch);
void SetChRise(CH_ID ch, F64 value);
F64 GetChFall(CH_ID ch);
void SetChFall(CH_ID ch, F64 value);
F64 GetChModFre(CH_ID ch);
void SetChModFre(CH_ID ch, F64 value);
F64 GetChModTime(CH_ID ch);
void SetChModTime(CH_ID ch, F64 value);

// System-wide settings (the channel argument is ignored).
uint8_t GetCouplingOnOff(CH_ID ch);
void SetCouplingOnOff(CH_ID ch, uint8_t value);
uint8_t GetCouplingTypeFreq(CH_ID ch);
void SetCouplingTypeFreq(CH_ID ch, uint8_t value);
uint8_t GetCouplingTypeAmp(CH_ID ch);
void SetCouplingTypeAmp(CH_ID ch, uint8_t value);
uint8_t GetCouplingTypePhase(CH_ID ch);
void SetCouplingTypePhase(CH_ID ch, uint8_t value);
uint8_t GetCounterMainMeas(CH_ID ch);
void SetCounterMainMeas(CH_ID ch, uint8_t value);
uint8_t GetCounterSW(CH_ID ch);
void SetCounterSW(CH_ID ch, uint8_t value);
uint8_t GetCounterStatistSW(CH_ID ch);
void SetCounterStatistSW(CH_ID ch, uint8_t value);
uint8_t GetDHCP(CH_ID ch);
void SetDHCP(CH_ID ch, uint8_t value);
uint8_t GetTrgInOut(CH_ID ch);
void SetTrgInOut(CH_ID ch, uint8_t value);
uint8_t GetClockOut(CH_ID ch);
void SetClockOut(CH_ID ch, uint8_t value);
uint8_t GetClockSource(CH_ID ch);
void SetClockSource(CH_ID ch, uint8_t value);
uint8_t GetSeparator(CH_ID ch);
void SetSeparator(CH_ID ch, uint8_t value);
uint8_t GetBeep(CH_ID ch);
void SetBeep(CH_ID ch, uint8_t value);
uint8_t GetUsbtmc(CH_ID ch);
void SetUsbtmc(CH_ID ch, uint8_t value);
uint8_t GetBackLight(CH_ID ch);
void SetBackLight(CH_ID ch, uint8_t value);
F64 GetCouplingDevFreq(CH_ID ch);
void SetCouplingDevFreq(CH_ID ch, F64 value);
F64 GetCouplingDevAmp(CH_ID ch);
void SetCouplingDevAmp(CH_ID ch, F64 value);
F64 GetCouplingDevPhase(CH_ID ch);
void SetCouplingDevPhase(CH_ID ch, F64 value);
F64 GetCouplingRateFreq(CH_ID ch);
void SetCouplingRateFreq(CH_ID ch, F64 value);
F64 GetCouplingRateAmp(CH_ID ch);
void SetCouplingRateAmp(CH_ID ch, F64 value);
F64 GetCouplingRatePhase(CH_ID ch);
void SetCouplingRatePhase(CH_ID ch, F64 value);

// Special rows
uint8_t GetChAmpUnit(CH_ID ch);        // 0 in high/low level entry; repairs AmpUnit 0
void SetChAmpUnit(CH_ID ch, uint8_t value);  // 0 is ignored
uint8_t GetChOffsetUnit(CH_ID ch);
void SetChOffsetUnit(CH_ID ch, uint8_t value);  // stores 0 or 1
uint8_t GetChHmncType(CH_ID ch);
void SetChHmncType(CH_ID ch, uint8_t value);
uint8_t GetChBstTrgEdge(CH_ID ch);
void SetChBstTrgEdge(CH_ID ch, uint8_t value);
F64 GetChModASKPolarity(CH_ID ch);
void SetChModASKPolarity(CH_ID ch, uint8_t value);
F64 GetChModDataSource(CH_ID ch);
void SetChModDataSource(CH_ID ch, uint8_t value);
F64 GetChTrgEdge(CH_ID ch);
uint8_t GetChQAMMap(CH_ID ch);
void SetChQAMMap(CH_ID ch, uint8_t value);
F64 GetChBstCycles(CH_ID ch);
void SetChBstCycles(CH_ID ch, F64 value);
F64 GetChBstPeriod(CH_ID ch);
void SetChBstPeriod(CH_ID ch, F64 value);  // rounded to 1e-7 s
F64 GetChHmncOrder(CH_ID ch);
void SetChHmncOrder(CH_ID ch, F64 value);
F64 GetChHmncUser(CH_ID ch);
void SetChHmncUser(CH_ID ch, F64 value);
F64 GetChHmncSnNum(CH_ID ch);
void SetChHmncSnNum(CH_ID ch, F64 value);  // clamped to 2..16
F64 GetChHmncSnAmp(CH_ID ch);              // of the harmonic selected for editing
void SetChHmncSnAmp(CH_ID ch, F64 value);
F64 GetChHmncSnPhase(CH_ID ch);
void SetChHmncSnPhase(CH_ID ch, F64 value);
// Amplitude and phase of harmonic n (clamped to 2..16), whichever is selected.
F64 GetChHmncAmpOf(CH_ID ch, int n);
F64 GetChHmncPhaseOf(CH_ID ch, int n);

// Per-channel fields outside the view
F64 GetChPhase(CH_ID ch);                 // the channel's own record
void SetChPhase(CH_ID ch, F64 value);     // UpdateFlag bit 1 in the view's record
F64 GetChBstPhase(CH_ID ch);              // the same Phase field, no UpdateFlag
void SetChBstPhase(CH_ID ch, F64 value);
uint8_t GetChTrigerOut(CH_ID ch);         // the channel's own record
void SetChTrigerOut(CH_ID ch, uint8_t value);
uint8_t GetChSYNC_OnOffInv(CH_ID ch);     // channel 1's view, whatever ch is
void SetChSYNC_OnOffInv(CH_ID ch, uint8_t value);

// System-wide special rows
uint8_t GetChFollow(CH_ID ch);
void SetChFollow(CH_ID ch, uint8_t value);  // also binds the channel view
uint8_t GetCh1Sum(CH_ID ch);
void SetCh1Sum(CH_ID ch, uint8_t value);
uint8_t GetCh2Sum(CH_ID ch);
void SetCh2Sum(CH_ID ch, uint8_t value);
uint8_t GetLanguage(CH_ID ch);
void SetLanguage(CH_ID ch, uint8_t value);  // 3 or more stores 0
char* GetSysSN(CH_ID ch);
void SetSysSN(CH_ID ch, const char* text);   // refused unless letters, digits and '-'

// Derived values
char SEPARATOR_CHART();
uint16_t GetHarmonicOnOffMask(CH_ID ch);
F64 GetHarmonicMaxVpp(CH_ID ch);
F64 GetHarmonicRate(CH_ID ch);
void SetHarmonicRate(CH_ID ch, F64 rate);

// Remembered menu positions (not saved)
struct Run_Param_CH {
    uint8_t iHmenuSel;
    uint8_t iHmenuSelCH1;
    uint8_t iHmenuSelCH2;
    uint8_t iMenuBase;
    uint8_t iMenuMod;
    uint8_t iMenuSweep;
    uint8_t iBurstMenu;
    uint8_t iBurstCarrier;
    uint8_t iUtility;
    uint8_t iUtilityItem;
};
struct Run_Param {
    Run_Param_CH CH[3];
    uint8_t temp;
    uint8_t BackLight;
    uint8_t Screensaver;
};
extern Run_Param RunParam;
// Power-up state: menu positions and harmonic rates cleared.
void ParamAccessReset();

// Pointer accessors for the menu framework; writes through them mark nothing.
uint8_t* Hand_WorkMode(CH_ID ch);
uint8_t* Hand_BaseWave(CH_ID ch);
uint8_t* Hand_ModType(CH_ID ch);
uint8_t* Hand_ModWave(CH_ID ch);
uint8_t* Hand_ModCarrier(CH_ID ch);
uint8_t* Hand_SwpType(CH_ID ch);
uint8_t* Hand_BstType(CH_ID ch);
uint8_t* RP_HMenuSel(CH_ID ch);
uint8_t* RP_HMenuSelCH1(CH_ID ch);
uint8_t* RP_HMenuSelCH2(CH_ID ch);
uint8_t* RP_MenuStatusBase(CH_ID ch);
uint8_t* RP_MenuStatusMod(CH_ID ch);
uint8_t* RP_MenuStatusSweep(CH_ID ch);
uint8_t* RP_BurstMenu(CH_ID ch);
uint8_t* RP_BurstCarrier(CH_ID ch);
uint8_t* RP_Utility(CH_ID ch);
uint8_t* RP_UtilityItem(CH_ID ch);
uint8_t* RP_Temp(CH_ID ch);
