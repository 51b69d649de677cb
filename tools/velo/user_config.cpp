/*
 * Builds the path of a named per-user velo file from the environment.
 */
#include "user_config.h"

#include <cstdlib>

namespace velo {

std::string user_config_file(std::string_view name) {
  std::string folder;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    // With HOME unset the path is relative: ./.config/velo/NAME.
    folder = std::string(home ? home : ".") + "/.config";
  }
  return folder + "/velo/" + std::string(name);
}

}  // namespace velo
