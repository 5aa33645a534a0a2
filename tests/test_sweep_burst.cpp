// The sweep and burst pages: item lists by trigger source and output, the
// period/cycles/delay rules, the remote delay setter and the register
// sequences on the simulated FPGA.
#include "RegJournal.h"
#include "WaveFixture.h"

#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "Burst/BurstPages.h"
#include "FPGA/FpgaRegMap.h"
#include "FPGA/ModeMap.h"
#include "Sweep/SweepPages.h"
#include "ExactStep.h"

#include <algorithm>
#include <vector>

namespace {

using Items = std::vector<const CstMixParam*>;

}  // namespace

class SweepBurstTest : public WaveFixture {
protected:
    Items ItemsOf(const CstHorizontalMenu& page)
    {
        gUI.ch = CH1;
        page.UpdateMenu(&gUI);
        const CstMixParams* ps = page.hMixParams;
        return {ps->hMixMenu, ps->hMixMenu + ps->Total};
    }
    static void Carrier(double f)
    {
        SetChFrequency(CH1, f);
        SetChPeriod(CH1, 1 / f);
    }
    static void Burst(uint8_t type)
    {
        SetChWorkMode(CH1, WM_Burst);
        SetChBstType(CH1, type);
        SetChOnOff(CH1, 1);
    }
};

TEST_F(SweepBurstTest, SweepItemsByTriggerSource)
{
    struct Case {
        uint8_t src, trigOut;
        Items items;
    } cases[] = {
        {MS_External, 1,
         {&SweepStartFreq, &SweepEndFreq, &SwpTime, &SweepTrigSrc, &ModSourceExtEgde}},
        {MS_Internal, 0,
         {&SweepStartFreq, &SweepEndFreq, &SwpTime, &SweepTrigSrc, &ModSourceTrigOut}},
        {MS_Manual, 0,
         {&SweepStartFreq, &SweepEndFreq, &SwpTime, &SweepTrigSrc, &ModSourceTrigOut}},
        {MS_Internal, 1,
         {&SweepStartFreq, &SweepEndFreq, &SwpTime, &SweepTrigSrc, &ModSourceTrigOut,
          &ModSourceTrigEgde}},
    };
    SetChWorkMode(CH1, WM_Sweep);
    for (const Case& c : cases) {
        SetChModSrc(CH1, c.src);
        SetChTrigerOut(CH1, c.trigOut);
        EXPECT_EQ(ItemsOf(stPT_SweepLinear), c.items) << int(c.src) << " " << int(c.trigOut);
        EXPECT_EQ(ItemsOf(stPT_SweepLog), c.items) << int(c.src) << " " << int(c.trigOut);
    }
    ASSERT_EQ(stPT_Sweep.Total, 2);
    EXPECT_EQ(stPT_Sweep.hhHMenuList[1], &stPT_SweepLog);
}

TEST_F(SweepBurstTest, SweepRegisters)
{
    SetChWorkMode(CH1, WM_Sweep);
    SetChOnOff(CH1, 1);
    SetChSwpType(CH1, 1);
    // The start frequency is the carrier's, with its period.
    SweepStartFreq.SetValue(CH1, &SweepStartFreq, 4000, UintFre);
    EXPECT_EQ(GetChFrequency(CH1), 4000);
    EXPECT_DOUBLE_EQ(GetChPeriod(CH1), 1 / 4000.0);
    SetChSwpEndFre(CH1, 1000);  // downward
    SetChSwpTime(CH1, 10);
    SimFpgaJournalClear();
    ExeSweepLog(CH1);
    EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC, 6), ExactStep(4000));
    EXPECT_EQ(RegValue(CH1_FREQ_SWEEP_STOP, 6), ExactStep(1000));
    EXPECT_EQ(SimFpgaReg(CH1_SWEEP_IS_UP), 0);
    EXPECT_EQ(SimFpgaReg(CH1_SWEEP_SEL), 1);
    // 10 s: a rate of 0.1 Hz, ceil(2^48 / 1.6e9).
    EXPECT_EQ(RegValue(CH1_MODULA_INC, 6), (1ull << 48) / 1600000000ull + 1);
    EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), FPGA_WORK_Sweep);
    EXPECT_EQ(RegSequence(Writes()), "base modwave sweep freq stop rate mode");
    // The external page writes no rate.
    SimFpgaJournalClear();
    ExeSweepExt(CH1);
    EXPECT_EQ(RegSequence(Writes()), "base modwave sweep freq stop mode");
}

TEST_F(SweepBurstTest, BurstItemsByTriggerSource)
{
    struct Case {
        const CstHorizontalMenu* page;
        uint8_t src, trigOut;
        Items items;
    } cases[] = {
        {&stPT_BstNCycle, MS_Internal, 0,
         {&BurstTrgSrc, &ModSourceTrigOut, &BstPeriod, &BstPhase, &BstCycles, &BstDelay}},
        {&stPT_BstNCycle, MS_Internal, 1,
         {&BurstTrgSrc, &ModSourceTrigOut, &ModSourceTrigEgde, &BstPeriod, &BstPhase, &BstCycles,
          &BstDelay}},
        {&stPT_BstNCycle, MS_External, 1,
         {&BurstTrgSrc, &ModSourceExtEgde, &BstPhase, &BstCycles, &BstDelay}},
        {&stPT_BstNCycle, MS_Manual, 1,
         {&BurstTrgSrc, &ModSourceTrigOut, &ModSourceTrigEgde, &BstPhase, &BstCycles, &BstDelay}},
        {&stPT_BstInfinite, MS_External, 0, {&BurstTrgSrc, &ModSourceExtEgde, &BstPhase, &BstDelay}},
        {&stPT_BstInfinite, MS_Manual, 1,
         {&BurstTrgSrc, &ModSourceTrigOut, &ModSourceTrigEgde, &BstPhase, &BstDelay}},
        {&stPT_BstGated, MS_Internal, 1, {&BstPhase, &BstPolarity}},
    };
    for (const Case& c : cases) {
        SetChModSrc(CH1, c.src);
        SetChTrigerOut(CH1, c.trigOut);
        EXPECT_EQ(ItemsOf(*c.page), c.items)
            << c.page->txt.alias << " " << int(c.src) << " " << int(c.trigOut);
    }
}

TEST_F(SweepBurstTest, PowerUpBurstListsHoldTheBurstTriggerItems)
{
    EXPECT_EQ(Items(BstNCycleParams.hMixMenu, BstNCycleParams.hMixMenu + BstNCycleParams.Total),
              (Items{&BurstTrgSrc, &BstTrgOut, &BstTrgEdge, &BstPeriod, &BstPhase, &BstCycles,
                     &BstDelay}));
    EXPECT_EQ(BstInfiniteParams.Total, 5);
    EXPECT_EQ(SweepParams.Total, 5);
}

// Period and cycles against a 1 kHz carrier.
TEST_F(SweepBurstTest, PeriodAndCyclesRules)
{
    Burst(BT_NCycle);
    struct Case {
        double f, period, cycles;
        bool editingCycles;
        double expectPeriod, expectCycles;
    } cases[] = {
        {1000, 5e-3, 10, true, 10.0001e-3, 10},   // the period grows to hold the cycles
        {1000, 5e-3, 10, false, 5e-3, 4},         // the cycles shrink to fit the period
        {1000, 0.5e-6, 1, false, 1.0001e-3, 1},   // at least one carrier period
        {10e6, 0.5e-6, 1, false, 1e-6, 1},        // at least 1 us
        {1e-3, 1, 1, false, 500, 1},              // at most 500 s
        {1000, 100, 1000000, false, 100, 65535},  // no more cycles than the register holds
        {1000, 1e-3, 0, false, 1.0001e-3, 1},     // at least one
    };
    SetChModSrc(CH1, MS_Internal);
    for (const Case& c : cases) {
        Carrier(c.f);
        pCHData[CH1]->BurstPeriod = c.period;
        pCHData[CH1]->BurstCycles = static_cast<uint32_t>(c.cycles);
        SetActiveMenu(&gUI, c.editingCycles ? &BstCycles : &BstPeriod);
        SimFpgaJournalClear();
        ExeBstNCycle(CH1);
        EXPECT_NEAR(GetChBstPeriod(CH1), c.expectPeriod, 1e-12) << c.f << " " << c.period;
        EXPECT_EQ(GetChBstCycles(CH1), c.expectCycles) << c.f << " " << c.period;
        EXPECT_EQ(RegValue(CH1_WAVE_NUM, 2), static_cast<uint64_t>(c.expectCycles));
    }
    // A period grown to hold the cycles keeps them when another item is
    // edited next (the stored period is rounded to 0.1 us).
    for (double f : {1000.0, 999.7, 12345.6, 3e6})
        for (uint32_t n : {1u, 4u, 7u, 25u, 33u, 1000u}) {
            Carrier(f);
            pCHData[CH1]->BurstPeriod = 1e-6;
            pCHData[CH1]->BurstCycles = n;
            SetActiveMenu(&gUI, &BstCycles);
            ExeBstNCycle(CH1);
            const double grown = GetChBstPeriod(CH1);
            EXPECT_GE(grown, n / f + 1e-7 - 1e-15) << f << " " << n;
            EXPECT_LT(grown, std::max(1e-6 + 1e-12, n / f + 2e-7)) << f << " " << n;
            SetActiveMenu(&gUI, &BstDelay);
            ExeBstNCycle(CH1);
            EXPECT_EQ(GetChBstCycles(CH1), n) << f;
            EXPECT_NEAR(GetChBstPeriod(CH1), grown, 1e-15) << f << " " << n;
        }
    // An external source keeps what was set.
    SetChModSrc(CH1, MS_External);
    Carrier(1000);
    pCHData[CH1]->BurstPeriod = 5e-3;
    pCHData[CH1]->BurstCycles = 10;
    ExeBstNCycle(CH1);
    EXPECT_EQ(GetChBstPeriod(CH1), 5e-3);
    EXPECT_EQ(GetChBstCycles(CH1), 10);

    // The entry refuses more cycles than the register holds.
    double v = 100000;
    EXPECT_EQ(BstCycles.ValueCheck(CH1, &BstCycles, &v, UintDefault), OptOutOfRange);
    EXPECT_EQ(v, 65535);
}

TEST_F(SweepBurstTest, DelayMaximumBySource)
{
    Burst(BT_NCycle);
    Carrier(1000);
    struct Case {
        uint8_t src;
        double period, cycles, expect;
    } cases[] = {
        {MS_Internal, 10e-3, 4, 10e-3 - 4e-3 - 1e-7},
        {MS_Internal, 1e-3, 4, 0},      // never below 0
        {MS_Internal, 500, 1, 100},     // never above the item's 100 s
        {MS_External, 10e-3, 4, 100},
        {MS_Manual, 10e-3, 4, 100},
    };
    for (const Case& c : cases) {
        SetChModSrc(CH1, c.src);
        pCHData[CH1]->BurstPeriod = c.period;
        pCHData[CH1]->BurstCycles = static_cast<uint32_t>(c.cycles);
        EXPECT_NEAR(GetMaxBstDelay(CH1, &BstDelay), c.expect, 1e-15) << int(c.src) << " "
                                                                       << c.period;
    }
    // The remote setter clamps with the out-of-range tip.
    SetChModSrc(CH1, MS_Internal);
    pCHData[CH1]->BurstPeriod = 10e-3;
    pCHData[CH1]->BurstCycles = 4;
    EXPECT_EQ(EvtSetBurstDelay(CH1, 1, UintPeriod), OptOutOfRange);
    EXPECT_NEAR(GetChBstDelay(CH1), 10e-3 - 4e-3 - 1e-7, 1e-15);
    EXPECT_EQ(gUI.Tip, TI_Err_OutOfRange);
    SetTip(TI_NULL);
    EXPECT_EQ(EvtSetBurstDelay(CH1, 1e-3, UintPeriod), OptOK);
    EXPECT_EQ(GetChBstDelay(CH1), 1e-3);
    EXPECT_EQ(gUI.Tip, TI_NULL);
}

TEST_F(SweepBurstTest, BurstRegisters)
{
    Burst(BT_NCycle);
    Carrier(1000);
    SetChModSrc(CH1, MS_Internal);
    pCHData[CH1]->BurstPeriod = 10e-3;
    pCHData[CH1]->BurstCycles = 4;
    SetChBstDelay(CH1, 1e-3);
    SetChBstPhase(CH1, 90);
    SetActiveMenu(&gUI, &BstPhase);
    SimFpgaJournalClear();
    ExeBstNCycle(CH1);
    EXPECT_EQ(RegSequence(Writes()), "burst rate phase cycles delay mode");
    EXPECT_EQ(SimFpgaReg(CH1_BURST_MODE), BT_NCycle);
    EXPECT_EQ(RegValue(CH1_MODULA_INC, 6), ExactStep(100));  // 1 / 10 ms
    EXPECT_EQ(RegValue(CH1_PHASE_OFFSET, 4), 0x3FFFFFFFu);
    EXPECT_EQ(RegValue(CH1_WAVE_NUM, 2), 4u);
    EXPECT_NE(RegValue(CH1_BURST_DELAY, 6), 0u);
    EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), FPGA_WORK_Burst);

    // A delay that the grown cycles no longer leave room for shrinks.
    SetActiveMenu(&gUI, &BstCycles);
    pCHData[CH1]->BurstCycles = 10;
    ExeBstNCycle(CH1);
    EXPECT_NEAR(GetChBstPeriod(CH1), 10.0001e-3, 1e-12);
    EXPECT_NEAR(GetChBstDelay(CH1), 0, 1e-15);
    EXPECT_EQ(RegValue(CH1_BURST_DELAY, 6), 0u);

    Burst(BT_Infinite);
    SimFpgaJournalClear();
    ExeBstInfinite(CH1);
    EXPECT_EQ(RegSequence(Writes()), "burst phase delay mode");
    EXPECT_EQ(SimFpgaReg(CH1_BURST_MODE), BT_Infinite);

    // Gated: the polarity in the mode; no cycles written.
    Burst(BT_Geted);
    SetChBstPolarity(CH1, 1);
    SimFpgaJournalClear();
    ExeBstGated(CH1);
    EXPECT_EQ(RegSequence(Writes()), "burst mode");
    EXPECT_EQ(SimFpgaReg(CH1_BURST_MODE), BT_Geted + 1);
    for (const auto& w : Writes())
        EXPECT_FALSE(w.first == CH1_WAVE_NUM || w.first == CH1_MODULA_INC);
}

// The delay held is one the delay word plays, 2^48 / (word x 160 MHz) to
// the word's step: below
// the shortest (the saturated word's) it is raised to it with the tip, and
// 0 stays no delay.
TEST_F(SweepBurstTest, DelayHeldIsOneTheWordPlays)
{
    Burst(BT_Infinite);
    Carrier(1000);
    SetChModSrc(CH1, MS_External);
    const double shortest = 6.25e-9;
    const struct {
        double set, held;
        bool tip;
    } cases[] = {
        {0, 0, false},          {1e-9, shortest, true}, {3.125e-9, shortest, true}, {6.25e-9, shortest, false},
        {7e-9, 7e-9, false},    {1, 1, false},          {100, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        SetTip(TI_NULL);
        EvtSetBurstDelay(CH1, c.set, UintPeriod);
        EXPECT_EQ(GetChBstDelay(CH1), c.held);
        EXPECT_EQ(gUI.Tip == TI_Err_OutOfRange, c.tip);
        ExeBstInfinite(CH1);
        const uint64_t word = RegValue(CH1_BURST_DELAY, 6);
        if (c.held == 0)
            EXPECT_EQ(word, 0u);
        else  // within the word's own step
            EXPECT_NEAR(281474976710656.0 / (static_cast<double>(word) * 160e6), c.held, 2 * c.held / static_cast<double>(word));
    }
    // The page check holds the front panel's entry to the same rule.
    pCHData[CH1]->BurstDelay = 2e-9;
    double v = GetChBstDelay(CH1);
    EXPECT_EQ(BstDelay.ValueCheck(CH1, &BstDelay, &v, UintDefault), OptOutOfRange);
    EXPECT_EQ(v, shortest);
    // A period leaving less room than the shortest delay leaves none.
    SetChModSrc(CH1, MS_Internal);
    Burst(BT_NCycle);
    pCHData[CH1]->BurstPeriod = 4e-3 + 1e-7 + 3e-9;
    pCHData[CH1]->BurstCycles = 4;
    EXPECT_EQ(GetMaxBstDelay(CH1, &BstDelay), 0);
}
