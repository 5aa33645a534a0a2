// The SCPI parser core against a small command table of recording handlers:
// message splitting, compound headers, header forms, number, unit, choice,
// string and block readers, result formats and the error numbers.
#include "ScpiFixture.h"

#include <cmath>
#include <cstring>

namespace {

// Handlers record what the parser gave them as Call entries in g_calls, and the tests send text
// through Scpi and compare those entries, the reply and the error list. The command table joins
// the two sides: its patterns decide which handler runs, and the handler picks the parameter
// reader under test. Recording handlers report success even when their reader fails, so the errors
// a test sees come from the parser itself. Calls and errors accumulate, so a test clears both
// between independent steps.
struct Call {
    std::string cmd;
    int32_t n1 = 0, n2 = 0;
    bool ok = false;
    // Holds whatever the handler read, as a double. Text stores the copied length here, while
    // TwoInts and ChoiceNum pack two numbers into it.
    double value = 0;
    // A unit code for Number, but a yes/no flag for Text (buffer terminated) and Characters
    // (SCPI_IsCmd matched). It stays -1 where a handler sets nothing.
    int unit = -1;
    std::string text;
};
std::vector<Call> g_calls;

// Adds the entry before any parameter is read, so a failed read still shows that the handler ran.
// The returned reference points into g_calls and can dangle after the next push_back, so a handler
// calls this once and finishes with the reference before returning.
Call& Record(scpi_t* ctx)
{
    Call c;
    // This is the pattern from the table, not the text sent, so short forms and completed headers
    // compare alike.
    c.cmd = ctx->param_list.cmd->pattern;
    int32_t n[2];
    // Two numbers are requested for every pattern; the header tests expect 1 for one that is
    // absent from the text or from the pattern.
    SCPI_CommandNumbers(ctx, n, 2);
    c.n1 = n[0];
    c.n2 = n[1];
    g_calls.push_back(c);
    return g_calls.back();
}

scpi_result_t Number(scpi_t* ctx)
{
    Call& c = Record(ctx);
    scpi_number_t num{};
    c.ok = SCPI_ParamNumber(ctx, nullptr, &num, true);
    c.value = num.value;
    c.unit = num.unit;
    // Returning OK after a failed read keeps the -200 of a failing handler out of the error list.
    return SCPI_RES_OK;
}
scpi_result_t Plain(scpi_t* ctx)
{
    Record(ctx);
    return SCPI_RES_OK;
}
scpi_result_t Int(scpi_t* ctx)
{
    Call& c = Record(ctx);
    int32_t v = 0;
    c.ok = SCPI_ParamInt(ctx, &v, true);
    c.value = v;
    return SCPI_RES_OK;
}
scpi_result_t Double(scpi_t* ctx)
{
    Call& c = Record(ctx);
    c.ok = SCPI_ParamDouble(ctx, &c.value, true);
    return SCPI_RES_OK;
}
scpi_result_t Choice(scpi_t* ctx)
{
    Call& c = Record(ctx);
    int32_t v = -1;
    c.ok = SCPI_ParamChoice(ctx, ChoiceSleepTime, &v, true);
    c.value = v;
    return SCPI_RES_OK;
}
scpi_result_t Bool(scpi_t* ctx)
{
    Call& c = Record(ctx);
    bool v = false;
    c.ok = SCPI_ParamBool(ctx, &v, true);
    c.value = v;
    return SCPI_RES_OK;
}
scpi_result_t Text(scpi_t* ctx)
{
    Call& c = Record(ctx);
    char buf[8];
    // The fill makes a missing terminator visible: without it, a zero already in the buffer could
    // pass for one.
    std::memset(buf, 'X', sizeof buf);
    size_t n = 0;
    c.ok = SCPI_ParamCopyText(ctx, buf, sizeof buf, &n, true);
    c.value = static_cast<double>(n);
    // strnlen keeps the read inside the buffer even if no terminator was written.
    c.text.assign(buf, strnlen(buf, sizeof buf));
    c.unit = std::memchr(buf, '\0', sizeof buf) != nullptr;  // terminated
    return SCPI_RES_OK;
}
scpi_result_t Block(scpi_t* ctx)
{
    Call& c = Record(ctx);
    const char* data = nullptr;
    size_t len = 0;
    c.ok = SCPI_ParamArbitraryBlock(ctx, &data, &len, true);
    if (c.ok)
        c.text.assign(data, len);
    return SCPI_RES_OK;
}
scpi_result_t TwoInts(scpi_t* ctx)
{
    Call& c = Record(ctx);
    int32_t a = 0, b = 0;
    // The second read is skipped when the first fails, so one bad parameter reports one error.
    c.ok = SCPI_ParamInt(ctx, &a, true) && SCPI_ParamInt(ctx, &b, true);
    // Packs both values into one: 3 and 4 give 3004.
    c.value = a * 1000 + b;
    return SCPI_RES_OK;
}
scpi_result_t UInt(scpi_t* ctx)
{
    Call& c = Record(ctx);
    uint32_t v = 0;
    c.ok = SCPI_ParamUnsignedInt(ctx, &v, true);
    c.value = v;
    return SCPI_RES_OK;
}
scpi_result_t Characters(scpi_t* ctx)
{
    Call& c = Record(ctx);
    const char* p = nullptr;
    size_t n = 0;
    c.ok = SCPI_ParamCharacters(ctx, &p, &n, true);
    if (c.ok)
        c.text.assign(p, n);
    c.unit = SCPI_IsCmd(ctx, "TEST:CHARacters");
    return SCPI_RES_OK;
}
// The # in PN# lets digits follow the name, and the null name ends the list.
const scpi_choice_def_t kNumbered[] = {{"SINe", 5}, {"PN#", 7}, {nullptr, -1}};
scpi_result_t ChoiceNum(scpi_t* ctx)
{
    Call& c = Record(ctx);
    int32_t tag = -1, number = -1;
    c.ok = SCPI_ParamChoiceNum(ctx, kNumbered, &tag, &number, true);
    // Tag and number share one value: PN9 gives 7 * 100 + 9 = 709, and a name without digits
    // counts as number 1, so SIN gives 501.
    c.value = tag * 100 + number;
    return SCPI_RES_OK;
}
scpi_result_t Idn(scpi_t* ctx)
{
    SCPI_ResultCharacters(ctx, "ID", 2);
    return SCPI_RES_OK;
}
// Reports failure without queuing an error, which leaves the parser to supply -200.
scpi_result_t Fails(scpi_t*) { return SCPI_RES_ERR; }

// One value per query, chosen by the header number.
scpi_result_t Result(scpi_t* ctx)
{
    int32_t n[1];
    SCPI_CommandNumbers(ctx, n, 1);
    switch (n[0]) {
    case 1: SCPI_ResultScientific(ctx, 2.0); break;
    case 2: SCPI_ResultScientific(ctx, -2.0); break;
    case 3: SCPI_ResultScientific(ctx, 0.0); break;
    case 4: SCPI_ResultDouble(ctx, 0.1); break;
    case 5: SCPI_ResultInt(ctx, -42); break;
    case 6: SCPI_ResultIntBase(ctx, 255, 16); break;
    case 7: SCPI_ResultIntBase(ctx, -1, 2); break;
    case 8: SCPI_ResultText(ctx, "say \"hi\""); break;
    // The explicit length 4 carries the zero byte in the middle, where a string length would stop
    // at 2.
    case 9: SCPI_ResultArbitraryBlock(ctx, "ab\0c", 4); break;
    // Two results from one handler, to show the comma between them: 1,7.
    case 10: SCPI_ResultBool(ctx, true); SCPI_ResultInt(ctx, 7); break;
    case 11: SCPI_ResultIntBase(ctx, 8, 8); break;
    default: break;
    }
    return SCPI_RES_OK;
}

// In a pattern, # marks an optional number and brackets an optional node. A trailing ? belongs to
// the header, so a command listed without it has no query form: TEST:PLA? is an unknown header.
// The null entry ends the table.
const scpi_command_t kTable[] = {
    {"*IDN?", Idn, 0},
    {"*RST", Plain, 0},
    {"CHANnel#:BASe:FREQuency", Number, 0},
    {"CHANnel#:BASe:AMPLitude", Number, 0},
    {"SYSTem:LOCK", Bool, 0},
    {"SYSTem:FAIL", Fails, 0},
    {"TEST:INT", Int, 0},
    {"TEST:DOUBle", Double, 0},
    {"TEST:CHOice", Choice, 0},
    {"TEST:TEXT", Text, 0},
    {"TEST:BLOCk", Block, 0},
    {"TEST:TWO", TwoInts, 0},
    {"TEST:PLAin", Plain, 0},
    {"TEST:UINT", UInt, 0},
    {"TEST:CHARacters", Characters, 0},
    {"TEST:CHNum", ChoiceNum, 0},
    {"TEST:RESult#?", Result, 0},
    {"TEST:OPTional[:NODE#]", Plain, 0},
    {"[SOURce:]TEST:LEAD", Plain, 0},
    {"WP#:ADDR#", Plain, 0},
    {nullptr, nullptr, 0},
};

// Runs the parser on kTable instead of the instrument's commands. scpi_context is shared beyond
// one test, so TearDown must put scpi_commands back or later tests would look up their headers in
// kTable.
class ScpiParserTest : public ScpiFixture {
protected:
    void SetUp() override
    {
        ScpiFixture::SetUp();
        g_calls.clear();
        // Set after the base SetUp, so that nothing done there can replace the test table.
        scpi_context.cmdlist = kTable;
    }
    void TearDown() override
    {
        scpi_context.cmdlist = scpi_commands;
        ScpiFixture::TearDown();
    }
};

}  // namespace

TEST_F(ScpiParserTest, MessagesRunOnlyUpToTheirLastLineEnd)
{
    Scpi("TEST:PLA");
    EXPECT_TRUE(g_calls.empty());
    Scpi("TEST:PLA\n");
    EXPECT_EQ(g_calls.size(), 1u);
    // Each call stands alone: a header and its number in two calls never meet.
    g_calls.clear();
    Scpi("CHAN1:BAS:FREQ ");
    Scpi("1\n");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Errors(), std::vector<int>{-101});
    // Resetting the index discards the errors so far, and the next check sees just its own.
    gSCPI_ErrIndex = 0;
    // CR, LF and CR LF each end a message; text after the last one is dropped.
    g_calls.clear();
    Scpi("TEST:PLA\rTEST:PLA\r\nTEST:PLA\nTEST:PLA");
    // One call each for the CR, CR LF and LF endings; the pair does not run its message twice.
    EXPECT_EQ(g_calls.size(), 3u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ScpiParserTest, CompoundHeadersCompleteFromThePreviousUnit)
{
    Scpi("CHANnel2:BASe:FREQuency 1;AMPLitude 2\n");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].cmd, "CHANnel#:BASe:AMPLitude");
    // The channel number is carried over with the path: AMPLitude alone becomes
    // CHANnel2:BASe:AMPLitude.
    EXPECT_EQ(g_calls[1].n1, 2);
    EXPECT_EQ(g_calls[1].value, 2.0);
    // A common header is never completed, nor does it complete the next.
    g_calls.clear();
    Scpi(":SYSTem:LOCK 1;*RST\n");
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].cmd, "*RST");
    g_calls.clear();
    Scpi("*RST;TEST:PLA\n");
    EXPECT_EQ(g_calls.size(), 2u);
    // A leading colon starts again from the root.
    g_calls.clear();
    // Without the colon, the second header would be completed to TEST:TEST:PLA.
    Scpi("TEST:INT 1;:TEST:PLA\n");
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ScpiParserTest, QueriesJoinedBySemicolonShareOneLineEnd)
{
    EXPECT_EQ(Scpi("*IDN?;*IDN?\n"), "ID;ID\r\n");
    // The last command wrote nothing: the separator stays, no line end.
    EXPECT_EQ(Scpi("*IDN?;TEST:PLA\n"), "ID;");
    // A silent command in front leaves no separator behind, unlike one at the end.
    EXPECT_EQ(Scpi("TEST:PLA;*IDN?\n"), "ID\r\n");
    // A line end closes the message, so these two replies each get their own.
    EXPECT_EQ(Scpi("*IDN?\n*IDN?\n"), "ID\r\nID\r\n");
    EXPECT_EQ(Scpi("  *IDN? \t;\t*IDN? \r\n"), "ID;ID\r\n");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ScpiParserTest, HeaderForms)
{
    // n1 and n2 are compared just for headers that are found. A mnemonic must be the short or the
    // full form, in either case: CHAN and CHANNEL match, CHANN does not. A number left out reads
    // as 1, also when its optional node is missing, as in TEST:OPT.
    struct Case {
        const char* text;
        bool found;
        int32_t n1, n2;
    } cases[] = {
        {"CHAN2:BAS:FREQ 1\n", true, 2, 1},
        {"CHANNEL2:BASE:FREQUENCY 1\n", true, 2, 1},
        {"chan2:bas:freq 1\n", true, 2, 1},
        {"CHAN:BAS:FREQ 1\n", true, 1, 1},
        {":CHAN1:BAS:FREQ 1\n", true, 1, 1},
        {"CHANN2:BAS:FREQ 1\n", false, 0, 0},
        {"CHAN2:BAS:FREQU 1\n", false, 0, 0},
        {"CHAN2:BAS:FREQ? 1\n", false, 0, 0},
        {"TEST:PLA?\n", false, 0, 0},
        {"WP3:ADDR17\n", true, 3, 17},
        {"WP:ADDR\n", true, 1, 1},
        {"TEST:OPT\n", true, 1, 1},
        {"TEST:OPT:NODE4\n", true, 4, 1},
        {"TEST:LEAD\n", true, 1, 1},
        {"SOUR:TEST:LEAD\n", true, 1, 1},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        gSCPI_ErrIndex = 0;
        Scpi(c.text);
        if (c.found) {
            // Must stop the test on failure, because the next lines index g_calls[0].
            ASSERT_EQ(g_calls.size(), 1u) << c.text;
            EXPECT_EQ(g_calls[0].n1, c.n1) << c.text;
            EXPECT_EQ(g_calls[0].n2, c.n2) << c.text;
        } else {
            EXPECT_TRUE(g_calls.empty()) << c.text;
            EXPECT_EQ(Errors(), std::vector<int>{-113}) << c.text;
        }
    }
}

TEST_F(ScpiParserTest, NumbersAndUnits)
{
    // Units scale the value to the base unit: 5MIN gives 300 seconds. Case matters for the letter
    // M, where 1MHZ is 1e6 and 1mhz is 1e-3, but not for K. A quoted number is refused without any
    // error, while a broken exponent or unknown unit gives -131.
    struct Case {
        const char* param;
        bool ok;
        double value;
        int unit;
        std::vector<int> errors;
    } cases[] = {
        {"1", true, 1, SCPI_UNIT_NONE, {}},
        {"-1.5", true, -1.5, SCPI_UNIT_NONE, {}},
        {"+.5", true, 0.5, SCPI_UNIT_NONE, {}},
        {"1e3", true, 1000, SCPI_UNIT_NONE, {}},
        {"1 E3", true, 1000, SCPI_UNIT_NONE, {}},
        {"1 e -3", true, 0.001, SCPI_UNIT_NONE, {}},
        {"#HFF", true, 255, SCPI_UNIT_NONE, {}},
        {"#q17", true, 15, SCPI_UNIT_NONE, {}},
        {"#B101", true, 5, SCPI_UNIT_NONE, {}},
        {"1kHz", true, 1000, SCPI_UNIT_HERTZ, {}},
        {"1kHZ", true, 1000, SCPI_UNIT_HERTZ, {}},
        {"1KHZ", true, 1000, SCPI_UNIT_HERTZ, {}},
        {"2 kHz", true, 2000, SCPI_UNIT_HERTZ, {}},
        {"1MHz", true, 1e6, SCPI_UNIT_HERTZ, {}},
        {"1MHZ", true, 1e6, SCPI_UNIT_HERTZ, {}},
        {"1mHz", true, 1e-3, SCPI_UNIT_HERTZ, {}},
        {"1mhz", true, 1e-3, SCPI_UNIT_HERTZ, {}},
        {"5MIN", true, 300, SCPI_UNIT_SECONDS, {}},
        {"3 ms", true, 3e-3, SCPI_UNIT_SECONDS, {}},
        {"2 mVpp", true, 2e-3, SCPI_UNIT_VPP, {}},
        {"1E", false, 0, 0, {-131}},
        {"1 furlong", false, 0, 0, {-131}},
        {"\"1\"", false, 0, 0, {}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        gSCPI_ErrIndex = 0;
        Scpi(std::string("CHAN1:BAS:FREQ ") + c.param + "\n");
        ASSERT_EQ(g_calls.size(), 1u) << c.param;
        EXPECT_EQ(g_calls[0].ok, c.ok) << c.param;
        if (c.ok) {
            // The tolerance is relative, since scaling by a unit can round: 1000 may be off by
            // 1e-9. For an expected 0 it would demand an exact match.
            EXPECT_NEAR(g_calls[0].value, c.value, std::fabs(c.value) * 1e-12) << c.param;
            EXPECT_EQ(g_calls[0].unit, c.unit) << c.param;
        }
        EXPECT_EQ(Errors(), c.errors) << c.param;
    }
}

TEST_F(ScpiParserTest, PlainNumberReaders)
{
    // The integer reader drops the fraction, so 1.9 gives 1, and it keeps the 32 bits of a hex
    // value: #HFFFFFFFF is -1 signed but 4294967295 unsigned. A unit gives -138, a wrong data type
    // -104 and a missing parameter -109. A surplus parameter gives -108 although the handler's own
    // read succeeded.
    struct Case {
        const char* text;
        bool ok;
        double value;
        std::vector<int> errors;
    } cases[] = {
        {"TEST:INT 1.9\n", true, 1, {}},
        {"TEST:INT -7\n", true, -7, {}},
        {"TEST:INT #HFFFFFFFF\n", true, -1, {}},
        {"TEST:INT 5V\n", false, 0, {-138}},
        {"TEST:INT ON\n", false, 0, {-104}},
        {"TEST:INT\n", false, 0, {-109}},
        {"TEST:DOUB 1.25e2\n", true, 125, {}},
        {"TEST:DOUB #B11\n", true, 3, {}},
        {"TEST:DOUB 'x'\n", false, 0, {-104}},
        {"TEST:TWO 3,4\n", true, 3004, {}},
        {"TEST:TWO 3 4\n", false, 0, {-101}},
        {"TEST:TWO 3,\n", false, 0, {-109}},
        {"TEST:INT 1,2\n", true, 1, {-108}},
        {"TEST:UINT 4000000000\n", true, 4000000000.0, {}},
        {"TEST:UINT #HFFFFFFFF\n", true, 4294967295.0, {}},
        {"TEST:UINT 2 kHz\n", false, 0, {-138}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        gSCPI_ErrIndex = 0;
        Scpi(c.text);
        // A syntax error is found before the handler is called: 3 4 without a comma leaves no call
        // to inspect.
        if (c.errors == std::vector<int>{-101}) {
            EXPECT_TRUE(g_calls.empty()) << c.text;
        } else {
            ASSERT_EQ(g_calls.size(), 1u) << c.text;
            EXPECT_EQ(g_calls[0].ok, c.ok) << c.text;
            if (c.ok) {
                EXPECT_EQ(g_calls[0].value, c.value) << c.text;
            }
        }
        EXPECT_EQ(Errors(), c.errors) << c.text;
    }
}

TEST_F(ScpiParserTest, ChoicesAndBooleans)
{
    // 5MIN without a blank is a choice name, 5 MIN with one is not, and a bare 5 is the wrong data
    // type. For booleans any nonzero number is true, even 0.5, so the value is not cut to an
    // integer first.
    struct Case {
        const char* text;
        bool ok;
        double value;
        std::vector<int> errors;
    } cases[] = {
        {"TEST:CHO 5MIN\n", true, 1, {}},
        {"TEST:CHO 15min\n", true, 2, {}},
        {"TEST:CHO CLOS\n", true, 0, {}},
        {"TEST:CHO close\n", true, 0, {}},
        {"TEST:CHO CLO\n", false, 0, {-224}},
        {"TEST:CHO 5 MIN\n", false, 0, {-224}},
        {"TEST:CHO 5\n", false, 0, {-104}},
        {"SYST:LOCK ON\n", true, 1, {}},
        {"SYST:LOCK off\n", true, 0, {}},
        {"SYST:LOCK 2\n", true, 1, {}},
        {"SYST:LOCK 0\n", true, 0, {}},
        {"SYST:LOCK 0.5\n", true, 1, {}},
        {"SYST:LOCK MAYBE\n", false, 0, {-224}},
        {"TEST:CHN PN9\n", true, 709, {}},
        {"TEST:CHN pn\n", true, 701, {}},
        {"TEST:CHN SIN\n", true, 501, {}},
        {"TEST:CHN PN9X\n", false, -99, {-224}},
        {"TEST:CHN 5MIN\n", false, -99, {-104}},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        gSCPI_ErrIndex = 0;
        Scpi(c.text);
        ASSERT_EQ(g_calls.size(), 1u) << c.text;
        EXPECT_EQ(g_calls[0].ok, c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(g_calls[0].value, c.value) << c.text;
        }
        EXPECT_EQ(Errors(), c.errors) << c.text;
    }
}

TEST_F(ScpiParserTest, StringsAreCollapsedCutAndAlwaysTerminated)
{
    // A doubled quote inside a string becomes one. The handler's buffer has 8 bytes, so ten digits
    // are cut to seven plus the terminator. A refused parameter still leaves an empty, terminated
    // string with length 0.
    struct Case {
        const char* text;
        bool ok;
        std::string copied;
    } cases[] = {
        {"TEST:TEXT \"abc\"\n", true, "abc"},
        {"TEST:TEXT 'it''s'\n", true, "it's"},
        {"TEST:TEXT \"a\"\"b\"\n", true, "a\"b"},
        {"TEST:TEXT \"0123456789\"\n", true, "0123456"},
        {"TEST:TEXT \"\"\n", true, ""},
        {"TEST:TEXT abc\n", false, ""},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        Scpi(c.text);
        ASSERT_EQ(g_calls.size(), 1u) << c.text;
        EXPECT_EQ(g_calls[0].ok, c.ok) << c.text;
        EXPECT_EQ(g_calls[0].text, c.copied) << c.text;
        EXPECT_EQ(g_calls[0].value, static_cast<double>(c.copied.size())) << c.text;
        EXPECT_EQ(g_calls[0].unit, 1) << c.text;
    }
    // A byte above 127 inside quotes: the string is not recognised.
    g_calls.clear();
    // The loop above does not reset the errors, so they are dropped here before the last one is
    // checked.
    gSCPI_ErrIndex = 0;
    Scpi("TEST:TEXT \"a\xC3\xA9\"\n");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Errors().back(), -101);
}

TEST_F(ScpiParserTest, CharactersOfEveryDataKind)
{
    // The reader returns the raw text between the delimiters: outer quotes, the #H prefix and the
    // block header go, but doubled quotes stay doubled. A number keeps its unit and blank. In
    // #13abc, the 1 announces one length digit and the 3 is the length.
    const struct {
        const char* param;
        std::string text;
    } cases[] = {
        {"\"a''b\"", "a''b"}, {"'x\"\"y'", "x\"\"y"}, {"MNEmonic", "MNEmonic"}, {"(1+2*x)", "(1+2*x)"},
        {"#H1f", "1f"},       {"-2.5 kHz", "-2.5 kHz"}, {"#13abc", "abc"},
    };
    for (const auto& c : cases) {
        g_calls.clear();
        gSCPI_ErrIndex = 0;
        Scpi(std::string("TEST:CHAR ") + c.param + "\n");
        ASSERT_EQ(g_calls.size(), 1u) << c.param;
        EXPECT_TRUE(g_calls[0].ok) << c.param;
        EXPECT_EQ(g_calls[0].text, c.text) << c.param;
        // SCPI_IsCmd recognises the full pattern although the short form TEST:CHAR was sent.
        EXPECT_EQ(g_calls[0].unit, 1) << c.param;
        EXPECT_TRUE(Errors().empty()) << c.param;
    }
}

TEST_F(ScpiParserTest, NumberToStr)
{
    const scpi_choice_def_t special[] = {{"MINimum", 1}, {"MAXimum", 2}, {nullptr, -1}};
    char buf[64];
    scpi_number_t n{};
    n.value = 1500;
    n.unit = SCPI_UNIT_HERTZ;
    SCPI_NumberToStr(&scpi_context, special, &n, buf, sizeof buf);
    // The value is written in the base unit, not scaled to 1.5 kHz.
    EXPECT_STREQ(buf, "1500 HZ");
    n.unit = SCPI_UNIT_NONE;
    n.value = 0.25;
    SCPI_NumberToStr(&scpi_context, special, &n, buf, sizeof buf);
    EXPECT_STREQ(buf, "0.25");
    // With special set, the tag selects the name and the value 0.25 still stored in n is ignored.
    n.special = true;
    n.tag = 2;
    SCPI_NumberToStr(&scpi_context, special, &n, buf, sizeof buf);
    EXPECT_STREQ(buf, "MAXimum");
}

TEST_F(ScpiParserTest, Blocks)
{
    // The length is passed explicitly because the text holds a zero byte. #15 announces five
    // bytes, so the semicolon and line feed among them are data and end neither the unit nor the
    // message.
    Scpi(std::string("TEST:BLOC #15a;\n\0b\n", 20));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(g_calls[0].ok);
    EXPECT_EQ(g_calls[0].text, std::string("a;\n\0b", 5));
    EXPECT_TRUE(Errors().empty());
    // Announced longer than the text, or of indefinite length: no block.
    g_calls.clear();
    // Nine bytes are announced, but just three follow, the line feed included.
    Scpi("TEST:BLOC #19ab\n");
    Scpi("TEST:BLOC #0ab\n");
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(ScpiParserTest, ResultFormats)
{
    // A scientific result that is not negative ends in a blank, a negative one does not. Other
    // bases show the 32 bits of the value, so -1 in binary is 32 ones. Row 9 needs its length 9,
    // three header bytes, four of data and the line end, because of the zero byte inside.
    struct Case {
        int n;
        std::string reply;
    } cases[] = {
        {1, "2.000000e+00 \r\n"},
        {2, "-2.000000e+00\r\n"},
        {3, "0.000000e+00 \r\n"},
        {4, "0.1\r\n"},
        {5, "-42\r\n"},
        {6, "#HFF\r\n"},
        {7, "#B11111111111111111111111111111111\r\n"},
        {8, "\"say \"\"hi\"\"\"\r\n"},
        {9, std::string("#14ab\0c\r\n", 9)},
        {10, "1,7\r\n"},
        {11, "#Q10\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scpi("TEST:RES" + std::to_string(c.n) + "?\n"), c.reply) << c.n;
    // A tiny negative value still shows the nudge of 1e-7.
    EXPECT_EQ(Scpi("TEST:RES1?;RES2?\n"), "2.000000e+00 ;-2.000000e+00\r\n");
}

TEST_F(ScpiParserTest, InvalidCharactersAndUnknownHeaders)
{
    // No blank after the header: -101 at the comma and at the digit.
    Scpi("CHAN1:BAS:FREQ,1\n");
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Errors(), (std::vector<int>{-101, -101}));
    gSCPI_ErrIndex = 0;
    Scpi("NOSUCH:THING 1;TEST:PLA\n");
    EXPECT_EQ(Errors(), std::vector<int>{-113});
    // An unknown header costs just its own unit: the next one still runs, without NOSUCH: in
    // front, and the unread 1 adds no -108.
    EXPECT_EQ(g_calls.size(), 1u);
    // A failing handler without an error of its own: -200.
    gSCPI_ErrIndex = 0;
    Scpi("SYST:FAIL\n");
    EXPECT_EQ(Errors(), std::vector<int>{-200});
    // An unread parameter: -108.
    gSCPI_ErrIndex = 0;
    Scpi("TEST:PLA 5\n");
    EXPECT_EQ(Errors(), std::vector<int>{-108});
}

TEST_F(ScpiParserTest, MessageLengthLimit)
{
    // 255 bytes are parsed; 256 are refused with an error the host can read.
    std::string ok = "TEST:PLA";
    // Blanks pad the command to the limit: 8 characters, 246 blanks and the line end make 255.
    ok += std::string(255 - ok.size() - 1, ' ') + "\n";
    ASSERT_EQ(ok.size(), 255u);
    int r = 0;
    Scpi(ok, &r);
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(Errors().empty());
    std::string tooLong = "TEST:PLA";
    tooLong += std::string(256 - tooLong.size() - 1, ' ') + "\n";
    g_calls.clear();
    Scpi(tooLong, &r);
    // The refusal also reaches the caller as -1, and no part of the message is run.
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(Errors(), std::vector<int>{-223});
    EXPECT_STREQ(SCPI_ErrorTranslate(-223), "Too much data");
}

TEST(ScpiText, LongToStr)
{
    // The lowest value is written as a subtraction because 2147483648 does not fit an int. Base 16
    // shows the bits of a negative number instead of a sign, and an unsupported base falls back to
    // decimal: 12 in base 7 would be 15, but the text is 12.
    struct Case {
        int32_t v;
        int8_t base;
        const char* text;
    } cases[] = {
        {0, 10, "0"},   {-2147483647 - 1, 10, "-2147483648"}, {255, 16, "FF"}, {-1, 16, "FFFFFFFF"},
        {8, 8, "10"},   {5, 2, "101"},                        {12, 7, "12"},
    };
    for (const Case& c : cases) {
        char buf[40];
        // The returned length leaves out the terminator.
        EXPECT_EQ(SCPI_LongToStr(c.v, buf, sizeof buf, c.base), std::strlen(c.text));
        EXPECT_STREQ(buf, c.text);
    }
    char small[3];
    EXPECT_EQ(SCPI_LongToStr(12345, small, sizeof small, 10), 3u);
    // Three digits fill the buffer and leave no room for a terminator, so the comparison passes
    // the length itself.
    EXPECT_EQ(std::string(small, 3), "123");
}
