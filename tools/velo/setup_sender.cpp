/*
 * Builds setup datagrams and sends them from one UDP socket, either as LAN broadcasts or wrapped
 * for a relay's UDP port. open must succeed before send, since it creates the socket and fixes the
 * destination and the proxy mode every send uses; failures leave their text in error_.
 */
#include "setup_sender.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interfaces.h"
#include "login.h"
#include "packet.h"
#include "setup_key.h"
#include "socket.h"

namespace velo {
namespace {

constexpr char kClientName[] = "velo";

std::array<uint8_t, 6> mac_bytes(const char* mac) {
  std::array<uint8_t, 6> bytes{};
  // Fields sscanf cannot read stay 0; "00:1A:2B:3C:4D:5E" gives bytes 0x00, 0x1A, 0x2B, 0x3C,
  // 0x4D, 0x5E.
  unsigned value[6] = {};
  std::sscanf(mac, "%2x:%2x:%2x:%2x:%2x:%2x", &value[0], &value[1], &value[2], &value[3], &value[4],
              &value[5]);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(value[i]);
  return bytes;
}

}  // namespace

SetupSender::~SetupSender() {
  if (fd_ >= 0) ::close(fd_);
}

bool SetupSender::fail(const std::string& what) {
  // errno is read here, so fail must be called right after the failing system call.
  error_ = what + ": " + std::strerror(errno);
  return false;
}

bool SetupSender::open(const std::optional<RelayAddress>& relay) {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return fail("cannot open a UDP socket");
  const int on = 1;
  // Sending to the broadcast address needs SO_BROADCAST.
  if (::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) return fail("cannot broadcast");
  to_.sin_family = AF_INET;
  proxy_ = relay.has_value();
  if (!proxy_) {
    to_.sin_port = htons(vel::udps::kPort);
    to_.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    return true;
  }
  // 16 bytes hold the longest dotted quad and its terminator.
  char address[16] = {};
  if (vel::socket_resolve(relay->host.c_str(), address) != 0) {
    error_ = "cannot resolve the relay " + relay->host;
    return false;
  }
  to_.sin_port = htons(static_cast<uint16_t>(relay->port));
  inet_pton(AF_INET, address, &to_.sin_addr);
  return true;
}

bool SetupSender::send(const veludps_module& found, const veludps_module& wanted,
                       const std::optional<std::string>& user, const std::optional<std::string>& password,
                       const std::string& iface) {
  veludps_module device = found;
  device.flags_byte = vel::udps::setup_flags_byte(found.flags_byte, wanted);
  const veludps_module record = vel::udps::setup_source(wanted, device);
  // The login key is used only when the device asks for authorisation and both user and password
  // are given; otherwise the default search key codes the request.
  const veludps_tea_key key = found.auth_required && user && password
                                  ? vel::udps::setup_key_from_login(to_latin1(*user) + to_latin1(*password))
                                  : vel::udps::default_search_key();
  const auto mac = mac_bytes(found.mac);
  const std::vector<uint8_t> request = vel::udps::build_setup_request(record, mac, key);
  const std::vector<uint8_t> datagram =
      proxy_ ? vel::udps::wrap_proxy(vel::udps::kProxySetup, kClientName, request) : request;
  // Index 0 leaves the interface to the system, as for relay sends; if_nametoindex also gives 0
  // for an unknown name.
  const unsigned index = proxy_ || iface.empty() ? 0 : if_nametoindex(iface.c_str());
  if (vel::udps::send_out_of(fd_, datagram, to_, index) < 0)
    return fail(std::string("cannot send the setup of ") + found.mac);
  return true;
}

}  // namespace velo
