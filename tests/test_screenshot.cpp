// Screenshot files and the BMP screen header.
#include "App/Image.h"
#include "App/Screenshot.h"
#include "App/Chrome.h"
#include "App/SysParamSave.h"
#include "DiskLinks.h"
#include "platform/BoardFs.h"
#include "tests/ScreenTest.h"
#include "Utility/StorageMedia.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <vector>

// Checks that saving the screen writes a correct BMP to the external disk and touches nothing
// else. The fixture makes a host directory that stands for a mounted disk, sets a known model name
// and fills the display buffer with a pattern. The tests then run GenBMPFileHeader or SaveScrn and
// compare the bytes, the file names and the tip with what they expect. The disk path, model name,
// tip and display buffer are globals that SaveScrn works from, so a test must set them before the
// call.
class ScreenshotTest : public ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        std::filesystem::create_directories(HostPath("/media/sda1"));
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sda1/");
        MarkMounted("/media/sda1");
        std::snprintf(SysInfo.Model, sizeof SysInfo.Model, "KRV5020A");
        SetTip(TI_NULL);
        // The multiplier is odd, so the low 24 bits differ for every pixel of the 480 x 272
        // screen, and a shifted or repeated row cannot compare equal.
        for (int i = 0; i < LCD_PIXELS; ++i)
            (&IRGB_MEM_POOL_DISP[0][0])[i] = static_cast<IRGB>(i * 2654435761u) & 0xFFFFFF;
    }
    void TearDown() override
    {
        DIR_EXTERNAL[0] = 0;
        ScreenFixture::TearDown();
    }
    std::vector<unsigned char> Read(const std::string& boardPath)
    {
        // A file that is missing gives an empty vector, so the callers' size checks fail instead
        // of the read.
        std::ifstream in(HostPath(boardPath), std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    // DIR_EXTERNAL ends in a slash and another one follows it, hence the double slash, which the
    // file system takes as one.
    const std::string dir_ = "/media/sda1//KRV5020A_screen";
};

// The top byte is widened to unsigned before the shift, because 0x80 or more shifted by 24 does
// not fit an int. The height -272 is stored as F0 FE FF FF and reads back as 0xFFFFFEF0.
static uint32_t Le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

TEST_F(ScreenshotTest, HeaderFields)
{
    unsigned char h[BMP_HEADER_BYTES];
    // A non-zero fill makes a field that the generator leaves unwritten show up, above all those
    // expected to be 0.
    memset(h, 0xEE, sizeof h);
    GenBMPFileHeader(h, 480, 272, 24);
    EXPECT_EQ(h[0], 'B');
    EXPECT_EQ(h[1], 'M');
    // 480 x 272 x 3 gives 391680 bytes of pixels, and the 54 header bytes make 391734. The
    // negative height marks the rows as stored top-down.
    struct {
        int offset;
        uint32_t value;
    } fields[] = {{2, 391734}, {6, 0}, {10, 54}, {14, 40}, {18, 480}, {22, uint32_t(-272)},
                  {30, 0}, {34, 391680}, {38, 0}, {42, 0}, {46, 0}, {50, 0}};
    for (const auto& f : fields)
        EXPECT_EQ(Le32(h + f.offset), f.value) << f.offset;
    EXPECT_EQ(h[26] | (h[27] << 8), 1);
    EXPECT_EQ(h[28] | (h[29] << 8), 24);
    // The file size counts three bytes per pixel whatever the bit count.
    GenBMPFileHeader(h, 10, 2, 32);
    EXPECT_EQ(Le32(h + 2), 10u * 2 * 3 + 54);
    // The image size does follow the bit count: 10 pixels of 4 bytes make a 40-byte row, two rows
    // make 80, while the file size above is 114.
    EXPECT_EQ(Le32(h + 34), 2u * 40);
}

TEST_F(ScreenshotTest, SavesNumberedUprightFiles)
{
    SaveScrn();
    EXPECT_EQ(GetTip(), TI_ExternalScreenshots);
    const auto f = Read(dir_ + "/screen000.bmp");
    ASSERT_EQ(f.size(), 391734u);
    // Pixels top-down, blue, green, red: the display buffer byte for byte.
    std::vector<unsigned char> cap(LCD_BUFF_BYTES24);
    GetScreenData(cap.data(), 24);
    EXPECT_EQ(0, memcmp(f.data() + 54, cap.data(), cap.size()));
    typImg img = {};
    ASSERT_EQ(DecodeBMP(&img, f.data(), f.size()), 0);
    EXPECT_EQ(0, memcmp(img.data, IRGB_MEM_POOL_DISP, LCD_BUFF_BYTES));
    InitImgforBMP(&img, nullptr);
    bool synced = false;
    for (const auto& e : SimShellJournal())
        synced |= e.cmd == "sync";
    EXPECT_TRUE(synced);
    // The next one gets the next number; an existing file is never appended to.
    SetTip(TI_NULL);
    SaveScrn();
    // Appending would have doubled screen000.bmp to 783468 bytes, so its unchanged size shows that
    // it was left alone.
    EXPECT_EQ(Read(dir_ + "/screen001.bmp").size(), 391734u);
    EXPECT_EQ(Read(dir_ + "/screen000.bmp").size(), 391734u);
    EXPECT_EQ(GetTip(), TI_ExternalScreenshots);
}

TEST_F(ScreenshotTest, OpensInPilAsTheDrawnScreen)
{
    if (std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-pil not installed";
    // The buffer is indexed by row then column and getpixel takes x then y, so [271][479] is read
    // at (479,271). Unequal channels in 0x123456, read as 18, 52, 86, expose a red and blue swap.
    IRGB_MEM_POOL_DISP[0][0] = 0x00123456;
    IRGB_MEM_POOL_DISP[271][479] = 0x00ABCDEF;
    IRGB_MEM_POOL_DISP[100][200] = 0x00F8F800;
    SaveScrn();
    const std::string out = root_ + "/pil.txt";
    const std::string cmd = "/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" +
                            HostPath(dir_ + "/screen000.bmp") +
                            "'); print(im.size, im.mode, im.getpixel((0,0)), im.getpixel((479,271)),"
                            " im.getpixel((200,100)))\" > " + out;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "(480, 272) RGB (18, 52, 86) (171, 205, 239) (248, 248, 0)");
}

TEST_F(ScreenshotTest, ModelStringStaysOneDirectoryName)
{
    // Slash, space, semicolon, dollar and brackets each become an underscore while dots stay,
    // giving ".._.._x_y___id_" before "_screen".
    std::snprintf(SysInfo.Model, sizeof SysInfo.Model, "../../x y;$(id)");
    SaveScrn();
    EXPECT_EQ(GetTip(), TI_ExternalScreenshots);
    EXPECT_EQ(Read("/media/sda1//.._.._x_y___id__screen/screen000.bmp").size(), 391734u);
    EXPECT_FALSE(std::filesystem::exists(HostPath("/x y;$(id)_screen")));
}

TEST_F(ScreenshotTest, WriteFailureShowsAFailureTipAndLeavesNoFile)
{
    // Files may grow to 1000 bytes: the write fails part way.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit drops, since an unprivileged process could not raise a lowered hard
    // limit again. With the signal ignored, the write returns an error instead of ending the
    // process.
    struct rlimit small = {1000, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    SaveScrn();
    // The limit covers the whole process, so it is lifted before the checks, which may write
    // output of their own.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(GetTip(), TI_Err_File);
    EXPECT_FALSE(std::filesystem::exists(HostPath(dir_ + "/screen000.bmp")));
}

// Without a disk nothing happens; a disk whose folder is gone (the
// screenshot folder cannot be made) is told with the file-error tip.
TEST_F(ScreenshotTest, NoDiskDoesNothingAndAFolderNotMadeIsReported)
{
    DIR_EXTERNAL[0] = 0;
    SaveScrn();
    EXPECT_EQ(GetTip(), 0);
    // The path is marked mounted but its directory is never made, and SaveScrn must not create the
    // mount point itself.
    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "/media/sdb1/");
    MarkMounted("/media/sdb1");
    SaveScrn();
    EXPECT_EQ(GetTip(), TI_Err_File);
    EXPECT_FALSE(std::filesystem::exists(HostPath("/media/sdb1")));
}

TEST_F(ScreenshotTest, LinksOnTheDiskLeadNowhere)
{
    using namespace disklinks;
    const auto before = BoardFiles(root_);
    // The screenshot folder a link to the board's /AppData.
    std::filesystem::create_symlink("/AppData", HostPath("/media/sda1/KRV5020A_screen"));
    SaveScrn();
    EXPECT_EQ(BoardFiles(root_), before);
    std::filesystem::remove(HostPath("/media/sda1/KRV5020A_screen"));
    // The first image's name a link: passed over, left as it is.
    std::filesystem::create_directories(HostPath(dir_));
    for (const LinkKind& k : kFileLinks) {
        SCOPED_TRACE(k.what);
        Plant(HostPath(dir_ + "/screen000.bmp"), k);
        const auto link = std::filesystem::read_symlink(HostPath(dir_ + "/screen000.bmp"));
        SaveScrn();
        // symlink_status does not follow links, so this holds only if screen001.bmp is itself a
        // regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(HostPath(dir_ + "/screen001.bmp"))));
        EXPECT_EQ(std::filesystem::read_symlink(HostPath(dir_ + "/screen000.bmp")), link);
        // Frees number 001, so that the next link kind finds the same first free name.
        std::filesystem::remove(HostPath(dir_ + "/screen001.bmp"));
        EXPECT_EQ(BoardFiles(root_), before);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(HostPath("/AppData/UpdateKeys.pub"))));
    }
}
