// Test fixture of the waveform pages: the menu fixture on a fresh 120 MHz
// board (limits detected as at start-up, no square-wave board); the limits
// and the output-stage tables the limit file touches are restored
// afterwards, so that other tests see what they started with.
#pragma once

#include "App/Chrome.h"
#include "BaseWave/WaveParam.h"
#include "Hardware/HardwareLimits.h"
#include "Hardware/OutputLevel.h"
#include "MenuFixture.h"
#include "BaseWave/ArbFile.h"

#include <cstring>

class WaveFixture : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        savedHBW_ = HBW;
        std::memcpy(rows_, AmpToSW, sizeof rows_);
        std::memcpy(bands_, AmpFreTab, sizeof bands_);
        vpp_ = Max_Vpp;
        InitHBW();
        SetArbWavePiont(CH1, 0, 0);
        SetArbWavePiont(CH2, 0, 0);
        SimFpgaJournalClear();
    }
    void TearDown() override
    {
        HBW = savedHBW_;
        std::memcpy(AmpToSW, rows_, sizeof rows_);
        std::memcpy(AmpFreTab, bands_, sizeof bands_);
        Max_Vpp = vpp_;
        SetArbWavePiont(CH1, 0, 0);
        SetArbWavePiont(CH2, 0, 0);
        MenuFixture::TearDown();
    }
    // Coupling on (not tracking) with the given frequency, amplitude and
    // phase types.
    static void Couple(int freq, int amp, int phase)
    {
        SysRunParam.CouplingOnOff = 1;
        SysRunParam.ChFollow = 0;
        SysRunParam.CouplingTypeFreq = static_cast<uint8_t>(freq);
        SysRunParam.CouplingTypeAmp = static_cast<uint8_t>(amp);
        SysRunParam.CouplingTypePhase = static_cast<uint8_t>(phase);
    }

    structHBW savedHBW_;
    AmpSWMap rows_[2][OUT_RANGES];
    AmpFreTable bands_[5];
    double vpp_;
};
