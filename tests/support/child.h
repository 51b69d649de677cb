// A program a test keeps running beside it (a relay, a simulated fleet, a
// listener): its standard output is collected line by line by a reader
// thread, so tests wait for lines instead of sleeping. The destructor stops
// it (SIGTERM) and waits for it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace velotest {

class Child {
 public:
  // Starts argv[0] (looked up in PATH) with `environment` ("NAME=value") over
  // the test's own. Its standard input is a pipe fed by write() when
  // `takes_input`, /dev/null otherwise; its standard error is the test's.
  // Throws std::runtime_error when it cannot be started.
  explicit Child(std::vector<std::string> argv, std::vector<std::string> environment = {},
                 bool takes_input = false);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  using Match = std::function<bool(std::string_view line)>;
  // The first line at or after index `from` that matches and was not taken;
  // nothing if none came within the timeout or the child ended without it.
  // With `take` the line is not found by later waits (its index stays).
  std::optional<std::string> wait_line(const Match& match, std::size_t from, std::chrono::milliseconds timeout,
                                       bool take = false);
  std::size_t line_count();
  std::vector<std::string> lines();

  // Writes to the child's standard input; throws when it takes no more.
  void write(std::string_view text);
  // Sends SIGTERM (once its input is closed) and waits; its exit code.
  int stop();
  // Waits for the child to end on its own; its exit code (-1 when a signal ended it).
  int wait();
  pid_t pid() const { return pid_; }

 private:
  void read_lines(int fd);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int exit_code_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<bool> taken_;
  bool ended_ = false;
};

}  // namespace velotest
