#pragma once
// Sends setup requests one after another without waiting for each device to
// apply its own: the batch sends them all, then verifies them all with one
// search. Same datagrams as the SDK engine sends, from a socket of our own.

#include <netinet/in.h>

#include <optional>
#include <string>

#include "udp_engine.h"
#include "veludps.h"

namespace velo {

class SetupSender {
 public:
  SetupSender() = default;
  ~SetupSender();
  SetupSender(const SetupSender&) = delete;
  SetupSender& operator=(const SetupSender&) = delete;

  // relay given: through the relay's UDP port; otherwise a broadcast on the
  // LAN. False with error() set.
  bool open(const std::optional<RelayAddress>& relay);
  // Sends the setup that turns the device as found into wanted. A device that
  // demands authorisation gets the request coded with login's key. A direct
  // setup leaves only the interface the device answered on (iface, when known).
  bool send(const veludps_module& found, const veludps_module& wanted, const std::optional<std::string>& user,
            const std::optional<std::string>& password, const std::string& iface = "");

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what);

  int fd_ = -1;
  bool proxy_ = false;
  std::string error_;
  sockaddr_in to_{};
};

}  // namespace velo
