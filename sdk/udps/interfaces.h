// The machine's IPv4 broadcast interfaces, for a direct search that leaves
// every one of them (one datagram per interface, IP_PKTINFO naming it).
#pragma once

#include <string>
#include <vector>

namespace vel::udps {

struct BroadcastInterface {
  unsigned index = 0;
  std::string name;
};

// Up, running, broadcast-capable, not loopback, with an IPv4 address other
// than 0.0.0.0 and 127.0.0.1; one entry per interface index. Empty when the
// interfaces cannot be read.
std::vector<BroadcastInterface> broadcast_interfaces();

}  // namespace vel::udps
