/*
 * Holds a bound abstract Unix socket for the object's lifetime. If socket or bind fails, fd_ stays
 * -1 and held() reports false.
 */
#include "instance_marker.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace velconfig {

InstanceMarker::InstanceMarker() {
  static constexpr char kName[] = "udps_install_uninstall_mutex";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, kName, sizeof kName - 1);  // sun_path[0] = 0: abstract
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // The length covers the leading zero byte and the name but no terminator, because abstract names
  // are matched by exact length.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sizeof kName - 1);
  if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

InstanceMarker::~InstanceMarker() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace velconfig
