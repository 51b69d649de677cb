/*
 * Checks the --relay and --proxy values, then completes a search route when none was chosen,
 * preferring the relays file, then a relay on this machine.
 */
#include "search_route.h"

#include <cstdio>

#include "fleet_commands.h"
#include "local_relay.h"
#include "relay_fleet.h"

namespace velo {

bool take_relays_option(const char* command, const char* value,
                        std::optional<std::vector<ControlAddress>>& relays) {
  relays = parse_relay_list(value);
  if (!relays)
    std::fprintf(stderr, "velo %s: bad relay list '%s' (expected HOST[:PORT][,HOST[:PORT]...])\n", command,
                 value);
  return relays.has_value();
}

bool take_proxy_option(const char* command, const char* value, std::optional<RelayAddress>& proxy) {
  proxy = parse_relay(value);
  if (!proxy)
    std::fprintf(stderr, "velo %s: bad relay address '%s' (expected HOST or HOST:PORT)\n", command, value);
  return proxy.has_value();
}

bool settle_search_route(const char* command, SearchRoute& route) {
  // Counts the routes given; any two together is an error.
  if ((route.proxy ? 1 : 0) + (route.relays ? 1 : 0) + (route.direct ? 1 : 0) > 1) {
    std::fprintf(stderr, "velo %s: --relay, --proxy and --direct exclude each other\n", command);
    return false;
  }
  // A route chosen on the command line is kept as it is.
  if (route.proxy || route.relays || route.direct) return true;
  const auto listed = default_relays();
  if (!listed) return false;
  // With no listed relays and no local relay, all three stay unset, so the search goes out
  // directly.
  if (!listed->empty())
    route.relays = listed;
  else if (local_relay_running())
    route.proxy = RelayAddress{"127.0.0.1", 9999};
  return true;
}

}  // namespace velo
