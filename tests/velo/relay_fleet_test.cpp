// Many relays, one list: relay lists as given on the command line and in the
// relays file, and the merge of their device lists by MAC.

#include "relay_fleet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> labels(const std::vector<velo::ControlAddress>& list) {
  std::vector<std::string> out;
  for (const auto& a : list) out.push_back(velo::relay_label(a) + "/" + std::to_string(a.port));
  return out;
}

TEST(RelayFleet, RelayLists) {
  using V = std::vector<std::string>;
  EXPECT_EQ(labels(*velo::parse_relay_list("10.0.0.1,relay.lan:1300")),
            (V{"10.0.0.1/1241", "relay.lan:1300/1300"}));
  for (const char* bad : {"", ",", "a,", "a,,b", "a:0", "a:70000", ":1241"})
    EXPECT_FALSE(velo::parse_relay_list(bad)) << bad;

  std::string error;
  const auto file = velo::parse_relays_file("# segments\r\n  10.1.0.5\n\nhall-b:1300  \r\n", error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(labels(*file), (V{"10.1.0.5/1241", "hall-b:1300/1300"}));
  EXPECT_FALSE(velo::parse_relays_file("10.1.0.5\nbad:port\n", error));
  EXPECT_EQ(error, "line 2: not HOST[:PORT]: 'bad:port'");
  EXPECT_FALSE(velo::parse_relays_file("# nothing\n", error));
  EXPECT_EQ(error, "no relay listed");
}

udpsproto::TDevice device(const std::string& mac, const std::string& ip) {
  udpsproto::TDevice d;
  d.set_mac(mac);
  d.set_ip(ip);
  return d;
}

TEST(RelayFleet, MergesByMacAndKeepsWhoSawEach) {
  std::vector<velo::RelayAnswer> answers(3);
  answers[0].answered = true;
  answers[0].devices = {device("00:00:00:00:00:01", "10.1.0.1"), device("00:00:00:00:00:02", "10.1.0.2")};
  answers[1].answered = false;  // silent relays add nothing
  answers[2].answered = true;
  answers[2].devices = {device("00:00:00:00:00:02", "10.2.0.2"), device("00:00:00:00:00:03", "10.2.0.3"),
                        device("00:00:00:00:00:03", "10.2.0.3")};  // a repeat within one list
  const auto fleet = velo::merge_by_mac(answers);
  ASSERT_EQ(fleet.size(), 3u);
  EXPECT_EQ(fleet[0].relays, (std::vector<size_t>{0}));
  EXPECT_EQ(fleet[1].device.ip(), "10.1.0.2");  // as the first relay reported it
  EXPECT_EQ(fleet[1].relays, (std::vector<size_t>{0, 2}));
  EXPECT_EQ(fleet[2].relays, (std::vector<size_t>{2}));
}

}  // namespace
