#pragma once

#include <cstdint>
#include <vector>

#include "Udps.pb.h"
#include "UdpsSock.h"

// The relay socket for control clients: device lists as udpsproto messages,
// and setups with their pending list, ticked by a one-second timer.
namespace relay {

class TUdpsNew : public TUdpsSocket {
 public:
  using ControlRequester = TUdpsSocket::ControlRequester;

  explicit TUdpsNew(event_base* loop, UdpsOptions options = {});
  ~TUdpsNew() override;

  // A type-3 message of a control client: a search or a setup.
  void HandleCommand(const ControlRequester& requester, udpsproto::TCommand& command);

 private:
  struct PendingSetup {
    int countdown = 3;
    ControlRequester requester;
    udpsproto::TCommand reply;
  };

  void SendDeviceList(std::span<const ControlRequester> requesters) override;
  // Sends a type-3 reply if the session is still open; false when it is not.
  bool Reply(const ControlRequester& requester, const udpsproto::TCommand& command);
  void SetupCommand(const ControlRequester& requester, udpsproto::TCommand& command);
  static void OnSetupTimer(int, short, void* self);
  void TickSetups();

  std::vector<PendingSetup> pending_;
  event* setup_timer_ = nullptr;
};

}  // namespace relay
