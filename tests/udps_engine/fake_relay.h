// A UDP socket on a loopback address that stands in for the setup relay:
// it receives the engine's proxy datagrams and sends device answers back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "packet.h"

namespace fixture {

class FakeRelay {
 public:
  explicit FakeRelay(const char* address = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &local.sin_addr);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      throw std::runtime_error("fake relay: cannot bind");
    socklen_t len = sizeof local;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
    port_ = ntohs(local.sin_port);
  }
  ~FakeRelay() { ::close(fd_); }
  FakeRelay(const FakeRelay&) = delete;
  FakeRelay& operator=(const FakeRelay&) = delete;

  uint16_t port() const { return port_; }

  // The next datagram, waiting at most `within`; remembers its sender.
  std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds within = std::chrono::seconds(30)) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) != 1) return std::nullopt;
    std::vector<uint8_t> datagram(2048);
    socklen_t len = sizeof sender_;
    const ssize_t n =
        ::recvfrom(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&sender_), &len);
    if (n < 0) return std::nullopt;
    datagram.resize(static_cast<size_t>(n));
    return datagram;
  }

  // Sends to the sender of the last datagram received (by any relay object).
  void send_to(const sockaddr_in& to, std::span<const uint8_t> datagram) const {
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  void answer(std::span<const uint8_t> datagram) const { send_to(sender_, datagram); }
  const sockaddr_in& sender() const { return sender_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  sockaddr_in sender_{};
};

// A device answer: MAC 00:1A:0A:00:hi:lo for number n, the given address,
// type and version bytes and port, coded under key, then extension bytes.
inline std::vector<uint8_t> device_answer(unsigned n, std::array<uint8_t, 4> ip, uint8_t type_byte,
                                          uint16_t port, std::vector<uint8_t> extension = {},
                                          const veludps_tea_key& key = vel::udps::default_search_key()) {
  // One list for the whole base block: GCC 12 at -O3 reports a false overflow for an insert behind
  // the six MAC bytes.
  std::vector<uint8_t> d = {0x00,
                            0x1A,
                            0x0A,
                            0x00,
                            uint8_t(n >> 8),
                            uint8_t(n),
                            ip[0],
                            ip[1],
                            ip[2],
                            ip[3],
                            255,
                            255,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0x15,
                            type_byte,
                            10,
                            77,
                            0,
                            1,
                            0x08 /* DHCP supported */,
                            0x5A,
                            uint8_t(port >> 8),
                            uint8_t(port),
                            1,
                            2,
                            3,
                            4,
                            5,
                            6,
                            7,
                            8};
  const auto code = vel::udps::auth_code(std::span<const uint8_t, 40>(d.data(), 40), key);
  d.insert(d.end(), code.begin(), code.end());
  d.insert(d.end(), extension.begin(), extension.end());
  return d;
}

}  // namespace fixture
