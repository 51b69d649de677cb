// Requests that a module's worker carries out, and waiting for them.

#include <cstring>
#include <string_view>
#include <vector>

#include "error_record.h"
#include "error_table.h"
#include "http_transport.h"
#include "lock_guard.h"
#include "module_table.h"

using namespace vel;
using namespace vel::xml;

namespace {

// Checks that the module runs, lets `prepare` set up the action under the
// slot's lock (it may refuse with -1) and wakes the worker. Requests leave
// their inputs with the slot and never touch the areas, which belong to the
// worker while it carries out an earlier request. A wake-up that is
// already stored makes the post fail (code 21); the call still succeeds.
template <typename Prepare>
int32_t request(int32_t id, Prepare prepare) {
  // The slot lock is held from the running check through prepare and the wake-up, so these happen
  // as one step.
  if (!valid_id(id)) return -1;
  Slot& s = slot(id);
  LockGuard hold(s.lock);
  if (!module_runs(id)) return -1;
  if (prepare(s) != 0) return -1;
  if (vel_sem_post(&s.request_sem) != 0) refuse(id, err::SemaphorePostFailed);
  return 0;
}

int32_t load(int32_t id, const char* text, int32_t length, Kind kind) {
  // The length is checked before the id; an out-of-range id is charged to slot 0.
  if (length < 0 || length >= VELXML_LENGTH_MAX) {
    refuse(id >= 0 && id < slot_count ? id : 0, err::LengthTooLarge);
    return -1;
  }
  return request(id, [&](Slot& s) {
    // Copies exactly length bytes, NULs included; a null text stores an empty one whatever the
    // length.
    s.load_text[static_cast<int>(kind)].assign(text ? text : "", text ? length : 0);
    (kind == Kind::values ? s.load_values_done : s.load_setup_done) = 0;
    return 0;
  });
}

// The flag that tells whether an action kind is done (1).
const std::atomic<int32_t>* done_flag(Slot& s, int32_t kind) {
  // Maps kinds 2 to 10 to their flags, several kinds sharing one flag; velxml_finish answers kinds
  // 0 and 1 from state and passes no other values.
  switch (kind) {
    case 2:
    case 3:
      return &s.values_done;
    case 4:
    case 5:
      return &s.setup_done;
    case 6:
      return &s.snmp_done;
    case 7:
    case 8:
      return &s.send_done;
    case 9:
      return &s.load_values_done;
    case 10:
      return &s.load_setup_done;
    default:
      return nullptr;
  }
}

}  // namespace

extern "C" {

int32_t velxml_get_values(int32_t id) {
  return request(id, [](Slot& s) {
    s.values_done = 0;
    return 0;
  });
}

int32_t velxml_get_setup(int32_t id) {
  return request(id, [](Slot& s) {
    s.setup_done = 0;
    s.snmp_extraction = 0;
    return 0;
  });
}

int32_t velxml_get_snmp_manager(int32_t id) {
  return request(id, [](Slot& s) {
    // This uses the same setup fetch, but with snmp_extraction 1, and also clears snmp_done, so
    // kinds 4 to 6 all read as unfinished.
    s.setup_done = 0;
    s.snmp_done = 0;
    s.snmp_extraction = 1;
    return 0;
  });
}

int32_t velxml_load_values(int32_t id, const char* text, int32_t length) {
  return load(id, text, length, Kind::values);
}

int32_t velxml_load_setup(int32_t id, const char* text, int32_t length) {
  return load(id, text, length, Kind::setup);
}

int32_t velxml_send_setup_xml(int32_t id, const char* document, int32_t size) {
  return request(id, [&](Slot& s) {
    s.send_done = 0;
    if (!document || size < 0) {
      refuse(id, err::FileNotValid);
      return -1;
    }
    // The POST is built in a local buffer, which leaves the slot's areas to the worker.
    std::vector<char> post(area_size);
    if (build_setup_post(id, document, static_cast<std::size_t>(size), s.settings, post.data()) != 0)
      return -1;
    s.post_text = post.data();
    return 0;
  });
}

int32_t velxml_send_setup(int32_t id, const velxml_setup* setup, const velxml_setup_counts* counts) {
  return request(id, [&](Slot& s) {
    s.send_done = 0;
    if (!setup || !counts) {
      refuse(id, err::AssertPointerIsNull);
      return -1;
    }
    std::vector<char> post(area_size);
    if (build_setup_post_from_record(id, *setup, *counts, s.settings, post.data()) != 0) return -1;
    s.post_text = post.data();
    return 0;
  });
}

int32_t velxml_set_snmp_manager(int32_t id, const char* address, int32_t port) {
  return request(id, [&](Slot& s) {
    s.send_done = 0;
    std::vector<char> post(area_size);
    // A non-zero code from composing is recorded against this module as the refusal.
    if (int32_t code = compose_snmp_manager_post(address, port, post)) {
      refuse(id, code);
      return -1;
    }
    s.post_text = post.data();
    return 0;
  });
}

int32_t velxml_finish(int32_t id, int32_t kind) {
  if (!valid_id(id)) return -1;
  // Range errors are charged to slot 0, not to id.
  if (kind < 0 || kind > 10) {
    refuse(0, err::ActionNotValid);
    return -1;
  }
  Slot& s = slot(id);
  // Kinds 0 and 1 count as done while the module state is 1; the others read their done flag,
  // without the lock.
  bool done = kind <= 1 ? s.state == 1 : *done_flag(s, kind) == 1;
  if (done) return 0;
  refuse(0, err::ActionNotFinish);
  return -1;
}

int32_t velxml_wait_finish(int32_t id, int32_t kind, int32_t seconds) {
  if (!valid_id(id)) return -1;
  if (kind < 0 || kind > 10) {
    refuse(0, err::ActionNotValid);
    return -1;
  }
  Slot& s = slot(id);
  {
    LockGuard hold(s.lock);
    // Kinds 0 and 1 may be waited on before the module runs; the others need state 1.
    if (kind >= 2 && s.state != 1) {
      refuse(id, err::ThreadNotRun);
      return -1;
    }
    if (vel_sem_init(&s.finish_sem) != 0) {
      refuse(0, err::SemaphoreInitFailed);
      return -1;
    }
    // seconds is relative and the deadline is absolute; a deadline found zeroed afterwards is
    // reported as a time-out.
    s.deadline = now_seconds() + seconds;
    s.waiting = 1;
  }
  // A close ends the wait too: the action will not finish any more.
  bool done = velxml_finish(id, kind) == 0;
  // The loop ends when the action is done, when the deadline is zeroed, or when a close sets state
  // 0; each wake-up re-checks.
  while (!done && s.deadline != 0 && s.state != 0) {
    vel_sem_wait(&s.finish_sem);
    done = velxml_finish(id, kind) == 0;
  }
  int64_t deadline;
  {
    LockGuard hold(s.lock);
    s.waiting = 0;
    deadline = s.deadline;
    vel_sem_destroy(&s.finish_sem);
    s.finish_sem = nullptr;
  }
  // Not done with the deadline still set means the module was closed; a zeroed deadline reports
  // Timeout even if the action finished at the same moment.
  if (!done && deadline != 0) {
    refuse(id, err::ThreadNotRun);
    return -1;
  }
  if (deadline != 0) return 0;
  refuse(0, err::Timeout);
  return -1;
}

int32_t velxml_error(int32_t id, vel_error* error) {
  // A null error returns -1 without recording anything.
  if (!valid_id(id) || !error) return -1;
  error_copy(slot(id).error, slot(id).lock, *error);
  return 0;
}

int32_t velxml_error_print(int32_t id) {
  vel_error copy{};
  if (velxml_error(id, &copy) != 0) return -1;
  error_print_xml(copy);
  return 0;
}

int32_t velxml_get_snmp_manager_cache(int32_t id, char* address, int32_t* port) {
  if (!valid_id(id)) return -1;
  Slot& s = slot(id);
  LockGuard hold(s.lock);
  // An empty address means no SNMP manager is cached.
  if (s.snmp_address[0] == '\0') {
    refuse(id, err::IpPortNotFound);
    return -1;
  }
  // Copies the whole field, so address must be at least that large.
  if (address) std::memcpy(address, s.snmp_address, sizeof s.snmp_address);
  if (port) *port = s.snmp_port;
  return 0;
}

}  // extern "C"
