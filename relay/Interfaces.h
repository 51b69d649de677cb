#pragma once

#include <netinet/in.h>

#include <string>
#include <vector>

// The machine's IPv4 interfaces as the relay sees them, read afresh on every
// call so that interfaces that come and go are picked up by the next search.
namespace relay {

struct BroadcastInterface {
  unsigned index;   // interface index, for IP_PKTINFO
  in_addr address;  // the interface's own IPv4 address
  std::string name;
};

// Every interface that is up, running and broadcast-capable, not loopback,
// with an IPv4 address other than 127.0.0.1; one entry per interface index.
// Throws std::system_error when the interfaces cannot be read.
std::vector<BroadcastInterface> BroadcastInterfaces();

// Every IPv4 address of the machine (loopback included).
std::vector<in_addr> LocalAddresses();

}  // namespace relay
