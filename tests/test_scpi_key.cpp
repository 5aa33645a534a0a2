// SCPI key emulation: presses queue the row's key code, code queries queue
// nothing, the lock count keeps the lock deadline, and the LED queries.
#include "App/ParamAccess.h"
#include "Communication/SCPI/ScpiHandlers.h"
#include "Hardware/BoardServices.h"
#include "ScpiPagesFixture.h"
#include "platform/ParamMutex.h"
#include "platform/Startup.h"

#include <algorithm>
#include <thread>

namespace {

using KeyWords = std::vector<uint32_t>;

class ScpiKeyTest : public ScpiPagesFixture {};

}  // namespace

TEST_F(ScpiKeyTest, PressesQueueTheirCodes)
{
    const struct {
        const char* text;
        uint32_t key;
    } cases[] = {
        {"KEY:NUM5\n", 53},     {"KEY:DOT\n", 46},  {"KEY:SYMBOL\n", 45}, {"KEY:BACK\n", 60},
        {"KEY:LEFT\n", 60},     {"KEY:RIGH\n", 61}, {"KEY:UP\n", 58},     {"KEY:DOWN\n", 59},
        {"KEY:OK\n", 10},       {"KEY:F6\n", 5},    {"KEY:VF1\n", 6},     {"KEY:MENU\n", 11},
        {"KEY:UTIL\n", 12},     {"KEY:TRIGGER\n", 64}, {"KEY:CH2\n", 63}, {"KEY:SIN\n", 0},
        {"KEY:HARM\n", 0},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ErrorsOf(c.text).empty()) << c.text;
        EXPECT_EQ(DrainKeys(), KeyWords{c.key}) << c.text;
    }
    EXPECT_EQ(Scpi("KEY:NUM5?;:KEY:BACK?;:KEY:DC?\n"), "53;60;0\r\n");
    EXPECT_TRUE(DrainKeys().empty());
    // Without a dispatcher the press is refused.
    scpi_context.parent = nullptr;
    EXPECT_EQ(ErrorsOf("KEY:OK\n"), std::vector<int>{-200});
    EXPECT_TRUE(DrainKeys().empty());
}

TEST_F(ScpiKeyTest, LockCountKeepsTheDeadline)
{
    Scpi("KEY:OK:LOCK ON\n");
    Scpi("KEY:NUM1:LOCK ON\n");
    EXPECT_EQ(ui_lock, 2u);
    EXPECT_EQ(Scpi("KEY:OK:LOCK?;:KEY:NUM1:LOCK?;:KEY:NUM2:LOCK?\n"), "1;1;0\r\n");
    Scpi("KEY:OK:LOCK OFF\n");
    EXPECT_EQ(ui_lock, 1u);
    // The deadline stays permanent: the other lock still holds.
    EXPECT_EQ(Scpi("KEY:OK:LOCK?;:KEY:NUM1:LOCK?\n"), "0;1\r\n");
    const std::string all = Scpi("KEY:LOCK?\n");
    ASSERT_EQ(all.size(), 34u);
    EXPECT_EQ(std::count(all.begin(), all.end(), '1'), 1);
    Scpi("KEY:NUM1:LOCK OFF\n");
    EXPECT_EQ(ui_lock, 0u);
    Scpi("KEY:NUM1:LOCK OFF\n");
    EXPECT_EQ(ui_lock, 0u);
    // The last unlock ended the deadline: a flag left on no longer counts.
    SetRealKeyLock(Key9, 1);
    EXPECT_EQ(Scpi("KEY:NUM9:LOCK?\n"), "0\r\n");
    EXPECT_EQ(ErrorsOf("KEY:OK:LOCK\n"), (std::vector<int>{-109}));
    EXPECT_EQ(ErrorsOf("KEY:F1:LOCK ON\n"), (std::vector<int>{-113}));
    // The SCPI front-panel lock shows every key locked.
    ScpiLockHWKey(true);
    EXPECT_EQ(Scpi("KEY:LOCK?\n"), std::string(32, '1') + "\r\n");
    EXPECT_EQ(Scpi("KEY:NUM2:LOCK?\n"), "1\r\n");
}

TEST_F(ScpiKeyTest, Leds)
{
    SetChOnOff(CH1, 1);
    SetChWorkMode(CH1, WM_Burst);
    SetChModSrc(CH1, MS_Manual);
    // The trigger LED blinks while a manual trigger waits: find it lit.
    for (uint32_t t = 1000; t < 10000 && GetLedStatus() != 5; t += 600)
        SetLEDStatus(1, 0, t);
    ASSERT_EQ(GetLedStatus(), 5);
    EXPECT_EQ(Scpi("KEY:LED?\n"), "101\r\n");
    EXPECT_EQ(Scpi("KEY:CH1:LED?;:KEY:CH2:LED?;:KEY:MOD:LED?\n"), "1;0;0\r\n");
}

TEST(ToBinaryString, LowBitsFirst)
{
    Binary_t b{};
    b.base = 0b110;
    toBinaryString(&b, 3);
    EXPECT_STREQ(b.bin, "011");
    b.base = 0xA5;
    toBinaryString(&b, 8);
    EXPECT_STREQ(b.bin, "10100101");
}

// A remote thread replays keys (a mode change) after the UI loop took a
// front-panel key and before it runs it: the key that runs is the key taken,
// the replay runs once, and the click follows the beep setting.
TEST_F(ScpiKeyTest, RemoteReplayBetweenTakeAndRunReplacesNoKey)
{
    const uint8_t ch2Position = 34;  // KeyCH2's scan position
    SimFpgaSetStatus(KEY_VALUE_ADDR, ch2Position);
    AppendFKey(ch2Position);
    // The UI thread times the held key after taking it; meanwhile the
    // replay runs on another thread, then the key goes up.
    bool replayed = false;
    SimClockSetHook([&](uint64_t) {
        if (replayed)
            return;
        replayed = true;
        std::thread remote([&] {
            ParamLock guard;
            Scpi("CHANnel1:MODe SWEep\n");
        });
        remote.join();
        SimFpgaSetStatus(KEY_VALUE_ADDR, 0xFF);
    });
    SimFpgaJournalClear();
    const uint32_t word = MainLoopPass();
    SimClockSetHook(nullptr);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(word, static_cast<uint32_t>(KeyCH2));
    EXPECT_EQ(gUI.ch, CH2) << "the key taken ran";
    EXPECT_EQ(GetChWorkMode(CH1), WM_Sweep) << "the replay ran";
    const auto journal = SimFpgaJournal();
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [](const SimFpgaWrite& w) { return w.addr == 517 && w.value == 1; }), 1)
        << "one click";
}
