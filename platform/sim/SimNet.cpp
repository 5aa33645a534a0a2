// Socket-server addresses of the simulated board: loopback only, the port
// from KRV_PCLINK_PORT when it holds a valid port number.
#include "platform/BoardNet.h"

#include <cstdlib>
#include <netinet/in.h>

uint32_t BoardServerAddr() { return INADDR_LOOPBACK; }

uint16_t BoardPcLinkPort()
{
    const char* s = std::getenv("KRV_PCLINK_PORT");
    if (!s || !*s)
        return PCLINK_PORT;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    return *end == '\0' && v > 0 && v <= 65535 ? static_cast<uint16_t>(v) : PCLINK_PORT;
}
