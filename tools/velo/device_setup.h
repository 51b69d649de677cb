#pragma once
// The part of `velo setup` and `velo defaults` that talks to the device:
// find it, apply the changes to its record, log in when it demands it, send
// the setup and wait while the device applies it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "udp_engine.h"

namespace velo {

struct SetupChanges {
  std::optional<std::string> ip, mask, gateway, filter_ip, filter_mask, name;
  std::optional<uint16_t> port;
  std::optional<bool> dhcp, tea, nvt, tcp_setup;
  bool load_defaults = false;
};

// Writes the changes into a device's record (what is not given stays).
void apply_changes(const SetupChanges& changes, veludps_module& record);

// "00:1a:2B:..." or with '-' between the pairs → "00:1A:2B:..."; nullopt when malformed.
std::optional<std::string> normalise_mac(std::string_view text);

// Runs the setup; returns the exit status and prints what happened.
int run_device_setup(const char* command, const std::string& mac, const std::optional<RelayAddress>& relay,
                     const std::optional<std::string>& user, const SetupChanges& changes);

}  // namespace velo
