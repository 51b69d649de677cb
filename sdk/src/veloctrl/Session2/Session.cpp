/*
 * Implements the libevent-driven TCP session. A persistent read event feeds OnData, a write event
 * drains the send queue, and a one-shot connect event serves client mode. Every end (peer close,
 * receive error, timeout, Close or Shutdown) passes through OnTimeout or OnConnectEvent into Done,
 * which reports once before the session deletes itself. Close and Shutdown only mark the session
 * and activate the read event with EV_TIMEOUT, so the end runs on the next loop pass.
 */
#include "veloctrl/Session2/Session.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "veloctrl/Control/Custom/Log.h"

namespace velotcp {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Nulls the pointer after freeing, so Reset and the destructor can both run it on the same fields
// without freeing an event twice.
void FreeEvent(event*& ev) {
  if (ev != nullptr) {
    event_free(ev);
    ev = nullptr;
  }
}

}  // namespace

int TSession::default_read_timeout = -1;

TSession::TSession(event_base* base) : base_(base) {}

TSession::~TSession() {
  FreeEvent(connect_event_);
  FreeEvent(write_event_);
  FreeEvent(read_event_);
  // The socket is closed only while the session holds one; a failed Create sets socket_ back to
  // -1, which leaves the caller's descriptor open.
  if (socket_ >= 0) {
    ::shutdown(socket_, SHUT_RDWR);
    ::close(socket_);
  }
}

void TSession::Reset() {
  FreeEvent(connect_event_);
  FreeEvent(write_event_);
  FreeEvent(read_event_);
  socket_ = -1;
  read_timeout_ = -1;
  url_.clear();
  address_ = Url{};
  shutdown_requested_ = done_ = write_failed_ = reading_paused_ = false;
  end_code_ = 0;
  end_text_.clear();
  ClearQueue();
}

void TSession::Create(int socket, std::string url, int read_timeout) {
  Reset();
  url_ = std::move(url);
  address_ = ParseUrl(url_);
  if (socket < 0) return;
  socket_ = socket;
  try {
    StartReading(read_timeout);
  } catch (...) {
    socket_ = -1;  // still the caller's
    throw;
  }
}

void TSession::StartReading(int read_timeout) {
  // 0 selects the class-wide default; a result below 1 makes ResumeReading add the event without
  // any timeout.
  if (read_timeout == 0) read_timeout = default_read_timeout;
  read_timeout_ = read_timeout;
  read_event_ = event_new(base_, socket_, EV_READ | EV_PERSIST, &TSession::EventTrampoline, this);
  if (read_event_ == nullptr) throw std::runtime_error("cannot watch the session's socket");
  ResumeReading();
}

void TSession::ResumeReading() {
  reading_paused_ = false;
  if (read_timeout_ >= 1) {
    // Example: read_timeout_ 30 arms a 30-second timeout; libevent restarts it each time the
    // persistent event runs, so it fires only after 30 quiet seconds.
    const timeval timeout{read_timeout_, 0};
    event_add(read_event_, &timeout);
  } else {
    event_add(read_event_, nullptr);
  }
}

void TSession::PauseReading() {
  // An end already on its way keeps its activation.
  if (reading_paused_ || shutdown_requested_ || read_event_ == nullptr) return;
  reading_paused_ = true;
  event_del(read_event_);
}

void TSession::EventTrampoline(int, short what, void* self) { static_cast<TSession*>(self)->OnEvent(what); }

void TSession::OnEvent(short what) {
  // Once an end is requested nothing more is read; the end itself is reported.
  if (shutdown_requested_) what = EV_TIMEOUT;
  // Read returns -1 only after Done has reported the end, so the session can delete itself here at
  // once.
  if ((what & EV_READ) != 0 && Read() == -1) {
    delete this;
    return;
  }
  // The timeout flag comes either from libevent's read timeout or from Close or Shutdown
  // activating the event; OnTimeout tells them apart by the stored state.
  if ((what & EV_TIMEOUT) != 0) {
    OnTimeout();
    delete this;
  }
}

int TSession::Read() {
  // Received bytes are handed on at once, so one buffer serves every session.
  thread_local std::vector<std::uint8_t> buffer(kReadChunk);
  const ssize_t got = ::recv(socket_, buffer.data(), buffer.size(), 0);
  if (got > 0) {
    OnData({buffer.data(), static_cast<std::size_t>(got)});
    return 0;
  }
  if (got == 0) {
    end_text_ = "Connection closed by remote host";
    Done(kClosedByPeer);
    return -1;
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  end_text_ = "Select/poll event loop failed";
  Done(kReceiveFailed);
  return -1;
}

int TSession::OnTimeout() {
  // A nonzero code stored by Close wins, e.g. kDropped from Drop with its own text; a code 0 from
  // Close falls to the next branch, whose text replaces the one given.
  if (end_code_ != 0) {
    Done(end_code_);
  } else if (shutdown_requested_) {
    end_text_ = "Connection closed";
    Done(kClosed);
  } else {
    end_text_ = veloctrl::FormatText("Connection timed out after %d000 milliseconds", read_timeout_);
    Done(kTimedOut);
  }
  return -1;
}

void TSession::Done(int code) {
  if (done_) return;
  done_ = true;
  DoneHandler(url_, code);
}

long TSession::Write(std::string_view text) {
  return Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

long TSession::Write(std::span<const std::uint8_t> bytes) {
  if (socket_ < 0 || bytes.data() == nullptr || write_failed_) return -1;
  std::size_t sent = 0;
  // Bytes go straight to the socket only while nothing is queued, so new bytes never overtake
  // queued ones.
  if (queued_bytes() == 0) {
    const ssize_t result = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (result < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        write_failed_ = true;
        return -1;
      }
    } else {
      sent = static_cast<std::size_t>(result);
    }
    // Example: 10000 bytes of which send takes 4096 leaves 5904 to queue; an EAGAIN or EINTR
    // leaves sent at 0 and queues all of them.
    if (sent == bytes.size()) return static_cast<long>(sent);
  }
  const auto rest = bytes.subspan(sent);
  // The limit counts the unsent bytes already queued plus this remainder; past it the peer is
  // dropped instead of the queue growing further.
  if (queued_bytes() + rest.size() > queue_limit_) {
    Drop();
    return -1;
  }
  queue_.insert(queue_.end(), rest.begin(), rest.end());
  PauseReading();
  if (write_event_ == nullptr) {
    write_event_ = event_new(base_, socket_, EV_WRITE | EV_PERSIST, &TSession::WriteTrampoline, this);
    if (write_event_ == nullptr) {
      Drop();
      return -1;
    }
  }
  if (event_pending(write_event_, EV_WRITE, nullptr) == 0) event_add(write_event_, nullptr);
  return static_cast<long>(bytes.size());
}

void TSession::WriteTrampoline(int, short, void* self) { static_cast<TSession*>(self)->OnWritable(); }

void TSession::OnWritable() {
  // queue_sent_ marks how far the front of queue_ has gone, so no bytes are moved after each send.
  while (queued_bytes() > 0) {
    const ssize_t result = ::send(socket_, queue_.data() + queue_sent_, queued_bytes(), MSG_NOSIGNAL);
    if (result < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      write_failed_ = true;  // the read side sees the end and reports it
      ClearQueue();
      if (reading_paused_) ResumeReading();
      break;
    }
    queue_sent_ += static_cast<std::size_t>(result);
  }
  if (queued_bytes() == 0) {
    ClearQueue();
    event_del(write_event_);
    if (reading_paused_ && !write_failed_) {
      ResumeReading();
      OnInputResumed();
    }
  } else if (queue_sent_ >= queue_.size() / 2) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_sent_));
    queue_sent_ = 0;
  }
}

void TSession::ClearQueue() {
  std::vector<std::uint8_t>().swap(queue_);
  queue_sent_ = 0;
}

void TSession::Drop() {
  const std::size_t unsent = queued_bytes();
  // Marked first: the log line below is also sent to every client, this one included.
  write_failed_ = true;
  ClearQueue();
  if (write_event_ != nullptr) event_del(write_event_);
  // Closed at once: the peer sees the end now, and nothing more is read from it.
  ::shutdown(socket_, SHUT_RDWR);
  Close(kDropped, "Client does not read (send queue full)");
  veloctrl::LogLine(veloctrl::LogClass::Warning,
                    veloctrl::FormatText("WARNING: Client %s does not read, dropped with %zu bytes unsent",
                                         url_.c_str(), unsent));
}

void TSession::Close(int code, std::string_view text) {
  // Without a socket or read event there is nothing to activate, so the request is ignored; only
  // the first kEndTextLimit (255) characters of the text are kept.
  if (socket_ < 0 || read_event_ == nullptr) return;
  end_text_.assign(text.substr(0, kEndTextLimit));
  end_code_ = code;
  Shutdown();
}

void TSession::Shutdown() {
  if (socket_ < 0 || read_event_ == nullptr) return;
  shutdown_requested_ = true;
  // Activating with EV_TIMEOUT runs OnEvent on the next loop pass, where OnTimeout reports the
  // end; PauseReading leaves this activation in place.
  event_active(read_event_, EV_TIMEOUT, 1);
}

void TSession::OnData(std::span<const std::uint8_t> bytes) {
  (void)!::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

void TSession::DoneHandler(const std::string&, int) {}

void TSession::RawConnectHandler(const std::string&) {}

// Client mode.

void TSession::Open(std::string url, int read_timeout) {
  if (socket_ >= 0) return;
  url_ = std::move(url);
  address_ = ParseUrl(url_);
  Open(address_.host, address_.port, read_timeout);
}

void TSession::Open(const std::string& host, int port, int read_timeout) {
  Connect(host, port, read_timeout);
}

void TSession::Connect(const std::string& address, int port, int read_timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  socket_ = fd;
  connect_started_ = std::time(nullptr);
  connect_read_timeout_ = read_timeout;
  connect_error_ = 0;

  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<std::uint16_t>(port));
  int result = -1;
  // Only dotted IPv4 text is accepted, with no name lookup; a bad port or address sets EINVAL and
  // takes the failure path below.
  if (port < 0 || port > 0xFFFF || ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) != 1) {
    errno = EINVAL;
  } else {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
  }
  if (result == 0) {
    StartReading(read_timeout);
    RawConnectHandler(url_);
    return;
  }
  const int error = errno;
  connect_event_ = event_new(base_, fd, EV_WRITE, &TSession::ConnectTrampoline, this);
  if (connect_event_ == nullptr) throw std::runtime_error("cannot watch the session's socket");
  if (error == EINPROGRESS) {
    const timeval timeout{kConnectTimeoutSeconds, 0};
    event_add(connect_event_, &timeout);
  } else {
    connect_error_ = error;
    event_active(connect_event_, EV_TIMEOUT, 1);
  }
}

void TSession::ConnectTrampoline(int, short what, void* self) {
  static_cast<TSession*>(self)->OnConnectEvent(what);
}

void TSession::OnConnectEvent(short what) {
  FreeEvent(connect_event_);
  int error = connect_error_;
  if ((what & EV_WRITE) != 0) {
    socklen_t length = sizeof error;
    if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error == 0) {
      try {
        StartReading(connect_read_timeout_);
        RawConnectHandler(url_);
        return;
      } catch (const std::exception&) {
        error = ENOMEM;
      }
    }
  }
  if (error != 0) {
    end_text_ = std::strerror(error);
    // A failed connect reports the negated errno as end code, e.g. ECONNREFUSED becomes
    // -ECONNREFUSED; no error here means the event was the timeout.
    Done(-error);
  } else {
    end_text_ = veloctrl::FormatText("Connection timed out after %ld000 milliseconds",
                                     static_cast<long>(std::time(nullptr) - connect_started_));
    Done(kConnectTimedOut);
  }
  delete this;
}

}  // namespace velotcp
