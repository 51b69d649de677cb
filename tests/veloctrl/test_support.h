// Helpers shared by the session and server tests: loopback socket pairs and
// waiting for a condition that another thread makes true.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

// Waits until pred() holds; the limit only keeps a broken build from hanging.
template <typename Pred>
bool WaitUntil(std::mutex& mutex, std::condition_variable& cv, Pred pred) {
  std::unique_lock lock(mutex);
  return cv.wait_for(lock, std::chrono::seconds(60), pred);
}

inline sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

inline std::uint16_t LocalPort(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// A listening socket on 127.0.0.1 with a port the system chose.
inline int ListenLoopback() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = Loopback(0);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  return fd;
}

// A connected TCP pair on 127.0.0.1: `near` non-blocking (for a session),
// `far` blocking (the test's peer).
struct TcpPair {
  int near = -1;
  int far = -1;
  TcpPair() {
    const int listener = ListenLoopback();
    far = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = Loopback(LocalPort(listener));
    if (connect(far, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect on 127.0.0.1");
    }
    near = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    close(listener);
    const int on = 1;
    setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  ~TcpPair() {
    if (far >= 0) close(far);
  }
  void CloseFar() {
    close(far);
    far = -1;
  }
};
