// The whole command table against the result rule of the handlers: every
// setting sent without its value and every CHANnel# row sent to a channel
// that does not exist queues an error, ends with a failure result (never
// SCPI_RES_OK after an error), and leaves the settings image and the key
// queue as they were.
#include "Communication/SCPI/ScpiHandlers.h"
#include "ScpiPagesFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The table with every row's handler replaced by one that runs the original
// and keeps its result.
std::vector<scpi_command_t>& Wrapped()
{
    static std::vector<scpi_command_t> rows;
    return rows;
}
scpi_result_t s_lastResult;

scpi_result_t RunRow(scpi_t* context)
{
    const size_t row = static_cast<size_t>(context->param_list.cmd - Wrapped().data());
    s_lastResult = scpi_commands[row].callback(context);
    return s_lastResult;
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The header of a row with each number given (`#` -> n).
std::string Header(const char* pattern, const char* n)
{
    std::string out;
    for (const char* p = pattern; *p; ++p)
        out += *p == '#' ? std::string(n) : std::string(1, *p);
    return out;
}

// Settings that take no value: a press, a step, an upload armed, a reset.
bool TakesNoValue(const std::string& p)
{
    static const char* const kRows[] = {"*RST", "SYSTem:ERRor", "SYSTem:CONFigure", "WFILE", "SYNC#:CMD#",
                                        "CHANnel#:COPY", "CHANnel#:SWEep:TRIGger", "CHANnel#:BURSt:TRIGger",
                                        "DIGital"};
    for (const char* r : kRows)
        if (p == r || (StartsWith(p, "DIGital") && StartsWith(r, "DIGital")))
            return true;
    return StartsWith(p, "KEY:") && p.find(":LOCK") == std::string::npos;
}

class ScpiTableTest : public ScpiPagesFixture {
protected:
    void SetUp() override
    {
        ScpiPagesFixture::SetUp();
        Wrapped().assign(scpi_commands, scpi_commands + SCPI_COMMAND_COUNT + 1);
        for (size_t i = 0; i < SCPI_COMMAND_COUNT; ++i)
            Wrapped()[i].callback = RunRow;
        scpi_context.cmdlist = Wrapped().data();
    }
    void TearDown() override
    {
        scpi_context.cmdlist = scpi_commands;
        ScpiPagesFixture::TearDown();
    }
    // Sends the command text (a row of the table); expects an error, a
    // failure result and no change of the settings or the key queue.
    void ExpectRefused(const std::string& text, bool imageStays = true)
    {
        const Sys_Param before = SysRunParam;
        s_lastResult = SCPI_RES_OK;
        EXPECT_FALSE(ErrorsOf(text + "\n").empty()) << text;
        EXPECT_NE(s_lastResult, SCPI_RES_OK) << text;
        if (imageStays) {
            EXPECT_EQ(std::memcmp(&before, &SysRunParam, sizeof before), 0) << text;
        }
        EXPECT_TRUE(DrainKeys().empty()) << text;
    }
};

}  // namespace

TEST_F(ScpiTableTest, EverySettingWithoutItsValueIsRefused)
{
    for (const scpi_command_t* c = scpi_commands; c->pattern; ++c) {
        const std::string p = c->pattern;
        if (p.back() == '?' || TakesNoValue(p))
            continue;
        // The period form is chosen before the value is read.
        ExpectRefused(Header(c->pattern, "1"), p != "CHANnel#:BASe:PERiod");
    }
}

TEST_F(ScpiTableTest, EveryChannelRowRefusesAChannelThatDoesNotExist)
{
    for (const scpi_command_t* c = scpi_commands; c->pattern; ++c) {
        const std::string p = c->pattern;
        // CHANnel#:COPY? replies without looking at the channel.
        if (!StartsWith(p, "CHANnel#:") || p == "CHANnel#:COPY?")
            continue;
        ExpectRefused(Header(c->pattern, "3") + (p.back() == '?' ? "" : " 1"));
    }
}
