/*
 * Keeps a search's devices as entries that point at engine records and builds grid texts and keys
 * from them. Load fills the entries and the type items, and Sort reorders the entries by a column
 * key. Fill lists the rows of the selected type and stores every MAC-IP key in previous_. The next
 * Load uses those keys to mark new devices, so Fill must follow each Load.
 */
#include "device_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "mac_filter.h"

namespace velconfig {

namespace {

const char* const kTitles[kColumnCount] = {"MAC", "Name", "IP", "Device type", "Port", "Parameters"};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

const char* YesNo(uint8_t flag) { return flag == 1 ? "Y" : "N"; }

}  // namespace

// type_code 7 with alt_mac_differs 1 gives 1007, so the same type with a differing alternate MAC
// becomes an item of its own.
int TypeKey(const veludps_module& device) { return device.alt_mac_differs * 1000 + device.type_code; }

std::string MacIpKey(const veludps_module& device) { return std::string(device.mac) + "-" + device.ip; }

std::string SortKey(const veludps_module& device, int column) {
  char text[64];
  switch (column) {
    case 0:
      return device.mac;
    case 1:
      // After Sort lowercases it, the filler ranks above most characters, so an empty name sorts
      // last and AB sorts after ABC; the MAC breaks ties.
      return std::string(device.name) + "ZZZZZZ" + device.mac;
    case 2: {
      unsigned part[4] = {0, 0, 0, 0};
      std::sscanf(device.ip, "%u.%u.%u.%u", &part[0], &part[1], &part[2], &part[3]);
      std::snprintf(text, sizeof text, "%03u.%03u.%03u.%03u", part[0], part[1], part[2], part[3]);
      return text + std::string(device.mac);
    }
    case 3:
      return std::string(device.type_name) + device.mac;
    case 4:
      // Ten-digit padding makes port 80 sort before 8080.
      std::snprintf(text, sizeof text, "%010u", unsigned{device.port});
      return text + std::string(device.mac);
    default:
      return {};
  }
}

std::string ParametersText(const veludps_module& device) {
  std::string text = std::string("TCP setup=") + YesNo(device.tcp_setup_enabled);
  if (device.tea_supported == 1) text += std::string(", TEA=") + YesNo(device.tea_enabled);
  if (device.nvt_supported == 1) text += std::string(", NVT=") + YesNo(device.nvt_enabled);
  if (device.dhcp_supported == 1) text += std::string(", DHCP=") + YesNo(device.dhcp_enabled);
  return text;
}

std::string CellText(const veludps_module& device, int column) {
  switch (column) {
    case 0:
      return device.mac;
    case 1:
      return std::string(device.name, strnlen(device.name, sizeof device.name));
    case 2:
      return device.ip;
    case 3:
      return std::string(device.type_name, strnlen(device.type_name, sizeof device.type_name));
    case 4:
      return std::to_string(device.port);
    case kParametersColumn:
      return ParametersText(device);
    default:
      return {};
  }
}

bool IsMacFilteredBy(const MacFilter& filter, const veludps_module& device) {
  return filter.IsFiltered(std::string_view(device.mac, strnlen(device.mac, sizeof device.mac)));
}

DeviceList::DeviceList() {
  entries_.reserve(kMaxDevices);
  // Fill treats key 0 as no type filter.
  type_items_.push_back({"All", 0});
}

void DeviceList::AddType(const veludps_module& device) {
  const int key = TypeKey(device);
  // A key that is already listed adds nothing. Different keys with the same name still give
  // separate items.
  for (const TypeItem& item : type_items_)
    if (item.key == key) return;
  TypeItem item{std::string(device.type_name, strnlen(device.type_name, sizeof device.type_name)), key};
  // Sorted by text; an item joins after those of equal text.
  const auto place =
      std::upper_bound(type_items_.begin(), type_items_.end(), item,
                       [](const TypeItem& a, const TypeItem& b) { return Lower(a.text) < Lower(b.text); });
  type_items_.insert(place, std::move(item));
}

void DeviceList::Sort(int column) {
  std::vector<std::pair<std::string, DeviceEntry>> keyed;
  keyed.reserve(entries_.size());
  // Lowercased keys make the order ignore case, and stable_sort keeps equal keys in their current
  // order.
  for (const DeviceEntry& entry : entries_) keyed.emplace_back(Lower(SortKey(*entry.record, column)), entry);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) entries_[i] = keyed[i].second;
}

void DeviceList::Fill() {
  previous_.clear();
  rows_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const veludps_module& device = *entries_[i].record;
    previous_.insert(MacIpKey(device));
    // A selected key below 1 lists every entry.
    if (selected_key_ < 1 || selected_key_ == TypeKey(device)) rows_.push_back(static_cast<int>(i));
  }
}

const DeviceEntry* DeviceList::Row(int row) const {
  // Negative or past-the-end rows give nullptr.
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  return &entries_[rows_[row]];
}

std::array<std::string, kColumnCount> DeviceList::Headers() const {
  std::array<std::string, kColumnCount> titles;
  for (int i = 0; i < kColumnCount; ++i)
    titles[i] = (i == sort_column_ ? "* " : "") + std::string(kTitles[i]);
  return titles;
}

std::string DeviceList::CountsText() const {
  return "Searching modules... " + std::to_string(found_count_) + " device(s) found on network, " +
         std::to_string(shown_count()) + " device(s) filtered and displayed";
}

}  // namespace velconfig
