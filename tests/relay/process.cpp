/*
 * Starts the relay binary, optionally behind a wrapper command, with a private abstract Unix
 * datagram socket as NOTIFY_SOCKET, and waits for its systemd-style readiness message.
 * RelayProcess lists NotifySocket before Process among its bases. The socket is therefore bound
 * before the child starts, and its Variable() can go into the child's environment.
 */
#include "process.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace relaytest {

namespace {

std::vector<std::string> RelayArgv(std::vector<std::string> wrapper, std::vector<std::string> args) {
  // RELAY_BINARY is a compile-time path. It goes after the wrapper's words so the wrapper runs the
  // relay.
  wrapper.push_back(RELAY_BINARY);
  wrapper.insert(wrapper.end(), args.begin(), args.end());
  return wrapper;
}

}  // namespace

NotifySocket::NotifySocket() {
  static int count = 0;
  // The process id and a per-process counter keep names distinct between test processes and
  // between sockets in one process. The leading '@' stands for the zero byte of an abstract
  // address.
  name_ = "@relaytest-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path[0] stays zero from the value initialisation, which puts the socket in the abstract
  // namespace. The '@' itself is not copied.
  std::memcpy(address.sun_path + 1, name_.data() + 1, name_.size() - 1);  // abstract: leading zero byte
  // The length ends at the last name byte, because abstract names are delimited by length, not by
  // a terminator.
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0)
    throw std::runtime_error("cannot open a notification socket");
}

NotifySocket::~NotifySocket() { close(fd_); }

bool NotifySocket::WaitNotified(const std::string& state, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (const auto& message : received_)
      if (message.find(state) != std::string::npos) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    // What has already come is read even when the time is up.
    if (poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    // Each datagram is kept as one message. An empty or failed read adds nothing, and the loop
    // waits again.
    if (n > 0) received_.emplace_back(buffer, static_cast<std::size_t>(n));
  }
}

RelayProcess::RelayProcess(std::vector<std::string> args, bool wait_ready, std::vector<std::string> wrapper)
    : Process(RelayArgv(std::move(wrapper), std::move(args)), {Variable()}) {
  if (wait_ready && !WaitNotified("READY=1")) {
    // The started child is stopped before the failure is reported.
    Stop();
    throw std::runtime_error("setup-relay did not become ready");
  }
}

}  // namespace relaytest
