#pragma once
// The PC's own network: the first interface that is up, not loopback, with
// an IPv4 address other than 0.0.0.0, and its gateway from the routing table.

#include <string>

#include "network_checks.h"

namespace velconfig {

// 0, or -1 when the interface list cannot be read (local then stays empty).
int LoadLocalAdapter(LocalNetwork& local);

// The default gateway of an interface from the text of /proc/net/route; empty when it has none.
std::string GatewayOf(const std::string& interface_name, const std::string& route_table);

}  // namespace velconfig
