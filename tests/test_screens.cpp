// Screen tests: fixed states drawn by OnDraw, in each language, against the
// reference images tests/screens/<scene>_<language>.png.
//
// KRV_UPDATE_SCREENS=1 build/krv_tests --gtest_filter='Screens*' rewrites
// the references (look at every image before committing it). A mismatch
// writes the drawn screen beside the build as <scene>_<language>.actual.png.
#include "App/Chrome.h"
#include "App/Image.h"
#include "App/KeyDispatch.h"
#include "App/Text.h"
#include "App/WaveData.h"
#include "LCD/Layout.h"
#include "BaseWave/ExpPage.h"
#include "BaseWave/HarmonicPage.h"
#include "Hardware/HardwareLimits.h"
#include "ParamStruct/ParamDouble.h"
#include "MenuFixture.h"
#include "tests/FixturePages.h"
#include "tests/ScreenTest.h"
#include "App/SysParamSave.h"
#include "FPGA/FpgaRegMap.h"
#include "Utility/ArbFileMng.h"
#include "Utility/ConfigLAN.h"
#include "Utility/Counter.h"
#include "platform/BoardFs.h"
#include "platform/sim/SimFpga.h"
#include "Utility/ChCoupling.h"
#include "Utility/ChSetting.h"
#include "BaseWave/ArbFile.h"
#include "BaseWave/ArbSelect.h"
#include "Utility/StorageMedia.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string kScreenDir = [] {
    std::string f = __FILE__;
    return f.substr(0, f.find_last_of('/')) + "/screens/";
}();

void Put32(std::string& s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t Get32(const unsigned char* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

void Chunk(std::string& out, const char* type, const std::string& data)
{
    Put32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                           static_cast<uInt>(body.size()))));
}

// The draw buffer as an 8-bit RGB PNG (no row filters).
bool WritePng(const std::string& path)
{
    std::string raw;
    for (int y = 0; y < LCD_HIGH; ++y) {
        raw += '\0';
        for (int x = 0; x < LCD_WIDTH; ++x) {
            const IRGB c = FrameBuffer.pDraw[y][x];
            raw += static_cast<char>((c >> 16) & 0xFF);
            raw += static_cast<char>((c >> 8) & 0xFF);
            raw += static_cast<char>(c & 0xFF);
        }
    }
    uLongf zn = compressBound(static_cast<uLong>(raw.size()));
    std::string z(zn, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&z[0]), &zn, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 9) != Z_OK)
        return false;
    z.resize(zn);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    Put32(ihdr, LCD_WIDTH);
    Put32(ihdr, LCD_HIGH);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    std::ofstream f(path, std::ios::binary);
    f << png;
    return static_cast<bool>(f);
}

int Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// An 8-bit RGB PNG of the screen's size as 0xRRGGBB pixels; empty when the
// file is missing or of another kind.
std::vector<IRGB> ReadPng(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    if (s.size() < 8 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
        return {};
    std::string z;
    uint32_t w = 0, h = 0;
    for (size_t i = 8; i + 12 <= s.size();) {
        const uint32_t n = Get32(p + i);
        if (i + 12 + n > s.size())
            return {};
        const std::string type = s.substr(i + 4, 4);
        if (type == "IHDR") {
            w = Get32(p + i + 8);
            h = Get32(p + i + 12);
            if (p[i + 16] != 8 || p[i + 17] != 2 || p[i + 20] != 0)
                return {};
        } else if (type == "IDAT") {
            z += s.substr(i + 8, n);
        }
        i += 12 + n;
    }
    if (w != LCD_WIDTH || h != LCD_HIGH)
        return {};
    const size_t stride = 3 * w;
    std::vector<unsigned char> raw(h * (stride + 1));
    uLongf rn = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &rn, reinterpret_cast<const Bytef*>(z.data()), static_cast<uLong>(z.size())) !=
            Z_OK ||
        rn != raw.size())
        return {};
    std::vector<unsigned char> img(h * stride);
    for (uint32_t y = 0; y < h; ++y) {
        const unsigned char ft = raw[y * (stride + 1)];
        const unsigned char* in = &raw[y * (stride + 1) + 1];
        unsigned char* row = &img[y * stride];
        const unsigned char* up = y ? &img[(y - 1) * stride] : nullptr;
        for (size_t x = 0; x < stride; ++x) {
            const int a = x >= 3 ? row[x - 3] : 0, b = up ? up[x] : 0, c = (up && x >= 3) ? up[x - 3] : 0;
            const int pred = ft == 1 ? a : ft == 2 ? b : ft == 3 ? (a + b) / 2 : ft == 4 ? Paeth(a, b, c) : 0;
            row[x] = static_cast<unsigned char>(in[x] + pred);
        }
    }
    std::vector<IRGB> out(w * h);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = IRGB(img[3 * i]) << 16 | IRGB(img[3 * i + 1]) << 8 | img[3 * i + 2];
    return out;
}

const char* const kLanguages[] = {"en", "zh_hans", "zh_hant"};

}  // namespace

class ScreensTest : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        FrameBuffer.pDraw = IRGB_MEM_POOL_DRAW;
        FrameBuffer.pDisp = IRGB_MEM_POOL_DISP;
        InitHBW();
        InitResource();
        fixpages::InstallFixturePages();
        SetChFrequency(CH1, 1000);
        SetChVpp(CH1, 2);
        SetChLoad(CH2, 50);
        SetChOnOff(CH2, 1);
        OnKeyImmediately(KeyRepaintAll);  // the settings applied
        SetTip(TI_NULL);
    }
    void TearDown() override
    {
        SetLanguage(CHSys, 0);
        MenuFixture::TearDown();
    }
    // Draws the scene in each language and compares it with its reference.
    void Check(const char* scene, void (*prepare)())
    {
        const bool update = std::getenv("KRV_UPDATE_SCREENS") && *std::getenv("KRV_UPDATE_SCREENS") == '1';
        for (int lang = 0; lang < 3; ++lang) {
            SCOPED_TRACE(kLanguages[lang]);
            SetLanguage(CHSys, static_cast<uint8_t>(lang));
            prepare();
            OnDraw(&gUI);
            const std::string name = std::string(scene) + "_" + kLanguages[lang];
            DumpScene(name.c_str());
            const std::string ref = kScreenDir + name + ".png";
            if (update) {
                ASSERT_TRUE(WritePng(ref)) << ref;
                continue;
            }
            const std::vector<IRGB> want = ReadPng(ref);
            ASSERT_EQ(want.size(), static_cast<size_t>(LCD_PIXELS)) << "no reference " << ref;
            int differ = 0;
            for (int i = 0; i < LCD_PIXELS; ++i)
                differ += (&FrameBuffer.pDraw[0][0])[i] != want[i];
            EXPECT_EQ(differ, 0) << name;
            if (differ)
                WritePng(name + ".actual.png");
        }
    }
};

TEST_F(ScreensTest, SinePage)
{
    Check("sine", [] {});
}

TEST_F(ScreensTest, SinePageParameters)
{
    Check("sine_param", [] {
        SetIndex(VMenuhIndex(CH1, VM_BASE_WAVE), 1);
        SetActiveMenu(&gUI, &fixpages::Amp);
    });
}

TEST_F(ScreensTest, UtilityMenu)
{
    Check("utility", [] {
        if (gUI.pMenu->ID != CHSys)
            OnKeyImmediately(KeyUtility);
        OnKeyImmediately(KeyVF3);  // channel coupling
    });
}

TEST_F(ScreensTest, Tip)
{
    Check("tip", [] { SetTip(TI_Err_OutOfRange); });
}

TEST_F(ScreensTest, Help)
{
    Check("help", [] {
        SetTip(TI_NULL);
        OnKeyImmediately(KeyVF2 | KEY_LBIT);
    });
}

namespace {

// The Utility page of side key vf, its first item group shown.
void ShowUtilityPage(uint32_t vf, const CstMixParam* active)
{
    if (gUI.pMenu->ID != CHSys)
        OnKeyImmediately(KeyUtility);
    if (gUI.pMenu->hHMenu != stPT_Utility.hhHMenuList[vf - KeyVF1])
        OnKeyImmediately(static_cast<int>(vf));
    SetInputing(&gUI, 0);
    const CstMixParams* ps = gUI.pMenu->hHMenu->hMixParams;
    for (int i = 0; i < ps->Total; ++i)
        if (ps->hMixMenu[i] == active)
            SetHMenusIndex(&gUI, i);
    SetActiveMenu(&gUI, active);
}

}  // namespace

TEST_F(ScreensTest, ChannelSettingPage)
{
    Check("ch1_setting", [] {
        SetChLoadsys(CH1, 50);
        ShowUtilityPage(KeyVF1, &ChOutput);
    });
}

TEST_F(ScreensTest, ChannelAddPicture)
{
    Check("ch_add", [] {
        SetCh1Sum(CHSys, 1);
        ShowUtilityPage(KeyVF1, &Ch1Add);
    });
}

TEST_F(ScreensTest, ChannelCopyConfirmation)
{
    Check("ch_copy", [] {
        ShowUtilityPage(KeyVF2, &CopyCh2ToCh1);
        SetInputing(&gUI, 1);
    });
}

TEST_F(ScreensTest, ChannelCouplingValues)
{
    Check("coupling", [] {
        SysRunParam.CouplingOnOff = 1;
        SysRunParam.CouplingTypeFreq = 2;
        SysRunParam.CouplingRateFreq = 2;
        SysRunParam.CouplingTypeAmp = 1;
        SysRunParam.CouplingDevAmp = 0.5f;
        ShowUtilityPage(KeyVF3, &ChCouplingState);
        UpdateChCoupling(&gUI);
        SetActiveMenu(&gUI, &CouplingTypeFreq);
        SetCheckedMenu(&gUI, &CouplingTypeFreq);
    });
}

// The Exp and Harmonic pages of CH1, reached by their keys.
static void OpenBasePage(const CstHorizontalMenu* page, uint32_t key)
{
    if (gUI.pMenu->hHMenu == page)
        return;
    for (uint32_t k : {uint32_t(KeyMenu), uint32_t(KeyVF1), uint32_t(KeyVF1), key, uint32_t(KeyVF2)})
        OnKeyImmediately(static_cast<int>(k));
    SetTip(TI_NULL);
}

TEST_F(ScreensTest, ExpPage)
{
    Check("exp", [] { OpenBasePage(&stPT_HM_Exp, KeyF2); });
}

// The editor on "2*sin(x" with the cursor on the x: the operators and ")"
// on the soft keys.
TEST_F(ScreensTest, ExpEditor)
{
    Check("exp_edit", [] {
        OpenBasePage(&stPT_HM_Exp, KeyF2);
        if (PopMenu.StackCnt >= 0)
            return;
        // Open, Clear, "2", "*", "sin()", "x", delete the ")".
        for (uint32_t k : {uint32_t(KeyF3), uint32_t(KeyVF3), uint32_t(Key2), uint32_t(KeyF3),
                           uint32_t(KeyF3), uint32_t(KeyF2), uint32_t(KeyRight), uint32_t(KeyLeft)})
            OnKeyImmediately(static_cast<int>(k));
    });
}

// User mask with the 3rd and 5th harmonics on, the mask item checked with
// its cursor on the 5th.
TEST_F(ScreensTest, HarmonicPage)
{
    Check("harmonic", [] {
        if (gUI.pMenu->hHMenu != &stPT_HM_Harmonic) {
            SysWaveInit();
            SetChHmncType(CH1, 3);
            SetChHmncOrder(CH1, 8);
            SetChHmncUser(CH1, 0x2000 | 0x0800 | 0x0200);
            for (int i = 0; i < 15; ++i)
                pCHData[CH1]->HmncSnAmp[i] = static_cast<float>(2.0 / (i + 2));
            OpenBasePage(&stPT_HM_Harmonic, KeyF1);
            SetHMenusIndex(&gUI, 5);
            SetActiveMenu(&gUI, &HmncUser);
            OnKeyImmediately(KeyF6);
            OnKeyImmediately(KeyRight);
            OnKeyImmediately(KeyRight);
            OnKeyImmediately(KeyRight);
        }
    });
}

// Pages of the modulation, sweep and burst menus on the real pages: the
// settings set, the menus brought to them as at start-up, CH1 on, its
// parameter view.
static void ShowModePage(uint8_t work, uint8_t type)
{
    SetChWorkMode(CH1, work);
    if (work == WM_Mod)
        SetChModType(CH1, type);
    else if (work == WM_Sweep)
        SetChSwpType(CH1, type);
    else
        SetChBstType(CH1, type);
    InitMenu();
    for (uint32_t k : {KeyCH1, KeyVF2})
        OnKeyImmediately(static_cast<int>(k));
    SetTip(TI_NULL);
}

TEST_F(ScreensTest, FMPageWithRamp)
{
    Check("mod_fm", [] {
        SetChModWave(CH1, MW_UpRamp);
        SetChModFre(CH1, 100);
        ShowModePage(WM_Mod, MT_FM);
    });
}

TEST_F(ScreensTest, QAMPage)
{
    Check("mod_qam", [] {
        SetChQAMMap(CH1, 2);
        ShowModePage(WM_Mod, MT_QAM);
    });
}

TEST_F(ScreensTest, SweepPage)
{
    Check("sweep_linear", [] { ShowModePage(WM_Sweep, 0); });
}

TEST_F(ScreensTest, BurstPage)
{
    Check("burst_ncycle", [] {
        SetChBstCycles(CH1, 3);
        SetChBstPeriod(CH1, 5e-3);
        ShowModePage(WM_Burst, BT_NCycle);
    });
}

// The Arb file selector over the page: the medium list, and the library's
// second page with the highlighted file's thumbnail.
TEST_F(ScreensTest, ArbSelector)
{
    Check("arbselect_media", [] {
        SetHMenu(&gUI, &stPT_HM_Arb);  // its preview gives way to the selector
        InitArbName(CH1);
        MuxArbFiles[0].mediumIndex = 1;
        SetActiveMenu(&gUI, &ArbName);
        SetInputing(&gUI, 1);
    });
    Check("arbselect_files", [] {
        SetHMenu(&gUI, &stPT_HM_Arb);
        InitArbName(CH1);
        UpdateArbFileName(CH1, DIR_LOCAL);
        MuxArbFiles[0].selectmedium = 0;
        MuxArbFiles[0].select = 7;
        GetArbThumbnail(CH1, GetArbDir(CH1, 7));
        SetActiveMenu(&gUI, &ArbName);
        SetInputing(&gUI, 1);
    });
    // The modulating wave's chooser: its two-line name on the title row.
    Check("modarbselect_files", [] {
        SetChModWave(CH1, MW_Arb);
        ShowModePage(WM_Mod, MT_AM);
        InitArbName(CH1);
        UpdateArbFileName(CH1, DIR_LOCAL);
        MuxArbFiles[0].selectmedium = 0;
        MuxArbFiles[0].select = 2;
        GetArbThumbnail(CH1, GetArbDir(CH1, 2));
        SetActiveMenu(&gUI, &ModArbName);
        SetInputing(&gUI, 1);
    });
}

// ---- Utility pages: counter, LAN, system ----

namespace {

// Opens a page of the Utility menu by its side button (0..5).
void UtilityPage(int button)
{
    if (gUI.pMenu->ID != CHSys)
        OnKeyImmediately(KeyUtility);
    gUI.VPage = static_cast<int8_t>(button / 4 * 4);
    OnKeyImmediately(KeyVF1 + button % 4);
}

void CounterReading(uint32_t hz, uint32_t high)
{
    SimFpgaSetStatus32(COUNTER_FREQ, hz - 1);
    SimFpgaSetStatus32(COUNTER_GATE, 320000000u - 2);
    SimFpgaSetStatus32(COUNTER_HIGH, high);
    ReadCounter();
}

TEST_F(ScreensTest, CounterPage)
{
    Check("counter", [] {
        SetCounterSW(CHSys, 1);
        SetCounterStatistSW(CHSys, 0);
        UtilityPage(3);
        CounterReading(1000, 80000000u);
    });
    // With a USB disk: its icon stays under the history plot.
    MarkMounted("/media/sdb1");
    Check("counter_statist", [] {
        BoardMkdir("/media/sdb1", 0755);
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "%s", "/media/sdb1/");
        SetCounterSW(CHSys, 1);
        SetCounterStatistSW(CHSys, 1);
        UtilityPage(3);
        CounterReset();
        for (uint32_t hz : {1000u, 1500u, 1200u, 1800u, 900u, 1100u})
            CounterReading(hz, 160000000u);
    });
}

TEST_F(ScreensTest, LanPage)
{
    Check("lan", [] {
        // The simulated interface's own values: entering the page changes nothing.
        SetDHCP(CHSys, 1);
        std::snprintf(SysRunParam.IP, sizeof SysRunParam.IP, "192.168.001.100");
        std::snprintf(SysRunParam.Mask, sizeof SysRunParam.Mask, "255.255.255.000");
        std::snprintf(SysRunParam.Gateway, sizeof SysRunParam.Gateway, "192.168.001.001");
        std::snprintf(SysRunParam.MAC, sizeof SysRunParam.MAC, "00:0A:35:00:1E:53");
        if (IsHMenu(&gUI, &stPT_HM_ConfigLAN))
            return;  // the next language
        UtilityPage(4);
        OnKeyImmediately(KeyF2);  // edit the IP
        OnKeyImmediately(KeyRight);
        OnKeyImmediately(KeyRight);
    });
}

TEST_F(ScreensTest, SystemPage)
{
    std::snprintf(DIR_INTERNAL, sizeof DIR_INTERNAL, "%s", INTERNAL_FLASH_DIR);
    Check("system", [] {
        if (!IsHMenu(&gUI, &stPT_HM_System))
            UtilityPage(5);
        SetHMenusIndex(&gUI, 0);
    });
    // The second group: two-line labels with descenders ("Setting", "Manage").
    Check("system_files", [] {
        if (!IsHMenu(&gUI, &stPT_HM_System))
            UtilityPage(5);
        SetHMenusIndex(&gUI, 6);
        SetActiveMenu(&gUI, GetActiveMixMenu(&gUI, 6));
    });
    Check("about", [] {
        LoadSysInfo();
        if (!IsHMenu(&gUI, &stPT_HM_System))
            UtilityPage(5);
        SetInputing(&gUI, 0);
        SetHMenusIndex(&gUI, 6);
        OnKeyImmediately(KeyF6);  // About
    });
}

// A board file holding `text`, its folders made.
void PutBoardFile(const std::string& path, const char* text = "x")
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        BoardMkdir(path.substr(0, at).c_str(), 0755);
    if (FILE* f = BoardFopen(path.c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

#define SCREEN_DISK "/media/sdb1/"

// A System page item opened by its soft key (positions 6 ... 11).
void OpenSystemItem(int pos)
{
    UtilityPage(5);
    SetInputing(&gUI, 0);
    SetHMenusIndex(&gUI, 6);
    OnKeyImmediately(KeyF1 + pos - 6);
}

// Load Setting: two columns of five, FactorySet first, files of /AppData/
// and of the disk (a sub-folder's too, a long name cut), the second page.
TEST_F(ScreensTest, LoadSettingList)
{
    Check("loadsetting", [] {
        if (IsInputing(&gUI))
            return;  // the next language
        PutBoardFile("/AppData/Mine.qdf");
        for (int i = 0; i < 12; ++i) {
            char n[64];
            std::snprintf(n, sizeof n, SCREEN_DISK "Config%03d.qdf", i);
            PutBoardFile(n);
        }
        PutBoardFile(SCREEN_DISK "bench/2026-12-16 filter sweep.qdf");
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "%s", SCREEN_DISK);
        OpenSystemItem(6);
        OnKeyImmediately(KeyF2);
        OnKeyImmediately(KeyF2);
        OnKeyImmediately(KeyF4);  // entry 11
    });
}

// Software Upgrading: the disk's packages with their folders, and the page
// without a disk.
TEST_F(ScreensTest, SoftwareUpgradingList)
{
    Check("update", [] {
        if (IsInputing(&gUI))
            return;
        for (const char* n : {"fw-2.02.bin", "tools/fix clock.kpg", "release/2026/KRV5000X-firmware-update.bin"})
            PutBoardFile(std::string(SCREEN_DISK) + n);
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "%s", SCREEN_DISK);
        OpenSystemItem(9);
        OnKeyImmediately(KeyF4);
    });
    Check("update_empty", [] {
        DIR_EXTERNAL[0] = '\0';
        if (!IsInputing(&gUI))
            OpenSystemItem(9);
    });
}

// The Arb page's selector open on dir's file list, entry select highlighted.
void OpenArbList(const char* dir, uint32_t select)
{
    SetHMenu(&gUI, &stPT_HM_Arb);
    InitArbName(CH1);
    UpdateArbFileName(CH1, dir);
    MuxArbFiles[0].selectmedium = 0;
    MuxArbFiles[0].select = select;
    GetArbThumbnail(CH1, GetArbDir(CH1, static_cast<int>(select)));
    SetActiveMenu(&gUI, &ArbName);
    SetInputing(&gUI, 1);
}

// The Arb file selector's lists: UTF-8 names, an empty list.
TEST_F(ScreensTest, ArbSelectorLists)
{
    // A USB disk's UTF-8 name, in the list and then on the page.
    Check("arbselect_utf8", [] {
        PutBoardFile(SCREEN_DISK "\xE6\xB3\xA2\xE5\xBD\xA2.csv", "x");
        PutBoardFile(SCREEN_DISK "a\xF0\x9F\x98\x80.csv", "x");  // a character the font lacks
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "%s", SCREEN_DISK);
        OpenArbList(SCREEN_DISK, 1);  // not a wave: a flat thumbnail
        std::snprintf(MuxArbFiles[0].BaseArbName, sizeof MuxArbFiles[0].BaseArbName, "%s",
                      SCREEN_DISK "\xE6\xB3\xA2\xE5\xBD\xA2.csv");
    });
    Check("arb_utf8", [] {
        SetInputing(&gUI, 0);
        std::snprintf(MuxArbFiles[0].BaseArbName, sizeof MuxArbFiles[0].BaseArbName, "%s",
                      SCREEN_DISK "\xE6\xB3\xA2\xE5\xBD\xA2.csv");
    });
    // An empty internal list: its text, no thumbnail.
    Check("arbselect_empty", [] {
        BoardMkdir(INTERNAL_FLASH_DIR, 0755);
        std::snprintf(DIR_INTERNAL, sizeof DIR_INTERNAL, "%s", INTERNAL_FLASH_DIR);
        OpenArbList(DIR_INTERNAL, 0);
    });
}

TEST_F(ScreensTest, ArbFileManager)
{
    Check("arbmanage_media", [] {
        BoardMkdir(INTERNAL_FLASH_DIR, 0755);
        std::snprintf(DIR_INTERNAL, sizeof DIR_INTERNAL, "%s", INTERNAL_FLASH_DIR);
        PutBoardFile(SCREEN_DISK "wave.bsv");
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "%s", SCREEN_DISK);
        if (!IsInputing(&gUI))
            OpenSystemItem(8);
    });
    Check("arbmanage", [] {
        DIR_EXTERNAL[0] = '\0';
        if (IsInputing(&gUI) && ArbMng.selectmedium >= 0)
            return;  // the next language
        SetInputing(&gUI, 0);
        BoardMkdir(INTERNAL_FLASH_DIR, 0755);
        std::snprintf(DIR_INTERNAL, sizeof DIR_INTERNAL, "%s", INTERNAL_FLASH_DIR);
        const char* const src[3] = {"/home/ArbWaveLib/Sinc.bsv", "/home/ArbWaveLib/Lorentz.csv",
                                    "/home/ArbWaveLib/Trapezia.bsv"};
        const char* const dst[3] = {"Ramp up.bsv", "Steps.csv", "Chirp.bsv"};
        for (int k = 0; k < 3; ++k) {
            FILE* in = BoardFopen(src[k], "rb");
            FILE* out = BoardFopen((std::string(INTERNAL_FLASH_DIR) + dst[k]).c_str(), "wb");
            for (int c; in && out && (c = std::fgetc(in)) != EOF;)
                std::fputc(c, out);
            if (in)
                std::fclose(in);
            if (out)
                std::fclose(out);
        }
        PutBoardFile(INTERNAL_FLASH_DIR "lab/2026-12-16 pulse train.bsv");
        OpenSystemItem(8);  // Arb Manage: the internal list (no disk)
        OnKeyImmediately(KeyDown);
    });
}

}  // namespace

// ---- Every page of the vertical menus: one scene each ----

namespace {

// Makes the parameter at position pos of the current page the selected one.
void SelectRow(int pos)
{
    SetHMenusIndex(&gUI, pos);
    SetActiveMenu(&gUI, GetActiveMixMenu(&gUI, pos));
}

// CH1's page of a base wave chosen by its key in the Type view, then its
// parameter view (once: the next languages find it shown).
void ShowBasePage(int wave)
{
    if (gUI.pMenu->hHMenu == stPT_HM_BaseWave.hhHMenuList[wave])
        return;
    InitMenu();
    for (uint32_t k : {uint32_t(KeyCH1), uint32_t(KeyMenu), uint32_t(KeyVF1)})
        OnKeyImmediately(static_cast<int>(k));
    if (wave >= HButton_MaxNum)
        OnKeyImmediately(KeyVF1);
    OnKeyImmediately(KeyF1 + wave % HButton_MaxNum);
    OnKeyImmediately(KeyVF2);
    SetTip(TI_NULL);
}

struct PageScene {
    const char* name;
    void (*prepare)();
};

// The pages without a scene of their own above, and the states the drawing
// faults showed in: two-line and alternative keys selected, zero-length
// marks, the choice keys of "Parameter Coupling".
const PageScene kPageScenes[] = {
    {"square", [] { ShowBasePage(BASE_Square); }},
    {"ramp", [] { ShowBasePage(BASE_Ramp); }},
    {"pulse", [] { ShowBasePage(BASE_Pulse); }},
    {"arb", [] { ShowBasePage(BASE_Arb); }},
    {"noise", [] { ShowBasePage(BASE_Noise); }},
    {"dc",
     [] {
         SetChOffset(CH1, 1.5);
         ShowBasePage(BASE_DC);
     }},
    {"sine_offset0",
     [] {
         SetChOffset(CH1, 0);
         ShowBasePage(BASE_Sine);
         SelectRow(2);
     }},
    {"sine_phase0",
     [] {
         SetChPhase(CH1, 0);
         ShowBasePage(BASE_Sine);
         SelectRow(3);
     }},
    {"sine_amp_dots",
     [] {
         ShowBasePage(BASE_Sine);
         SelectRow(1);
     }},
    {"mod_am", [] { ShowModePage(WM_Mod, MT_AM); }},
    {"mod_pm", [] { ShowModePage(WM_Mod, MT_PM); }},
    {"mod_ask", [] { ShowModePage(WM_Mod, MT_ASK); }},
    {"mod_fsk", [] { ShowModePage(WM_Mod, MT_FSK); }},
    {"mod_psk", [] { ShowModePage(WM_Mod, MT_PSK); }},
    {"mod_bpsk", [] { ShowModePage(WM_Mod, MT_BPSK); }},
    {"mod_qpsk", [] { ShowModePage(WM_Mod, MT_QPSK); }},
    {"mod_osk", [] { ShowModePage(WM_Mod, MT_OSK); }},
    {"mod_sum", [] { ShowModePage(WM_Mod, MT_SUM); }},
    {"mod_dsbam", [] { ShowModePage(WM_Mod, MT_DSBAM); }},
    {"mod_pwm",
     [] {
         SetChBaseWave(CH1, BASE_Pulse);
         SetChFrequency(CH1, 1000);
         SetChModFre(CH1, 25);  // a ratio of 40, above the other previews' clamp
         ShowModePage(WM_Mod, MT_PWM);
     }},
    {"mod_type_list",
     [] {
         ShowModePage(WM_Mod, MT_AM);
         OnKeyImmediately(KeyVF1);  // the modulations on the soft keys
     }},
    {"mod_carrier",
     [] {
         ShowModePage(WM_Mod, MT_AM);
         OnKeyImmediately(KeyVF3);  // the carrier's page
     }},
    {"sweep_log_time",
     [] {
         ShowModePage(WM_Sweep, 1);
         SelectRow(2);  // "Sweep\nTime" selected
     }},
    {"burst_infinite", [] { ShowModePage(WM_Burst, BT_Infinite); }},
    {"burst_gated", [] { ShowModePage(WM_Burst, BT_Geted); }},
    {"ch2_setting", [] { ShowUtilityPage(KeyVF2, &ChOutput); }},
    {"mod_qam128",
     [] {
         SetChQAMMap(CH1, 5);
         ShowModePage(WM_Mod, MT_QAM);
     }},
    {"exp_phase",
     [] {
         OpenBasePage(&stPT_HM_Exp, KeyF2);
         SelectRow(6);  // Phase: the second page of rows and keys
     }},
    {"system_help",
     [] {
         if (!IsHMenu(&gUI, &stPT_HM_System) || !IsInputing(&gUI))
             OpenSystemItem(10);
     }},
    {"coupling_keys",
     [] {
         SysRunParam.CouplingOnOff = 1;
         ShowUtilityPage(KeyVF3, &ChCouplingState);
         UpdateChCoupling(&gUI);
     }},
    {"coupling_type_choice",
     [] {
         SysRunParam.CouplingOnOff = 1;
         ShowUtilityPage(KeyVF3, &ChCouplingType);
         UpdateChCoupling(&gUI);
         SetInputing(&gUI, 1);
     }},
};

class ScreensPagesTest : public ScreensTest, public ::testing::WithParamInterface<PageScene> {};

}  // namespace

TEST_P(ScreensPagesTest, MatchesReference)
{
    Check(GetParam().name, GetParam().prepare);
}

INSTANTIATE_TEST_SUITE_P(Pages, ScreensPagesTest, ::testing::ValuesIn(kPageScenes),
                         [](const ::testing::TestParamInfo<PageScene>& p) {
                             return std::string(p.param.name);
                         });
