// The device's TCP setup console: Telnet negotiation at the start, echo of
// every typed character, and a few line commands.
#pragma once

#include <string>
#include <string_view>

#include "fleet.h"

namespace devsim {

class Console {
 public:
  explicit Console(const Device& device) : device_(device) {}

  // Bytes sent on connect: the negotiation (the device will echo and
  // suppress go-ahead) and the greeting with the prompt.
  std::string greeting() const;
  // Bytes the device sends back for bytes received; sets closing on "quit".
  std::string feed(std::string_view received, bool& closing);

 private:
  std::string run_command(const std::string& line, bool& closing) const;

  const Device& device_;
  std::string line_;
  int iac_ = 0;  // Telnet commands from the client being skipped: 0, or bytes left to skip
};

}  // namespace devsim
