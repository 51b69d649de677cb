#pragma once
// HOST or HOST:PORT, the one form in which velo takes every peer: a relay,
// a relay's control port, a device's web server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velo {

struct HostPort {
  std::string host;
  std::uint16_t port = 0;
};

// The port is default_port when none is given; a given port is decimal
// digits only, 1-65535. Nothing when the host is empty or the port is not
// valid (an empty port, a sign, blanks, other characters).
std::optional<HostPort> parse_host_port(std::string_view text, std::uint16_t default_port);

}  // namespace velo
