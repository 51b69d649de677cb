/*
 * Holds the engine's slot table and the small helpers that read and change one slot. The table is
 * built on the first call to slot(), with every slot's mutex initialised there, and it is never
 * freed. The error helpers write a slot's error record under that slot's lock. worker_ended and
 * release_slot let a worker that outlives a close give its slot back: the slot becomes free again
 * only after its buffers, socket and request semaphore are released.
 */
#include "module_table.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "error_record.h"
#include "error_table.h"
#include "lock_guard.h"
#include "socket.h"

namespace vel::xml {

namespace {

Slot* make_table() {
  Slot* table = new Slot[slot_count];
  for (int id = 0; id < slot_count; ++id) vel_thread_mutex_init(&table[id].lock);
  return table;
}

}  // namespace

Slot& slot(int id) {
  // A function-local static is initialised once even when several threads call at the same time.
  // The id is used as given, unchecked.
  static Slot* const table = make_table();
  return table[id];
}

vel_thread_mutex& parse_lock() { return slot(0).lock; }

void fail(int id, int32_t code) {
  // errno is read before anything else, so that locking or recording cannot overwrite the system
  // cause.
  int cause = errno;
  error_record_code(slot(id).error, slot(id).lock, code, cause);
}

void refuse(int id, int32_t code) { error_record_code(slot(id).error, slot(id).lock, code, 0); }

void clear_error(int id) { refuse(id, 0); }

bool valid_id(int32_t id) {
  if (id >= 0 && id < slot_count) return true;
  refuse(0, err::IdTooLarge);
  return false;
}

bool module_runs(int32_t id) {
  // Only state 1 counts as running; a slot that is still starting (-1) is refused as well.
  if (slot(id).state == 1) return true;
  refuse(id, err::ThreadNotRun);
  return false;
}

CallbackGate::CallbackGate(int id) : hold_(slot(id).callback_gate) {
  Slot& s = slot(id);
  LockGuard hold(s.lock);
  // hold_ already holds the callback gate before the slot lock is taken. A free slot (state 0)
  // leaves every callback null.
  if (s.state != 0) callbacks_ = s.settings.callbacks;
}

bool slot_free(int id) { return slot(id).state == 0 && !slot(id).abandoned; }

void worker_ended(int id) {
  Slot& s = slot(id);
  LockGuard hold(s.lock);
  s.worker_running = false;
  // A close that is still waiting (not abandoned) releases the slot itself, so nothing is freed
  // here.
  if (!s.abandoned) return;
  release_slot(id);
  s.abandoned = false;
}

void wake_waiter(int id) {
  Slot& s = slot(id);
  LockGuard hold(s.lock);
  if (s.waiting == 1 && s.finish_sem) vel_sem_post(&s.finish_sem);
}

int32_t now_seconds() { return static_cast<int32_t>(std::time(nullptr)); }

void release_slot(int id) {
  Slot& s = slot(id);
  LockGuard hold(s.lock);
  s.address[0] = '\0';
  s.host[0] = '\0';
  s.values.reset();
  s.values_counts.reset();
  s.setup.reset();
  s.setup_counts.reset();
  // Devices fill the array from index 0 without gaps, so the first empty pointer ends the walk.
  for (auto& device : s.devices) {
    if (!device) break;
    device.reset();
  }
  s.device_count = -1;
  s.worker_running = false;
  socket_close(s.socket);
  s.socket = -1;
  // The next worker's start creates a new request semaphore.
  if (s.request_sem) vel_sem_destroy(&s.request_sem);
  s.request_sem = nullptr;
}

}  // namespace vel::xml
