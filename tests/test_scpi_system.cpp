// The command table and the identification, reset and SYSTem: commands, the
// SYSTem:ERRor? stack and the status registers, through the real table.
#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "Hardware/OutputLevel.h"
#include "ScpiFixture.h"
#include "ScopedLogLevel.h"

#include <cstring>
#include <set>

namespace {

// Gives each test a fixed identity, no save pending and an empty key queue, so a reply, a
// scheduled save or a queued key seen later comes from the commands the test sent.
class ScpiSystemTest : public ScpiFixture {
protected:
    void SetUp() override
    {
        ScpiFixture::SetUp();
        std::strcpy(SysInfo.Model, "M");
        std::strcpy(SysInfo.Software, "V1.02");
        std::strcpy(SysInfo.Hardware, "H3");
        SetSerialNumber("S123");
        // Starts with no save pending; otherwise SaveScheduled() could be true before the test
        // changes a setting.
        SetUpdateSysParamFlag(0);
        while (!KeybufferIsEmpty())
            PopOneKey();
    }
    static bool SaveScheduled() { return IsUpdateSysParam(0xFFFFFFFFu) != 0; }
};

}  // namespace

TEST_F(ScpiSystemTest, TableRowsAreWhereTheirFamiliesExpectThem)
{
    // Counts up to the row with a null pattern; SCPI_COMMAND_COUNT leaves that end row out.
    size_t n = 0;
    while (scpi_commands[n].pattern)
        ++n;
    EXPECT_EQ(n, static_cast<size_t>(SCPI_COMMAND_COUNT));
    // Samples spread over the table: a row inserted or removed shifts all those after it, and the
    // first sample that no longer fits shows roughly where.
    const struct {
        size_t row;
        const char* pattern;
        int32_t tag;
    } rows[] = {
        {0, "*IDN?", 0},          {2, "IDN?", 0},
        {3, "SYSTem:INFO?", 0},   {32, "SYSTem:CYMometer:NWIDTh?", 0},
        {33, "RP#:ADDR#?", 0},    {39, "CHANnel#:OUTPut?", 0},
        {57, "CHANnel:COUPle#:ONOFf?", 0}, {79, "DIGital?", 0},
        {106, "CHANnel#:PSK:PNCode?", 0},  {225, "CHANnel#:BURSt:TRIGger", 0},
        {226, "DISPlay:DATA?", 0},         {229, "KEY:LED?", 0},
        {235, "KEY:NUM5", 53},      {242, "KEY:BACKspace", 60},
        {277, "KEY:NUM0?", 48},            {356, "KEY:LOCK?", 0},
        {401, "KEY:DC:LED?", 0},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(scpi_commands[r.row].pattern, r.pattern) << r.row;
        EXPECT_EQ(scpi_commands[r.row].tag, r.tag) << r.row;
    }
    // Every row is reachable by its own long form, except the later copies
    // of a pattern (KEY:UTILity, UP and DOWN appear twice).
    std::set<std::string> seen;
    // Drops each '#', so "CHANnel#:OUTPut?" is looked up as "CHANnel:OUTPut?", and then searches
    // from row 0. The first match must be row i itself, or an earlier row would take its commands.
    for (size_t i = 0; i < n; ++i) {
        std::string header;
        for (const char* p = scpi_commands[i].pattern; *p; ++p)
            if (*p != '#')
                header += *p;
        size_t first = 0;
        // The search has no bound of its own: it relies on row i matching its own header, at the
        // latest.
        while (!SCPI_Match(scpi_commands[first].pattern, header.data(), header.size()))
            ++first;
        // insert() reports false for a pattern already seen, so a second copy is not expected to
        // be the first match.
        if (seen.insert(scpi_commands[i].pattern).second) {
            EXPECT_EQ(first, i) << scpi_commands[i].pattern;
        }
    }
}

TEST_F(ScpiSystemTest, Identification)
{
    // The software field "V1.02" is sent here without its V, while SYST:INFO? below sends it
    // whole.
    EXPECT_EQ(Scpi("*IDN?\n"), "KESTA Technologies,M,S123,1.02\r\n");
    EXPECT_EQ(Scpi("IDN?\n"), "M%EN#SNS123\r\n");
    // Replies to several queries in one message are joined by ';' and share a single line end.
    EXPECT_EQ(Scpi("*IDN?;*IDN?\n"), "KESTA Technologies,M,S123,1.02;KESTA Technologies,M,S123,1.02\r\n");
    EXPECT_EQ(Scpi("SYST:INFO?\n"), "20221109,V1.02,H3,AWG,KRV5XXX,120MHz,1.28GSa/s,2CH,M,**,S123,*,*\r\n");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ScpiSystemTest, ResetRestoresTheFactorySettings)
{
    // Moves both settings off their defaults first, so the 1000.0 and 1 read below can only come
    // from the reset.
    SetChFrequency(CH1, 12345.0);
    SetBeep(CH1, 0);
    int r = 0;
    EXPECT_EQ(Scpi("*RST\n", &r), "");
    EXPECT_EQ(r, 1);
    EXPECT_EQ(GetChFrequency(CH1), 1000.0);
    EXPECT_EQ(GetBeep(CH1), 1);
    EXPECT_TRUE(Errors().empty());
    ASSERT_FALSE(KeybufferIsEmpty());
    // Both sides are masked so that only the key code is compared, not other bits the queue entry
    // may carry.
    EXPECT_EQ(PopOneKey() & KEY_MASK, static_cast<uint32_t>(KeyRepaint) & KEY_MASK);
}

TEST_F(ScpiSystemTest, ErrorStackIsReadNewestFirst)
{
    Scpi("NOSUCH\n");           // -113
    Scpi("SYST:LANG KOREan\n");  // -224, then the parser's -200
    Scpi("SYST:BEEP\n");         // -109 from the reader and from the handler
    // Each query removes the entry it reports: five errors take five queries, and the sixth
    // answers 0.
    EXPECT_EQ(Scpi("SYST:ERR?\n"), "-109,\"Missing parameter\"\r\n");
    EXPECT_EQ(Scpi("SYST:ERR?\n"), "-109,\"Missing parameter\"\r\n");
    EXPECT_EQ(Scpi("SYST:ERR?\n"), "-200,\"Execution error\"\r\n");
    EXPECT_EQ(Scpi("SYST:ERR?\n"), "-224,\"Illegal parameter value\"\r\n");
    EXPECT_EQ(Scpi("SYST:ERR?\n"), "-113,\"Undefined header\"\r\n");
    EXPECT_EQ(Scpi("SYST:ERR?\n"), "0,\"No error\"\r\n");
    EXPECT_EQ(Scpi("SYSTem:ERRor?\n"), "0,\"No error\"\r\n");
    // The setting form clears the stack.
    Scpi("NOSUCH\n");
    Scpi("SYST:ERR\n");
    EXPECT_EQ(Scpi("SYST:ERR?\n"), "0,\"No error\"\r\n");
}

TEST_F(ScpiSystemTest, CommonAndStatusCommandsOutsideTheTableAreUndefined)
{
    for (const char* c : {"*CLS", "*ESE 1", "*ESE?", "*ESR?", "*OPC", "*OPC?", "*SRE 1", "*SRE?", "*STB?", "*TST?",
                          "*WAI", "SYSTem:ERRor:NEXT?", "SYSTem:ERRor:COUNt?", "SYSTem:VERSion?",
                          "STATus:QUEStionable:EVENt?", "STATus:QUEStionable:ENABle 1", "STATus:QUEStionable:ENABle?",
                          "STATus:PRESet"}) {
        // Empties the stack so that the entry read below belongs to this command alone.
        Scpi("SYST:ERR\n");
        EXPECT_EQ(Scpi(std::string(c) + "\n"), "") << c;
        EXPECT_EQ(Scpi("SYST:ERR?\n"), "-113,\"Undefined header\"\r\n") << c;
    }
}

TEST_F(ScpiSystemTest, ErrorStackKeepsTheNewestHundred)
{
    Scpi("SYST:BEEP 5V\n");  // -138 first, then 100 times -113
    for (int i = 0; i < 100; ++i)
        Scpi("NOSUCH\n");
    EXPECT_EQ(gSCPI_ErrIndex, 100);
    // -138 and the handler's -109 were the two oldest; one is gone.
    std::string last;
    // The hundredth reading is the oldest entry left. It is -113, so nothing from SYST:BEEP 5V
    // remains.
    for (int i = 0; i < 100; ++i)
        last = Scpi("SYST:ERR?\n");
    EXPECT_EQ(last, "-113,\"Undefined header\"\r\n");
    EXPECT_EQ(Scpi("SYST:ERR?\n"), "0,\"No error\"\r\n");

    gSCPI_ErrIndex = 0;
    // Index 0 is the oldest entry. The 101st push drops the 1 and moves the rest down, which
    // leaves 2 at index 0 and 101 at index 99.
    for (int i = 1; i <= 101; ++i)
        Sys_Error(static_cast<int16_t>(i));
    EXPECT_EQ(gSCPI_ErrIndex, 100);
    EXPECT_EQ(gSCPI_Err[0], 2);
    EXPECT_EQ(gSCPI_Err[99], 101);
}

TEST_F(ScpiSystemTest, LanguageAndSleepTimeAreSaved)
{
    EXPECT_EQ(Scpi("SYST:LANG?\n"), "ENGLish\r\n");
    Scpi("SYST:LANG SIMChinese\n");
    EXPECT_EQ(GetLanguage(CH1), 1);
    EXPECT_TRUE(SaveScheduled());
    EXPECT_EQ(Scpi("SYST:LANG?\n"), "SIMChinese\r\n");
    // Clears the save request of the accepted change, so the check after the loop shows that
    // refused values schedule none.
    SetUpdateSysParamFlag(0);
    for (const char* bad : {"SYST:LANG KOREan\n", "SYST:LANG 1\n", "SYST:LANG\n"}) {
        Scpi(bad);
        EXPECT_EQ(GetLanguage(CH1), 1) << bad;
    }
    EXPECT_FALSE(SaveScheduled());
    // Newest first, two per command: the missing value gave -109 twice, "1" gave -104 then -224,
    // and KOREan gave -224 then -200.
    EXPECT_EQ(Errors(), (std::vector<int>{-109, -109, -224, -104, -200, -224}));

    // The other choices: an unreadable mnemonic is -109 from the handler
    // (after the reader's own error), an index the handler refuses -224.
    const struct {
        const char* text;
        std::vector<int> errors;
    } choices[] = {
        {"SYST:NUMB:FORM DOTs\n", {-109, -224}}, {"SYST:CLKS 1\n", {-109, -104}},
        {"SYST:SLEEP:TIM 2MIN\n", {-109, -224}}, {"SYST:CLKS\n", {-109, -109}},
    };
    for (const auto& c : choices) {
        gSCPI_ErrIndex = 0;
        Scpi(c.text);
        EXPECT_EQ(Errors(), c.errors) << c.text;
    }
    EXPECT_EQ(GetSeparator(CH1), 0);
    EXPECT_EQ(GetClockSource(CH1), 0);

    Scpi("SYST:SLEEP:TIM 15min\n");
    EXPECT_EQ(SysRunParam.Screensaver, 2);
    EXPECT_TRUE(SaveScheduled());
    EXPECT_EQ(Scpi("SYST:SLEEP:TIM?\n"), "15MIN\r\n");
    // An index outside the list of times must still give a valid reply, here 60MIN.
    SysRunParam.Screensaver = 9;
    EXPECT_EQ(Scpi("SYST:SLEEP:TIM?\n"), "60MIN\r\n");
}

TEST_F(ScpiSystemTest, SystemSettings)
{
    gSCPI_ErrIndex = 0;
    Scpi("SYST:PHAS:MOD INDependent\n");
    EXPECT_EQ(Errors(), std::vector<int>{-200});
    EXPECT_EQ(Scpi("SYST:PHAS:MOD?\n"), "SYNChronization\r\n");

    gSCPI_ErrIndex = 0;
    // After 60 the setting still holds this 5 and no error is queued, while 70 is stored as 3 and
    // turned back into 70 by the query.
    SetBackLight(CH1, 5);
    Scpi("SYST:BRIG 60\n");
    EXPECT_EQ(GetBackLight(CH1), 5);
    Scpi("SYST:BRIG 70\n");
    EXPECT_EQ(GetBackLight(CH1), 3);
    EXPECT_EQ(Scpi("SYST:BRIG?\n"), "70\r\n");
    EXPECT_TRUE(Errors().empty());

    Scpi("SYST:NUMB:FORM SPACe\n");
    EXPECT_EQ(GetSeparator(CH1), 1);
    EXPECT_EQ(Scpi("SYST:NUMB:FORM?\n"), "SPACe\r\n");
    Scpi("SYST:CLKS EXT\n");
    EXPECT_EQ(Scpi("SYST:CLKS?\n"), "EXTernal\r\n");
    // After ';' a header continues at the level of the one before, so BEEP here means SYST:BEEP.
    Scpi("SYST:CLKO ON;BEEP OFF\n");
    EXPECT_EQ(Scpi("SYST:CLKO?;BEEP?\n"), "1;0\r\n");
    Scpi("SYST:CYM ON\n");
    EXPECT_EQ(GetCounterSW(CH1), 1);
    EXPECT_EQ(Scpi("SYST:CYM?;CYM:FREQ?\n"), "1;0.000000e+00 \r\n");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ScpiSystemTest, SystemLockLocksEveryKey)
{
    EXPECT_EQ(Scpi("SYST:LOCK?\n"), "0\r\n");
    Scpi("SYST:LOCK ON\n");
    EXPECT_TRUE(pc_lock);
    EXPECT_EQ(GetRealKeyLock(KeyOK), 1);
    EXPECT_EQ(Scpi("SYST:LOCK?\n"), "1\r\n");
    // Sets the second lock as well, to show that SYST:LOCK OFF releases both it and pc_lock.
    ScpiLockHWKey(true);
    Scpi("SYST:LOCK OFF\n");
    EXPECT_FALSE(pc_lock);
    EXPECT_FALSE(IsScpiLockHWKey());
    EXPECT_EQ(GetRealKeyLock(KeyOK), 0);
    EXPECT_EQ(Scpi("SYST:LOCK?\n"), "0\r\n");
    EXPECT_TRUE(Errors().empty());
    Scpi("SYST:LOCK MAYBE\n");
    EXPECT_EQ(Errors(), std::vector<int>{-224});
    EXPECT_EQ(GetRealKeyLock(KeyOK), 0);
}

TEST_F(ScpiSystemTest, ChannelRuleAndTheDigitalRows)
{
    // The channels get different frequencies, so each reply tells which one was read; a header
    // without a number means CH1.
    SetChFrequency(CH2, 2500.0);
    EXPECT_EQ(Scpi("CHAN2:BAS:FREQ?\n"), "2.500000e+03 \r\n");
    EXPECT_EQ(Scpi("CHAN:BAS:FREQ?\n"), "1.000000e+03 \r\n");
    EXPECT_EQ(Scpi("CHAN3:BAS:FREQ?\n"), "");
    EXPECT_EQ(Errors(), std::vector<int>{-108});
    gSCPI_ErrIndex = 0;
    Scpi("CHAN1:BAS:FREQ 1V\n");
    EXPECT_EQ(Errors(), (std::vector<int>{-200, -224}));
    gSCPI_ErrIndex = 0;
    Scpi("CHAN1:BAS:FREQ MAX\n");
    EXPECT_EQ(Errors(), (std::vector<int>{-109, -224}));
    gSCPI_ErrIndex = 0;
    Scpi("CHAN3:BAS:FREQ 1\n");
    // A refused setting adds the parser's -200 on top of the handler's -108; the query above left
    // -108 alone.
    EXPECT_EQ(Errors(), (std::vector<int>{-200, -108}));
    // DIGital rows have no effect and read no parameter: a query answers
    // nothing, a parameter given is not allowed.
    gSCPI_ErrIndex = 0;
    // The colon after ';' starts again from the root; without it DIG would be looked up below the
    // previous header.
    EXPECT_EQ(Scpi("DIG:TYPe?;:DIG:TRIGger\n"), "");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(Scpi("DIG:UART:BAUD 9600;:DIG?\n"), "");
    EXPECT_EQ(Errors(), std::vector<int>{-108});
}

TEST_F(ScpiSystemTest, StatusRegistersFollowTheErrors)
{
    scpi_t* ctx = &scpi_context;
    // Pushes -100 to -116 into a queue that holds 16, so -100 is lost. Unlike SYST:ERR?,
    // SCPI_ErrorPop takes the oldest first, hence -101.
    for (int i = 0; i < 17; ++i)
        SCPI_ErrorPush(ctx, static_cast<int16_t>(-100 - i));
    EXPECT_EQ(SCPI_ErrorCount(ctx), 16);
    EXPECT_EQ(SCPI_ErrorPop(ctx), -101);
    EXPECT_EQ(SCPI_RegGet(ctx, SCPI_REG_ESR), ESR_CER);
    EXPECT_TRUE(SCPI_RegGet(ctx, SCPI_REG_STB) & STB_QMA);
    SCPI_ErrorClear(ctx);
    EXPECT_FALSE(SCPI_RegGet(ctx, SCPI_REG_STB) & STB_QMA);
    EXPECT_EQ(SCPI_RegGet(ctx, static_cast<scpi_reg_name_t>(8)), 0);

    // Clears the events left by the pushes above; otherwise enabling them would raise the service
    // request before the command under test.
    SCPI_EventClear(ctx);
    // Two masks in a row: ESE lets the command error bit set STB_ESR, and SRE lets STB_ESR set
    // STB_SRQ.
    SCPI_RegSet(ctx, SCPI_REG_ESE, ESR_CER);
    SCPI_RegSet(ctx, SCPI_REG_SRE, STB_ESR);
    EXPECT_FALSE(SCPI_RegGet(ctx, SCPI_REG_STB) & STB_SRQ);
    std::string log;
    {
        ScopedLogLevel shown(LogLevel::Info);  // the rise is logged as an informational line
        testing::internal::CaptureStderr();
        Scpi("NOSUCH\n");
        Scpi("NOSUCH\n");
        log = testing::internal::GetCapturedStderr();
    }
    EXPECT_TRUE(SCPI_RegGet(ctx, SCPI_REG_STB) & STB_ESR);
    EXPECT_TRUE(SCPI_RegGet(ctx, SCPI_REG_STB) & STB_SRQ);
    // 0x60 is the event summary bit 0x20 plus the request bit 0x40. The second error finds the
    // request already set and logs nothing.
    EXPECT_EQ(log, "**SRQ: 0x60 (96)\r\n");  // once, as it rises
    // Taking the mask away drops the request even though the error event itself has not been
    // cleared.
    SCPI_RegSet(ctx, SCPI_REG_SRE, 0);
    EXPECT_FALSE(SCPI_RegGet(ctx, SCPI_REG_STB) & STB_SRQ);

    // Every class of numbers lands on its event bit.
    const struct {
        // The hundreds of the number choose the bit; a positive number such as 7 counts as device
        // dependent, like -350.
        int16_t err;
        scpi_reg_val_t bit;
    } classes[] = {{-150, ESR_CER}, {-250, ESR_EER}, {-350, ESR_DER}, {7, ESR_DER},  {-450, ESR_QER},
                   {-550, ESR_PON}, {-650, ESR_URQ}, {-750, ESR_REQ}, {-850, ESR_OPC}};
    for (const auto& c : classes) {
        // Event bits stay set until cleared, so without this each check would also see the bits of
        // earlier numbers.
        SCPI_EventClear(ctx);
        SCPI_ErrorPush(ctx, c.err);
        EXPECT_EQ(SCPI_RegGet(ctx, SCPI_REG_ESR), c.bit) << c.err;
    }
    EXPECT_STREQ(SCPI_ErrorTranslate(-802), "Channel overload!");
    EXPECT_STREQ(SCPI_ErrorTranslate(-102), "Unknown error");
}
