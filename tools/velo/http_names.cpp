/*
 * Reads the device names that some device types keep only in their XML documents. It picks the
 * records whose type uses HTTP names and reads them in groups of at most 500 modules, one
 * multi-module velxml session per group. Each answering module's Root_Agent_DeviceName is copied
 * into its record's name field. The engine is started once for all groups and released after the
 * last one.
 */
#include "http_names.h"

#include <algorithm>
#include <cstdio>

#include "device_types.h"
#include "velxml.h"

namespace velo {
namespace {

constexpr size_t kGroupSize = 500;  // modules one group serves
constexpr int kSecondsPerGroup = 30;

void read_group(std::vector<veludps_module*>& devices, size_t first) {
  // The groups start at 0, 500, 1000 and so on; with 1200 devices the last group holds 200.
  const size_t count = std::min(kGroupSize, devices.size() - first);
  const int32_t id = velxml_open_many(nullptr);
  // If a group's session does not start, the whole group keeps its old names.
  if (id < 0 || velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5) != 0) return;
  velxml_settings settings{};
  for (size_t i = 0; i < count; ++i)
    velxml_add_module(id, devices[first + i]->ip, devices[first + i]->port, &settings);
  // The cache is read even when the wait times out, so modules that did answer still get their
  // names.
  if (velxml_get_values(id) == 0) velxml_wait_finish(id, VELXML_ACTION_VALUES, kSecondsPerGroup);
  for (size_t i = 0; i < count; ++i) {
    velxml_values* values = nullptr;
    velxml_values_counts* counts = nullptr;
    if (velxml_get_values_cache_many(id, static_cast<int32_t>(i), &values, &counts) == 0)
      std::snprintf(devices[first + i]->name, sizeof devices[first + i]->name, "%s",
                    values->Root_Agent_DeviceName);
  }
  velxml_close(id);
}

}  // namespace

void read_names_over_http(std::vector<veludps_module>& devices) {
  std::vector<veludps_module*> named;
  for (auto& d : devices)
    if (vel::udps::type_http_name(d.type_code)) named.push_back(&d);
  if (named.empty() || velxml_init() != 0) return;
  for (size_t first = 0; first < named.size(); first += kGroupSize) read_group(named, first);
  velxml_count_ref2zero();
  velxml_uninit();
}

}  // namespace velo
