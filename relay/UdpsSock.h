#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "veludps.h"

struct event;
struct event_base;

namespace veloctrl {
class TServer;
}

// The relay's UDP side: owns UDP port 9999, runs one search at a time on every
// interface, stores and authenticates the device answers and hands them to the
// requesters that asked. A search ends when the socket has been idle for one
// second. Everything runs on the event-loop thread; nothing here locks.
namespace relay {

class TUdpsSocket {
 public:
  static constexpr std::uint16_t kPort = 9999;

  // Binds 0.0.0.0:9999; throws std::runtime_error with the system's message.
  explicit TUdpsSocket(event_base* loop);
  virtual ~TUdpsSocket();
  TUdpsSocket(const TUdpsSocket&) = delete;
  TUdpsSocket& operator=(const TUdpsSocket&) = delete;

 protected:
  // A control client that asked for a search; it is named by the session id
  // (never reused) and by the address it had when it asked, so that nothing
  // is read from a session that may have ended since.
  struct ControlRequester {
    veloctrl::TServer* server;
    std::uint64_t session;  // the session's serial
    std::string host;
    unsigned port;
  };
  struct UdpRequester {
    sockaddr_in address;
    long mark = -1;  // index of the first answer forwarded at once; -1: none yet
  };
  struct Answer {
    sockaddr_in sender;
    std::vector<std::uint8_t> bytes;
  };

  // Sends the device list of the ended search to one control requester.
  virtual void SendDeviceList(const ControlRequester& requester) = 0;

  // Adds a control requester; starts a search unless one is running, and in
  // either case restarts the one-second idle timer.
  void SearchForControl(ControlRequester requester);

  // Sends the bytes to port 9999 of every broadcast-capable interface.
  // 0 on success, -1 after logging the failure.
  int Broadcast(std::span<const std::uint8_t> bytes);

  const std::vector<Answer>& Answers() const { return answers_; }
  const veludps_tea_key& Key() const { return key_; }

 private:
  static void OnSocketEvent(int fd, short what, void* self);
  void Handler(short what);
  void EndOfSearch();
  bool ReadDatagram();  // false when nothing more is waiting
  void SearchFromUdp(const char* client, const sockaddr_in& sender);
  void StartSearch();
  void StoreAnswer(std::span<const std::uint8_t> datagram, const sockaddr_in& sender);
  void ForwardSearch(const UdpRequester& requester);
  void ForwardSetup(std::span<const std::uint8_t> request);
  void SendBroadcastToAll(std::span<const std::uint8_t> bytes);
  void SendBroadcastTo(unsigned interface_index, std::span<const std::uint8_t> bytes);
  void RestartIdleTimer();
  bool FromOwnBroadcast(const sockaddr_in& sender) const;

  event_base* loop_;
  int socket_ = -1;
  event* read_event_ = nullptr;
  veludps_tea_key key_{};
  bool searching_ = false;
  std::vector<Answer> answers_;
  std::vector<std::variant<UdpRequester, ControlRequester>> requesters_;
  std::vector<in_addr> own_addresses_;
};

}  // namespace relay
