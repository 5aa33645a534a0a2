// Network interface of the board ("eth0"): its IPv4 address and netmask, its
// up/running flags (read and raised) and its MAC (the address the servers bind is in
// platform/BoardNet.h).
//
// On the board these are interface requests (SIOCGIFADDR, SIOCSIFADDR,
// SIOCGIFNETMASK, SIOCSIFNETMASK, SIOCGIFFLAGS, SIOCSIFFLAGS, SIOCGIFHWADDR) on a stream
// socket; the simulated board keeps eth0 in its root (.sim/board/eth0, the
// state its ifconfig and route commands show) and never touches the host's
// interfaces.
#pragma once

#include <cstdint>
#include <netinet/in.h>

enum NetIfField { NetIfAddress, NetIfNetmask };

// 0, or -1 with errno set (ENODEV for an interface the board lacks).
int NetIfGetIpv4(const char* ifname, NetIfField field, in_addr* out);
int NetIfSetIpv4(const char* ifname, NetIfField field, in_addr value);
// Raises IFF_UP and IFF_RUNNING.
int NetIfRaise(const char* ifname);
// The interface flags (IFF_UP, IFF_RUNNING, ...; the simulated eth0 is up
// and running while its state says "up 1"). ENODEV for an interface the
// board lacks or a name longer than IFNAMSIZ - 1; other errors (no socket)
// mean the question could not be asked.
int NetIfGetFlags(const char* ifname, unsigned* flags);
int NetIfGetMac(const char* ifname, uint8_t mac[6]);
