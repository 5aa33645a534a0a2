// Unit rows and amplitude/level conversions.
#include "App/ParamAccess.h"
#include "App/Units.h"
#include "ParamStruct/NumCore.h"
#include "SimFixture.h"

// Checks how a value picks its row in a unit table, how amplitudes convert between peak-to-peak,
// RMS, dBm and high/low levels, and how numbers are rounded to a decimal place. Row lookup takes
// two steps: GetUintStruct delivers the table and its length, which GetUint then searches. The
// conversions run on the simulation fixture because the ratio for arbitrary waves is read from the
// channel's data.
TEST(Units, RowForValue)
{
    struct { int type; double value; int row; } cases[] = {
        {UintFre, 1500, 3}, {UintFre, 0.0005, 0}, {UintFre, -2e6, 4}, {UintFre, 0, 0},
        {UintAmpVrms, 0.5, 2}, {UintAmpVrms, 2, 3}, {UintAmpVDbm, -30, 4}, {UintAmpVDbm, 5, 4},
        {UintAmpVpp, 0.5, 0}, {UintAmpVpp, 3, 1}, {UintOhm, 50, 3}, {UintOhm, 1e6, 4},
        {UintPeriod, 2e-6, 1}, {UintNumBIN, 2048, 1},
    };
    for (auto& c : cases) {
        const UnitStruct* u = nullptr;
        int n = 0;
        ASSERT_EQ(GetUintStruct(&u, &n, c.type), 1);
        EXPECT_EQ(GetUint(u, n, c.value, c.type), c.row) << c.type << " " << c.value;
    }
    const UnitStruct* u = nullptr;
    int n = 0;
    ASSERT_EQ(GetUintStruct(&u, &n, UintVpp), 1);
    EXPECT_EQ(GetUint(u, n, 0.001, UintVpp), 1);  // a type the rows do not carry
    EXPECT_EQ(GetUintStruct(&u, &n, UintDefault), 0);
    // With one row or none there is nothing to choose, so the result is row 0.
    EXPECT_EQ(GetUint(u, 1, 5, UintFre), 0);
    EXPECT_EQ(GetUint(u, 0, 5, UintFre), 0);
}

using UnitsTest = SimFixture;

TEST_F(UnitsTest, AmplitudeForms)
{
    EXPECT_NEAR(VppToVrms(CH1, BASE_Sine, 1), 0.353553, 1e-6);
    // 1 Vpp is 0.35355 Vrms; squared over 50 ohms that is 2.5 mW, or 3.979 dBm.
    EXPECT_NEAR(VppToDbm(CH1, BASE_Sine, 1, 50), 3.979, 1e-3);
    EXPECT_NEAR(VppToDbm(CH1, BASE_Sine, 1, 1e6), -39.03, 1e-2);
    // Zero volts has no logarithm, so 0 is returned instead of minus infinity.
    EXPECT_EQ(VrmsToDbm(CH1, BASE_Sine, 0, 50), 0);
    EXPECT_NEAR(DbmToVpp(CH1, BASE_Sine, VppToDbm(CH1, BASE_Sine, 2.5, 50), 50), 2.5, 1e-12);
    EXPECT_NEAR(VppToVrms(CH1, BASE_Ramp, 1), 0.288675, 1e-6);
    EXPECT_EQ(VppToVrmsRatio(CH1, BASE_Square), 0.5);  // ratio never computed
    SysRunParam.CHData[1].ArbVrmsRatio = 1.2;
    EXPECT_DOUBLE_EQ(VppToVrmsRatio(CH2, BASE_Arb), 0.6);
    EXPECT_EQ(AmpDcOffsetToHigh(2, -1), 0);
    EXPECT_EQ(AmpDcOffsetToLow(2, -1), -2);
    EXPECT_EQ(HighLowToVpp(0, -2), 2);
    EXPECT_EQ(HighLowToOffset(0, -2), -1);
}

TEST(NumCore, Rounding)
{
    EXPECT_NEAR(rounding(0.00123456789, 1e-7), 0.0012346, 1e-15);
    EXPECT_EQ(rounding(2.5, 1), 3);
    EXPECT_EQ(rounding(-2.5, 1), -2);  // an exact negative half goes toward zero
    EXPECT_EQ(rounding(-2.6, 1), -3);
    EXPECT_EQ(roundingBit(1234.5678, -2), 1234.57);
    EXPECT_EQ(roundingBit(-1234.5678, -2), -1234.57);
    // The second argument is a power of ten, so 2 rounds to hundreds. Halves go away from zero on
    // both sides, unlike rounding() above.
    EXPECT_EQ(roundingBit(1250, 2), 1300);
    EXPECT_EQ(roundingBit(-1250, 2), -1300);
    EXPECT_EQ(roundingBit(0, 3), 0);
    EXPECT_EQ(roundingBit(1e300, -3), 1e300);
    EXPECT_EQ(GetMaxBit(1500), 3);
    EXPECT_EQ(GetMaxBit(-0.002), -3);
    EXPECT_EQ(GetMaxBit(0), 0);
    EXPECT_EQ(GetSi64Power10(-20), 1000000000000000000LL);
    EXPECT_EQ(POWER64(-3), 0.001);
    EXPECT_EQ(dvLimitRang(0, 10, 11), 10);
}
