// The exported calls of the UDP setup engine. They only set flags under the
// lock and wake the worker; the work itself runs in engine_worker.cpp.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine_state.h"
#include "error_record.h"
#include "packet.h"

namespace vel::udps {

EngineState& engine() {
  static EngineState* const state = [] {
    auto* created = new EngineState;
    vel_thread_mutex_init(&created->lock);
    return created;
  }();
  return *state;
}

EngineLock::EngineLock() : LockGuard(engine().lock) {}

void record_error(std::string_view message, bool with_errno) {
  auto& e = engine();
  error_record(e.error, e.lock, message, with_errno ? errno : 0);
}

}  // namespace vel::udps

using vel::thread_check;
using vel::thread_create;
using vel::thread_join;
using vel::thread_release;
using vel::udps::engine;
using vel::udps::EngineLock;
using vel::udps::record_error;

namespace {

// Wakes the worker for a request just stored; 0, or -1 when the post fails.
int wake_worker() {
  if (vel_sem_post(&engine().wake) == 0) return 0;
  record_error("Semaphore post failed");
  return -1;
}

// 0 when the flag says the request is done, -1 while it is pending or running.
// False, with "Thread not run" recorded, once uninit has asked the worker to
// end (or before init): its semaphore is gone or about to go.
bool worker_runs() {
  auto& e = engine();
  if (e.initialised && !e.stop) return true;
  record_error("Thread not run", false);
  return false;
}

int finish_state(bool vel::udps::EngineState::*finished) {
  EngineLock guard;
  return engine().*finished ? 0 : -1;
}

}  // namespace

extern "C" {

int veludps_init(void) {
  auto& e = engine();
  {
    EngineLock guard;
    e.callbacks = {};
    if (e.initialised) {
      record_error("Init already run", false);
      return -1;
    }
    // The previous worker has left its loop (initialised is 0): collect it.
    if (e.worker && thread_join(e.worker) != 0) thread_release(e.worker);
    if (vel_sem_init(&e.wake) != 0) {
      record_error("Semaphore init failed");
      return -1;
    }
    e.search_key = vel::udps::default_search_key();
    e.stop = false;
    e.worker_started = false;
    e.worker = thread_create(vel::udps::worker_main);
    if (thread_check(e.worker) != 0) {
      vel_sem_destroy(&e.wake);
      record_error("Thread create failed");
      return -1;
    }
    e.initialised = true;
  }
  // Return only once the worker is ready for requests, so that a search made
  // right after init is not reported finished by the worker's first pass.
  e.worker_started.wait(false);
  return 0;
}

int veludps_uninit(void) {
  auto& e = engine();
  EngineLock guard;
  e.cursor = 0;
  e.search_requested = false;
  e.setup_requested = false;
  e.setup_finished = true;
  e.idle = true;
  e.search_context = nullptr;
  e.setup_context = nullptr;
  e.stop = true;
  vel_sem_post(&e.wake);
  return 0;
}

int veludps_search(int name_over_http, void* context) {
  auto& e = engine();
  {
    EngineLock guard;
    e.name_over_http = name_over_http != 0;
    if (!worker_runs()) return -1;
    if (!e.idle) {
      record_error("Action not success", false);
      return -1;
    }
    if (!e.search_finished) {
      record_error("Search already run", false);
      return -1;
    }
    e.cursor = 0;
    e.count = 0;
    e.search_finished = false;
    e.search_requested = true;
    e.search_context = context;
  }
  return wake_worker();
}

int veludps_search_finish(void) { return finish_state(&vel::udps::EngineState::search_finished); }

int veludps_count(void) { return engine().count; }

int veludps_rewind(void) {
  engine().cursor = 0;
  return 0;
}

int veludps_record(veludps_module** record) {
  auto& e = engine();
  if (!record || e.cursor >= e.count) return -1;
  *record = &e.records[e.cursor++];
  return 0;
}

int veludps_record_copy(veludps_module* record) {
  auto& e = engine();
  if (!record || e.cursor >= e.count) return -1;
  *record = e.records[e.cursor++];
  return 0;
}

int veludps_record_iface(const char* mac, char* name) {
  auto& e = engine();
  if (!mac || !name) return -1;
  for (int i = 0; i < e.count; ++i) {
    if (std::strncmp(e.records[i].mac, mac, sizeof e.records[i].mac) != 0) continue;
    std::memcpy(name, e.ifnames[i].data(), e.ifnames[i].size());
    return 0;
  }
  return -1;
}

int veludps_error(vel_error* error) {
  auto& e = engine();
  EngineLock guard;
  if (error) *error = e.error;
  return 0;
}

void veludps_error_print(void) {
  vel_error copy;
  veludps_error(&copy);
  vel::error_print_udp(copy);
}

int veludps_callback(const veludps_callbacks* callbacks) {
  auto& e = engine();
  EngineLock guard;
  e.callbacks = callbacks ? *callbacks : veludps_callbacks{};
  return 0;
}

int veludps_clr_callback_struct(veludps_callbacks* callbacks) {
  if (callbacks) *callbacks = {};
  return 0;
}

int veludps_clr_ptr(void* context) {
  auto& e = engine();
  EngineLock guard;
  if (e.search_context == context) e.search_context = nullptr;
  if (e.setup_context == context) e.setup_context = nullptr;
  return 0;
}

int veludps_set_proxy(const char* host, int port, const char* client_name) {
  auto& e = engine();
  EngineLock guard;
  if (host)
    e.proxy_host = host;
  else
    e.proxy_host.reset();
  e.proxy_port = port;
  e.client_name = client_name ? client_name : "";
  return 0;
}

int veludps_set_tea_keys(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) {
  auto& e = engine();
  EngineLock guard;
  e.search_key.k0 = k0;
  e.search_key.k1 = k1;
  e.search_key.k2 = k2;
  e.search_key.k3 = k3;
  return 0;
}

int veludps_set_setup_tea_keys(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) {
  auto& e = engine();
  EngineLock guard;
  e.setup_key = {k0, k1, k2, k3, 0x9E3779B9u};
  return 0;
}

int veludps_setup(const veludps_module* record, int name_over_http, void* context) {
  auto& e = engine();
  {
    EngineLock guard;
    e.name_over_http = name_over_http != 0;
    if (!worker_runs()) return -1;
    if (!e.idle) {
      record_error("Action not success", false);
      return -1;
    }
    if (!e.setup_finished) {
      record_error("Setup already run", false);
      return -1;
    }
    if (!record) {
      record_error("Module not exist", false);
      return -1;
    }
    if (const auto field = vel::udps::invalid_address_field(*record); !field.empty()) {
      record_error("Address not valid: " + std::string(field), false);
      return -1;
    }
    e.setup_requested = true;
    e.setup_context = context;
    e.pending_setup = *record;
    e.setup_finished = false;
  }
  return wake_worker();
}

int veludps_setup_finish(void) { return finish_state(&vel::udps::EngineState::setup_finished); }

}  // extern "C"
