// A pipe whose ends close themselves; both are close-on-exec, so only the
// ends a child is given explicitly reach it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

namespace velotest {

struct Pipe {
  int read_end = -1;
  int write_end = -1;

  Pipe() {
    int fd[2];
    if (::pipe2(fd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end = fd[0];
    write_end = fd[1];
  }
  ~Pipe() {
    close(read_end);
    close(write_end);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  static void close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Hands an end over to the caller, who closes it.
  static int release(int& fd) { return std::exchange(fd, -1); }
};

}  // namespace velotest
