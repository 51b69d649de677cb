#pragma once
// The one-line trigger a firmware-loader program on this PC receives.

#include <cstdint>
#include <string>

namespace velconfig {

// mac;name;type;ip CR LF in 7-bit ASCII: each character of the (UTF-8)
// name outside ASCII, and each byte that is no UTF-8, becomes "?".
std::string LoaderLine(const std::string& mac, const std::string& name, uint16_t type_code,
                       const std::string& ip);

}  // namespace velconfig
