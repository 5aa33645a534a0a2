// Board services: LEDs, overload protection and the reference clock.
#include "App/ParamAccess.h"
#include "FPGA/FpgaChannel.h"
#include "FpgaFixture.h"
#include "Hardware/BoardServices.h"
#include "platform/ParamMutex.h"
#include "StdoutCapture.h"
#include "ThreadWait.h"

#include <atomic>
#include <thread>

using BoardServicesTest = FpgaFixture;
using Journal = std::vector<std::pair<uint16_t, uint8_t>>;

// Each channel has two bits in the status, 0x03 for CH1 and 0x30 for CH2, and is switched off only
// when both are set. So 0x12, with one bit of each pair, leaves both channels on but is still
// reported and cleared.
TEST_F(BoardServicesTest, OverloadSwitchesTheAffectedChannelsOff)
{
    struct Case {
        uint8_t status;
        bool off1, off2;
        int result;
    } cases[] = {{0x03, true, false, 1}, {0x01, false, false, 1}, {0x30, false, true, 1},
                 {0x33, true, true, 1}, {0x00, false, false, 0}, {0x12, false, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.status));
        for (CH_ID ch : {CH1, CH2}) {
            // Parameter and register both start at on, so a switch-off that reaches only one of
            // them is noticed.
            SetChOnOff(ch, 1);
            SetRegChOnOff(ch, 1);
        }
        SimFpgaSetStatus(CH_SAFE_STATUS, c.status);
        // Clearing after the set-up leaves only ChannelProtect's own writes for the search below.
        SimFpgaJournalClear();
        StdoutCapture captured;
        EXPECT_EQ(ChannelProtect(), c.result);
        std::string out = captured.Take();
        EXPECT_EQ(GetChOnOff(CH1), c.off1 ? 0 : 1);
        EXPECT_EQ(GetChOnOff(CH2), c.off2 ? 0 : 1);
        EXPECT_EQ(SimFpgaReg(CH1_ON_OFF), c.off1 ? 0 : 1);
        EXPECT_EQ(SimFpgaReg(256 + CH1_ON_OFF), c.off2 ? 0 : 1);
        EXPECT_EQ(SimFpgaReg(CH_SAFE_STATUS), 0);  // latch cleared (or never set)
        char line[40];
        std::snprintf(line, sizeof line, "ChannelProtect:0x%X!\n", c.status);
        EXPECT_EQ(out.find(line) != std::string::npos, c.result == 1) << out;
        bool cleared = false;
        for (auto& w : Writes()) cleared |= w == std::make_pair<uint16_t, uint8_t>(CH_SAFE_CLR, 3);
        EXPECT_EQ(cleared, c.result == 1);
    }
}

TEST_F(BoardServicesTest, OverloadSwitchOffWaitsForTheParameterLock)
{
    SetChOnOff(CH1, 1);
    SetRegChOnOff(CH1, 1);
    SimFpgaSetStatus(CH_SAFE_STATUS, 0x03);
    ParamLock hold;  // a remote command is running
    std::atomic<bool> done{false};
    std::thread poll([&] {
        ChannelProtect();
        done = true;
    });
    // The poll either finishes or waits for the lock.
    const bool settled = WaitUntil([&] { return done || param_mutex.Waiters() > 0; });
    // Both values are read while the lock is still held; after the unlock the poll may finish at
    // any moment.
    const bool doneWhileLocked = done;
    const uint8_t onWhileLocked = GetChOnOff(CH1);
    // The unlock must come before the join, because a poll waiting for this lock could not end and
    // the join would never return.
    hold.unlock();
    poll.join();
    EXPECT_TRUE(settled);
    EXPECT_FALSE(doneWhileLocked) << "switched off without the parameter lock";
    EXPECT_EQ(onWhileLocked, 1);
    EXPECT_EQ(GetChOnOff(CH1), 0);
}

TEST_F(BoardServicesTest, LedsAreActiveLowAndTheTriggerLedBlinks)
{
    // The second call changes nothing and so writes nothing, which leaves one journal entry. The
    // register holds the three LED bits inverted: 0x01 ^ 7 = 0x06.
    SetLEDStatus(1, 0, 0);
    SetLEDStatus(1, 0, 10);
    EXPECT_EQ(Writes(), (Journal{{LED_DATA, 0x06}}));
    EXPECT_EQ(GetLedStatus(), 0x01);

    // Channel 1 waits for a manual trigger.
    SetChOnOff(CH1, 1);
    SetChWorkMode(CH1, WM_Burst);
    SetChModSrc(CH1, MS_Manual);
    ASSERT_TRUE(IsManualTrig(CH1));
    // The blink is timed from the last change and not in fixed slots: lit at 600, the LED is still
    // on at 1000, goes off at 1200 and is on again at 1701, 501 later.
    struct Step {
        uint32_t t;
        uint8_t led;
    } steps[] = {{0, 0x01}, {400, 0x01}, {600, 0x05}, {1000, 0x05}, {1200, 0x01}, {1701, 0x05}};
    for (const Step& s : steps) {
        SetLEDStatus(1, 0, s.t);
        EXPECT_EQ(GetLedStatus(), s.led) << s.t;
        EXPECT_EQ(SimFpgaReg(LED_DATA), s.led ^ 7) << s.t;
    }
    SetChModSrc(CH1, MS_Internal);
    SetLEDStatus(0, 1, 1800);
    EXPECT_EQ(GetLedStatus(), 0x02);
}

TEST_F(BoardServicesTest, ReferenceClock)
{
    // The order matters, as DAC words are sent only when the source differs from the previous
    // call. The register takes the source in bit 0 and the output in bit 1, so 1 and 1 give 3. An
    // external source without a valid signal returns 0 but is still selected.
    struct Step {
        uint8_t src, out, valid;
        int usable;
        uint8_t reg;
        bool dacReset;
    } steps[] = {
        {0, 0, 0x00, 1, 0, true},   // the first call counts as a change
        {0, 1, 0x00, 1, 2, false},
        {1, 0, 0x00, 0, 1, true},
        {1, 1, 0xFF, 1, 3, false},
        {0, 0, 0xFF, 1, 0, true},
    };
    for (const Step& s : steps) {
        SimFpgaSetStatus(EXT_10M_VALID, s.valid);
        SetClockSource(CHSys, s.src);
        SetClockOut(CHSys, s.out);
        SimFpgaSerialClear();
        EXPECT_EQ(WriteEXT10M(), s.usable);
        EXPECT_EQ(SimFpgaReg(EXT_10M_SEL), s.reg);
        EXPECT_EQ(SimFpgaDacWords().size(), s.dacReset ? 6u : 0u);
    }
    EXPECT_EQ(ReadRegEXT10M(0), 1);
    // One clear bit is enough for the external reference to count as invalid.
    SimFpgaSetStatus(EXT_10M_VALID, 0x7F);
    EXPECT_EQ(ReadRegEXT10M(1), 0);
}

TEST_F(BoardServicesTest, SquareBoardAndPllStatus)
{
    EXPECT_EQ(ReadRegSqurSlaveBoard(), 0);
    // The detect register is active low, so 0 reports the board as present.
    SimFpgaSetStatus(SLAVE_BOARD_DETECH, 0);
    EXPECT_EQ(ReadRegSqurSlaveBoard(), 1);
    EXPECT_TRUE(ReadPllIsValid());
    SimFpgaSetStatus(PLL_IS_VALID, 0xFE);
    EXPECT_FALSE(ReadPllIsValid());
    SimFpgaSetStatus(FPGA_Version_H, 0xFF);
    SimFpgaSetStatus(FPGA_Version_L, 0x00);
    EXPECT_STREQ(ReadFPGA_Version(), "V3.315.0000");
}
