#pragma once
// The main window's device table: the devices of the last search, the type
// filter, the sort and the rows of the grid, as plain state and texts.

#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "veludps.h"

namespace velconfig {

class MacFilter;

inline constexpr int kMaxDevices = 1000;
inline constexpr int kColumnCount = 6;
inline constexpr int kParametersColumn = 5;

struct DeviceEntry {
  veludps_module* record = nullptr;  // owned by the engine, valid until the next search starts
  bool is_new = false;
};

// An item of the type filter: "All" has key 0.
struct TypeItem {
  std::string text;
  int key = 0;
};

// alt_mac_differs * 1000 + type_code
int TypeKey(const veludps_module& device);
// "MAC-IP", the key that tells whether a device was listed before.
std::string MacIpKey(const veludps_module& device);
// The sort key of a device for a grid column (empty for other columns).
std::string SortKey(const veludps_module& device, int column);
// "TCP setup=Y, TEA=N, DHCP=Y": the switches the device supports.
std::string ParametersText(const veludps_module& device);
// The text of a grid cell.
std::string CellText(const veludps_module& device, int column);

class DeviceList {
 public:
  DeviceList();

  // Reads the records of a finished search (the engine's record function,
  // called until it returns -1). Filtered MACs are dropped; new device types
  // join the type filter. Returns false when more than 1000 devices came.
  template <typename NextRecord>
  bool Load(int engine_count, NextRecord next_record, const MacFilter& filter);

  void Sort(int column);
  // Rebuilds the listed rows for the selected type and remembers every device as seen.
  void Fill();

  // The grid's titles, the sort column marked with "* ".
  std::array<std::string, kColumnCount> Headers() const;
  // "Searching modules... N device(s) found on network, M device(s) filtered and displayed"
  std::string CountsText() const;

  const std::vector<TypeItem>& type_items() const { return type_items_; }
  // The type filter by an item's key (0 = "All").
  void SelectType(int key) { selected_key_ = key; }
  int selected_key() const { return selected_key_; }

  int found_count() const { return found_count_; }
  int shown_count() const { return static_cast<int>(rows_.size()); }
  int sort_column() const { return sort_column_; }
  void set_sort_column(int column) { sort_column_ = column; }
  // Entry of a listed row (0-based), or nullptr past the listed rows.
  const DeviceEntry* Row(int row) const;
  const std::vector<DeviceEntry>& entries() const { return entries_; }

  // The first search marks nothing as new: marks show from the second search on.
  void SearchStarted() {
    if (highlight_delay_ > 0) --highlight_delay_;
  }
  bool HighlightNew() const { return highlight_delay_ == 0; }
  void ClearRows() { rows_.clear(); }

 private:
  void AddType(const veludps_module& device);

  std::vector<DeviceEntry> entries_;  // entries 0 .. found_count_-1
  std::vector<int> rows_;             // entry index of each listed row
  std::unordered_set<std::string> previous_;
  std::vector<TypeItem> type_items_;
  int selected_key_ = 0;
  int found_count_ = 0;
  int sort_column_ = 2;
  int highlight_delay_ = 2;
};

bool IsMacFilteredBy(const MacFilter& filter, const veludps_module& device);

template <typename NextRecord>
bool DeviceList::Load(int engine_count, NextRecord next_record, const MacFilter& filter) {
  entries_.clear();
  rows_.clear();
  found_count_ = engine_count;
  veludps_module* record = nullptr;
  while (next_record(&record) == 0) {
    if (IsMacFilteredBy(filter, *record)) {
      --found_count_;
      continue;
    }
    AddType(*record);
    if (static_cast<int>(entries_.size()) >= kMaxDevices) {
      found_count_ = kMaxDevices;
      return false;
    }
    entries_.push_back({record, !previous_.contains(MacIpKey(*record))});
  }
  return true;
}

}  // namespace velconfig
