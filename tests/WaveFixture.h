// Test fixture of the waveform pages: the menu fixture on a fresh 120 MHz
// board (limits detected as at start-up, no square-wave board), restored
// afterwards so that other tests see the limits they started with.
#pragma once

#include "App/Chrome.h"
#include "App/Services.h"
#include "BaseWave/WaveParam.h"
#include "Hardware/HardwareLimits.h"
#include "MenuFixture.h"

class WaveFixture : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        savedHBW_ = HBW;
        InitHBW();
        SetArbWavePiont(CH1, 0, 0);
        SetArbWavePiont(CH2, 0, 0);
        SimFpgaJournalClear();
    }
    void TearDown() override
    {
        HBW = savedHBW_;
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
};
