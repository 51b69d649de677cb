#pragma once
// Where velo keeps the files a user writes for it (relays, credentials).
#include <string>
#include <string_view>

namespace velo {

// $XDG_CONFIG_HOME/velo/NAME, else ~/.config/velo/NAME.
std::string user_config_file(std::string_view name);

}  // namespace velo
