// The machine's IPv4 broadcast interfaces, for a direct search that leaves
// every one of them (one datagram per interface, IP_PKTINFO naming it).
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <span>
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

// One datagram out of the interface ifindex only (0: as the routing table
// picks); sendmsg's result.
ssize_t send_out_of(int fd, std::span<const uint8_t> datagram, const sockaddr_in& to, unsigned ifindex);

}  // namespace vel::udps
