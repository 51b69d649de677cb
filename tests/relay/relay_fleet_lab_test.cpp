// A thousand devices through the relay: to a control client, whose list no
// longer fits one frame, and to a UDP requester.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "control_client.h"
#include "labkit.h"
#include "process.h"
#include "udp_requester.h"
#include "veloctrl/Control/Frame.h"

namespace {

using namespace relaytest;

constexpr int kDevices = 1000;

class RelayFleet : public testing::Test {
 protected:
  // Starts one simulated fleet for the whole suite and records its MACs. Without a lab in the
  // environment, fleet_ stays null and SetUp skips each test.
  static void SetUpTestSuite() {
    auto lab = labkit::Lab::from_env();
    if (!lab) return;
    fleet_ = new labkit::Devsim(*lab, {"--count", std::to_string(kDevices), "--seed", "21"});
    for (const auto& device : fleet_->initial().at("devices"))
      macs_.insert(device.at("mac").get<std::string>());
  }
  static void TearDownTestSuite() {
    delete fleet_;
    fleet_ = nullptr;
  }
  void SetUp() override {
    if (!fleet_) GTEST_SKIP() << "runs inside a lab (lab/run-test)";
  }

  static labkit::Devsim* fleet_;
  static std::set<std::string> macs_;
};

labkit::Devsim* RelayFleet::fleet_ = nullptr;
std::set<std::string> RelayFleet::macs_;

TEST_F(RelayFleet, ControlClientGetsTheWholeListInParts) {
  RelayProcess relay;
  ControlClient client;
  udpsproto::TCommand search;
  search.set_command(1);
  search.set_text("fleet");
  client.SendCommand(search);
  // The first reply is the immediate "running" one with state 1; the list parts follow it.
  const auto running = client.ReceiveCommand();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->state(), 1);

  std::set<std::string> found;
  int parts = 0;
  for (;;) {
    const auto part = client.ReceiveCommand(60s);
    ASSERT_TRUE(part);
    ++parts;
    EXPECT_EQ(part->command(), 1);
    // insert reports false for a MAC already seen, so a device sent in two parts fails here with
    // its MAC.
    for (const auto& device : part->device()) EXPECT_TRUE(found.insert(device.mac()).second) << device.mac();
    // A state of 0 marks the last part. Every earlier part must say 1 and hold at least one
    // device.
    if (part->state() == 0) break;
    EXPECT_EQ(part->state(), 1);
    EXPECT_GT(part->device_size(), 0);
  }
  // A thousand devices take at least two parts, and together the parts must hold exactly the
  // fleet.
  EXPECT_GE(parts, 2);
  EXPECT_EQ(found, macs_);
  EXPECT_TRUE(relay.WaitLine("Device list sent to 127.0.0.1:"));
  EXPECT_TRUE(relay.WaitLine("[1000 devices]"));
}

TEST_F(RelayFleet, UdpRequestersLoseNoAnswer) {
  RelayProcess relay;
  UdpRequester requester;
  requester.Search("fleet");
  // Waits up to 60 s for the relay's log line, looking from its first line on; Drain then takes
  // answers still in flight.
  ASSERT_TRUE(relay.WaitLine("Searching finished [1000 devices found]", 0, 60s));
  requester.Drain();
  EXPECT_EQ(requester.received().size(), std::size_t{kDevices});

  // The SDK's engine in proxy mode, as the desktop program uses it (through `velo find`).
  const auto lab = labkit::Lab::from_env();
  // The same search through the relay as the SDK's engine makes it. The output is a JSON array of
  // devices, reduced here to their MACs.
  const auto find =
      labkit::run_in(lab->pc_ns, {VELO_BINARY, "find", "--json", "--no-names", "--relay", "127.0.0.1"});
  ASSERT_EQ(find.status, 0);
  std::set<std::string> found;
  for (const auto& device : nlohmann::json::parse(find.output))
    found.insert(device.at("mac").get<std::string>());
  EXPECT_EQ(found, macs_);
}

// A requester that joined after every answer came gets all thousand at the
// end, a millisecond apart; meanwhile the relay serves everyone else.
TEST_F(RelayFleet, PostForwardingLeavesTheLoopFree) {
  RelayProcess relay;
  ControlClient client;
  UdpRequester first, late;
  first.Search("first");
  // The first requester has every answer before the late one asks, so all thousand must reach it
  // by post-forwarding.
  ASSERT_TRUE(first.WaitFor(kDevices, 60s));
  late.Search("late");
  ASSERT_TRUE(relay.WaitLine("Searching finished [1000 devices found]", 0, 60s));
  // A log line from the control client after the search has finished. If it is logged before the
  // forwarded line, the relay served it while post-forwarding was still under way. The body is
  // NUL-terminated text.
  client.Send(veloctrl::kLogLine, veloctrl::AsBytes(std::string("marker") + '\0'));
  const auto marker = relay.WaitLine("marker");
  ASSERT_TRUE(marker);
  const std::string forwarded = "Answer forwarded to 127.0.0.1:" + std::to_string(late.port());
  ASSERT_TRUE(relay.WaitLine(forwarded, 0, 60s));
  const auto lines = relay.Lines();
  const auto at = [&](const std::string& start) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.starts_with(start); });
  };
  EXPECT_LT(at("marker"), at(forwarded));
  // All thousand answers predate the late request, so all are counted as post-forwarded.
  EXPECT_TRUE(at(forwarded)->ends_with("[1000 devices, 1000 post-forwarded]")) << *at(forwarded);
  ASSERT_TRUE(late.WaitFor(kDevices, 60s));
}

// The answers of ten thousand devices in one burst all fit the list, and the
// socket's receive buffer loses none of them.
TEST(RelayBurst, TenThousandAnswersArriveComplete) {
  const auto lab = labkit::Lab::from_env();
  // Needs two LANs with at least 5000 devices each, so the burst is 10000 answers arriving on two
  // interfaces.
  if (!lab || !lab->lan2 || lab->lan.devices < 5000 || lab->lan2->devices < 5000)
    GTEST_SKIP() << "runs in a lab with two LANs of 5000 devices";
  labkit::Devsim first(*lab, {"--count", "5000", "--seed", "51", "--udp-only"});
  labkit::Devsim second(*lab, {"--count", "5000", "--seed", "52", "--udp-only"}, &*lab->lan2);
  RelayProcess relay;
  ControlClient client;
  udpsproto::TCommand search;
  search.set_command(1);
  search.set_text("burst");
  client.SendCommand(search);
  ASSERT_TRUE(client.ReceiveCommand());
  // The whole list, however many parts it comes in. Ten thousand entries with ten thousand
  // distinct MACs show that none was lost and none was doubled.
  const auto list = client.ReceiveDeviceList(60s);
  ASSERT_TRUE(list);
  std::set<std::string> macs;
  for (const auto& device : *list) macs.insert(device.mac());
  EXPECT_EQ(list->size(), 10000u);
  EXPECT_EQ(macs.size(), 10000u);
}

}  // namespace
