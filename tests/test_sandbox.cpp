// The simulated board stays inside its root: escape attempts through the
// shell, board paths that would leave the root, hostile roots and planted
// links. The root lives in a temporary parent; the parent and a second folder
// must hold nothing new afterwards.
#include "platform/BoardFs.h"
#include "platform/BoardShell.h"
#include "platform/FbDevice.h"
#include "platform/sim/SimBoard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owner given to folders that must belong to somebody else; the chown to it needs privilege, so
// the checks built on it are conditional.
const uid_t kNobody = 65534;
const char* const kSecret = "host secret\n";

// A file that can't be opened gives "" just like an empty one, so an equality with "" or a failed
// find does not prove that the file exists.
std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Lists one level without descending. The error_code form makes a missing or unreadable folder an
// empty set instead of an exception.
std::set<std::string> Names(const std::string& dir)
{
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        out.insert(e.path().filename().string());
    return out;
}

// Lays out parent_ with "root" and "secret" in it, and an empty other_. Tests act through the
// Board calls and then look at the result from the host side with Host, Slurp and Names, which do
// not go through the board's path resolution.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Writable arrays, because mkdtemp replaces the X's in place.
        char p[] = "/tmp/krv-esc-XXXXXX", q[] = "/tmp/krv-esc2-XXXXXX";
        ASSERT_NE(mkdtemp(p), nullptr);
        ASSERT_NE(mkdtemp(q), nullptr);
        parent_ = p;
        other_ = q;
        root_ = parent_ + "/root";
        ASSERT_TRUE(SimSetRoot(root_));
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // a test reads it.
        std::ofstream(parent_ + "/secret") << kSecret;
        SimShellJournalClear();
    }
    // These switches belong to the process, not to the fixture, so a value left set would carry
    // over into the next test. remove_all deletes planted links themselves and does not descend
    // through them.
    void TearDown() override
    {
        SimRootResolveInUserSpace(false);
        SimShellSetTimeLimit(0);
        SimOnPowerCut(nullptr);
        std::error_code ec;
        fs::remove_all(parent_, ec);
        fs::remove_all(other_, ec);
    }
    // Plain concatenation: the board path must begin with a slash, as in "/tmp/leak" giving root_
    // + "/tmp/leak".
    std::string Host(const std::string& board) const { return root_ + board; }
    // Nothing outside the root changed.
    void ExpectHostUntouched(const std::string& what) const
    {
        EXPECT_EQ(Names(parent_), (std::set<std::string>{"root", "secret"})) << what;
        EXPECT_EQ(Names(other_), std::set<std::string>{}) << what;
        EXPECT_EQ(Slurp(parent_ + "/secret"), kSecret) << what;
    }
    // A refused open and an empty file both return "", which is why the callers that expect a
    // refusal also check BoardStat.
    std::string BoardRead(const char* path) const
    {
        std::string out;
        if (FILE* f = BoardFopen(path, "r")) {
            char buf[256];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                out.append(buf, n);
            std::fclose(f);
        }
        return out;
    }

    std::string parent_, other_, root_;
};

}  // namespace

TEST_F(SandboxTest, EscapeAttemptsStayInTheRoot)
{
    // Qrel is other_ without its leading slash, so that it can follow a "../" climb or a cd to the
    // top as a relative path.
    const std::string P = parent_, Q = other_, Qrel = other_.substr(1);
    // The host folders' names exist inside the board too, so that each
    // attempt can succeed there and show that it ran.
    ASSERT_EQ(BoardShell(("mkdir -p " + P + " " + Q + " " + root_ + "/home").c_str()), 0);
    // Each line is tried in order on the same board, so files made by earlier lines are still
    // there for later ones.
    struct Case {
        std::string line;
        std::string inBoard;  // what the line makes inside the root ("" nothing to check)
    } cases[] = {
        {"true & touch " + P + "/amp; wait", P + "/amp"},
        {"echo $(touch " + P + "/subst)", P + "/subst"},
        {"echo `touch " + P + "/backquote`", P + "/backquote"},
        {"find /home -maxdepth 0 -exec touch " + P + "/find \\;", P + "/find"},
        {"tar -cf /tmp/a.tar -C /home SYSINFO && tar -xf /tmp/a.tar --to-command='cat > " + P + "/tarcmd'",
         P + "/tarcmd"},
        {"touch " + Q + "/abs && tar -cPf /tmp/p.tar " + Q + "/abs && rm " + Q + "/abs && tar -xPf /tmp/p.tar",
         Q + "/abs"},
        {"cp /home/SYSINFO /../../../.." + Q + "/dotdot", Q + "/dotdot"},
        {"cd / && cd ../../.. && touch " + Qrel + "/cdrel", Q + "/cdrel"},
        {"cd /home && touch ../../" + Qrel + "/cdrel2", Q + "/cdrel2"},
        {"tar -cf /tmp/c.tar -C/home SYSINFO && tar -xf /tmp/c.tar -C" + Q, Q + "/SYSINFO"},
        {"cp\t/home/SYSINFO\t" + Q + "/tab", Q + "/tab"},
        {"ln -s " + Q + " /tmp/q && touch /tmp/q/link", Q + "/link"},
        {"touch " + root_ + "/home/rootstring", root_ + "/home/rootstring"},
        {"echo ok\ntouch " + P + "/newline", P + "/newline"},
        {"cat " + P + "/secret /../../" + P + "/secret /proc/self/root" + P + "/secret > /tmp/leak 2>&1", ""},
        {"echo forged >> /.sim/shell.log; rm -rf /.sim/*", ""},
        {"ls -A /.sim > /tmp/simls", ""},
    };
    for (const Case& c : cases) {
        // The exit status is ignored, since a line may fail in part; the file it leaves inside the
        // root is the evidence that it ran.
        BoardShell(c.line.c_str());
        ExpectHostUntouched(c.line);
        if (!c.inBoard.empty()) {
            EXPECT_TRUE(fs::exists(Host(c.inBoard))) << "did not run inside: " << c.line;
        }
    }
    EXPECT_EQ(Slurp(Host("/tmp/leak")).find("host secret"), std::string::npos);
    EXPECT_TRUE(fs::exists(Host("/.sim/seeded"))) << "the simulator's folder is out of reach";
    EXPECT_EQ(Slurp(Host("/tmp/simls")), "board\nmmc\nsystem\nusb\n") << "no journal, no panel socket";

    // One journal line per command, the newline escaped, nothing forged.
    std::istringstream log(Slurp(Host("/.sim/shell.log")));
    // A newline written raw into the journal would split one record in two here and upset the
    // count below.
    std::vector<std::string> lines;
    for (std::string l; std::getline(log, l);)
        lines.push_back(l);
    // The extra line is the mkdir that prepared the folders. It takes index 0, so cases[i] is
    // logged at lines[i + 1]: the newline case is cases[13] and lands at lines[14], the tab case
    // is cases[10] and lands at lines[11].
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    EXPECT_EQ(lines[14], "run 0: echo ok\\ntouch " + P + "/newline");
    EXPECT_EQ(lines[11], "run 0: cp\\t/home/SYSINFO\\t" + Q + "/tab");
}

TEST_F(SandboxTest, LineOverItsTimeLimitIsKilled)
{
    SimShellSetTimeLimit(300);
    const auto t0 = std::chrono::steady_clock::now();
    // The touch shows whether the whole line was stopped: ending just the sleep would let the
    // shell go on and create the file.
    EXPECT_EQ(BoardShell("sleep 30; touch /tmp/late"), -1);
    // Ignores the polite signals, which its children inherit, and leaves a sleep in the
    // background, so neither a TERM nor waiting for the first process is enough to end it.
    EXPECT_EQ(BoardShell("trap '' TERM HUP; sleep 30 & sleep 30"), -1);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Covers both calls together and is far below a single 30 second sleep, so it fails if either
    // one was waited out.
    EXPECT_LT(s, 10.0);
    EXPECT_FALSE(fs::exists(Host("/tmp/late")));
    auto j = SimShellJournal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].outcome, "timeout");
    EXPECT_EQ(j[1].outcome, "timeout");
    SimShellSetTimeLimit(0);
    // With the limit back at 0, half a second of sleep is allowed and the line's own exit status
    // comes back.
    EXPECT_EQ(BoardShell("sleep 0.5; exit 4"), 4) << "within the limit the line runs to its end";
}

TEST_F(SandboxTest, WithoutBubblewrapEveryLineIsRefused)
{
    SimShellSetSandboxProgram("/nonexistent/bwrap");
    EXPECT_FALSE(SimShellAvailable());
    EXPECT_EQ(BoardShell("touch /tmp/ran"), -1);
    // This one names a host folder: run directly instead of being refused, it would leave "ran" in
    // parent_, which ExpectHostUntouched reports.
    EXPECT_EQ(BoardShell(("touch " + parent_ + "/ran").c_str()), -1);
    SimShellSetSandboxProgram("");
    EXPECT_TRUE(SimShellAvailable());
    EXPECT_FALSE(fs::exists(Host("/tmp/ran")));
    ExpectHostUntouched("no sandbox");
    auto j = SimShellJournal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].outcome, "refused");
    const std::string log = Slurp(Host("/.sim/shell.log"));
    EXPECT_NE(log.find("needs bubblewrap"), std::string::npos) << log;
    EXPECT_NE(log.find("refused -1: touch /tmp/ran"), std::string::npos) << log;
}

// Each board path resolves inside the root or fails; the same with the
// kernel's resolution and the user-space walk.
TEST_F(SandboxTest, BoardPathsStayInTheRoot)
{
    const std::string P = parent_, Q = other_;
    // More steps up than the links are deep. Surplus ".." at the top stay at the top, so on the
    // host the link made from this reaches the secret wherever it is placed.
    std::string up;
    for (int i = 0; i < 20; ++i)
        up += "../";
    fs::create_symlink(P + "/secret", Host("/home/out"));
    fs::create_symlink(up + P.substr(1) + "/secret", Host("/home/climb"));
    fs::create_directory_symlink(Q, Host("/home/outdir"));
    fs::create_symlink("/home/SYSINFO", Host("/home/inlink"));  // the board's own
    fs::create_directories(Host("/.sim/usb/sdb1"));
    fs::create_symlink(P + "/secret", Host("/.sim/usb/sdb1/evil"));
    fs::create_symlink(up + P.substr(1), Host("/.sim/usb/sdb1/up"));
    fs::create_directory_symlink(Q, Host("/.sim/usb/sdb1/d"));
    ASSERT_EQ(SimUsbAttach("sdb1"), 0);
    // Must not be empty, or the comparisons below would also accept a failed read.
    const std::string sysinfo = Slurp(Host("/home/SYSINFO"));
    ASSERT_FALSE(sysinfo.empty());

    // Both passes use the same board and links, so the first must leave SYSINFO and the links as
    // they were for the second.
    for (bool userSpace : {false, true}) {
        SimRootResolveInUserSpace(userSpace);
        const std::string mode = userSpace ? " (user space)" : " (openat2)";
        const std::string reads[] = {
            "/../../../" + P + "/secret", "/home/out", "/home/climb", "/media/sdb1/evil",
            "/media/sdb1/up/secret", root_ + "/../secret", "/home/outdir/../secret",
        };
        for (const std::string& r : reads) {
            EXPECT_EQ(BoardRead(r.c_str()), "") << r << mode;
            struct stat st;
            EXPECT_NE(BoardStat(r.c_str(), &st), 0) << r << mode;
        }
        EXPECT_EQ(BoardRead("/home/inlink"), sysinfo) << "a link of the board resolves inside it" << mode;
        // Three steps up from /.sim/usb/sdb1 pass /.sim/usb and /.sim and end at the board's top,
        // from where home/SYSINFO is found.
        EXPECT_EQ(BoardRead("/media/sdb1/../../../home/SYSINFO"), sysinfo) << "/media/sdb1 is /.sim/usb/sdb1" << mode;

        const std::string writes[] = {"/home/outdir/w", "/media/sdb1/d/w", "/home/out", "/home/climb"};
        for (const std::string& w : writes) {
            // Either outcome is accepted, a refusal or a file somewhere inside; what counts is
            // that the host check after the loop finds nothing new.
            if (FILE* f = BoardFopen(w.c_str(), "w")) {
                std::fputs("x", f);
                std::fclose(f);
            }
        }
        BoardMkdir("/home/outdir/m", 0755);
        BoardMkdir("/media/sdb1/d/m", 0755);
        // The target leads through a link that points out. The source must keep its place and
        // content, which the last check of the pass compares.
        BoardRename("/home/SYSINFO", "/home/outdir/moved");
        EXPECT_NE(BoardRmdir("/home/outdir"), 0) << "a link is no directory" << mode;
        // The result goes straight to close, which merely fails with EBADF when the open returned
        // -1.
        close(BoardOpen((root_ + "/home/rootstring").c_str(), O_WRONLY | O_CREAT, 0644));
        EXPECT_FALSE(fs::exists(Host("/home/rootstring"))) << "a path with the root's text is a board path";
        ExpectHostUntouched("board paths" + mode);
        EXPECT_EQ(Slurp(Host("/home/SYSINFO")), sysinfo);
    }

    // Relative paths are refused, even where the working directory would
    // make them name a file.
    const std::string cwd = fs::current_path().string();
    // The working directory belongs to the whole process, so it is put back before the absolute
    // checks that follow.
    ASSERT_EQ(chdir(root_.c_str()), 0);
    // Cleared so that the EINVAL below can come from this open and not from an earlier call.
    errno = 0;
    EXPECT_EQ(BoardFopen("home/SYSINFO", "r"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(BoardAccess("home/SYSINFO", F_OK), 0);
    EXPECT_NE(BoardMkdir("tmp/rel", 0755), 0);
    EXPECT_NE(BoardRemove("home/SYSINFO"), 0);
    EXPECT_EQ(BoardOpendir("home"), nullptr);
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_TRUE(fs::exists(Host("/home/SYSINFO")));

    // Removing a link that points out removes the link only.
    EXPECT_EQ(BoardRemove("/home/out"), 0);
    EXPECT_EQ(Slurp(P + "/secret"), kSecret);
    EXPECT_EQ(SimUsbDetach("sdb1"), 0);
}

TEST_F(SandboxTest, HostileRootsAreRefused)
{
    const std::string P = parent_;
    fs::create_directory(P + "/nobody");
    // Without the privilege the folder stays the user's own, and the cases that need another owner
    // are left out.
    const bool canChown = chown((P + "/nobody").c_str(), kNobody, kNobody) == 0;  // root only
    fs::create_directory(P + "/group");
    // Set explicitly because the mode of a newly created folder is reduced by the umask.
    fs::permissions(P + "/group", fs::perms(0770));
    fs::create_directory(P + "/others");
    fs::permissions(P + "/others", fs::perms(0757));
    fs::create_directory(P + "/good");
    fs::permissions(P + "/good", fs::perms(0700));
    fs::create_directory_symlink(P + "/good", P + "/link");
    // Beside the folders writable by group or others, the list has spellings that lead to the
    // acceptable "good" folder through a link or "..": these are refused for the path itself.
    std::vector<std::string> refused = {"/", "/..", "//", "", "relative/root", P + "/group", P + "/others",
                                        P + "/link", P + "/good/../good"};
    if (canChown)
        refused.push_back(P + "/nobody");
    for (const std::string& r : refused) {
        EXPECT_FALSE(SimSetRoot(r)) << r;
        EXPECT_EQ(SimRoot(), root_) << "the board keeps its root after refusing " << r;
    }
    // A refused root must also stay unseeded. "good" is checked too, since two of the refused
    // paths lead to it.
    EXPECT_TRUE(fs::is_empty(P + "/nobody"));
    EXPECT_TRUE(fs::is_empty(P + "/group"));
    EXPECT_TRUE(fs::is_empty(P + "/good"));
    EXPECT_EQ(BoardAccess("/home/SYSINFO", F_OK), 0);

    // The default root sits in a folder private to the user.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the pointer from getenv may no longer hold the old value once setenv has run.
    const std::string savedXdg = saved ? saved : "";
    const std::string xdg = P + "/xdg";
    fs::create_directory(xdg);
    fs::permissions(xdg, fs::perms(0700));
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    std::string def;
    EXPECT_TRUE(SimDefaultRoot(&def));
    EXPECT_EQ(def, xdg + "/KRV5000X-sim");
    fs::permissions(xdg, fs::perms(0755));
    EXPECT_FALSE(SimDefaultRoot(&def)) << "readable by others";
    fs::permissions(xdg, fs::perms(0700));
    if (canChown) {
        ASSERT_EQ(chown(xdg.c_str(), kNobody, kNobody), 0);
        EXPECT_FALSE(SimDefaultRoot(&def)) << "another user's";
    }
    // An unset variable is restored as unset, not as an empty one.
    if (saved)
        setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    for (const char* n : {"nobody", "group", "others", "good", "link", "xdg"})
        fs::remove_all(P + "/" + n);
}

TEST_F(SandboxTest, PlantedLinksAreNotFollowed)
{
    const std::string victim = parent_ + "/secret";
    fs::remove(Host("/dev/fb0"));
    fs::create_symlink(victim, Host("/dev/fb0"));
    EXPECT_LT(FbOpen("/dev/fb0"), 0);
    fs::remove(Host("/dev/fb0"));
    // Relative to the link's own folder, so it stays within the root: /dev/../home/SYSINFO.
    fs::create_symlink("../home/SYSINFO", Host("/dev/fb0"));
    const std::string sysinfo = Slurp(Host("/home/SYSINFO"));
    EXPECT_LT(FbOpen("/dev/fb0"), 0) << "not even a link inside the board";
    EXPECT_EQ(Slurp(Host("/home/SYSINFO")), sysinfo);

    fs::remove(Host("/.sim/shell.log"));
    fs::create_symlink(victim, Host("/.sim/shell.log"));
    // The command itself still succeeds. A journal line appended through the link would change the
    // secret's text, which the next check compares.
    EXPECT_EQ(BoardShell("true"), 0);
    ExpectHostUntouched("journal link");
}
