#pragma once
// The UDP setup engine's single static state, shared by the exported calls
// (engine_api.cpp) and the worker (engine_worker.cpp).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lock_guard.h"
#include "text.h"
#include "thread.h"
#include "vel_common.h"
#include "veludps.h"

namespace vel::udps {

inline constexpr int kMaxModules = 1000;
inline constexpr int kDefaultPort = 9999;

struct EngineState {
  // Record list: written by the worker during a search only, read by callers
  // after it has finished (no lock).
  std::array<veludps_module, kMaxModules> records{};
  std::array<std::array<uint8_t, 6>, kMaxModules> raw_macs{};
  // The interface each answer arrived on (direct mode; 0 through a relay).
  std::array<unsigned, kMaxModules> ifindexes{};
  std::array<std::array<char, 16>, kMaxModules> ifnames{};
  int count = 0;
  int cursor = 0;

  // Guarded by lock.
  bool search_requested = false;
  bool setup_requested = false;
  bool search_finished = true;
  bool setup_finished = true;
  bool idle = true;
  bool initialised = false;
  bool stop = false;
  void* search_context = nullptr;
  void* setup_context = nullptr;
  bool name_over_http = false;
  std::optional<std::string> proxy_host;  // none: direct mode
  int proxy_port = kDefaultPort;
  std::string client_name;
  veludps_callbacks callbacks{};
  veludps_tea_key search_key{};
  veludps_tea_key setup_key{};
  vel_error error{};
  veludps_module pending_setup{};

  // The lock lives as long as the process: callers may still call in while
  // a worker ends, so it is never destroyed.
  vel_thread_mutex lock{};
  vel_sem wake = nullptr;
  ThreadHandle worker = nullptr;
  // Set once the worker has marked itself idle: requests made before that
  // would have their pending state overwritten by its first pass.
  std::atomic<bool> worker_started{false};
};

// The one instance; never destroyed, so a worker still ending at process
// exit never meets a destroyed lock.
EngineState& engine();

// Records an error under the lock. With_errno takes the current errno and its
// text; API refusals carry errno 0 and an empty detail.
void record_error(std::string_view message, bool with_errno = true);

// Holds the engine's lock for a scope.
class EngineLock : public LockGuard {
 public:
  EngineLock();
};

// The worker thread's body (engine_worker.cpp).
void worker_main();

}  // namespace vel::udps
