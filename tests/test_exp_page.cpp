// The Exp page: the syntax check with its error positions, the token groups,
// the editor driven by keys through the dispatcher (insert, delete, sign,
// digits, Clear, Next, Cancel, OK, the length limit), the range items in
// radians and degrees, and the DC and normal item lists.
#include "WaveFixture.h"

#include "App/Chrome.h"
#include "App/Image.h"
#include "App/KeyDispatch.h"
#include "App/MenuTree.h"
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "App/WaveData.h"
#include "BaseWave/ExpPage.h"
#include "LCD/FrameBuffer.h"
#include "platform/TimeUtil.h"

#include <cmath>
#include <string>
#include <vector>

TEST(CheckExpStrTest, ValidAndInvalidWithTheirPosition)
{
    struct Case {
        const char* text;
        int valid, index;
    } cases[] = {
        {"sin(x)", 1, -1},       {"2*sin(x)+x^2", 1, -1}, {"2*(x+1)", 1, -1},
        {".5", 1, -1},           {"-x", 1, -1},           {"sin(x)*exp(-x)", 1, -1},
        {"sinh(x)/cosh(x)", 1, -1}, {"((x))", 1, -1},
        {"2(x)", 0, 0},          {"x(", 0, 0},            {"sin x", 0, 0},
        {"1..2", 0, 2},          {"1.2.3", 0, 3},         {"(x", 0, 1},
        {"x+", 0, 1},            {"*x", 0, 0},            {"", 0, 0},
        {")x", 0, 0},            {"2x", 0, 0},            {"5.", 0, 1},
        {"x*()", 0, 2},          {"x+.", 0, 1},           {"sin(x))", 0, 6},
        // A closing bracket that closes none, even when the count balances.
        {"x)+(x", 0, 1},
    };
    for (const Case& c : cases) {
        int index = 99;
        EXPECT_EQ(CheckExpStr(c.text, &index), c.valid) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
}

TEST(CheckExpStrTest, LengthOfTheStoredField)
{
    // 127 characters fill the field; a non-digit at 126 may only end it.
    std::string t = "x";
    while (t.size() < 127) t += "+x";
    ASSERT_EQ(t.size(), 127u);
    int index = 0;
    EXPECT_EQ(CheckExpStr(t.c_str(), &index), 1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(CheckExpStr((t + "+x").c_str(), &index), 0);
    EXPECT_EQ(index, 127);
    EXPECT_EQ(CheckExpStr((std::string(127, '1')).c_str(), &index), 1);
    EXPECT_EQ(CheckExpStr((std::string(128, '1')).c_str(), &index), 0);
}

TEST(ExpTokenGroupTest, GroupsByCharacterAtTheCursor)
{
    auto entries = [](int type) {
        MakeOptGroupName(type);
        std::vector<std::string> v;
        for (int i = 0; i < GetOptGroupNameTatol(); ++i) v.push_back(OptGroupNameStr(i, nullptr, nullptr));
        return v;
    };
    const std::vector<std::string> ops = {"+", "-", "*", "/", "^"};
    EXPECT_EQ(ExpStrAnalyze("sin(x", 4), EST_MissingBracket);
    EXPECT_EQ(entries(EST_MissingBracket), (std::vector<std::string>{"+", "-", "*", "/", "^", ")"}));
    EXPECT_EQ(ExpStrAnalyze("sin(x)", 4), EST_Num);
    EXPECT_EQ(ExpStrAnalyze("sin(x)", 5), EST_Num);
    EXPECT_EQ(entries(EST_Num), ops);
    EXPECT_EQ(ExpStrAnalyze("sin(x)", 1), EST_Fun);
    EXPECT_EQ(entries(EST_Fun).size(), 0u);
    EXPECT_EQ(ExpStrAnalyze("2*x", 1), EST_Opt);
    EXPECT_EQ(ExpStrAnalyze("sin(x)", 3), EST_Start);
    EXPECT_EQ(ExpStrAnalyze("", 0), EST_Start);
    EXPECT_EQ(ExpStrAnalyze("x", -1), EST_Start);

    const std::vector<std::string> start = entries(EST_Start);
    ASSERT_EQ(start.size(), 21u);
    EXPECT_EQ(std::vector<std::string>(start.begin(), start.begin() + 5),
              (std::vector<std::string>{"-", "x", "()", "sin()", "cos()"}));
    EXPECT_EQ(start.back(), "floor()");
    EXPECT_EQ(entries(EST_Opt).size(), 20u);
    // Cursor offsets: after "(" of a function and between the brackets.
    MakeOptGroupName(EST_Start);
    int len = 0, offset = 0;
    EXPECT_STREQ(OptGroupNameStr(3, &len, &offset), "sin()");
    EXPECT_EQ(len, 5);
    EXPECT_EQ(offset, 4);
    OptGroupNameStr(2, &len, &offset);
    EXPECT_EQ(offset, 1);
    EXPECT_EQ(OptGroupNameStr(21, &len, &offset), nullptr);
    EXPECT_EQ(IsFunStr("sinh(x)"), 4);
    EXPECT_EQ(IsFunStr("sin x"), 0);
    EXPECT_TRUE(IsStrFloatValue("2.5+1", 0));
    EXPECT_FALSE(IsStrFloatValue("2.5+1", 4));
}

class ExpPageTest : public WaveFixture {
protected:
    void SetUp() override
    {
        WaveFixture::SetUp();
        InitMenu();
        // Wave menu, the second group of base waves, Exp, its items.
        Press({KeyMenu, KeyVF1, KeyVF1, KeyF2, KeyVF2});
    }
    static void Press(std::initializer_list<uint32_t> keys)
    {
        for (uint32_t k : keys) OnKeyImmediately(static_cast<int>(k));
    }
    static void Type(const char* s)
    {
        for (; *s; ++s) OnKeyImmediately(static_cast<uint8_t>(*s));
    }
    static bool EditorOpen() { return PopMenu.StackCnt >= 0; }
    static std::string Buffer() { return gUI.InputBuff; }
    static std::string Stored() { return std::string(pCHData[CH1]->ExpStr); }
    // Soft-key entries the editor shows now.
    static std::vector<std::string> Offered()
    {
        OnDraw(&gUI);
        std::vector<std::string> v;
        const int first = GetOptGroupNameTatol() > 6 ? GetOptGroupPage() : 0;
        for (int k = 0; k < 6; ++k)
            if (const char* e = OptGroupNameStr(first + k, nullptr, nullptr)) v.push_back(e);
        return v;
    }
    // "sin(x" with the cursor on the x, from an empty buffer.
    static void MakeSinXOpen()
    {
        Press({KeyVF3, KeyF4});  // Clear; "sin()", cursor on "("
        Press({KeyF2});          // "sin(x)", cursor on x
        Press({KeyRight, KeyLeft});
    }
};

TEST_F(ExpPageTest, PageAndItems)
{
    ASSERT_EQ(gUI.pMenu->hHMenu, &stPT_HM_Exp);
    EXPECT_EQ(GetChBaseWave(CH1), BASE_Exp);
    EXPECT_EQ(stPT_HM_Exp.allowMode, static_cast<uint32_t>(ePMB_M_AM | ePMB_M_FM | ePMB_M_PM | ePMB_M_ASK |
                                                         ePMB_M_FSK | ePMB_M_PSK | ePMB_M_Sweep));
    ASSERT_EQ(ExpParams.Total, 7);
    EXPECT_EQ(ExpParams.hMixMenu[2], &ExpStr);
    EXPECT_EQ(ExpParams.hMixMenu[3], &FreqPeriod);
    // A constant expression shows the DC level in place of the periodic items.
    std::strcpy(pCHData[CH1]->ExpStr, "2");
    SetUpdateSysParamFlag(1);
    Press({KeyRepaintAll});
    EXPECT_EQ(IsExpWaveFlageDC(CH1), 1);
    ASSERT_EQ(ExpParams.Total, 4);
    EXPECT_EQ(ExpParams.hMixMenu[3], &DC);
    std::strcpy(pCHData[CH1]->ExpStr, "x");
    SetUpdateSysParamFlag(1);
    Press({KeyRepaintAll});
    EXPECT_EQ(ExpParams.Total, 7);
}

// The expression window spans rows 2 .. 5 of the first page; the second page
// shows the frequency, level and phase rows from the top.
TEST_F(ExpPageTest, TwoPagesOfRows)
{
    const IRGB windowEdge = 0x7898C8;  // left edge of the window image
    FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
    InitResource();
    OnDraw(&gUI);
    EXPECT_EQ(FrameBuffer.pDraw[140][6], windowEdge);
    // The soft keys follow the rows: F4 has no item on the first page.
    Press({KeyF4});
    EXPECT_EQ(ActiveMenu(&gUI), &ExpStart);
    Press({KeyDown, KeyDown, KeyDown});  // Freq: the second page
    ASSERT_EQ(ActiveMenu(&gUI), &FreqPeriod);
    OnDraw(&gUI);
    EXPECT_NE(FrameBuffer.pDraw[140][6], windowEdge);
    Press({KeyF4});  // the fourth row of the second page
    EXPECT_EQ(ActiveMenu(&gUI), &Phase);
    Press({KeyF5});
    EXPECT_EQ(ActiveMenu(&gUI), &Phase);
    Press({KeyF1});
    EXPECT_EQ(ActiveMenu(&gUI), &FreqPeriod);
    SetHMenusIndex(&gUI, 0);
    SetActiveMenu(&gUI, &ExpStart);
    OnDraw(&gUI);
    EXPECT_EQ(FrameBuffer.pDraw[140][6], windowEdge);
}

TEST_F(ExpPageTest, EditorKeyScripts)
{
    Press({KeyF3});
    ASSERT_TRUE(EditorOpen());
    EXPECT_TRUE(IsInputing(&gUI));
    EXPECT_EQ(Buffer(), "sin(x)");
    EXPECT_EQ(gUI.SelectBit, 5);  // on the last character

    // On the x of "sin(x": the operators and the closing bracket.
    MakeSinXOpen();
    EXPECT_EQ(Buffer(), "sin(x");
    EXPECT_EQ(gUI.SelectBit, 4);
    EXPECT_EQ(Offered(), (std::vector<std::string>{"+", "-", "*", "/", "^", ")"}));
    // Digits are refused on the x; the cursor stays inside the text.
    Type("5");
    EXPECT_EQ(Buffer(), "sin(x");
    Press({KeyRight, KeyRight});
    EXPECT_EQ(gUI.SelectBit, 4);

    // Delete on the "n" of "sin(" removes the name and leaves "(".
    Press({KeyLeft});
    EXPECT_EQ(Buffer(), "sin(");
    Press({KeyUp});
    Press({KeyLeft});
    EXPECT_EQ(Buffer(), "(");
    // A "(" with its ")" goes as one.
    Press({KeyVF3, KeyF3});
    EXPECT_EQ(Buffer(), "()");
    Press({KeyLeft});
    EXPECT_EQ(Buffer(), "");

    // The sign key: a "-" at a start, then flipped to "+" and back.
    Press({KeyF3, KeySymbol});
    EXPECT_EQ(Buffer(), "(-)");
    Press({KeySymbol});
    EXPECT_EQ(Buffer(), "(+)");
    Press({KeySymbol});
    EXPECT_EQ(Buffer(), "(-)");
    // Digits and one point per number.
    Type("2.5.");
    EXPECT_EQ(Buffer(), "(-2.5)");

    // Cancel leaves the stored expression.
    Press({KeyVF2});
    EXPECT_FALSE(EditorOpen());
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetCheckedMenu(&gUI), nullptr);
    EXPECT_EQ(Stored(), "sin(x)");
}

TEST_F(ExpPageTest, NextPagesTheFunctions)
{
    Press({KeyF3, KeyVF3});
    EXPECT_EQ(Offered(), (std::vector<std::string>{"-", "x", "()", "sin()", "cos()", "tan()"}));
    Press({KeyVF4});
    EXPECT_EQ(Offered().front(), "sinc()");
    Press({KeyVF4, KeyVF4});
    EXPECT_EQ(Offered(), (std::vector<std::string>{"exp()", "fabs()", "floor()"}));
    Press({KeyVF4});
    EXPECT_EQ(Offered().front(), "-");
    // An entry of the third page is the one inserted.
    Press({KeyVF4, KeyVF4, KeyF5});
    EXPECT_EQ(Buffer(), "ceil()");
    EXPECT_EQ(gUI.SelectBit, 4);
    // A new group starts on its first page.
    EXPECT_EQ(Offered().front(), "-");
}

TEST_F(ExpPageTest, OkStoresAValidExpressionAndSchedulesTheSave)
{
    Press({KeyF3});
    MakeSinXOpen();
    // Invalid: the editor stays open with the error marked.
    Press({KeyVF1});
    EXPECT_TRUE(EditorOpen());
    EXPECT_EQ(GetExpErrPos(), 4);
    EXPECT_EQ(Stored(), "sin(x)");

    // "sin(x)*exp(-x)" from the soft keys.
    Press({KeyVF3, KeyF4, KeyF2, KeyRight, KeyF3});  // sin(x)*
    EXPECT_EQ(GetExpErrPos(), -1);
    Press({KeyVF4, KeyVF4, KeyF6});                  // exp()
    Press({KeyF1, KeyF1});                           // -x
    EXPECT_EQ(Buffer(), "sin(x)*exp(-x)");
    SetUpdateSysParamFlag(0);
    Press({KeyVF1});
    EXPECT_FALSE(EditorOpen());
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(Stored(), "sin(x)*exp(-x)");
    const char* field = pCHData[CH1]->ExpStr;
    EXPECT_EQ(std::vector<char>(field + 14, field + 128), std::vector<char>(114, 0));
    EXPECT_NE(IsUpdateSysParam(GetTimems() + 2000), 0u);

    // The apply step regenerated the table: sin(x) e^-x over 0 .. pi,
    // normalised to the full scale.
    const int16_t* w = GetWave(CH1, 0);
    const int n = 8192;
    double lo = 1e9, hi = -1e9;
    std::vector<double> f(n);
    for (int i = 0; i < n; ++i) {
        const double x = M_PI * i / (n - 1);
        f[i] = std::sin(x) * std::exp(-x);
        lo = std::fmin(lo, f[i]);
        hi = std::fmax(hi, f[i]);
    }
    for (int i = 0; i < n; i += 97)
        EXPECT_NEAR(w[i], -16380 + (f[i] - lo) / (hi - lo) * 32760, 2) << i;
}

TEST_F(ExpPageTest, TheStoredFieldNeverOverflows)
{
    // A settings image may leave the field unterminated: only 127 are taken.
    std::string full;
    while (full.size() < sizeof pCHData[CH1]->ExpStr)
        full += "x+";
    std::memcpy(pCHData[CH1]->ExpStr, full.data(), sizeof pCHData[CH1]->ExpStr);
    Press({KeyF3});
    EXPECT_EQ(Buffer(), full.substr(0, 127));
    Type("1");
    EXPECT_EQ(Buffer().size(), 127u);
    Press({KeyVF1});
    EXPECT_FALSE(EditorOpen());
    EXPECT_EQ(pCHData[CH1]->ExpStr[127], 0);
    EXPECT_EQ(Stored(), full.substr(0, 127));

    // Typing stops where the window is full, and never past the field.
    Press({KeyF3, KeyVF3});
    for (int i = 0; i < 150; ++i) {
        Type("1");
        Press({KeyF1});  // "+"
    }
    EXPECT_LE(Buffer().size(), 127u);
    EXPECT_GT(Buffer().size(), 20u);
    EXPECT_TRUE(IsExpStrWindowFull(gUI.InputBuff, "1") || IsExpStrWindowFull(gUI.InputBuff, "+"));
}

TEST_F(ExpPageTest, DigitKeyStartsTheEditorWithIt)
{
    Press({KeyF3, KeyVF2});  // the expression item active, editor closed
    Type("7");
    ASSERT_TRUE(EditorOpen());
    EXPECT_EQ(Buffer(), "7");
    Press({KeyF1, KeyF1});  // "+", then "x"
    EXPECT_EQ(Buffer(), "7+x");
    Press({KeyVF1});
    EXPECT_EQ(Stored(), "7+x");
}

// With the pop-up stack full the editor cannot open: no entry is left open.
TEST_F(ExpPageTest, NoEditorWithoutRoomForItsPopUp)
{
    Press({KeyF3, KeyVF2});  // the expression item active, editor closed
    ASSERT_EQ(ActiveMenu(&gUI), &ExpStr);
    static const auto none = [](GUIInfo*) {};
    while (gUI.Pop->Push(&gUI, none, none)) {
    }
    for (uint32_t key : {static_cast<uint32_t>(Key7), static_cast<uint32_t>(KeyOK)}) {
        gUI.key = key;
        ExpStr.OnKey(&gUI);
        EXPECT_FALSE(IsInputing(&gUI)) << key;
        EXPECT_EQ(ActiveMenu(&gUI), &ExpStr) << key;
        EXPECT_NE(GetCheckedMenu(&gUI), &ExpStr) << key;
    }
    EXPECT_EQ(Stored(), "sin(x)");
}

TEST_F(ExpPageTest, RangeInRadiansAndDegrees)
{
    Press({KeyF1});  // Exp Start
    ASSERT_EQ(ActiveMenu(&gUI), &ExpStart);
    Type("90");
    Press({KeyF2});  // degrees
    EXPECT_EQ(GetChExpStartAngle(CH1), 90);
    EXPECT_DOUBLE_EQ(GetChExpStartRadian(CH1), M_PI / 2);
    EXPECT_EQ(GetChExpUnit(CH1), 1);
    Type("1");
    Press({KeyF1});  // radians
    EXPECT_EQ(GetChExpStartRadian(CH1), 1);
    EXPECT_DOUBLE_EQ(GetChExpStartAngle(CH1), 180 / M_PI);
    EXPECT_EQ(GetChExpUnit(CH1), 0);
    // Each unit has its own limits: 2e9 degrees is clamped to 1e9 with the tip.
    SetTip(TI_NULL);
    Type("2000000000");
    Press({KeyF2});
    EXPECT_EQ(GetChExpStartAngle(CH1), 1e9);
    EXPECT_DOUBLE_EQ(GetChExpStartRadian(CH1), 1e9 * M_PI / 180);
    EXPECT_EQ(GetTip(), TI_Err_OutOfRange);
    // A degree value within its limits is not clamped to the radian limits.
    Type("100000000");
    Press({KeyF2});
    EXPECT_EQ(GetChExpStartAngle(CH1), 1e8);

    // The remote setters.
    SetEndRadianAngle(CH1, 720, UintARAngle);
    EXPECT_DOUBLE_EQ(GetChExpEndRadian(CH1), 4 * M_PI);
    SetEndRadianAngle(CH1, -1e12, UintARRadian);
    EXPECT_DOUBLE_EQ(GetChExpEndRadian(CH1), -1e9 * M_PI / 180);
    SetStartRadianAngle(CH1, NAN, -1);
    EXPECT_TRUE(std::isfinite(GetChExpStartRadian(CH1)));
}

// An expression that checks but cannot be evaluated over the range is
// refused like a syntax error: the editor stays open with the tip, and the
// stored text, the table and the preview stay those of the last good text. A
// range that would leave the stored text unplayable is refused alike.
TEST_F(ExpPageTest, AnExpressionOutsideItsDomainIsRefused)
{
    const std::vector<int16_t> table(GetWave(CH1, 0), GetWave(CH1, 0) + 8192);
    const std::vector<DisData> preview(GetDispWaveBase(CH1), GetDispWaveBase(CH1) + 128);
    Press({KeyF3, KeyVF3});
    Type("1");
    Press({KeyF4, KeyF1});  // "/", then "x": 1/x over 0 .. pi
    ASSERT_EQ(Buffer(), "1/x");
    SetTip(TI_NULL);
    Press({KeyVF1});
    EXPECT_TRUE(EditorOpen());
    EXPECT_EQ(GetExpErrPos(), -1);
    EXPECT_EQ(GetTip(), TI_Err_OutOfDefine);
    EXPECT_EQ(Stored(), "sin(x)");
    Press({KeyVF2});
    EXPECT_EQ(std::vector<int16_t>(GetWave(CH1, 0), GetWave(CH1, 0) + 8192), table);
    EXPECT_EQ(std::vector<DisData>(GetDispWaveBase(CH1), GetDispWaveBase(CH1) + 128), preview);

    // Over 1 .. pi it plays; a start of 0 is then refused, one of 0.5 taken.
    Press({KeyF1});
    Type("1");
    Press({KeyF1});
    Press({KeyF3, KeyVF3});
    Type("1");
    Press({KeyF4, KeyF1, KeyVF1});
    EXPECT_EQ(Stored(), "1/x");
    SetTip(TI_NULL);
    Press({KeyF1});
    Type("0");
    Press({KeyF1});
    EXPECT_EQ(GetChExpStartRadian(CH1), 1);
    EXPECT_EQ(GetTip(), TI_Err_OutOfDefine);
    Type("0.5");
    Press({KeyF1});
    EXPECT_EQ(GetChExpStartRadian(CH1), 0.5);
    EXPECT_EQ(GetWave(CH1, 0)[0], 16380);  // 1/x falls from its top
}
