/*
 * Runs a program to its end with its standard output and standard error each on its own pipe.
 * drain reads both pipes until both reach end-of-file, and then the process is reaped. The
 * parent's write ends must be closed before drain runs, because end-of-file comes only when every
 * write end is closed.
 */
#include "run_program.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "pipe.h"
#include "start_program.h"

namespace velotest {

namespace {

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
      // A negative fd marks a pipe that is finished. poll ignores that entry.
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
  Pipe out, err;
  const pid_t pid = start_program(argv, env, -1, out.write_end, err.write_end);
  ProgramResult result;
  // exit_code stays -1 and err holds the reason.
  if (pid < 0) {
    result.err = "cannot start " + (argv.empty() ? std::string("(nothing)") : argv[0]);
    return result;
  }
  Pipe::close(out.write_end);
  Pipe::close(err.write_end);
  drain(out.read_end, result.out, err.read_end, result.err);
  result.exit_code = wait_exit_code(pid);
  return result;
}

}  // namespace velotest
