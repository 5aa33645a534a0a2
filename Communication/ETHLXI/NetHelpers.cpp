// Network helpers of eth0 (see NetHelpers.h): interface requests through the
// platform layer, the default gateway through "ip route" and "route".
#include "Communication/ETHLXI/NetHelpers.h"

#include "platform/BoardFs.h"
#include "platform/Log.h"
#include "platform/NetDevice.h"
#include "platform/SystemPrintf.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Wraps low-level interface requests and shell routing commands so that callers deal only in text
// and a 0 or -1 result. Setters turn text into a binary address before the interface is touched,
// and getters format the binary value and pass it through one shared copy step. The gateway takes
// another path: command output goes to a temporary file, is read back and parsed, and setting a
// gateway first runs that whole read to find the route to delete.
static const char kIfName[] = "eth0";
static const char kRouteOutput[] = "/MyTemp/tmp.txt";
static const char kDefaultRoute[] = "default";
static const size_t kRoutesMax = 4096;  // of "ip route" output read back

// A dotted IPv4 address in its canonical text; false for anything else.
static bool CanonicalIpv4(const char* text, char out[INET_ADDRSTRLEN])
{
    in_addr a;
    return text && inet_pton(AF_INET, text, &a) == 1 && inet_ntop(AF_INET, &a, out, INET_ADDRSTRLEN);
}

static int CopyOut(const char* value, char* text, int length)
{
    if (!text || length <= 0)
        return -1;
    std::snprintf(text, static_cast<size_t>(length), "%s", value);
    return 0;
}

static int GetIpv4(NetIfField field, char* text, int length)
{
    in_addr a;
    if (NetIfGetIpv4(kIfName, field, &a) != 0)
        return -1;
    char s[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, s, sizeof s);
    return CopyOut(s, text, length);
}

static int SetIpv4(NetIfField field, const char* text)
{
    in_addr a;
    if (!text || inet_pton(AF_INET, text, &a) != 1)
        return -1;
    return NetIfSetIpv4(kIfName, field, a);
}

int net_LocalIp_Get(char* text, int length)
{
    const int r = GetIpv4(NetIfAddress, text, length);
    // EADDRNOTAVAIL means the interface has no address yet, so it is not logged, though the caller
    // still gets -1.
    if (r != 0 && errno != EADDRNOTAVAIL)
        LOG_ERROR(kLogLan, "socket create failse...GetLocalIp!\n");
    return r;
}

int net_LocalIp_Set(const char* text)
{
    if (SetIpv4(NetIfAddress, text) != 0) {
        LOG_ERROR(kLogLan, "socket create fail...SetLocalIp! error=%d \n", errno);
        return -1;
    }
    // The new address is already set here, so a -1 from this step does not mean the old one is
    // still in place.
    if (NetIfRaise(kIfName) != 0) {
        LOG_ERROR(kLogLan, "SIOCSIFFLAGS\n");
        return -1;
    }
    return 0;
}

int net_LocalMac_Get(char* text, int length)
{
    uint8_t m[6];
    if (NetIfGetMac(kIfName, m) != 0)
        return -1;
    // Six pairs of hex digits, five dashes and the NUL make 18.
    char s[18];
    std::snprintf(s, sizeof s, "%02x-%02x-%02x-%02x-%02x-%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    return CopyOut(s, text, length);
}

int net_LocalNetMask_Get(char* text, int length) { return GetIpv4(NetIfNetmask, text, length); }

int net_LocalNetMask_Set(const char* text)
{
    if (SetIpv4(NetIfNetmask, text) != 0) {
        LOG_ERROR(kLogLan, "Not setup interface\n");
        return -1;
    }
    return 0;
}

int net_GateWay_Parse(const char* routes, char* text, size_t length)
{
    if (!routes || !text || length == 0)
        return -1;
    const size_t keyLen = sizeof kDefaultRoute - 1;
    for (const char* line = routes; *line;) {
        const char* end = std::strchr(line, '\n');
        const size_t n = end ? static_cast<size_t>(end - line) : std::strlen(line);
        if (n >= keyLen && std::strncmp(line, kDefaultRoute, keyLen) == 0) {
            // The third word: "default via GATEWAY ...".
            char word[3][64] = {};
            // The copy ends sscanf at this line; otherwise a short "default via" would take its
            // third word from the next line.
            const std::string l(line, n);
            if (std::sscanf(l.c_str(), "%63s %63s %63s", word[0], word[1], word[2]) != 3)
                return -1;
            char canon[INET_ADDRSTRLEN];
            if (!CanonicalIpv4(word[2], canon))
                return -1;
            std::snprintf(text, length, "%s", canon);
            return 0;
        }
        if (!end)
            break;
        line = end + 1;
    }
    return -1;
}

int net_GateWay_Get(char* text, int length)
{
    if (!text || length <= 0)
        return -1;
    // Removed first, so that a command that writes nothing cannot leave an earlier run's routes to
    // be read.
    BoardRemove(kRouteOutput);
    SystemPrintf("ip route > %s", kRouteOutput);
    FILE* f = BoardFopen(kRouteOutput, "r");
    if (!f)
        return -1;
    std::string routes(kRoutesMax, '\0');
    // Shrunk to the bytes read: an empty file becomes an empty string, in which the parser finds
    // no gateway.
    routes.resize(std::fread(&routes[0], 1, kRoutesMax - 1, f));
    std::fclose(f);
    char gw[INET_ADDRSTRLEN];
    if (net_GateWay_Parse(routes.c_str(), gw, sizeof gw) != 0)
        return -1;
    LOG_INFO(kLogLan, "default gateway:%s\n", gw);
    return CopyOut(gw, text, length);
}

int net_GateWay_Set(const char* text)
{
    char gw[INET_ADDRSTRLEN];
    // Checked before any route is touched, so bad text leaves the current gateway alone.
    if (!CanonicalIpv4(text, gw))
        return -1;
    char current[INET_ADDRSTRLEN];
    if (net_GateWay_Get(current, sizeof current) == 0)
        SystemPrintf("route del default gw %s", current);
    if (SystemPrintf("route add default gw %s", gw) != 0) {
        LOG_ERROR(kLogLan, "route error\n");
        return -1;
    }
    return 0;
}
