// `velo find --relay` end to end on the loopback address: a fake relay on
// 127.0.0.1 receives velo's request and answers for two devices.

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_relay.h"
#include "packet.h"

namespace {

TEST(VeloThroughRelay, FindListsTheRelaysDevicesSortedByAddress) {
  fixture::FakeRelay relay;
  const std::string command =
      std::string(VELO_BINARY) + " find --json --no-names --relay 127.0.0.1:" + std::to_string(relay.port());
  FILE* velo = popen(command.c_str(), "r");
  ASSERT_NE(velo, nullptr);

  const auto request = relay.receive();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, vel::udps::wrap_proxy(1, "velo", vel::udps::search_request()));
  relay.answer(fixture::device_answer(2, {10, 77, 1, 20}, 0x3A, 80));
  relay.answer(fixture::device_answer(1, {10, 77, 1, 3}, 0xFB, 80, {2, 4, 'P', '"', '1', '\\', 0xFF}));

  std::string output;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, velo)) > 0;) output.append(buffer, n);
  ASSERT_EQ(pclose(velo), 0) << output;

  const auto listed = nlohmann::json::parse(output);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["ip"], "10.77.1.3");
  EXPECT_EQ(listed[0]["name"], "P\"1\\");
  EXPECT_EQ(listed[0]["mac"], "00:1A:0A:00:00:01");
  EXPECT_EQ(listed[1]["ip"], "10.77.1.20");
  EXPECT_EQ(listed[1]["firmware"], "2.1.5");
}

}  // namespace
