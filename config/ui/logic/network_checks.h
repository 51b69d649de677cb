#pragma once
// Checks made before a device address is written or opened, against the
// PC's own network.

#include <cstdint>
#include <optional>
#include <string>

#include "ports.h"

namespace velconfig {

// The PC's first usable adapter; empty texts and zero numbers when none was found.
struct LocalNetwork {
  std::string ip;
  std::string mask;
  std::string gateway;
  uint32_t ip_number = 0;  // network byte order
  uint32_t mask_number = 0;
};

// A dotted IPv4 address in network byte order; nothing for anything else,
// including the all-ones address and the empty text.
std::optional<uint32_t> ParseAddress(const std::string& text);

// Whether a new device address may be written: false stops the write. It
// asks the out-of-range, network-address and broadcast questions.
bool CheckNetworkParameters(const std::string& ip, const std::string& mask, const std::string& gateway,
                            const LocalNetwork& local, UserPort& user);

inline constexpr int kReachable = 0;
inline constexpr int kInvalidAddress = -2;
inline constexpr int kDeclined = -3;
// Before a device's web page or terminal is opened: 0 go on, -2 invalid address, -3 declined.
int CheckDeviceReachable(const std::string& device_ip, const LocalNetwork& local, UserPort& user,
                         PlatformPort& platform);

// The PC's network with its last character replaced by "X" ("192.168.1.X").
std::string NetworkText(const LocalNetwork& local);

// The text of the out-of-network confirmation, and the same as rich text
// (HTML): the device address bold with its part after "192.168." red, the
// network text bold.
std::string ConfirmMessage(const std::string& device_ip, const std::string& network_text);
std::string ConfirmRichText(const std::string& device_ip, const std::string& network_text);

}  // namespace velconfig
