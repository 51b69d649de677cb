#pragma once
// What changed in the fleet between searches: devices that appeared, changed
// (old → new per field) or vanished (missing from two searches in a row).

#include <map>
#include <string>
#include <vector>

#include "veludps.h"

namespace velo {

struct FieldChange {
  std::string field, before, after;
};

struct WatchEvent {
  enum class Kind { appeared, changed, vanished } kind;
  veludps_module device{};  // as found now; for vanished, as last seen
  std::vector<FieldChange> changes;
};

class DeviceWatch {
 public:
  // Takes one search's devices; returns the events, ordered by MAC.
  std::vector<WatchEvent> update(const std::vector<veludps_module>& found);

 private:
  struct Seen {
    veludps_module device;
    int misses = 0;
  };
  std::map<std::string, Seen> devices_;
};

const char* kind_name(WatchEvent::Kind kind);

// One line for people: "changed 00:1A:... ip 10.0.0.5 → 10.0.0.6".
std::string event_text(const WatchEvent& event);
// One JSON object on one line; time is put in as given.
std::string event_json(const WatchEvent& event, const std::string& time);

}  // namespace velo
