// FPGA access: record layout, register transfers, device set-up, wave
// memories, DDR streaming, backlight, buzzer, trace and the key signal.
#include "FpgaFixture.h"
#include "Hardware/BoardServices.h"
#include "common/Crc.h"
#include "StdoutCapture.h"

#include <csignal>
#include <cstring>
#include <fstream>

using FpgaAccessTest = FpgaFixture;

// The value written is spread over consecutive addresses: 0x1234 at 97 puts 0x34 in 97 and 0x12 in
// 98. Code that reads these registers back has to assemble them in the same order.
TEST_F(FpgaAccessTest, MultiByteValuesGoLeastSignificantFirst)
{
    WriteFPGAShort(97, 0x1234);
    EXPECT_EQ(SimFpgaReg(97), 0x34);
    EXPECT_EQ(SimFpgaReg(98), 0x12);
    uint64_t step = 0x0000123456789ABCull;
    WriteFPGAParam(3, &step, 6);
    EXPECT_EQ(RegValue(3, 6), step);
    EXPECT_EQ(SimFpgaReg(3), 0xBC);
    // Channel 1 has its registers 256 above those of channel 0, so register 3 lands at 259.
    WriteChFPGAParam(1, 3, &step, 6);
    EXPECT_EQ(RegValue(259, 6), step);

    SimFpgaSetStatus32(COUNTER_FREQ, 0xA1B2C3D4u);
    EXPECT_EQ(ReadFPGAInt(COUNTER_FREQ), 0xA1B2C3D4u);
    EXPECT_EQ(ReadFPGAByte(PLL_IS_VALID), 0xFF);
    // Status registers are the FPGA's: a write does not change them.
    WriteFPGAByte(KEY_VALUE, 9);
    EXPECT_EQ(ReadFPGAByte(KEY_VALUE), 0);
    EXPECT_EQ(SimFpgaBadRecords(), 0);
}

TEST_F(FpgaAccessTest, CommandRecordLayout)
{
    uint8_t data = 0;
    userCmd cmd;
    // The 0xEE fill exposes any byte of the record that MakeCMD leaves unset, since the comparison
    // below expects explicit zeros.
    std::memset(&cmd, 0xEE, sizeof cmd);
    MakeCMD(&cmd, 0, 0x8000 | WAVE_DATA, &data, USER_CMD_UNIT_BLOCK, 0, -1);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&cmd);
    // The record carries the low 32 bits of the data address, so on a 64-bit host the upper half
    // is dropped here as well. The 0x8000 flag ends up in the high byte of the register address.
    uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&data));
    const uint8_t expect[14] = {0xA5, 0xA5, 0, 2,
                                uint8_t(low), uint8_t(low >> 8), uint8_t(low >> 16), uint8_t(low >> 24),
                                uint8_t(WAVE_DATA), 0x80 | (WAVE_DATA >> 8), 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b, b + 14), std::vector<uint8_t>(expect, expect + 14));
    // The last argument selects a single enable: 1 sets AEnL and clears AEnH, 0 does the reverse.
    MakeCMD(&cmd, 0, 1, &data, 0, 0, 1);
    EXPECT_EQ(cmd.AEnL, 1);
    EXPECT_EQ(cmd.AEnH, 0);
    MakeCMD(&cmd, 0, 1, &data, 0, 0, 0);
    EXPECT_EQ(cmd.AEnL, 0);
    EXPECT_EQ(cmd.AEnH, 1);
}

TEST_F(FpgaAccessTest, StartUpProgramsClockChipAndDac)
{
    SimFpgaReset();
    // A negative descriptor marks the device as not open, so InitFpga has to open it again and go
    // through the whole set-up on the freshly reset simulator.
    fFpga = -1;
    InitFpga();
    ASSERT_GE(fFpga, 0);
    EXPECT_EQ(SimFpgaCfgLastCount(), (1u << 28) | 34u);

    std::vector<uint32_t> clock = SimFpgaClockWords();
    ASSERT_EQ(clock.size(), 77u);  // PLL locks at once
    EXPECT_EQ(clock[0], 0x000018u);
    EXPECT_EQ(clock[6], 0x000100u);
    EXPECT_EQ(clock[59], 0x0FFF00u);
    EXPECT_EQ(clock[76], 0x100F13u);

    // set-up words, full-scale current 1023 of channel 1 then 2, DAC FIFO reset
    std::vector<uint16_t> once = {0x0020, 0x0000, 0x1048, 0x1704, 0x0B00, 0x0A00, 0x1BE0,
                                  0x1C00, 0x1D00, 0x1E01, 0x44FF, 0x4503, 0x40FF, 0x4103,
                                  0x1803, 0x1800, 0x1803, 0x1800, 0x1803, 0x1800};
    // The complete DAC sequence is expected twice in a row, so a change to the set-up words has to
    // appear in both halves.
    std::vector<uint16_t> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(SimFpgaDacWords(), twice);

    // The clock words go out with a 1 ms pause each.
    std::vector<uint64_t> t;
    // Every clock word leaves one write at this address, so the times collected here are one per
    // word and their gaps are the pauses between words.
    for (auto& w : SimFpgaJournal())
        if (w.addr == LMK04906_CONFIG + 2) t.push_back(w.timeUs);
    ASSERT_EQ(t.size(), 77u);
    for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 1000u);
}

TEST_F(FpgaAccessTest, UnlockedPllIsRetriedHundredTimes)
{
    SimFpgaReset();
    SimFpgaSetStatus(PLL_IS_VALID, 0);
    fFpga = -1;
    InitFpga();
    // One pass sends 77 clock words, so 100 passes make 7700. Start-up then goes on without a lock
    // and the device stays open.
    EXPECT_EQ(SimFpgaClockWords().size(), 7700u);
    EXPECT_GE(fFpga, 0);
}

TEST_F(FpgaAccessTest, BitstreamFailures)
{
    struct Case {
        const char* name;
        bool fileThere, cfgThere;
        int writeResult;
        // A failing write is tried three times before ConfigFpga gives up, and a positive count is
        // treated as a failure just like -1. When the device or the file cannot be opened, no
        // write is attempted.
        int expectWrites;
        const char* expectLine;
    } cases[] = {
        {"positive count", true, true, 5, 3, "Fail."},
        {"write error", true, true, -1, 3, "Fail."},
        {"no device", true, false, 0, 0, "Can't Open /dev/FPGA_CFG !!!"},
        {"no file", false, true, 0, 0, "file open erro."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimFpgaReset();
        SimFpgaSetPresent(c.cfgThere, true);
        SimFpgaSetCfgWriteResult(c.writeResult);
        const char* path = c.fileThere ? "/home/DateFiles/krv5000X.bit" : "/home/none.bit";
        StdoutCapture captured;
        int r = ConfigFpga(1, path);
        std::string out = captured.Take();
        EXPECT_EQ(r, -1);
        EXPECT_EQ(SimFpgaCfgWrites(), c.expectWrites);
        EXPECT_NE(out.find(c.expectLine), std::string::npos) << out;
    }
}

TEST_F(FpgaAccessTest, WithoutRegisterDeviceEverythingIsANoOp)
{
    SimFpgaReset();
    SimFpgaSetPresent(true, false);
    fFpga = -1;
    InitFpga();
    EXPECT_LT(fFpga, 0);
    // The simulator holds 0x42 here, so the 0 read back shows that the value did not come from the
    // register.
    SimFpgaSetStatus(KEY_VALUE, 0x42);
    EXPECT_EQ(ReadFPGAByte(KEY_VALUE), 0);
    EXPECT_EQ(ReadFPGAInt(COUNTER_FREQ), 0u);
    WriteFPGAByte(LED_DATA, 1);
    int16_t table[8] = {1, 2, 3};
    WriteFPGAWaveRam(0, 0, table, 8);
    EXPECT_TRUE(SimFpgaJournal().empty());
    EXPECT_TRUE(SimFpgaBlocks().empty());
}

TEST_F(FpgaAccessTest, WaveTablesGoToTheirMemories)
{
    std::vector<int16_t> base(8192), mod(2048);
    for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<int16_t>(i * 4 - 16380);
    for (size_t i = 0; i < mod.size(); ++i) mod[i] = static_cast<int16_t>(16380 - i * 16);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        SimFpgaJournalClear();
        WriteFPGAWaveRam(ch, 0, base.data(), 8192);
        WriteFPGAWaveRam(ch, 1, mod.data(), 2048);
        // The base table goes to two memories, B_WAVE and TM_WAVE, while the modulation table goes
        // to M_WAVE alone. That makes three block transfers for two calls.
        EXPECT_EQ(SimFpgaWaveMem(eFWR_B_WAVE + ch), base);
        EXPECT_EQ(SimFpgaWaveMem(eFWR_TM_WAVE + ch), base);
        EXPECT_EQ(SimFpgaWaveMem(eFWR_M_WAVE + ch), mod);
        using W = std::vector<std::pair<uint16_t, uint8_t>>;
        uint8_t c = static_cast<uint8_t>(ch);
        // The order is part of the check: the memory is selected first, then the write enable is
        // raised and dropped again. For channel 1 the selector takes the values 1, 7 and 3.
        EXPECT_EQ(Writes(), (W{{WAVE_DATA_SEL, c}, {WAVE_DATA_WE, 1}, {WAVE_DATA_WE, 0},
                               {WAVE_DATA_SEL, uint8_t(6 + c)}, {WAVE_DATA_WE, 1}, {WAVE_DATA_WE, 0},
                               {WAVE_DATA_SEL, uint8_t(2 + c)}, {WAVE_DATA_WE, 1}, {WAVE_DATA_WE, 0}}));
        // One block per table, never sample by sample.
        std::vector<SimFpgaBlock> blocks = SimFpgaBlocks();
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[0].count, 8192u);
        EXPECT_EQ(blocks[2].count, 2048u);
    }
    EXPECT_EQ(SimFpgaBadRecords(), 0);
}

TEST_F(FpgaAccessTest, FlatnessTableIsSentOnlyWhenItChanged)
{
    std::vector<uint16_t> t(1536, 0xFFFF);
    // A change stays in the table for the following steps, so a later -1 resends the changed
    // contents. Going from 0xFFFF to 0x80FF leaves the low byte alone, which a comparison of low
    // bytes would miss, and index 1535 is the last entry, so the comparison has to reach the end.
    struct Step {
        int ch;
        int changeIndex;   // -1: resend unchanged
        uint16_t value;
        bool sent;
    } steps[] = {
        {0, -1, 0, true},         // first table after start
        {0, -1, 0, false},        // same again
        {1, -1, 0, true},         // the other channel has its own
        {0, 10, 0x80FF, true},    // only the high byte changed
        {0, -1, 0, false},
        {0, 1535, 0x1234, true},
    };
    for (const Step& s : steps) {
        if (s.changeIndex >= 0) t[s.changeIndex] = s.value;
        SimFpgaJournalClear();
        SetRegChAmp(s.ch, t.data(), 1536);
        EXPECT_EQ(SimFpgaBlocks().size(), s.sent ? 1u : 0u) << s.changeIndex;
        if (s.sent) {
            std::vector<int16_t> mem = SimFpgaWaveMem(eFWR_CAL_DATA + s.ch);
            EXPECT_EQ(std::vector<uint16_t>(mem.begin(), mem.end()), t);
        }
    }
}

// DDR streaming against an independent model: output i sits at source
// position i * W / S; enlarging interpolates in 1/256 steps towards the next
// sample (the last sample of a chunk stands in for the one behind it),
// reducing takes the sample at or below.
static std::vector<int16_t> ExpectedDdr(const std::vector<int16_t>& src, uint64_t S, uint64_t chunk)
{
    uint64_t W = src.size();
    std::vector<int16_t> out;
    for (uint64_t i = 0; i < S; ++i) {
        // Reduction picks single samples when the wave is at least one chunk long. A shorter wave,
        // such as 3000 to 2048 with a chunk of 4096, is interpolated even though it shrinks.
        if (S < W && W >= chunk) {
            out.push_back(src[i * W / S]);
            continue;
        }
        // The position is kept in 1/256 of a sample. For 1000 to 1024, output 1 gives p = 250, so
        // k = 0 and f = 250, which weights the first sample by 6 and the second by 250.
        uint64_t p = i * W * 256 / S, k = p / 256, f = p % 256;
        // A chunk cannot see the first sample of the next one. With chunks of 300, k = 299 has
        // chunkEnd = 300, so sample 299 is blended with itself; the end of the last chunk is
        // limited to W.
        uint64_t chunkEnd = W < chunk ? W : std::min<uint64_t>((k / chunk + 1) * chunk, W);
        int64_t a = src[k], b = k + 1 < chunkEnd ? src[k + 1] : src[chunkEnd - 1];
        int64_t v = (int64_t(256 - f) * a + int64_t(f) * b);
        // Rounds towards minus infinity. Plain integer division would turn -1 / 256 into 0,
        // whereas this form gives -1, and an exact -256 also gives -1.
        out.push_back(static_cast<int16_t>(v >= 0 ? v / 256 : -((-v + 255) / 256)));
    }
    return out;
}

TEST_F(FpgaAccessTest, DdrStreamingFillsExactlyTheTargetSize)
{
    struct Case {
        uint64_t W, S, chunk;
    } cases[] = {
        {1000, 1024, 4096},   // whole wave in one call, enlarged
        {3000, 2048, 4096},   // whole wave in one call, reduced
        {1024, 1024, 300},    // same size: chunks unchanged
        {1000, 1024, 300},    // streamed enlarge, chunks not dividing the wave
        {777, 1024, 256},
        {5003, 4096, 700},    // streamed reduce
        {4097, 2048, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "->" << c.S << " by " << c.chunk);
        std::vector<int16_t> src(c.W);
        for (uint64_t i = 0; i < c.W; ++i)
            src[i] = static_cast<int16_t>(((i * 7919) % 32761) - 16380);
        // Stale content beyond the target must not survive: fill it first.
        std::vector<int16_t> stale(c.S + 100, 0x5555);
        SetDDRStart(0);
        // Source and target sizes are equal here, so nothing is resampled and no scratch buffer is
        // passed.
        SetDDRData(0, 0, c.S + 100, c.S + 100, stale.data(), stale.size(), nullptr, 1);
        SetDDREnd(0);

        // An enlarged chunk is longer than its source: 300 samples at 1000 to 1024 become about
        // 307. Twice the chunk covers the ratios in the table, the largest being 1024 / 777.
        std::vector<int16_t> scratch(2 * c.chunk);
        SetDDRStart(0);
        uint64_t index = 0;
        for (uint64_t pos = 0; pos < c.W; pos += c.chunk) {
            uint64_t n = std::min(c.chunk, c.W - pos);
            // The returned index is the next output position and must be handed to the following
            // call, or the chunks would not join up. After the last chunk it has to equal the
            // target size.
            index = SetDDRData(0, index, c.W, c.S, src.data() + pos, n, scratch.data(), c.chunk);
        }
        SetDDREnd(0);
        EXPECT_EQ(index, c.S);
        EXPECT_EQ(SimFpgaWaveMemLoaded(eFWR_DDR), c.W == c.S ? c.W : c.S);
        std::vector<int16_t> mem = SimFpgaWaveMem(eFWR_DDR);
        mem.resize(c.S);
        EXPECT_EQ(mem, c.W == c.S ? src : ExpectedDdr(src, c.S, c.chunk));
    }
}

TEST_F(FpgaAccessTest, DdrOneCallInterpolatesTowardsTheDuplicatedLastSample)
{
    std::vector<int16_t> src(1000);
    for (int i = 0; i < 1000; ++i) src[i] = static_cast<int16_t>(i * 10);
    std::vector<int16_t> scratch(2 * 1048576);
    SetDDRStart(1);
    EXPECT_EQ(SetDDRData(1, 0, 1000, 1024, src.data(), 1000, scratch.data(), 1048576), 1024u);
    SetDDREnd(1);
    std::vector<int16_t> mem = SimFpgaWaveMem(eFWR_DDR + 1);
    ASSERT_EQ(mem.size(), 1024u);
    EXPECT_EQ(mem.front(), 0);
    // Output 1023 falls at 1023 * 250 = 255750, which is sample 999 plus 6/256. Both neighbours
    // are 9990, so the blend is too.
    EXPECT_EQ(mem.back(), 9990);  // between sample 999 and its copy
    // An empty chunk writes nothing and hands the index back unchanged.
    EXPECT_EQ(SetDDRData(1, 7, 1000, 1024, src.data(), 0, scratch.data(), 1048576), 7u);
}

TEST_F(FpgaAccessTest, BacklightRunsOneCommandPerChange)
{
    struct Case {
        uint8_t level;
        int percent;  // -1: no command
    } cases[] = {{2, 50}, {2, -1}, {7, 100}, {255, 0}, {0, 10}, {4, 90}, {5, 100}, {1, 30}, {3, 70}};
    SimShellJournalClear();
    size_t expected = 0;
    for (const Case& c : cases) {
        SetRegLCDBackLight(c.level);
        std::vector<SimShellEntry> j = SimShellJournal();
        if (c.percent >= 0) ++expected;
        // The journal is cleared once, so its length is the running number of commands, and a
        // missing or surplus command shows at the level that caused it. Stopping here on a
        // mismatch also keeps j.back() from being called on an empty journal.
        ASSERT_EQ(j.size(), expected) << int(c.level);
        if (c.percent >= 0) {
            EXPECT_EQ(j.back().cmd, "echo " + std::to_string(c.percent) +
                                        " >  /sys/class/backlight/pwm-backlight/brightness");
        }
    }
}

TEST_F(FpgaAccessTest, BuzzerCounterAndVersion)
{
    SetRegBuzzer(0x37);
    SetRegCounterEN(1);
    SetRegFrqStartEn(0);
    using W = std::vector<std::pair<uint16_t, uint8_t>>;
    // The buzzer is switched off before its value changes and on again afterwards.
    EXPECT_EQ(Writes(), (W{{BUZZER_EN, 0}, {BUZZER_VALUE, 0x37}, {BUZZER_EN, 1},
                           {FSK_SEL_TYPE, 0}, {FSK_SEL_TYPE, 0}}));
    EXPECT_STREQ(ReadFPGA_Version(), "V1.110.3021");
}

TEST_F(FpgaAccessTest, TraceLabelsAndLines)
{
    struct Case {
        uint16_t addr;
        const char* label;
    } cases[] = {
        {CH1_SIGNAL_PHASE_INC, "SIGNAL_PHASE_INC   "}, {259, "SIGNAL_PHASE_INC   "},
        {4, ""}, {CH1_MERGE_VOL + 256, "MERGE_VOL          "},
        {DC_VGA_DAC1224, "DAC1224_DC_VGA     "}, {DAC1224_DADA_CONFIG, "DAC1224_DADA_CONFIG"},
        {BUZZER_VALUE, ""}, {CH_SAFE_CLR, ""}, {FREQ_OVER, ""}, {FPGA_Version_H, ""},
        {FPGA_Version_L, ""}, {CH_SAFE_STATUS, ""}, {PLL_IS_VALID, "PLL_IS_VALID       "},
        {600, ""}, {1023, ""},
    };
    // Labels that are not empty are padded to 19 characters, which keeps the traced values in one
    // column. Register 259 shares the label of its channel 1 counterpart, and address 4, inside
    // that multi-byte value, has none.
    for (const Case& c : cases) EXPECT_STREQ(GetFPGARegLabel(c.addr), c.label) << c.addr;

    EXPECT_EQ(GetFPGA_DEBUG(), 0);
    StdoutCapture captured;
    WriteFPGAByte(LED_DATA, 5);   // trace off: silent
    // Any nonzero argument would be too much to conclude from this, but 7 is stored as 1. The
    // switch outlives the call, so it is set back to 0 below.
    SetFPGA_DEBUG(7);
    EXPECT_EQ(GetFPGA_DEBUG(), 1);
    WriteFPGAByte(LED_DATA, 5);
    WriteFPGuchar(LED_DATA, 5);   // never traced
    uint16_t w = 0x1234;
    WriteFPGAParam(CH1_VOL_ADJ_QUOT, &w, 2);
    SimFpgaSetStatus(KEY_VALUE, 12);
    ReadFPGAUchar(KEY_VALUE);
    ReadFPGAByte(KEY_VALUE);      // never traced
    SetFPGA_DEBUG(0);
    std::string out = captured.Take();
    // Writes are traced in hexadecimal, a two-byte parameter as one value on one line, but reads
    // in decimal: 12 would otherwise appear as 0x0C.
    EXPECT_EQ(out, "write (0x0211)LED_DATA            0x05\r\n"
                   "write (0x0061)VOL_ADJ_QUOT        0x1234\r\n"
                   "Read (0x0300)KEY_VALUE           12\r\n");
}

// The handler is a lambda without captures, so it passes its results out through these file-level
// variables.
static int s_signal = 0;
static uint8_t s_key = 0;

TEST_F(FpgaAccessTest, KeySignalReachesTheArmedHandler)
{
    s_signal = 0;  // what an earlier run of the test left
    s_key = 0;
    EXPECT_FALSE(SimFpgaKeyEvent(3));
    InitKeyIRQ([](int sig) {
        s_signal = sig;
        s_key = ReadFPGAByte(KEY_VALUE);
    });
    EXPECT_TRUE(SimFpgaKeyArmed());
    // The handler has run by the time this call returns, so its results can be checked at once
    // without waiting.
    EXPECT_TRUE(SimFpgaKeyEvent(0x23));
    EXPECT_EQ(s_signal, SIGIO);
    EXPECT_EQ(s_key, 0x23);
}
