// A blocking control client: connects to a control server, sends messages
// and waits for the ones that come back. For command line tools and tests.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <google/protobuf/message_lite.h>

#include "veloctrl/Control/Frame.h"
#include "veloctrl/Control/FrameReceiver.h"

namespace veloctrl {

class TControlClient {
 public:
  struct Message {
    std::uint16_t type;
    Bytes body;
  };

  TControlClient() = default;
  TControlClient(const TControlClient&) = delete;
  TControlClient& operator=(const TControlClient&) = delete;
  ~TControlClient();

  // Connects to host (name or IPv4 address) and port; false with error() set.
  bool Connect(const std::string& host, std::uint16_t port, int timeout_ms);
  void Disconnect();

  bool Send(std::uint16_t type, ByteView body);
  bool Send(std::uint16_t type, const google::protobuf::MessageLite& message);
  // Bytes as they are, frame or not.
  bool SendRaw(ByteView bytes);

  // The next message. nullopt when none came within the time (timed_out()),
  // the server closed the connection (closed()), or its bytes broke the
  // framing (error()). A negative time waits without limit.
  std::optional<Message> Receive(int timeout_ms);

  bool closed() const { return closed_; }
  bool timed_out() const { return timed_out_; }
  const std::string& error() const { return error_; }
  int socket() const { return socket_; }

 private:
  bool Fail(std::string text);

  int socket_ = -1;
  TFrameReceiver receiver_;
  std::deque<Message> ready_;
  bool closed_ = false;
  bool timed_out_ = false;
  std::string error_;
};

}  // namespace veloctrl
