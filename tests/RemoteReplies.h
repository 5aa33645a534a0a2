// Replies against the registers: a channel's frequency set and queried over
// a transport, the registers read the moment each answer arrives; settings
// the apply step corrects, queried after it.
#pragma once

#include "App/KeyBoard.h"
#include "App/SysParam.h"
#include "Communication/SCPI/RemoteDispatch.h"
#include "FPGA/FpgaRegMap.h"
#include "platform/ParamMutex.h"
#include "platform/Startup.h"
#include "platform/sim/SimFpga.h"
#include "tests/ExactStep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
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

// Settings of CH1 the apply step's page checks correct, on a board set up by
// the SCPI text setup: the burst cycles beyond the period, the manual
// trigger in modulation mode, an FM deviation beyond the carrier (inside
// the item's own limits, which the dispatcher holds it to) and a
// burst period too short for its cycles. Each names the id it sets (the PC
// link's) and the number the query's answer stands for (a choice: its index).
struct CorrectedSetting {
    const char* name;
    const char* setup;
    const char* set;
    const char* query;
    uint16_t id;
    double value;
};
inline const CorrectedSetting kCorrectedSettings[] = {
    {"burst cycles",
     ":CHANnel1:BASe:WAVe SINe;:CHANnel1:BASe:FREQuency 1000;:CHANnel1:MODe BURSt;:CHANnel1:BURSt:TYPe NCYC;"
     ":CHANnel1:BURSt:SOURce INTernal;:CHANnel1:BURSt:PERiod 0.01",
     ":CHANnel1:BURSt:CYCLes 500", ":CHANnel1:BURSt:CYCLes?", 0x8305, 500},
    {"manual trigger",
     ":CHANnel1:BASe:WAVe SINe;:CHANnel1:BASe:FREQuency 1000;:CHANnel1:MODe MODulation;:CHANnel1:MODulate:TYPe FM",
     ":CHANnel1:TRIGger:SOURce MANual", ":CHANnel1:TRIGger:SOURce?", 0x8105, 2},
    {"FM deviation",
     ":CHANnel1:BASe:WAVe SINe;:CHANnel1:BASe:FREQuency 1000;:CHANnel1:MODe MODulation;:CHANnel1:MODulate:TYPe FM",
     ":CHANnel1:FM:FREQuency:DEV 1e6", ":CHANnel1:FM:FREQuency:DEV?", 0x8108, 1e6},
    {"burst period",
     ":CHANnel1:BASe:WAVe SINe;:CHANnel1:BASe:FREQuency 1000;:CHANnel1:MODe BURSt;:CHANnel1:BURSt:TYPe NCYC;"
     ":CHANnel1:BURSt:SOURce INTernal;:CHANnel1:BURSt:PERiod 0.1;:CHANnel1:BURSt:CYCLes 50",
     ":CHANnel1:BURSt:PERiod 0.001", ":CHANnel1:BURSt:PERiod?", 0x8303, 0.001},
};

// The value CH1 holds for a remote id once the UI loop has applied every
// change accepted so far.
inline double HeldAfterApply(uint16_t id)
{
    EXPECT_TRUE(RemoteChangesApplied());
    ParamLock guard;
    double v = NAN;
    EXPECT_TRUE(GetRemoteParam(0, id, &v));
    return v;
}

// The number a query's answer stands for: a number, or the index of a
// trigger source's mnemonic.
inline double AnswerValue(const std::string& a)
{
    static const char* const sources[] = {"INT", "EXT", "MAN"};
    for (int i = 0; i < 3; ++i)
        if (a.compare(0, 3, sources[i]) == 0)
            return i;
    return std::strtod(a.c_str(), nullptr);
}

// A value held as a numeric reply reads: six digits after the point (the
// period the page check sets carries a rounding tail that depends on the
// value it was corrected from).
inline double AsReplied(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6e", v);
    return std::strtod(text, nullptr);
}

// Each corrected setting 40 times as separate messages and 40 times in one
// message with its query, over a transport whose send(text) posts a message
// and ask(text) returns a message's answer: every answer holds the value
// held afterwards, and the correction queues the out-of-range error.
template <typename Send, typename Ask>
void ExpectAnswersAfterTheApplyStep(Send send, Ask ask)
{
    const std::string outOfRange = "-801,\"Out of range!\"";
    for (const CorrectedSetting& c : kCorrectedSettings) {
        SCOPED_TRACE(c.name);
        send(std::string(c.setup) + ";*CLS");
        int wrong = 0, unreported = 0;
        for (int i = 0; i < 80; ++i) {
            std::string answer;
            if (i % 2) {
                answer = ask(std::string(c.set) + ";" + c.query + ";:SYSTem:ERRor?");
            } else {
                send(c.set);
                answer = ask(std::string(c.query) + ";:SYSTem:ERRor?");
            }
            const size_t cut = answer.find(';');
            const double held = HeldAfterApply(c.id);
            wrong += AnswerValue(answer) != AsReplied(held);
            unreported += cut == std::string::npos || answer.compare(cut + 1, outOfRange.size(), outOfRange) != 0;
            EXPECT_NE(held, c.value);
        }
        EXPECT_EQ(wrong, 0) << "answers not holding the value held afterwards";
        EXPECT_EQ(unreported, 0) << "corrections without the out-of-range error";
    }
}
