// velo watch's bookkeeping between searches, over hand-made device records.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device_watch.h"

namespace {

// The record is value-initialised, so every field not copied in stays zero. Firmware is always
// "1.2.3".
veludps_module device(const char* mac, const char* ip, const char* name = "n") {
  veludps_module m{};
  std::strcpy(m.mac, mac);
  std::strcpy(m.ip, ip);
  std::strcpy(m.name, name);
  std::strcpy(m.firmware, "1.2.3");
  return m;
}

// One call stands for one search: update compares found with what the watch already knows, and
// each returned event is rendered as text.
std::vector<std::string> texts(velo::DeviceWatch& watch, const std::vector<veludps_module>& found) {
  std::vector<std::string> out;
  for (const auto& event : watch.update(found)) out.push_back(velo::event_text(event));
  return out;
}

TEST(DeviceWatch, AppearedChangedVanished) {
  const auto a = device("00:00:00:00:00:0A", "10.0.0.1"), b = device("00:00:00:00:00:0B", "10.0.0.2");
  auto a2 = device("00:00:00:00:00:0A", "10.0.0.9", "new");
  a2.dhcp_enabled = 1;
  velo::DeviceWatch watch;
  using V = std::vector<std::string>;
  // b is given before a, yet the events come out ordered by MAC, 0A before 0B.
  EXPECT_EQ(texts(watch, {b, a}), (V{"appeared 00:00:00:00:00:0A 10.0.0.1 \"n\"  1.2.3",
                                     "appeared 00:00:00:00:00:0B 10.0.0.2 \"n\"  1.2.3"}));
  EXPECT_EQ(texts(watch, {a, b}), V{});
  // All changes of one device share one line. b is missing here for the first time.
  EXPECT_EQ(texts(watch, {a2}), (V{"changed 00:00:00:00:00:0A ip 10.0.0.1 → 10.0.0.9, name \"n\" → \"new\", "
                                   "dhcp off → on"}));  // b missed once: not yet vanished
  // b is back after a single miss, so no event is produced.
  EXPECT_EQ(texts(watch, {a2, b}), V{});                // back in time: nothing happened
  EXPECT_EQ(texts(watch, {a2}), V{});
  // The miss in 364 is b's first in a row, and this one its second, so b is now reported vanished.
  EXPECT_EQ(texts(watch, {a2}), V{"vanished 00:00:00:00:00:0B 10.0.0.2 \"n\"  1.2.3"});
  EXPECT_EQ(texts(watch, {a2}), V{});
  // A vanished device that answers again is reported as appeared anew.
  EXPECT_EQ(texts(watch, {a2, b}), V{"appeared 00:00:00:00:00:0B 10.0.0.2 \"n\"  1.2.3"});
}

TEST(DeviceWatch, DeviceTextsStayOneLine) {
  velo::DeviceWatch watch;
  const auto events = watch.update({device("00:00:00:00:00:0A", "10.0.0.1", "a\nb\x1b\xff")});
  ASSERT_EQ(events.size(), 1u);
  // In the text form the newline and the escape byte become '?', while the 0xFF byte passes
  // through unchanged.
  EXPECT_EQ(velo::event_text(events[0]), "appeared 00:00:00:00:00:0A 10.0.0.1 \"a?b?\xff\"  1.2.3");
  const std::string json = velo::event_json(events[0], "T");
  EXPECT_EQ(json.find('\n'), std::string::npos);
  // In JSON the control bytes become escapes and the 0xFF byte, invalid as UTF-8, becomes the
  // replacement character. The event therefore stays on one line.
  EXPECT_NE(json.find(R"("name":"a\nb\u001b)" "\xEF\xBF\xBD\""), std::string::npos) << json;  // U+FFFD
}

}  // namespace
