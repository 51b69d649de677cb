/*
 * Tests whether an address answers ICMP echo. PingAddress parses the address and opens a datagram
 * ICMP socket, falling back to a raw one. It sends up to two echoes through Echo and stops at the
 * first reply. Echo builds each packet with Checksum, sends it and waits up to kEchoTimeoutMs for
 * a reply that matches. Socket closes the descriptor when PingAddress returns.
 */
#include "ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>

namespace velconfig {

namespace {

constexpr int kEchoTimeoutMs = 1000;
constexpr std::size_t kPayload = 32;

uint16_t Checksum(const uint8_t* data, std::size_t size) {
  uint32_t sum = 0;
  // The Internet checksum sums big-endian 16-bit words, pads an odd last byte with zero, and folds
  // carries back into the low 16 bits.
  for (std::size_t i = 0; i + 1 < size; i += 2) sum += uint32_t(data[i]) << 8 | data[i + 1];
  if (size % 2) sum += uint32_t(data[size - 1]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return htons(static_cast<uint16_t>(~sum));
}

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Sends one echo and waits for its reply. A datagram socket gets only its
// own replies (the kernel picks the identifier); a raw socket sees every
// ICMP packet with its IP header, so the reply is matched by identifier.
bool Echo(const Socket& socket, bool raw, const sockaddr_in& to, uint16_t sequence) {
  uint8_t packet[sizeof(icmphdr) + kPayload];
  // The 0xAA fill is the payload; the header is copied over its start.
  std::memset(packet, 0xAA, sizeof packet);
  icmphdr header{};
  header.type = ICMP_ECHO;
  header.un.echo.id = htons(static_cast<uint16_t>(getpid()));
  header.un.echo.sequence = htons(sequence);
  std::memcpy(packet, &header, sizeof header);
  // The sum covers a zeroed checksum field, since header was value-initialised.
  const uint16_t sum = Checksum(packet, sizeof packet);
  std::memcpy(packet + offsetof(icmphdr, checksum), &sum, sizeof sum);
  if (sendto(socket.fd(), packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
    return false;

  // One deadline covers the whole wait, so unrelated packets do not extend it; each poll gets only
  // the time left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEchoTimeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{socket.fd(), POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
    uint8_t reply[1500];
    sockaddr_in from{};
    socklen_t from_size = sizeof from;
    const ssize_t size =
        recvfrom(socket.fd(), reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &from_size);
    // Packets from other hosts are skipped.
    if (size <= 0 || from.sin_addr.s_addr != to.sin_addr.s_addr) continue;
    std::size_t offset = 0;
    if (raw) {
      if (static_cast<std::size_t>(size) < sizeof(iphdr)) continue;
      // Raw sockets deliver the IP header, whose low nibble counts 32-bit words: 0x45 gives an
      // offset of 20.
      offset = (reply[0] & 0x0F) * 4u;
    }
    if (static_cast<std::size_t>(size) < offset + sizeof(icmphdr)) continue;
    icmphdr answer;
    std::memcpy(&answer, reply + offset, sizeof answer);
    // Matching the sequence keeps a late reply to the first echo from counting for the second.
    if (answer.type != ICMP_ECHOREPLY || ntohs(answer.un.echo.sequence) != sequence) continue;
    // A datagram socket's identifier is set by the kernel, so it is compared only on raw sockets.
    if (raw && answer.un.echo.id != header.un.echo.id) continue;
    return true;
  }
}

}  // namespace

int PingAddress(const std::string& address) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return -1;
  bool raw = false;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    raw = true;
  }
  if (fd < 0) return -1;
  Socket socket(fd);
  for (uint16_t sequence = 1; sequence <= 2; ++sequence)
    if (Echo(socket, raw, to, sequence)) return 0;
  // Reached after both echoes fail, about two seconds in all.
  return 1;
}

}  // namespace velconfig
