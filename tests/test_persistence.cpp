// Settings persistence: debounced EEPROM save of changed bytes only,
// retry of a missing node, settings files and identity strings.
#include "App/ParamAccess.h"
#include "App/SysParamSave.h"
#include "SimFixture.h"
#include "StdoutCapture.h"
#include "platform/BoardFs.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

class PersistenceTest : public SimFixture {
protected:
    std::vector<uint8_t> Eeprom()
    {
        std::ifstream in(HostPath(EEPROM_PATH), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void PokeEeprom(size_t off, uint8_t v)
    {
        std::fstream f(HostPath(EEPROM_PATH), std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(off));
        f.put(static_cast<char>(v));
    }
};

}  // namespace

TEST_F(PersistenceTest, DebouncedSaveWritesOnlyChangedBytes)
{
    // Start-up: a blank EEPROM is refused, the first due pass writes the record.
    EXPECT_EQ(LoadRunParm(), 0);
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0xFFFFFFFFu);
    SetUpdateSysParamTime(0);
    AutoSaveRunParmFile();
    std::vector<uint8_t> saved = Eeprom();
    ASSERT_EQ(std::memcmp(saved.data(), &SysRunParam, 1520), 0);

    // A byte outside any change differs in the part but not in the mirror: a
    // save that wrote unchanged bytes would repair it.
    PokeEeprom(1000, 0x5A);

    SetChFrequency(CH1, 2000);                  // t = 0
    SimClockAdvance(1500);
    SetChDuty(CH1, 30);                          // t = 1500
    SimClockAdvance(1999);
    AutoSaveRunParmFile();                       // t = 3499: not due
    EXPECT_EQ(std::memcmp(Eeprom().data(), saved.data(), 1000), 0);
    SimClockAdvance(1);
    AutoSaveRunParmFile();                       // t = 3500: due
    std::vector<uint8_t> now = Eeprom();
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u);
    for (size_t i = 0; i < 1520; ++i) {
        const bool inFreq = i >= 32 + 40 && i < 32 + 48;
        const bool inDuty = i >= 32 + 144 && i < 32 + 152;
        const bool inEcc = i >= 4 && i < 8;
        const bool inFlag = i >= 32 && i < 36;  // UpdateFlag
        if (i == 1000) {
            EXPECT_EQ(now[i], 0x5A);
        } else if (!inFreq && !inDuty && !inEcc && !inFlag) {
            EXPECT_EQ(now[i], saved[i]) << "byte " << i;
        }
    }
    EXPECT_EQ(std::memcmp(now.data() + 32 + 40, &SysRunParam.CHData[0].Frequency, 8), 0);
    EXPECT_EQ(std::memcmp(now.data() + 4, &SysRunParam.ECC, 4), 0);

    // An equal value marks nothing.
    SetChFrequency(CH1, 2000);
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u);
}

TEST_F(PersistenceTest, FailedSaveIsTriedAgainAtTheNextChange)
{
    ASSERT_EQ(std::remove(HostPath(EEPROM_PATH).c_str()), 0);
    EXPECT_EQ(LoadRunParm(), 0);
    SetChVpp(CH1, 1.5);
    SimClockAdvance(2000);
    StdoutCapture captured;
    AutoSaveRunParmFile();
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u) << "a failed save clears the state";
    // Nothing more is tried until the next change.
    SimShellJournalClear();
    SimClockAdvance(2000);
    AutoSaveRunParmFile();
    SimClockAdvance(2000);
    AutoSaveRunParmFile();
    EXPECT_TRUE(SimShellJournal().empty());
    const std::string out = captured.Take();
    EXPECT_NE(out.find("open"), std::string::npos);
    EXPECT_EQ(out.find("open"), out.rfind("open")) << "one error line: " << out;

    // The node is back: the next change saves the earlier one with it.
    std::ofstream(HostPath(EEPROM_PATH), std::ios::binary) << std::string(1520, '\0');
    SetChFrequency(CH1, 2500);
    SimClockAdvance(2000);
    AutoSaveRunParmFile();
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u);
    std::ifstream in(HostPath(EEPROM_PATH), std::ios::binary);
    std::vector<uint8_t> e((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(e.size(), 1520u);
    EXPECT_EQ(std::memcmp(e.data(), &SysRunParam, 1520), 0);

    // The next start takes the saved copy.
    SysParamInit(0);
    EXPECT_EQ(GetChVpp(CH1), 0.1);
    EXPECT_EQ(LoadRunParm(), 1);
    EXPECT_EQ(GetChVpp(CH1), 1.5);
}

TEST_F(PersistenceTest, MarksOnlyInsideTheRecord)
{
    SetUpdateSysParamFlag(0);
    SetUpdataSysEEPROM(reinterpret_cast<uint8_t*>(&SysRunParam) + 1520, 1);
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u);
    SetUpdataSysEEPROM(&SysInfo, 1);
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u);
    SetUpdataSysEEPROM(reinterpret_cast<uint8_t*>(&SysRunParam) + 1519, 1);
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 1u);
}

TEST_F(PersistenceTest, SettingsFilesRoundTripAndRefuse)
{
    SetChFrequency(CH2, 12345);
    ASSERT_EQ(SaveRunParmFile("/AppData/Config000.qdf"), 1);
    SysParamInit(0);
    EXPECT_EQ(GetChFrequency(CH2), 1000);
    ASSERT_EQ(LoadRunParmFile("/AppData/Config000.qdf"), 1);
    EXPECT_EQ(GetChFrequency(CH2), 12345);

    // Wrong marker, short file, missing file: refused, record unchanged.
    std::vector<uint8_t> img(1520);
    std::memcpy(img.data(), &SysRunParam, 1520);
    img[0] = 0;
    std::ofstream(HostPath("/AppData/bad.qdf"), std::ios::binary)
        .write(reinterpret_cast<char*>(img.data()), 1520);
    std::ofstream(HostPath("/AppData/short.qdf"), std::ios::binary)
        .write(reinterpret_cast<char*>(img.data()), 100);
    SetChFrequency(CH2, 5);
    EXPECT_EQ(LoadRunParmFile("/AppData/bad.qdf"), 0);
    EXPECT_EQ(LoadRunParmFile("/AppData/short.qdf"), 0);
    EXPECT_EQ(LoadRunParmFile("/AppData/none.qdf"), 0);
    EXPECT_EQ(GetChFrequency(CH2), 5);
    EXPECT_EQ(SaveRunParmFile("/nodir/x.qdf"), 0);
}

TEST_F(PersistenceTest, IdentityStrings)
{
    {
        std::ofstream f(HostPath("/home/SYSINFO"), std::ios::binary);
        f << "\xEF\xBB\xBFKRV5020A\r\nwhatever\n" << std::string(40, 'H') << "\n";
    }
    LoadSysInfo();
    EXPECT_STREQ(SysInfo.Model, "KRV5020A");
    EXPECT_STREQ(SysInfo.Software, "V2.01.10");
    EXPECT_EQ(std::string(SysInfo.Hardware), std::string(31, 'H'));
    EXPECT_STREQ(SysInfo.Http, "");
    EXPECT_STREQ(SysInfo.EN, "");

    std::remove(HostPath("/home/SYSINFO").c_str());
    std::memset(&SysInfo, 'z', sizeof SysInfo);
    LoadSysInfo();
    EXPECT_STREQ(SysInfo.Software, "V2.01.10");
}

TEST_F(PersistenceTest, SeededBoardHasIdentity)
{
    // The seed's /home/SYSINFO, line by line; Software is always the
    // firmware's own version.
    LoadSysInfo();
    EXPECT_STREQ(SysInfo.Model, "KRV5020A");
    EXPECT_STREQ(SysInfo.Software, "V2.01.10");
    EXPECT_STREQ(SysInfo.Hardware, "HV1.0");
    EXPECT_STREQ(SysInfo.Http, "www.krv-instruments.example");
    EXPECT_STREQ(SysInfo.EN, "KRV5020A-EN");
}
