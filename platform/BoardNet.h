// Where the instrument's socket servers (the PC link over TCP, the UDP
// discovery responder, the VXI-11 server) listen.
//
// The board serves every interface, the PC link on its fixed port. The
// simulated board serves the loopback address only, so a PC-side program on
// the same host reaches it and nothing else does, and its PC-link port can be
// moved with the environment variable KRV_PCLINK_PORT (1..65535) so that
// several simulated instruments (tests run side by side) do not meet. A test
// may also hand the simulated board its PC-link sockets, bound already, as
// open descriptors: KRV_PCLINK_FDS="TCP,UDP" (the port is then theirs, and
// the test holds it for as long as it runs).
#pragma once

#include <cstdint>

#define PCLINK_PORT 4162

// IPv4 address to bind, in host byte order (INADDR_ANY or INADDR_LOOPBACK).
uint32_t BoardServerAddr();
// Port of the PC link and the discovery responder.
uint16_t BoardPcLinkPort();
// A socket bound already for the server of that type (SOCK_STREAM: the PC
// link, SOCK_DGRAM: the discovery responder), the caller's to close; -1 when
// none was handed over (the server binds its own).
int BoardServerSocket(int type);
