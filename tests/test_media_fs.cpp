// Files on a medium: whatever links a disk holds, a write, copy, removal or
// rename through the medium calls lands on the disk or is refused, and the
// board's files stay as they were.
#include "DiskLinks.h"
#include "FolderFiles.h"
#include "SimFixture.h"
#include "platform/FaultPoint.h"
#include "platform/MediaFs.h"

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace disklinks;

#define DISK "/media/sdb1/"
#define FLASH "/InternalFlash/"

class MediaFsTest : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        fs::create_directories(HostPath(DISK));
        MarkMounted("/media/sdb1");
        fs::create_directories(HostPath(FLASH));
        Spill(FLASH "w.bsv", "internal wave");
        before_ = BoardFiles(root_);
        ASSERT_TRUE(before_.count(HostPath("/AppData/LocalN.cal")));
    }
    void Spill(const std::string& boardPath, const std::string& bytes)
    {
        std::ofstream(HostPath(boardPath), std::ios::binary) << bytes;
    }
    std::string Slurp(const std::string& boardPath)
    {
        std::ifstream in(HostPath(boardPath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void ExpectBoardUnchanged()
    {
        EXPECT_EQ(BoardFiles(root_), before_);
        EXPECT_FALSE(fs::exists(fs::symlink_status(HostPath("/AppData/UpdateKeys.pub"))));
    }
    std::map<std::string, std::string> before_;
};

TEST_F(MediaFsTest, LinksOnTheDiskLeadNowhere)
{
    for (const LinkKind& k : kFileLinks) {
        SCOPED_TRACE(k.what);
        Plant(HostPath(DISK "x.bsv"), k);
        errno = 0;
        EXPECT_LT(MediumOpen(DISK, DISK "x.bsv", O_WRONLY | O_CREAT), 0);
        EXPECT_LT(MediumOpen(DISK, DISK "x.bsv", O_WRONLY | O_TRUNC), 0);
        EXPECT_LT(MediumOpen(DISK, DISK "x.bsv", O_RDONLY), 0);
        EXPECT_NE(MediumWriteFile(DISK, DISK "x.bsv", "key", 3), 0);
        EXPECT_NE(MediumCopyFile(FLASH, FLASH "w.bsv", DISK, DISK "x.bsv"), 0);
        // Read through a link on the disk: nothing of the board is copied.
        EXPECT_NE(MediumCopyFile(DISK, DISK "x.bsv", FLASH, FLASH "x.bsv"), 0);
        EXPECT_FALSE(fs::exists(HostPath(FLASH "x.bsv")));
        // A rename onto the link's name is refused; removing it takes the
        // link itself.
        Spill(DISK "y.bsvT", "y");
        EXPECT_NE(MediumRename(DISK, DISK "y.bsvT", DISK "x.bsv"), 0);
        EXPECT_EQ(MediumRemove(DISK, DISK "x.bsv"), 0);
        EXPECT_FALSE(fs::exists(fs::symlink_status(HostPath(DISK "x.bsv"))));
        ExpectBoardUnchanged();
    }
    // A folder on the way that is a link to the board's folder.
    fs::create_symlink("/AppData", HostPath(DISK "sub"));
    EXPECT_LT(MediumOpen(DISK, DISK "sub/new.bsv", O_WRONLY | O_CREAT), 0);
    EXPECT_NE(MediumWriteFile(DISK, DISK "sub/LocalN.cal", "x", 1), 0);
    EXPECT_NE(MediumMkdir(DISK, DISK "sub/d"), 0);
    EXPECT_NE(MediumRemove(DISK, DISK "sub/LocalN.cal"), 0);
    // Paths that climb or lie elsewhere.
    for (const char* p : {DISK "../../AppData/LocalN.cal", DISK "a/../../x", "/AppData/LocalN.cal"}) {
        SCOPED_TRACE(p);
        EXPECT_LT(MediumOpen(DISK, p, O_WRONLY | O_CREAT), 0);
        EXPECT_EQ(errno, EXDEV);
    }
    // A FIFO named like a wave is not opened (and does not block).
    ASSERT_EQ(mkfifo(HostPath(DISK "f.bsv").c_str(), 0600), 0);
    EXPECT_LT(MediumOpen(DISK, DISK "f.bsv", O_RDONLY), 0);
    EXPECT_NE(MediumCopyFile(DISK, DISK "f.bsv", FLASH, FLASH "f.bsv"), 0);
    ExpectBoardUnchanged();
}

TEST_F(MediaFsTest, WritesAndCopiesMakeOrReplaceRegularFilesWhole)
{
    ASSERT_EQ(MediumMkdir(DISK, DISK "d"), 0);
    ASSERT_EQ(MediumWriteFile(DISK, DISK "d/a.bsv", "first", 5), 0);
    EXPECT_EQ(Slurp(DISK "d/a.bsv"), "first");
    bool replaced = false;
    ASSERT_EQ(MediumCopyFile(FLASH, FLASH "w.bsv", DISK, DISK "d/a.bsv", &replaced), 0);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(Slurp(DISK "d/a.bsv"), "internal wave");
    ASSERT_EQ(MediumCopyFile(FLASH, FLASH "w.bsv", DISK, DISK "b.bsv", &replaced), 0);
    EXPECT_FALSE(replaced);
    // A new file is exclusive; nothing of the temporary names stays.
    EXPECT_LT(MediumOpen(DISK, DISK "b.bsv", O_WRONLY | O_CREAT), 0);
    EXPECT_EQ(errno, EEXIST);
    const auto entries = std::distance(fs::recursive_directory_iterator(HostPath(DISK)), {});
    EXPECT_EQ(entries, 3);  // d, d/a.bsv, b.bsv
    // Names up to the file system's limit: the temporary name does not grow
    // with them.
    const std::string longest(255 - 4, 'n');
    const std::string onDisk = DISK + longest + ".bsv", onFlash = FLASH + longest + ".bsv";
    ASSERT_EQ(MediumCopyFile(FLASH, FLASH "w.bsv", DISK, onDisk.c_str(), &replaced), 0);
    EXPECT_EQ(Slurp(DISK + longest + ".bsv"), "internal wave");
    ASSERT_EQ(MediumCopyFile(DISK, onDisk.c_str(), FLASH, onFlash.c_str(), &replaced), 0);
    ASSERT_EQ(MediumWriteFile(DISK, onDisk.c_str(), "again", 5), 0);
    EXPECT_EQ(Slurp(DISK + longest + ".bsv"), "again");
    EXPECT_EQ(Slurp(FLASH + longest + ".bsv"), "internal wave");
    EXPECT_EQ(std::distance(fs::recursive_directory_iterator(HostPath(DISK)), {}), 4);
    fs::remove(HostPath(FLASH + longest + ".bsv"));
    fs::remove(HostPath(DISK + longest + ".bsv"));
    // A folder is never replaced or removed.
    EXPECT_NE(MediumWriteFile(DISK, DISK "d", "x", 1), 0);
    EXPECT_NE(MediumRemove(DISK, DISK "d"), 0);
    EXPECT_GT(MediumFreeBytes(DISK), 0);
    EXPECT_EQ(MediumFreeBytes(""), -1);
    ExpectBoardUnchanged();
}

}  // namespace

// A whole-file write and a rename are done only once the folder holding the
// new name is flushed, their last step: when that fails the new file is in
// place, but the call fails.
TEST_F(MediaFsTest, WritesAreDoneOnlyOnceTheirFolderIsFlushed)
{
    const struct {
        const char* what;
        std::function<int()> write;
    } cases[] = {
        {"whole-file write", [] { return MediumWriteFile(FLASH, FLASH "n.bsv", "new", 3); }},
        {"rename", [this] {
             Spill(FLASH "r.bsv", "new");
             return MediumRename(FLASH, FLASH "r.bsv", FLASH "n.bsv");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Spill(FLASH "n.bsv", "old");
        FaultArm(FaultSite::FileStep, FaultKind::FailOnce, 0);
        ASSERT_EQ(c.write(), 0);
        const int steps = FaultPassed(FaultSite::FileStep);
        Spill(FLASH "n.bsv", "old");
        FaultArm(FaultSite::FileStep, FaultKind::FailOnce, steps);
        errno = 0;
        EXPECT_EQ(c.write(), -1);
        EXPECT_EQ(errno, EIO);
        EXPECT_EQ(Slurp(FLASH "n.bsv"), "new") << "renamed before its last step";
    }
}

// The disk pulled just before a call takes its folder: the bare mount point
// is refused, every call with it; pulled once a write holds the folder, the
// write lands on the disk. Nothing reaches the mount point's own folder.
TEST_F(MediaFsTest, AWriteLandsOnThePulledDiskOrNowhere)
{
    const std::string pulled = HostPath("/.sim/pulled/sdb1");
    Spill(DISK "old.bsv", "old");
    FaultArmAction(FaultSite::MediumFolder, 1, [&] { PullDisk("/media/sdb1", pulled); });
    errno = 0;
    EXPECT_NE(MediumWriteFile(DISK, DISK "a.bsv", "new", 3), 0);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_LT(MediumOpen(DISK, DISK "b.bsv", O_WRONLY | O_CREAT), 0);
    std::string temp;
    EXPECT_LT(MediumCreateTemp(DISK, DISK "c.bsv", &temp), 0);
    EXPECT_NE(MediumMkdir(DISK, DISK "d"), 0);
    EXPECT_EQ(MediumFreeBytes(DISK), -1);
    EXPECT_TRUE(fs::is_empty(HostPath(DISK)));
    EXPECT_EQ(FolderFiles(pulled), (std::map<std::string, std::string>{{"old.bsv", "old"}}));

    // In again; pulled while a write fills its file.
    fs::remove(HostPath(DISK));
    fs::rename(pulled, HostPath(DISK));
    MarkMounted("/media/sdb1");
    EXPECT_EQ(MediumWriteWhole(DISK, DISK "a.bsv",
                               [&](const MediumWriter& write) {
                                   PullDisk("/media/sdb1", pulled);
                                   return write("new", 3);
                               }),
              0);
    EXPECT_TRUE(fs::is_empty(HostPath(DISK)));
    EXPECT_EQ(FolderFiles(pulled), (std::map<std::string, std::string>{{"a.bsv", "new"}, {"old.bsv", "old"}}));
}
