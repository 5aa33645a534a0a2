// The keys of the three file lists over the same twelve files: the
// arbitrary-waveform selector, the arbitrary-file manager and the generic
// browser (Load Setting, Software Upgrading): which keys open a list, the
// medium list, the highlight's moves with the repaints they queue and the
// thumbnail that follows them, and leaving.
#include "MediaFixture.h"

#include "App/KeyBoard.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/ArbSelect.h"
#include "ParamStruct/ParamDouble.h"
#include "Utility/ArbFileMng.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>


namespace {

#define DISK MEDIA_DISK
#define FILES 12
#define WAVE_POINTS 900

// The lists, as bits of a row's mask.
enum { SEL = 1, MNG = 2, BRW = 4, ALL = SEL | MNG | BRW };

class FileListKeysTest : public MediaFixture {
protected:
    void SetUp() override
    {
        MediaFixture::SetUp();
        Disk();
        gUI.ch = CH1;
        // Ramps of their own phase: each file has its own thumbnail.
        for (int i = 0; i < FILES; ++i) {
            std::string bytes = "[HEAD]:4\r\nVPP:2.0\r\n[DATA]:" + std::to_string(WAVE_POINTS) + "\r\n";
            for (int k = 0; k < WAVE_POINTS; ++k) {
                const int v = (k * 40 + i * 2400) % 36000 - 18000;
                bytes += static_cast<char>(v & 0xFF);
                bytes += static_cast<char>((v >> 8) & 0xFF);
            }
            char name[32];
            std::snprintf(name, sizeof name, DISK "w%02d.bsv", i);
            std::ofstream(HostPath(name), std::ios::binary) << bytes;
            paths_.push_back(name);
        }
        for (const std::string& p : paths_) {
            std::memset(Thumb(), 0, sizeof MuxArbFiles[CH1].Thumbnail);
            GetArbThumbnail(CH1, p.c_str());
            thumbs_.push_back(Thumbnail());
            if (thumbs_.size() > 1) {
                ASSERT_NE(thumbs_.back(), thumbs_[thumbs_.size() - 2]);
            }
        }
    }
    static DisData* Thumb() { return MuxArbFiles[CH1].Thumbnail; }
    // The points a thumbnail is drawn from.
    static std::vector<DisData> Thumbnail() { return std::vector<DisData>(Thumb(), Thumb() + ARB_THUMB_POINTS); }
    // The list open on its file list, entry `select` highlighted.
    void OpenFiles(int list, int select)
    {
        if (list == SEL) {
            SetActiveMenu(&gUI, &ArbName);
            InitArbName(CH1);
            UpdateArbFileName(CH1, DISK);
            MuxArbFiles[CH1].selectmedium = 0;
            MuxArbFiles[CH1].select = static_cast<uint32_t>(select);
        } else if (list == MNG) {
            SetActiveMenu(&gUI, &ArbManage);
            InitArbManage(CH1);
            ArbMng.mediumIndex = 1;  // the disk
            ListArbFiles(DISK);
            ArbMng.selectmedium = 0;
            ArbMng.select = select;
        } else {
            const char* const dirs[] = {DISK, nullptr};
            ClearSTFiles();
            UpdateFileName(CH1, dirs, ".bsv");
            stFiles.select = select;
        }
        SetInputing(&gUI, 1);
    }
    // The list closed, as the menu leaves it before its soft key opens it.
    void Closed(int list)
    {
        if (list == SEL) {
            SetActiveMenu(&gUI, &ArbName);
            InitArbName(CH1);
        } else if (list == MNG) {
            SetActiveMenu(&gUI, &ArbManage);
            InitArbManage(CH1);
        } else {
            const char* const dirs[] = {DISK, nullptr};
            UpdateFileName(CH1, dirs, ".bsv");
        }
        SetInputing(&gUI, 0);
    }
    // One key to the list; the KeyRepaintDelay keys it queued.
    int Press(int list, uint32_t code)
    {
        KeyInputReset();
        gUI.key = code;
        gUI.step = 1;
        if (list == SEL)
            ArbName.OnKey(&gUI);
        else if (list == MNG)
            ArbManage.OnKey(&gUI);
        else
            OnKeySelectFile(&gUI, &chosen_, &index_);
        int repaints = 0;
        while (!KeybufferIsEmpty())
            repaints += (PopOneKey() & 0xFF) == KeyRepaintDelay;
        return repaints;
    }
    static int Highlight(int list)
    {
        return list == SEL ? static_cast<int>(MuxArbFiles[CH1].select)
               : list == MNG ? ArbMng.select
                             : stFiles.select;
    }
    std::vector<std::string> paths_;
    std::vector<std::vector<DisData>> thumbs_;
    const char* chosen_ = nullptr;
    int index_ = 0;
};

const char* Name(int list) { return list == SEL ? "selector" : list == MNG ? "manager" : "browser"; }

TEST_F(FileListKeysTest, SoftKeysAndOkOpenAClosedList)
{
    const struct {
        uint32_t key;
        bool opens;
    } cases[] = {{KeyF1, true},  {KeyF6, true},   {KeyOK, true},           {KeyUp, false},
                 {KeyLeft, false}, {Key5, false}, {KeyRepaintDelay, false}, {KeyMenu, false}};
    for (int list : {SEL, MNG, BRW})
        for (const auto& c : cases) {
            Closed(list);
            Press(list, c.key);
            EXPECT_EQ(IsInputing(&gUI), c.opens) << Name(list) << " key " << c.key;
        }
    // The selector and the manager (with the disk) open on their medium
    // lists, the medium of the last visit highlighted.
    Closed(SEL);
    MuxArbFiles[CH1].mediumIndex = 1;
    Press(SEL, KeyF2);
    EXPECT_LT(MuxArbFiles[CH1].selectmedium, 0);
    EXPECT_EQ(MuxArbFiles[CH1].mediumIndex, 1);
    Closed(MNG);
    ArbMng.mediumIndex = 1;
    Press(MNG, KeyF2);
    EXPECT_LT(ArbMng.selectmedium, 0);
    EXPECT_EQ(ArbMng.mediumIndex, 1);
    // Without the disk the manager opens on the internal list.
    DIR_EXTERNAL[0] = '\0';
    Closed(MNG);
    Press(MNG, KeyOK);
    EXPECT_EQ(ArbMng.selectmedium, 0);
    EXPECT_EQ(ArbMng.mediumIndex, 0);
}

// The medium lists of the selector (Local, Internal) and of the manager
// (Internal, External) take the same keys.
TEST_F(FileListKeysTest, MediumList)
{
    DIR_EXTERNAL[0] = '\0';  // the selector: two media without a disk
    const struct {
        int from;
        uint32_t key;
        int to;
        bool open;
        int repaints;
        bool files;  // the chosen medium's file list shown
    } cases[] = {
        {1, KeyF1, 0, true, 1, false},   {1, KeyF3, 0, true, 1, false},
        {1, KeyUp, 0, true, 0, false},   {0, KeyUp, 0, true, 0, false},
        {0, KeyF1, 0, true, 1, false},   {0, KeyF2, 1, true, 1, false},
        {0, KeyF4, 1, true, 1, false},   {0, KeyDown, 1, true, 0, false},
        {1, KeyDown, 1, true, 0, false}, {1, KeyF2, 1, true, 1, false},
        {1, KeyRepaintDelay, 1, true, 0, false},
        {1, KeyF6, 1, false, 0, false},  {0, KeyLeft, 0, false, 0, false},
        {1, KeyF5, 1, true, 1, true},    {0, KeyOK, 0, true, 0, true},
    };
    for (int list : {SEL, MNG}) {
        if (list == MNG)
            Disk();
        for (const auto& c : cases) {
            Closed(list);
            SetInputing(&gUI, 1);
            int& index = list == SEL ? MuxArbFiles[CH1].mediumIndex : ArbMng.mediumIndex;
            index = c.from;
            const int repaints = Press(list, c.key);
            const std::string what = std::string(Name(list)) + " from " + std::to_string(c.from) +
                                     " key " + std::to_string(c.key);
            EXPECT_EQ(index, c.to) << what;
            EXPECT_EQ(IsInputing(&gUI), c.open) << what;
            EXPECT_EQ(repaints, c.repaints) << what;
            const int shown = list == SEL ? MuxArbFiles[CH1].selectmedium : ArbMng.selectmedium;
            EXPECT_EQ(shown >= 0, c.files) << what;
        }
    }
    // The manager's OK on External lists the disk.
    Closed(MNG);
    SetInputing(&gUI, 1);
    ArbMng.mediumIndex = 1;
    Press(MNG, KeyOK);
    EXPECT_EQ(ArbMng.files, paths_);
    EXPECT_EQ(Thumbnail(), thumbs_[0]);
}

TEST_F(FileListKeysTest, MovesRepaintsAndThumbnail)
{
    const struct {
        int from;
        uint32_t key;
        int to;
        int repaints;
        int lists;   // the lists where the key moves so
        int thumbs;  // the lists whose thumbnail then follows the highlight
    } cases[] = {
        {1, KeyF1, 11, 1, ALL, SEL | MNG},  {7, KeyF1, 2, 1, ALL, SEL | MNG},
        {7, KeyF2, 11, 1, ALL, SEL | MNG},  {11, KeyF2, 1, 1, ALL, SEL | MNG},
        {9, KeyF2, 11, 1, ALL, SEL | MNG},  {0, KeyF3, 11, 1, SEL | BRW, SEL},
        {4, KeyF3, 3, 1, SEL | BRW, SEL},   {11, KeyF4, 0, 1, SEL | BRW, SEL},
        {0, KeyUp, 11, 0, ALL, SEL | MNG},  {11, KeyDown, 0, 0, ALL, SEL | MNG},
        {4, KeyDown, 5, 0, ALL, SEL | MNG}, {5, KeyRepaintDelay, 5, 0, ALL, 0},
        {5, KeyLeft, 5, 0, ALL, MNG},       {5, KeyOK, 5, 0, MNG, MNG},
        {30, KeyDown, 1, 0, BRW, 0},  // the browser first takes a lost highlight back to 0
    };
    for (int list : {SEL, MNG, BRW})
        for (const auto& c : cases) {
            if (!(c.lists & list))
                continue;
            OpenFiles(list, c.from);
            std::memset(Thumb(), 0x55, sizeof MuxArbFiles[CH1].Thumbnail);
            const std::vector<DisData> untouched = Thumbnail();
            const int repaints = Press(list, c.key);
            const std::string what = std::string(Name(list)) + " from " + std::to_string(c.from) +
                                     " key " + std::to_string(c.key);
            EXPECT_EQ(Highlight(list), c.to) << what;
            EXPECT_TRUE(IsInputing(&gUI)) << what;
            EXPECT_EQ(repaints, c.repaints) << what;
            EXPECT_EQ(Thumbnail(), (c.thumbs & list) ? thumbs_[c.to] : untouched) << what;
            EXPECT_STREQ(GetCurArbDir(CH1, 0), ARB_DIR_DEFAULT) << what << ": nothing loaded";
            EXPECT_EQ(chosen_, nullptr) << what;
        }
}

TEST_F(FileListKeysTest, CancelAndChoose)
{
    // The selector's F6 restores the entry of the last load, with its thumbnail.
    OpenFiles(SEL, 5);
    MuxArbFiles[CH1].selectbak = 2;
    Press(SEL, KeyF6);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(Highlight(SEL), 2);
    EXPECT_EQ(Thumbnail(), thumbs_[2]);
    EXPECT_STREQ(GetCurArbDir(CH1, 0), ARB_DIR_DEFAULT);
    // F5 loads the highlighted file and remembers it.
    OpenFiles(SEL, 9);
    Press(SEL, KeyF5);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(MuxArbFiles[CH1].selectbak, 9);
    EXPECT_EQ(GetCurArbDir(CH1, 0), paths_[9]);

    // The manager's Return closes on the first entry.
    OpenFiles(MNG, 5);
    Press(MNG, KeyF6);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(ArbMng.select, 0);
    EXPECT_EQ(ArbMng.selectmedium, 0);

    // The browser's F6 chooses nothing; F5 the highlighted entry.
    OpenFiles(BRW, 5);
    Press(BRW, KeyF6);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(chosen_, nullptr);
    OpenFiles(BRW, 5);
    Press(BRW, KeyF5);
    EXPECT_FALSE(IsInputing(&gUI));
    ASSERT_NE(chosen_, nullptr);
    EXPECT_EQ(chosen_, paths_[5]);
    EXPECT_EQ(index_, 5);
}

}  // namespace
