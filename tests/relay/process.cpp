#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <csignal>
#include <stdexcept>

namespace relaytest {

Process::Process(std::vector<std::string> args, std::vector<std::string> environment) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    for (auto& variable : environment) putenv(variable.data());
    dup2(out[1], STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid_ < 0) {
    close(out[0]);
    throw std::runtime_error("fork failed");
  }
  reader_ = std::thread([this, fd = out[0]] { ReadLines(fd); });
}

Process::~Process() {
  Stop();
  if (reader_.joinable()) reader_.join();
}

void Process::ReadLines(int fd) {
  std::string partial;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    std::lock_guard lock(mutex_);
    while ((end = partial.find('\n')) != std::string::npos) {
      lines_.push_back(partial.substr(0, end));
      partial.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

std::optional<std::string> Process::WaitLine(const std::string& text, std::size_t from,
                                                  std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::optional<std::string> found;
  changed_.wait_for(lock, timeout, [&] {
    for (std::size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].find(text) != std::string::npos) {
        found = lines_[i];
        return true;
      }
    }
    return ended_;
  });
  return found;
}

std::size_t Process::LineCount() {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

std::vector<std::string> Process::Lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

int Process::Stop() {
  if (pid_ > 0) kill(pid_, SIGTERM);
  return Wait();
}

int Process::Wait() {
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  return exit_status_;
}

namespace {

std::vector<std::string> RelayArgv(std::vector<std::string> args) {
  args.insert(args.begin(), RELAY_BINARY);
  return args;
}

}  // namespace

NotifySocket::NotifySocket() {
  static int count = 0;
  name_ = "@relaytest-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name_.data() + 1, name_.size() - 1);  // abstract: leading zero byte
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd_, POLLIN, 0};
    // What has already come is read even when the time is up.
    if (poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) received_.emplace_back(buffer, static_cast<std::size_t>(n));
  }
}

RelayProcess::RelayProcess(std::vector<std::string> args, bool wait_ready)
    : Process(RelayArgv(std::move(args)), {Variable()}) {
  if (wait_ready && !WaitNotified("READY=1")) {
    Stop();
    throw std::runtime_error("setup-relay did not become ready");
  }
}

}  // namespace relaytest
