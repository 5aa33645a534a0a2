// Numeric and choice parameter entry on small fixture pages: the keypad
// buffer, unit keys, the range check with its tip, knob steps and the cursor,
// choice stepping, the soft-key choice and the list box.
#include "MenuFixture.h"
#include "ParamStruct/NumCore.h"
#include "ParamStruct/ParamDouble.h"
#include "ParamStruct/ParamStr.h"

using namespace menufix;

using ParamEntryTest = MenuFixture;

TEST_F(ParamEntryTest, KeypadTable)
{
    struct Case {
        const char* name;
        const CstMixParam* param;
        const char* typed;
        const char* buffer;
    } cases[] = {
        {"minus twice is positive", &Offset, "--", " "},
        {"one point only", &Offset, "1..5", " 1.5"},
        {"point on an integer opens but adds nothing", &Count, ".", " "},
        {"integer digits", &Count, "1.2", " 12"},
        {"minus on a positive parameter", &Amp, "-3", " 3"},
        {"minus on a signed parameter", &Offset, "-3", "-3"},
    };
    for (const Case& c : cases) {
        ShowPage({c.param});
        SetInputing(&gUI, 0);
        Keys(c.typed);
        EXPECT_TRUE(IsInputing(&gUI)) << c.name;
        EXPECT_STREQ(gUI.InputBuff, c.buffer) << c.name;
    }
    // Backspace on "-12" gives " 1".
    ShowPage({&Offset});
    SetInputing(&gUI, 0);
    Keys("-12");
    Key(KeyLeft);
    EXPECT_STREQ(gUI.InputBuff, " 1");
    // The buffer keeps at most 255 characters.
    char buff[InputBuffSize] = " ";
    for (int i = 0; i < 400; ++i) AppendCharToBuff(buff, '7', InputBuffSize);
    EXPECT_EQ(std::strlen(buff), static_cast<size_t>(InputBuffSize - 1));
    EXPECT_EQ(FindChar(nullptr, '.'), -1);
    EXPECT_EQ(FindChar(" 1.5", '.'), 2);
}

TEST_F(ParamEntryTest, UnitKeysEndTheEntry)
{
    struct Case {
        const char* name;
        const CstMixParam* param;
        const char* typed;
        uint32_t unitKey;
        double stored;
        OPT_INFO result;
        int tip;
    } cases[] = {
        {"OK takes the first unit", &FreqPeriod, "5", KeyOK, 5e-6, OptOK, 0},
        {"F4 is kHz", &FreqPeriod, "2.5", KeyF4, 2500, OptOK, 0},
        {"above the maximum: clamped with the tip", &FreqPeriod, "30", KeyF5, 25e6, OptOutOfRange,
         TI_Err_OutOfRange},
        {"below the minimum", &Amp, "0.0001", KeyF2, 0.001, OptOutOfRange, TI_Err_OutOfRange},
        {"mVpp", &Amp, "250", KeyF1, 0.25, OptOK, 0},
        {"a preset ignores the digits", &Duty, "7", KeyF2, 25, OptOK, 0},
        {"signed volts", &Offset, "-0.5", KeyF2, 0.001, OptOutOfRange, TI_Err_OutOfRange},
    };
    for (const Case& c : cases) {
        SysParamInit(0);
        SetTip(TI_NULL);
        ShowPage({c.param});
        SetInputing(&gUI, 0);
        Keys(c.typed);
        EXPECT_EQ(Key(c.unitKey), c.result) << c.name;
        EXPECT_FALSE(IsInputing(&gUI)) << c.name;
        EXPECT_DOUBLE_EQ(c.param->GetValue(CH1, c.param), c.stored) << c.name;
        EXPECT_EQ(GetTip(), c.tip) << c.name;
        EXPECT_EQ(gUI.SelectBit, GetMaxBit(c.stored)) << c.name;
    }

    // F6 cancels; a unit key past the table stores nothing.
    ShowPage({&Amp});
    const double before = GetChVpp(CH1);
    Keys("3");
    Key(KeyF6);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetChVpp(CH1), before);
    ShowPage({&Count});
    const double cycles = GetChBstCycles(CH1);
    Keys("3");
    Key(KeyF4);  // the count table has three units
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetChBstCycles(CH1), cycles);
}

TEST_F(ParamEntryTest, NoDbmAtHighImpedance)
{
    const UnitStruct* pU;
    bool hidden;
    SetChLoad(CH1, 50);
    EXPECT_EQ(EntryUnits(CH1, &Amp, &pU, &hidden), 5);  // mVpp, Vpp, mVrms, Vrms, dBm
    EXPECT_EQ(EntryUnits(CH1, &Offset, &pU, &hidden), 2);  // mV, V
    static const DataInfo dbmForms = {IsPlus, UintAmpVDbm, {TI_Amp_Name, 0, 0, 0}, GetChVDbm,
                                      SetChVDbm, &VppMin, &VppMax, 5, -3, -3};
    static const CstMixParam dbm = ValueParam(MT_ValueSelf, &dbmForms);
    EXPECT_EQ(EntryUnits(CH1, &dbm, &pU, &hidden), 5);
    EXPECT_FALSE(hidden);
    SetChLoad(CH1, 1e6);
    EXPECT_EQ(EntryUnits(CH1, &dbm, &pU, &hidden), 4);
    EXPECT_TRUE(hidden);

    ShowPage({&dbm});
    const double before = GetChVDbm(CH1);
    Keys("1");
    Key(KeyF5);
    EXPECT_TRUE(IsInputing(&gUI)) << "F5 (dBm) is not offered: the entry stays open";
    EXPECT_EQ(GetChVDbm(CH1), before);
    Key(KeyF2);
    EXPECT_FALSE(IsInputing(&gUI));
}

TEST_F(ParamEntryTest, ValueCheckClamps)
{
    // Amp: 0.001 .. 10 Vpp, lowest digit 10^-3.
    struct Case {
        double in, out;
        OPT_INFO r;
        bool storedThroughSetValue;
    } cases[] = {
        {5, 5, OptOK, false},
        {0.0005, 0.001, OptOutOfRange, true},  // less than a digit below
        {-3, 0.001, OptOutOfRange, false},
        {10.0004, 10, OptOutOfRange, true},
        {12, 10, OptOutOfRange, false},
    };
    for (const Case& c : cases) {
        SetChVpp(CH1, 2);
        double v = c.in;
        EXPECT_EQ(ValueCheck(CH1, &Amp, &v, UintAmpVpp), c.r) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
        EXPECT_EQ(GetChVpp(CH1), c.storedThroughSetValue ? c.out : 2) << c.in;
    }
}

TEST_F(ParamEntryTest, KnobAndCursor)
{
    SetChFrequency(CH1, 21e6);
    ShowPage({&FreqPeriod});
    Key(KeyOK);  // knob check on
    ASSERT_TRUE(IsCurCheckedMenu(&gUI));
    EXPECT_EQ(gUI.SelectBit, 7);
    Key(KeyUp);  // 31 MHz is more than a unit past 25 MHz
    EXPECT_EQ(GetChFrequency(CH1), 21e6);
    Key(KeyRight);
    EXPECT_EQ(gUI.SelectBit, 6);
    Key(KeyUp, 3);
    EXPECT_EQ(GetChFrequency(CH1), 24e6);
    Key(KeyUp, 2);  // 25 MHz, then 26 MHz refused: as two single steps
    EXPECT_EQ(GetChFrequency(CH1), 25e6);
    Key(KeyDown);
    EXPECT_EQ(GetChFrequency(CH1), 24e6);
    Key(KeyLeft);
    Key(KeyLeft);  // 10^8 is above the maximum: stays
    EXPECT_EQ(gUI.SelectBit, 7);
    // Down to the decade position under the last digit, then x10 / 10.
    gUI.SelectBit = -6;
    Key(KeyRight);
    EXPECT_EQ(gUI.SelectBit, -7);
    SetChFrequency(CH1, 1000);
    Key(KeyUp);
    EXPECT_EQ(GetChFrequency(CH1), 10000);
    Key(KeyDown);
    Key(KeyDown);
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 100);
    // A cursor above the maximum comes back to its leading digit.
    gUI.SelectBit = 9;
    Key(KeyRight);
    EXPECT_EQ(gUI.SelectBit, 7);
    // OK again ends the knob check.
    Key(KeyOK);
    EXPECT_FALSE(IsCurCheckedMenu(&gUI));
}

TEST_F(ParamEntryTest, ChoiceStoredIdWithoutOption)
{
    SetChSyncOut(CH1, 9);
    EXPECT_EQ(GetStrParamIndex(CH1, &Five), 0);
    EXPECT_EQ(GetChSyncOut(CH1), 0) << "rewritten to the first option";
    // The value round trip is by ID.
    SetChSyncOut(CH1, 20);
    EXPECT_EQ(GetValueNumStr(CH1, &Sparse), 20);
    SetValueNumStr(CH1, &Sparse, 30, UintDefault);
    EXPECT_EQ(GetChSyncOut(CH1), 30);
    EXPECT_EQ(GetValueNumStr(CH1, &Sparse), 30);
    SetValueNumStr(CH1, &Sparse, 1, UintDefault);  // a position, not an ID
    EXPECT_EQ(GetChSyncOut(CH1), 30);
    // A stored ID that is no option reads as the first option's ID.
    SetChSyncOut(CH1, 5);
    EXPECT_EQ(GetValueNumStr(CH1, &Sparse), 10);
    EXPECT_EQ(GetChSyncOut(CH1), 10);
    EXPECT_EQ(GetMaxNumStr(CH1, &Five), 5);
    EXPECT_EQ(GetMinNumStr(CH1, &Five), 0);
}

TEST_F(ParamEntryTest, ChoiceCheckAndLabels)
{
    struct { double in, out; OPT_INFO r; } cases[] = {
        {7.0, 4.0, OptOutOfRange}, {2.5, 2.5, OptOutOfRange}, {3, 3, OptOK},
        {-1, -1, OptOutOfRange},   {256, 256, OptOutOfRange}, {4, 4, OptOK},
    };
    for (auto& c : cases) {
        double v = c.in;
        EXPECT_EQ(ValueCheckNumStr(CH1, &Five, &v, UintDefault), c.r) << c.in;
        EXPECT_EQ(v, c.out) << c.in;
    }
    EXPECT_EQ(GetStrMenuItemStr(CH1, &Five, 1), TI_On);
    EXPECT_EQ(GetStrMenuItemStr(CH1, &Five, 5), TI_NULL);
    EXPECT_EQ(GetStrMenuItemStr(CH1, &Amp, 0), TI_NULL);
    SetStrMenuValue(CH1, &Five, 3);
    EXPECT_EQ(GetChSyncOut(CH1), 3);
    SetStrMenuValue(CH1, &Five, 5);
    EXPECT_EQ(GetChSyncOut(CH1), 3);
}

TEST_F(ParamEntryTest, ChoiceOnSoftKeys)
{
    ShowPage({&Five});
    SetChSyncOut(CH1, 0);
    gUI.key = KeyDown;  // the knob on a closed choice, as a vertical menu hands it on
    OnKeyMenuStr(&gUI);  // previous, wrapping
    EXPECT_EQ(GetChSyncOut(CH1), 4);
    gUI.key = KeyUp;
    OnKeyMenuStr(&gUI);
    EXPECT_EQ(GetChSyncOut(CH1), 0);
    Key(KeyF1);  // opens
    EXPECT_TRUE(IsInputing(&gUI));
    Key(KeyF6);  // past five options: nothing
    EXPECT_TRUE(IsInputing(&gUI));
    Key(KeyF3);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetChSyncOut(CH1), 2);
    Key(KeyOK);
    EXPECT_TRUE(IsInputing(&gUI));
    Key(KeyOK);
    EXPECT_FALSE(IsInputing(&gUI));

    ShowPage({&Six});
    Key(KeyOK);
    Key(KeyF6);  // six options: F6 selects the sixth
    EXPECT_EQ(GetChSyncOut(CH1), 5);
    EXPECT_FALSE(IsInputing(&gUI));
}

TEST_F(ParamEntryTest, ChoiceListBox)
{
    ShowPage({&Twelve});
    SetChSyncOut(CH1, 8);
    Key(KeyOK);
    ASSERT_TRUE(IsInputing(&gUI));
    Key(KeyF2);  // 13 is past the list
    EXPECT_EQ(GetChSyncOut(CH1), 8);
    EXPECT_EQ(PopOneKey(), static_cast<uint32_t>(KeyRepaintDelay)) << "F2 queues a delayed repaint";
    for (int i = 0; i < 4; ++i) Key(KeyDown);  // 9, 10, 11, then wraps to 0
    EXPECT_EQ(GetChSyncOut(CH1), 0);
    Key(KeyUp);
    EXPECT_EQ(GetChSyncOut(CH1), 11);
    Key(KeyF6);  // restores the option of the opening
    EXPECT_EQ(GetChSyncOut(CH1), 8);
    EXPECT_FALSE(IsInputing(&gUI));

    SetChSyncOut(CH1, 3);
    Key(KeyOK);
    Key(KeyF2);
    EXPECT_EQ(GetChSyncOut(CH1), 8);
    Key(KeyRight);  // refused again
    EXPECT_EQ(GetChSyncOut(CH1), 8);
    Key(KeyLeft);
    EXPECT_EQ(GetChSyncOut(CH1), 3);
    Key(KeyF1);  // -2: refused
    EXPECT_EQ(GetChSyncOut(CH1), 3);
    Key(KeyF5);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetChSyncOut(CH1), 3);
}
