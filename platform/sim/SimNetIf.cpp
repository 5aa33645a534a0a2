// Network interface of the simulated board: eth0 is the "key value" file
// .sim/board/eth0 of the root (addr, mask, gateway, mac, up), the same state
// the simulated ifconfig and route commands keep; a fresh board has the
// values those commands start from. The host's interfaces are never touched,
// and servers bind the loopback address only.
#include "platform/BoardFs.h"
#include "platform/NetDevice.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <net/if.h>
#include <mutex>
#include <string>

static const char kStateFile[] = "/.sim/board/eth0";
// Lies in the same folder as the state file, so the rename in Store replaces the old content in
// one step and a reader finds either the old state or the new one.
static const char kStateNew[] = "/.sim/board/eth0.new";
static const char kSimIf[] = "eth0";

// Setters hold it from Load to Store; otherwise two of them could start from the same state and
// the later Store would undo the other's change.
static std::mutex s_netMutex;  // guards the state file against concurrent rewrites

using NetState = std::map<std::string, std::string>;

static NetState Defaults()
{
    return {{"addr", "192.168.1.100"}, {"mask", "255.255.255.0"}, {"gateway", "192.168.1.1"},
            {"mac", "00:0A:35:00:1E:53"}, {"up", "1"}};
}

// Defaults stand in only for a file that cannot be opened. A key absent from an existing file
// stays absent, so callers must handle a failed find.
static NetState Load()
{
    FILE* f = BoardFopen(kStateFile, "r");
    if (!f)
        return Defaults();
    NetState s;
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        const char* sp = std::strchr(line, ' ');
        if (sp)
            s[std::string(line, static_cast<size_t>(sp - line))] = sp + 1;
    }
    std::fclose(f);
    return s;
}

static int Store(const NetState& s)
{
    FILE* f = BoardFopen(kStateNew, "w");
    if (!f)
        return -1;
    for (const auto& e : s)
        std::fprintf(f, "%s %s\n", e.first.c_str(), e.second.c_str());
    // Buffered text may fail to reach the file only at fclose, so its result decides whether the
    // rename happens; on failure the old state stays.
    if (std::fclose(f) != 0 || BoardRename(kStateNew, kStateFile) != 0)
        return -1;
    return 0;
}

static bool Known(const char* ifname)
{
    if (ifname && std::strcmp(ifname, kSimIf) == 0)
        return true;
    errno = ENODEV;
    return false;
}

static const char* Key(NetIfField field) { return field == NetIfAddress ? "addr" : "mask"; }

int NetIfGetIpv4(const char* ifname, NetIfField field, in_addr* out)
{
    if (!Known(ifname))
        return -1;
    std::lock_guard<std::mutex> lock(s_netMutex);
    const NetState s = Load();
    const auto it = s.find(Key(field));
    if (it == s.end() || inet_pton(AF_INET, it->second.c_str(), out) != 1) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    return 0;
}

int NetIfSetIpv4(const char* ifname, NetIfField field, in_addr value)
{
    if (!Known(ifname))
        return -1;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &value, text, sizeof text);
    std::lock_guard<std::mutex> lock(s_netMutex);
    // With no state file yet, this starts from the defaults, so the first change stores the other
    // keys too.
    NetState s = Load();
    s[Key(field)] = text;
    return Store(s);
}

int NetIfRaise(const char* ifname)
{
    if (!Known(ifname))
        return -1;
    std::lock_guard<std::mutex> lock(s_netMutex);
    NetState s = Load();
    s["up"] = "1";
    return Store(s);
}

int NetIfGetFlags(const char* ifname, unsigned* flags)
{
    if (!Known(ifname))
        return -1;
    std::lock_guard<std::mutex> lock(s_netMutex);
    const NetState s = Load();
    // A missing "up" key, or a value other than "1", reads as interface down, not as an error.
    const auto it = s.find("up");
    *flags = it != s.end() && it->second == "1" ? IFF_UP | IFF_RUNNING : 0;
    return 0;
}

int NetIfGetMac(const char* ifname, uint8_t mac[6])
{
    if (!Known(ifname))
        return -1;
    std::lock_guard<std::mutex> lock(s_netMutex);
    const NetState s = Load();
    const auto it = s.find("mac");
    // The %2x conversions need unsigned int targets; two hex digits give at most 255, so the later
    // narrowing loses nothing, and mac stays untouched on failure.
    unsigned b[6];
    if (it == s.end() ||
        std::sscanf(it->second.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) != 6) {
        errno = EADDRNOTAVAIL;
        return -1;
    }
    for (int i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(b[i]);
    return 0;
}
