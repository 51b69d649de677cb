/*
 * Blocking TCP client for the relay's control port on loopback. Outgoing messages are framed by
 * veloctrl::BuildMessageFrame and written whole by SendRaw. Incoming bytes are read only in
 * ReadMore, which feeds them to receiver_, decodes each payload's envelope, records log-line text
 * in logs_ and queues each decoded message. The Receive calls pop from that queue. WaitLog and
 * WaitClosed only drive ReadMore, so log lines they see still wait in the queue for later Receive
 * calls. closed_ is set once recv returns zero or fails, and no read is tried after that.
 */
#include "control_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "veloctrl/Control/Frame.h"

namespace relaytest {

ControlClient::ControlClient(std::uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect closes the socket before throwing. The destructor then never runs for a
  // half-built client.
  if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd_ >= 0) close(fd_);
    throw std::runtime_error("cannot connect to the relay's control port");
  }
}

ControlClient::~ControlClient() { close(fd_); }

void ControlClient::SendRaw(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer show up as a send error rather than a SIGPIPE that would
    // end the test process.
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send to the relay failed");
    // A partial send leaves the rest of the bytes for the next loop pass.
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
}

void ControlClient::Send(std::uint16_t type, std::span<const std::uint8_t> body) {
  SendRaw(*veloctrl::BuildMessageFrame(type, body));
}

void ControlClient::SendCommand(const udpsproto::TCommand& command) {
  // Serialised without the completeness check, so tests can send incomplete commands too.
  const std::string body = command.SerializePartialAsString();
  Send(veloctrl::kCommand, veloctrl::AsBytes(body));
}

bool ControlClient::ReadMore(std::chrono::steady_clock::time_point deadline) {
  if (closed_) return false;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  pollfd ready{fd_, POLLIN, 0};
  // No time left returns false without polling. A poll timeout or poll error also returns false
  // but leaves closed_ unset, so later calls may still read.
  if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
  // A frame split across reads is held by receiver_ until its remaining bytes arrive.
  std::uint8_t buffer[65536];
  const ssize_t received = recv(fd_, buffer, sizeof buffer, 0);
  if (received <= 0) {
    closed_ = true;
    return false;
  }
  receiver_.Feed(std::span(buffer, static_cast<std::size_t>(received)), [this](veloctrl::ByteView payload) {
    const auto envelope = veloctrl::DecodeEnvelope(payload);
    // Payloads whose envelope does not decode are dropped without notice.
    if (!envelope) return;
    Message message{envelope->type, std::string(envelope->body.begin(), envelope->body.end())};
    // A log line is recorded in logs_ and also queued like any other message.
    if (message.type == veloctrl::kLogLine) logs_.emplace_back(veloctrl::LogLineText(envelope->body));
    queue_.push_back(std::move(message));
  });
  return true;
}

std::optional<Message> ControlClient::Receive(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Already queued messages are returned without touching the socket, even when timeout is zero.
  while (queue_.empty()) {
    if (!ReadMore(deadline)) return std::nullopt;
  }
  Message message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

std::optional<Message> ControlClient::ReceiveType(std::uint16_t type, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto message = Receive(left);
    if (!message || message->type == type) return message;
  }
}

std::optional<udpsproto::TCommand> ControlClient::ReceiveCommand(std::chrono::milliseconds timeout) {
  const auto message = ReceiveType(veloctrl::kCommand, timeout);
  if (!message) return std::nullopt;
  udpsproto::TCommand command;
  // ParsePartial accepts commands missing required fields. A body that does not parse gives
  // nullopt, like a timeout.
  if (!command.ParsePartialFromString(message->body)) return std::nullopt;
  return command;
}

std::optional<std::vector<udpsproto::TDevice>> ControlClient::ReceiveDeviceList(
    std::chrono::milliseconds timeout) {
  std::vector<udpsproto::TDevice> devices;
  for (;;) {
    // Each part gets the full timeout of its own, not a share of one deadline.
    const auto part = ReceiveCommand(timeout);
    if (!part) return std::nullopt;
    devices.insert(devices.end(), part->device().begin(), part->device().end());
    // State 1 marks a part with more to follow. Any other value ends the list and returns what was
    // gathered.
    if (part->state() != 1) return devices;
  }
}

bool ControlClient::WaitLog(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Lines received before this call count too, and a line must equal text exactly.
    for (const auto& line : logs_)
      if (line == text) return true;
    if (!ReadMore(deadline)) return false;
  }
}

bool ControlClient::WaitClosed(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    // ReadMore returns false on the very read that sees the end of the stream. closed_ tells that
    // case apart from a timeout.
    if (!ReadMore(deadline) && !closed_) return false;
  }
  return true;
}

}  // namespace relaytest
