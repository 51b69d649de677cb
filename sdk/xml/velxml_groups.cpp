// Group modules: up to 500 devices served by one slot and one worker.

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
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

// The group slot `id`, or null with code 18 (slot 0) or 16 recorded.
Slot* group(int32_t id) {
  // A device_count of -1 marks a slot that is not a group module; velxml_open_many sets it to 0.
  if (!valid_id(id)) return nullptr;
  if (slot(id).device_count == -1) {
    refuse(id, err::IdNotFound);
    return nullptr;
  }
  return &slot(id);
}

// Checks the module runs and prepares every device's POST with `prepare`;
// stops at the first failure without waking the worker. The POSTs wait with
// their devices until the worker's send pass takes them over.
template <typename Prepare>
int32_t group_send(int32_t id, Prepare prepare) {
  Slot* s = group(id);
  if (!s) return -1;
  if (!module_runs(id)) return -1;
  s->send_done = 0;
  // One area-sized buffer serves every device and is zeroed before each one, so no text of the
  // previous device remains.
  std::vector<char> post(area_size);
  for (int32_t index = 0; index < s->device_count; ++index) {
    Device& device = *s->devices[index];
    std::fill(post.begin(), post.end(), '\0');
    // On a failure, the devices prepared before this one keep their new post text, and the worker
    // is not woken.
    if (prepare(device, post.data()) != 0) return -1;
    // Only the hand-over is locked; building the POST runs without the slot lock.
    LockGuard hold(s->lock);
    device.post_text = post.data();
  }
  // A failed post is recorded as SemaphorePostFailed, but the call still returns 0.
  if (vel_sem_post(&s->request_sem) != 0) refuse(id, err::SemaphorePostFailed);
  return 0;
}

int32_t status(int32_t id, int32_t index, Kind kind, int32_t* time) {
  Slot* s = group(id);
  if (!s) return -1;
  bool valid = index >= 0 && index < s->device_count;
  Device* d = valid ? s->devices[index].get() : nullptr;
  // time is written before the index is checked: 0 for an invalid index, otherwise the values or
  // setup time.
  if (time) *time = !d ? 0 : kind == Kind::values ? d->values.time : d->setup.time;
  if (!valid) {
    refuse(id, err::IndexNotValid);
    return -1;
  }
  // Success only means the stored document is non-empty and contains "<?xml" somewhere; it is not
  // parsed.
  std::string_view text(d->documents.area(kind), static_cast<std::size_t>(d->documents.length(kind)));
  if (text.empty()) {
    refuse(id, err::FileNotFound);
    return -1;
  }
  if (text.find("<?xml") == std::string_view::npos) {
    refuse(id, err::FileNotValid);
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t velxml_add_module(int32_t id, const char* host, int32_t port, const velxml_settings* settings) {
  Slot* s = group(id);
  if (!s) return -1;
  // The host must leave room for its NUL within VELXML_HOST_MAX; a host and port pair already in
  // the list is refused.
  if (!host || std::strlen(host) >= VELXML_HOST_MAX) {
    refuse(id, err::IpNotValid);
    return -1;
  }
  if (s->device_count >= device_max) {
    refuse(id, err::CountModulesMax);
    return -1;
  }
  for (int32_t index = 0; index < s->device_count; ++index) {
    const Device& d = *s->devices[index];
    if (d.port == port && std::strcmp(d.host, host) == 0) {
      refuse(id, err::IpPortAlreadyUse);
      return -1;
    }
  }
  // nothrow new lets an allocation failure be recorded with fail instead of throwing out through
  // the C interface.
  std::unique_ptr<Device> device(new (std::nothrow) Device);
  if (!device) {
    fail(id, err::MemoryNotFound);
    return -1;
  }
  std::strcpy(device->host, host);
  device->port = port;
  device->active = 1;
  // Without settings, the device keeps Device's default ones.
  if (settings) device->settings = *settings;
  int32_t index = s->device_count;
  s->devices[index] = std::move(device);
  s->device_count = index + 1;
  return index;
}

int32_t velxml_active_modules(int32_t id, const int32_t* active) {
  Slot* s = group(id);
  if (!s) return -1;
  if (!active) {
    refuse(id, err::AssertPointerIsNull);
    return -1;
  }
  // active must hold at least device_count values; they are stored as given.
  for (int32_t index = 0; index < s->device_count; ++index) s->devices[index]->active = active[index];
  return 0;
}

int32_t velxml_count_modules(int32_t id) {
  Slot* s = group(id);
  return s ? s->device_count : -1;
}

int32_t velxml_get_module_many_ex(int32_t id, int32_t index, char* host, char* address, int32_t* port) {
  Slot* s = group(id);
  if (!s) return -1;
  if (index < 0 || index >= s->device_count) {
    refuse(id, err::IndexNotFound);
    return -1;
  }
  const Device& d = *s->devices[index];
  // Copies the whole fixed-size fields, so the caller's buffers must be at least that large.
  if (host) std::memcpy(host, d.host, sizeof d.host);
  if (address) std::memcpy(address, d.address, sizeof d.address);
  if (port) *port = d.port;
  return 0;
}

int32_t velxml_get_module_many(int32_t id, int32_t index, char* address, int32_t* port) {
  return velxml_get_module_many_ex(id, index, nullptr, address, port);
}

int32_t velxml_send_setup_xml_many(int32_t id, const char* document, int32_t size) {
  // The arguments are checked before the slot is looked up; an out-of-range id is charged to slot
  // 0.
  if (!document || size < 0) {
    refuse(id >= 0 && id < slot_count ? id : 0, err::FileNotValid);
    return -1;
  }
  return group_send(id, [&](Device& d, char* post) {
    return build_setup_post(id, document, static_cast<std::size_t>(size), d.settings, post);
  });
}

int32_t velxml_send_setup_many(int32_t id, void (*edit)(velxml_setup* setup)) {
  return group_send(id, [&](Device& d, char* post) {
    // edit changes each device's stored record, so its effect stays for later sends.
    if (edit) edit(&d.setup);
    return build_setup_post_from_record(id, d.setup, d.setup_counts, d.settings, post);
  });
}

int32_t velxml_error_many(int32_t id, int32_t index, vel_error* error) {
  Slot* s = group(id);
  if (!s) return -1;
  if (index < 0 || index >= s->device_count) {
    refuse(id, err::IndexNotValid);
    return -1;
  }
  // The copy is taken under the slot's lock.
  if (error) error_copy(s->devices[index]->error, s->lock, *error);
  return 0;
}

int32_t velxml_get_values_many_status(int32_t id, int32_t index, int32_t* time) {
  return status(id, index, Kind::values, time);
}

int32_t velxml_get_setup_many_status(int32_t id, int32_t index, int32_t* time) {
  return status(id, index, Kind::setup, time);
}

}  // extern "C"
