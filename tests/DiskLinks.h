// Hostile links on a simulated USB disk, and a snapshot of the board's own
// files to show that nothing written through them reached the board; a
// call that must not wait on a FIFO planted on the disk.
//
// Each kind of link is planted at a name on the disk where the firmware is
// about to write: to a board file by an absolute path, by climbing "..",
// dangling to a board file not yet made, through a chain of links, and a
// folder link to the board's /AppData.
#pragma once

#include "ThreadWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace disklinks {

namespace fs = std::filesystem;

struct LinkKind {
    const char* what;
    const char* target;  // as the link holds it
};

// Links at a file name; the disk lies two levels below the board's root
// ("/media/NAME/").
inline const LinkKind kFileLinks[] = {
    {"absolute to the calibration", "/AppData/LocalN.cal"},
    {"climbing to the calibration", "../../AppData/LocalN.cal"},
    {"dangling to the trusted keys", "/AppData/UpdateKeys.pub"},
    {"chain to the calibration", "chain-next"},
};

// Plants one link kind at hostPath (a chain's second link beside it).
inline void Plant(const std::string& hostPath, const LinkKind& k)
{
    fs::remove(hostPath);
    fs::create_symlink(k.target, hostPath);
    if (std::string(k.target) == "chain-next") {
        const std::string next = fs::path(hostPath).parent_path() / "chain-next";
        fs::remove(next);
        fs::create_symlink("/AppData/LocalN.cal", next);
    }
}

// Every file of the board's /AppData with its bytes.
inline std::map<std::string, std::string> BoardFiles(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root + "/AppData")) {
        if (!e.is_regular_file())
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        files[e.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

}  // namespace disklinks

// Runs call on a thread of its own and waits for it; a call that waits on
// the FIFO at fifo (a host path, opened for reading) is let go by opening
// its other end, and false tells that it waited.
inline bool ReturnsUnlessFifoWaits(const std::function<void()>& call, const std::string& fifo)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        call();
        done = true;
    });
    const bool returned = WaitUntil([&] { return done.load(); }, std::chrono::seconds(10));
    if (!returned) {
        const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    }
    t.join();
    return returned;
}
