// Replies against the registers: a channel's frequency set and queried over
// a transport, the registers read the moment each answer arrives.
#pragma once

#include "App/KeyBoard.h"
#include "App/SysParam.h"
#include "FPGA/FpgaRegMap.h"
#include "platform/ParamMutex.h"
#include "platform/Startup.h"
#include "platform/sim/SimFpga.h"
#include "tests/ExactStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

// The UI loop on a thread of its own while it lives, applying remote
// changes; seen(key) is told each key word handled.
class UiLoopThread {
public:
    explicit UiLoopThread(std::function<void(uint32_t)> seen = nullptr)
    {
        RemoteApplyLoop(true);
        thread_ = std::thread([this, seen] {
            while (!stop_) {
                const uint32_t key = MainLoopPass();
                if (seen)
                    seen(key);
            }
        });
    }
    ~UiLoopThread()
    {
        stop_ = true;
        SendKeySignal();
        thread_.join();
        RemoteApplyLoop(false);
    }
    UiLoopThread(const UiLoopThread&) = delete;
    UiLoopThread& operator=(const UiLoopThread&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// bytes registers of channel ch from addr, least significant first.
inline uint64_t ChannelReg(CH_ID ch, uint16_t addr, int bytes)
{
    ParamLock guard;
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<uint64_t>(SimFpgaReg(static_cast<uint16_t>(addr + 256 * ch + i))) << (8 * i);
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
