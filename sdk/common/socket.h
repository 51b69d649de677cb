// IPv4 socket operations of the engines.
#pragma once

#include <poll.h>

#include <atomic>
#include <span>

namespace vel {

// Kinds of socket_set_option.
enum SocketOption : int {
  kNonBlocking = 0,
  kNoDelay = 1,
  kReuseAddress = 2,
  kSendBuffer = 3,   // 10,485,760 bytes
  kMaxSegment = 4,   // left to the system: succeeds without a change
  kLingerAbort = 5,  // linger on with time 0: close resets the connection
};

inline constexpr int kSendBufferBytes = 0xA00000;

// Nothing to initialise on Linux; 0.
int socket_startup();

void socket_close(int fd);

// 0, or -1 when the system refuses; kinds above 5 do nothing and return 0.
int socket_set_option(int fd, int kind);

// Waits for readiness in up to `attempts` passes of one second each over the
// given descriptors (events set by the caller; revents are filled on return).
// After every pass, if *running has dropped to 0 the calling thread ends at
// once (thread_exit). 0 as soon as a pass reports a ready descriptor, -1 after
// all passes without one; a failed poll counts as a pass without readiness.
int socket_wait(std::span<pollfd> fds, int attempts, const std::atomic<int>* running);

// Same with passes of `pass_ms`; a seam for tests only.
int socket_wait_passes(std::span<pollfd> fds, int attempts, const std::atomic<int>* running, int pass_ms);

// First IPv4 address of host as dotted decimal text into out (16 bytes with
// terminator); 0, or -1 when the name does not resolve.
int socket_resolve(const char* host, char (&out)[16]);

}  // namespace vel
