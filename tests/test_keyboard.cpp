// Key input: queue order and overflow, knob merging, long-press timing,
// clicks, locks and remote key words.
#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "FpgaFixture.h"
#include "ThreadWait.h"
#include "platform/TimeUtil.h"

#include <vector>

namespace {

class KeyTest : public FpgaFixture {
protected:
    void SetUp() override
    {
        FpgaFixture::SetUp();
        KeyInputReset();
        ScpiLockHWKey(false);
        SimFpgaSetStatus(KEY_VALUE_ADDR, 0xFF);  // no key down
    }
    static std::vector<uint32_t> PopAll()
    {
        std::vector<uint32_t> out;
        for (uint32_t k; (k = PopOneKey()) != KeyNULL;)
            out.push_back(k);
        return out;
    }
    static int Clicks()
    {
        int n = 0;
        for (auto& w : SimFpgaJournal())
            n += (w.addr == 517 && w.value == 1);
        return n;
    }
};

}  // namespace

TEST_F(KeyTest, NinthKeyIsDroppedAndOrderKept)
{
    for (uint32_t k = 0; k < 9; ++k)
        AppendKey(Key0 + k);
    EXPECT_TRUE(KeybufferIsFull());
    std::vector<uint32_t> expect;
    for (uint32_t k = 0; k < 8; ++k)
        expect.push_back(Key0 + k);
    EXPECT_EQ(PopAll(), expect);
    EXPECT_TRUE(KeybufferIsEmpty());
}

TEST_F(KeyTest, RemoteChangeKeysAreQueuedOnceAndNeverLost)
{
    const uint32_t r1 = AddCHToMsgRemote(CH1, KeyRemote), r2 = AddCHToMsgRemote(CH2, KeyRemote);
    // A burst of changes of both channels: one key each, in order.
    for (int i = 0; i < 20; ++i)
        AppendKey(i % 2 ? r2 : r1);
    AppendKey(KeyOK);
    AppendKey(r1);
    EXPECT_EQ(PopAll(), (std::vector<uint32_t>{r1, r2, KeyOK}));

    // A full queue: the change key waits until the queue has run empty.
    for (uint32_t k = 0; k < 8; ++k)
        AppendKey(Key0 + k);
    AppendKey(r2);
    AppendKey(r2);
    AppendKey(Key9);  // an ordinary key is still dropped
    std::vector<uint32_t> expect;
    for (uint32_t k = 0; k < 8; ++k)
        expect.push_back(Key0 + k);
    expect.push_back(r2);
    EXPECT_EQ(PopAll(), expect);
    EXPECT_TRUE(KeybufferIsEmpty());
}

TEST_F(KeyTest, KnobStepsMerge)
{
    AppendFKey(46);
    AppendFKey(46);
    AppendFKey(46);
    AppendFKey(54);
    AppendFKey(42);
    AppendFKey(46);
    EXPECT_EQ(PopAll(), (std::vector<uint32_t>{KeyUp, KeyDown, KeyOK, KeyUp}));
    // The merge count never turns negative: past 127 a new entry starts.
    for (int i = 0; i < 130; ++i)
        AppendKey(KeyDown);
    EXPECT_EQ(PopAll().size(), 2u);
}

TEST_F(KeyTest, LongPressIsTimedFromThePressWhileHeld)
{
    struct Case { const char* name; int holdMs; int queuedMs; uint32_t word; };
    const Case cases[] = {
        {"short press", 300, 0, KeyOK},
        {"held 600 ms", 600, 0, KeyOK | KEY_LBIT},
        {"short press that waited 800 ms in the queue", 100, 800, KeyOK},
    };
    for (const Case& c : cases) {
        SimFpgaSetStatus(KEY_VALUE_ADDR, 42);
        AppendFKey(42);
        if (c.queuedMs) {
            // Released while it waited: the UI thread was busy.
            SimClockAdvance(static_cast<uint64_t>(c.holdMs));
            SimFpgaSetStatus(KEY_VALUE_ADDR, 0xFF);
            SimClockAdvance(static_cast<uint64_t>(c.queuedMs));
            EXPECT_EQ(PopOneKey(), c.word) << c.name;
            continue;
        }
        // The manual clock advances while PopOneKey sleeps; the key goes up
        // once the hold has passed.
        const uint64_t releaseAt = GetTimems() + static_cast<uint64_t>(c.holdMs);
        SimClockSetHook([releaseAt](uint64_t now) {
            if (now >= releaseAt)
                SimFpgaSetStatus(KEY_VALUE_ADDR, 0xFF);
        });
        const uint32_t word = PopOneKey();
        SimClockSetHook(nullptr);
        EXPECT_EQ(word, c.word) << c.name;
    }
    // The FPGA's own long-press code is queued as long at once; the knob is
    // never timed.
    AppendFKey(0xC0 | 42);
    EXPECT_EQ(PopOneKey(), 138u);
    SimFpgaSetStatus(KEY_VALUE_ADDR, 46);
    AppendFKey(46);
    EXPECT_EQ(PopOneKey(), static_cast<uint32_t>(KeyUp));
}

TEST_F(KeyTest, ScanCodeRangesGiveKeysLongPressesAndPseudoKeys)
{
    // The key register: the position in the low six bits, 192 and up (both
    // top bits) a long press, 250 and up a pseudo-key queued as it is, which
    // does not click.
    struct Case { uint8_t scan; uint32_t word; int clicks; };
    const Case cases[] = {
        {42, 10, 1},  {0x40 | 42, 10, 1}, {0x80 | 42, 10, 1}, {128, 11, 1},  {0x80 | 41, 5, 1},
        {192, 139, 1}, {0xC0 | 42, 138, 1}, {233, 133, 1},    {250, 250, 0}, {253, 253, 0},
    };
    for (const Case& c : cases) {
        SimFpgaJournalClear();
        AppendFKey(c.scan);
        EXPECT_EQ(PopOneKey(), c.word) << int{c.scan};
        EXPECT_EQ(Clicks(), c.clicks) << int{c.scan};
        EXPECT_TRUE(KeybufferIsEmpty()) << int{c.scan};
    }
}

TEST_F(KeyTest, PanelKeysClickSoftwareKeysDoNot)
{
    SimFpgaJournalClear();
    AppendKey(KeyOK);
    PopOneKey();
    EXPECT_EQ(Clicks(), 0);
    AppendFKey(42);
    PopOneKey();
    EXPECT_EQ(Clicks(), 1);
    SetBeep(CH1, 0);
    AppendFKey(42);
    PopOneKey();
    EXPECT_EQ(Clicks(), 1);
    AppendFKey(2);  // unmapped position
    EXPECT_EQ(PopOneKey(), static_cast<uint32_t>(KeyNULL));
}

TEST_F(KeyTest, Locks)
{
    // No deadline: flags do not count.
    SetRealKeyLock(KeyOK, 1);
    EXPECT_EQ(GetRealKeyLock(KeyOK), 0);
    EXPECT_EQ(GetKeyLockType(), eKLT_NONE);
    AddKeyLocalTimer(5000);
    EXPECT_EQ(GetRealKeyLock(KeyOK), 0) << "extending does nothing without a lock";

    SetKeyLocalTimer(kLockForever);
    EXPECT_EQ(GetRealKeyLock(KeyOK), 1);
    EXPECT_EQ(GetKeyLockType(), eKLT_LOCKH);
    AppendFKey(42);
    EXPECT_TRUE(KeybufferIsEmpty()) << "a locked panel key is dropped";
    AppendKey(KeyOK);
    EXPECT_EQ(PopOneKey(), static_cast<uint32_t>(KeyOK)) << "software keys pass";
    EXPECT_EQ(SetRealKeyLock(KeyNULL, 1), 1);
    EXPECT_EQ(GetKeyLockType(), eKLT_LOCK);
    EXPECT_EQ(GetRealKeyLock(KeyNULL), 1);
    EXPECT_EQ(SetRealKeyLock(KeyCounter, 1), 0);
    uint8_t bits[4];
    EXPECT_EQ(GetRealKeyLockAll(bits, sizeof bits), 1);
    EXPECT_EQ(bits[0], 0xFF);
    EXPECT_EQ(bits[3], 0xFF);
    uint8_t bytes[40];
    EXPECT_EQ(ScpiGetRealKeyLockAll(bytes, sizeof bytes), 1);
    EXPECT_EQ(bytes[31], 1);
    EXPECT_EQ(bytes[32], 0);

    SetRealKeyLock(KeyNULL, 0);
    SetRealKeyLock(KeyF1, 1);
    SetKeyLocalTimer(GetTimems() + 1000);
    EXPECT_EQ(GetKeyLockType(), eKLT_LOCKHT);
    SimClockAdvance(1001);
    EXPECT_EQ(GetRealKeyLock(KeyF1), 0) << "the timed lock ran out";
    AddKeyLocalTimer(5000);
    EXPECT_EQ(GetRealKeyLock(KeyF1), 1) << "an elapsed timed lock is re-armed";
}

TEST_F(KeyTest, ScpiFrontPanelLockReleasedByShortUtility)
{
    ScpiLockHWKey(true);
    AppendFKey(42);
    AppendFKey(0xC0 | 32);  // long Utility does not release
    EXPECT_TRUE(IsScpiLockHWKey());
    AppendFKey(32);
    EXPECT_FALSE(IsScpiLockHWKey());
    EXPECT_TRUE(KeybufferIsEmpty()) << "keys pressed while locked are not queued";
    AppendFKey(42);
    EXPECT_FALSE(KeybufferIsEmpty());
}

TEST_F(KeyTest, RemoteWordsAndLeds)
{
    EXPECT_EQ(AddCHToMsgRemote(CH2, KeyRemote), 0x1FFu);
    EXPECT_EQ(GetCHFromMsgRemote(0x1FF), 1u);
    EXPECT_EQ(GetKeyMsgFromRemoteMsg(0x18A), 0x8Au);
    SetChOnOff(CH2, 1);
    uint8_t b = 0xAA;
    EXPECT_EQ(GetKeysStatus(&b, KeyCH2), 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(GetKeysStatus(&b, KeyOK), 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(GetKeyAllLedStatus(), 2u);
}

TEST_F(KeyTest, KeySignalReachesTheQueue)
{
    KeyPumpStart();
    InitKeyIRQ(__KeyIRQ);
    ASSERT_TRUE(SimFpgaKeyEvent(9));  // KeyF2
    ASSERT_TRUE(WaitUntil([] { return !KeybufferIsEmpty(); })) << "the pump never queued the key";
    SimFpgaSetStatus(KEY_VALUE_ADDR, 0xFF);
    EXPECT_EQ(PopOneKey(), static_cast<uint32_t>(KeyF2));
}
