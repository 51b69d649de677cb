// The worker threads: one per single module, one per group module, and the
// library's timer thread that ends expired waits.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "error_table.h"
#include "http_transport.h"
#include "lock_guard.h"
#include "text.h"
#include "module_table.h"
#include "record_parse.h"
#include "socket.h"

namespace vel::xml {

namespace {

// pick_action checks the kinds in this order, so of two pending requests a fetch runs before a
// load or a send.
enum class Action { none, values, setup, load_values, load_setup, send };

// Takes the first pending action, marking it as being carried out.
Action pick_action(Slot& s, bool group) {
  LockGuard hold(s.lock);
  // A done flag of 0 means the action was requested and has not finished yet. A group never loads,
  // so it only checks values, setup and send.
  if (s.values_done == 0) return Action::values;
  if (s.setup_done == 0) return Action::setup;
  if (!group && s.load_values_done == 0) return Action::load_values;
  if (!group && s.load_setup_done == 0) return Action::load_setup;
  if (s.send_done == 0) return Action::send;
  return Action::none;
}

template <typename T>
std::unique_ptr<T> copy_of(const std::unique_ptr<T>& block) {
  // A record not yet parsed is replaced by an empty one, so a successful callback always receives
  // two non-null pointers.
  return block ? std::make_unique<T>(*block) : std::make_unique<T>();
}

// Callbacks get copies of the module's records, or nulls when the action failed.
void report_values(int id, int32_t device, bool ok) {
  Slot& s = slot(id);
  // The gate is held for the whole callback, which makes a close wait until the callback returns.
  CallbackGate gate(id);
  auto on_values = gate.callbacks().on_values;
  if (!on_values) return;
  if (!ok) return on_values(id, s.user_data, device, nullptr, nullptr);
  auto record = copy_of(s.values);
  auto counts = copy_of(s.values_counts);
  on_values(id, s.user_data, device, record.get(), counts.get());
}

void report_setup(int id, int32_t device, bool ok, bool sent) {
  Slot& s = slot(id);
  CallbackGate gate(id);
  auto callback = sent ? gate.callbacks().on_send_setup : gate.callbacks().on_setup;
  if (!callback) return;
  if (!ok) return callback(id, s.user_data, device, nullptr, nullptr);
  auto record = copy_of(s.setup);
  auto counts = copy_of(s.setup_counts);
  callback(id, s.user_data, device, record.get(), counts.get());
}

void stamp(const std::unique_ptr<velxml_values>& record) {
  if (record) record->time = now_seconds();
}
void stamp(const std::unique_ptr<velxml_setup>& record) {
  if (record) record->time = now_seconds();
}

// After a setup GET asked for by velxml_get_snmp_manager: keeps the first
// SNMP trap destination of the setup record, or empties the cache.
void cache_snmp_manager(int id) {
  Slot& s = slot(id);
  velxml_setup* setup = nullptr;
  velxml_setup_counts* counts = nullptr;
  // The setup cache is read before the slot lock is taken. A setup with no trap entries (SnmpTraps
  // 0) empties the cached address.
  bool found = velxml_get_setup_cache(id, &setup, &counts) == 0 && counts->SnmpTraps >= 1;
  LockGuard hold(s.lock);
  if (found) {
    copy_text(s.snmp_address, setup->Root_SnmpTraps_Entry_IPaddr[0]);
    s.snmp_port = std::atoi(setup->Root_SnmpTraps_Entry_Port[0]);
  } else {
    s.snmp_address[0] = '\0';
  }
  // Done is set whether or not a manager was found, so the request that wanted it always ends.
  s.snmp_done = 1;
}

// Takes over the input a request left for the action about to start.
void take_input(Slot& s, Documents& docs, Action action) {
  LockGuard hold(s.lock);
  if (action == Action::values || action == Action::setup) {
    Kind kind = action == Action::values ? Kind::values : Kind::setup;
    // The area is zeroed before a fetch so that text from an earlier answer cannot trail the new
    // one.
    std::memset(docs.area(kind), 0, area_size);
    docs.length(kind) = 0;
  } else if (action == Action::load_values || action == Action::load_setup) {
    Kind kind = action == Action::load_values ? Kind::values : Kind::setup;
    std::string& text = s.load_text[static_cast<int>(kind)];
    std::memset(docs.area(kind), 0, area_size);
    std::memcpy(docs.area(kind), text.data(), text.size());
    docs.length(kind) = static_cast<int32_t>(text.size());
    // The loaded text is cleared once it is copied, so the same load is not parsed twice.
    text.clear();
  } else if (action == Action::send) {
    std::memset(docs.request, 0, area_size);
    std::memcpy(docs.request, s.post_text.data(), s.post_text.size());
  }
}

int parse_loaded(int id, Kind kind) {
  Documents& docs = slot(id).documents;
  // parse_into_slot expects its caller to hold the parse lock, which serialises every parse of the
  // library.
  LockGuard hold(parse_lock());
  return parse_into_slot(id, docs.area(kind), docs.length(kind), kind);
}

// Marks the worker as running unless the module was closed while it started.
bool start_running(int id) {
  Slot& s = slot(id);
  // If the semaphore cannot be made, the code is recorded and the worker ends before it ever runs.
  if (vel_sem_init(&s.request_sem) != 0) {
    refuse(id, err::SemaphoreInitFailed);
    return false;
  }
  int starting = -1;
  // The switch from -1 to 1 fails when a close has already set state 0; the worker then ends
  // without serving. Waking the waiter lets the open that started this worker return.
  if (!s.state.compare_exchange_strong(starting, 1)) return false;
  wake_waiter(id);
  return true;
}

}  // namespace

namespace {

void run_module(int id) {
  Slot& s = slot(id);
  // A successful test connection is closed again at once. On failure the worker still goes on to
  // run.
  if (s.settings.connect_at_open) {
    Peer peer = s.peer();
    if (http_connect(id, peer) == 0) {
      socket_close(s.socket);
      s.socket = -1;
    }
  }
  if (!start_running(id)) return;
  for (;;) {
    // Each request posts the semaphore once. A wake while state is 0 means the module was closed.
    vel_sem_wait(&s.request_sem);
    if (s.state == 0) return;
    // The error record is reset before each action, so it shows only that action's outcome.
    clear_error(id);
    Peer peer = s.peer();
    Action action = pick_action(s, false);
    take_input(s, s.documents, action);
    switch (action) {
      case Action::none:
        // A wake with nothing pending skips wake_waiter and goes back to waiting.
        continue;
      case Action::values: {
        bool ok = http_get_document(id, peer, Kind::values) == 0;
        // The done flag is set before the callback, so code inside the callback already sees the
        // fetch as finished.
        s.values_done = 1;
        stamp(s.values);
        report_values(id, -1, ok);
        break;
      }
      case Action::setup: {
        bool ok = http_get_document(id, peer, Kind::setup) == 0;
        s.setup_done = 1;
        if (s.snmp_extraction) cache_snmp_manager(id);
        stamp(s.setup);
        report_setup(id, -1, ok, false);
        break;
      }
      case Action::load_values: {
        bool ok = parse_loaded(id, Kind::values) == 0;
        s.load_values_done = 1;
        // A load also finishes the matching fetch, so a waiter for values or setup sees the loaded
        // records.
        s.values_done = 1;
        stamp(s.values);
        report_values(id, -1, ok);
        break;
      }
      case Action::load_setup: {
        bool ok = parse_loaded(id, Kind::setup) == 0;
        s.load_setup_done = 1;
        s.setup_done = 1;
        stamp(s.setup);
        report_setup(id, -1, ok, false);
        break;
      }
      case Action::send: {
        bool ok = http_post_setup(id, peer) == 0;
        // A send finishes the setup action too. Only a successful send is reported, through
        // on_send_setup; a failed one leaves its code in the slot's record and calls nothing.
        s.send_done = 1;
        s.setup_done = 1;
        stamp(s.setup);
        if (ok) report_setup(id, -1, true, true);
        break;
      }
    }
    // Runs after every action, so any velxml wait that is in progress returns.
    wake_waiter(id);
  }
}

}  // namespace

void module_worker() {
  int id = claim_prepared_slot();
  // 0 means no slot could be claimed. The worker ends without touching slot 0.
  if (id == 0) return;
  run_module(id);
  worker_ended(id);
}

namespace {

void copy_error(int id, vel_error& to) {
  LockGuard hold(slot(id).lock);
  to = slot(id).error;
}

// One exchange of a group pass with the device at `index`.
void visit_device(int id, int32_t index, Action pass) {
  Slot& s = slot(id);
  Device& device = *s.devices[index];
  // Clearing and then copying gives each device an error record that starts at code 0 for this
  // exchange.
  clear_error(id);
  copy_error(id, device.error);
  Peer peer = device.peer(index);
  if (pass == Action::send) {
    {
      LockGuard hold(s.lock);
      std::memset(device.documents.request, 0, area_size);
      std::memcpy(device.documents.request, device.post_text.data(), device.post_text.size());
    }
    peer.host = "";  // the address of the device's last exchange is used as it is
    // The device's setup record stays what was fetched: the next edit of a
    // group send starts from it, not from the device's answer to this one.
    bool ok = http_post_setup(id, peer) == 0;
    // Both times are stamped even when the post fails.
    stamp(s.setup);
    device.setup.time = now_seconds();
    if (!ok) return copy_error(id, device.error);
    return report_setup(id, index, true, true);
  }
  Kind kind = pass == Action::values ? Kind::values : Kind::setup;
  bool ok = http_get_document(id, peer, kind) == 0;
  if (!ok) copy_error(id, device.error);
  if (kind == Kind::values) {
    stamp(s.values);
    report_values(id, index, ok);
    // The device keeps a copy of the slot's record only on success. On failure it keeps its
    // earlier record, but its time is still updated.
    if (ok && s.values) device.values = *s.values;
    if (ok && s.values_counts) device.values_counts = *s.values_counts;
    device.values.time = now_seconds();
  } else {
    stamp(s.setup);
    report_setup(id, index, ok, false);
    if (ok && s.setup) device.setup = *s.setup;
    if (ok && s.setup_counts) device.setup_counts = *s.setup_counts;
    device.setup.time = now_seconds();
  }
}

void run_group(int id) {
  Slot& s = slot(id);
  if (!start_running(id)) return;
  for (;;) {
    // The waiter is woken at the top of every loop, which covers both the open and each finished
    // pass.
    wake_waiter(id);
    vel_sem_wait(&s.request_sem);
    if (s.state == 0) return;
    Action pass = pick_action(s, true);
    if (pass == Action::none) continue;
    // Devices are visited in index order up to device_count, and inactive ones are skipped.
    for (int32_t index = 0; index < s.device_count; ++index)
      if (s.devices[index]->active) visit_device(id, index, pass);
    // Per-device codes stay in each device's error. The group slot's own record ends the pass at
    // code 0.
    clear_error(id);
    {
      CallbackGate gate(id);
      const velxml_callbacks& hooks = gate.callbacks();
      if (pass == Action::values && hooks.on_group_values) hooks.on_group_values(id, s.user_data);
      if (pass == Action::setup && hooks.on_group_setup) hooks.on_group_setup(id, s.user_data);
    }
    // Unlike a single module, a group marks its pass done only after the group callbacks have
    // returned.
    if (pass == Action::values) s.values_done = 1;
    if (pass == Action::setup) s.setup_done = 1;
    if (pass == Action::send) s.send_done = s.setup_done = 1;
  }
}

}  // namespace

void group_worker() {
  int id = claim_prepared_slot();
  if (id == 0) return;
  run_group(id);
  worker_ended(id);
}

namespace {

std::mutex timer_mutex;
std::condition_variable timer_wake;

}  // namespace

void timer_worker() {
  timer_started();
  std::unique_lock<std::mutex> hold(timer_mutex);
  while (!library_stopping()) {
    // The loop wakes once per second, or at once when the library stops.
    timer_wake.wait_for(hold, std::chrono::milliseconds(1000), [] { return library_stopping(); });
    int32_t now = now_seconds();
    // Slot 0 is library-wide and never waits, so the scan starts at 1.
    for (int id = 1; id < slot_count; ++id) {
      Slot& s = slot(id);
      // This unlocked check only skips idle slots. The condition is checked again under the lock.
      if (s.state == 0 || s.waiting != 1) continue;
      LockGuard slot_hold(s.lock);
      // The test is strict: with a deadline of 100, a tick at now 100 does nothing and a tick at
      // 101 posts. Resetting the deadline to 0 marks the wait as expired.
      if (s.waiting == 1 && s.deadline < now) {
        s.deadline = 0;
        if (s.finish_sem) vel_sem_post(&s.finish_sem);
      }
    }
  }
}

void stop_timer() {
  { std::lock_guard<std::mutex> hold(timer_mutex); }
  timer_wake.notify_all();
}

}  // namespace vel::xml
