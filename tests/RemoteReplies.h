// Replies against the registers: a channel's frequency set and queried over
// a transport, the registers read the moment each answer arrives.
#pragma once

#include "App/SysParam.h"
#include "FPGA/FpgaRegMap.h"
#include "platform/ParamMutex.h"
#include "platform/sim/SimFpga.h"

#include <gtest/gtest.h>

#include <cstdint>

// Exact phase step ceil(f x 2^48 / 160 MHz) of a whole frequency in hertz.
inline uint64_t ExactStep(uint64_t f)
{
    const uint64_t d = 78125, whole = f / d, t = (f % d) << 37;
    return (whole << 37) + t / d + (t % d ? 1 : 0);
}

// bytes registers of channel ch from addr, least significant first.
inline uint64_t ChannelReg(CH_ID ch, uint16_t addr, int bytes)
{
    pthread_mutex_lock(&param_mutex);
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(SimFpgaReg(static_cast<uint16_t>(addr + 256 * ch + i))) << (8 * i);
    pthread_mutex_unlock(&param_mutex);
    return v;
}

// 200 pairs alternating between the channels: set(ch, f) sends a frequency,
// query(ch) the channel's query and returns the frequency its answer holds.
// Every answer holds its setting, and the channel's phase step registers
// hold it the moment the answer arrives.
template <typename Set, typename Query>
void ExpectEveryAnswerAfterItsRegisters(Set set, Query query)
{
    int early = 0, wrong = 0;
    for (int i = 0; i < 200; ++i) {
        const CH_ID ch = i % 2 ? CH2 : CH1;
        const uint64_t f = 10000 + 500 * static_cast<uint64_t>(i) + 7 * ch;
        set(ch, f);
        const double answer = query(ch);
        const uint64_t step = ChannelReg(ch, CH1_SIGNAL_PHASE_INC, 6);
        wrong += answer != static_cast<double>(f);
        early += step != ExactStep(f);
    }
    EXPECT_EQ(wrong, 0) << "answers that do not hold their setting";
    EXPECT_EQ(early, 0) << "answers that came before their setting reached the registers";
}
