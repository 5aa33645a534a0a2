// Debug console: register reads and writes, the wave-memory fill, drawing
// and the words, with the exact texts printed.
#include "App/Console.h"
#include "App/WaveData.h"
#include "FpgaFixture.h"
#include "LCD/FrameBuffer.h"

#include <string>

namespace {

// Each case feeds one line of text to analysis() through Run and compares the captured output with
// the exact bytes expected. Side effects are then checked where they land: the simulated FPGA
// registers, the write journal, the wave memory or the draw buffer. SimFpgaSetStatus sets up what
// a later read command should find.
class ConsoleTest : public FpgaFixture {
protected:
    std::string Run(const char* line, int* result = nullptr)
    {
        // analysis takes a mutable char*, so it gets a writable, terminated copy rather than the
        // literal.
        std::string copy = line;
        testing::internal::CaptureStdout();
        int r = analysis(copy.data());
        if (result)
            *result = r;
        return testing::internal::GetCapturedStdout();
    }
};

}  // namespace

TEST_F(ConsoleTest, ReadsAndWritesRegisters)
{
    SimFpgaSetStatus(KEY_VALUE, 0x2A);
    EXPECT_EQ(Run("[r,0,300,1]\n"), "0   :\r\n  Exe [r,ch1,0x300,1]\r\n  read out : 2A,\r");
    SimFpgaSetStatus(PLL_IS_VALID, 0xFF);
    // The field stops at the x: address 0.
    EXPECT_EQ(Run("[r,0,0x300,1]"), "0   :\r\n  Exe [r,ch1,0x0,1]\r\n  read out : 00,\r");
    // The count of 2 keeps only the low bytes of ABCD12, stored low byte first: 0x12 at 3, 0xCD at
    // 4, and 5 stays 0. Channel field 1 prints as ch2 and lands from register 256 up.
    EXPECT_EQ(Run("[w,1,3,2,ABCD12]"), "0   :\r\n  Exe [w,ch2,0x3,0xcd12]\r\n");
    EXPECT_EQ(SimFpgaReg(256 + 3), 0x12);
    EXPECT_EQ(SimFpgaReg(256 + 4), 0xCD);
    EXPECT_EQ(SimFpgaReg(256 + 5), 0x00);
    // Commands on one line run in order with their own index, so the read sees the 05 just
    // written.
    EXPECT_EQ(Run("[w,0,10,1,5][r,0,10,2]"),
              "0   :\r\n  Exe [w,ch1,0x10,0x5]\r\n1   :\r\n  Exe [r,ch1,0x10,2]\r\n  read out : 05,00,\r");
}

TEST_F(ConsoleTest, FillsTheWaveMemory)
{
    // The low half 0x0000 gives samples 0 to 15 as 0, the high half 0xFFFF gives 16 to 31 as -1.
    EXPECT_EQ(Run("[w,0,20A,4,FFFF0000]"), "0   :\r\nSetWaveRam  Exe [w,ch1,0x20a,0xffff0000]\r\n");
    const int16_t* w = GetWave(CH1, 0);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[15], 0);
    EXPECT_EQ(w[16], -1);
    EXPECT_EQ(w[31], -1);
    EXPECT_EQ(w[32], 0);
}

TEST_F(ConsoleTest, RefusesBadInputWithoutChangingAnything)
{
    const char* bad[] = {"[r,2,300,1]", "[r,0,3FF,2]", "[r,0,300,0]", "[w,0,10,9,1]",
                         "[dl,0,0,1E0,0,F800]", "[q,1]", "[r,0]"};
    // Cleared after set-up, so an empty journal at the end shows that no refused line reached the
    // registers.
    SimFpgaJournalClear();
    for (const char* line : bad)
        EXPECT_EQ(Run(line), "0   :\r\nerr: " + std::string(line) + "\r\n") << line;
    for (const char* line : {"[r]", "[w,0,,1,1]"})
        EXPECT_EQ(Run(line), "0   :err: " + std::string(line) + "\r\n") << "does not split: " << line;
    EXPECT_TRUE(SimFpgaJournal().empty());
}

TEST_F(ConsoleTest, DrawsAndClears)
{
    Run("[clear,0,F800]");
    EXPECT_EQ(FrameBuffer.pDraw[0][0], 0x00F800u);
    EXPECT_EQ(FrameBuffer.pDraw[271][479], 0x00F800u);
    // 1DF is 479, the last column, and both ends of the line are drawn; 1E0 is refused above.
    Run("[dl,0,5,1DF,5,1F]");
    EXPECT_EQ(FrameBuffer.pDraw[5][0], 0x1Fu);
    EXPECT_EQ(FrameBuffer.pDraw[5][479], 0x1Fu);
}

TEST_F(ConsoleTest, Words)
{
    int r = 0;
    EXPECT_EQ(Run("\n", &r), "please input param:[w/r, ch, fpgaAddr(0x), byteNum, value/NULL] ...\r");
    EXPECT_EQ(Run("dfpga\n", &r), "");
    EXPECT_EQ(GetFPGA_DEBUG(), 1);
    Run("ndfpga");
    EXPECT_EQ(GetFPGA_DEBUG(), 0);
    EXPECT_EQ(Run("hello\n", &r), "err:  hello\r\n");
    Run("dfpga[r,0,300,1]");
    EXPECT_EQ(GetFPGA_DEBUG(), 1);
    Run("e\n", &r);
    EXPECT_EQ(r, -1);
    Run("E", &r);
    EXPECT_EQ(r, -1);
    SetFPGA_DEBUG(0);  // the trace is off on a fresh board
}
