// The simulated FPGA's write journal as the order of channel-1 registers
// written: "base modwave rate mode". Consecutive bytes of one register count
// once; registers not listed are left out.
#pragma once

#include "FPGA/FpgaRegMap.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct JournalReg {
    uint16_t addr, bytes;
    const char* name;
};

inline const JournalReg kJournalRegs[] = {
    {CH1_WORK_MODE, 1, "mode"},       {CH1_MODULA_WAVE_SEL, 1, "modwave"},
    {CH1_SIGNAL_SEL, 1, "base"},      {CH1_SIGNAL_PHASE_INC, 6, "freq"},
    {CH1_PHASE_OFFSET, 4, "phase"},   {CH1_PHASE_OFFSET2, 2, "phase2"},
    {CH1_PHASE_OFFSET3, 2, "phase3"}, {CH1_PHASE_OFFSET4, 2, "phase4"},
    {CH1_FREQ_SWEEP_STOP, 6, "stop"}, {CH1_MODULA_INC, 6, "rate"},
    {CH1_MODULA_DEGREE, 6, "degree"}, {CH1_OSK_FAC, 6, "osc"},
    {CH1_WAVE_NUM, 2, "cycles"},      {CH1_BURST_MODE, 1, "burst"},
    {CH1_SWEEP_SEL, 1, "sweep"},      {CH1_PN_SEL_EN, 1, "pn"},
    {CH1_QAM_MODE, 1, "map"},         {CH1_BURST_DELAY, 6, "delay"},
};

inline std::string RegSequence(const std::vector<std::pair<uint16_t, uint8_t>>& writes)
{
    std::string out;
    const char* last = nullptr;
    for (const auto& w : writes) {
        const char* name = nullptr;
        for (const JournalReg& r : kJournalRegs)
            if (w.first >= r.addr && w.first < r.addr + r.bytes)
                name = r.name;
        if (!name || name == last)
            continue;
        out += out.empty() ? "" : " ";
        out += name;
        last = name;
    }
    return out;
}
