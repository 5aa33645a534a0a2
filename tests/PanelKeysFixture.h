// Test fixture of the front panel's keys: a fresh board with both channels'
// menus as at start-up (CH1 shown, no tip) and keys run as the UI loop runs
// them.
#pragma once

#include "App/Chrome.h"
#include "App/KeyBoard.h"
#include "App/KeyDispatch.h"
#include "App/Menu.h"
#include "WaveFixture.h"

#include <cstdint>

class PanelKeysFixture : public WaveFixture {
protected:
    void SetUp() override
    {
        WaveFixture::SetUp();
        InitMenuUnderLock();
        SetTip(TI_NULL);
    }
    static void Press(uint32_t key) { OnKeyImmediately(static_cast<int>(key)); }
    // Each character is the key of that code (digits, the point).
    static void Type(const char* keys)
    {
        for (; *keys; ++keys)
            Press(static_cast<uint8_t>(*keys));
    }
};
