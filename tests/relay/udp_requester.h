// A UDP requester of the relay, as the configuration program is one: sends
// proxy-wrapped searches and setups to 127.0.0.1:9999 from a port the system
// chose, and collects the answers the relay forwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace relaytest {

using namespace std::chrono_literals;

class UdpRequester {
 public:
  UdpRequester();
  ~UdpRequester();
  UdpRequester(const UdpRequester&) = delete;
  UdpRequester& operator=(const UdpRequester&) = delete;

  unsigned port() const { return port_; }
  void SendRaw(std::span<const std::uint8_t> datagram);
  void Search(const std::string& client_name);

  // Waits until `count` datagrams have come in all (or the timeout passed).
  bool WaitFor(std::size_t count, std::chrono::milliseconds timeout = 20s);
  // Takes every datagram that is already waiting, without waiting.
  void Drain();
  const std::vector<std::vector<std::uint8_t>>& received() const { return received_; }

 private:
  bool ReceiveOne(int timeout_ms);

  int fd_ = -1;
  unsigned port_ = 0;
  std::vector<std::vector<std::uint8_t>> received_;
};

}  // namespace relaytest
