/*
 * Runs one service connection on the event loop. The constructor watches the descriptor for input.
 * on_events reads everything available, then asks the service for a reply once. flush writes until
 * the socket would block. finish runs at most once and hands the stream to on_closed, whose
 * callback destroys it; the destructor then unregisters and closes the descriptor.
 */
#include "stream.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim {

namespace {
// Input a service has not consumed is capped: a peer that only sends is cut off.
constexpr size_t kMaxPending = 2 << 20;
}  // namespace

Stream::Stream(Loop& loop, int fd, Service service, std::function<void(Stream*)> on_closed)
    : loop_(loop), fd_(fd), service_(std::move(service)), on_closed_(std::move(on_closed)) {
  loop_.watch(fd_, EPOLLIN, [this](uint32_t events) { on_events(events); });
}

Stream::~Stream() {
  loop_.forget(fd_);
  close(fd_);
}

void Stream::send(const std::string& bytes) {
  out_ += bytes;
  flush();
}

void Stream::on_events(uint32_t events) {
  if (closed_) return;
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
    char buf[4096];
    for (;;) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n > 0) {
        in_.append(buf, size_t(n));
        // More than 2 << 20 bytes (2,097,152) of unconsumed input ends the connection before the
        // service sees them.
        if (in_.size() > kMaxPending) return finish();
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return finish();  // closed by the peer, or failed
    }
    // Once the service has asked to close, later input gets no reply; only the queued bytes are
    // still sent.
    if (!in_.empty() && !close_after_) {
      std::string reply = service_(in_, close_after_);
      out_ += reply;
    }
  }
  flush();
}

void Stream::flush() {
  while (!out_.empty()) {
    ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(0, size_t(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return finish();
  }
  if (out_.empty() && close_after_) return finish();
  // Output interest is requested only while bytes are waiting, so an idle connection is not woken
  // for writability.
  loop_.change(fd_, out_.empty() ? EPOLLIN : EPOLLIN | EPOLLOUT);
}

void Stream::finish() {
  if (closed_) return;
  closed_ = true;
  loop_.forget(fd_);
  auto on_closed = on_closed_;  // the call destroys this stream and its members
  on_closed(this);
}

}  // namespace devsim
