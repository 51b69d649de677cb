#include "udp_requester.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "packet.h"

namespace relaytest {

UdpRequester::UdpRequester() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // 4 << 20 is 4194304 bytes. SO_RCVBUFFORCE asks for this size even above the system's normal
  // limit, so bursts of answers are kept until they are read.
  const int buffer = 4 << 20;
  setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address lets bind pick a free port, and getsockname then reads that port
  // back into address.
  socklen_t size = sizeof address;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot open a UDP requester socket");
  port_ = ntohs(address.sin_port);
}

UdpRequester::~UdpRequester() { close(fd_); }

void UdpRequester::SendRaw(std::span<const std::uint8_t> datagram) {
  sockaddr_in relay{};
  relay.sin_family = AF_INET;
  relay.sin_port = htons(9999);
  relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&relay), sizeof relay) < 0)
    throw std::runtime_error("cannot send to the relay");
}

void UdpRequester::Search(const std::string& client_name) {
  SendRaw(vel::udps::wrap_proxy(vel::udps::kProxySearch, client_name, vel::udps::search_request()));
}

bool UdpRequester::ReceiveOne(int timeout_ms) {
  pollfd ready{fd_, POLLIN, 0};
  // Returns false both on timeout (0) and on a poll error (negative).
  if (poll(&ready, 1, timeout_ms) <= 0) return false;
  // A datagram longer than 4096 bytes is cut to this size by recv, and the rest of it is
  // discarded.
  std::vector<std::uint8_t> datagram(4096);
  const ssize_t n = recv(fd_, datagram.data(), datagram.size(), 0);
  if (n < 0) return false;
  datagram.resize(static_cast<std::size_t>(n));
  received_.push_back(std::move(datagram));
  return true;
}

bool UdpRequester::WaitFor(std::size_t count, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Datagrams already in received_ count, so when enough have arrived it returns true without
  // polling.
  while (received_.size() < count) {
    // The remaining time is computed again each round. For example, with the 20 s default and 5 s
    // already spent, the next poll waits at most 15000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReceiveOne(static_cast<int>(left.count()))) return false;
  }
  return true;
}

void UdpRequester::Drain() {
  while (ReceiveOne(0)) {
  }
}

}  // namespace relaytest
