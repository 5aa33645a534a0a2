// Network helpers of the Ethernet interface "eth0": address, netmask, MAC
// and default gateway, read and set. Nothing in the instrument calls them
// yet (the LAN page sets the interface up by its own means); they sit beside
// the VXI-11 server as its LAN tools.
//
// Address, mask and MAC go through the board's interface requests
// (platform/NetDevice.h). The gateway is read from "ip route" and set with
// "route"; only a dotted IPv4 address, in the form inet_ntop writes it, ever
// reaches those command lines, whether it came from the caller or from the
// routing table.
#pragma once

#include <cstddef>

// Each returns 0 or -1. A getter writes its text NUL-terminated into text,
// cut to length bytes with the NUL.
int net_LocalIp_Get(char* text, int length);
int net_LocalIp_Set(const char* text);
int net_LocalMac_Get(char* text, int length);
int net_LocalNetMask_Get(char* text, int length);
int net_LocalNetMask_Set(const char* text);
int net_GateWay_Get(char* text, int length);
int net_GateWay_Set(const char* text);

// The gateway of the first line of "ip route" output that starts with
// "default" (its third word), as a dotted IPv4 address: 0, or -1 when there is
// none or the word is not such an address.
int net_GateWay_Parse(const char* routes, char* text, size_t length);
