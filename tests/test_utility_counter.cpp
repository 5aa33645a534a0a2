// Frequency counter: register readings with the prescaler, statistics
// against an independent computation, the 384-reading cap, off/on restart,
// readings taken by the poll whenever the counter is on, and the start/stop
// soft key.
#include "App/HMenu.h"
#include "App/KeyBoard.h"
#include "FPGA/FpgaRegMap.h"
#include "MenuFixture.h"
#include "Utility/Counter.h"
#include "platform/sim/SimFpga.h"

#include <cmath>
#include <numeric>
#include <vector>

namespace {

class CounterTest : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        SetCounterSW(CHSys, 1);
    }
    // The counter's registers as the FPGA presents them: N - 1, M - 2, H.
    static void Registers(uint32_t N, uint32_t M, uint32_t H, uint8_t over = 0)
    {
        for (int b = 0; b < 4; ++b) {
            SimFpgaSetStatus(COUNTER_FREQ + b, static_cast<uint8_t>((N - 1) >> (8 * b)));
            SimFpgaSetStatus(COUNTER_GATE + b, static_cast<uint8_t>((M - 2) >> (8 * b)));
            SimFpgaSetStatus(COUNTER_HIGH + b, static_cast<uint8_t>(H >> (8 * b)));
        }
        SimFpgaSetStatus(FREQ_OVER, over);
    }
    static void ReadHz(uint32_t hz)
    {
        Registers(hz, 320000000u, 160000000u);
        ReadCounter();
    }
};

TEST_F(CounterTest, ReadingFromRegistersWithPrescaler)
{
    Registers(1000, 320000000u, 80000000u);
    ReadCounter();
    EXPECT_EQ(Counter.Isvalid, 1u);
    EXPECT_DOUBLE_EQ(GetCounterFreq(CHSys), 1000.0);
    EXPECT_DOUBLE_EQ(GetCounterDuty(CHSys), 25.0);
    EXPECT_DOUBLE_EQ(GetCounterPeriod(CHSys), 1e-3);
    EXPECT_DOUBLE_EQ(GetCounterPWidth(CHSys), 0.25e-3);
    EXPECT_DOUBLE_EQ(GetCounterNWidth(CHSys), 0.75e-3);

    // The flag of this reading scales the next one.
    Registers(1000, 320000000u, 80000000u, 1);
    ReadCounter();
    EXPECT_DOUBLE_EQ(GetCounterFreq(CHSys), 1000.0);
    EXPECT_EQ(SimFpgaReg(COUNT_DIV_SEL), 1);
    Registers(1000, 320000000u, 80000000u, 0);
    ReadCounter();
    EXPECT_DOUBLE_EQ(GetCounterFreq(CHSys), 8000.0);
    EXPECT_EQ(SimFpgaReg(COUNT_DIV_SEL), 0);

    // An invalid reading keeps the values but still enters the rings.
    const uint32_t before = Counter.sum;
    Registers(1000, 0xD0000000u, 1);
    ReadCounter();
    EXPECT_EQ(Counter.Isvalid, 0u);
    EXPECT_DOUBLE_EQ(GetCounterFreq(CHSys), 8000.0);
    EXPECT_EQ(Counter.sum, before + 1);
}

TEST_F(CounterTest, StatisticsMatchAnIndependentComputation)
{
    for (uint32_t hz : {1000u, 2000u, 3000u})
        ReadHz(hz);
    EXPECT_DOUBLE_EQ(Counter.fre[MEAN], 2000);
    EXPECT_DOUBLE_EQ(Counter.fre[MIN], 1000);
    EXPECT_DOUBLE_EQ(Counter.fre[MAX], 3000);
    EXPECT_EQ(Counter.sum, 3u);

    // 400 readings: the statistics cover the newest 384.
    std::vector<double> all;
    for (uint32_t k = 0; k < 400; ++k) {
        const uint32_t hz = 1000 + (k * 7919u) % 5000u;
        ReadHz(hz);
        all.push_back(hz);
    }
    EXPECT_EQ(Counter.sum, static_cast<uint32_t>(RAWDATA_MAX));
    const std::vector<double> last(all.end() - RAWDATA_MAX, all.end());
    const double mean = std::accumulate(last.begin(), last.end(), 0.0) / last.size();
    double sq = 0;
    for (double v : last)
        sq += (v - mean) * (v - mean);
    EXPECT_NEAR(Counter.fre[MEAN], mean, 1e-9);
    EXPECT_DOUBLE_EQ(Counter.fre[MIN], *std::min_element(last.begin(), last.end()));
    EXPECT_DOUBLE_EQ(Counter.fre[MAX], *std::max_element(last.begin(), last.end()));
    EXPECT_NEAR(Counter.fre[SDEV], std::sqrt(sq / last.size()), 1e-6);
    EXPECT_NEAR(Counter.period[MEAN],
                std::accumulate(last.begin(), last.end(), 0.0,
                                [](double a, double f) { return a + 1 / f; }) / last.size(),
                1e-15);

    double m, lo, hi, sd;
    const double one[1] = {5};
    StatisticalOne(one, 0, 1, 1, &m, &lo, &hi, &sd);
    EXPECT_EQ(m, 5);
    EXPECT_EQ(sd, 0);
    StatisticalOne(one, 0, 1, 0, &m, &lo, &hi, &sd);
    EXPECT_EQ(m + lo + hi + sd, 0);
}

TEST_F(CounterTest, OffAndOnRestartsTheCountAndTheSoftKeyToggles)
{
    page_ = stPT_HM_Counter;
    gUI.pMenu->hHMenu = nullptr;
    SetHMenu(&gUI, &page_);
    for (int k = 0; k < 5; ++k)
        ReadHz(1000);
    EXPECT_EQ(Counter.sum, 5u);
    Key(KeyF3);  // stop, at once
    EXPECT_EQ(GetCounterSW(CHSys), 0);
    EXPECT_FALSE(IsInputing(&gUI));
    ReadCounter();  // off: no reading
    EXPECT_EQ(Counter.sum, 5u);
    Key(KeyF3);  // start: the statistics restart
    EXPECT_EQ(GetCounterSW(CHSys), 1);
    EXPECT_EQ(Counter.sum, 0u);
    EXPECT_EQ(Counter.counterIndex, 0u);
    ReadHz(2000);
    EXPECT_EQ(Counter.sum, 1u);
    EXPECT_DOUBLE_EQ(Counter.fre[MEAN], 2000);
}

// Remote queries read what the poll measured, with no page drawn.
TEST_F(CounterTest, PollReadsWheneverTheCounterIsOn)
{
    Registers(5000, 320000000u, 160000000u);
    CounterPoll();
    EXPECT_DOUBLE_EQ(GetCounterFreq(CHSys), 5000);
    SetCounterSW(CHSys, 0);
    Registers(7000, 320000000u, 160000000u);
    CounterPoll();
    EXPECT_DOUBLE_EQ(GetCounterFreq(CHSys), 5000);
}

}  // namespace
