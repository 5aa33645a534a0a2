// Sample-buffer numerics: extremes, rescaling onto the DAC range, resampling
// to another length and rms ratios of caller-owned sample buffers, and the
// in-place clamps.
//
// Used by the wave-table generation, the arbitrary-wave loaders, the PC-link
// file transfer and the previews. Every function is a single pass without
// allocation or state; lengths below 1 leave the output untouched.
#pragma once

#include <cstdint>

typedef int16_t DACDATA;  // wave-memory sample, full scale -16380..16380
typedef int8_t DisData;   // 128-point preview sample

int8_t cMax(const DisData* pBuff, int len);
DACDATA Max(const DACDATA* pBuff, int len);
DACDATA Min(const DACDATA* pBuff, int len);
float fMax(const float* pBuff, int len);
float fMin(const float* pBuff, int len);
double dfMax(const double* pBuff, int len);
double dfMin(const double* pBuff, int len);
int fMinMax(const float* pBuff, int len, float* min, float* max);
DACDATA Middle(const DACDATA* pBuff, int len);
DACDATA Sum(const DACDATA* pBuff, int len);
DACDATA SumP(const DACDATA* pBuff, int len, int pos);

// Maps samples from [minSrc, maxSrc] onto [minNor, maxNor].
void SNormalize(DACDATA* pOut, const DACDATA* pBuff, int len, int minNor, int maxNor, int minSrc,
                int maxSrc);
// SNormalize of samples first held inside [minSrc, maxSrc], in place: the
// same values as clamping and then SNormalize, in one pass that runs several
// samples a step.
void SNormalizeHeld(DACDATA* pBuff, int len, int minNor, int maxNor, int minSrc, int maxSrc);
void Normalize(DACDATA* pBuff, int len, int minNor, int maxNor);
void NormalizeMultiple(DACDATA* pBuff, int len, int minNor, int maxNor, int minSrc, int maxSrc);
void fSNormalize(float* pOut, const float* pBuff, int len, float minNor, float maxNor, float minSrc,
                 float maxSrc);
void fNormalize(float* pBuff, int len, float minNor, float maxNor);
void fNormalizeMultiple(float* pBuff, int len, float minNor, float maxNor, float minSrc, float maxSrc);
// fNormalizeMultiple into DAC samples (each truncated), the source kept.
void fNormalizeMultipleToDac(DACDATA* pOut, const float* pBuff, int len, float minNor, float maxNor,
                             float minSrc, float maxSrc);

// Linear resampling; first and last samples are kept.
void SampleLine(DACDATA* des, int desNumm, const DACDATA* src, int srcNum);
// Nearest-lower resampling.
void SampleStep(DACDATA* des, int desNumm, const DACDATA* src, int srcNum);
// Nearest-lower resampling of a source of total samples that streams into a
// ring buffer of buffsize (a power of two) samples; call again after each
// piece until *desOffset reaches desNumm.
void SampleMultiple(DACDATA* des, int* desOffset, int desNumm, const DACDATA* src, int srcOffset,
                    int srcNum, int total, int buffsize);

int gcd(int m, int n);

// rms of the samples divided by max.
double CalcVrmsRatioS8(const int8_t* pdata, int size, double max);
double CalcVrmsRatioShort(const int16_t* pdata, int size, double max);
double CalcVrmsRatioInt(const int32_t* pdata, int size, double max);
double CalcVrmsRatioFloat(const float* pdata, int size, double max);
double CalcVrmsRatioDouble(const double* pdata, int size, double max);

// Clamp in place into [min, max]; bounds in the wrong order are swapped.
void LimitRangDouble(double* v, double min, double max);
void LimitRang(float* v, float min, float max);
void iLimitRang(int* v, int min, int max);
