// The device table: sort keys, the Parameters text, the type filter, the
// counts and the new-device marks.
#include "device_list.h"

#include <gtest/gtest.h>

#include "fakes.h"
#include "mac_filter.h"
#include "spinner.h"

namespace velconfig {
namespace {

using testing::Device;

TEST(SortKey, EveryColumn) {
  veludps_module named = Device("00:1A:2B:3C:4D:5E", "10.2.30.4", "Boiler");
  named.port = 8080;
  std::strcpy(named.type_name, "Gateway X");
  const veludps_module unnamed = Device("00:1A:2B:3C:4D:5F", "192.168.1.200");
  // The reference members bind to named and unnamed, which outlive the loop.
  struct Case {
    const veludps_module& device;
    int column;
    std::string key;
  } cases[] = {
      {named, 0, "00:1A:2B:3C:4D:5E"},
      {named, 1, "BoilerZZZZZZ00:1A:2B:3C:4D:5E"},
      {unnamed, 1, "ZZZZZZ00:1A:2B:3C:4D:5F"},
      {named, 2, "010.002.030.00400:1A:2B:3C:4D:5E"},
      {unnamed, 2, "192.168.001.20000:1A:2B:3C:4D:5F"},
      {named, 3, "Gateway X00:1A:2B:3C:4D:5E"},
      {named, 4, "000000808000:1A:2B:3C:4D:5E"},
      {named, 5, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SortKey(c.device, c.column), c.key) << "column " << c.column;
}

// Row returns null past the last row, which ends the walk.
std::vector<std::string> Macs(const DeviceList& list) {
  std::vector<std::string> macs;
  for (int row = 0; list.Row(row); ++row) macs.push_back(list.Row(row)->record->mac);
  return macs;
}

TEST(DeviceList, SortsByColumnIgnoringCaseWithEmptyNamesLast) {
  std::vector<veludps_module> records = {
      Device("00:00:00:00:00:03", "10.0.0.9", "beta", "b-type"),
      Device("00:00:00:00:00:01", "10.0.0.10", "", "A-type"),
      Device("00:00:00:00:00:02", "9.0.0.200", "Alpha", "c-type"),
  };
  records[0].port = 100;
  records[1].port = 9;
  records[2].port = 1000;
  std::size_t next = 0;
  DeviceList list;
  MacFilter none;
  // Load takes the record count and a callback that either hands out one record and returns 0, or
  // returns -1 when none is left. Its third argument is the MAC filter.
  list.Load(
      3, [&](veludps_module** r) { return next < records.size() ? (*r = &records[next++], 0) : -1; }, none);
  const std::vector<std::pair<int, std::vector<std::string>>> expected = {
      {0, {"00:00:00:00:00:01", "00:00:00:00:00:02", "00:00:00:00:00:03"}},
      {1, {"00:00:00:00:00:02", "00:00:00:00:00:03", "00:00:00:00:00:01"}},  // Alpha < beta < (no name)
      {2, {"00:00:00:00:00:02", "00:00:00:00:00:03", "00:00:00:00:00:01"}},  // 9.x < 10.0.0.9 < 10.0.0.10
      {3, {"00:00:00:00:00:01", "00:00:00:00:00:03", "00:00:00:00:00:02"}},
      {4, {"00:00:00:00:00:01", "00:00:00:00:00:03", "00:00:00:00:00:02"}},
  };
  for (const auto& [column, macs] : expected) {
    list.Sort(column);
    // Sort only reorders and Fill rebuilds the rows, so the test calls both before reading.
    list.Fill();
    EXPECT_EQ(Macs(list), macs) << "column " << column;
  }
}

// TCP setup is always listed. TEA, NVT and DHCP appear only when their supported flag is set,
// shown as Y or N from the enabled flag.
TEST(ParametersText, ShowsOnlySupportedSwitches) {
  struct Case {
    uint8_t tcp, tea_s, tea, nvt_s, nvt, dhcp_s, dhcp;
    const char* text;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, 0, "TCP setup=N"},
      {1, 1, 0, 0, 0, 1, 1, "TCP setup=Y, TEA=N, DHCP=Y"},
      {1, 1, 1, 1, 1, 1, 0, "TCP setup=Y, TEA=Y, NVT=Y, DHCP=N"},
      {0, 0, 1, 1, 0, 0, 1, "TCP setup=N, NVT=N"},  // unsupported switches are not shown even when set
  };
  for (const Case& c : cases) {
    // Value-initialised, so every flag the case does not set is 0.
    veludps_module device{};
    device.tcp_setup_enabled = c.tcp;
    device.tea_supported = c.tea_s;
    device.tea_enabled = c.tea;
    device.nvt_supported = c.nvt_s;
    device.nvt_enabled = c.nvt;
    device.dhcp_supported = c.dhcp_s;
    device.dhcp_enabled = c.dhcp;
    EXPECT_EQ(ParametersText(device), c.text);
  }
}

class Loaded : public ::testing::Test {
 protected:
  // Runs one search as the window does: SearchStarted before Load, then a sort by the current
  // column and a Fill.
  void Search(const MacFilter& filter = MacFilter()) {
    list.SearchStarted();
    std::size_t next = 0;
    // Load's result tells whether every record was taken.
    complete = list.Load(
        static_cast<int>(records.size()),
        [&](veludps_module** r) { return next < records.size() ? (*r = &records[next++], 0) : -1; }, filter);
    list.Sort(list.sort_column());
    list.Fill();
  }
  std::vector<veludps_module> records;
  DeviceList list;
  bool complete = false;
};

TEST_F(Loaded, TypeFilterKeysAndItems) {
  records = {Device("00:00:00:00:00:01", "10.0.0.1", "", "Sensor", 7),
             Device("00:00:00:00:00:02", "10.0.0.2", "", "Sensor", 7),
             Device("00:00:00:00:00:03", "10.0.0.3", "", "Gateway", 31),
             Device("00:00:00:00:00:04", "10.0.0.4", "", "alpha", 3)};
  records[1].alt_mac_differs = 1;
  Search();
  // The alternate-MAC flag adds 1000 to the type code, so 7 becomes 1007, a separate filter entry
  // with the same text.
  EXPECT_EQ(TypeKey(records[1]), 1007);
  std::vector<std::pair<std::string, int>> items;
  for (const TypeItem& item : list.type_items()) items.emplace_back(item.text, item.key);
  // Sorted by text without regard to case; two "Sensor" items, one per key.
  const std::vector<std::pair<std::string, int>> expected = {
      {"All", 0}, {"alpha", 3}, {"Gateway", 31}, {"Sensor", 7}, {"Sensor", 1007}};
  EXPECT_EQ(items, expected);

  // Only the record with that flag has key 1007.
  list.SelectType(1007);
  list.Fill();
  EXPECT_EQ(Macs(list), std::vector<std::string>{"00:00:00:00:00:02"});
  // Found counts all four records; displayed counts only the one that passes the type filter.
  EXPECT_EQ(list.CountsText(),
            "Searching modules... 4 device(s) found on network, 1 device(s) filtered and displayed");
  list.SelectType(0);
  list.Fill();
  // Key 0, the All entry, shows every row.
  EXPECT_EQ(list.shown_count(), 4);

  // Types of an earlier search stay in the filter.
  records.resize(1);
  // There is a single record now, yet all five entries remain.
  Search();
  EXPECT_EQ(list.type_items().size(), 5u);
}

TEST_F(Loaded, NothingFound) {
  // With no records both counts are 0 and there is no first row.
  Search();
  EXPECT_EQ(list.CountsText(),
            "Searching modules... 0 device(s) found on network, 0 device(s) filtered and displayed");
  EXPECT_EQ(list.Row(0), nullptr);
}

TEST_F(Loaded, FilteredMacsAreNeitherListedNorCounted) {
  // The filtered MAC is dropped before counting, so one device is found, not two.
  records = {Device("02:00:00:00:12:34", "10.0.0.1"), Device("02:00:00:00:12:35", "10.0.0.2")};
  MacFilter filter;
  filter.Load({"02:00:00:00:12:34"});
  Search(filter);
  EXPECT_EQ(list.found_count(), 1);
  EXPECT_EQ(Macs(list), std::vector<std::string>{"02:00:00:00:12:35"});
}

TEST_F(Loaded, AThousandDevicesAtMost) {
  // This builds 1001 distinct MACs and addresses from the high and low byte of i; for example i =
  // 1000 gives 02:00:00:00:03:E8 and 10.0.3.232.
  for (int i = 0; i < 1001; ++i) {
    // 17 characters plus the terminating zero.
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02X:%02X", i >> 8, i & 0xFF);
    records.push_back(Device(mac, "10.0." + std::to_string(i >> 8) + "." + std::to_string(i & 0xFF)));
  }
  Search();
  // Only 1000 records are kept, and Load reports the search as incomplete.
  EXPECT_FALSE(complete);
  EXPECT_EQ(list.found_count(), 1000);
  EXPECT_EQ(list.shown_count(), 1000);
}

TEST_F(Loaded, NewDevicesMarkedFromTheSecondSearchOn) {
  records = {Device("00:00:00:00:00:01", "10.0.0.1")};
  Search();
  EXPECT_FALSE(list.HighlightNew());  // the first search marks nothing
  // records[0] is rebuilt with the same MAC and address, which does not count as new.
  records.push_back(Device("00:00:00:00:00:02", "10.0.0.2"));
  records[0] = Device("00:00:00:00:00:01", "10.0.0.1");
  Search();
  ASSERT_TRUE(list.HighlightNew());
  EXPECT_FALSE(list.Row(0)->is_new);
  EXPECT_TRUE(list.Row(1)->is_new);
  // A sort keeps the marks; a device that moved to another address is new.
  list.Sort(0);
  list.Fill();
  EXPECT_TRUE(list.Row(1)->is_new);
  records[0] = Device("00:00:00:00:00:01", "10.0.0.77");
  Search();  // sorted by IP: .2 before .77
  EXPECT_FALSE(list.Row(0)->is_new);
  EXPECT_TRUE(list.Row(1)->is_new);
}

TEST(DeviceList, HeadersMarkTheSortColumn) {
  // The IP column is the default sort column, marked by the leading asterisk; only the sort column
  // carries the mark.
  DeviceList list;
  EXPECT_EQ(list.Headers()[2], "* IP");
  list.set_sort_column(0);
  const auto titles = list.Headers();
  EXPECT_EQ(titles[0], "* MAC");
  EXPECT_EQ(titles[2], "IP");
  EXPECT_EQ(titles[5], "Parameters");
}

TEST(Spinner, AdvancesBeforeReadingAndWraps) {
  Spinner spinner;
  std::string shown;
  // Step advances before returning its frame, so the first frame is a backslash; the four frames
  // repeat after the fourth.
  for (int i = 0; i < 6; ++i) shown += spinner.Step();
  EXPECT_EQ(shown, "\\|/-\\|");
  // Reset goes back to before the first frame.
  spinner.Reset();
  EXPECT_EQ(spinner.Step(), '\\');
}

}  // namespace
}  // namespace velconfig
