/*
 * Thin POSIX socket helpers for the engines. They set one option at a time, wait on descriptors in
 * timed poll passes and resolve a host name to IPv4 text. socket_wait checks the caller's running
 * flag after every pass, so a thread blocked in a wait ends within one pass once the flag is
 * cleared.
 */
#include "socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "thread.h"

namespace vel {

int socket_startup() { return 0; }

void socket_close(int fd) {
  if (fd >= 0) ::close(fd);
}

int socket_set_option(int fd, int kind) {
  const int on = 1;
  switch (kind) {
    case kNonBlocking: {
      // Reads the current flags and adds O_NONBLOCK, keeping every flag already set.
      const int flags = fcntl(fd, F_GETFL);
      return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
    }
    case kNoDelay:
      return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0 ? 0 : -1;
    case kReuseAddress:
      return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : -1;
    case kSendBuffer:
      return setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBufferBytes, sizeof kSendBufferBytes) == 0 ? 0 : -1;
    case kLingerAbort: {
      const linger abort_on_close{1, 0};
      return setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close) == 0 ? 0 : -1;
    }
    default:  // kMaxSegment and unknown kinds
      return 0;
  }
}

int socket_wait(std::span<pollfd> fds, int attempts, const std::atomic<int>* running) {
  return socket_wait_passes(fds, attempts, running, 1000);
}

int socket_wait_passes(std::span<pollfd> fds, int attempts, const std::atomic<int>* running, int pass_ms) {
  for (int i = 0; i < attempts; ++i) {
    // revents is cleared before each pass, so on return it reflects only the last poll.
    for (pollfd& p : fds) p.revents = 0;
    const int ready = ::poll(fds.data(), fds.size(), pass_ms);
    // This runs after every poll, whatever its result. thread_exit does not return, so the calling
    // thread stops here.
    if (running != nullptr && running->load() == 0) thread_exit();
    if (ready > 0) return 0;
  }
  return -1;
}

int socket_resolve(const char* host, char (&out)[16]) {
  if (host == nullptr) return -1;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // Restricting hints to AF_INET makes ai_addr a sockaddr_in, and only the first result is used.
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return -1;
  const auto* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  const bool ok = inet_ntop(AF_INET, &address->sin_addr, out, sizeof out) != nullptr;
  freeaddrinfo(found);
  return ok ? 0 : -1;
}

}  // namespace vel
