// Front panel of the simulated board: a control channel (a Unix socket
// "<root>/.sim/panel.sock" with one command line per connection) through
// which tools/panel presses keys, turns the knob, holds the power button,
// inserts and removes a USB disk and sets FPGA status registers.
//
//   press POS MS     key at scan position POS held MS ms
//   knob N           N knob steps (positive: up)
//   power MS         power button held MS ms
//   disk insert DIR  a USB disk with the files of DIR appears as /media/sdb1
//   disk remove
//   reg ADDR VALUE   set a read-only FPGA register
// Each answers "ok" once the instrument has taken the event, else "err ...".
#include "platform/BoardControl.h"
#include "platform/BoardFs.h"
#include "platform/sim/SimBoard.h"
#include "platform/sim/SimFpga.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

bool SimUeventSend(const std::string& msg);

static std::mutex s_takenMutex;
static std::condition_variable s_takenCond;
static uint64_t s_taken = 0;       // keys popped so far
static uint64_t s_takenEmpty = 0;  // pops that left the queue empty

static const uint8_t kKeyReleased = 0xFF;  // key register with no key down
static const uint8_t kKnobUp = 46;
static const uint8_t kKnobDown = 54;

void BoardKeyTaken(bool queueEmpty)
{
    std::lock_guard<std::mutex> lock(s_takenMutex);
    ++s_taken;
    if (queueEmpty)
        ++s_takenEmpty;
    s_takenCond.notify_all();
}

// Waits until a pop that left the queue empty follows the mark.
static bool WaitTaken(uint64_t mark, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(s_takenMutex);
    return s_takenCond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return s_takenEmpty > mark; });
}

static uint64_t TakenMark()
{
    std::lock_guard<std::mutex> lock(s_takenMutex);
    return s_takenEmpty;
}

static void WriteGpio(int line, const char* value)
{
    const std::string dir = "/sys/class/gpio/gpio" + std::to_string(line);
    BoardMkdir(dir.c_str(), 0755);
    if (FILE* f = BoardFopen((dir + "/value").c_str(), "w")) {
        std::fprintf(f, "%s\n", value);
        std::fclose(f);
    }
}

static std::string Press(int pos, int ms)
{
    if (pos < 0 || pos > 63 || ms < 0)
        return "err bad key";
    const uint64_t mark = TakenMark();
    if (!SimFpgaKeyEvent(static_cast<uint8_t>(pos)))
        return "err keys not armed";
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    SimFpgaSetStatus(0x300, kKeyReleased);
    return WaitTaken(mark, 5000) ? "ok" : "err key not taken";
}

static std::string Knob(int n)
{
    const uint8_t code = n >= 0 ? kKnobUp : kKnobDown;
    const uint64_t mark = TakenMark();
    for (int i = 0; i < (n >= 0 ? n : -n); ++i) {
        if (!SimFpgaKeyEvent(code))
            return "err keys not armed";
        SimFpgaSetStatus(0x300, kKeyReleased);
    }
    return (n == 0 || WaitTaken(mark, 5000)) ? "ok" : "err knob not taken";
}

static std::string Disk(std::istringstream& in)
{
    std::string verb, dir;
    in >> verb;
    const std::string disk = SimRoot() + "/.sim/usb/sdb1";  // the disk's files
    std::error_code ec;
    if (verb == "insert") {
        std::getline(in >> std::ws, dir);
        if (dir.empty() || !fs::is_directory(dir, ec))
            return "err no such directory";
        SimUsbDetach("sdb1");
        fs::remove_all(disk, ec);
        if (!fs::create_directory(disk, ec))
            return "err cannot make the disk";
        fs::copy(dir, disk, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);  // links stay links
        if (ec || SimUsbAttach("sdb1") != 0)
            return "err " + (ec ? ec.message() : std::string("disk not mounted"));
        return SimUeventSend("add@/devices/platform/omap/musb-ti81xx/musb-hdrc.1/usb1/1-1/1-1:1.0/"
                             "host0/target0:0:0/0:0:0:0/block/sdb/sdb1")
                   ? "ok"
                   : "err disk not taken";
    }
    if (verb == "remove") {
        SimUsbDetach("sdb1");
        const bool taken = SimUeventSend("remove@/host0/target0:0:0/0:0:0:0/block/sdb/sdb1") &&
                           SimUeventSend("remove@/devices/platform/omap/musb-ti81xx/musb-hdrc.1/usb1/1-1");
        return taken ? "ok" : "err disk removal not taken";
    }
    return "err disk insert DIR | disk remove";
}

static std::string Handle(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "press") {
        int pos = -1, ms = 100;
        in >> pos >> ms;
        return Press(pos, ms);
    }
    if (verb == "knob") {
        int n = 0;
        if (!(in >> n))
            return "err knob N";
        return Knob(n);
    }
    if (verb == "power") {
        int ms = 0;
        if (!(in >> ms) || ms < 0)
            return "err power MS";
        WriteGpio(2, "0");
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        WriteGpio(2, "1");
        return "ok";
    }
    if (verb == "disk")
        return Disk(in);
    if (verb == "reg") {
        unsigned addr = 0, value = 0;
        if (!(in >> std::hex >> addr >> value) || addr < 768 || addr > 1023 || value > 255)
            return "err reg ADDR VALUE (hex, 300..3FF)";
        SimFpgaSetStatus(static_cast<uint16_t>(addr), static_cast<uint8_t>(value));
        return "ok";
    }
    return "err unknown verb";
}

static void Serve(int listenFd)
{
    for (;;) {
        int c = accept(listenFd, nullptr, nullptr);
        if (c < 0)
            continue;
        std::thread([c] {
            std::string line;
            char ch;
            while (read(c, &ch, 1) == 1 && ch != '\n')
                line += ch;
            const std::string reply = Handle(line) + "\n";
            ssize_t w = write(c, reply.data(), reply.size());
            (void)w;
            close(c);
        }).detach();
    }
}

void BoardPanelStart()
{
    WriteGpio(2, "1");  // power button released
    SimFpgaSetStatus(0x300, kKeyReleased);
    const std::string path = SimRoot() + "/.sim/panel.sock";
    struct sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        std::printf("[sim] panel socket path too long: %s\n", path.c_str());
        return;
    }
    std::strcpy(addr.sun_path, path.c_str());
    unlink(path.c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, 8) != 0) {
        std::perror("[sim] panel socket");
        if (fd >= 0)
            close(fd);
        return;
    }
    std::thread(Serve, fd).detach();
}
