#include "labkit.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace labkit {

Devsim::Devsim(const Lab& lab, const std::vector<std::string>& args, const Lan* lan,
               std::chrono::seconds ready_within) {
  if (lab.devsim.empty()) throw std::runtime_error("VELO_DEVSIM is not set");
  // A simulator that has ended must not take the test down with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const Lan& where = lan ? *lan : lab.lan;
  // The fleet starts at the LAN's first device address; the caller's options come later and win.
  std::vector<std::string> full = {"ip", "netns", "exec", where.ns, lab.devsim,
                                   "--first-ip", where.first_device, "--gateway", where.addr};
  full.insert(full.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : full) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  to_child_ = in[1];
  from_child_ = out[0];
  if (pid_ < 0) {
    close(to_child_);
    close(from_child_);
    throw std::runtime_error("fork failed");
  }
  reader_ = std::thread([this] { read_lines(); });

  // `ip netns exec` replaces itself with the simulator, so pid_ is the simulator.
  auto ready = wait_line("ready", ready_within);
  if (!ready) {
    stop();
    throw std::runtime_error("velo-devsim did not become ready");
  }
  initial_ = state();
}

Devsim::~Devsim() { stop(); }

void Devsim::stop() {
  if (to_child_ >= 0) close(to_child_);
  to_child_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
  }
  if (reader_.joinable()) reader_.join();
  if (from_child_ >= 0) close(from_child_);
  from_child_ = -1;
}

void Devsim::read_lines() {
  std::string partial;
  char buf[65536];
  for (;;) {
    ssize_t n = read(from_child_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    partial.append(buf, size_t(n));
    size_t start = 0;
    std::lock_guard lock(mutex_);
    for (size_t nl; (nl = partial.find('\n', start)) != std::string::npos; start = nl + 1)
      lines_.push_back(partial.substr(start, nl - start));
    partial.erase(0, start);
    cond_.notify_all();
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  cond_.notify_all();
}

std::optional<std::string> Devsim::wait_line(const std::string& prefix, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (auto it = lines_.begin(); it != lines_.end(); ++it) {
      if (it->compare(0, prefix.size(), prefix) != 0) continue;
      std::string line = std::move(*it);
      lines_.erase(it);
      return line;
    }
    if (ended_ || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    cond_.wait_until(lock, deadline);
  }
}

void Devsim::send_command(const std::string& line) {
  std::string text = line + "\n";
  if (write(to_child_, text.data(), text.size()) != ssize_t(text.size()))
    throw std::runtime_error("velo-devsim does not take commands");
}

nlohmann::json Devsim::state() {
  send_command("state");
  auto line = wait_line("state ", std::chrono::seconds(30));
  if (!line) throw std::runtime_error("velo-devsim did not describe its state");
  return nlohmann::json::parse(line->substr(6));
}

}  // namespace labkit
