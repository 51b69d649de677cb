#pragma once
// An ICMP echo test of an address: two echoes of 32 bytes 0xAA, 1000 ms each.

#include <string>

namespace velconfig {

// 0 a reply came, 1 no reply, -1 ping not possible (no ICMP socket may be
// opened, or the address is not a dotted IPv4 address).
int PingAddress(const std::string& address);

}  // namespace velconfig
