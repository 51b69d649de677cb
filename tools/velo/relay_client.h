#pragma once
// velo's side of the relay's control protocol: a connection to the control
// port that searches, sets up and follows the service log.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Udps.pb.h"
#include "veloctrl/Control/Client/ControlClient.h"
#include "veludps.h"

namespace velo {

struct ControlAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 1241;
};

// HOST or HOST:PORT (port 1-65535, 1241 when absent); nullopt when malformed.
std::optional<ControlAddress> parse_control_address(std::string_view text);

// A found device in the engine's record form, so that one printer serves both.
veludps_module module_from_device(const udpsproto::TDevice& device);

class RelayClient {
 public:
  // Connects and reads the greeting; false with error() set.
  bool connect(const ControlAddress& address);

  // Searches through the relay: every device found, in the order the relay
  // heard them (the list may come in several parts). False with error() set.
  bool search(std::vector<udpsproto::TDevice>& found);
  // Sends one setup; returns once the relay has sent it (true) or refused it.
  bool setup(const udpsproto::TDevice& device);
  // Hands every log line to `line` until the connection ends; false then.
  bool follow_log(const std::function<void(std::string_view)>& line);

  const std::string& error() const { return error_; }

 private:
  std::optional<udpsproto::TCommand> next_reply(int timeout_ms);
  bool fail(std::string text);

  veloctrl::TControlClient client_;
  std::string error_;
};

}  // namespace velo
