// System page: settings files on a fixture disk, the factory reset, update
// packages (signed with key pairs made here) and the shell-command runner.
#include "App/Chrome.h"
#include "App/KeyBoard.h"
#include "App/SysParamSave.h"
#include "FPGA/FpgaAccess.h"
#include "DiskLinks.h"
#include "MenuFixture.h"
#include "StdoutCapture.h"
#include "UpdateArchive.h"
#include "Utility/SystemPage.h"
#include "platform/FaultPoint.h"
#include "platform/SystemPrintf.h"
#include "Utility/UpdatePackage.h"
#include "platform/sim/SimBoard.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#define DISK "/media/sdb1/"

std::string Slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void Spill(const std::string& path, const std::string& data)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
}

class SystemTest : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        fs::create_directories(HostPath(DISK));
        std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "%s", DISK);
        MarkMounted("/media/sdb1");
        page_ = stPT_HM_System;
        gUI.pMenu->hHMenu = nullptr;
        SetHMenu(&gUI, &page_);
    }
    void TearDown() override
    {
        DIR_EXTERNAL[0] = '\0';
        MenuFixture::TearDown();
    }
    // A soft key of the group that holds position pos.
    OPT_INFO KeyAt(int pos)
    {
        SetHMenusIndex(&gUI, pos - pos % 6);
        return Key(static_cast<uint32_t>(pos % 6));
    }
    int Entry(const std::string& path)
    {
        const std::vector<std::string> l = Listed();
        for (size_t i = 0; i < l.size(); ++i)
            if (l[i] == path)
                return static_cast<int>(i);
        return -1;
    }
    // The generic list's entries: paths, "FactorySet" for that entry.
    static std::vector<std::string> Listed()
    {
        std::vector<std::string> l;
        for (int i = 0; i < GetSTFilesTotal(); ++i)
            l.push_back(IsFactorySetEntry(stFiles.NameFull[i]) ? "FactorySet" : stFiles.NameFull[i]);
        return l;
    }
};

TEST_F(SystemTest, SettingsFilesSaveAndLoadByteExactly)
{
    Spill(HostPath(DISK "Config000.qdf"), "x");
    Spill(HostPath(DISK "Config002.qdf"), "x");
    SetBeep(CHSys, 0);
    SetChFrequency(CH1, 12345.5);
    std::string name;
    ASSERT_EQ(SaveSettingFile(&name), OptOK);
    EXPECT_EQ(name, "Config001.qdf");
    const std::string saved = Slurp(HostPath(DISK "Config001.qdf"));
    ASSERT_EQ(saved.size(), 1520u);
    EXPECT_EQ(std::memcmp(saved.data(), &SysRunParam, sizeof SysRunParam), 0);

    SetBeep(CHSys, 1);
    SetChFrequency(CH1, 1000);
    InitLoadSetting(CHSys);
    const int entry = Entry(DISK "Config001.qdf");
    ASSERT_GT(entry, 0);
    EXPECT_EQ(Listed()[0], "FactorySet");  // in front of the files
    KeyInputReset();
    ASSERT_EQ(LoadSettingEntry(entry), OptOK);
    EXPECT_EQ(GetBeep(CHSys), 0);
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 12345.5);
    EXPECT_EQ(PopOneKey() & 0xFF, static_cast<uint32_t>(KeyMenu));
    ASSERT_EQ(SaveSettingFile(&name), OptOK);
    EXPECT_EQ(name, "Config003.qdf");
    // The image itself is taken over byte for byte (the menus' rebuild then
    // switches the outputs off).
    ASSERT_EQ(LoadRunParmFile(DISK "Config001.qdf"), 1);
    EXPECT_EQ(std::memcmp(saved.data(), &SysRunParam, sizeof SysRunParam), 0);

    // A file the record checks refuse changes nothing.
    Spill(HostPath(DISK "Config004.qdf"), saved.substr(0, 1000));
    InitLoadSetting(CHSys);
    SetBeep(CHSys, 1);
    EXPECT_EQ(LoadSettingEntry(Entry(DISK "Config004.qdf")), OptErrFile);
    EXPECT_EQ(GetBeep(CHSys), 1);
}

TEST_F(SystemTest, SaveKeyShowsTheNameAndCloses)
{
    KeyAt(7);  // Save Setting
    EXPECT_TRUE(IsInputing(&gUI));
    EXPECT_TRUE(fs::exists(HostPath(DISK "Config000.qdf")));
    EXPECT_EQ(PopOneKey() & 0xFF, static_cast<uint32_t>(KeyRepaintDelay2s));
    EXPECT_EQ(PopOneKey() & 0xFF, static_cast<uint32_t>(KeyRepaintAll));
    Key(KeyRepaintAll);
    EXPECT_FALSE(IsInputing(&gUI));
}

TEST_F(SystemTest, SaveWithoutDiskOrFreeNameWritesNothing)
{
    DIR_EXTERNAL[0] = '\0';
    KeyAt(7);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetTip(), TI_TIP_NoExtMedia);
    EXPECT_TRUE(fs::is_empty(HostPath(DISK)));

    std::snprintf(DIR_EXTERNAL, sizeof DIR_EXTERNAL, "%s", DISK);
    for (int i = 0; i <= 998; ++i) {
        char n[48];
        std::snprintf(n, sizeof n, DISK "Config%03d.qdf", i);
        std::ofstream(HostPath(n)) << "old";
    }
    std::string name;
    EXPECT_EQ(SaveSettingFile(&name), OptOutOfRange);
    EXPECT_EQ(GetTip(), TI_NoEnough);
    EXPECT_EQ(Slurp(HostPath(DISK "Config998.qdf")), "old");
}

TEST_F(SystemTest, FactorySetRestoresDefaults)
{
    const uint8_t beep = GetBeep(CHSys);
    SetBeep(CHSys, beep ? 0 : 1);
    SetChFrequency(CH1, 4321);
    InitLoadSetting(CHSys);
    ASSERT_EQ(LoadSettingEntry(0), OptOK);
    EXPECT_EQ(GetBeep(CHSys), beep);
    EXPECT_NE(GetChFrequency(CH1), 4321);
}

TEST_F(SystemTest, LoadPageKeysTakeTheHighlightedEntry)
{
    SetBeep(CHSys, GetBeep(CHSys) ? 0 : 1);
    const uint8_t changed = GetBeep(CHSys);
    KeyAt(6);  // Load Setting opens on its list
    ASSERT_TRUE(IsInputing(&gUI));
    Key(KeyF6);  // cancel
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetBeep(CHSys), changed);
    KeyAt(6);
    KeyInputReset();
    Key(KeyOK);  // entry 0: FactorySet
    EXPECT_NE(GetBeep(CHSys), changed);
    EXPECT_EQ(PopOneKey() & 0xFF, static_cast<uint32_t>(KeyMenu));
}

// The load page lists by the browser's rules, with FactorySet in front of
// every file found, and moves with F3/F4 and the knob before OK loads.
TEST_F(SystemTest, LoadPageListsAndMovesBeforeLoading)
{
    SetBeep(CHSys, 0);
    SetChFrequency(CH1, 2500);
    std::string saved;
    ASSERT_EQ(SaveSettingFile(&saved), OptOK);  // Config000.qdf
    const std::string image = Slurp(HostPath(DISK "Config000.qdf"));
    SetBeep(CHSys, 1);
    const std::string on = std::string(reinterpret_cast<const char*>(&SysRunParam), sizeof SysRunParam);
    Spill(HostPath("/AppData/Mine.qdf"), on);
    Spill(HostPath(DISK "d1/d2/Deep.qdf"), image);
    for (const char* bad : {"d1/d2/d3/TooDeep.qdf", "a~.qdf", "\xe4\xb8\xad.qdf", "Other.txt"})
        Spill(HostPath(std::string(DISK) + bad), image);
    KeyAt(6);
    ASSERT_TRUE(IsInputing(&gUI));
    const std::vector<std::string> want = {"FactorySet", "/AppData/Mine.qdf", DISK "Config000.qdf",
                                           DISK "d1/d2/Deep.qdf"};
    ASSERT_EQ(Listed(), want);

    // Each row: the keys, the entry then highlighted.
    const struct {
        std::vector<uint32_t> keys;
        int select;
    } moves[] = {
        {{KeyF4}, 1}, {{KeyF4, KeyF4}, 2}, {{KeyF4, KeyF3}, 0}, {{KeyF3}, 3},
        {{KeyDown}, 1}, {{KeyUp}, 3}, {{KeyF2}, 0}, {{KeyF4, KeyF1}, 1},  // one page
    };
    for (const auto& m : moves) {
        stFiles.select = 0;
        for (uint32_t k : m.keys)
            Key(k);
        EXPECT_EQ(stFiles.select, m.select) << m.keys.size() << " keys, first " << m.keys[0];
        EXPECT_TRUE(IsInputing(&gUI)) << "moving loads nothing";
        EXPECT_EQ(GetBeep(CHSys), 1) << "moving loads nothing";
    }

    // Down twice and OK: the disk's file, not the factory settings.
    stFiles.select = 0;
    SetChFrequency(CH1, 4321);
    Key(KeyF4);
    Key(KeyF4);
    KeyInputReset();
    Key(KeyOK);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetBeep(CHSys), 0);
    EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 2500);  // as saved
    EXPECT_EQ(PopOneKey() & 0xFF, static_cast<uint32_t>(KeyMenu));

    // Without files FactorySet is still offered; without the disk its files are not.
    DIR_EXTERNAL[0] = '\0';
    fs::remove(HostPath("/AppData/Mine.qdf"));
    gUI.pMenu->hHMenu = nullptr;  // back on the System page
    SetHMenu(&gUI, &page_);
    KeyAt(6);
    EXPECT_EQ(Listed(), std::vector<std::string>{"FactorySet"});
    InitLoadSetting(CHSys);  // a redraw's Init finds the cached search
    EXPECT_EQ(Listed(), std::vector<std::string>{"FactorySet"});
    Key(KeyF6);
    EXPECT_FALSE(IsInputing(&gUI));
}

TEST(ShellCommand, LengthAndDirectory)
{
    const std::string longName(300, 'x');
    SimShellJournalClear();
    EXPECT_EQ(SystemPrintf("ls %s", longName.c_str()), -1);
    EXPECT_TRUE(SimShellJournal().empty());

    char dir[64];
    for (const auto& c : std::vector<std::pair<const char*, const char*>>{
             {"/media/sdb1/fw.bin", "/media/sdb1/"}, {"fw.bin", "./"}, {"/fw.bin", "./"},
             {"/a\\b.bin", "/a\\"}})
    {
        GetFileDir(c.first, dir);
        EXPECT_STREQ(dir, c.second) << c.first;
    }
}

// ---- Update packages ----

struct Member {
    std::string name;
    char type;  // '0' file, '5' directory, '2' symbolic link
    std::string data;  // contents, or the link target
};

// Reads `data` from its start in pieces, as the package checks ask.
template <typename Bytes>
std::function<bool(uint8_t*, size_t)> Reader(const Bytes& data)
{
    auto at = std::make_shared<size_t>(0);
    return [&data, at](uint8_t* buf, size_t n) {
        if (n > data.size() - *at)
            return false;
        std::memcpy(buf, data.data() + *at, n);
        *at += n;
        return true;
    };
}

std::string TarGz(const std::vector<Member>& members)
{
    std::string tar;
    for (const Member& m : members) {
        const size_t size = m.type == '0' ? m.data.size() : 0;
        tar += TarHeader(m.name, m.type, size, m.type == '2' ? m.data : "");
        if (size)
            tar += TarPadded(m.data);
    }
    tar.append(1024, '\0');
    return GzipOf(tar);
}

class UpdateTest : public SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(pk_, sk_);
        SimOnPowerCut([this] { ++powerCuts_; });
    }
    void Trust(const unsigned char* pk)
    {
        std::string hex;
        char b[3];
        for (unsigned i = 0; i < crypto_sign_PUBLICKEYBYTES; ++i) {
            std::snprintf(b, sizeof b, "%02x", pk[i]);
            hex += b;
        }
        std::ofstream(HostPath(UPDATE_KEYS_FILE), std::ios::app) << "# owner\n" << hex << "\n";
    }
    // The package on the disk with its signature by sk.
    std::string Put(const std::string& name, const std::string& data, const unsigned char* sk)
    {
        Spill(HostPath(DISK + name), data);
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                             data.size(), sk);
        Spill(HostPath(DISK + name + UPDATE_SIG_EXT),
              std::string(reinterpret_cast<char*>(sig), sizeof sig));
        return DISK + name;
    }
    static bool RanAny(const char* word)
    {
        for (const SimShellEntry& e : SimShellJournal())
            if (e.cmd.find(word) != std::string::npos)
                return true;
        return false;
    }
    std::string Script(const char* mark)
    {
        return std::string("echo ran > /MyTemp/") + mark + "\n";
    }

    unsigned char pk_[crypto_sign_PUBLICKEYBYTES], sk_[crypto_sign_SECRETKEYBYTES];
    int powerCuts_ = 0;
};

TEST_F(UpdateTest, SignedScriptAndArchiveRun)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    Trust(pk_);
    const std::string kpg = Put("tools/fix it's.kpg", Script("kpg-ran"), sk_);
    ASSERT_EQ(UpdateSoftwareFile(&gUI, kpg.c_str()), OptOK);
    EXPECT_TRUE(fs::exists(HostPath("/MyTemp/kpg-ran")));
    EXPECT_GE(fFpga, 0);  // the script returned: the device is back
    EXPECT_EQ(powerCuts_, 0);

    const std::string bin = Put("fw.bin", TarGz({{"KRV5000B-frm/", '5', ""},
                                                 {"KRV5000B-frm/update.kpg", '0', Script("bin-ran")}}),
                                sk_);
    SimShellJournalClear();
    ASSERT_EQ(UpdateSoftwareFile(&gUI, bin.c_str()), OptOK);
    EXPECT_TRUE(fs::exists(HostPath("/MyTemp/bin-ran")));
    EXPECT_TRUE(RanAny("reboot"));
    EXPECT_EQ(powerCuts_, 1);
    EXPECT_NE(Slurp(HostPath("/.sim/board/log")).find("reboot"), std::string::npos);
}

TEST_F(UpdateTest, NamesAShellActsOnAreListedLoadedAndReachNoShellUnquoted)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    Trust(pk_);
    // Settings files and packages whose names hold what a shell acts on.
    std::string image(sizeof(Sys_Param), '\0');
    SysRunParam.CHData[0].Frequency = 1234.0;
    MakeRunParmHead(&SysRunParam);
    std::memcpy(image.data(), &SysRunParam, sizeof SysRunParam);
    SysRunParam.CHData[0].Frequency = 1000.0;
    const std::string hostile = "it's $(touch pwned) & `touch pwned`; (1)";
    const std::vector<std::string> settings = {DISK "Config000 (1).qdf", DISK + hostile + ".qdf",
                                               DISK "a\\b $HOME.qdf"};
    for (const std::string& f : settings)
        Spill(HostPath(f), image);
    Spill(HostPath(DISK "bad\"quote.qdf"), image);  // a character the name rule refuses
    ClearSTFiles();
    InitLoadSetting(CHSys);
    std::vector<std::string> want = settings;
    std::sort(want.begin(), want.end());
    want.insert(want.begin(), "FactorySet");
    std::vector<std::string> listed = Listed();
    EXPECT_EQ(listed, want);
    ASSERT_EQ(LoadSettingEntry(Entry(DISK + hostile + ".qdf")), OptOK);
    EXPECT_EQ(GetChFrequency(CH1), 1234.0);

    const std::string bin = Put("tools " + hostile + "/fw(2).bin",
                                TarGz({{"KRV5000B-frm/update.kpg", '0', Script("bin-ran")}}), sk_);
    const std::string kpg = Put(hostile + ".kpg", Script("kpg-ran"), sk_);
    ClearSTFiles();
    InitUpdateSoftware(CHSys);
    listed = Listed();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), bin), 1);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), kpg), 1);
    SimShellJournalClear();
    StdoutCapture out;
    ASSERT_EQ(UpdateSoftwareFile(&gUI, kpg.c_str()), OptOK);
    ASSERT_EQ(UpdateSoftwareFile(&gUI, bin.c_str()), OptOK);
    EXPECT_NE(out.Take().find("fw(2).bin.sig"), std::string::npos) << "the folder's listing on the console";
    EXPECT_TRUE(fs::exists(HostPath("/MyTemp/kpg-ran")));
    EXPECT_TRUE(fs::exists(HostPath("/MyTemp/bin-ran")));
    // Each name that reaches a shell line stands there quoted as a whole.
    bool named = false;
    for (const SimShellEntry& e : SimShellJournal()) {
        const size_t at = e.cmd.find("$(touch pwned)");
        if (at == std::string::npos)
            continue;
        named = true;
        EXPECT_NE(e.cmd.find(ShellQuote(DISK "tools " "it's $(touch pwned) & `touch pwned`; (1)/")), std::string::npos)
            << e.cmd;
    }
    EXPECT_TRUE(named) << "the package's folder is listed for the console";
    for (const char* where : {"/pwned", "/MyTemp/pwned", DISK "pwned", "/home/pwned"})
        EXPECT_FALSE(fs::exists(HostPath(where))) << where;
}

TEST_F(UpdateTest, RefusedPackagesRunNothing)
{
    unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPk, otherSk);
    const std::string script = Script("ran");
    const std::string good = TarGz({{"KRV5000B-frm/update.kpg", '0', script}});

    // A fresh board trusts no key.
    const std::string fresh = Put("fresh.kpg", script, sk_);
    SimShellJournalClear();
    EXPECT_EQ(UpdateSoftwareFile(&gUI, fresh.c_str()), OptErrFile);
    EXPECT_EQ(GetTip(), TI_Err_File);
    EXPECT_TRUE(SimShellJournal().empty());

    Trust(pk_);
    struct Case {
        std::string what, path;
        std::string why;  // the reason, where it is checked
    };
    std::vector<Case> cases;
    Spill(HostPath(DISK "unsigned.kpg"), script);
    cases.push_back({"unsigned", DISK "unsigned.kpg", ""});
    cases.push_back({"other key", Put("other.kpg", script, otherSk), ""});
    std::string tampered = good;
    tampered[tampered.size() / 2] ^= 1;
    const std::string t = Put("tampered.bin", good, sk_);
    Spill(HostPath(t), tampered);
    cases.push_back({"tampered", t, ""});
    const std::vector<std::pair<std::string, std::vector<Member>>> archives = {
        {"dotdot", {{"KRV5000B-frm/update.kpg", '0', script}, {"../escape", '0', "x"}}},
        {"inner dotdot", {{"KRV5000B-frm/../../escape", '0', "x"},
                          {"KRV5000B-frm/update.kpg", '0', script}}},
        {"absolute", {{"KRV5000B-frm/update.kpg", '0', script}, {"/AppData/x", '0', "x"}}},
        {"link up", {{"KRV5000B-frm/update.kpg", '0', script}, {"l", '2', "../../AppData"}}},
        {"link absolute", {{"l", '2', "/AppData"}, {"KRV5000B-frm/update.kpg", '0', script}}},
        {"no script", {{"KRV5000B-frm/other.kpg", '0', script}}},
        {"device", {{"KRV5000B-frm/update.kpg", '0', script}, {"dev", '3', ""}}},
        {"link down", {{"KRV5000B-frm/update.kpg", '0', script}, {"l", '2', "KRV5000B-frm"}}},
    };
    for (const auto& a : archives)
        cases.push_back({a.first, Put(a.first + ".bin", TarGz(a.second), sk_), ""});
    cases.push_back({"not gzip", Put("plain.bin", "not an archive", sk_), ""});
    // Oversized: refused from its size, before it is read.
    const std::string big = Put("big.bin", "x", sk_);
    fs::resize_file(HostPath(big), UPDATE_MAX_BYTES + 1ull);
    cases.push_back({"oversized", big, ""});
    // 1.8 MB whose second member is 400 MiB of zeros.
    cases.push_back({"member of 400 MiB",
                     Put("zeros.bin",
                         RepeatedMemberTarGz(UPDATE_SCRIPT, script, "KRV5000B-frm/zeros", std::string(1 << 20, '\0'), 400),
                         sk_),
                     "unpacks too large"});

    for (const Case& c : cases) {
        SimShellJournalClear();
        SetTip(TI_NULL);
        {
            UpdatePackage pkg;
            EXPECT_FALSE(VerifyUpdatePackage(c.path.c_str(), &pkg)) << c.what;
            EXPECT_FALSE(pkg.why.empty()) << c.what;
            EXPECT_TRUE(c.why.empty() || pkg.why == c.why) << c.what << ": " << pkg.why;
            EXPECT_TRUE(pkg.copy.empty()) << c.what;
        }
        EXPECT_EQ(UpdateSoftwareFile(&gUI, c.path.c_str()), OptErrFile) << c.what;
        EXPECT_EQ(GetTip(), TI_Err_File) << c.what;
        EXPECT_TRUE(SimShellJournal().empty()) << c.what;
        EXPECT_GE(fFpga, 0) << c.what;
        EXPECT_FALSE(fs::exists(HostPath("/MyTemp/update"))) << c.what;
    }
    EXPECT_FALSE(fs::exists(HostPath("/MyTemp/ran")));
    EXPECT_FALSE(fs::exists(HostPath("/MyTemp/update")));
    EXPECT_FALSE(fs::exists(HostPath("/escape")));
    EXPECT_EQ(powerCuts_, 0);

    // A signature file of another length than a signature's is no signature:
    // refused before the package is read against it.
    for (size_t len : {size_t{0}, size_t{crypto_sign_BYTES - 1}, size_t{crypto_sign_BYTES + 1}}) {
        SCOPED_TRACE(testing::Message() << "signature of " << len << " bytes");
        const std::string pkgPath = Put("sized.kpg", script, sk_);
        const std::string sigPath = HostPath(pkgPath + UPDATE_SIG_EXT);
        std::string sig;
        {
            std::ifstream in(sigPath, std::ios::binary);
            sig.assign(std::istreambuf_iterator<char>(in), {});
        }
        sig.resize(len, '\0');
        Spill(sigPath, sig);
        SimShellJournalClear();
        UpdatePackage pkg;
        EXPECT_FALSE(VerifyUpdatePackage(pkgPath.c_str(), &pkg));
        EXPECT_EQ(pkg.why, "no signature " + pkgPath + UPDATE_SIG_EXT);
        EXPECT_EQ(UpdateSoftwareFile(&gUI, pkgPath.c_str()), OptErrFile);
        EXPECT_TRUE(SimShellJournal().empty());
    }
}

// Each verified package keeps a copy of its own until it goes: two verified
// at once each run their own bytes, whatever their files hold since, and
// the work folder goes with the last.
TEST_F(UpdateTest, EachVerifiedPackageRunsItsOwnCopy)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    Trust(pk_);
    const std::string a = Put("a.kpg", Script("a-ran"), sk_), b = Put("b.kpg", Script("b-ran"), sk_);
    {
        UpdatePackage pa, pb;
        ASSERT_TRUE(VerifyUpdatePackage(a.c_str(), &pa)) << pa.why;
        ASSERT_TRUE(VerifyUpdatePackage(b.c_str(), &pb)) << pb.why;
        EXPECT_NE(pa.copy, pb.copy);
        Spill(HostPath(a), Script("changed-ran"));
        EXPECT_EQ(RunUpdateScript(pb), 1);
        EXPECT_EQ(RunUpdateScript(pa), 1);
        EXPECT_TRUE(fs::exists(HostPath("/MyTemp/update")));
    }
    EXPECT_TRUE(fs::exists(HostPath("/MyTemp/a-ran")));
    EXPECT_TRUE(fs::exists(HostPath("/MyTemp/b-ran")));
    EXPECT_FALSE(fs::exists(HostPath("/MyTemp/changed-ran")));
    EXPECT_FALSE(fs::exists(HostPath("/MyTemp/update")));
}

// A copy that cannot be written, at any step of its writing, refuses the
// package and leaves nothing of it.
TEST_F(UpdateTest, ACopyThatCannotBeWrittenRefusesThePackage)
{
    Trust(pk_);
    const std::string bin = Put("fw.bin", TarGz({{UPDATE_SCRIPT, '0', Script("ran")}}), sk_);
    int steps = 0;
    {
        UpdatePackage pkg;
        FaultArm(FaultSite::FileStep, FaultKind::FailOnce, 1 << 30);  // counts from here
        ASSERT_TRUE(VerifyUpdatePackage(bin.c_str(), &pkg)) << pkg.why;
        steps = FaultPassed(FaultSite::FileStep);
    }
    ASSERT_GT(steps, 2);
    for (int n = 1; n <= steps; ++n) {
        FaultArm(FaultSite::FileStep, FaultKind::FailOnce, n);
        UpdatePackage pkg;
        EXPECT_FALSE(VerifyUpdatePackage(bin.c_str(), &pkg)) << n;
        EXPECT_EQ(pkg.why, "cannot copy it to " UPDATE_WORK_DIR) << n;
        EXPECT_TRUE(pkg.copy.empty()) << n;
        EXPECT_FALSE(fs::exists(HostPath("/MyTemp/update"))) << n;
    }
}

// The signature check over a message read in pieces agrees with
// libsodium's whole-message check: messages of any length around the
// piece size, signed, changed after signing, signed by another key, and
// signatures with R or S altered or S made non-canonical (S + L).
TEST_F(UpdateTest, StreamedSignatureCheckAgreesWithLibsodium)
{
    unsigned char otherPk[crypto_sign_PUBLICKEYBYTES], otherSk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(otherPk, otherSk);
    Trust(otherPk);
    Trust(pk_);
    // The group order L, little-endian.
    static const uint8_t kL[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                   0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                   0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    for (const size_t len : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{200001}}) {
        std::vector<uint8_t> msg(len);
        if (len > 0)
            randombytes_buf(msg.data(), msg.size());
        uint8_t sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, msg.data(), msg.size(), sk_);
        std::vector<std::pair<const char*, std::vector<uint8_t>>> sigs = {{"signed", {sig, sig + 64}}};
        std::vector<uint8_t> s = sigs[0].second;
        s[3] ^= 0x10;
        sigs.push_back({"R altered", s});
        s = sigs[0].second;
        s[40] ^= 0x01;
        sigs.push_back({"S altered", s});
        s = sigs[0].second;
        unsigned carry = 0;
        for (int i = 0; i < 32; ++i) {
            carry += s[32 + i] + kL[i];
            s[32 + i] = static_cast<uint8_t>(carry);
            carry >>= 8;
        }
        sigs.push_back({"S + L", s});
        crypto_sign_detached(sig, nullptr, msg.data(), msg.size(), otherSk);
        sigs.push_back({"other trusted key", {sig, sig + 64}});
        unsigned char strangerPk[crypto_sign_PUBLICKEYBYTES], strangerSk[crypto_sign_SECRETKEYBYTES];
        crypto_sign_keypair(strangerPk, strangerSk);
        crypto_sign_detached(sig, nullptr, msg.data(), msg.size(), strangerSk);
        sigs.push_back({"untrusted key", {sig, sig + 64}});
        for (int changed = 0; changed < (len ? 2 : 1); ++changed) {
            std::vector<uint8_t> m = msg;
            if (changed)
                m[len / 2] ^= 0x80;
            for (const auto& [what, sg] : sigs) {
                const bool whole = crypto_sign_verify_detached(sg.data(), m.data(), m.size(), pk_) == 0 ||
                                   crypto_sign_verify_detached(sg.data(), m.data(), m.size(), otherPk) == 0;
                std::string why;
                const bool streamed = VerifyUpdateSignature(sg.data(), m.size(), Reader(m), &why);
                EXPECT_EQ(streamed, whole) << what << ", " << len << " bytes" << (changed ? ", changed" : "");
                EXPECT_EQ(streamed, std::string(what) == "signed" || std::string(what) == "other trusted key" ? !changed : false)
                    << what << ", " << len << " bytes";
            }
        }
    }
}

// Hostile archives made by Python's tarfile, by hand and by GNU tar: each is
// refused, or GNU tar lists exactly the members the check accepted, every
// one a plain file or folder.
TEST(UpdateArchive, RefusedOrReadAsGnuTarReadsIt)
{
    if (std::system("/usr/bin/python3 -c 'import tarfile' 2>/dev/null") != 0 || std::system("tar --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 or GNU tar is missing";
    char tmpl[] = "/tmp/krv-archives-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    ASSERT_EQ(std::system(("/usr/bin/python3 " KRV_SOURCE_DIR "/tests/hostile_archives.py " + dir).c_str()), 0);
    const std::set<std::string> accepted = {"gnu-long-name", "pax-long-name", "ustar-folders", "pax-size",
                                            "gnutar-gnu", "gnutar-posix", "gnutar-ustar"};
    size_t seen = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".bin")
            continue;
        const std::string name = e.path().stem().string();
        SCOPED_TRACE(name);
        ++seen;
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<uint8_t> gz((std::istreambuf_iterator<char>(in)), {});
        std::string why;
        std::vector<std::string> members;
        const bool ok = CheckUpdateArchive(gz.size(), Reader(gz), &why, &members);
        EXPECT_EQ(ok, accepted.count(name) == 1) << why;
        if (!ok)
            continue;
        // GNU tar's own reading: type letter and path of every member.
        FILE* p = popen(("tar -tvzf '" + e.path().string() + "' 2>&1").c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::vector<std::string> listed;
        char line[4096];
        while (std::fgets(line, sizeof line, p)) {
            std::string l(line);
            l.erase(l.find_last_not_of("\r\n") + 1);
            EXPECT_TRUE(l[0] == '-' || l[0] == 'd') << l;
            std::string path = l.substr(l.rfind(' ') + 1);
            if (path.size() > 1 && path.back() == '/')
                path.pop_back();
            listed.push_back(path);
        }
        EXPECT_EQ(pclose(p), 0);
        for (std::string& m : members)
            if (m.size() > 1 && m.back() == '/')
                m.pop_back();
        EXPECT_EQ(members, listed);
    }
    EXPECT_GE(seen, 25u);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Whatever an archive declares, it is unpacked only up to the bound: a
// member that ends beyond it is refused at its header; zeros after the end
// blocks pass up to the bound, and one byte more does not.
TEST(UpdateArchive, UnpackedBytesStayWithinTheBound)
{
    const std::string script = "echo ran\n", mib(1 << 20, '\0');
    const std::string whole = TarHeader(UPDATE_SCRIPT, '0', script.size()) + TarPadded(script) + std::string(1024, '\0');
    const uint32_t fill = static_cast<uint32_t>((UPDATE_MAX_UNPACKED - whole.size()) >> 20);
    const std::string rest((UPDATE_MAX_UNPACKED - whole.size()) & 0xFFFFF, '\0');
    const struct {
        const char* what;
        std::string gz;
        bool ok;
    } cases[] = {
        {"member of 400 MiB", RepeatedMemberTarGz(UPDATE_SCRIPT, script, "KRV5000B-frm/zeros", mib, 400), false},
        {"zeros up to the bound after the end", RepeatedBlockGz(whole, mib, fill, rest), true},
        {"a byte more", RepeatedBlockGz(whole, mib, fill, rest + '\0'), false},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(CheckUpdateArchive(c.gz.size(), Reader(c.gz), &why), c.ok) << c.what;
        EXPECT_EQ(why, c.ok ? "" : "unpacks too large") << c.what;
    }
}

// An archive cut anywhere before its first end block (in a header, a pax
// header's records, a member's data or padding) is refused as truncated;
// cut after it, it is whole, its members as before.
TEST(UpdateArchive, CutBeforeItsEndIsRefused)
{
    const std::string longName = "KRV5000B-frm/" + std::string(120, 'n') + ".dat";
    const std::string record = " path=" + longName + "\n";
    std::string pax = std::to_string(record.size() + 3) + record;  // its length counts itself
    ASSERT_EQ(pax.size(), record.size() + 3);
    const std::string body = "echo ran\n", data(1000, 'd');
    const std::string members = TarHeader(UPDATE_SCRIPT, '0', body.size()) + TarPadded(body) +
                                TarHeader("././@PaxHeader", 'x', pax.size()) + TarPadded(pax) +
                                TarHeader("short", '0', data.size()) + TarPadded(data);
    const std::string tar = members + std::string(1024, '\0');
    for (size_t cut = 0; cut <= tar.size(); ++cut) {
        const std::string gz = GzipOf(tar.substr(0, cut));
        std::string why;
        std::vector<std::string> listed;
        const bool whole = cut >= members.size() + 512;
        ASSERT_EQ(CheckUpdateArchive(gz.size(), Reader(gz), &why, &listed), whole) << cut << ": " << why;
        if (whole)
            EXPECT_EQ(listed, (std::vector<std::string>{UPDATE_SCRIPT, longName})) << cut;
        else
            EXPECT_EQ(why, "truncated archive") << cut;
    }
}

TEST_F(UpdateTest, UpdatePageKeysRefuseAnUnsignedFile)
{
    Spill(HostPath(DISK "a.kpg"), Script("ran"));
    KeyAt(9);  // Software Upgrading
    ASSERT_TRUE(IsInputing(&gUI));
    ASSERT_EQ(GetSTFilesTotal(), 1);
    SimShellJournalClear();
    Key(KeyOK);
    EXPECT_FALSE(IsInputing(&gUI));
    EXPECT_EQ(GetTip(), TI_Err_File);
    EXPECT_TRUE(SimShellJournal().empty());
}

// The list of the update page: the disk and two levels below it.
TEST_F(UpdateTest, UpdateListReachesTwoLevels)
{
    Spill(HostPath(DISK "a.kpg"), "");
    Spill(HostPath(DISK "a.kpg.sig"), "");
    Spill(HostPath(DISK "d1/b.bin"), "");
    Spill(HostPath(DISK "d1/d2/c.bin"), "");
    Spill(HostPath(DISK "d1/d2/d3/deep.bin"), "");
    ClearSTFiles();
    InitUpdateSoftware(CHSys);
    EXPECT_EQ(Listed(), (std::vector<std::string>{DISK "a.kpg", DISK "d1/b.bin", DISK "d1/d2/c.bin"}));
    DIR_EXTERNAL[0] = '\0';
    ClearSTFiles();
    InitUpdateSoftware(CHSys);
    EXPECT_EQ(GetSTFilesTotal(), 0) << "no disk: nothing offered";
}

}  // namespace

TEST_F(SystemTest, SaveSettingThroughALinkOnTheDiskWritesNothingOfTheBoard)
{
    using namespace disklinks;
    const auto before = BoardFiles(root_);
    for (const LinkKind& k : kFileLinks) {
        SCOPED_TRACE(k.what);
        // Config000 is a link (links are not listed as files): the save
        // passes over its name and leaves it alone.
        Plant(HostPath(DISK "Config000.qdf"), k);
        const std::string link = fs::read_symlink(HostPath(DISK "Config000.qdf")).string();
        std::string name;
        EXPECT_EQ(SaveSettingFile(&name), OptOK);
        EXPECT_EQ(name, "Config001.qdf");
        EXPECT_EQ(fs::read_symlink(HostPath(DISK "Config000.qdf")).string(), link);
        EXPECT_EQ(BoardFiles(root_), before);
        EXPECT_FALSE(fs::exists(fs::symlink_status(HostPath("/AppData/UpdateKeys.pub"))));
        fs::remove(HostPath(DISK "Config001.qdf"));
    }
}

TEST_F(SystemTest, SaveSettingPassesOverNamesTakenByAnything)
{
    // Settings files down to two folders deep are listed and take their
    // names; anything else at a name on the disk takes it too.
    Spill(HostPath(DISK "Config000.qdf"), "x");
    Spill(HostPath(DISK "sub/Config001.qdf"), "x");
    fs::create_symlink("Config000.qdf", HostPath(DISK "Config002.qdf"));
    fs::create_symlink("nowhere", HostPath(DISK "Config003.qdf"));
    fs::create_directories(HostPath(DISK "Config004.qdf"));
    ASSERT_EQ(mkfifo(HostPath(DISK "Config005.qdf").c_str(), 0644), 0);
    for (const char* want : {"Config006.qdf", "Config007.qdf"}) {
        std::string name;
        EXPECT_EQ(SaveSettingFile(&name), OptOK);
        EXPECT_EQ(name, want);
        EXPECT_EQ(Slurp(HostPath(DISK) + want).size(), sizeof(Sys_Param));
    }
    EXPECT_TRUE(fs::is_symlink(HostPath(DISK "Config002.qdf")));
    EXPECT_TRUE(fs::is_directory(HostPath(DISK "Config004.qdf")));
    EXPECT_TRUE(fs::is_fifo(HostPath(DISK "Config005.qdf")));
}

// A settings file and an update package (and its signature) listed on the
// disk that turn into a link to a board file or into a FIFO before OK: each
// is refused at once with "File invalid!", nothing of the link's target is
// taken, and the page answers the next key.
TEST_F(UpdateTest, ListedFilesTurnedIntoLinksOrFifosAreRefusedAtOnce)
{
    Trust(pk_);
    SetChFrequency(CH1, 1000);
    std::string image(sizeof(Sys_Param), '\0');
    SysRunParam.CHData[0].Frequency = 777.0;
    MakeRunParmHead(&SysRunParam);
    std::memcpy(image.data(), &SysRunParam, sizeof SysRunParam);
    SysRunParam.CHData[0].Frequency = 1000.0;
    MakeRunParmHead(&SysRunParam);
    Spill(HostPath("/AppData/Board.qdf"), image);  // what a followed link would load
    const std::string script = Script("ran");
    const std::string kpg = Put("fw.kpg", script, sk_);
    Spill(HostPath("/AppData/Board.kpg"), script);  // the same, signed bytes on the board

    const struct {
        const char* what;
        std::string listed, swapped, target;  // board paths; target: the link's, "" for a FIFO
        bool update;
    } cases[] = {
        {"settings file to a link", DISK "Config001.qdf", DISK "Config001.qdf", "../../AppData/Board.qdf", false},
        {"settings file to a FIFO", DISK "Config001.qdf", DISK "Config001.qdf", "", false},
        {"package to a link", kpg, kpg, "../../AppData/Board.kpg", true},
        {"package to a FIFO", kpg, kpg, "", true},
        {"signature to a FIFO", kpg, kpg + UPDATE_SIG_EXT, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.update)
            Spill(HostPath(c.listed), image);
        else
            Put("fw.kpg", script, sk_);
        ClearSTFiles();
        if (c.update)
            InitUpdateSoftware(CHSys);
        else
            InitLoadSetting(CHSys);
        const int entry = Entry(c.listed);
        ASSERT_GE(entry, 0);
        const std::string host = HostPath(c.swapped);
        fs::remove(host);
        if (!c.target.empty())
            fs::create_symlink(c.target, host);
        else
            ASSERT_EQ(mkfifo(host.c_str(), 0644), 0);
        SetTip(TI_NULL);
        SimShellJournalClear();
        OPT_INFO r = OptOK;
        ASSERT_TRUE(ReturnsUnlessFifoWaits(
            [&] { r = c.update ? UpdateSoftwareFile(&gUI, c.listed.c_str()) : LoadSettingEntry(entry); }, host));
        EXPECT_EQ(r, OptErrFile);
        EXPECT_EQ(GetTip(), TI_Err_File);
        EXPECT_DOUBLE_EQ(GetChFrequency(CH1), 1000.0);
        EXPECT_TRUE(SimShellJournal().empty());
        fs::remove(host);
    }
    EXPECT_FALSE(fs::exists(HostPath("/MyTemp/ran")));
    // The page answers: the factory entry loads.
    InitLoadSetting(CHSys);
    EXPECT_EQ(LoadSettingEntry(0), OptOK);
}
