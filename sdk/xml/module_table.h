#pragma once

// The engine's static state: 100 module slots (slot 0 is library-wide), the
// group devices of group modules, the start count and the worker plumbing.
// Internal to the engine; the public functions live in velxml_*.cpp.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "http_request.h"
#include "record_tables.h"
#include "thread.h"
#include "vel_common.h"
#include "velxml.h"

namespace vel::xml {

inline constexpr int slot_count = VELXML_ID_COUNT_MAX;
inline constexpr int device_max = VELXML_MODULES_MAX;

// The three text areas of a module or a group device.
struct Documents {
  int32_t values_length = 0;
  int32_t setup_length = 0;
  char values[area_size] = {};
  char setup[area_size] = {};
  char request[area_size] = {};

  char* area(Kind kind) { return kind == Kind::values ? values : setup; }
  int32_t& length(Kind kind) { return kind == Kind::values ? values_length : setup_length; }
};

// Where one HTTP exchange goes, with whose credentials and into which areas.
struct Peer {
  char* address;  // resolved dotted address, 16 bytes
  const char* host;
  int32_t port;
  const velxml_settings* settings;  // credentials
  Documents* documents;
  int32_t device;  // -1 for a single module
};

// One device of a group module.
struct Device {
  char address[16] = {};
  char host[VELXML_HOST_MAX] = {};
  int32_t active = 0;
  int32_t port = 0;
  Documents documents;
  velxml_values values{};
  velxml_values_counts values_counts{};
  velxml_setup setup{};
  velxml_setup_counts setup_counts{};
  vel_error error{};
  velxml_settings settings{};
  std::string post_text;  // a group send's POST, until the send pass takes it over

  Peer peer(int32_t index) { return {address, host, port, &settings, &documents, index}; }
};

struct Slot {
  char address[16] = {};
  char host[VELXML_HOST_MAX] = {};
  int32_t port = 0;
  std::atomic<int> state{0};  // 0 free, -1 starting, 1 running
  std::atomic<int32_t> values_done{-1};
  std::atomic<int32_t> setup_done{-1};
  std::atomic<int32_t> load_values_done{-1};
  std::atomic<int32_t> load_setup_done{-1};
  std::atomic<int32_t> send_done{1};
  std::atomic<int32_t> snmp_done{1};
  char snmp_address[16] = {};
  int32_t snmp_port = 0;
  int32_t snmp_extraction = 0;
  Documents documents;
  vel_sem request_sem = nullptr;
  vel_sem finish_sem = nullptr;
  std::atomic<int64_t> deadline{0};
  std::atomic<int32_t> waiting{0};
  void* user_data = nullptr;
  velxml_settings settings{};
  // Inputs of pending requests, taken over by the worker under the slot's
  // lock when it starts the action: loaded texts by kind, the prepared POST.
  std::string load_text[2];
  std::string post_text;

  vel_error error{};
  int socket = -1;
  vel_thread_mutex lock;
  ThreadHandle thread = nullptr;
  // True from open until the slot's worker has ended (under the lock). A
  // close that gives up waiting for the worker marks the slot abandoned: no
  // open takes it, and the worker frees it when it ends.
  bool worker_running = false;
  std::atomic<bool> abandoned{false};
  // Held while a callback of the module runs; a close waits for it.
  std::recursive_mutex callback_gate;
  std::unique_ptr<velxml_values> values;
  std::unique_ptr<velxml_values_counts> values_counts;
  std::unique_ptr<velxml_setup> setup;
  std::unique_ptr<velxml_setup_counts> setup_counts;

  // Group modules: -1 for a slot that is not a group.
  int32_t device_count = -1;
  std::unique_ptr<Device> devices[device_max];

  Peer peer() { return {address, host, port, &settings, &documents, -1}; }
};

// The slot table; allocated once, never freed (workers may outlive a failed close).
Slot& slot(int id);

// The parse lock serialising all parsing: slot 0's lock.
vel_thread_mutex& parse_lock();

// Records `code` (with errno) in the slot's error record under its lock.
void fail(int id, int32_t code);
// Same, for a code that has no system cause (sys_errno 0).
void refuse(int id, int32_t code);
// True for a slot index of the table; else records code 18 in slot 0.
bool valid_id(int32_t id);
// True while the slot's module runs; else records code 40 in the slot.
bool module_runs(int32_t id);

// Records code 0: how a worker clears the record before an action.
void clear_error(int id);

// Posts the finish semaphore of a wait in progress (under the slot's lock).
void wake_waiter(int id);

// Worker routines; each claims the prepared slot at its start.
void module_worker();
void group_worker();
void timer_worker();
// Wakes the timer thread so that it sees the stop flag at once.
void stop_timer();

// A new worker's first step: takes the slot its open prepared, reserves the
// slot for the next open and lets that open go on. When no slot is left to
// reserve it records code 18 in slot 0 and returns 0: the worker then ends
// without running, and its module answers requests with code 40.
int claim_prepared_slot();

// The library's stop flag, read by the timer thread.
bool library_stopping();
// The timer thread's signal that it runs.
void timer_started();

// Frees everything a slot holds after its worker has ended.
void release_slot(int id);

// Current time in seconds since 1970.
int32_t now_seconds();

}  // namespace vel::xml

namespace vel::xml {
// The module's callbacks, held for the calls a worker makes through them:
// all null once the module is closed, and a close waits until the holder is
// done, so no callback runs after velxml_close or velxml_uninit returned.
class CallbackGate {
 public:
  explicit CallbackGate(int id);
  const velxml_callbacks& callbacks() const { return callbacks_; }

 private:
  std::lock_guard<std::recursive_mutex> hold_;
  velxml_callbacks callbacks_{};
};

// True for a slot an open may take: free, and not left to an ending worker.
bool slot_free(int id);

// A worker's last step: when a close gave up waiting for it, frees the slot.
void worker_ended(int id);
}  // namespace vel::xml
