// A blocking control client for tests: connects to the relay's TCP port,
// sends frames and hands back the messages the relay sends, in order. Log
// lines (type 0) are kept as they pass so that tests can look for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Udps.pb.h"
#include "veloctrl/Control/FrameReceiver.h"

namespace relaytest {

using namespace std::chrono_literals;

struct Message {
  std::uint16_t type;
  std::string body;
};

class ControlClient {
 public:
  explicit ControlClient(std::uint16_t port = 1241);
  ~ControlClient();
  ControlClient(const ControlClient&) = delete;
  ControlClient& operator=(const ControlClient&) = delete;

  void SendRaw(std::span<const std::uint8_t> bytes);
  void Send(std::uint16_t type, std::span<const std::uint8_t> body);
  void SendCommand(const udpsproto::TCommand& command);

  // The next message; nothing on timeout or when the relay closed the connection.
  std::optional<Message> Receive(std::chrono::milliseconds timeout = 20s);
  // The next message of this type; messages of other types are passed over.
  std::optional<Message> ReceiveType(std::uint16_t type, std::chrono::milliseconds timeout = 20s);
  std::optional<udpsproto::TCommand> ReceiveCommand(std::chrono::milliseconds timeout = 20s);
  // The devices of every part of a device list, up to the part that is not "running".
  std::optional<std::vector<udpsproto::TDevice>> ReceiveDeviceList(std::chrono::milliseconds timeout = 20s);
  // Whether the log line `text` came (or comes within the timeout).
  bool WaitLog(const std::string& text, std::chrono::milliseconds timeout = 20s);
  // Whether the relay ends the connection within the timeout.
  bool WaitClosed(std::chrono::milliseconds timeout = 20s);

  // Every log line received so far, in order.
  const std::vector<std::string>& logs() const { return logs_; }
  int fd() const { return fd_; }

 private:
  bool ReadMore(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  bool closed_ = false;
  veloctrl::TFrameReceiver receiver_;
  std::deque<Message> queue_;
  std::vector<std::string> logs_;
};

}  // namespace relaytest
