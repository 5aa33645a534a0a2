// The arbitrary-waveform selector and the generic file browser: paging,
// keys, loading with tracking, and the browser's search, cache and name
// rules (no listed name reaches a shell).
#include "ArbFixture.h"
#include "DiskLinks.h"
#include "ScreenTest.h"
#include "ThreadWait.h"

#include "App/KeyBoard.h"
#include "App/Menu.h"
#include "ParamStruct/ParamDouble.h"
#include "platform/sim/SimBoard.h"
#include "platform/SystemPrintf.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/ArbSelect.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// IndexAdd wraps at both ends, and a page step that wraps keeps the entry's place in its page:
// entry 11 of 12 is place 1 of the last page, so +5 gives 1 and -5 from 1 gives 11. Where the last
// page is too short for that place, the last entry is taken, so both 7 by +5 and 3 by -5 give 11.
// An empty list gives 0.
TEST(FileListPaging, IndexAddTable)
{
    const struct {
        int vi, add, vmax, want;
    } cases[] = {
        {7, 5, 12, 11},  {11, 5, 12, 1}, {1, -5, 12, 11}, {3, -5, 12, 11}, {11, 1, 12, 0},
        {0, -1, 12, 11}, {6, -5, 12, 1}, {2, 5, 12, 7},   {0, 0, 12, 0},   {3, 1, 0, 0},
        {0, 5, 1, 0},    {298, 5, 300, 3},   {299, 5, 300, 4},  {2, -5, 300, 297}, {292, 5, 300, 297},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndexAdd(c.vi, c.add, 0, c.vmax), c.want) << c.vi << " " << c.add << " of " << c.vmax;
}

// Page numbers count from 1, while start is the index of the page's first entry: entry 263 at five
// a page is on page 53, which begins at 260. An empty list still has page 1 of 1, and a selection
// equal to the total falls back to the first page.
TEST(FileListPaging, PageOfTheHighlightedEntry)
{
    const struct {
        int select, total, size, start, page, pages;
    } cases[] = {
        {263, 300, 5, 260, 53, 60}, {17, 23, 10, 10, 2, 3}, {0, 0, 5, 0, 1, 1},
        {4, 5, 5, 0, 1, 1},         {300, 300, 5, 0, 1, 60}, {299, 300, 10, 290, 30, 30},
    };
    for (const auto& c : cases) {
        const FilePage p = GetFilePage(c.select, c.total, c.size);
        EXPECT_EQ(p.start, c.start) << c.select << "/" << c.total;
        EXPECT_EQ(p.page, c.page) << c.select << "/" << c.total;
        EXPECT_EQ(p.pages, c.pages) << c.select << "/" << c.total;
    }
}

// Keys go straight to a parameter's OnKey through the GUI state, without the dispatcher. The tests
// then read the list and its highlight from MuxArbFiles, and the result of a load from the
// channel's current name and wave table. SetUp selects CH1, whose entry in MuxArbFiles is 0.
class ArbSelectTest : public ArbFixture {
protected:
    void SetUp() override
    {
        ArbFixture::SetUp();
        ui_ = GetGUI();
        ui_->ch = CH1;
        SetActiveMenu(ui_, &ArbName);
        InitInternalArbDir();
    }
    void Key(uint32_t code, const CstMixParam& p = ArbName)
    {
        ui_->key = code;
        p.OnKey(ui_);
    }
    // Opens the selector and the given medium's file list.
    void OpenMedium(int medium)
    {
        ArbName.Init(ui_->ch);
        Key(KeyF2);
        ASSERT_TRUE(IsInputing(ui_));
        // The presses are counted from the top, so this relies on the medium list opening with its
        // first entry highlighted.
        for (int i = 0; i < medium; ++i)
            Key(KeyDown);
        Key(KeyOK);
        // A selectmedium of 0 shows that OK has gone on from the medium list to the files. A
        // failed ASSERT here leaves only this helper, and the calling test runs on.
        ASSERT_EQ(MuxArbFiles[ui_->ch].selectmedium, 0);
    }
    GUIInfo* ui_ = nullptr;
};

// Without a disk there are two media, and their list stops at its ends, whereas the file list
// wraps round.
TEST_F(ArbSelectTest, MediaWithoutDisk)
{
    ArbName.Init(CH1);
    Key(KeyF2);
    EXPECT_TRUE(IsInputing(ui_));
    EXPECT_EQ(MuxArbFiles[0].medium, 2);
    Key(KeyUp);
    EXPECT_EQ(MuxArbFiles[0].mediumIndex, 0) << "nothing above Local";
    Key(KeyDown);
    Key(KeyDown);
    EXPECT_EQ(MuxArbFiles[0].mediumIndex, 1) << "nothing past Internal";
    Key(KeyMenu);
    EXPECT_FALSE(IsInputing(ui_)) << "another key closes the medium list";
}

TEST_F(ArbSelectTest, LoadWithAndWithoutTracking)
{
    OpenMedium(0);
    EXPECT_GT(MuxArbFiles[0].total, 10u);
    // A marker name: CH1's load must leave it alone until coupling and ChFollow are both on.
    std::strcpy(GetCurArbDir(CH2, 0), "/ch2/keeps.bsv");
    Key(KeyDown);
    Key(KeyDown);
    Key(KeyOK);
    EXPECT_FALSE(IsInputing(ui_));
    EXPECT_STREQ(GetCurArbDir(CH1, 0), GetArbDir(CH1, 2));
    EXPECT_EQ(MuxArbFiles[0].selectbak, 2);
    EXPECT_EQ(ArbWaveDataIsValid(CH1, 0), 1);
    EXPECT_STREQ(GetCurArbDir(CH2, 0), "/ch2/keeps.bsv");

    SysRunParam.CouplingOnOff = 1;
    SysRunParam.ChFollow = 1;
    OpenMedium(0);
    EXPECT_EQ(MuxArbFiles[0].select, 2u) << "the loaded file stays highlighted";
    Key(KeyF2);
    EXPECT_EQ(MuxArbFiles[0].select, 7u);
    Key(KeyF5);
    EXPECT_STREQ(GetCurArbDir(CH1, 0), GetArbDir(CH1, 7));
    EXPECT_STREQ(GetCurArbDir(CH2, 0), GetArbDir(CH1, 7));
    EXPECT_EQ(ArbTable(CH2, 0), ArbTable(CH1, 0));

    // Cancel after browsing restores the entry of the last load.
    OpenMedium(0);
    // F1 pages back from 7 to 2 and Down goes on to 3, so the 7 after the cancel can only be the
    // entry kept from the last load.
    Key(KeyF1);
    Key(KeyDown);
    EXPECT_EQ(MuxArbFiles[0].select, 3u);
    Key(KeyF6);
    EXPECT_FALSE(IsInputing(ui_));
    EXPECT_EQ(MuxArbFiles[0].select, 7u);
    EXPECT_STREQ(GetCurArbDir(CH1, 0), GetArbDir(CH1, 7));
}

// A file that fails to load leaves the channel's name and wave as they were.
TEST_F(ArbSelectTest, BadFileKeepsTheName)
{
    // This file announces data but holds no samples, so its load has to fail. In name order it is
    // entry 0 and good.bsv entry 1.
    Put(std::string(DIR_INTERNAL) + "bad.bsv", "[HEAD]:1\r\n[DATA]:100\r\n");
    Put(std::string(DIR_INTERNAL) + "good.bsv", Header(900) + Plain(Wave(900)));
    OpenMedium(1);
    ASSERT_EQ(MuxArbFiles[0].total, 2u);
    Key(KeyDown);
    Key(KeyOK);  // good.bsv
    // Both are copies, because GetCurArbDir returns the channel's own name buffer, which a later
    // load could change before the comparison.
    const std::string good = GetCurArbDir(CH1, 0);
    const std::vector<int16_t> table = ArbTable(CH1, 0);
    OpenMedium(1);
    Key(KeyUp);
    Key(KeyOK);  // bad.bsv
    EXPECT_EQ(std::string(GetCurArbDir(CH1, 0)), good);
    EXPECT_EQ(ArbTable(CH1, 0), table);
}

TEST_F(ArbSelectTest, ThumbnailFollowsTheHighlight)
{
    // One ramp climbs from 0 to 29970 and the other falls from 30000 to 30, both within int16_t,
    // so the first and last thumbnail points tell which file was drawn.
    std::vector<int16_t> up(1000), down(1000);
    for (int i = 0; i < 1000; ++i) {
        up[i] = static_cast<int16_t>(i * 30);
        down[i] = static_cast<int16_t>(30000 - i * 30);
    }
    Put(std::string(DIR_INTERNAL) + "a.bsv", Header(1000) + Plain(up));
    Put(std::string(DIR_INTERNAL) + "b.bsv", Header(1000) + Plain(down));
    OpenMedium(1);
    EXPECT_LT(MuxArbFiles[0].Thumbnail[0], MuxArbFiles[0].Thumbnail[127]);
    Key(KeyDown);
    EXPECT_GT(MuxArbFiles[0].Thumbnail[0], MuxArbFiles[0].Thumbnail[127]);
    EXPECT_EQ(GetArbPoint(CH1), 0) << "browsing loads nothing";
}

// A 135-character name on the disk is loaded by its listed path, whole,
// through the disk's own open. At its first 131 characters (what a 132-byte
// name buffer keeps) lie in turn a file, a link to a board wave and a FIFO:
// none is read and nothing waits. Then the chosen name itself turns into a
// link and a FIFO after the listing: neither is opened, nothing waits.
TEST_F(ArbSelectTest, LongNameLoadsWholeThroughItsMedium)
{
    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
    MarkMounted("/media/sdb1");
    // The directory has 12 characters and the name 131 + 4 = 135, so the path has 147. The cut
    // falls inside the run of w and loses the extension, which keeps the planted entry out of the
    // list and the total at 1.
    const std::string chosen = std::string(DIR_EXTERNAL) + std::string(131, 'w') + ".bsv";
    const std::string cut = chosen.substr(0, 131);
    const std::vector<int16_t> wave = Wave(900);
    std::vector<int16_t> other(900);
    for (size_t i = 0; i < other.size(); ++i)
        other[i] = static_cast<int16_t>(-wave[i] / 2 + 100);
    Put("/home/other.bsv", Header(900) + Plain(other));
    Put("/home/ref.bsv", Header(900) + Plain(wave));
    // CH2 only turns the two files into the tables the loader makes of them, for comparison with
    // CH1 later. The tables must differ, or they could not show which file was read.
    ASSERT_EQ(LoadArbFile(CH2, "/home/other.bsv", 0), OptOK);
    const std::vector<int16_t> otherTable = ArbTable(CH2, 0);
    ASSERT_EQ(LoadArbFile(CH2, "/home/ref.bsv", 0), OptOK);
    const std::vector<int16_t> chosenTable = ArbTable(CH2, 0);
    ASSERT_NE(chosenTable, otherTable);
    Put(chosen, Header(900) + Plain(wave));

    const std::string cutHost = HostPath(cut), chosenHost = HostPath(chosen);
    // The link is relative so that it resolves inside the simulated board's tree; an absolute one
    // would start at the host's root.
    for (const std::string plant : {"file", "link", "fifo"}) {
        SCOPED_TRACE(plant);
        // A link or FIFO cannot be created over an existing name, so the plant of the previous
        // pass goes first. Removing a missing file is no error.
        std::filesystem::remove(cutHost);
        if (plant == "file")
            Put(cut, Header(900) + Plain(other));
        else if (plant == "link")
            std::filesystem::create_symlink("../../home/other.bsv", cutHost);
        else
            ASSERT_EQ(mkfifo(cutHost.c_str(), 0644), 0);
        // Each pass starts from the other wave, so the chosen table at the end proves that this
        // pass loaded it.
        ASSERT_EQ(LoadArbFile(CH1, "/home/other.bsv", 0), OptOK);
        OpenMedium(MEDIUM_EXTERNAL);
        ASSERT_EQ(MuxArbFiles[0].total, 1u);
        ASSERT_EQ(std::string(GetArbDir(CH1, 0)), chosen);
        // Opening a FIFO for reading normally blocks until a writer appears, so the key press runs
        // under a helper that turns such a wait into a test failure.
        ASSERT_TRUE(ReturnsUnlessFifoWaits([&] { Key(KeyOK); }, cutHost));
        EXPECT_EQ(std::string(GetCurArbDir(CH1, 0)), chosen);
        EXPECT_EQ(ArbTable(CH1, 0), chosenTable);
    }

    for (const std::string swap : {"link", "fifo"}) {
        SCOPED_TRACE(swap);
        ASSERT_EQ(LoadArbFile(CH1, "/home/other.bsv", 0), OptOK);
        std::snprintf(GetCurArbDir(CH1, 0), ARB_NAME_SIZE, "/home/other.bsv");
        OpenMedium(MEDIUM_EXTERNAL);
        // The swap has to follow the listing. The link leads to ref.bsv, which holds the same
        // samples as the chosen file, so following it would show up as chosenTable.
        std::filesystem::remove(chosenHost);
        if (swap == "link")
            std::filesystem::create_symlink("../../home/ref.bsv", chosenHost);
        else
            ASSERT_EQ(mkfifo(chosenHost.c_str(), 0644), 0);
        ASSERT_TRUE(ReturnsUnlessFifoWaits([&] { Key(KeyDown); }, chosenHost)) << "the thumbnail";
        ASSERT_TRUE(ReturnsUnlessFifoWaits([&] { Key(KeyOK); }, chosenHost)) << "the load";
        EXPECT_STREQ(GetCurArbDir(CH1, 0), "/home/other.bsv");
        EXPECT_EQ(ArbTable(CH1, 0), otherTable);
    }
}

// The modulating wave has its own slot, index 1. F1 opens its medium list, the first OK takes the
// first medium and the second loads the first file, while slot 0 must keep the default name.
TEST_F(ArbSelectTest, ModulatingWaveItem)
{
    SetActiveMenu(ui_, &ModArbName);
    ModArbName.Init(CH1);
    Key(KeyF1, ModArbName);
    Key(KeyOK, ModArbName);
    Key(KeyOK, ModArbName);
    EXPECT_STREQ(GetCurArbDir(CH1, 1), "/home/ArbWaveLib/AbsSine.bsv");
    EXPECT_EQ(ArbWaveDataIsValid(CH1, 1), 1);
    EXPECT_STREQ(GetCurArbDir(CH1, 0), ARB_DIR_DEFAULT);
    double v = 0;
    EXPECT_EQ(ModArbName.ValueCheck(CH2, &ModArbName, &v, 0), OptOK);
    EXPECT_EQ(ArbWaveDataIsValid(CH2, 1), 1);
}

// ---- The generic file browser ----

class FileBrowserTest : public ArbSelectTest {};

TEST_F(FileBrowserTest, NameRulesAndNoShell)
{
    const std::string disk = "/media/sdb1/";
    // Listed: printable ASCII, what a shell acts on included; refused: "~",
    // bytes above 0x7E, control characters and : * ? " < > |.
    const std::vector<std::string> kept = {"$(touch pwned).qdf", "A.qdf", "b`id`.qdf", "c&d.qdf", "e\\f.qdf",
                                           "q'.qdf", "sub/ok.qdf", "x;y (1).qdf"};
    // The names stand in byte order, with $ before capitals and capitals before small letters,
    // because the listing is compared element by element.
    for (const std::string& n : kept)
        Put(disk + n, "x");
    // Two of these fail on the extension and not on a character: g.QDF has the wrong case, and
    // h.qdf.txt does not end in .qdf.
    for (const char* n : {"a~.qdf", "\xe4\xb8\xad.qdf", "g.QDF", "h.qdf.txt", "r|s.qdf", "t<u.qdf", "v?.qdf",
                          "w\".qdf", "y:z.qdf", "tab\t.qdf"})
        Put(disk + n, "x");
    std::strcpy(DIR_EXTERNAL, disk.c_str());
    SimShellJournalClear();
    ClearSTFiles();
    const char* const dirs[] = {"/AppData/", DIR_EXTERNAL, nullptr};
    UpdateFileName(CH1, dirs, ".qdf");
    std::vector<std::string> listed;
    for (int i = 0; i < GetSTFilesTotal(); ++i)
        listed.push_back(stFiles.NameFull[i]);
    std::vector<std::string> want;
    for (const std::string& n : kept)
        want.push_back(disk + n);
    EXPECT_EQ(listed, want);
    // The last argument of GetFileName picks the form: 0 gives the bare name, 1 keeps the folder
    // below the disk's root.
    const int sub = static_cast<int>(std::find(want.begin(), want.end(), disk + "sub/ok.qdf") - want.begin());
    EXPECT_STREQ(GetFileName(CH1, sub, 15, 0), "ok.qdf");
    EXPECT_STREQ(GetFileName(CH1, sub, 40, 1), "sub/ok.qdf");
    // Two separate signs are checked: no command contains the name, and the file that its $(...)
    // part would create does not exist.
    for (const SimShellEntry& e : SimShellJournal())
        EXPECT_EQ(e.cmd.find("pwned"), std::string::npos) << e.cmd;
    EXPECT_FALSE(std::filesystem::exists(HostPath("/pwned")));
}

TEST_F(FileBrowserTest, SearchIsCachedUntilCleared)
{
    Put("/media/sdb1/u1.kpg", "x");
    Put("/media/sdb1/u2.bin", "x");
    const char* const dirs[] = {"/media/sdb1/", nullptr};
    UpdateFileName(CH1, dirs, ".kpg .bin");
    EXPECT_EQ(GetSTFilesTotal(), 2);
    Put("/media/sdb1/u3.kpg", "x");
    UpdateFileName(CH1, dirs, ".kpg .bin");
    EXPECT_EQ(GetSTFilesTotal(), 2) << "the same search is not run again";
    // The count is again 2 but for other files: u1.kpg and the new u3.kpg match, and u2.bin no
    // longer does.
    UpdateFileName(CH1, dirs, ".kpg");
    EXPECT_EQ(GetSTFilesTotal(), 2) << "another filter searches again";
    ClearSTFiles();
    UpdateFileName(CH1, dirs, ".kpg .bin");
    EXPECT_EQ(GetSTFilesTotal(), 3);
    EXPECT_EQ(SetFilesName(3, "x"), 0);
    // An entry can hold wide text behind the same char pointer as a path. IsNotWcFileName has to
    // tell them apart, since on a little-endian machine this text read as plain chars would end
    // after its first letter.
    static const UI_CHAR text[] = U"Text";
    EXPECT_EQ(SetFilesName(0, reinterpret_cast<const char*>(text)), 1);
    EXPECT_FALSE(IsNotWcFileName(stFiles.NameFull[0]));
    EXPECT_TRUE(IsNotWcFileName(stFiles.NameFull[1]));
    EXPECT_STREQ(GetConfigNotUsedName("u", ".bin"), "u000.bin");
}

TEST_F(FileBrowserTest, KeysAndEmptyList)
{
    // Both start with values unlike the expected ones, so the null name and the index 0 can be
    // seen to have been written.
    const char* name = "unset";
    int index = 7;
    ClearSTFiles();
    Key(KeyF1, ArbName);  // any parameter: the browser's keys only read the key word
    ui_->Inputing = 0;
    ui_->key = KeyOK;
    OnKeySelectFile(ui_, &name, &index);
    EXPECT_TRUE(IsInputing(ui_)) << "OK opens the list";
    OnKeySelectFile(ui_, &name, &index);
    EXPECT_EQ(name, nullptr) << "an empty list returns nothing";
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(IsInputing(ui_));

    // This makes sa.qdf to sw.qdf. From entry 0, two page steps of five and one Down reach 11, and
    // 'a' + 11 is 'l', hence sl.qdf.
    for (int i = 0; i < 23; ++i)
        Put("/media/sdb1/s" + std::string(1, static_cast<char>('a' + i)) + ".qdf", "x");
    const char* const dirs[] = {"/media/sdb1/", nullptr};
    UpdateFileName(CH1, dirs, ".qdf");
    ui_->Inputing = 1;
    for (uint32_t k : {static_cast<uint32_t>(KeyF2), static_cast<uint32_t>(KeyF2), static_cast<uint32_t>(KeyDown)}) {
        ui_->key = k;
        OnKeySelectFile(ui_, &name, &index);
    }
    EXPECT_EQ(stFiles.select, 11);
    ui_->key = KeyF5;
    OnKeySelectFile(ui_, &name, &index);
    EXPECT_STREQ(name, "/media/sdb1/sl.qdf");
    EXPECT_EQ(index, 11);
}

// A listed name is drawn on one line inside its row (the two-column
// settings list, the update list, the selector), cut in DirToName's form
// when its whole form would not fit; one that fits is drawn whole.
TEST_F(FileBrowserTest, NamesFitTheirRow)
{
    const struct {
        int width;
        const char* path;
        int maxlen, disdir;
    } cases[] = {
        {185, "/media/sdb1/2026-12-16 filter sweep.qdf", 15, 0},
        {185, "/media/sdb1/WWWWWWWWWWWWWWWWWWWW.qdf", 15, 0},
        {185, "/AppData/Mine.qdf", 15, 0},
        {376, "/media/sdb1/release/2026/KRV5000X-firmware-update.bin", 40, 1},
        {376, "/media/sdb1/MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM.bin", 40, 1},
        {227, "/home/ArbWaveLib/0123456789WWWWWWWW.bsv", 15, 0},
    };
    std::strcpy(DIR_EXTERNAL, "/media/sdb1/");
    // The cases change only the right edge. It lies just outside the row, so a width of 185 covers
    // columns 10 to 194.
    const CRct row = {10, 100, 10, 123};
    for (const auto& c : cases) {
        CRct r = row;
        r.x1 = static_cast<int16_t>(row.x0 + c.width);
        // With the buffer at zero, each non-zero pixel comes from this one call. Any outside the
        // row means that the text ran over its edge or onto another line.
        std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
        DrawFileEntryPath(r, true, 123, c.path, c.maxlen, c.disdir);
        int inside = 0, outside = 0;
        for (int y = 0; y < LCD_HIGH; ++y)
            for (int x = 0; x < LCD_WIDTH; ++x)
                if (FrameBuffer.pDraw[y][x])
                    ++(x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1 ? inside : outside);
        EXPECT_GT(inside, 0) << c.path;
        EXPECT_EQ(outside, 0) << c.path;
    }
    // Drawn whole when it fits.
    std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
    CRct r = {10, 100, 195, 123};
    DrawFileEntryPath(r, false, 3, "/AppData/Mine.qdf", 15, 0);
    const uint64_t path = DrawHash();
    // Clearing again makes the second hash cover only the short name drawn directly. Equal hashes
    // show that the path was reduced to that name and not cut further.
    std::memset(IRGB_MEM_POOL_DRAW, 0, sizeof IRGB_MEM_POOL_DRAW);
    DrawFileEntry(r, false, 3, U"Mine.qdf");
    EXPECT_EQ(DrawHash(), path);
}

// Text quoted for the shell reaches the command as one word, unchanged.
TEST_F(FileBrowserTest, ShellQuoting)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    const char* text = "a'b $(touch pwned) `x`;&\\\"";
    // The doubled percent sign leaves %s for the shell's printf. If the text were split into
    // words, printf would repeat the format for each and drop the spaces between them, and the
    // file would differ.
    SystemPrintf("printf %%s %s > /tmp/q.txt", ShellQuote(text).c_str());
    FILE* f = BoardFopen("/tmp/q.txt", "rb");
    ASSERT_NE(f, nullptr);
    char buf[128] = {};
    std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_STREQ(buf, text);
    EXPECT_FALSE(std::filesystem::exists(HostPath("/pwned")));
}
