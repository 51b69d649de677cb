// Library start and stop, opening and closing modules, settings.

#include <libxml/parser.h>

#include <cerrno>
#include <cstring>

#include "error_record.h"
#include "error_table.h"
#include "lock_guard.h"
#include "text.h"
#include "module_table.h"
#include "thread.h"

using namespace vel;
using namespace vel::xml;

namespace {

// -1 while stopped; each velxml_init adds one.
std::atomic<int> start_count{-1};
std::atomic<bool> stopping{false};
vel_sem open_sem = nullptr;
vel_sem timer_ready = nullptr;
ThreadHandle timer_thread = nullptr;
// The slot the next open takes (0: none was free), and the one an open has
// just set up for its new worker.
int prepared = 1;
int opening = 0;

int first_free(int except) {
  for (int id = 1; id < slot_count; ++id)
    if (id != except && slot_free(id)) return id;
  return 0;
}

// Sets up the prepared slot for a new module and starts its worker.
// Called holding the open semaphore; releases it on failure.
int32_t open_slot(const velxml_settings* settings, void* user_data, const char* host, int32_t port,
                  void (*worker)()) {
  int id = prepared != 0 ? prepared : first_free(0);
  if (id == 0) {
    refuse(0, err::IdTooLarge);
    vel_sem_post(&open_sem);
    return -1;
  }
  Slot& s = slot(id);
  if (!slot_free(id)) {
    refuse(0, err::IdAlreadyUse);
    vel_sem_post(&open_sem);
    return -1;
  }
  {
    LockGuard hold(s.lock);
    if (settings)
      s.settings = *settings;
    else
      s.settings = velxml_settings{};
    s.user_data = user_data;
    s.values_done = s.setup_done = s.load_values_done = s.load_setup_done = -1;
    s.send_done = s.snmp_done = 1;
    s.state = -1;
    s.snmp_address[0] = '\0';
    copy_text(s.host, host);
    s.address[0] = '\0';
    s.port = port;
    s.waiting = 0;
    s.deadline = 0;
    s.error = vel_error{};  // nothing of a previous module in this slot shows through
    s.worker_running = true;
  }
  opening = id;
  s.thread = thread_create(worker);
  if (thread_check(s.thread) != 0) {
    s.state = 0;
    s.worker_running = false;
    fail(0, err::ThreadCreationFailed);
    vel_sem_post(&open_sem);
    return -1;
  }
  return id;
}

// After a join timed out: waits for a callback in progress, then leaves the
// slot to its worker, which frees it when it ends (a slow name lookup or a
// callback can hold a worker up). False when the worker has ended meanwhile.
bool leave_to_worker(int id) {
  Slot& s = slot(id);
  std::lock_guard<std::recursive_mutex> gate(s.callback_gate);
  LockGuard hold(s.lock);
  if (!s.worker_running) return false;
  s.abandoned = true;
  thread_release(s.thread);
  return true;
}

bool open_allowed() {
  if (start_count >= 0) return true;
  refuse(0, err::ThreadNotRun);
  return false;
}

}  // namespace

namespace vel::xml {

int claim_prepared_slot() {
  int id = opening;
  int next = id + 1;
  prepared = (next < slot_count && slot_free(next)) ? next : first_free(id);
  bool reserved = prepared != 0;
  if (!reserved) refuse(0, err::IdTooLarge);
  vel_sem_post(&open_sem);
  return reserved ? id : 0;
}

bool library_stopping() { return stopping; }

void timer_started() { vel_sem_post(&timer_ready); }

}  // namespace vel::xml

extern "C" {

int32_t velxml_init(void) {
  if (++start_count != 0) {
    refuse(0, err::ModulUseMoreSomewhere);
    return -1;
  }
  prepared = 1;
  stopping = false;
  if (vel_sem_init(&open_sem) != 0 || vel_sem_init(&timer_ready) != 0) {
    refuse(0, err::SemaphoreInitFailed);
    return -1;
  }
  vel_sem_post(&open_sem);
  for (int id = 0; id < slot_count; ++id) slot(id).device_count = -1;
  timer_thread = thread_create(timer_worker);
  if (thread_check(timer_thread) != 0) {
    fail(0, err::Thread0CreationFailed);
    return -1;
  }
  vel_sem_wait(&timer_ready);
  return 0;
}

int32_t velxml_uninit(void) {
  int count = start_count;
  if (count == -1) return 0;
  if (count > 0) {
    --start_count;
    refuse(0, err::ModulUseMoreSomewhere);
    return -1;
  }
  start_count = -1;
  stopping = true;
  stop_timer();
  for (int id = 1; id < slot_count; ++id)
    if (slot(id).state != 0 || slot(id).thread) velxml_close(id);
  if (thread_join(timer_thread) != 0) {
    refuse(0, err::Thread0NotExit);
    return -1;
  }
  vel_sem_destroy(&open_sem);
  vel_sem_destroy(&timer_ready);
  return 0;
}

int32_t velxml_count_ref2zero(void) {
  if (start_count > 0) start_count = 0;
  return 0;
}

int32_t velxml_xml_init_parser(void) {
  xmlInitParser();
  return 0;
}

int32_t velxml_open(const char* host, int32_t port, const velxml_settings* settings, void* user_data) {
  if (!host || std::strlen(host) >= VELXML_HOST_MAX) {
    refuse(0, err::IpNotValid);
    return -1;
  }
  if (!open_allowed()) return -1;
  vel_sem_wait(&open_sem);
  return open_slot(settings, user_data, host, port, module_worker);
}

int32_t velxml_open_many(void* user_data) {
  if (!open_allowed()) return -1;
  vel_sem_wait(&open_sem);
  int id = prepared != 0 ? prepared : first_free(0);
  if (id != 0 && slot_free(id)) {
    // The device list exists before the worker runs.
    LockGuard hold(slot(id).lock);
    for (auto& device : slot(id).devices) device.reset();
    slot(id).device_count = 0;
  }
  velxml_settings keep = slot(id).settings;
  int32_t opened = open_slot(&keep, user_data, "", 0, group_worker);
  if (opened < 0 && id != 0 && slot_free(id)) slot(id).device_count = -1;
  return opened;
}

int32_t velxml_close(int32_t id) {
  if (!valid_id(id)) return -1;
  Slot& s = slot(id);
  if (s.state.exchange(0) == 1) {
    LockGuard hold(s.lock);
    if (s.request_sem) vel_sem_post(&s.request_sem);
  }
  wake_waiter(id);  // its action will not finish now
  if (s.abandoned) {
    refuse(id, err::ThreadNotExit);
    return -1;
  }
  if (s.thread && thread_join(s.thread) != 0) {
    if (leave_to_worker(id)) {
      refuse(id, err::ThreadNotExit);
      return -1;
    }
    thread_join(s.thread);  // it ended right after the time-out
  }
  release_slot(id);
  return 0;
}

int32_t velxml_close_for_callback(int32_t id) {
  if (!valid_id(id)) return -1;
  Slot& s = slot(id);
  s.state = 0;
  thread_release(s.thread);
  release_slot(id);
  thread_exit();
}

int32_t velxml_type_of(int32_t id) {
  if (!valid_id(id) || !module_runs(id)) return -1;
  return slot(id).device_count != -1 ? 1 : 0;
}

void velxml_clr_settings_struct(velxml_settings* settings) {
  if (settings) *settings = velxml_settings{};
}

void velxml_clr_callback(int32_t, velxml_callbacks* callbacks) {
  if (callbacks) *callbacks = velxml_callbacks{};
}

int32_t velxml_callback(int32_t id, const velxml_callbacks* callbacks) {
  if (!valid_id(id)) return -1;
  Slot& s = slot(id);
  LockGuard hold(s.lock);
  if (!module_runs(id)) return -1;
  s.settings.callbacks = callbacks ? *callbacks : velxml_callbacks{};
  return 0;
}

}  // extern "C"

namespace {

// Checks and stores one pair of credentials; the user is tested first.
int32_t set_credentials(int32_t id, const char* user, const char* password, char* user_out,
                        char* password_out) {
  if (!valid_id(id)) return -1;
  if (user && std::strlen(user) >= VELXML_AUTHENTICATE_MAX) {
    refuse(id, err::UserTooLong);
    return -1;
  }
  if (password && std::strlen(password) >= VELXML_AUTHENTICATE_MAX) {
    refuse(id, err::PasswordTooLong);
    return -1;
  }
  LockGuard hold(slot(id).lock);
  std::strcpy(user_out, user ? user : "");
  std::strcpy(password_out, password ? password : "");
  return 0;
}

}  // namespace

extern "C" {

int32_t velxml_authenticate_get(int32_t id, const char* p_user, const char* p_password) {
  if (!valid_id(id)) return -1;
  velxml_settings& settings = slot(id).settings;
  return set_credentials(id, p_user, p_password, settings.get_user, settings.get_password);
}

int32_t velxml_authenticate_set(int32_t id, const char* p_user, const char* p_password) {
  if (!valid_id(id)) return -1;
  velxml_settings& settings = slot(id).settings;
  return set_credentials(id, p_user, p_password, settings.set_user, settings.set_password);
}

int32_t velxml_get_module_ex(int32_t id, char* host, char* address, int32_t* port) {
  if (!valid_id(id)) return -1;
  Slot& s = slot(id);
  LockGuard hold(s.lock);
  if (s.device_count != -1) {
    refuse(id, err::IdNotFound);
    return -1;
  }
  if (host) std::memcpy(host, s.host, sizeof s.host);
  if (address) std::memcpy(address, s.address, sizeof s.address);
  if (port) *port = s.port;
  return 0;
}

int32_t velxml_get_module(int32_t id, char* address, int32_t* port) {
  return velxml_get_module_ex(id, nullptr, address, port);
}

}  // extern "C"
