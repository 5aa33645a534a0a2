// Simulated board: the seeded root, the shell's simulated system commands
// (GPIO lines, mounts, the network interface, modules, daemons, power) and
// the clock.
#include "SimFixture.h"
#include "StdoutCapture.h"
#include "UsbtmcFixture.h"
#include "platform/SystemPrintf.h"
#include "platform/BoardFs.h"
#include "platform/BoardShell.h"
#include "platform/GadgetDevice.h"
#include "platform/TimeUtil.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

// Drives the simulated board the way the firmware does, through shell lines and the Board and
// gadget device calls, and checks the result from the host side, on the files that HostPath()
// finds under the board's root. A shell line's effect is thus seen both in its exit status and in
// the tree it leaves. Where the printed text matters, Output() sends it through /MyTemp/out.txt,
// so that file is overwritten by each call.
class PlatformTest : public SimFixture {
protected:
    void TearDown() override
    {
        // The hook a test sets can hold a reference to one of its locals, which is gone by now; it
        // is dropped before the base class takes the board down, so no late power cut can call it.
        SimOnPowerCut(nullptr);
        SimFixture::TearDown();
    }
    // What a command line printed.
    std::string Output(const std::string& line)
    {
        // The braces put the redirect on the whole line, not only on its last command. The status
        // is that of the last command: a pipeline ending in awk gives 0 even when its grep matched
        // nothing, so an empty result is not a failure here. Error output is not caught.
        EXPECT_EQ(BoardShell(("{ " + line + "; } > /MyTemp/out.txt").c_str()), 0) << line;
        std::string s = Slurp(HostPath("/MyTemp/out.txt"));
        // As in a shell's command substitution, trailing newlines go, so callers compare with
        // plain text.
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    // A file that cannot be opened also reads as "", so comparing with "" does not show that the
    // file exists.
    static std::string Slurp(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(PlatformTest, FreshRootIsSeeded)
{
    EXPECT_NE(Slurp(HostPath("/home/SYSINFO")), "");
    EXPECT_EQ(BoardPath("/home/SYSINFO"), HostPath("/home/SYSINFO"));
    // A path that already lies under the root comes back unchanged; it does not get the root put
    // in front twice.
    EXPECT_EQ(BoardPath(HostPath("/home/x").c_str()), HostPath("/home/x"));
    FILE* f = BoardFopen("/MyTemp/a.txt", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("hi", f);
    std::fclose(f);
    EXPECT_EQ(Slurp(HostPath("/MyTemp/a.txt")), "hi");
    // Exactly mode 0700: the owner has all rights, group and others have none.
    EXPECT_EQ(fs::status(root_).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(PlatformTest, ShellRunsLinesAsWritten)
{
    SimShellJournalClear();
    EXPECT_EQ(BoardShell("echo hello > /MyTemp/out.txt && cat /home/SYSINFO >> \"/MyTemp/out.txt\""), 0);
    // A search backwards from position 0 can match only there, so this asks whether the text
    // starts with the line.
    EXPECT_EQ(Slurp(HostPath("/MyTemp/out.txt")).rfind("hello\n", 0), 0u);
    // "hello" and its newline are 6 bytes; more than 10 means that the appended file arrived too.
    EXPECT_GT(Slurp(HostPath("/MyTemp/out.txt")).size(), 10u);
    EXPECT_EQ(BoardShell("exit 3"), 3);
    EXPECT_EQ(BoardShell("ls /nonexistent_dir_x 2>/dev/null"), 2);
    EXPECT_NE(BoardShell("wget -q -O /tmp/x http://127.0.0.1/"), 0) << "no network in the board";
    EXPECT_EQ(BoardShell(nullptr), -1);
    // The environment is complete with these three variables, so nothing of the host's leaks in.
    // The simulated commands' folder heads PATH and so wins over host tools of the same name.
    EXPECT_EQ(Output("env | sort"), "HOME=/\nPATH=/.sim/system/bin:/usr/sbin:/usr/bin:/sbin:/bin\nPWD=/");
    auto j = SimShellJournal();
    // echo, exit, ls, wget and the line inside Output() make five; the null command leaves no
    // entry. Entry 1 is therefore "exit 3".
    ASSERT_EQ(j.size(), 5u);
    EXPECT_EQ(j[0].cmd, "echo hello > /MyTemp/out.txt && cat /home/SYSINFO >> \"/MyTemp/out.txt\"");
    EXPECT_EQ(j[0].outcome, "run");
    EXPECT_EQ(j[1].status, 3);
}

TEST_F(PlatformTest, SystemPrintfNeverRunsATruncatedCommand)
{
    BoardMkdir("/MyTemp", 0755);
    SimShellJournalClear();
    // The quotes in the format keep the name with its space one argument; without them mkdir would
    // make two folders.
    SystemPrintf("mkdir \"/MyTemp/%s\"", "dir one");
    EXPECT_EQ(access(HostPath("/MyTemp/dir one").c_str(), F_OK), 0);
    StdoutCapture out;
    SystemPrintf("touch /MyTemp/%s", std::string(300, 'x').c_str());
    // "touch /MyTemp/" is 14 characters, and with the 300 of the name 314. The message gives the
    // full length, not the length that fitted.
    EXPECT_EQ(out.Take(), "SystemPrintf: command too long (314), not run\n");
    // The one entry is the mkdir: the long command was stopped before it reached the shell.
    EXPECT_EQ(SimShellJournal().size(), 1u);
}

TEST_F(PlatformTest, GpioExportsAndTheSwitchOffLine)
{
    int cuts = 0;
    SimOnPowerCut([&] { ++cuts; });
    EXPECT_FALSE(fs::exists(HostPath("/sys/class/gpio/gpio60")));
    EXPECT_EQ(BoardShell("echo 60 > /sys/class/gpio/export"), 0);
    EXPECT_EQ(Slurp(HostPath("/sys/class/gpio/gpio60/direction")), "in\n");
    EXPECT_EQ(BoardShell("echo out > /sys/class/gpio/gpio60/direction"), 0);
    EXPECT_EQ(Slurp(HostPath("/sys/class/gpio/gpio60/value")), "0\n") << "an output starts low";
    // Writing "high" to direction sets the level along with the output mode, without a write to
    // value.
    EXPECT_EQ(BoardShell("echo high > /sys/class/gpio/gpio60/direction"), 0);
    EXPECT_EQ(Slurp(HostPath("/sys/class/gpio/gpio60/value")), "1\n");
    EXPECT_EQ(BoardShell("echo 60 > /sys/class/gpio/unexport"), 0);
    EXPECT_FALSE(fs::exists(HostPath("/sys/class/gpio/gpio60")));
    EXPECT_NE(BoardShell("echo 1 > /sys/class/gpio/gpio61/value"), 0) << "not exported";

    // Line 117: the power goes when it is driven high, once.
    const char* off[] = {"echo 117 > /sys/class/gpio/export", "echo out > /sys/class/gpio/gpio117/direction",
                         "echo 1 > /sys/class/gpio/gpio117/value", "echo 1 > /sys/class/gpio/gpio117/value"};
    // Running totals after each line: export and direction cut nothing, the first 1 cuts the
    // power, and the second 1 finds the line already high and adds nothing.
    const int expected[] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        BoardShell(off[i]);
        EXPECT_EQ(cuts, expected[i]) << off[i];
    }
    EXPECT_EQ(BoardShell("reboot"), 0);
    EXPECT_EQ(cuts, 2);
    EXPECT_EQ(BoardShell("poweroff"), 0);
    EXPECT_EQ(cuts, 3);
    EXPECT_EQ(BoardShell("true"), 0);
    EXPECT_EQ(cuts, 3);
}

TEST_F(PlatformTest, MountShowsTheDiskAtItsMountPoint)
{
    // The folder under /.sim/usb is the disk itself; it is filled before the attach and outlives
    // the detach, while /media/sdb1 only shows it.
    fs::create_directories(HostPath("/.sim/usb/sdb1/waves"));
    std::ofstream(HostPath("/.sim/usb/sdb1/waves/a.csv")) << "0\n1\n";
    ASSERT_EQ(SimUsbAttach("sdb1"), 0);
    EXPECT_EQ(Slurp(HostPath("/media/sdb1/waves/a.csv")), "0\n1\n");
    EXPECT_EQ(BoardAccess("/media/sdb1/waves/a.csv", R_OK), 0);
    EXPECT_TRUE(fs::exists(HostPath("/dev/sdb1")));
    EXPECT_EQ(Output("ls /media/sdb1/waves"), "a.csv");
    EXPECT_EQ(BoardShell("echo new > /media/sdb1/new.txt"), 0);
    EXPECT_EQ(Slurp(HostPath("/.sim/usb/sdb1/new.txt")), "new\n") << "written to the disk";
    EXPECT_EQ(Slurp(HostPath("/proc/mounts")), "/dev/sdb1 /media/sdb1 vfat rw 0 0\n");
    EXPECT_EQ(BoardShell("mount /dev/sdb1 /media/sdb1 2>/dev/null"), 255) << "busy";
    EXPECT_EQ(BoardShell("mkdir -p /media/x && mount -t vfat /dev/sdz9 /media/x 2>/dev/null"), 255);
    const std::string fdisk = Output("fdisk -l /dev/sd*");
    // The newline before and the space after tie the match to a table row that starts with exactly
    // this device, not to a heading or a longer name.
    EXPECT_NE(fdisk.find("\n/dev/sdb1 "), std::string::npos) << fdisk;

    ASSERT_EQ(SimUsbDetach("sdb1"), 0);
    // symlink_status does not follow links, so a link left at the mount point would fail here:
    // after the detach it must be a real, empty folder again.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(HostPath("/media/sdb1"))));
    EXPECT_TRUE(fs::is_empty(HostPath("/media/sdb1")));
    EXPECT_EQ(Slurp(HostPath("/proc/mounts")), "");
    EXPECT_FALSE(fs::exists(HostPath("/dev/sdb1")));
    EXPECT_TRUE(fs::exists(HostPath("/.sim/usb/sdb1/new.txt"))) << "the disk keeps its files";

    // A mount covers what the folder held; the unmount brings it back.
    fs::create_directories(HostPath("/media/mmcblk0p1"));
    std::ofstream(HostPath("/media/mmcblk0p1/under")) << "u";
    EXPECT_EQ(BoardShell("mount -t vfat /dev/mmcblk0p1 /media/mmcblk0p1"), 0);
    EXPECT_FALSE(fs::exists(HostPath("/media/mmcblk0p1/under")));
    EXPECT_EQ(BoardShell("cp /home/SYSINFO /media/mmcblk0p1/"), 0);
    EXPECT_TRUE(fs::exists(HostPath("/.sim/mmc/mmcblk0p1/SYSINFO")));
    // The trailing slash differs from the path given to mount and must still name the same mount.
    EXPECT_EQ(BoardShell("umount /media/mmcblk0p1/"), 0);
    EXPECT_EQ(Slurp(HostPath("/media/mmcblk0p1/under")), "u");
    EXPECT_NE(BoardShell("umount /media/mmcblk0p1 2>/dev/null"), 0);

    // Power-up forgets the mounts.
    EXPECT_EQ(BoardShell("mount /dev/mmcblk0p1 /media/mmcblk0p1"), 0);
    // Setting the same root again counts as a power-up. The mount above is left in place on
    // purpose, so that there is one to forget.
    ASSERT_TRUE(SimSetRoot(root_));
    EXPECT_EQ(Slurp(HostPath("/media/mmcblk0p1/under")), "u");
    EXPECT_EQ(Slurp(HostPath("/proc/mounts")), "");
}

// The interface as the LAN page reads it back, with its own pipelines.
TEST_F(PlatformTest, InterfaceAndRoutesPrintAsTheBoardsTools)
{
    const std::string ip = "ifconfig eth0 | grep 'inet addr:' | cut -d: -f2 | awk '{ print $1}'";
    const std::string mask = "ifconfig eth0 | grep 'Mask:'| cut -d:  -f4 | awk '{ print $1}'";
    // Cut at single spaces, each blank counts as a separator, so one space more or less before the
    // address would move it out of field 11.
    const std::string mac = "ifconfig eth0 | grep 'HWaddr '| cut -d' '  -f11 | awk '{ print $1}'";
    const std::string gw = "route -n | grep eth0 | grep UG | awk '{print $2}'";
    EXPECT_EQ(Output(ip), "192.168.1.100");
    EXPECT_EQ(Output(gw), "192.168.1.1");
    EXPECT_EQ(BoardShell("ifconfig eth0 192.168.2.50"), 0);
    EXPECT_EQ(BoardShell("ifconfig eth0 netmask 255.255.0.0"), 0);
    EXPECT_EQ(BoardShell("ifconfig eth0 hw ether 00:11:22:aa:bb:cc"), 0);
    EXPECT_EQ(BoardShell("route del default"), 0);
    EXPECT_EQ(Output(gw), "");
    EXPECT_EQ(BoardShell("route add default gw 10.0.0.1 2>/dev/null"), 1) << "not on the network";
    EXPECT_EQ(BoardShell("route add default gw 192.168.3.1"), 0);
    EXPECT_EQ(BoardShell("route add default gw 192.168.3.2 2>/dev/null"), 1) << "exists";
    EXPECT_EQ(Output(ip), "192.168.2.50");
    EXPECT_EQ(Output(mask), "255.255.0.0");
    EXPECT_EQ(Output(mac), "00:11:22:AA:BB:CC");
    EXPECT_EQ(Output(gw), "192.168.3.1");
    EXPECT_EQ(Output("ifconfig eth0 | head -2 | tail -1"),
              "          inet addr:192.168.2.50  Bcast:192.168.255.255  Mask:255.255.0.0");
    EXPECT_EQ(Output("route -n | tail -1"),
              "192.168.0.0     0.0.0.0         255.255.0.0     U     0      0        0 eth0");
    EXPECT_EQ(BoardShell("ifconfig eth0 192.168.1.999 2>/dev/null"), 1);
    EXPECT_EQ(BoardShell("ifconfig eth1 2>/dev/null"), 1);
    EXPECT_EQ(Output(ip), "192.168.2.50");

    // The networking script applies the interfaces file; DHCP leases at once.
    BoardMkdir("/etc/network", 0755);
    std::ofstream(HostPath("/etc/network/interfaces"))
        << "auto eth0\niface eth0 inet static\n  address 10.1.2.3\n  netmask 255.0.0.0\n  gateway 10.0.0.1\n";
    EXPECT_EQ(BoardShell("/etc/init.d/networking restart"), 0);
    EXPECT_EQ(Output(ip), "10.1.2.3");
    EXPECT_EQ(Output(gw), "10.0.0.1");
    // The status tells whether a client is running: 1 before udhcpc is started, 0 once it is there
    // to be killed.
    EXPECT_EQ(BoardShell("killall udhcpc 2>/dev/null"), 1) << "no daemon";
    EXPECT_EQ(BoardShell("udhcpc -i eth0 -b"), 0);
    EXPECT_EQ(Output(ip), "192.168.1.123");
    EXPECT_EQ(BoardShell("killall udhcpc"), 0);
    EXPECT_NE(Output("hwclock -r").find(" seconds"), std::string::npos);
    std::string log = Slurp(HostPath("/.sim/board/log"));
    EXPECT_NE(log.find("ifconfig eth0 192.168.2.50"), std::string::npos) << log;
}

TEST_F(PlatformTest, ModulesMakeTheirDeviceNodes)
{
    EXPECT_EQ(BoardShell("insmod /home/g_usbtmc.ko Product=KRV5020A Serial=1000000001"), 0);
    EXPECT_TRUE(fs::exists(HostPath("/dev/usbtmc120")));
    EXPECT_EQ(BoardShell("insmod /home/g_usbtmc.ko 2>/dev/null"), 1) << "loaded";
    EXPECT_EQ(BoardShell("grep -c g_usbtmc /proc/modules"), 0);
    EXPECT_EQ(BoardShell("rmmod -f /home/g_usbtmc.ko"), 0);
    EXPECT_FALSE(fs::exists(HostPath("/dev/usbtmc120")));
    EXPECT_EQ(BoardShell("rmmod /home/g_vdlink.ko"), 0) << "the board's init loaded it";
    // The asterisk is part of the node's name. fs::exists expands no patterns, so this looks for
    // that one file.
    EXPECT_FALSE(fs::exists(HostPath("/dev/DDS120M*")));
    EXPECT_EQ(BoardShell("rmmod -f  /home/g_vdlink.ko 2>/dev/null"), 1) << "not loaded";
    EXPECT_EQ(BoardShell("modprobe g_vdlink"), 0);
    EXPECT_TRUE(fs::exists(HostPath("/dev/DDS120M*")));
    // In use while its device is open.
    const int fd = GadgetDevOpen("/dev/DDS120M*");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(BoardShell("rmmod g_vdlink 2>/dev/null"), 1) << "in use";
    GadgetDevClose(fd);
    EXPECT_EQ(BoardShell("rmmod g_vdlink"), 0);
    EXPECT_EQ(BoardShell("modprobe g_vdlink"), 0);
    EXPECT_EQ(BoardShell("rmmod -f g_vdlink"), 0) << "forced";
    EXPECT_EQ(BoardShell("insmod /home/other.ko 2>/dev/null"), 1) << "no such file";
    EXPECT_EQ(BoardShell("rmmod fpga.ko"), 0) << "the board's init loaded it";
    EXPECT_EQ(BoardShell("rmmod fpga.ko 2>/dev/null"), 1);
}

// A node removed, or made again, between two reads fails the device open on
// it, as an unloaded module's does: the next open serves the new node.
TEST_F(PlatformTest, GadgetNodeMadeAgainFailsTheOpenDevice)
{
    const std::string node = HostPath("/dev/usbtmc120");
    // An empty regular file is enough as the node; opening the device puts a socket in its place,
    // which the is_socket check below relies on.
    std::ofstream(node).close();  // as g_usbtmc makes it
    int fd = GadgetDevOpen("/dev/usbtmc120");
    ASSERT_GE(fd, 0);
    uint8_t buf[USB_FRAME_SIZE];
    EXPECT_EQ(GadgetDevRead(fd, buf, sizeof buf), 0) << "no host yet";
    // The name exists again by the next read, so a check for mere existence would miss the change.
    // The read must answer -1, not the 0 that means nothing has come yet.
    fs::remove(node);
    std::ofstream(node).close();
    EXPECT_EQ(GadgetDevRead(fd, buf, sizeof buf), -1);
    GadgetDevClose(fd);
    fd = GadgetDevOpen("/dev/usbtmc120");
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(fs::is_socket(node));
    UsbtmcHost host;
    ASSERT_TRUE(host.Connect(node));
    // A transfer is a four-byte count, low byte first, and then that many bytes; the read returns
    // only the 2 bytes after the count.
    const uint8_t transfer[] = {2, 0, 0, 0, 'h', 'i'};
    ASSERT_EQ(send(host.fd(), transfer, sizeof transfer, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof transfer));
    int n = 0;
    // 0 means nothing yet, so polling goes on until a length or an error comes; an error also ends
    // the wait and is then caught by the comparison with 2.
    EXPECT_TRUE(WaitUntil([&] { return (n = GadgetDevRead(fd, buf, sizeof buf)) != 0; }));
    EXPECT_EQ(n, 2);
    GadgetDevClose(fd);
}

// The module's time-outs on the node: a host that takes nothing of a reply,
// or stops inside the count or the bytes of a transfer it sends, loses its
// connection and the call fails; the next host is served.
TEST_F(PlatformTest, GadgetNodeGivesUpOnAStalledHost)
{
    std::ofstream(HostPath("/dev/usbtmc120")).close();  // as g_usbtmc makes it
    const int fd = GadgetDevOpen("/dev/usbtmc120");
    ASSERT_GE(fd, 0);
    uint8_t buf[USB_FRAME_SIZE];
    auto read = [&] {
        int n = 0;
        EXPECT_TRUE(WaitUntil([&] { return (n = GadgetDevRead(fd, buf, sizeof buf)) != 0; }));
        return n;
    };
    // 4 MiB is meant to be more than the connection buffers for a host that does not read, so the
    // write cannot finish and has to time out.
    const Bytes reply(4 << 20, 0x5A);
    const struct {
        const char* name;
        // In the cases below, the first is a whole one-byte transfer, the second stops after two
        // of the four count bytes, and the third announces 100 bytes but sends 10.
        Bytes sent;  // raw bytes, count included
        bool reads;  // the device reads (else it writes the reply)
    } cases[] = {
        {"never reads the reply", {1, 0, 0, 0, '?'}, false},
        {"count cut short", {100, 0}, true},
        {"transfer cut short", {100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsbtmcHost host;
        ASSERT_TRUE(host.Connect(HostPath("/dev/usbtmc120")));
        ASSERT_EQ(send(host.fd(), c.sent.data(), c.sent.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.sent.size()));
        if (c.reads) {
            EXPECT_EQ(read(), -1);
        } else {
            // Reading the request first makes sure that this host's connection is the one the
            // reply goes to.
            EXPECT_EQ(read(), 1);
            EXPECT_EQ(GadgetDevWrite(fd, reply.data(), reply.size()), -1);
        }
        // What the device sent before is read and dropped, then the end.
        ssize_t n;
        // Part of the long reply may still be queued, so it is drained until recv returns 0, the
        // orderly end. If nothing comes for 20 seconds, n becomes -1 and the check fails instead
        // of hanging.
        do {
            pollfd p{host.fd(), POLLIN, 0};
            n = poll(&p, 1, 20000) == 1 ? recv(host.fd(), buf, sizeof buf, 0) : -1;
        } while (n > 0);
        EXPECT_EQ(n, 0) << "the host lost its connection";
    }
    // The device was not reopened: the same fd that failed three times must serve this host in
    // both directions.
    UsbtmcHost next;
    ASSERT_TRUE(next.Connect(HostPath("/dev/usbtmc120")));
    const uint8_t transfer[] = {3, 0, 0, 0, 'a', 'b', 'c'};
    ASSERT_EQ(send(next.fd(), transfer, sizeof transfer, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof transfer));
    EXPECT_EQ(read(), 3);
    EXPECT_EQ(std::string(buf, buf + 3), "abc");
    EXPECT_EQ(GadgetDevWrite(fd, "ok", 2), 2);
    Bytes got;
    ASSERT_TRUE(next.Receive(&got));
    EXPECT_EQ(got, (Bytes{'o', 'k'}));
    GadgetDevClose(fd);
}

TEST_F(PlatformTest, ClockIsWrapSafe)
{
    // The clock starts at 4294966795, so 1000 ms later the 32-bit count has wrapped to 499. A
    // plain comparison of deadline and time would call the timer over at once.
    SimClockManual(true, 0xFFFFFFFFull - 500);
    const uint32_t deadline = GetTimems() + 1000;  // wraps past zero
    EXPECT_LT(deadline, GetTimems());
    EXPECT_FALSE(TimerIsOver(deadline));
    // The time is now 498, one millisecond before the deadline; the next sleep takes it to 500,
    // just past it.
    Sleepms(999);
    EXPECT_FALSE(TimerIsOver(deadline));
    Sleepms(2);
    EXPECT_TRUE(TimerIsOver(deadline));
    // The manual clock moved by exactly the two sleeps, 999 + 2, and the cast wraps the expected
    // value to 500 in the same way.
    EXPECT_EQ(GetTimems(), static_cast<uint32_t>(0xFFFFFFFFull - 500 + 1001));
}
