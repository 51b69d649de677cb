// A hostile host for relay tests: sends UDP datagrams with any source address
// and port from inside a lab namespace (a raw socket that writes its own IPv4
// header), and makes device answers that pass the code check, as anyone who
// knows the built-in search key can.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace relaytest {

class Forger {
 public:
  // The raw socket is made inside namespace `ns` (its name under /run/netns).
  explicit Forger(const std::string& ns);
  ~Forger();
  Forger(const Forger&) = delete;
  Forger& operator=(const Forger&) = delete;

  void Send(const std::string& from, std::uint16_t from_port, const std::string& to, std::uint16_t to_port,
            std::span<const std::uint8_t> payload);

 private:
  int fd_ = -1;
};

// A 48-byte device answer coded with the search key; `serial` makes its MAC
// (02:00:xx:xx:xx:xx) and address distinct.
std::vector<std::uint8_t> ForgedAnswer(std::uint32_t serial);
std::string ForgedMac(std::uint32_t serial);

// Runs `make` with the calling thread inside namespace `ns`, then returns;
// what it opened (sockets) stays in that namespace.
int InNamespace(const std::string& ns, int (*make)());

}  // namespace relaytest
