// Arbitrary-file manager against a fixture internal flash and USB disk:
// delete one/page/all, import and export with their tips, the name check,
// the free-space test and the size texts.
#include "App/Chrome.h"
#include "App/KeyBoard.h"
#include "DiskLinks.h"
#include "FolderFiles.h"
#include "LCD/FrameBuffer.h"
#include "MediaFixture.h"
#include "StdoutCapture.h"
#include "platform/FaultPoint.h"
#include "platform/sim/SimBoard.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"
#include "Utility/ArbFileMng.h"
#include "Utility/SystemPage.h"

#include "tests/ScreenTest.h"

#include <cstring>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#define DISK MEDIA_DISK

class ArbManageTest : public MediaFixture {
protected:
    void SetUp() override
    {
        MediaFixture::SetUp();
        page_ = stPT_HM_System;
        gUI.pMenu->hHMenu = nullptr;
        SetHMenu(&gUI, &page_);
    }
    void File(const std::string& boardPath, size_t size = 10)
    {
        std::ofstream(HostPath(boardPath), std::ios::binary) << std::string(size, 'w');
    }
    // Opens the manager (position 8: F3 of the second group).
    void Open()
    {
        SetHMenusIndex(&gUI, 6);
        Key(KeyF3);
        ASSERT_TRUE(IsInputing(&gUI));
    }
    // The copy's progress bar as drawn last: shown, and filled to its end.
    static bool BarShown() { return FrameBuffer.pDraw[BAR_MID_Y][BAR_FRAME_X] == ConvRGB(0xC0C0C0); }
    static bool BarFull() { return FrameBuffer.pDraw[BAR_MID_Y][BAR_END_X] == ConvRGB(0xA8F828); }
    static constexpr int BAR_MID_Y = 130, BAR_FRAME_X = 100, BAR_END_X = 287;
    std::vector<std::string> Names(const char* dir)
    {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(HostPath(dir)))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

TEST(ArbManageSize, SizeTexts)
{
    const struct { unsigned long long v; const char* text; } cases[] = {
        {0, "0B"},
        {1023, "1023B"},
        {1024, "1.0KB"},
        {1536, "1.5KB"},
        {1572864, "1.5MB"},
        {1073741823ull, "1024.0MB"},
        {5ull << 30, "5.0GB"},
    };
    char s[32];
    for (const auto& c : cases) {
        getSaveSizeStr(s, c.v);
        EXPECT_STREQ(s, c.text) << c.v;
    }
}

TEST_F(ArbManageTest, DeletesOnePageAndAll)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    for (int i = 0; i < 12; ++i) {
        char n[64];
        std::snprintf(n, sizeof n, INTERNAL_FLASH_DIR "a%02d.bsv", i);
        File(n);
    }
    File(INTERNAL_FLASH_DIR "notes.txt");
    Open();  // no disk: the internal list at once
    ASSERT_EQ(ArbMng.selectmedium, 0);
    ASSERT_EQ(ArbMng.files.size(), 12u);
    for (int k = 0; k < 7; ++k)
        Key(KeyDown);
    ASSERT_EQ(ArbMng.select, 7);
    Key(KeyF2);  // the page: entries 5..9
    EXPECT_EQ(Names(INTERNAL_FLASH_DIR),
              (std::vector<std::string>{"a00.bsv", "a01.bsv", "a02.bsv", "a03.bsv", "a04.bsv",
                                        "a10.bsv", "a11.bsv", "notes.txt"}));
    EXPECT_EQ(ArbMng.files.size(), 7u);
    ArbMng.select = 0;
    Key(KeyF1);  // the highlighted one
    EXPECT_FALSE(fs::exists(HostPath(INTERNAL_FLASH_DIR "a00.bsv")));
    EXPECT_EQ(ArbMng.files.size(), 6u);
    Key(KeyF3);  // all
    EXPECT_EQ(Names(INTERNAL_FLASH_DIR), std::vector<std::string>{"notes.txt"});
    Key(KeyF1);  // an empty list: nothing
    Key(KeyF6);
    EXPECT_FALSE(IsInputing(&gUI));
}

TEST_F(ArbManageTest, ImportAndExportWithTheirTips)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    File(INTERNAL_FLASH_DIR "same.bsv", 5);
    File(INTERNAL_FLASH_DIR "mine.csv", 7);
    Open();
    Key(KeyF4);  // export without a disk: no room
    EXPECT_EQ(GetTip(), TI_NoEnough);
    Key(KeyF6);

    Disk();
    File(DISK "same.bsv", 99);
    File(DISK "new.bsv", 3);
    Open();  // the medium list
    ASSERT_LT(ArbMng.selectmedium, 0);
    Key(KeyDown);  // External
    Key(KeyOK);
    ASSERT_EQ(ArbMng.selectmedium, 0);
    ASSERT_EQ(ArbMng.files, (std::vector<std::string>{DISK "new.bsv", DISK "same.bsv"}));
    SetTip(TI_NULL);
    Key(KeyF3);  // import new.bsv
    EXPECT_EQ(fs::file_size(HostPath(INTERNAL_FLASH_DIR "new.bsv")), 3u);
    EXPECT_EQ(GetTip(), TI_NULL);
    EXPECT_TRUE(BarFull());
    Key(KeyF5);  // import all: same.bsv is overwritten
    EXPECT_EQ(fs::file_size(HostPath(INTERNAL_FLASH_DIR "same.bsv")), 99u);
    EXPECT_EQ(GetTip(), TI_FileOverwritten);
    Key(KeyF6);

    Open();
    Key(KeyUp);  // Internal
    Key(KeyOK);
    ASSERT_EQ(ArbMng.mediumIndex, 0);
    Key(KeyF5);  // export all
    EXPECT_EQ(fs::file_size(HostPath(DISK "mine.csv")), 7u);
}

// The manager lists what the selector lists (two levels of sub-folders, the
// same names, in its order) and acts on files of the sub-folders too.
TEST_F(ArbManageTest, ListsTheSelectorsFilesWithTheirFolders)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    fs::create_directories(HostPath(DISK "d1/d2/d3"));
    for (const char* n : {"top.bsv", "d1/one.csv", "d1/d2/two.bsv", "d1/d2/d3/three.bsv", "UP.BSV",
                          "notes.txt"})
        File(std::string(DISK) + n);
    Disk();
    Open();
    Key(KeyDown);  // External
    Key(KeyOK);
    const std::vector<std::string> want = {DISK "d1/d2/two.bsv", DISK "d1/one.csv", DISK "top.bsv"};
    ASSERT_EQ(ArbMng.files, want);
    UpdateArbFileName(CH2, DISK);
    ASSERT_EQ(GetSTFilesTotal(), 0);
    ASSERT_EQ(MuxArbFiles[1].total, want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(want[i], GetArbDir(CH2, static_cast<int>(i))) << "the selector's entry " << i;

    Key(KeyF3);  // import the highlighted file of the second level
    EXPECT_EQ(GetTip(), TI_NULL);
    EXPECT_TRUE(BarFull());
    EXPECT_EQ(Names(INTERNAL_FLASH_DIR), std::vector<std::string>{"two.bsv"});
    Key(KeyF6);

    fs::create_directories(HostPath(INTERNAL_FLASH_DIR "sub"));
    File(INTERNAL_FLASH_DIR "sub/inner.bsv");
    Open();
    Key(KeyUp);
    Key(KeyOK);  // Internal
    ASSERT_EQ(ArbMng.files, (std::vector<std::string>{INTERNAL_FLASH_DIR "sub/inner.bsv",
                                                      INTERNAL_FLASH_DIR "two.bsv"}));
    Key(KeyF1);  // delete the highlighted one, in its sub-folder
    EXPECT_EQ(GetTip(), TI_NULL);
    EXPECT_FALSE(fs::exists(HostPath(INTERNAL_FLASH_DIR "sub/inner.bsv")));
    EXPECT_EQ(ArbMng.files, std::vector<std::string>{INTERNAL_FLASH_DIR "two.bsv"});
}

// A copy or a deletion that fails is reported with its tip, and the
// progress bar does not end full.
TEST_F(ArbManageTest, FailedCopyOrDeleteIsReported)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    File(DISK "a.bsv", 50);
    File(DISK "b.bsv", 50);
    File(DISK "c.bsv", 50);
    Disk();
    Open();
    Key(KeyDown);
    Key(KeyOK);
    ASSERT_EQ(ArbMng.files.size(), 3u);
    fs::remove(HostPath(DISK "b.bsv"));  // gone after the listing (the disk pulled)
    Key(KeyDown);
    Key(KeyF3);  // import b.bsv
    EXPECT_EQ(GetTip(), TI_Err_Copy);
    EXPECT_TRUE(BarShown());
    EXPECT_FALSE(BarFull());
    SetTip(TI_NULL);
    Key(KeyF5);  // import all: a and c copied, b reported
    EXPECT_EQ(Names(INTERNAL_FLASH_DIR), (std::vector<std::string>{"a.bsv", "c.bsv"}));
    EXPECT_EQ(GetTip(), TI_Err_Copy);
    EXPECT_FALSE(BarFull());
    Key(KeyF6);

    // A listed file that became a folder since is not deleted (nor is
    // anything in it).
    File(INTERNAL_FLASH_DIR "kept.bsv");
    Open();
    Key(KeyUp);
    Key(KeyOK);  // Internal: a.bsv, c.bsv, kept.bsv
    ASSERT_EQ(ArbMng.files.size(), 3u);
    fs::remove(HostPath(INTERNAL_FLASH_DIR "kept.bsv"));
    fs::create_directories(HostPath(INTERNAL_FLASH_DIR "kept.bsv"));
    File(INTERNAL_FLASH_DIR "kept.bsv/inner.txt");
    SetTip(TI_NULL);
    Key(KeyF3);  // delete all
    EXPECT_EQ(GetTip(), TI_Err_Delete);
    EXPECT_TRUE(fs::exists(HostPath(INTERNAL_FLASH_DIR "kept.bsv/inner.txt")));
    EXPECT_FALSE(fs::exists(HostPath(INTERNAL_FLASH_DIR "a.bsv")));
    EXPECT_TRUE(ArbMng.files.empty());
}

// Each visit starts with no soft key drawn as pressed.
TEST_F(ArbManageTest, ReopenedWithoutTheLastHighlight)
{
    File(INTERNAL_FLASH_DIR "a.bsv");
    const auto buttons = [this] {
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        DrawButtonsSeletArbManage(CH1, &gUI, &ArbManage);
        return DrawHash();
    };
    Open();
    const uint64_t fresh = buttons();
    Key(KeyF4);  // export without a disk: refused, the button drawn pressed
    EXPECT_NE(buttons(), fresh);
    Key(KeyF6);
    Open();
    EXPECT_EQ(buttons(), fresh);
}

// Deletes run in process, beneath the medium: a name of any characters is
// deleted and reaches no shell; only paths that leave the list's folder
// are skipped.
TEST_F(ArbManageTest, NamesOfAnyCharactersAreDeletedWithoutAShell)
{
    const char* dir = INTERNAL_FLASH_DIR;
    for (const char* good : {INTERNAL_FLASH_DIR "wave 1.bsv", INTERNAL_FLASH_DIR "sub/x.bsv",
                             INTERNAL_FLASH_DIR "it's.bsv", INTERNAL_FLASH_DIR "$(x).bsv"})
        EXPECT_TRUE(IsPlainArbPath(good, dir)) << good;
    for (const char* bad : {INTERNAL_FLASH_DIR "sub/../../x.bsv", INTERNAL_FLASH_DIR "./x.bsv",
                            INTERNAL_FLASH_DIR "sub//x.bsv", INTERNAL_FLASH_DIR "sub/", DISK "x.bsv",
                            INTERNAL_FLASH_DIR})
        EXPECT_FALSE(IsPlainArbPath(bad, dir)) << bad;

    File(INTERNAL_FLASH_DIR "x';touch evil;'.bsv");
    File(INTERNAL_FLASH_DIR "a\\b `c` \"d\".bsv");
    File(INTERNAL_FLASH_DIR "plain.bsv");
    Open();
    ASSERT_EQ(ArbMng.files.size(), 3u);
    SimShellJournalClear();
    SetTip(TI_NULL);
    Key(KeyF3);  // delete all
    for (const SimShellEntry& e : SimShellJournal())
        EXPECT_EQ(e.cmd, "sync");
    EXPECT_EQ(GetTip(), TI_NULL);
    EXPECT_TRUE(Names(INTERNAL_FLASH_DIR).empty());
    EXPECT_FALSE(fs::exists(HostPath("/evil")));
}

// Files of names of up to 255 bytes come in from the disk and go again.
TEST_F(ArbManageTest, LongNamesImportedAndDeleted)
{
    std::vector<std::string> names;
    for (size_t n : {200u, 236u, 255u}) {
        names.push_back(std::string(n - 4, static_cast<char>('a' + names.size())) + ".bsv");
        File(DISK + names.back(), n);
    }
    Disk();
    Open();
    Key(KeyDown);  // External
    Key(KeyOK);
    ASSERT_EQ(ArbMng.files.size(), 3u);
    SetTip(TI_NULL);
    Key(KeyF5);  // import all
    EXPECT_EQ(GetTip(), TI_NULL);
    ASSERT_EQ(Names(INTERNAL_FLASH_DIR), names);
    Key(KeyF6);

    Open();
    Key(KeyUp);  // Internal
    Key(KeyOK);
    ASSERT_EQ(ArbMng.files.size(), 3u);
    SimShellJournalClear();
    Key(KeyF1);  // the first, then the rest
    EXPECT_EQ(ArbMng.files.size(), 2u);
    Key(KeyF3);
    EXPECT_EQ(GetTip(), TI_NULL);
    EXPECT_TRUE(Names(INTERNAL_FLASH_DIR).empty());
    for (const SimShellEntry& e : SimShellJournal())
        EXPECT_EQ(e.cmd, "sync");
}

// Import All copies what it may and reports what it skipped: listed files
// that became a link to a board file or a FIFO since are refused at once.
TEST_F(ArbManageTest, ImportAllReportsSkippedFiles)
{
    Disk();
    File(DISK "plain.bsv", 4);
    File(DISK "link.bsv", 4);
    File(DISK "fifo.bsv", 4);
    File("/home/board.bsv", 8);
    Open();
    Key(KeyDown);  // External
    Key(KeyOK);
    ASSERT_EQ(ArbMng.files.size(), 3u);
    fs::remove(HostPath(DISK "link.bsv"));
    fs::create_symlink("../../home/board.bsv", HostPath(DISK "link.bsv"));
    fs::remove(HostPath(DISK "fifo.bsv"));
    ASSERT_EQ(mkfifo(HostPath(DISK "fifo.bsv").c_str(), 0644), 0);
    SetTip(TI_NULL);
    ASSERT_TRUE(ReturnsUnlessFifoWaits([this] { Key(KeyF5); }, HostPath(DISK "fifo.bsv")));
    EXPECT_EQ(GetTip(), TI_Err_Copy);
    EXPECT_FALSE(BarFull());
    EXPECT_EQ(Names(INTERNAL_FLASH_DIR), std::vector<std::string>{"plain.bsv"});
}

TEST_F(ArbManageTest, InternalFlashUseAndFreeSpace)
{
    File(INTERNAL_FLASH_DIR "a.bsv", 1048576);
    File(INTERNAL_FLASH_DIR "b.bsv", 524288);
    unsigned long long size = 0, free = 0;
    EXPECT_EQ(GetDiskInfo(INTERNAL_FLASH_DIR, &size, &free), 20971520ull - 1572864ull);
    EXPECT_EQ(size, 20971520ull);
    char used[32], cap[32];
    getSaveSizeStr(used, size - free);
    getSaveSizeStr(cap, size);
    EXPECT_STREQ(used, "1.5MB");
    EXPECT_STREQ(cap, "20.0MB");
    EXPECT_EQ(GetDiskInfo("", &size, &free), 0ull);  // no disk: no room
    EXPECT_EQ(size, 0ull);
    EXPECT_GT(GetDiskInfo(DISK, &size, &free), 0ull);
}

// The closed cell's use figure: one walk of the internal storage however
// often the page is drawn; walked again after the manager changed the
// storage and after a file appeared in its folder, and only then.
TEST_F(ArbManageTest, UseFigureIsWalkedWhenTheStorageChanges)
{
    fs::create_directories(HostPath(INTERNAL_FLASH_DIR "sub"));
    File(INTERNAL_FLASH_DIR "sub/a.bsv", 1048576);
    SetHMenusIndex(&gUI, 6);  // the group with Arb Manage, closed
    const unsigned before = InternalUseWalks();
    for (int i = 0; i < 20; ++i)
        OnDraw(&gUI);
    EXPECT_EQ(InternalUseWalks(), before + 1);

    File(INTERNAL_FLASH_DIR "b.bsv", 524288);  // the folder changed
    for (int i = 0; i < 20; ++i)
        OnDraw(&gUI);
    EXPECT_EQ(InternalUseWalks(), before + 2);
    unsigned long long size = 0, free = 0;
    GetDiskInfo(INTERNAL_FLASH_DIR, &size, &free);
    EXPECT_EQ(size - free, 1572864ull);

    InternalUseChanged();  // as a deletion or a copy of the manager
    OnDraw(&gUI);
    OnDraw(&gUI);
    EXPECT_EQ(InternalUseWalks(), before + 3);
}

}  // namespace

TEST_F(ArbManageTest, LinksOnTheDiskTakeNothingFromTheBoardAndGetNothing)
{
    using namespace disklinks;
    File(INTERNAL_FLASH_DIR "w.bsv", 5);
    const auto before = BoardFiles(root_);
    Disk();
    for (const LinkKind& k : kFileLinks) {
        SCOPED_TRACE(k.what);
        // Export onto a link named like the file: refused, reported.
        Plant(HostPath(DISK "w.bsv"), k);
        Open();
        Key(KeyUp);  // Internal
        Key(KeyOK);
        ASSERT_EQ(ArbMng.files, std::vector<std::string>{INTERNAL_FLASH_DIR "w.bsv"});
        SetTip(TI_NULL);
        Key(KeyF4);
        EXPECT_EQ(GetTip(), TI_Err_Copy);
        Key(KeyF6);
        // The disk's links are not listed for import.
        Plant(HostPath(DISK "l.bsv"), k);
        Open();
        Key(KeyDown);  // External
        Key(KeyOK);
        EXPECT_TRUE(ArbMng.files.empty());
        Key(KeyF6);
        EXPECT_EQ(BoardFiles(root_), before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(HostPath("/AppData/UpdateKeys.pub"))));
        EXPECT_FALSE(fs::exists(HostPath(INTERNAL_FLASH_DIR "l.bsv")));
    }
}

TEST_F(ArbManageTest, APulledDiskEndsTheCopyAtTheNextFileAndWritesNothingOfTheBoard)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox for the disk's mount";
    const std::string usb = HostPath("/.sim/usb/sdb1/");
    fs::create_directories(usb);
    for (const char* n : {"d1.bsv", "d2.bsv", "d3.bsv"})
        std::ofstream(usb + n) << n;
    for (const char* n : {"i1.bsv", "i2.bsv", "i3.bsv"})
        std::ofstream(HostPath(std::string(INTERNAL_FLASH_DIR) + n)) << n;
    const auto disk = FolderFiles(usb), flash = FolderFiles(HostPath(INTERNAL_FLASH_DIR));
    const struct {
        const char* what;
        bool import;
        std::string first;  // the host path of the first file copied
    } cases[] = {
        {"import all", true, HostPath(INTERNAL_FLASH_DIR "d1.bsv")},
        {"export all", false, usb + "i1.bsv"},
    };
    SimClockManual(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(SimUsbAttach("sdb1"), 0);
        Disk();
        Open();
        if (c.import)
            Key(KeyDown);  // External
        Key(KeyOK);
        ASSERT_EQ(ArbMng.files.size(), 3u);
        // The disk is pulled once the first file is copied.
        bool pulled = false;
        SimClockSetHook([&](uint64_t) {
            if (!pulled && fs::exists(c.first)) {
                pulled = true;
                EXPECT_EQ(SimUsbDetach("sdb1"), 0);
            }
        });
        StdoutCapture out;
        Key(KeyF5);
        const std::string said = out.Take();
        SimClockSetHook({});
        EXPECT_TRUE(pulled);
        EXPECT_NE(said.find("2 of 3 files not copied"), std::string::npos) << said;
        EXPECT_EQ(GetTip(), TI_Err_Copy);
        const std::u32string tip = GetTipText();
        EXPECT_EQ(tip.substr(tip.size() - 4), U" 2/3");
        EXPECT_TRUE(FolderFiles(HostPath("/media/sdb1")).empty()) << "the mount point's own folder";
        auto wantDisk = disk, wantFlash = flash;
        if (c.import)
            wantFlash["d1.bsv"] = "d1.bsv";
        else
            wantDisk["i1.bsv"] = "i1.bsv";
        EXPECT_EQ(FolderFiles(usb), wantDisk);
        EXPECT_EQ(FolderFiles(HostPath(INTERNAL_FLASH_DIR)), wantFlash);
        fs::remove(HostPath(INTERNAL_FLASH_DIR "d1.bsv"));
        fs::remove(usb + "i1.bsv");
        Key(KeyF6);
        // With the disk gone, an export copies nothing.
        Open();
        Key(KeyUp);  // Internal
        Key(KeyOK);
        Key(KeyF5);
        EXPECT_EQ(GetTip(), TI_NoEnough);
        EXPECT_TRUE(FolderFiles(HostPath("/media/sdb1")).empty());
        Key(KeyF6);
    }
    // The next insert works.
    ASSERT_EQ(SimUsbAttach("sdb1"), 0);
    EXPECT_EQ(FolderFiles(HostPath("/media/sdb1")), disk);
    EXPECT_EQ(SimUsbDetach("sdb1"), 0);
}

// The disk pulled at the first point where a copy takes a folder once its
// first file is copied, that is after the copy checked that the disk is
// still mounted for the second file: the copy ends there, reported, and
// nothing lands in the mount point's own folder.
TEST_F(ArbManageTest, ADiskPulledAsTheCopyTakesItsFolderGetsNothingInItsMountPoint)
{
    const std::string pulled = HostPath("/.sim/pulled/sdb1");
    const struct {
        const char* what;
        bool import;
        std::string first;  // the first file copied
    } cases[] = {
        {"import all", true, HostPath(INTERNAL_FLASH_DIR "d1.bsv")},
        {"export all", false, HostPath(DISK "i1.bsv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(pulled);
        fs::remove_all(HostPath(DISK));
        fs::remove_all(HostPath(INTERNAL_FLASH_DIR));
        fs::create_directories(HostPath(DISK));
        fs::create_directories(HostPath(INTERNAL_FLASH_DIR));
        for (const char* n : {"d1.bsv", "d2.bsv", "d3.bsv"})
            File(std::string(DISK) + n);
        for (const char* n : {"i1.bsv", "i2.bsv", "i3.bsv"})
            File(std::string(INTERNAL_FLASH_DIR) + n);
        auto disk = FolderFiles(HostPath(DISK)), flash = FolderFiles(HostPath(INTERNAL_FLASH_DIR));
        Disk();
        Open();
        Key(c.import ? KeyDown : KeyUp);  // External, Internal
        Key(KeyOK);
        ASSERT_EQ(ArbMng.files.size(), 3u);
        bool isPulled = false;
        std::function<void()> watch = [&] {
            if (!fs::exists(c.first)) {
                FaultArmAction(FaultSite::MediumFolder, 1, watch);
                return;
            }
            PullDisk("/media/sdb1", pulled);
            isPulled = true;
        };
        FaultArmAction(FaultSite::MediumFolder, 1, watch);
        StdoutCapture out;
        Key(KeyF5);
        const std::string said = out.Take();
        ASSERT_TRUE(isPulled) << said;
        EXPECT_NE(said.find("2 of 3 files not copied"), std::string::npos) << said;
        EXPECT_EQ(GetTip(), TI_Err_Copy);
        EXPECT_TRUE(fs::is_empty(HostPath(DISK))) << "the mount point's own folder";
        (c.import ? flash["d1.bsv"] : disk["i1.bsv"]) = std::string(10, 'w');
        EXPECT_EQ(FolderFiles(pulled), disk);
        EXPECT_EQ(FolderFiles(HostPath(INTERNAL_FLASH_DIR)), flash);
        Key(KeyF6);
        FaultArmAction(FaultSite::MediumFolder, 0, nullptr);
    }
}
