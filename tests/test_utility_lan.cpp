// LAN page: address texts, digit editing, applying stored addresses to the
// simulated interface, DHCP with its pending restart, and the live readers
// used from two threads.
#include "App/Chrome.h"
#include "App/KeyBoard.h"
#include "MenuFixture.h"
#include "Utility/ConfigLAN.h"
#include "platform/BoardFs.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace {

class LanTest : public MenuFixture {
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        page_ = stPT_HM_ConfigLAN;
        page_.Init = InitHMenus;  // page entry's synchronisation: tested on its own
        gUI.pMenu->hHMenu = nullptr;
        SetHMenu(&gUI, &page_);
        SetDHCP(CHSys, 1);
    }
    void Write(const std::string& boardPath, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(HostPath(boardPath)).parent_path());
        std::ofstream(HostPath(boardPath)) << text;
    }
    static bool Ran(const std::string& cmd)
    {
        for (const SimShellEntry& e : SimShellJournal())
            if (e.cmd == cmd)
                return true;
        return false;
    }
    static bool RanAny(const std::string& prefix)
    {
        for (const SimShellEntry& e : SimShellJournal())
            if (e.cmd.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    static std::string Live(int (*reader)(char*, int))
    {
        char s[20] = "unread";
        reader(s, sizeof s);
        return s;
    }
};

TEST(LanText, LeadingZerosAndWellFormedAddresses)
{
    const struct { const char* in; const char* out; } zeros[] = {
        {"192.168.001.010", "192.168.1.10"},
        {"000.000.000.000", "0.0.0.0"},
        {"010.100.000.255", "10.100.0.255"},
    };
    for (const auto& c : zeros)
        EXPECT_STREQ(DeleteLanCongfigZero(c.in), c.out) << c.in;

    EXPECT_TRUE(IsLanAddrWellFormed("192.168.001.010", '.'));
    EXPECT_TRUE(IsLanAddrWellFormed("00:0A:35:00:1E:FF", ':'));
    for (const char* bad : {"192.168.1.10", "256.000.000.000", "192.168.001.01;", "1;reboot;00000",
                            "192.168.001.010 x"})
        EXPECT_FALSE(IsLanAddrWellFormed(bad, '.')) << bad;
    EXPECT_FALSE(IsLanAddrWellFormed("00:0a:35:00:1E:FF", ':'));
    EXPECT_FALSE(IsLanAddrWellFormed("00:0A:35:00:1E:F$", ':'));

    EXPECT_EQ(GetLANConfigRealeIndex("192.168.001.010", 4, '.'), 5);
    EXPECT_EQ(GetLANConfigRealeIndex("00:0A:35:00:1E:53", 11, ':'), 16);
}

TEST_F(LanTest, DigitEditingKeepsGroupsInRange)
{
    std::snprintf(SysRunParam.IP, sizeof SysRunParam.IP, "192.168.001.010");
    Key(KeyF2);  // IP: start editing at digit 0
    ASSERT_TRUE(IsCheckedMenu(&gUI, &LanIP));
    EXPECT_EQ(gUI.SelectBit, 0);
    Key(Key2);  // 292 is no group: back to 192, the cursor moves on
    EXPECT_STREQ(SysRunParam.IP, "192.168.001.010");
    EXPECT_EQ(gUI.SelectBit, 1);
    Key(Key0);
    EXPECT_STREQ(SysRunParam.IP, "102.168.001.010");
    gUI.SelectBit = 4;
    Key(KeyDot);  // to the first digit of the next group
    EXPECT_EQ(gUI.SelectBit, 6);
    gUI.SelectBit = 10;
    Key(KeyDot);  // last group: stays
    EXPECT_EQ(gUI.SelectBit, 10);
    Key(KeyRight);
    Key(KeyRight);
    EXPECT_EQ(gUI.SelectBit, 11);
    gUI.SelectBit = 0;
    Key(KeyDown);  // 1 -> 0
    EXPECT_STREQ(SysRunParam.IP, "002.168.001.010");
    Key(KeyDown);  // 0 -> 9: 902 out of range, the group returns
    EXPECT_STREQ(SysRunParam.IP, "002.168.001.010");

    std::snprintf(SysRunParam.MAC, sizeof SysRunParam.MAC, "09:0F:35:00:1E:53");
    Key(KeyOK);  // applies the IP, stops editing
    EXPECT_FALSE(IsCheckedMenu(&gUI, &LanIP));
    Key(KeyF5);  // MAC
    ASSERT_TRUE(IsCheckedMenu(&gUI, &LanMAC));
    gUI.SelectBit = 1;
    Key(KeyUp);
    EXPECT_STREQ(SysRunParam.MAC, "0A:0F:35:00:1E:53");
    gUI.SelectBit = 3;
    Key(KeyUp);
    EXPECT_STREQ(SysRunParam.MAC, "0A:00:35:00:1E:53");
    Key(KeyDown);
    EXPECT_STREQ(SysRunParam.MAC, "0A:0F:35:00:1E:53");
}

// A fast turn steps the digit by all its merged steps, each checked.
TEST_F(LanTest, KnobTurnStepsTheDigitByEveryStep)
{
    std::snprintf(SysRunParam.IP, sizeof SysRunParam.IP, "192.168.001.010");
    Key(KeyF2);  // IP
    gUI.SelectBit = 2;
    Key(KeyUp, 3);
    EXPECT_STREQ(SysRunParam.IP, "195.168.001.010");
    Key(KeyUp, 7);  // through 199 and 190 back to 192
    EXPECT_STREQ(SysRunParam.IP, "192.168.001.010");
    gUI.SelectBit = 0;
    Key(KeyUp, 2);  // 292 and 392 are no group: each step returns
    EXPECT_STREQ(SysRunParam.IP, "192.168.001.010");

    std::snprintf(SysRunParam.MAC, sizeof SysRunParam.MAC, "09:0F:35:00:1E:53");
    Key(KeyOK);
    Key(KeyF5);  // MAC
    ASSERT_TRUE(IsCheckedMenu(&gUI, &LanMAC));
    gUI.SelectBit = 0;
    Key(KeyUp, 5);
    EXPECT_STREQ(SysRunParam.MAC, "59:0F:35:00:1E:53");
    gUI.SelectBit = 1;
    Key(KeyDown, 12);  // 9 down to 0, then F, E, D
    EXPECT_STREQ(SysRunParam.MAC, "5D:0F:35:00:1E:53");
}

TEST_F(LanTest, ConfirmedAddressIsAppliedAndReadBack)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    std::snprintf(SysRunParam.IP, sizeof SysRunParam.IP, "192.168.001.010");
    Key(KeyF2);
    Key(KeyOK);
    EXPECT_TRUE(Ran("ifconfig eth0 192.168.1.10"));
    EXPECT_EQ(Live(GetSystemIP), "192.168.001.010");
    EXPECT_STREQ(SysRunParam.IP, "192.168.001.010");

    std::snprintf(SysRunParam.Gateway, sizeof SysRunParam.Gateway, "192.168.001.254");
    UpdateLANConfig(CHSys, &LanGateway);
    EXPECT_TRUE(Ran("route del default"));
    EXPECT_TRUE(Ran("route add default gw 192.168.1.254"));
    EXPECT_EQ(Live(GetSystemLANGate), "192.168.001.254");
    std::snprintf(SysRunParam.MAC, sizeof SysRunParam.MAC, "02:11:22:33:44:5F");
    UpdateLANConfig(CHSys, &LanMAC);
    EXPECT_EQ(Live(GetSystemMAC), "02:11:22:33:44:5F");
}

TEST_F(LanTest, ManualStartUpAppliesTheStoredAddress)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    ASSERT_EQ(Live(GetSystemIP), "192.168.001.100");
    std::snprintf(SysRunParam.IP, sizeof SysRunParam.IP, "192.168.001.010");
    std::snprintf(SysRunParam.Mask, sizeof SysRunParam.Mask, "255.255.255.000");
    std::snprintf(SysRunParam.Gateway, sizeof SysRunParam.Gateway, "192.168.001.001");
    std::snprintf(SysRunParam.MAC, sizeof SysRunParam.MAC, "00:0A:35:00:1E:53");
    SimShellJournalClear();
    InitConfigLAN();
    EXPECT_TRUE(Ran("ifconfig eth0 192.168.1.10"));
    EXPECT_FALSE(RanAny("ifconfig eth0 hw"));   // the MAC already matches
    EXPECT_FALSE(RanAny("route add"));
    EXPECT_EQ(Live(GetSystemIP), "192.168.001.010");
}

TEST_F(LanTest, MalformedStoredAddressNeverReachesTheShell)
{
    std::snprintf(SysRunParam.IP, sizeof SysRunParam.IP, "1;reboot;#00000");
    std::snprintf(SysRunParam.MAC, sizeof SysRunParam.MAC, "00:0A:35:$(x):53");
    SimShellJournalClear();
    UpdateLANConfig(CHSys, &LanIP);
    UpdateLANConfig(CHSys, &LanMAC);
    EXPECT_TRUE(SimShellJournal().empty());
    EXPECT_STREQ(SysRunParam.IP, "1;reboot;#00000");
}

TEST_F(LanTest, DhcpStoresZerosAndRestartsOnTheNextKey)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    Write("/sys/class/net/eth0/carrier", "1\n");
    // eth0's set-up is the board seed's (etc/network/interfaces: DHCP).
    Key(KeyF1);  // open the choice
    ASSERT_TRUE(IsInputing(&gUI));
    Key(KeyF1);  // DHCP
    EXPECT_EQ(GetDHCP(CHSys), 0);
    EXPECT_STREQ(SysRunParam.IP, "000.000.000.000");
    EXPECT_STREQ(SysRunParam.Mask, "255.255.255.000");
    EXPECT_EQ(GetTip(), TI_Geting_IP);
    EXPECT_TRUE(EnRestartNetWorking);
    EXPECT_FALSE(Ran("/etc/init.d/networking restart"));
    EXPECT_EQ(PopOneKey() & 0xFF, static_cast<uint32_t>(KeyF1));

    Key(KeyF1);  // the queued key completes the restart
    EXPECT_FALSE(EnRestartNetWorking);
    EXPECT_TRUE(Ran("/etc/init.d/networking restart"));
    EXPECT_STREQ(SysRunParam.IP, "192.168.001.123");  // the page's IP row
    EXPECT_STREQ(SysRunParam.Gateway, "192.168.001.001");
    EXPECT_FALSE(IsInputing(&gUI));
}

// The cable as the interface's running flag shows it: the simulated eth0
// runs while its state says "up 1".
TEST_F(LanTest, CableDetectionReadsTheRunningFlag)
{
    EXPECT_EQ(net_detect("eth0"), 1);  // a fresh board's eth0 is up
    Write("/.sim/board/eth0", "addr 192.168.1.100\nmask 255.255.255.0\nup 0\n");
    EXPECT_EQ(net_detect("eth0"), 0);
    Write("/.sim/board/eth0", "addr 192.168.1.100\nmask 255.255.255.0\nup 1\n");
    EXPECT_EQ(net_detect("eth0"), 1);
    EXPECT_EQ(net_detect("eth1"), 0);
    EXPECT_EQ(net_detect("eth0-with-a-long-name"), 0);
    EXPECT_EQ(net_detect(""), 0);
}

TEST_F(LanTest, DhcpWithoutCableShowsTheTip)
{
    Write("/.sim/board/eth0", "addr 192.168.1.100\nmask 255.255.255.0\nup 0\n");
    std::snprintf(SysRunParam.IP, sizeof SysRunParam.IP, "192.168.001.010");
    Key(KeyF1);
    Key(KeyF1);
    EXPECT_EQ(GetTip(), TI_LAN_DISCONNECT);
    EXPECT_FALSE(EnRestartNetWorking);
    EXPECT_STREQ(SysRunParam.IP, "192.168.001.010");
}

// The discovery thread reads the address while the UI thread reads the
// others: each reader gets its own command's output.
TEST_F(LanTest, LiveReadersDoNotShareOutput)
{
    if (!SimShellAvailable())
        GTEST_SKIP() << "no sandbox";
    std::string ip[2], mask[2];
    std::thread t([&] {
        for (auto& s : ip)
            s = Live(GetSystemIP);
    });
    for (auto& s : mask)
        s = Live(GetSystemMask);
    t.join();
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(ip[k], "192.168.001.100");
        EXPECT_EQ(mask[k], "255.255.255.000");
    }
}

}  // namespace
