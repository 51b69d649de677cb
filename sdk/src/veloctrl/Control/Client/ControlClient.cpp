/*
 * A message client over a non-blocking TCP socket. Connect resolves the host to IPv4, connects
 * within a time limit and resets all receive state. Send frames a body or a protobuf message, and
 * SendRaw pushes every byte. Receive feeds raw reads to receiver_, queues each decodable envelope
 * in ready_ and hands back one message per call. Once error_ is set by any call, or closed_ by the
 * peer, Receive returns only what is already queued until Connect runs again.
 */
#include "veloctrl/Control/Client/ControlClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "veloctrl/Control/Messages.h"

namespace veloctrl {

namespace {

// One budget for all the waits of a single SendRaw call, not for each wait.
constexpr int kSendTimeoutMs = 10000;

// Waits for the events on the socket; the remaining time is kept in timeout_ms.
int WaitFor(int fd, short events, int& timeout_ms) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  pollfd entry{fd, events, 0};
  int result;
  do {
    result = ::poll(&entry, 1, timeout_ms);
  } while (result < 0 && errno == EINTR);
  // A negative timeout makes poll wait without limit and is left unchanged. Otherwise the time
  // spent is subtracted without going below 0: a limit of 10000 with 2500 ms spent leaves 7500.
  if (timeout_ms >= 0) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    timeout_ms = std::max(0, timeout_ms - static_cast<int>(spent));
  }
  return result;
}

}  // namespace

TControlClient::~TControlClient() { Disconnect(); }

void TControlClient::Disconnect() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool TControlClient::Fail(std::string text) {
  error_ = std::move(text);
  return false;
}

bool TControlClient::Connect(const std::string& host, std::uint16_t port, int timeout_ms) {
  // Resets everything, so bytes, queued messages or an error from the previous connection never
  // reach the new one.
  Disconnect();
  receiver_ = TFrameReceiver();
  ready_.clear();
  closed_ = timed_out_ = false;
  error_.clear();

  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return Fail(host + ": " + ::gai_strerror(rc));
  }
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ::freeaddrinfo(found);
    return Fail(std::strerror(errno));
  }
  // Only the first address returned by getaddrinfo is tried.
  int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
  ::freeaddrinfo(found);
  int error = rc == 0 ? 0 : errno;
  if (error == EINPROGRESS) {
    // A time-out (0) and a poll error (negative) are both reported as ETIMEDOUT. When the socket
    // becomes writable, SO_ERROR holds the outcome of the connect.
    if (WaitFor(fd, POLLOUT, timeout_ms) <= 0) {
      error = ETIMEDOUT;
    } else {
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
  }
  if (error != 0) {
    ::close(fd);
    return Fail(std::string("cannot connect to ") + host + ":" + service + ": " + std::strerror(error));
  }
  socket_ = fd;
  return true;
}

bool TControlClient::SendRaw(ByteView bytes) {
  if (socket_ < 0) return Fail("not connected");
  int timeout_ms = kSendTimeoutMs;
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0) {
      // A partial send shortens the view and loops until nothing is left.
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
      if (WaitFor(socket_, POLLOUT, timeout_ms) <= 0) return Fail("the server does not take what is sent");
    } else {
      return Fail(std::strerror(errno));
    }
  }
  return true;
}

bool TControlClient::Send(std::uint16_t type, ByteView body) {
  const auto frame = BuildMessageFrame(type, body);
  return frame ? SendRaw(*frame) : Fail("message too long for one frame");
}

bool TControlClient::Send(std::uint16_t type, const google::protobuf::MessageLite& message) {
  const auto frame = BuildMessageFrame(type, message);
  return frame ? SendRaw(*frame) : Fail("message incomplete or too long for one frame");
}

std::optional<TControlClient::Message> TControlClient::Receive(int timeout_ms) {
  // Lets a caller tell a time-out apart from a close or an error, which also return nullopt.
  timed_out_ = false;
  while (ready_.empty()) {
    if (socket_ < 0 || closed_ || !error_.empty()) return std::nullopt;
    std::uint8_t buffer[16 * 1024];
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got == 0) {
      closed_ = true;
      return std::nullopt;
    }
    if (got < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        error_ = std::strerror(errno);
        return std::nullopt;
      }
      // timeout_ms is shared by every wait in this call, so the call waits at most that long in
      // total.
      if (WaitFor(socket_, POLLIN, timeout_ms) <= 0) {
        timed_out_ = true;
        return std::nullopt;
      }
      continue;
    }
    // One read may complete several frames, and each is queued. A payload that DecodeEnvelope
    // rejects is dropped without setting an error.
    const auto status = receiver_.Feed({buffer, static_cast<std::size_t>(got)}, [this](ByteView payload) {
      if (const auto envelope = DecodeEnvelope(payload)) {
        ready_.push_back({envelope->type, Bytes(envelope->body.begin(), envelope->body.end())});
      }
    });
    // Messages queued before the broken part are still returned. The next pass of the loop sees
    // error_ and stops.
    if (status != TFrameReceiver::Status::Ok) error_ = "the server sent a broken frame";
  }
  Message message = std::move(ready_.front());
  ready_.pop_front();
  return message;
}

}  // namespace veloctrl
