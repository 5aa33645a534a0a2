// Where the instrument's socket servers (the PC link over TCP, the UDP
// discovery responder, the VXI-11 server) listen.
//
// The board serves every interface, the PC link on its fixed port. The
// simulated board serves the loopback address only, so a PC-side program on
// the same host reaches it and nothing else does, and its PC-link port can be
// moved with the environment variable KRV_PCLINK_PORT (1..65535) so that
// several simulated instruments (tests run side by side) do not meet.
#pragma once

#include <cstdint>

#define PCLINK_PORT 4162

// IPv4 address to bind, in host byte order (INADDR_ANY or INADDR_LOOPBACK).
uint32_t BoardServerAddr();
// Port of the PC link and the discovery responder.
uint16_t BoardPcLinkPort();
