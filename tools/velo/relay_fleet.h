#pragma once
// Many relays, one list: every relay (one per network segment) is asked over
// its control port at once, and the lists are merged by MAC, remembering
// which relays saw each device.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "relay_client.h"

namespace velo {

// "HOST[:PORT],HOST[:PORT],..." (port 1241 when absent); nothing when any entry is malformed.
std::optional<std::vector<ControlAddress>> parse_relay_list(std::string_view text);

// The relays file: one HOST[:PORT] a line; empty lines and lines starting
// with # are skipped. Nothing, with error naming the line, when malformed.
std::optional<std::vector<ControlAddress>> parse_relays_file(std::string_view text, std::string& error);

// ~/.config/velo/relays (or under $XDG_CONFIG_HOME).
std::string relays_file_path();

std::string relay_label(const ControlAddress& address);

struct RelayAnswer {
  ControlAddress address;
  bool answered = false;
  std::string error;  // why not
  std::vector<udpsproto::TDevice> devices;
};

// Asks every relay at once; one answer per relay, in the order given.
std::vector<RelayAnswer> search_relays(const std::vector<ControlAddress>& relays);

struct FleetDevice {
  udpsproto::TDevice device;   // as the first relay that saw it reported it
  std::vector<size_t> relays;  // indexes of the answers that list it
};

// Merged by MAC, in the order first seen.
std::vector<FleetDevice> merge_by_mac(const std::vector<RelayAnswer>& answers);

}  // namespace velo
