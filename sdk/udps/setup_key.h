#pragma once
// The setup key of devices that demand authorisation, derived from a login.

#include <string_view>

#include "veludps.h"

namespace vel::udps {

// MD5 of the login bytes (user name immediately followed by the password),
// split into four big-endian words W0..W3 and stored as k0 = W3, k1 = W2,
// k2 = W1, k3 = W0 with TEA's standard delta.
veludps_tea_key setup_key_from_login(std::string_view login);

}  // namespace vel::udps
