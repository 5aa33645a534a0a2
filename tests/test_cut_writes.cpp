// Writes cut at each of their steps (the fault points of platform/FaultPoint.h)
// and the board started again through its start-up: the settings record is
// the old or the new one, never the defaults; every file the instrument
// writes is old, new or absent, and no temporary file is left. A single
// failed EEPROM byte write is retried.
#include "App/ParamAccess.h"
#include "App/Screenshot.h"
#include "App/SysParamSave.h"
#include "BaseWave/ArbFile.h"
#include "Hardware/Calibration.h"
#include "LCD/FrameBuffer.h"
#include "SimFixture.h"
#include "Utility/StorageMedia.h"
#include "common/Crc.h"
#include "platform/FaultPoint.h"
#include "platform/MediaFs.h"
#include "platform/Startup.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kDisk = "/media/sdb1/";
const size_t kRecord = sizeof(Sys_Param);
const size_t kCopyAt = 2048;
const char* const kCopyFile = "/AppData/SysParam.bak";  // the copy where the part has no room

class CutWriteTest : public SimFixture {
protected:
    // No shell line matters here (GPIO set-up, "sync"): all are refused at
    // once, and the many restarts take no sandbox start each.
    void SetUp() override
    {
        SimFixture::SetUp();
        SimShellSetSandboxProgram("/nonexistent/bwrap");
    }
    void TearDown() override
    {
        DIR_EXTERNAL[0] = '\0';
        SimShellSetSandboxProgram("");
        SimFixture::TearDown();
    }
    // The board powered off and on: every module at power-up, then the
    // program's start-up (record, identity, what cut writes left);
    // beforeStart runs in between (a fault armed for the start-up's writes).
    void Restart(const std::function<void()>& beforeStart = {})
    {
        BoardPowerUpReset();
        if (beforeStart)
            beforeStart();
        MainStartUp();
        UnInitFBO();
    }
    // The USB disk at kDisk taken into use, as the hot-plug watcher's entry
    // makes the UI loop take it.
    void AdoptDisk()
    {
        fs::create_directories(HostPath(kDisk));
        MarkMounted("/media/sdb1");
        std::snprintf(USBStoragList.DIR[0], sizeof USBStoragList.DIR[0], "/media/sdb1");
        USBStoragList.total = 1;
        USBStoragList.Time = 0;
        ASSERT_EQ(IsUdiskInserted(), 0);
    }
    Bytes Read(const std::string& boardPath) const
    {
        std::ifstream in(HostPath(boardPath), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const std::string& boardPath, const Bytes& b) const
    {
        std::ofstream(HostPath(boardPath), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    bool Exists(const std::string& boardPath) const { return fs::exists(fs::symlink_status(HostPath(boardPath))); }
    // Temporary files of the writer left in the board folder dir.
    std::vector<std::string> TempsIn(const std::string& dir) const
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(HostPath(dir), ec))
            if (IsMediumTempName(e.path().filename().c_str()))
                out.push_back(e.path().filename());
        return out;
    }
    void Due()
    {
        SimClockAdvance(2000);
        AutoSaveRunParmFile();
    }
    void Change(double freq, double vpp)
    {
        SetChFrequency(CH1, freq);
        SetChVpp(CH1, vpp);
    }
    // A blank part of `part` bytes, started and given its first save
    // (1111 Hz); the copy then lives in the part or in kCopyFile.
    void FirstSave(size_t part)
    {
        Write(EEPROM_PATH, Bytes(part, 0xFF));
        std::remove(HostPath(kCopyFile).c_str());
        Restart();
        Change(1111, 1.5);
        Due();
    }
    Bytes Record() const
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&SysRunParam);
        return Bytes(p, p + kRecord);
    }
    // The copy's image: in the part at kCopyAt, or in kCopyFile.
    Bytes CopyImage(bool inFile) const
    {
        const Bytes b = inFile ? Read(kCopyFile) : Read(EEPROM_PATH);
        const size_t at = inFile ? 0 : kCopyAt;
        return b.size() >= at + kRecord ? Bytes(b.begin() + at, b.begin() + at + kRecord) : Bytes();
    }
    // The live record with CH1 at freq, stamped.
    static Sys_Param Stamped(double freq)
    {
        Sys_Param image = SysRunParam;
        image.CHData[0].Frequency = freq;
        MakeRunParmHead(&image);
        return image;
    }
};

}  // namespace

// With the copy in the EEPROM (a 4096-byte part) and in a file of the board
// (a 2048-byte part, no room beyond the record): a save cut at each of its
// byte writes and file steps leaves the old or the new record for the next
// start; each is met, so both copies served.
TEST_F(CutWriteTest, SettingsRecordSurvivesASaveCutAtAnyWrite)
{
    const std::string eeprom = EEPROM_PATH;
    const std::string copyFile = kCopyFile;
    for (const size_t part : {size_t(4096), size_t(2048)}) {
        SCOPED_TRACE(part);
        FirstSave(part);
        const Bytes oldEeprom = Read(eeprom);
        const bool hasCopyFile = Exists(copyFile);
        EXPECT_EQ(hasCopyFile, part < kCopyAt + kRecord + 4);
        const Bytes oldCopyFile = Read(copyFile);
        bool sawOld = false, sawNew = false;
        for (const FaultSite site : {FaultSite::EepromWrite, FaultSite::FileStep}) {
            int n = 1;
            for (;; ++n) {
                SCOPED_TRACE(testing::Message() << (site == FaultSite::EepromWrite ? "byte write " : "file step ") << n);
                Write(eeprom, oldEeprom);
                if (hasCopyFile)
                    Write(copyFile, oldCopyFile);
                Restart();
                ASSERT_EQ(GetChFrequency(CH1), 1111);
                Change(2222, 2.5);
                FaultArm(site, FaultKind::Cut, n);
                Due();
                const bool cut = FaultCut();
                Restart();
                const double f = GetChFrequency(CH1), v = GetChVpp(CH1);
                const bool isOld = f == 1111 && v == 1.5, isNew = f == 2222 && v == 2.5;
                EXPECT_TRUE(isOld || isNew) << "came up with " << f << " Hz, " << v << " Vpp";
                if (!cut) {
                    EXPECT_TRUE(isNew) << "the save completed";
                    break;
                }
                sawOld |= isOld;
                sawNew |= isNew;
                EXPECT_TRUE(TempsIn("/AppData/").empty());
            }
            if (site == FaultSite::EepromWrite) {
                EXPECT_GE(n, 8) << "the frequency's, the amplitude's and the check value's bytes";
            }
        }
        EXPECT_TRUE(sawOld && sawNew);
        // The image at byte 0 is the record itself, byte for byte.
        const Bytes now = Read(eeprom);
        ASSERT_GE(now.size(), kRecord);
        EXPECT_EQ(Bytes(now.begin(), now.begin() + kRecord), Record());
    }
}

// A save left unfinished in the record at byte 0 (cut there, the board
// started again; or one byte write failed, the save still due) and a new
// change: a cut at any write from then on (the start-up's included) brings
// the board up with the unfinished save's settings, which its copy holds, or
// with the change being written: the unfinished one when the cut came
// before the change was saved (in the start-up), and never after a later cut
// than one that brought up the change. Both placements of the copy, every
// byte of the record.
TEST_F(CutWriteTest, SaveAfterAnUnfinishedOneSurvivesACutAtAnyWrite)
{
    const std::string eeprom = EEPROM_PATH;
    const std::string copyFile = kCopyFile;
    const struct {
        const char* what;
        FaultKind kind;
    } unfinished[] = {
        {"record cut, then a cut", FaultKind::Cut},
        {"record byte failed, a new change, then a cut", FaultKind::FailOnce},
    };
    for (const size_t part : {size_t(4096), size_t(2048)}) {
        SCOPED_TRACE(part);
        FirstSave(part);
        const Bytes firstEeprom = Read(eeprom);
        const bool hasCopyFile = Exists(copyFile);
        const Bytes firstCopyFile = Read(copyFile);
        auto startAgainAt2222 = [&](FaultKind kind, int nth) {
            Write(eeprom, firstEeprom);
            if (hasCopyFile)
                Write(copyFile, firstCopyFile);
            Restart();
            ASSERT_EQ(GetChFrequency(CH1), 1111);
            Change(2222, 2.5);
            FaultArm(FaultSite::EepromWrite, kind, nth);
            Due();
        };
        // The record's byte writes come last in an unhindered save: its
        // changed bytes, and its first byte twice (its mark taken while the
        // others change).
        startAgainAt2222(FaultKind::FailOnce, 0);
        const int writes = FaultPassed(FaultSite::EepromWrite);
        const Bytes saved = Read(eeprom);
        int recordWrites = 2;
        for (size_t i = 0; i < kRecord; ++i)
            recordWrites += saved[i] != firstEeprom[i];
        ASSERT_GE(recordWrites, 4);
        ASSERT_LE(recordWrites, writes);
        bool sawOld = false, sawNew = false;
        for (const auto& u : unfinished)
            for (int m = writes - recordWrites + 1; m <= writes; ++m)
                for (const FaultSite site : {FaultSite::EepromWrite, FaultSite::FileStep}) {
                    bool cameUpNew = false;
                    for (int n = 1;; ++n) {
                        SCOPED_TRACE(testing::Message()
                                     << u.what << ": record write " << m << ", then "
                                     << (site == FaultSite::EepromWrite ? "byte write " : "file step ") << n);
                        startAgainAt2222(u.kind, m);
                        auto armCut = [&] { FaultArm(site, FaultKind::Cut, n); };
                        bool cutAtStart = false;
                        if (u.kind == FaultKind::Cut) {
                            ASSERT_TRUE(FaultCut());
                            Restart(armCut);
                            ASSERT_EQ(GetChFrequency(CH1), 2222) << "the copy holds the save";
                            cutAtStart = FaultCut();
                            const Bytes started = Read(eeprom);
                            const Bytes copy =
                                hasCopyFile ? Read(copyFile) : Bytes(started.begin() + kCopyAt, started.end());
                            if (!cutAtStart) {
                                ASSERT_GE(copy.size(), kRecord);
                                EXPECT_TRUE(std::equal(copy.begin(), copy.begin() + kRecord, started.begin()))
                                    << "byte 0 made whole by the start-up";
                            }
                        } else {
                            ASSERT_NE(IsUpdateSysParam(0xFFFFFFFFu), 0u) << "still due";
                            armCut();
                        }
                        Change(3333, 3.5);
                        Due();
                        const bool cut = FaultCut();
                        Restart();
                        const double f = GetChFrequency(CH1), v = GetChVpp(CH1);
                        const bool isOld = f == 2222 && v == 2.5, isNew = f == 3333 && v == 3.5;
                        EXPECT_TRUE(isOld || isNew) << "came up with " << f << " Hz, " << v << " Vpp";
                        EXPECT_FALSE(cutAtStart && isNew) << "the change was not saved";
                        EXPECT_FALSE(cameUpNew && isOld) << "older than after an earlier cut";
                        cameUpNew |= isNew;
                        if (!cut) {
                            EXPECT_TRUE(isNew) << "the save completed";
                            break;
                        }
                        sawOld |= isOld;
                        sawNew |= isNew;
                    }
                }
        EXPECT_TRUE(sawOld && sawNew);
        // The image at byte 0 is the record itself, byte for byte.
        const Bytes now = Read(eeprom);
        ASSERT_GE(now.size(), kRecord);
        EXPECT_EQ(Bytes(now.begin(), now.begin() + kRecord), Record());
    }
}

// One byte write of a save fails (in the copy or in the record at byte 0):
// the save stays due, is done again 2000 ms later, and then both the record
// at byte 0 and its copy hold the byte.
TEST_F(CutWriteTest, FailedEepromByteWriteKeepsTheSavePendingAndIsRetried)
{
    Restart();
    Due();
    const Bytes before = Read(EEPROM_PATH);
    Change(3333, 3.5);
    FaultArm(FaultSite::EepromWrite, FaultKind::FailOnce, 0);
    Due();
    const int writes = FaultPassed(FaultSite::EepromWrite);
    ASSERT_GE(writes, 4);
    // The copy's first and last byte, the record's first and last.
    for (const int n : {1, writes / 2, writes / 2 + 1, writes}) {
        SCOPED_TRACE(n);
        Write(EEPROM_PATH, before);
        Restart();
        Change(3333, 3.5);
        FaultArm(FaultSite::EepromWrite, FaultKind::FailOnce, n);
        Due();
        EXPECT_NE(IsUpdateSysParam(0xFFFFFFFFu), 0u) << "still due";
        const Bytes failed = Read(EEPROM_PATH);
        const Bytes want = Record();
        EXPECT_FALSE(std::equal(want.begin(), want.end(), failed.begin()) &&
                     std::equal(want.begin(), want.end(), failed.begin() + kCopyAt))
            << "a byte is missing";
        SimClockAdvance(1999);
        AutoSaveRunParmFile();
        EXPECT_EQ(Read(EEPROM_PATH), failed) << "retried after the save delay, not at once";
        Due();
        EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u);
        const Bytes now = Read(EEPROM_PATH);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), now.begin()));
        EXPECT_TRUE(std::equal(want.begin(), want.end(), now.begin() + kCopyAt));
    }
}

// A part too small for the copy, whose copy file cannot be written: the
// stale copy goes and the record at byte 0 is saved all the same, so the
// next start takes the change.
TEST_F(CutWriteTest, CopyFileThatCannotBeWrittenDoesNotHoldTheSaveBack)
{
    Write(EEPROM_PATH, Bytes(2048, 0xFF));
    Restart();
    Change(1111, 1.5);
    Due();
    ASSERT_TRUE(Exists("/AppData/SysParam.bak"));
    Change(2222, 2.5);
    FaultArm(FaultSite::FileStep, FaultKind::FailOnce, 1);
    Due();
    EXPECT_EQ(IsUpdateSysParam(0xFFFFFFFFu), 0u);
    EXPECT_FALSE(Exists("/AppData/SysParam.bak"));
    Restart();
    EXPECT_EQ(GetChFrequency(CH1), 2222);
    Change(3333, 3.5);
    Due();
    EXPECT_TRUE(Exists("/AppData/SysParam.bak")) << "written again by the next save";
    Restart();
    EXPECT_EQ(GetChFrequency(CH1), 3333);
}

// Each kind of file the instrument writes, cut at each step of its write and
// the board started again (the disk taken into use again): the target holds
// its old content, the new, or is absent when it had none; no temporary
// file is left beside it. Every kind passes the whole-file writer's points
// (a writer in place would pass none).
TEST_F(CutWriteTest, EveryFileWrittenIsOldNewOrAbsentAfterACut)
{
    const Bytes oldBytes = {'o', 'l', 'd'};
    struct Kind {
        const char* what;
        std::string target;
        bool hasOld;
        std::function<void()> write;
    };
    auto shot = [] {
        std::snprintf(SysInfo.Model, sizeof SysInfo.Model, "KRV5020A");
        FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
        FrameBuffer.pDisp = IRGB_MEM_POOL_DISP;
        for (int i = 0; i < LCD_PIXELS; ++i)
            (&IRGB_MEM_POOL_DISP[0][0])[i] = static_cast<IRGB>(i * 2654435761u) & 0xFFFFFF;
        SaveScrn();
    };
    const Kind kinds[] = {
        {"screenshot", std::string(kDisk) + "KRV5020A_screen/screen000.bmp", false, shot},
        {"settings file on the disk", std::string(kDisk) + "Config000.qdf", false,
         [] { SaveRunParmFile("/media/sdb1/Config000.qdf", kDisk); }},
        {"settings file replaced", "/AppData/Config000.qdf", true,
         [] { SaveRunParmFile("/AppData/Config000.qdf"); }},
        {"calibration", "/AppData/LocalN.cal", true, [] {
             LoadCalData();
             CalTablBuff[CH1].DC_CAL[0].A = 0.5;
             SaveCalData();
         }},
        {"copy to the disk", std::string(kDisk) + "Sinc.bsv", true,
         [] { MediumCopyFile("/home/ArbWaveLib/", "/home/ArbWaveLib/Sinc.bsv", kDisk, "/media/sdb1/Sinc.bsv"); }},
        {"hexadecimal text", "/home/ArbWaveLib/Sinc.bsv.txt", true,
         [] { MakeTxtArbData("/home/ArbWaveLib/Sinc.bsv"); }},
        {"wave upload", "/home/ArbWaveTmp/k.bsv", true, [this] {
             const Bytes wave = Read("/home/ArbWaveLib/Sinc.bsv");
             RemoteLoadArbFile(CH1, "k.bsv", reinterpret_cast<const char*>(wave.data()), static_cast<long>(wave.size()), 0);
         }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        const std::string folder = k.target.substr(0, k.target.rfind('/') + 1);
        auto reset = [&] {
            fs::create_directories(HostPath(folder));
            if (k.hasOld && k.target != "/AppData/LocalN.cal")
                Write(k.target, oldBytes);
            else if (!k.hasOld)
                std::remove(HostPath(k.target).c_str());
        };
        const Bytes shipped = Read("/AppData/LocalN.cal");
        Restart();
        AdoptDisk();
        reset();
        const Bytes old = k.hasOld ? Read(k.target) : Bytes();
        k.write();
        const Bytes fresh = Read(k.target);
        ASSERT_FALSE(fresh.empty());
        ASSERT_NE(fresh, old);
        int n = 1;
        for (;; ++n) {
            SCOPED_TRACE(n);
            Write("/AppData/LocalN.cal", shipped);
            Restart();
            AdoptDisk();
            reset();
            FaultArm(FaultSite::FileStep, FaultKind::Cut, n);
            k.write();
            const bool cut = FaultCut();
            Restart();
            AdoptDisk();
            const Bytes now = Read(k.target);
            if (!cut) {
                EXPECT_EQ(now, fresh);
                break;
            }
            EXPECT_TRUE(Exists(k.target) == k.hasOld || now == fresh) << "made only whole";
            EXPECT_TRUE(now == old || now == fresh) << now.size() << " bytes";
            EXPECT_TRUE(TempsIn(folder).empty());
        }
        EXPECT_GE(n, 5) << "created, written, flushed, renamed, its folder flushed: each a point";
    }
}

// The USB disk taken into use: the temporary files of the instrument's own
// writes, at its top and one folder down, are removed; nothing else.
TEST_F(CutWriteTest, DiskTakenIntoUseLosesOnlyTheInstrumentsTemporaryFiles)
{
    const std::vector<std::string> left = {".~krv0000a1b2.part", "KRV5020A_screen/.~krv12345678.part"};
    const std::vector<std::string> kept = {"a.bsv", ".~krv0000a1b2.part.bsv", ".~krvNOTHEXAB.part", "x.part",
                                           "KRV5020A_screen/screen000.bmp", "d/e/.~krv87654321.part"};
    for (const auto* names : {&left, &kept})
        for (const std::string& n : *names) {
            fs::create_directories(fs::path(HostPath(kDisk + n)).parent_path());
            std::ofstream(HostPath(kDisk + n)) << n;
        }
    fs::create_directories(HostPath("/AppData/keep"));
    fs::create_directory_symlink(HostPath("/AppData/keep"), HostPath(std::string(kDisk) + "link"));
    std::ofstream(HostPath("/AppData/keep/.~krv0000cafe.part")) << "behind a link";
    AdoptDisk();
    for (const std::string& n : left)
        EXPECT_FALSE(Exists(kDisk + n)) << n;
    for (const std::string& n : kept)
        EXPECT_TRUE(Exists(kDisk + n)) << n;
    EXPECT_TRUE(Exists("/AppData/keep/.~krv0000cafe.part")) << "no link followed";
}

// A whole record written at byte 0 in its own form (another firmware, a
// service tool) with the copy left as the last save wrote it: the start
// takes it and brings the copy to it. A copy in the form an earlier build
// wrote (the image and its CRC-32, nothing after) still wins over a whole
// record at byte 0: that build wrote it only ahead of byte 0. Both
// placements of the copy.
TEST_F(CutWriteTest, RecordWrittenAtByteZeroInItsOwnFormIsTaken)
{
    for (const size_t part : {size_t(4096), size_t(2048)}) {
        SCOPED_TRACE(part);
        FirstSave(part);
        const bool inFile = Exists(kCopyFile);
        ASSERT_EQ(inFile, part == 2048);
        const Bytes saved = Read(EEPROM_PATH);
        const Bytes savedCopyFile = Read(kCopyFile);
        const struct {
            const char* what;
            bool earlierCopy;
            double wantHz;
        } cases[] = {
            {"byte 0 stamped at 5555 Hz, the copy left", false, 5555},
            {"the copy an earlier build's at 2222 Hz, byte 0 at 1111 Hz", true, 2222},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            Bytes eeprom = saved;
            if (inFile)
                Write(kCopyFile, savedCopyFile);
            if (c.earlierCopy) {
                const Sys_Param image = Stamped(2222);
                Bytes old(reinterpret_cast<const uint8_t*>(&image), reinterpret_cast<const uint8_t*>(&image) + kRecord);
                const uint32_t crc = Crc32Bytes(&image, kRecord, 0);
                for (int i = 0; i < 4; ++i)
                    old.push_back(static_cast<uint8_t>(crc >> (8 * i)));
                if (inFile) {
                    Write(kCopyFile, old);
                } else {
                    std::fill(eeprom.begin() + kCopyAt, eeprom.end(), 0xFF);
                    std::copy(old.begin(), old.end(), eeprom.begin() + kCopyAt);
                }
            } else {
                const Sys_Param image = Stamped(5555);
                std::memcpy(eeprom.data(), &image, kRecord);
            }
            Write(EEPROM_PATH, eeprom);
            Restart();
            EXPECT_EQ(GetChFrequency(CH1), c.wantHz);
            const Bytes now = Read(EEPROM_PATH);
            EXPECT_EQ(Bytes(now.begin(), now.begin() + kRecord), CopyImage(inFile)) << "byte 0 and the copy agree";
            Restart();
            EXPECT_EQ(GetChFrequency(CH1), c.wantHz) << "and stay so";
            Change(3333, 3.5);
            Due();
            Restart();
            EXPECT_EQ(GetChFrequency(CH1), 3333) << "saved on from there";
        }
    }
}

// A save whose changes lie only at odd offsets, which the record's check
// value does not cover (a byte 0 torn among them passes it): cut at each of
// its writes, the board comes up with the old record or the new, never a
// mix; once byte 0 was touched, with the copy's (the new one). Both
// placements of the copy.
TEST_F(CutWriteTest, ByteZeroTornWhereItsCheckCannotSeeGoesToTheCopy)
{
    for (const size_t part : {size_t(4096), size_t(2048)}) {
        SCOPED_TRACE(part);
        FirstSave(part);
        const bool inFile = Exists(kCopyFile);
        const Bytes firstEeprom = Read(EEPROM_PATH);
        const Bytes firstCopyFile = Read(kCopyFile);
        const Bytes oldRecord(firstEeprom.begin(), firstEeprom.begin() + kRecord);
        // The new record: odd bytes of CH1's frequency and amplitude changed.
        Bytes newRecord = oldRecord;
        for (const size_t at : {32u + 40u + 1u, 32u + 40u + 3u, 32u + 96u + 1u, 32u + 96u + 5u})
            newRecord[at] ^= 0x5A;
        Sys_Param n;
        std::memcpy(&n, newRecord.data(), kRecord);
        ASSERT_EQ(n.ECC, RunParmEcc(&n)) << "the check value cannot tell them apart";
        bool sawNew = false, sawOld = false;
        for (const FaultSite site : {FaultSite::EepromWrite, FaultSite::FileStep}) {
            for (int k = 1;; ++k) {
                SCOPED_TRACE(testing::Message() << (site == FaultSite::EepromWrite ? "byte write " : "file step ") << k);
                Write(EEPROM_PATH, firstEeprom);
                if (inFile)
                    Write(kCopyFile, firstCopyFile);
                Restart();
                ASSERT_EQ(Record(), oldRecord);
                std::memcpy(&SysRunParam, newRecord.data(), kRecord);
                SetUpdateSysParamFlagTimer(eSaveApplied, 0);
                FaultArm(site, FaultKind::Cut, k);
                AutoSaveRunParmFile();
                const bool cut = FaultCut();
                const Bytes left = Read(EEPROM_PATH);
                const bool touched = !std::equal(oldRecord.begin(), oldRecord.end(), left.begin());
                Restart();
                const Bytes up = Record();
                EXPECT_TRUE(up == oldRecord || up == newRecord) << "a mix came up";
                if (touched) {
                    EXPECT_EQ(up, newRecord) << "byte 0 was written: the copy holds the save";
                }
                sawNew |= up == newRecord;
                sawOld |= up == oldRecord;
                if (!cut) {
                    EXPECT_EQ(up, newRecord);
                    break;
                }
            }
        }
        EXPECT_TRUE(sawNew && sawOld);
    }
}
