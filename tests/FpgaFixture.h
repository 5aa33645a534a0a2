// Test fixture: a fresh simulated board with the simulated FPGA brought up
// by InitFpga, journals cleared.
#pragma once

#include "FPGA/FpgaAccess.h"
#include "SimFixture.h"
#include "platform/sim/SimFpga.h"

class FpgaFixture : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        initregstr();
        InitFpga();
        ASSERT_GE(fFpga, 0);
        SimFpgaJournalClear();
        SimFpgaSerialClear();
    }
    // Register writes as (address, value) pairs.
    static std::vector<std::pair<uint16_t, uint8_t>> Writes()
    {
        std::vector<std::pair<uint16_t, uint8_t>> out;
        for (auto& w : SimFpgaJournal()) out.emplace_back(w.addr, w.value);
        return out;
    }
    static uint64_t RegValue(uint16_t addr, int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<uint64_t>(SimFpgaReg(static_cast<uint16_t>(addr + i))) << (8 * i);
        return v;
    }
};
