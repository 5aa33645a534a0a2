// Wave-table store and generation: each channel's 8192-sample base table and
// 2048-sample modulation table as the FPGA plays them, the shared start-up
// tables (sine, noise, exponential) and the 128-point previews with their
// builders (the pages plot them: App/Preview.h, ModWave/ModPreview.h).
//
// The apply step regenerates the tables from the channel settings
// (GreatBaseWave, GreatModWave) and uploads a table only when it changed
// since its last upload (WaveUpdateForECC). Each channel has its own
// previews, made with its own tables, so a page draws its channel whatever
// was made for the other one. Runs under param_mutex.
#pragma once

#include "App/SampleBuff.h"
#include "App/SysParam.h"

#include <cstdint>

enum { WAVE_BASE_LEN = 8192, WAVE_MOD_LEN = 2048, WAVE_DISP_LEN = 128, WAVE_AMP = 16380 };

struct CWaveData {
    uint32_t WaveEcc, WaveEccOld;        // base table: current, last uploaded
    uint32_t WaveEccMod, WaveEccModOld;  // modulation table
    int fpgaBaseWaveType, fpgaModeWaveType;
    int IsValidArbWaveBase, IsValidArbWaveMode, IsValidDataMode;
    int IsExpWaveDC;
    char exp[256];  // expression and interval of the last successful evaluation
    double xstart, xend;
    float WaveExp[WAVE_BASE_LEN];
    DACDATA WaveBase[WAVE_BASE_LEN], WaveBaseArb[WAVE_BASE_LEN];
    DACDATA WaveMod[WAVE_MOD_LEN], WaveModArb[WAVE_MOD_LEN];
    // The channel's own previews, made with its tables.
    DisData DispBase[WAVE_DISP_LEN], DispMod[WAVE_DISP_LEN], DispMix[WAVE_DISP_LEN];
};

struct CSysWaveData {
    CWaveData ChannelWave[2];
    float WaveSinefloat[WAVE_BASE_LEN];
    DACDATA WaveSine[WAVE_BASE_LEN];
    DACDATA WaveNoise[WAVE_BASE_LEN];
    DACDATA Wave2ex[WAVE_BASE_LEN];
};

extern CSysWaveData SysWaveData;

// Accessors (each channel has its own tables and previews).
DACDATA* GetWave(CH_ID ch, int IsMod);
DACDATA* GetWaveArb(CH_ID ch, int IsMod);
int GetWaveLen(int IsMod);
DACDATA* GetWaveSine();
float* GetWaveSinefloat();
DACDATA* GetWaveNoise();
DACDATA* GetWave2ex();
float* GetWaveExp(CH_ID ch);
DisData* GetDispWaveBase(CH_ID ch);
DisData* GetDispWaveMod(CH_ID ch);
DisData* GetDispWaveMixer(CH_ID ch);
char* GetExpStr(CH_ID ch);
double GetExpStart(CH_ID ch);
void SetExpStart(CH_ID ch, double v);
double GetExpEnd(CH_ID ch);
void SetExpEnd(CH_ID ch, double v);
int IsExpWaveFlageDC(CH_ID ch);
void SetExpWaveFlageDC(CH_ID ch, int IsDC);
void SetWaveEcc(CH_ID ch, int IsMod, uint32_t Ecc);
// Whether an expression can be played over [start, end] (radians): the
// expression check accepts it and every sample of its table is a finite
// number. Only such a text is stored, so the record's expression is always
// one its table was made from (param_mutex: the samples are made in the
// builders' work buffer).
bool IsExpPlayable(const char* text, double start, double end);
// Peak-to-peak in volts of the channel's harmonic sum with the fundamental
// at fund Vpp and the harmonics 2 .. 16 at amps[0 .. 14] Vpp, the switches,
// order and phases as set: what the table and level play for them.
double HarmonicSumVpp(CH_ID ch, double fund, const double* amps);

// Arbitrary-wave validity. IsMod: 0 base table, 1 modulation table, 2 DDR.
int ArbWaveDataIsValid(CH_ID ch, int IsMod);
void SetArbWaveDataValid(CH_ID ch, int IsMod, int valid);
void CleanValidArbWave(CH_ID ch, int mod, int v);
void CleanSysWaveDataFlag();

// Generation and upload.
void SysWaveInit();
// Power-up state: every table and preview empty, nothing uploaded, no table
// remembered as made from the settings.
void WaveDataReset();
// Skips the work when the table's settings are those of its last run (the
// Force forms always regenerate).
void GreatBaseWave(CH_ID ch);
void GreatBaseWaveForce(CH_ID ch);
// A new arbitrary table was installed: while the channel plays its arbitrary
// wave, the Vrms ratio and the stored Vrms and dBm follow at once.
void ArbTableInstalled(CH_ID ch);
void GreatModWaveForce(CH_ID ch);
void GreatModWave(CH_ID ch);
void GreateSweep(CH_ID ch);
void CheckWaveDataChenge(CH_ID ch, int IsMod);
int WaveEccIsUpdate(CH_ID ch, int IsMod);
int WaveUpdateForECC(CH_ID ch, int IsMod);
void UpdateDispWave(DisData* pdisp, const DACDATA* pBase, int len);

// Table builders.
void GreatPulseWave(DACDATA* pWave, int _len, int _amp, double _rise, double _fall, double _period,
                    double _pduty);
void GreatSquareWave(DACDATA* pWave, int _len, int _amp, double _rise, double _fall, double _period,
                     double _pduty, double refPreq);
void GreatSquareWaveSin(DACDATA* pWave, int _len, int _amp, double _rise, double _fall,
                        double _period, double _pduty, double refPreq, double minEdge);
void GreatRamp(DACDATA* pWave, int _len, int _amp, double _symmetry);

// Modulation previews. After the modulation table, GreatModWave calls the
// builder of the channel's mode, which fills the result preview (and for
// some modes the modulating one) from the base and modulating previews.
// AM (and DSB-AM with depth 200): ModeDepth in percent.
void GreateModAM(CH_ID ch, double ModeDepth);
void GreateModFM(CH_ID ch);
void GreateModPM(CH_ID ch);
void GreateModASK(CH_ID ch);
void GreateModFSK(CH_ID ch);
void GreateModPSK(CH_ID ch);
void GreateModPWM(CH_ID ch);
void GreateModDMODE(CH_ID ch);
void GreateModDSBAM(CH_ID ch);
void GreateModSUM(CH_ID ch);
// GreateModSrcOSK (the envelope) before GreateModOSK.
void GreateModSrcOSK(CH_ID ch);
void GreateModOSK(CH_ID ch);
// Carriers per modulating period on screen: 10 with an external source,
// else f / fm, clamped to lo .. hi (single precision, as the previews index).
float CarrierStep(CH_ID ch, float lo, float hi);
// A preview position modulo WAVE_DISP_LEN, negative ones too.
int WrapPreview(long i);
// The preview position of a phase in degrees plus offset samples; the
// phase folds into one turn, one that is not a number counts as 0.
int PreviewPhaseIndex(double degrees, int offset);

// Sampling utilities.
void SampleWaveData(DACDATA* obj, int objlen, const DACDATA* src, int srclen, int offset);
void SetWaveData(DACDATA* obj, DACDATA v, int len, int offset);
// A phase folded into 0 .. 360 degrees; one that is no number (or infinite)
// gives 0.
double LimitPhase(double phase);
