#include "local_relay.h"

#include <fstream>
#include <sstream>
#include <string>

namespace velo {

bool local_relay_running() {
  // Each line after the header: "sl local_address rem_address st ...", the
  // local address as hexadecimal "ADDRESS:PORT".
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    const auto colon = local.find(':');
    if (colon != std::string::npos && local.substr(colon + 1) == "270F") return true;
  }
  return false;
}

}  // namespace velo
