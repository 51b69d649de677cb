/*
 * Runs a program to its end and collects what it printed and how it ended, without shared helpers.
 * A local pipe type holds each pipe's two ends. drain polls both read ends until both reach
 * end-of-file, and then waitpid reaps the child. The environment passed to the child is the
 * caller's entries followed by every inherited variable, including ones with the same name. The
 * spawn file actions put the write ends on standard output and standard error and open /dev/null
 * as standard input. A failed spawn returns at once with exit_code left at -1.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace velotest {

namespace {

// fd[0] is the read end and fd[1] the write end. Both are close-on-exec, so only the copies made
// by dup2 reach the child.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (::pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  // Setting -1 stops the destructor from closing the end a second time.
  void close_end(int i) {
    ::close(fd[i]);
    fd[i] = -1;
  }
};

// Reads both pipes until both are closed, so neither side can block the child.
void drain(int out_fd, std::string& out, int err_fd, std::string& err) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  int open = 2;
  while (open > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> environment(env);
  // Inherited entries are appended after the caller's and are not filtered by name.
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);

  Pipe out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dup2 actions run in the child before the exec. The originals then close on exec.
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ProgramResult result;
  if (rc != 0) {
    result.err = "cannot start " + argv[0];
    return result;
  }
  // The parent's write ends must be closed, or drain would never see end-of-file.
  out.close_end(1);
  err.close_end(1);
  drain(out.fd[0], result.out, err.fd[0], result.err);
  int status = 0;
  // Only EINTR retries. Any other waitpid failure leaves status at 0.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal leaves exit_code at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

}  // namespace velotest
