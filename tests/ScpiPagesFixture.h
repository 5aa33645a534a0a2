// Test fixture of the SCPI command families: the parser driven in process on
// the waveform pages' board, both channels' menus built as at start-up (CH1
// shown), no key queued and an empty error stack.
#pragma once

#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "ScpiFixture.h"
#include "WaveFixture.h"

#include <vector>

class ScpiPagesFixture : public ScpiFixtureOn<WaveFixture> {
protected:
    void SetUp() override
    {
        ScpiFixtureOn<WaveFixture>::SetUp();
        InitMenu();
        DrainKeys();
        gSCPI_ErrIndex = 0;
        SimFpgaJournalClear();
    }
    // The queued key words, emptying the queue.
    static std::vector<uint32_t> DrainKeys()
    {
        std::vector<uint32_t> keys;
        while (!KeybufferIsEmpty())
            keys.push_back(PopOneKey());
        return keys;
    }
    static uint32_t Remote(int ch) { return AddCHToMsgRemote(static_cast<uint32_t>(ch), KeyRemote); }
    // Runs the text, then returns the errors it left (newest first) and
    // empties the stack.
    std::vector<int> ErrorsOf(const std::string& text, std::string* reply = nullptr)
    {
        gSCPI_ErrIndex = 0;
        const std::string r = Scpi(text);
        if (reply)
            *reply = r;
        std::vector<int> errors = Errors();
        gSCPI_ErrIndex = 0;
        return errors;
    }
};
