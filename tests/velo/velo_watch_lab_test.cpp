// velo watch against a fleet that changes while it runs: devices appear,
// change and vanish, in text and as JSON Lines; SIGTERM ends it cleanly.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "child.h"
#include "labkit.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

class WatchLab : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = labkit::Lab::from_env();
    if (!found) GTEST_SKIP() << "not inside a lab (run through lab/run-test)";
    lab = *found;
  }
  labkit::Lab lab;
};

// The next JSON event of the watch about mac.
json next_event(velotest::Child& watch, const std::string& mac, std::chrono::seconds within = 20s) {
  const auto line = watch.wait_line(
      [&](std::string_view l) { return l.find("\"mac\":\"" + mac + "\"") != std::string_view::npos; }, 0,
      within, true);
  if (!line) return json();
  return json::parse(*line);
}

TEST_F(WatchLab, ReportsAppearedChangedAndVanishedDevices) {
  labkit::Devsim fleet(lab, {"--count", "3", "--types", "31", "--quiet"});
  const json devices = fleet.initial()["devices"];
  const std::string a = devices[0]["mac"], b = devices[1]["mac"], c = devices[2]["mac"];
  fleet.change(c, {{"answer_copies", 0}});  // c is away when the watch starts

  velotest::Child watch(
      {"ip", "netns", "exec", lab.pc_ns, VELO_BINARY, "watch", "--interval", "1", "--json"});
  for (const std::string& mac : {a, b}) {
    const json appeared = next_event(watch, mac);
    EXPECT_EQ(appeared["event"], "appeared") << appeared;
    EXPECT_EQ(appeared["ip"], devices[mac == a ? 0 : 1]["ip"]);
  }

  fleet.change(a, {{"name", "Hall 7"}, {"version_byte", 0x45}});
  const json changed = next_event(watch, a);
  EXPECT_EQ(changed["event"], "changed") << changed;
  EXPECT_EQ(changed["changes"]["name"], json({{"old", devices[0]["name"]}, {"new", "Hall 7"}}));
  EXPECT_EQ(changed["changes"]["firmware"]["new"],
            devices[0]["firmware"].get<std::string>().substr(0, 2) + "4.5");
  EXPECT_FALSE(changed["changes"].contains("ip"));

  fleet.change(c, {{"answer_copies", 1}});
  EXPECT_EQ(next_event(watch, c)["event"], "appeared");

  // b stops answering: one missed search is not enough, two are.
  fleet.change(b, {{"answer_copies", 0}});
  const json vanished = next_event(watch, b);
  EXPECT_EQ(vanished["event"], "vanished") << vanished;
  EXPECT_EQ(vanished["ip"], devices[1]["ip"]);

  // Nothing else happened to the devices: no other event about them.
  EXPECT_EQ(watch.lines().size(), 5u);
  EXPECT_EQ(watch.stop(), 0);
}

TEST_F(WatchLab, PrintsOneLinePerEventForPeople) {
  labkit::Devsim fleet(lab, {"--count", "1", "--types", "31", "--quiet"});
  const json device = fleet.initial()["devices"][0];
  const std::string mac = device["mac"];
  velotest::Child watch({"ip", "netns", "exec", lab.pc_ns, VELO_BINARY, "watch", "--interval", "1"});
  const auto has = [&](const std::string& text) {
    return watch.wait_line([&](std::string_view l) { return l.find(text) != std::string_view::npos; }, 0, 20s,
                           true);
  };
  ASSERT_TRUE(has(" appeared " + mac + " " + device["ip"].get<std::string>()));
  const std::string moved = lab.lan.spare_address(3);
  fleet.change(mac, {{"ip", moved}});
  EXPECT_TRUE(has(" changed " + mac + " ip " + device["ip"].get<std::string>() + " → " + moved));
  EXPECT_EQ(watch.stop(), 0);
}

}  // namespace
