// A process started by a test (the relay, a listener in a LAN): its standard
// output is collected line by line so that tests wait for lines instead of
// sleeping.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child.h"

namespace relaytest {

using namespace std::chrono_literals;

class Process : public velotest::Child {
 public:
  // Starts argv[0] with these arguments and with `environment` ("NAME=value")
  // added to the test's own.
  explicit Process(std::vector<std::string> argv, std::vector<std::string> environment = {})
      : Child(std::move(argv), std::move(environment)) {}

  // The first line at or after index `from` that contains `text`; nothing if
  // none came within the timeout or the process ended without it.
  std::optional<std::string> WaitLine(const std::string& text, std::size_t from = 0,
                                      std::chrono::milliseconds timeout = 20s) {
    return wait_line([&](std::string_view line) { return line.find(text) != line.npos; }, from, timeout);
  }
  // How many lines have been printed so far.
  std::size_t LineCount() { return line_count(); }
  std::vector<std::string> Lines() { return lines(); }

  // Sends SIGTERM and returns the exit status (-1 when killed by a signal).
  int Stop() { return stop(); }
  // Waits for the process to end on its own; its exit status.
  int Wait() { return wait(); }
};

// A notification socket as systemd gives its services (NOTIFY_SOCKET).
class NotifySocket {
 public:
  NotifySocket();
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  std::string Variable() const { return "NOTIFY_SOCKET=" + name_; }
  // Whether this state ("READY=1") was notified, or is within the timeout.
  bool WaitNotified(const std::string& state, std::chrono::milliseconds timeout = 20s);

 private:
  int fd_ = -1;
  std::string name_;
  std::vector<std::string> received_;
};

// The relay built with the tests, started with these arguments in the
// current namespace as systemd would start it (behind the `wrapper` command
// when one is given, such as prlimit); the constructor waits until it
// notifies READY=1.
class RelayProcess : public NotifySocket, public Process {
 public:
  explicit RelayProcess(std::vector<std::string> args = {}, bool wait_ready = true,
                        std::vector<std::string> wrapper = {});
};

}  // namespace relaytest
