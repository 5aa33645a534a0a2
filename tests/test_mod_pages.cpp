// The modulation pages: item lists by type, source and modulating wave, the
// item limits and page checks, and the register sequences against the
// simulated FPGA's write journal.
#include "RegJournal.h"
#include "WaveFixture.h"

#include "App/KeyDispatch.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "FPGA/FpgaRegMap.h"
#include "FPGA/ModeMap.h"
#include "Hardware/HardwareLimits.h"
#include "ModWave/ModWavePages.h"
#include "BaseWave/ArbSelect.h"
#include "ExactStep.h"

#include <string>
#include <vector>

namespace {

using Items = std::vector<const CstMixParam*>;

}  // namespace

// Every test below works on CH1 unless it names CH2. Modulate puts the stored settings in place,
// and the test then calls a check, a list rebuild or an Exe function itself and looks at the
// stored values, the page's items or the register writes.
class ModPagesTest : public WaveFixture {
protected:
    // Only the type, carrier, work mode and output state are set here. Source, modulating wave,
    // depth and rate keep whatever an earlier step stored, so a test that depends on them sets
    // them after this call.
    void Modulate(uint8_t type, uint8_t base = BASE_Sine)
    {
        SetChWorkMode(CH1, WM_Mod);
        SetChModType(CH1, type);
        SetChBaseWave(CH1, base);
        SetChOnOff(CH1, 1);
    }
    // UpdateMenu receives no channel argument, so gUI.ch has to be set first. The item list is
    // read only after the call, because the call fits it to the current settings, and the pointers
    // are copied out so that a later rebuild cannot change the result.
    Items ItemsOf(const CstHorizontalMenu& page)
    {
        gUI.ch = CH1;
        page.UpdateMenu(&gUI);
        const CstMixParams* ps = page.hMixParams;
        return {ps->hMixMenu, ps->hMixMenu + ps->Total};
    }
};

TEST_F(ModPagesTest, ModulationListAndPages)
{
    // A page's position here is also the stored modulation type: the loop requires curMode to map
    // back to the same index, so inserting or moving a page shifts the meaning of stored settings.
    const CstHorizontalMenu* order[] = {&stPT_AM,  &stPT_FM,   &stPT_PM,  &stPT_ASK, &stPT_FSK,
                                        &stPT_PSK, &stPT_BPSK, &stPT_QPSK, &stPT_OSK, &stPT_SUM,
                                        &stPT_DSBAM, &stPT_QAM, &stPT_PWM};
    ASSERT_EQ(stPT_Mod.Total, 13);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(stPT_Mod.hhHMenuList[i], order[i]);
        EXPECT_EQ(ParamModeBitToMod(order[i]->curMode), i);
    }
    EXPECT_EQ(stPT_OSK.allowMode, ePMB_B_Sine);
    EXPECT_EQ(stPT_PWM.allowMode, ePMB_B_Pulse);
    // AM and SUM point at one and the same item list. Whatever was built for one page is what the
    // other holds until its own UpdateMenu runs.
    EXPECT_EQ(stPT_SUM.hMixParams, stPT_AM.hMixParams);
    EXPECT_EQ(stPT_DSBAM.TipLimit, TI_MOD_Limit_AM);
    // The DMODE page is in no list.
    for (int i = 0; i < stPT_Mod.Total; ++i)
        EXPECT_NE(stPT_Mod.hhHMenuList[i], &stPT_DMOD);
    ASSERT_EQ(stPT_ModCarrierWave.Total, 6);
    EXPECT_EQ(stPT_ModCarrierWave.hhHMenuList[5], &stPT_HM_Noise);
}

TEST_F(ModPagesTest, ItemListsBySourceAndModulatingWave)
{
    // Rows with src 1 drop the modulating wave and its frequency or rate. With src 0, MW_Noise
    // leaves out the frequency and MW_Arb adds ModArbName, but ASK, FSK and the other keyed types
    // ignore the wave. BPSK, QPSK and QAM have no source item, so their rate stays even with src
    // 1.
    struct Case {
        const CstHorizontalMenu* page;
        uint8_t type, src, wave;
        Items items;
    } cases[] = {
        {&stPT_AM, MT_AM, 1, MW_Sine, {&ModSourceIE, &AMModDepth}},
        {&stPT_AM, MT_AM, 0, MW_Square, {&ModSourceIE, &ModWave, &ModFre, &AMModDepth}},
        {&stPT_AM, MT_AM, 0, MW_Arb, {&ModSourceIE, &ModWave, &ModArbName, &ModFre, &AMModDepth}},
        {&stPT_DSBAM, MT_DSBAM, 1, MW_Sine, {&ModSourceIE}},
        {&stPT_DSBAM, MT_DSBAM, 0, MW_Noise, {&ModSourceIE, &ModWave}},
        {&stPT_SUM, MT_SUM, 0, MW_UpRamp, {&ModSourceIE, &ModWave, &ModFre, &AMModDepth}},
        {&stPT_FM, MT_FM, 0, MW_Arb, {&ModSourceIE, &ModWave, &ModArbName, &ModFre, &FMModDepth}},
        {&stPT_FM, MT_FM, 0, MW_Noise, {&ModSourceIE, &ModWave, &FMModDepth}},
        {&stPT_FM, MT_FM, 1, MW_Arb, {&ModSourceIE, &FMModDepth}},
        {&stPT_PM, MT_PM, 0, MW_DnRamp, {&ModSourceIE, &ModWave, &ModFre, &PhaseDevPM}},
        {&stPT_PM, MT_PM, 1, MW_Sine, {&ModSourceIE, &PhaseDevPM}},
        {&stPT_PWM, MT_PWM, 0, MW_Noise, {&ModSourceIE, &ModWave, &DutyDevPWM}},
        {&stPT_PWM, MT_PWM, 0, MW_Sine, {&ModSourceIE, &ModWave, &ModRate, &DutyDevPWM}},
        {&stPT_PWM, MT_PWM, 0, MW_Arb,
         {&ModSourceIE, &ModWave, &ModArbName, &ModPWMRate, &DutyDevPWM}},
        {&stPT_PWM, MT_PWM, 1, MW_Sine, {&ModSourceIE, &DutyDevPWM}},
        {&stPT_ASK, MT_ASK, 1, MW_Sine, {&ModSourceIE}},
        {&stPT_ASK, MT_ASK, 0, MW_Arb, {&ModSourceIE, &ModRate}},
        {&stPT_FSK, MT_FSK, 1, MW_Sine, {&ModSourceIE, &CarrierFreqFSK, &ModHopFreFSK}},
        {&stPT_FSK, MT_FSK, 0, MW_Noise, {&ModSourceIE, &CarrierFreqFSK, &ModHopFreFSK, &ModRate}},
        {&stPT_PSK, MT_PSK, 0, MW_Sine, {&ModSourceIE, &ModRate, &PSKPhase}},
        {&stPT_PSK, MT_PSK, 1, MW_Sine, {&ModSourceIE, &PSKPhase}},
        {&stPT_OSK, MT_OSK, 0, MW_Sine, {&ModSourceIE, &OscTime, &ModRate}},
        {&stPT_OSK, MT_OSK, 1, MW_Sine, {&ModSourceIE, &OscTime}},
        {&stPT_BPSK, MT_BPSK, 1, MW_Arb, {&PNCode, &ModRate, &PSKPhase1, &PSKPhase2}},
        {&stPT_QPSK, MT_QPSK, 0, MW_Sine,
         {&PNCode, &ModRate, &PSKPhase1, &PSKPhase2, &PSKPhase3, &PSKPhase4}},
        {&stPT_QAM, MT_QAM, 1, MW_Sine, {&QAMMap, &PNCode, &ModRate}},
    };
    for (const Case& c : cases) {
        Modulate(c.type, c.page == &stPT_PWM ? BASE_Pulse : BASE_Sine);
        SetChModSrc(CH1, c.src);
        SetChModWave(CH1, c.wave);
        // Vector equality compares the pointers in order as well as in number, so an item in the
        // wrong row of the page fails too.
        EXPECT_EQ(ItemsOf(*c.page), c.items)
            << c.page->txt.alias << " src " << int(c.src) << " wave " << int(c.wave);
    }
}

TEST_F(ModPagesTest, ItemLimits)
{
    // The modulating frequency: 1 MHz for the analog types, 5 MHz for DMODE,
    // the item's own maximum elsewhere.
    HBW.Mod_FreqMax = 2e6;
    // The 2e6 just set differs from both fixed limits, so each row shows which rule applied.
    // DMODE's 5e6 lies above the item's own maximum, and the sweep row keeps MT_AM yet gets 2e6,
    // which shows that the 1 MHz limit needs the modulation work mode too.
    struct Case {
        uint8_t work, type;
        double max;
    } freq[] = {{WM_Mod, MT_AM, 1e6},  {WM_Mod, MT_FM, 1e6},    {WM_Mod, MT_PWM, 1e6},
                {WM_Mod, MT_QAM, 1e6}, {WM_Mod, MT_DMODE, 5e6}, {WM_Mod, MT_ASK, 2e6},
                {WM_Sweep, MT_AM, 2e6}};
    for (const Case& c : freq) {
        SetChWorkMode(CH1, c.work);
        SetChModType(CH1, c.type);
        EXPECT_EQ(ModFre.GetMax(CH1, &ModFre), c.max) << int(c.work) << "/" << int(c.type);
    }
    // Depth: 100 % in SUM, the variant's maximum in AM.
    Modulate(MT_AM);
    EXPECT_EQ(AMModDepth.GetMax(CH1, &AMModDepth), HBW.ModDepthMax);
    Modulate(MT_SUM);
    EXPECT_EQ(AMModDepth.GetMax(CH1, &AMModDepth), 100);
    // The setter is given a value past the limit on purpose; the page check is what brings 110
    // down to 100.
    SetChModDepth(CH1, 110);
    CheckHMenus(CH1, &stPT_SUM);
    EXPECT_EQ(GetChModDepth(CH1), 100);

    // OSK time: half a modulating period.
    SetChModFre(CH1, 1000);
    EXPECT_DOUBLE_EQ(OscTime.GetMax(CH1, &OscTime), 0.0005);

    // PWM deviation: the room beside the duty.
    Modulate(MT_PWM, BASE_Pulse);
    SetChFrequency(CH1, 1000);
    SetChPeriod(CH1, 1e-3);
    SetChDuty(CH1, 30);
    // At a duty of 30 % the nearer edge is 0 %, so the room is 30 less the smallest duty, which is
    // never taken below 0.01.
    EXPECT_NEAR(DutyDevPWM.GetMax(CH1, &DutyDevPWM), 30 - std::max(0.01, GetMinDuty(CH1)), 1e-12);
    SetChDuty(CH1, 0.005);
    // 0.005 is already under the 0.01 floor, so the subtraction would give a negative room; the
    // limit stops at 0.
    EXPECT_EQ(DutyDevPWM.GetMax(CH1, &DutyDevPWM), 0);
}

TEST_F(ModPagesTest, FMDeviationFollowsTheCarrier)
{
    Modulate(MT_FM);
    const double fmax = GetBaseWaveFreMax(CH1, BASE_Sine);
    struct Case {
        // Carrier minus deviation may not fall below 0, and carrier plus deviation may not pass
        // fmax; the tighter bound wins. The last row sits 2000 Hz under fmax, so 1e6 becomes 2000.
        double f, dev, expect;
    } cases[] = {
        {1000, 5000, 1000},               // at most the carrier
        {1000, 400, 400},                 // fits: unchanged
        {fmax - 2000, 1e6, 2000},         // at most the distance to the maximum
    };
    for (const Case& c : cases) {
        SetChFrequency(CH1, c.f);
        // Frequency and period are stored separately, and setting one does not update the other,
        // so the tests keep the pair consistent by hand.
        SetChPeriod(CH1, 1 / c.f);
        SetChModFreDev(CH1, c.dev);
        // Cleared after the setters and right before the check, so that a raised flag can only
        // come from CheckHMenusFM.
        SetUpdateSysParamFlag(0);
        CheckHMenusFM(CH1, &stPT_FM);
        EXPECT_DOUBLE_EQ(GetChModFreDev(CH1), c.expect) << c.f;
        // A clamped deviation is saved like any change.
        EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), c.expect != c.dev ? 1u : 0u) << c.f;
    }
}

TEST_F(ModPagesTest, OSKTimeByRateAndSource)
{
    Modulate(MT_OSK);
    SetChFrequency(CH1, 100e3);
    SetChPeriod(CH1, 1e-5);
    struct Case {
        // The rate is corrected first and the time is then limited by the corrected rate. With the
        // 100 kHz carrier, 1e6 becomes 50e3, whose half period is 1e-5 s. At 3000 Hz half a period
        // is 166666 ns, and 4 * 41666 gives 166664 ns.
        uint8_t src;
        double rate, osc, expectRate, expectOsc;
    } cases[] = {
        {0, 1000, 1, 1000, 0.0005},
        {0, 3000, 1, 3000, 166.664e-6},   // 166666 ns down to a multiple of 4
        {0, 3000, 1e-9, 3000, HBW.Mod_OscTimeMin},
        {0, 1e6, 1, 50e3, 1e-5},          // the rate at most half the carrier
        {0, 1e-4, 1e-3, 0.002, 1e-3},     // at least 2 mHz
        // External: 8 ns .. 250 s, and as entered at most half a period of
        // the stored rate.
        {1, 0.002, 300, 0.002, 250},
        {1, 1000, 300, 1000, 0.0005},
        {1, 1000, 1e-9, 1000, 8e-9},
    };
    for (const Case& c : cases) {
        SetChModSrc(CH1, c.src);
        SetChModFre(CH1, c.rate);
        SetChModOscTime(CH1, c.osc);
        CheckOSK(CH1, &stPT_OSK);
        EXPECT_DOUBLE_EQ(GetChModFre(CH1), c.expectRate) << c.rate << " " << c.osc;
        // The tolerance is far below the 4 ns step, so a neighbouring multiple fails. Near 250 s
        // it is finer than the spacing of doubles and amounts to exact equality.
        EXPECT_NEAR(GetChModOscTime(CH1), c.expectOsc, 1e-15) << c.rate << " " << c.osc;
    }
}

TEST_F(ModPagesTest, PWMDeviationByDutyAndPeriod)
{
    Modulate(MT_PWM, BASE_Pulse);
    struct Case {
        // The deviation is limited by the nearer edge of the period: 50 - 0.01 = 49.99, and for a
        // duty of 70, 100 - 70 - 0.01 = 29.99. A value that fits, such as 10, stays as it is.
        double duty, period, dev, expect;
    } cases[] = {
        {50, 1e-3, 50, 49.99},
        {50, 1e-3, 10, 10},
        {70, 1e-3, 45, 29.99},
        // 1 MHz: the shortest pulse is HBW.PulseWidthMin of 1 us.
        {30, 1e-6, 40, 30 - HBW.PulseWidthMin * 100 / 1e-6},
    };
    for (const Case& c : cases) {
        SetChDuty(CH1, c.duty);
        SetChPeriod(CH1, c.period);
        SetChFrequency(CH1, 1 / c.period);
        SetChModPWMDuty(CH1, c.dev);
        CheckPWM(CH1, &stPT_PWM);
        // Compared at float precision, so the rounding of decimal fractions in the subtraction
        // does not matter.
        EXPECT_FLOAT_EQ(static_cast<float>(GetChModPWMDuty(CH1)), static_cast<float>(c.expect))
            << c.duty << " " << c.period;
    }
}

TEST_F(ModPagesTest, RegisterSequences)
{
    struct Case {
        // ExeAM serves both AM and DSB-AM, so the stored type has to be set as well as the
        // function chosen. In every row but QAM the mode is the last write, after the values that
        // the mode uses.
        uint8_t type;
        OPT_INFO (*exe)(CH_ID);
        const char* order;
    } cases[] = {
        {MT_AM, ExeAM, "base modwave rate degree mode"},
        {MT_DSBAM, ExeAM, "base modwave rate degree mode"},
        {MT_SUM, ExeSUM, "base modwave rate degree mode"},
        {MT_FM, ExeFM, "base modwave rate degree mode"},
        {MT_PM, ExePM, "base modwave rate degree mode"},
        {MT_PWM, ExePWM, "base modwave rate degree mode"},
        {MT_ASK, ExeASK, "base modwave rate mode"},
        {MT_FSK, ExeFSK, "base modwave rate freq stop mode"},
        {MT_PSK, ExePSK, "base modwave rate phase mode"},
        {MT_BPSK, ExeBPSK, "base modwave pn rate phase phase2 mode"},
        {MT_QPSK, ExeQPSK, "base modwave pn rate phase phase2 phase3 phase4 mode"},
        {MT_OSK, ExeOSK, "base modwave rate phase osc mode"},
        // The PN code and the map follow the mode.
        {MT_QAM, ExeQAM, "base modwave rate phase mode pn map"},
        {MT_DMODE, ExeDMOD, "base modwave rate mode"},
    };
    for (const Case& c : cases) {
        Modulate(c.type, c.type == MT_PWM ? BASE_Pulse : BASE_Sine);
        // Cleared after Modulate, so the sequence holds only what the Exe function wrote.
        SimFpgaJournalClear();
        c.exe(CH1);
        EXPECT_EQ(RegSequence(Writes()), c.order) << int(c.type);
        EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), GetFPGAMode(CH1)) << int(c.type);
    }
}

TEST_F(ModPagesTest, RegisterValues)
{
    // SUM writes 100 - depth on its own scale (2^47 - 1 is 100 %).
    Modulate(MT_SUM);
    SetChModDepth(CH1, 30);
    SetChModFre(CH1, 250);
    ExeSUM(CH1);
    const uint64_t full = (1ull << 47) - 1;
    // A depth of 30 leaves 70 % of full scale, and adding 99 before dividing by 100 rounds the
    // result up. The product 70 * full stays well inside 64 bits.
    EXPECT_EQ(RegValue(CH1_MODULA_DEGREE, 6), (70 * full + 99) / 100);
    EXPECT_EQ(RegValue(CH1_MODULA_INC, 6), ExactStep(250));
    EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), FPGA_WORK_SUM);

    // AM: the depth on 2^47; DSB-AM: its fixed word.
    Modulate(MT_AM);
    SetChModDepth(CH1, 50);
    ExeAM(CH1);
    // Half of 2^47 is 2^46; this scale is one step longer than the 2^47 - 1 used for SUM.
    EXPECT_EQ(RegValue(CH1_MODULA_DEGREE, 6), 1ull << 46);
    Modulate(MT_DSBAM);
    ExeAM(CH1);
    EXPECT_EQ(RegValue(CH1_MODULA_DEGREE, 6), full);

    // FM: the deviation as a phase step; FSK: carrier and hop frequency.
    Modulate(MT_FM);
    SetChModFreDev(CH1, 3000);
    ExeFM(CH1);
    EXPECT_EQ(RegValue(CH1_MODULA_DEGREE, 6), ExactStep(3000));
    Modulate(MT_FSK);
    SetChFrequency(CH1, 5000);
    SetChModHopFre(CH1, 7000);
    ExeFSK(CH1);
    EXPECT_EQ(RegValue(CH1_SIGNAL_PHASE_INC, 6), ExactStep(5000));
    EXPECT_EQ(RegValue(CH1_FREQ_SWEEP_STOP, 6), ExactStep(7000));

    // BPSK: the PN code as its sequence length.
    Modulate(MT_BPSK);
    SetChPNCode(CH1, 15);
    ExeBPSK(CH1);
    EXPECT_EQ(SimFpgaReg(CH1_PN_SEL_EN), 15);

    // QAM forces the internal source before anything is written: the
    // modulating wave is not the external one.
    Modulate(MT_QAM);
    SetChModSrc(CH1, MS_External);
    SetChQAMMap(CH1, 4);
    ExeQAM(CH1);
    EXPECT_EQ(GetChModSrc(CH1), MS_Internal);
    // If the source were forced only after the wave register had been written, that register would
    // still hold the external selection; the stored setting alone would not show it.
    EXPECT_NE(SimFpgaReg(CH1_MODULA_WAVE_SEL), FPGA_Mod_EXT);
    EXPECT_EQ(SimFpgaReg(CH1_QAM_MODE), 4);

    // Channel 2 at its own offsets.
    SetChWorkMode(CH2, WM_Mod);
    SetChModType(CH2, MT_PM);
    SetChOnOff(CH2, 1);
    SetChModPhaseDev(CH2, 90);
    SimFpgaJournalClear();
    ExePM(CH2);
    // 90 degrees is a quarter turn, and 2^45 is a quarter of 2^47.
    EXPECT_EQ(RegValue(256 + CH1_MODULA_DEGREE, 6), 1ull << 45);
    EXPECT_EQ(SimFpgaReg(256 + CH1_WORK_MODE), FPGA_WORK_PM);
    // Channel 2's registers start at 256, so a lower offset would mean that its apply step had
    // touched channel 1.
    for (const auto& w : Writes())
        EXPECT_FALSE(w.first < 256) << w.first;
}

TEST_F(ModPagesTest, ListHelpers)
{
    // The slots start out filled, so a count of 0 proves that ClearMixParam emptied them.
    // AppendMixParam returns the index it used, or -1 when no slot is free.
    const CstMixParam* slots[4] = {&ModFre, &ModRate, &ModWave, &PNCode};
    ClearMixParam(slots, 4);
    EXPECT_EQ(TotalMixParam(slots), 0);
    EXPECT_EQ(AppendMixParam(slots, &ModFre), 0);
    EXPECT_EQ(AppendMixParam(slots, &ModRate), 1);
    EXPECT_EQ(TotalMixParam(slots), 2);
    EXPECT_EQ(AppendMixParam(slots, &ModWave), 2);
    EXPECT_EQ(AppendMixParam(slots, &PNCode), 3);
    // Full: nothing is written past the last slot.
    EXPECT_EQ(AppendMixParam(slots, &QAMMap), -1);
    EXPECT_EQ(TotalMixParam(slots), 4);
}

// The front panel: CH1 to AM through the keys, with the apply step.
TEST_F(ModPagesTest, KeysSelectAMWithExternalSource)
{
    InitMenu();
    // Each key acts on the menu the one before it left, so the order matters. Menu opens the main
    // menu, where VF2 takes the second entry, modulation.
    for (uint32_t k : {KeyCH1, KeyMenu, KeyVF2, KeyF1, KeyVF2})
        OnKeyImmediately(static_cast<int>(k));
    EXPECT_EQ(gUI.pMenu->hHMenu, &stPT_AM);
    EXPECT_EQ(GetChWorkMode(CH1), WM_Mod);
    EXPECT_EQ(SimFpgaReg(CH1_WORK_MODE), FPGA_WORK_AM);
    // F1: Source; its second option is External.
    OnKeyImmediately(KeyF1);
    OnKeyImmediately(KeyF2);
    EXPECT_EQ(GetChModSrc(CH1), MS_External);
    // Only source and depth remain, as in the external AM row of the list test. No UpdateMenu is
    // called here: the key handling itself has to rebuild the list and write the register.
    EXPECT_EQ(AMParams.Total, 2);
    EXPECT_EQ(SimFpgaReg(CH1_MODULA_WAVE_SEL), FPGA_Mod_EXT);
}
