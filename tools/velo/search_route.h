#pragma once
// How a command reaches the devices: through relays' control ports (--relay),
// through one relay's UDP port (--proxy), or directly (--direct).

#include <optional>
#include <vector>

#include "relay_client.h"
#include "udp_engine.h"

namespace velo {

struct SearchRoute {
  std::optional<std::vector<ControlAddress>> relays;
  std::optional<RelayAddress> proxy;
  bool direct = false;
};

// The values of --relay LIST and --proxy HOST[:PORT]; false after a message
// on stderr that names the command.
bool take_relays_option(const char* command, const char* value,
                        std::optional<std::vector<ControlAddress>>& relays);
bool take_proxy_option(const char* command, const char* value, std::optional<RelayAddress>& proxy);

// Completes a search's route: with none of the three options the relays file
// lists the relays, else a relay running on this machine is used, else the
// search goes out directly. False after a message (options that exclude each
// other, a malformed relays file).
bool settle_search_route(const char* command, SearchRoute& route);

}  // namespace velo
