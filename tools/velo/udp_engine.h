#pragma once
// velo's use of the SDK's UDP setup engine: starts it in direct or relay
// mode and runs one search or setup at a time, waiting for the engine's
// callbacks rather than sleeping.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veludps.h"

namespace velo {

struct RelayAddress {
  std::string host;
  int port = 9999;
};

// HOST or HOST:PORT (port 1-65535); nullopt when malformed.
std::optional<RelayAddress> parse_relay(std::string_view text);

class UdpEngine {
 public:
  UdpEngine() = default;
  ~UdpEngine();
  UdpEngine(const UdpEngine&) = delete;
  UdpEngine& operator=(const UdpEngine&) = delete;

  // Starts the engine; relay given: every request goes through that relay.
  bool start(const std::optional<RelayAddress>& relay);
  // Searches and returns the devices found; false when the search failed.
  bool search(bool read_names, std::vector<veludps_module>& found);
  // Sends one setup and waits while the device applies it.
  bool setup(const veludps_module& record, bool write_name);
  // The engine's error record as one line ("" when none was recorded).
  static std::string error_text();
  // What the last request left in the error record without failing (a name
  // that could not be read, a full list), or "".
  std::string note() const;

 private:
  enum class Waiting { search, setup };
  bool wait(Waiting what);
  static void on_finished(void* self);
  static void on_error(void* self, const vel_error* error);

  bool started_ = false;
  std::string error_at_start_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
  bool failed_ = false;
};

}  // namespace velo
