// Settings record: defaults read back by an independent decoder, the image
// checks, takeover, tracking binding, channel copy and reset rules.
#include "App/ParamAccess.h"
#include "FPGA/FpgaAccess.h"
#include "FPGA/FpgaRegMap.h"
#include "App/SysParam.h"
#include "App/SysParamSave.h"
#include "SimFixture.h"
#include "platform/sim/SimFpga.h"
#include "platform/TimeUtil.h"

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Stamps the live record's head first and then copies its 1520 bytes, so the image carries a
// matching mark and check. The stamping changes SysRunParam itself, which lets later whole-record
// comparisons include the head. Most tests take an image from here, edit it, restamp it if a
// checked byte changed, and hand it to CheckRunParm.
std::vector<uint8_t> Image()
{
    std::vector<uint8_t> img(1520);
    MakeRunParmHead(&SysRunParam);
    std::memcpy(img.data(), &SysRunParam, 1520);
    return img;
}

// Builds the value from single bytes, lowest first, so the result does not depend on the host's
// byte order or alignment. The cast on the top byte keeps a value of 0x80 or more from being
// shifted into the sign bit of an int. The caller must leave four bytes from off.
uint32_t U32(const std::vector<uint8_t>& b, size_t off)
{
    return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | static_cast<uint32_t>(b[off + 3]) << 24;
}

// Starts at the highest byte, so the byte at off ends up lowest. Six zero bytes followed by F0 3F
// give 0x3FF0000000000000, which memcpy turns into 1.0 without an aliasing cast.
double F64At(const std::vector<uint8_t>& b, size_t off)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | b[off + i];
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

float F32At(const std::vector<uint8_t>& b, size_t off)
{
    uint32_t v = U32(b, off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Works out the check with zlib instead of the code under test. It covers the bytes at even
// offsets from 8 to 1518, 756 in all. The mark and the check itself lie before offset 8 and are
// left out, and odd offsets do not count.
uint32_t ZlibEcc(const std::vector<uint8_t>& img)
{
    std::vector<uint8_t> even;
    for (size_t i = 8; i < 1520; i += 2)
        even.push_back(img[i]);
    return static_cast<uint32_t>(crc32(0, even.data(), static_cast<uInt>(even.size())));
}

// Restamps an image after an edit.
void Stamp(std::vector<uint8_t>& img)
{
    // The sum starts at offset 8, so writing it to bytes 4 to 7 does not change it. The low byte
    // goes first: 0x11223344 is stored as 44 33 22 11.
    uint32_t ecc = ZlibEcc(img);
    for (int i = 0; i < 4; ++i)
        img[4 + i] = static_cast<uint8_t>(ecc >> (8 * i));
}

using SysParamTest = SimFixture;

}  // namespace

TEST_F(SysParamTest, DefaultImageDecodes)
{
    const std::vector<uint8_t> img = Image();
    // The mark is 0x89ABCDEF with its low byte first.
    EXPECT_EQ(img[0], 0xEF);
    EXPECT_EQ(img[1], 0xCD);
    EXPECT_EQ(img[2], 0xAB);
    EXPECT_EQ(img[3], 0x89);
    EXPECT_EQ(U32(img, 4), ZlibEcc(img));
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(&img[8])), 20u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&img[1387]), KRV_DEFAULT_SN);
    for (int ch = 0; ch < 2; ++ch) {
        // The channel records are 656 bytes each and start at 32 and 688, so the common settings
        // begin at 1344. The offsets added to c below count from the start of a channel's record.
        const size_t c = 32 + 656 * ch;
        EXPECT_EQ(F64At(img, c + 16), 1e6) << "Load";
        EXPECT_EQ(img[c + 26], 1) << "AmpUnit";
        EXPECT_EQ(img[c + 27], 1) << "OffsetUnit";
        EXPECT_EQ(F64At(img, c + 40), 1000.0) << "Frequency";
        EXPECT_EQ(F64At(img, c + 48), 0.001) << "Period";
        EXPECT_EQ(F64At(img, c + 72), 1e-6) << "Fall";
        EXPECT_EQ(F64At(img, c + 96), 0.1) << "Vpp";
        // The level in dBm from Vrms and load: 0.1 Vpp is about 0.03536 Vrms, which into 1e6 ohm
        // is 1.25e-9 W, or about -59.03 dBm. The tolerance allows for a different order of
        // rounding.
        EXPECT_NEAR(F64At(img, c + 104), 10 * std::log10(std::pow(0.1 / (2 * std::sqrt(2.0)), 2) / 1e6 / 0.001), 1e-12);
        EXPECT_NEAR(F64At(img, c + 112), 0.1 / (2 * std::sqrt(2.0)), 1e-15) << "Vrms";
        EXPECT_EQ(F64At(img, c + 128), 0.05) << "High";
        EXPECT_EQ(F64At(img, c + 136), -0.05) << "Low";
        EXPECT_EQ(F64At(img, c + 152), 0.0005) << "PulseWidth";
        EXPECT_EQ(F64At(img, c + 192), 2000.0) << "SwpEndFre";
        EXPECT_EQ(F64At(img, c + 256), 2e6) << "ModHopFre";
        EXPECT_EQ(U32(img, c + 312), 1u) << "BurstCycles";
        EXPECT_EQ(U32(img, c + 324), 2u) << "HmncOrder";
        EXPECT_EQ(U32(img, c + 328), 0x4000u) << "HmncUser";
        // Entry 0 is 0.1 / 2 = 0.05 and entry 14 is 0.1 / 16 = 0.00625. The expected value is
        // rounded to float because the record stores floats.
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(F32At(img, c + 336 + 4 * i), static_cast<float>(0.1 / (i + 2)));
        EXPECT_EQ(F64At(img, c + 480), 3.141592653589793);
        EXPECT_STREQ(reinterpret_cast<const char*>(&img[c + 490]), "sin(x)");
        EXPECT_EQ(F64At(img, c + 640), 270.0) << "Phase4";
    }
    EXPECT_EQ(img[1347], 1) << "Beep";
    EXPECT_EQ(img[1351], 4) << "BackLight";
    EXPECT_EQ(F32At(img, 1360), 1.0f);
    EXPECT_EQ(F32At(img, 1372), 0.0f);
    // The tail includes the IP text at 1452, so a default record has no address.
    for (size_t i = 1451; i < 1520; ++i)
        EXPECT_EQ(img[i], 0) << i;
}

TEST_F(SysParamTest, RefusedImagesChangeNothing)
{
    SysRunParam.CHData[0].Frequency = 1234;
    const std::vector<uint8_t> live = Image();
    std::vector<uint8_t> good = live;
    // Offset 32 + 40 is the lowest byte of channel 1's frequency. The change is tiny, but the
    // exact comparison at the end still tells it from 1234.
    good[32 + 40] ^= 0x10;  // another frequency
    Stamp(good);

    std::vector<uint8_t> badMark = good;
    badMark[0] = 0xEE;
    // The mark is outside the checked range, so the check stays right and the mark is the one
    // thing wrong with this image.
    Stamp(badMark);
    std::vector<uint8_t> badEcc = good;
    badEcc[4] ^= 1;
    std::vector<uint8_t> longer = good;
    // The extra byte really exists, so a reader that trusts the size of 1521 stays inside the
    // vector.
    longer.push_back(0);

    struct Case { const char* name; const std::vector<uint8_t>* img; int size; };
    const Case cases[] = {
        {"1519 bytes", &good, 1519},
        {"1521 bytes", &longer, 1521},
        {"bad MARK", &badMark, 1520},
        {"bad ECC", &badEcc, 1520},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckRunParm(c.img->data(), c.size), 0) << c.name;
        // Compares the whole record, head included, so a refusal after a partial copy would show.
        EXPECT_EQ(std::memcmp(&SysRunParam, live.data(), 1520), 0) << c.name;
    }
    // The unspoiled image is accepted, which shows that the refusals above came from the one
    // defect in each.
    EXPECT_EQ(CheckRunParm(good.data(), 1520), 1);
    EXPECT_NE(SysRunParam.CHData[0].Frequency, 1234);
}

TEST_F(SysParamTest, OddOffsetChangeStillPasses)
{
    // There is no restamp after the edit: offset 1453 is odd, so the stored check still matches.
    std::vector<uint8_t> img = Image();
    img[1453] = '9';  // second byte of IP: not covered by the check
    EXPECT_EQ(CheckRunParm(img.data(), 1520), 1);
    EXPECT_EQ(SysRunParam.IP[1], '9');
}

TEST_F(SysParamTest, TakeoverBindsTrackingOnlyWithCoupling)
{
    SysRunParam.CHData[0].Frequency = 111;
    SysRunParam.CHData[1].Frequency = 222;
    SysRunParam.ChFollow = 1;
    SysRunParam.CouplingOnOff = 0;
    // With ChFollow set but coupling off, channel 2 must keep reading its own 222.
    std::vector<uint8_t> img = Image();
    ASSERT_EQ(CheckRunParm(img.data(), 1520), 1);
    EXPECT_EQ(GetChFrequency(CH2), 222);

    SysRunParam.CouplingOnOff = 1;
    // The image has to be taken again, since the earlier one still has coupling off.
    img = Image();
    ASSERT_EQ(CheckRunParm(img.data(), 1520), 1);
    EXPECT_EQ(GetChFrequency(CH2), 111);
    // While bound, channel 2 reads and writes channel 1's record: 333 lands in CHData[0], and
    // CHData[1] keeps its 222 for when tracking ends.
    SetChFrequency(CH2, 333);
    EXPECT_EQ(SysRunParam.CHData[0].Frequency, 333);
    EXPECT_EQ(SysRunParam.CHData[1].Frequency, 222);
}

TEST_F(SysParamTest, ImagesFromOutsideAreSanitized)
{
    std::vector<uint8_t> img = Image();
    // Lays the record's type over the image bytes so that fields can be edited by name without
    // touching the live record.
    Sys_Param* p = reinterpret_cast<Sys_Param*>(img.data());
    // Fills the whole array and leaves no terminator; the load has to put one in the last byte.
    std::memset(p->CHData[0].ExpStr, 'x', sizeof p->CHData[0].ExpStr);
    std::memset(p->MAC, 'A', sizeof p->MAC);
    p->CHData[0].WorkMode = 200;
    p->CHData[1].BaseWave = 77;
    p->Language = 9;
    p->BackLight = 99;
    std::strcpy(p->IP, "1.2.3.4;reboot");
    std::strcpy(p->SN, "12$(rm -rf x)");
    std::strcpy(p->Gateway, "10.0.0.1");
    // Without a new check the image would be refused outright and the field rules below would
    // never be reached.
    Stamp(img);
    ASSERT_EQ(CheckRunParm(img.data(), 1520), 1);
    EXPECT_EQ(SysRunParam.CHData[0].ExpStr[127], '\0');
    EXPECT_EQ(SysRunParam.MAC[17], '\0');
    // The replacement differs by field: a BackLight of 99 comes down to 5, but a Language of 9
    // goes to 0 and not to the nearest valid value.
    EXPECT_EQ(SysRunParam.CHData[0].WorkMode, WM_Burst);
    EXPECT_EQ(SysRunParam.CHData[1].BaseWave, BASE_DC);
    EXPECT_EQ(SysRunParam.Language, 0);
    EXPECT_EQ(SysRunParam.BackLight, 5);
    // An unacceptable IP becomes empty and an unacceptable SN becomes the default. The well-formed
    // gateway stays, so one bad string does not clear the others.
    EXPECT_STREQ(SysRunParam.IP, "");
    EXPECT_STREQ(SysRunParam.SN, KRV_DEFAULT_SN);
    EXPECT_STREQ(SysRunParam.Gateway, "10.0.0.1");
}

// Numbers an image carries: each unsound one (not finite, outside what any
// instrument can hold, a negative load) takes its default; the record's
// own defaults pass unchanged.
TEST_F(SysParamTest, ImagesTakeOnlySoundNumbersAndExpressions)
{
    std::vector<uint8_t> img = Image();
    // Copied after Image() has stamped the head, so the comparison below can cover the whole
    // record.
    const Sys_Param defaults = SysRunParam;
    ASSERT_EQ(CheckRunParm(img.data(), 1520), 1);
    EXPECT_EQ(std::memcmp(&SysRunParam, &defaults, sizeof defaults), 0);

    const double nan = std::nan(""), inf = HUGE_VAL;
    // The member pointer lets one loop test any double field of a channel. Zero is refused for the
    // load, where it would be a divisor in the power calculation.
    const struct {
        const char* what;
        double AnalogChannel::*field;
        double bad, def;
    } cases[] = {
        {"NaN frequency", &AnalogChannel::Frequency, nan, 1000},
        {"infinite frequency", &AnalogChannel::Frequency, inf, 1000},
        {"negative frequency", &AnalogChannel::Frequency, -5, 1000},
        {"NaN amplitude", &AnalogChannel::Vpp, nan, 0.1},
        {"infinite Vrms", &AnalogChannel::Vrms, -inf, defaults.CHData[0].Vrms},
        {"NaN offset", &AnalogChannel::Offset, nan, 0},
        {"NaN load", &AnalogChannel::Load, nan, 1e6},
        {"negative load", &AnalogChannel::Load, -50, 1e6},
        {"zero load", &AnalogChannel::Load, 0, 1e6},
        {"NaN duty", &AnalogChannel::Duty, nan, 50},
        {"phase of 1e300", &AnalogChannel::Phase, 1e300, 0},
        {"NaN sweep time", &AnalogChannel::SwpTime, nan, 1},
        {"negative burst period", &AnalogChannel::BurstPeriod, -1, 0.001},
        {"NaN QAM map", &AnalogChannel::QAMMap, nan, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SysRunParam = defaults;
        SysRunParam.CHData[1].*c.field = c.bad;
        // Each round also spoils an array element and a setting outside the channels, both floats,
        // so the check is not limited to the channels' doubles.
        SysRunParam.CHData[1].HmncSnAmp[3] = static_cast<float>(nan);
        SysRunParam.CouplingRateFreq = static_cast<float>(inf);
        img = Image();
        // Puts the live record back to its defaults, so the bad numbers can arrive through the
        // image alone.
        SysRunParam = defaults;
        ASSERT_EQ(CheckRunParm(img.data(), 1520), 1);
        // NaN compares unequal to everything, so this also fails if a NaN got through.
        EXPECT_EQ(SysRunParam.CHData[1].*c.field, c.def);
        EXPECT_EQ(SysRunParam.CHData[1].HmncSnAmp[3], defaults.CHData[1].HmncSnAmp[3]);
        EXPECT_EQ(SysRunParam.CouplingRateFreq, 1.0f);
    }
    // Expressions: the alphabet and the Exp page's check, evaluable over the
    // record's interval (0 .. pi), nothing behind the end.
    const struct {
        // ln(x) is refused because it is infinite at x = 0, the start of the interval, and
        // sqrt(x-4) because it has no real value anywhere from 0 to pi. 1/(x-1)+ln(x+1) is taken
        // despite its pole at x = 1, so a single point without a value inside the interval does
        // not rule a text out.
        const char* text;
        const char* taken;
    } exps[] = {
        {"cos(x)+2*x", "cos(x)+2*x"},
        {"sin(x)\nabcdef0123", "sin(x)"},
        {"sin(x", "sin(x)"},
        {"SIN(x)", "sin(x)"},
        {"x;reboot", "sin(x)"},
        {"", "sin(x)"},
        {"ln(x)", "sin(x)"},
        {"1/(x-1)+ln(x+1)", "1/(x-1)+ln(x+1)"},
        {"sqrt(x-4)", "sin(x)"},
    };
    for (const auto& e : exps) {
        SCOPED_TRACE(e.text);
        SysRunParam = defaults;
        std::memset(SysRunParam.CHData[0].ExpStr, 0, sizeof SysRunParam.CHData[0].ExpStr);
        std::strcpy(SysRunParam.CHData[0].ExpStr, e.text);
        // Sits behind the terminator, where string functions do not see it; the loop below checks
        // that the load wiped it.
        std::strcpy(SysRunParam.CHData[0].ExpStr + 100, "hidden");
        img = Image();
        ASSERT_EQ(CheckRunParm(img.data(), 1520), 1);
        EXPECT_STREQ(SysRunParam.CHData[0].ExpStr, e.taken);
        for (size_t k = std::strlen(e.taken); k < sizeof SysRunParam.CHData[0].ExpStr; ++k)
            ASSERT_EQ(SysRunParam.CHData[0].ExpStr[k], '\0') << k;
    }
}

TEST_F(SysParamTest, ResetKeepsLanOnlyWhenAsked)
{
    SysRunParam.DHCP = 1;
    std::strcpy(SysRunParam.IP, "192.168.1.5");
    std::strcpy(SysRunParam.MAC, "00:11:22:33:44:55");
    SysRunParam.Language = 2;
    SysRunParam.CHData[0].Frequency = 5;
    // With 1, the network settings and the language survive while the channel goes back to 1000
    // Hz. With 0, further down, they are cleared too.
    SysParamInit(1);
    EXPECT_EQ(SysRunParam.DHCP, 1);
    EXPECT_STREQ(SysRunParam.IP, "192.168.1.5");
    EXPECT_STREQ(SysRunParam.MAC, "00:11:22:33:44:55");
    EXPECT_EQ(SysRunParam.Language, 2);
    EXPECT_EQ(SysRunParam.CHData[0].Frequency, 1000);

    SysRunParam.Language = 3;
    std::strcpy(SysRunParam.SN, "AB-12");
    SysParamInit(0);
    EXPECT_EQ(SysRunParam.DHCP, 0);
    EXPECT_STREQ(SysRunParam.IP, "");
    EXPECT_EQ(SysRunParam.Language, 0);
    EXPECT_STREQ(SysRunParam.SN, "AB-12");  // only the first reset sets the default
}

TEST_F(SysParamTest, ResetCreatesDirectoriesAndSchedulesSave)
{
    // Has to run before the resets, so that the later save works against a known copy of the
    // stored part.
    ASSERT_EQ(LoadRunParm(), 0);  // as at start-up: the blank part, now mirrored
    struct Case { const char* name; bool appData; };
    const Case cases[] = {{"both missing", false}, {"only /MyTemp missing", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(HostPath("/MyTemp"));
        // In the second case /AppData is still there from the first, so an existing folder must
        // not stop the other from being made.
        if (!c.appData)
            std::filesystem::remove_all(HostPath("/AppData"));
        // Confirms the removal, as the check after the reset would otherwise prove nothing.
        ASSERT_NE(access(HostPath("/MyTemp").c_str(), F_OK), 0);
        // Clears pending save flags, so what is due afterwards comes from the reset.
        SetUpdateSysParamFlagTimer(0, GetTimems());
        SysParamInit(0);
        EXPECT_EQ(access(HostPath("/AppData").c_str(), F_OK), 0);
        EXPECT_EQ(access(HostPath("/MyTemp").c_str(), F_OK), 0);
        // The whole record is due at the next save pass, not before it is due.
        EXPECT_EQ(IsUpdateSysParam(GetTimems()), 0u);
        // All 32 flag bits are set, which stands for the whole record. The later time is passed in
        // as an argument; the clock itself moves after the loop.
        EXPECT_EQ(IsUpdateSysParam(GetTimems() + 2000), 0xFFFFFFFFu);
    }
    SimClockAdvance(2000);
    AutoSaveRunParmFile();
    std::ifstream in(HostPath(EEPROM_PATH), std::ios::binary);
    std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), {});
    // Keeps the comparison from reading past the end of a short file.
    ASSERT_GE(saved.size(), 1520u);
    EXPECT_EQ(std::memcmp(saved.data(), &SysRunParam, 1520), 0);
    // Once saved, no flag may remain, or the same record would be written again.
    EXPECT_EQ(IsUpdateSysParam(GetTimems() + 2000), 0u);
}

TEST_F(SysParamTest, ReleasingTrackingRebuildsChannel2Once)
{
    // The rebuild loads channel 2's base wave memory.
    SimFpgaReset();
    initregstr();
    InitFpga();
    // Counts the base wave loads for channel 2, whose selector is one above channel 1's. The
    // comparison adds 1 for each matching block.
    auto ch2BaseLoads = [] {
        int n = 0;
        for (const SimFpgaBlock& b : SimFpgaBlocks())
            n += b.sel == eFWR_B_WAVE + 1;
        return n;
    };
    SetChannelFollow(1);
    EXPECT_EQ(pCHData[CH2], &SysRunParam.CHData[0]);
    // Taken after tracking is on, so loads made by the start-up or by the binding do not count as
    // the rebuild.
    const int before = ch2BaseLoads();
    SetChannelFollow(0);
    EXPECT_EQ(pCHData[CH2], &SysRunParam.CHData[1]);
    const int afterRelease = ch2BaseLoads();
    EXPECT_GT(afterRelease, before);
    SetChannelFollow(0);
    EXPECT_EQ(ch2BaseLoads(), afterRelease) << "released once, rebuilt once";

    // A reset while tracking releases the binding on a record that already
    // holds the defaults.
    SetChannelFollow(1);
    SysParamInit(0);
    // Resetting the values alone would not do: channel 2's pointer must also go back to its own
    // record, or its later edits would land in channel 1.
    EXPECT_EQ(pCHData[CH2], &SysRunParam.CHData[1]);
    EXPECT_EQ(SysRunParam.CHData[1].Frequency, 1000);
}

TEST_F(SysParamTest, ChannelCopyTakesEveryByte)
{
    // Run-time state such as the update flag and the output switch is copied along with the
    // settings.
    SysRunParam.CHData[0].UpdateFlag = 3;
    SysRunParam.CHData[0].OnOff = 1;
    SysRunParam.CHData[0].Frequency = 42;
    SysParamChCopy(CH1);
    EXPECT_EQ(std::memcmp(&SysRunParam.CHData[0], &SysRunParam.CHData[1], sizeof(AnalogChannel)), 0);
    SysRunParam.CHData[1].Frequency = 7;
    // CH1 copies channel 1 onto channel 2; the 5 here goes the other way, so channel 1 takes the
    // 7.
    SysParamChCopy(5);  // any other value copies channel 2
    EXPECT_EQ(SysRunParam.CHData[0].Frequency, 7);
}
