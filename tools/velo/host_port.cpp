/*
 * Splits a HOST or HOST:PORT argument at its last colon and uses the default port when there is no
 * colon; it rejects an empty host or a port that is not wholly decimal digits in 1-65535.
 */
#include "host_port.h"

#include <charconv>

namespace velo {

std::optional<HostPort> parse_host_port(std::string_view text, std::uint16_t default_port) {
  // The split is at the last colon, so in "a:b:80" the host is "a:b"; with no colon, substr(0,
  // npos) keeps the whole text as the host.
  const std::size_t colon = text.rfind(':');
  HostPort parsed{std::string(text.substr(0, colon)), default_port};
  if (parsed.host.empty()) return std::nullopt;
  if (colon == std::string_view::npos) return parsed;
  const std::string_view digits = text.substr(colon + 1);
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // Both a partial parse such as "80x" and an empty port as in "dev:" fail here.
  if (ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > 65535)
    return std::nullopt;
  parsed.port = static_cast<std::uint16_t>(port);
  return parsed;
}

}  // namespace velo
