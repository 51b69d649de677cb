/*
 * Keeps the last known state of each device by MAC across searches and turns each new search into
 * appeared, changed and vanished events, then formats an event as a line of text or a JSON line.
 * update indexes the new search by MAC, compares each present device field by field with its
 * stored copy through device_field, and resets its miss count. A device that is absent has its
 * miss count raised and is reported vanished and dropped on its second miss in a row. event_text
 * and event_json read the same fields through device_field.
 */
#include "device_watch.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "device_fields.h"

namespace velo {

std::vector<WatchEvent> DeviceWatch::update(const std::vector<veludps_module>& found) {
  std::vector<WatchEvent> events;
  std::set<std::string> present;
  std::map<std::string, const veludps_module*> now;
  // emplace keeps the first record when a search holds the same MAC twice.
  for (const auto& device : found) now.emplace(device.mac, &device);
  for (const auto& [mac, device] : now) {
    present.insert(mac);
    const auto seen = devices_.find(mac);
    if (seen == devices_.end()) {
      events.push_back({WatchEvent::Kind::appeared, *device, {}});
      // A new device gives only an appeared event; its fields are first compared on the next
      // search.
      devices_[mac] = {*device, 0};
      continue;
    }
    WatchEvent changed{WatchEvent::Kind::changed, *device, {}};
    for (const auto field : kWatchedFields) {
      // The displayed text of each watched field is compared, so differences only in fields
      // outside kWatchedFields, such as filter_ip, never raise a changed event.
      std::string before = device_field(seen->second.device, field), after = device_field(*device, field);
      if (before != after)
        changed.changes.push_back({std::string(field), std::move(before), std::move(after)});
    }
    if (!changed.changes.empty()) events.push_back(std::move(changed));
    // Storing the new copy resets misses, so one missed search followed by an answer does not
    // count toward vanishing.
    seen->second = {*device, 0};
  }
  for (auto it = devices_.begin(); it != devices_.end();) {
    // A present device is skipped before the increment because || stops early; a device missing
    // from one search reaches misses 1 and stays, and missing from the next it reaches 2 and is
    // reported vanished.
    if (present.contains(it->first) || ++it->second.misses < 2) {
      ++it;
      continue;
    }
    events.push_back({WatchEvent::Kind::vanished, it->second.device, {}});
    it = devices_.erase(it);
  }
  // Each MAC gives at most one event per update, so sorting by MAC puts the whole list in MAC
  // order.
  std::stable_sort(events.begin(), events.end(), [](const WatchEvent& a, const WatchEvent& b) {
    return std::string_view(a.device.mac) < std::string_view(b.device.mac);
  });
  return events;
}

const char* kind_name(WatchEvent::Kind kind) {
  switch (kind) {
    case WatchEvent::Kind::appeared:
      return "appeared";
    case WatchEvent::Kind::changed:
      return "changed";
    case WatchEvent::Kind::vanished:
      return "vanished";
  }
  return "";
}

namespace {

// Device texts may hold control characters: one event stays one clean line.
std::string printable(std::string line) {
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return line;
}

}  // namespace

std::string event_text(const WatchEvent& event) {
  const veludps_module& d = event.device;
  std::string line = std::string(kind_name(event.kind)) + " " + d.mac;
  if (event.kind != WatchEvent::Kind::changed) {
    line += " " + device_field(d, "ip") + " " + shown("name", device_field(d, "name")) + " " +
            std::string(d.type_name, strnlen(d.type_name, sizeof d.type_name)) + " " +
            device_field(d, "firmware");
    return printable(line);
  }
  for (size_t i = 0; i < event.changes.size(); ++i) {
    const auto& c = event.changes[i];
    // The first change follows a space and later ones a comma, with names quoted, as in: changed
    // 00:1A:... name "a" → "b", port 1 → 2.
    line += (i ? ", " : " ") + c.field + " " + shown(c.field, c.before) + " → " + shown(c.field, c.after);
  }
  return printable(line);
}

std::string event_json(const WatchEvent& event, const std::string& time) {
  const veludps_module& d = event.device;
  nlohmann::ordered_json j = {
      {"time", time},
      {"event", kind_name(event.kind)},
      {"mac", d.mac},
      {"ip", device_field(d, "ip")},
      {"name", device_field(d, "name")},
      {"type_name", std::string(d.type_name, strnlen(d.type_name, sizeof d.type_name))},
      {"firmware", device_field(d, "firmware")}};
  if (event.kind == WatchEvent::Kind::changed) {
    nlohmann::ordered_json changes = nlohmann::ordered_json::object();
    for (const auto& c : event.changes) changes[c.field] = {{"old", c.before}, {"new", c.after}};
    j["changes"] = changes;
  }
  // Names are device bytes: anything that is not UTF-8 becomes U+FFFD.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velo
