// Storage media: the internal directory, USB-disk detection and its settle
// time, listings against find and a byte-ordered sort, display names, and
// the reload of a channel's table from its own medium.
#include "ArbFixture.h"
#include "FolderFiles.h"

#include "platform/Startup.h"
#include "platform/TimeUtil.h"
#include "Utility/StorageMedia.h"
#include "Utility/UpdatePackage.h"
#include "platform/sim/SimBoard.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

// Runs the board's storage code on a host folder, root_, that stands in for the board's file
// system. The tests lay out nodes, folders and files there, call the code under test, and read the
// results from shared globals such as MuxArbFiles, USBStoragList, DIR_INTERNAL and DIR_EXTERNAL.
// Listings are compared with what the host's own find and sort give for the same tree. Order
// matters: directories must be set before paths are built from them, and disk detection depends on
// the simulated clock.
class StorageMediaTest : public ArbFixture {
protected:
    // `find DIR -maxdepth 3 -type f -name PATTERN | LC_ALL=C sort` on the host,
    // with the board's paths, keeping the names the list keeps.
    std::vector<std::string> FindSort(const std::string& boardDir, const std::string& pattern)
    {
        // The cd makes find print "./home/...", so dropping one character gives the board path.
        // LC_ALL=C applies to sort alone and makes it compare bytes. The second grep is
        // case-sensitive, so it drops "UP.BSV", and with the pattern "*.?sv" also "x.zsv".
        const std::string cmd = "cd '" + root_ + "' && find '." + boardDir + "' -maxdepth 3 -type f -name '" +
                                pattern + "' | grep -v '[?]' | grep -E '[.][bc]sv$' | LC_ALL=C sort";
        std::vector<std::string> out;
        FILE* p = popen(cmd.c_str(), "r");
        char line[4096];
        // If popen fails, the list stays empty and the caller's comparison fails.
        while (p && std::fgets(line, sizeof line, p)) {
            line[std::strcspn(line, "\n")] = 0;
            out.push_back(line + 1);  // drop the "."
        }
        if (p)
            pclose(p);
        return out;
    }
    // Reads the names through GetArbDir, so the accessor is tested along with the list. The loop
    // must stop at total, because an index outside the list yields ARB_DIR_DEFAULT and not an
    // error.
    static std::vector<std::string> Listed(CH_ID ch)
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < MuxArbFiles[ch].total; ++i)
            out.push_back(GetArbDir(ch, static_cast<int>(i)));
        return out;
    }
    // Nine points at two bytes each make the 18 zero bytes, so header and data agree.
    void Touch(const std::string& boardPath) { Put(boardPath, Header(9) + std::string(18, '\0')); }
};

TEST_F(StorageMediaTest, InternalDirectory)
{
    // The first case has both p3 and p1 and expects p3, so the order of preference is tested and
    // not just presence. With no node at all, the fallback is /InternalFlash/.
    const struct {
        std::vector<const char*> nodes;
        const char* dir;
    } cases[] = {
        {{"mmcblk0p3", "mmcblk0p1"}, "/media/mmcblk0p3/"},
        {{"mmcblk0p2"}, "/media/mmcblk0p2/"},
        {{"mmcblk0p1"}, "/media/mmcblk0p1/"},
        {{}, "/InternalFlash/"},
    };
    for (const auto& c : cases) {
        // Nodes of the previous case must go first: a leftover mmcblk0p3 would win over the p2 and
        // p1 cases.
        for (const char* n : {"mmcblk0p1", "mmcblk0p2", "mmcblk0p3"})
            std::filesystem::remove(HostPath(std::string("/dev/") + n));
        for (const char* n : c.nodes)
            Put(std::string("/dev/") + n, "");
        InitInternalArbDir();
        EXPECT_STREQ(DIR_INTERNAL, c.dir);
    }
    EXPECT_TRUE(std::filesystem::is_directory(HostPath("/InternalFlash")));
}

TEST_F(StorageMediaTest, ListingsMatchFindAndByteSort)
{
    // Each name tests one rule. 'Z' (0x5A), '_' (0x5F) and 'z' (0x7A) fix the byte order, and
    // "a.b/" sorts before "a/" because '.' is 0x2E and '/' is 0x2F. a/b/two.bsv lies at depth 3
    // and is listed, while a/b/c/three.bsv lies at depth 4 and is not.
    for (const char* f : {"/home/ArbWaveLib/zeta.bsv", "/home/ArbWaveLib/Zeta.csv", "/home/ArbWaveLib/_x.bsv",
                          "/home/ArbWaveLib/UP.BSV", "/home/ArbWaveLib/note.txt", "/home/ArbWaveLib/what?.bsv",
                          "/home/ArbWaveLib/a/b/two.bsv", "/home/ArbWaveLib/a/b/c/three.bsv",
                          "/home/ArbWaveLib/a.b/x.csv", "/home/ArbWaveLib/a/one.csv",
                          "/home/ArbWaveLib/\xc3\xa9t\xc3\xa9.bsv", "/home/ArbWaveLib/x.zsv"})
        Touch(f);
    // A folder with a matching name must not be listed as a file.
    std::filesystem::create_directories(HostPath("/home/ArbWaveLib/dir.bsv"));
    UpdateArbFileName(CH1, DIR_LOCAL);
    const std::vector<std::string> want = FindSort(DIR_LOCAL, "*.?sv");
    EXPECT_EQ(Listed(CH1), want);
    // Seven of the files made above qualify, so more than 20 also needs the library's own files.
    // This keeps two empty or near-empty lists from passing as equal.
    EXPECT_GT(want.size(), 20u);
    const std::vector<std::string> listed = Listed(CH1);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "/home/ArbWaveLib/a/b/two.bsv"), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "/home/ArbWaveLib/a/b/c/three.bsv"), listed.end());
    EXPECT_EQ(std::string(GetArbDir(CH1, 0)), "/home/ArbWaveLib/AbsSine.bsv");
    // An index below 0 or past the end gives the default path, so callers get a usable string
    // either way.
    EXPECT_STREQ(GetArbDir(CH1, -1), ARB_DIR_DEFAULT);
    EXPECT_STREQ(GetArbDir(CH1, 10000), ARB_DIR_DEFAULT);

    // A missing medium: an empty list; CH2's record is its own.
    UpdateArbFileName(CH1, "/media/none/");
    EXPECT_EQ(MuxArbFiles[0].total, 0u);
    EXPECT_EQ(MuxArbFiles[1].total, 0u);
}

TEST_F(StorageMediaTest, HotPluggedDiskAfterItsSettleTime)
{
    // /media/sdb1 exists and /media/sdc1 does not, so detection has to go past the first entry of
    // the list.
    std::filesystem::create_directories(HostPath("/media/sdb1"));
    {
        // The list is shared, so its entries, count and time are filled under the mutex. The block
        // ends the lock before the storage functions are called.
        std::lock_guard<std::mutex> lock(USBStoragMutex);
        std::strcpy(USBStoragList.DIR[0], "/media/sdc1");  // listed, never mounted
        std::strcpy(USBStoragList.DIR[1], "/media/sdb1");
        USBStoragList.total = 2;
        USBStoragList.Time = GetTimems() + UDISK_SETTLE_MS;
    }
    EXPECT_EQ(IsUdiskInserted(), -1);
    EXPECT_EQ(GetMediumToal(3), 2);
    // Time holds a deadline, not a start. This step brings the clock to 1 ms before it, and the
    // next one to 1 ms after it.
    SimClockAdvance(UDISK_SETTLE_MS - 1);
    EXPECT_EQ(IsUdiskInserted(), -1) << "still settling";
    SimClockAdvance(2);
    EXPECT_EQ(IsUdiskInserted(), 0);
    // DIR_EXTERNAL gets a trailing slash so that file names can be appended; bak keeps the path as
    // it was listed.
    EXPECT_STREQ(DIR_EXTERNAL, "/media/sdb1/");
    EXPECT_STREQ(USBStoragList.bak, "/media/sdb1");
    EXPECT_EQ(GetMediumToal(3), 3);
    EXPECT_EQ(GetMediumToal(1), 2) << "the file manager's media never include the library";
}

TEST_F(StorageMediaTest, DiskAtStartUp)
{
    EXPECT_EQ(UpdateUdisk(), -1) << "no usb-storage driver";
    // The driver folder and a backing folder for the simulated stick must both be there before the
    // attach.
    std::filesystem::create_directories(HostPath("/proc/scsi/usb-storage"));
    std::filesystem::create_directories(HostPath("/.sim/usb/sdb1"));
    ASSERT_EQ(SimUsbAttach("sdb1"), 0);
    // The check without a driver and the attach have already run here, so a host without the
    // sandbox still covers them.
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox for the board's fdisk";
    EXPECT_EQ(UpdateUdisk(), 0);
    EXPECT_STREQ(DIR_EXTERNAL, "/media/sdb1/");
}

TEST_F(StorageMediaTest, DisplayNames)
{
    // The expected "up/date.kpg" depends on this prefix being the current external directory.
    std::strcpy(DIR_EXTERNAL, "/media/sdb1/");
    // A long name keeps its start and end around a '*': 20 letters with max 15 become 7 + 1 + 7.
    // The last UTF-8 name has 16 characters and max 7, giving 3 + 1 + 3. With disdir 1, the
    // medium's directory is cut but subfolders stay, and a path outside the media is shown whole.
    const struct {
        const char* path;
        int max, disdir;
        const char* name;
    } cases[] = {
        {"/home/ArbWaveLib/abcdefghijklmnopqrst", 15, 0, "abcdefg*nopqrst"},
        {"/home/ArbWaveLib/Sinc.bsv", 15, 0, "Sinc.bsv"},
        {"/media/sdb1/up/date.kpg", 40, 1, "up/date.kpg"},
        {"/home/other/x.kpg", 40, 1, "/home/other/x.kpg"},
        {"noslash", 15, 0, "noslash"},
        // UTF-8 names count characters and are cut between them.
        {"/media/sdb1/\u6ce2\u5f62.csv", 15, 0, "\u6ce2\u5f62.csv"},
        {"/x/\u6ce2\u5f62\u6ce2\u5f62\u6ce2\u5f62\u6ce2\u5f62\u6ce2\u5f62\u6ce2\u5f62.csv", 7, 0,
         "\u6ce2\u5f62\u6ce2*csv"},
        {nullptr, 15, 0, ""},
    };
    // The null case must not be streamed into the message as a char pointer, hence the substitute
    // text.
    for (const auto& c : cases)
        EXPECT_STREQ(DirToName(c.path, c.max, c.disdir), c.name) << (c.path ? c.path : "null");
}

// A channel whose table went invalid reloads its own file, whatever medium
// it lives on, and falls back to the first library file only without one.
TEST_F(StorageMediaTest, ReloadKeepsTheFilesMedium)
{
    // Must come first, since the file's path below is built from DIR_INTERNAL.
    InitInternalArbDir();
    const std::vector<int16_t> s = Wave(2500);
    const std::string internal = std::string(DIR_INTERNAL) + "mine.bsv";
    Put(internal, Header(2500) + Plain(s));
    std::strcpy(GetCurArbDir(CH1, 0), internal.c_str());
    InitArbMuxStruct(CH1, 0);
    EXPECT_STREQ(GetCurArbDir(CH1, 0), internal.c_str());
    // The 2500 stored points are stretched to the table's 8192; a difference of up to 2 counts is
    // allowed.
    EXPECT_LE(MaxDiff(ArbTable(CH1, 0), Interp(Scale(s), 8192)), 2.0);
    EXPECT_EQ(MuxArbFiles[0].medium, 2);
    EXPECT_EQ(MuxArbFiles[0].selectmedium, -1);

    InitArbMuxStruct(CH2, 1);
    EXPECT_STREQ(GetCurArbDir(CH2, 1), "/home/ArbWaveLib/AbsSine.bsv");
    EXPECT_EQ(ArbWaveDataIsValid(CH2, 1), 1);
    // Kept to show later that the fallback loads the same library table again.
    const std::vector<int16_t> lib = ArbTable(CH2, 1);
    std::strcpy(GetCurArbDir(CH2, 1), "/media/gone/x.bsv");
    InitArbMuxStruct(CH2, 1);
    EXPECT_STREQ(GetCurArbDir(CH2, 1), "/media/gone/x.bsv") << "a valid table is left alone";
    // Clearing the flag is what makes the next call reload. The path still names a missing file,
    // so the library's first file takes over.
    SetArbWaveDataValid(CH2, 1, 0);
    InitArbMuxStruct(CH2, 1);
    EXPECT_STREQ(GetCurArbDir(CH2, 1), "/home/ArbWaveLib/AbsSine.bsv");
    EXPECT_EQ(ArbTable(CH2, 1), lib);
}

// A temporary name counts as a leftover when it is ".~krv", eight hex digits and ".part" with
// nothing after. Other names depend on the folder: "W0.bsv.part" goes from /home/ArbWaveTmp/, but
// "w.bsv.part" stays in /InternalFlash/.
TEST_F(StorageMediaTest, StartUpRemovesWhatCutTransfersLeftAndNothingElse)
{
    namespace fs = std::filesystem;
    // Per folder: what a cut upload, copy or update leaves, and what stays
    // (files of those folders, names that only look alike).
    const struct {
        const char* dir;
        std::vector<std::string> left, kept;
    } cases[] = {
        {"/home/ArbWaveLib/", {".~krv0000a1b2.part"}, {"AT", "K06.bsvT", ".~krv0000a1b2.part.bsv", ".~krvNOTHEXAB.part", "x.part"}},
        {"/InternalFlash/", {".~krv1234abcd.part"}, {"w.bsv", ".krv-w.bsv.part", "w.bsv.part"}},
        {"/media/mmcblk0p1/", {".~krvdeadbeef.part"}, {"w.csv"}},
        {"/home/ArbWaveTmp/", {"W0.bsv.part", "w1.CSV.part", ".~krv00000001.part"}, {"W0.bsv", "W1.csv"}},
        {"/MyTemp/", {"fw.binT", "fw.bin", "fw.bin.sig", ".~krv00000002.part"}, {"tmp.txt", "arbname.txt"}},
        {"/AppData/", {"LocalN.cal.tmp", ".~krv0000beef.part"}, {"x.cal.tmp", "LocalN.cal.tmp.bak"}},
    };
    for (const auto& c : cases) {
        fs::create_directories(HostPath(c.dir));
        // Each file holds its own name, so the later check shows that a kept file is both present
        // and unchanged.
        for (const auto* names : {&c.left, &c.kept})
            for (const std::string& n : *names)
                std::ofstream(HostPath(c.dir + n)) << n;
    }
    fs::create_directories(HostPath("/InternalFlash/sub"));
    std::ofstream(HostPath("/InternalFlash/sub/.~krv00000003.part")) << "a folder's own";
    // Two links lead to /AppData, one beside the update files and one inside the work folder.
    // Deleting through either would take the files there.
    fs::create_directory_symlink(HostPath("/AppData"), HostPath("/MyTemp/fw.bin.d"));
    fs::create_directories(HostPath(UPDATE_WORK_DIR "files/KRV5000B-frm"));
    std::ofstream(HostPath(UPDATE_WORK_DIR "files/KRV5000B-frm/update.kpg")) << "echo";
    fs::create_directory_symlink(HostPath("/AppData"), HostPath(UPDATE_WORK_DIR "files/out"));
    // Counted before the cleanup, so a loss of entries that the table does not name shows up as
    // well.
    const size_t appData = std::distance(fs::directory_iterator(HostPath("/AppData")), fs::directory_iterator());

    RemoveCutTransferFiles();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        for (const std::string& n : c.left)
            EXPECT_FALSE(fs::exists(fs::symlink_status(HostPath(c.dir + n)))) << n;
        for (const std::string& n : c.kept)
            EXPECT_EQ(FolderFiles(HostPath(c.dir))[n], n);
    }
    EXPECT_TRUE(fs::exists(HostPath("/InternalFlash/sub/.~krv00000003.part")));
    // symlink_status looks at the link itself; a plain exists would follow it to /AppData, which
    // is still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(HostPath("/MyTemp/fw.bin.d")))) << "a link, removed itself";
    EXPECT_FALSE(fs::exists(HostPath(UPDATE_WORK_DIR)));
    EXPECT_EQ(std::distance(fs::directory_iterator(HostPath("/AppData")), fs::directory_iterator()), appData - 2)
        << "no link followed: its own two leftovers only";
    // A board with nothing left over: nothing to do, no shell line.
    const size_t lines = SimShellJournal().size();
    // The look-alike files are still in place, so this also shows that they do not cause a shell
    // call.
    RemoveCutTransferFiles();
    EXPECT_EQ(SimShellJournal().size(), lines);
}
