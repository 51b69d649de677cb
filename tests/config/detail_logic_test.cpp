// The parameter dialog's Apply and Load defaults flows and its setup poll.
#include "detail_logic.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace velconfig {
namespace {

using testing::Device;

// Apply's port question; the tests compare it byte for byte with what the fake user was asked, so
// the wording and the CR LF pairs must match exactly.
const std::string kPort99 =
    "Port 99 is reserved for UDP Setup and its usage is not strictly recommended!\r\n\r\n"
    "Are you sure to use this conflict port?";
// Asked when the new address answers a ping, which the fake reports as result 0; with the default
// result 1 Apply asks nothing.
const std::string kAssigned =
    "IP address is already assigned to other equipement!\r\n\r\nAre you sure to use this conflict IP "
    "address?";

class Apply : public ::testing::Test {
 protected:
  Apply() {
    local.ip = "192.168.1.10";
    local.mask = "255.255.255.0";
    local.ip_number = *ParseAddress(local.ip);
    local.mask_number = *ParseAddress(local.mask);
    // The body runs after every member is built, so device already exists here; each test then
    // changes only the fields it checks.
    values = DetailValuesOf(device);
  }
  testing::FakeEngine engine;
  testing::FakeUser user;
  testing::FakePlatform platform;
  LocalNetwork local;
  Spinner spinner;
  std::vector<std::string> statuses;
  // DetailLogic keeps the fakes, local and spinner, so they are declared above it and built first;
  // every status it reports is appended to statuses.
  DetailLogic logic{engine, user,    platform,
                    local,  spinner, [this](const std::string& s) { statuses.push_back(s); }};
  veludps_module device = Device("00:00:00:00:00:01", "192.168.1.50", "Old name");
  DetailValues values;
};

TEST_F(Apply, WritesTheRecordAndStartsTheSetup) {
  values.ip = "192.168.1.60";
  values.name = "Boiler room";
  // 70000 does not fit in 16 bits and is not refused: 70000 − 65536 = 4464 reaches the record.
  values.port = "70000";
  values.tcp_setup = true;
  ASSERT_TRUE(logic.Apply(values, device));
  // The ping goes to the new address, not to the device's current 192.168.1.50.
  EXPECT_EQ(platform.pinged, std::vector<std::string>{"192.168.1.60"});
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"Testing destination address...", "Sending new settings..."}));
  ASSERT_EQ(engine.setups.size(), 1u);
  EXPECT_TRUE(engine.setup_name_flags[0]);
  const veludps_module& sent = engine.setups[0];
  EXPECT_STREQ(sent.ip, "192.168.1.60");
  EXPECT_STREQ(sent.name, "Boiler room");
  EXPECT_EQ(sent.port, 4464);  // low 16 bits of 70000
  EXPECT_EQ(sent.tcp_setup_enabled, 1);
  EXPECT_STREQ(device.ip, "192.168.1.60");  // the record itself is written
}

TEST_F(Apply, NoChecksWithDhcpOrWithoutTheCheckBox) {
  for (int variant = 0; variant < 2; ++variant) {
    DetailValues v = values;
    // The ternary below sets dhcp to true on the first pass and check_address to false on the
    // second; either way the out-of-range address must be neither pinged nor asked about.
    v.ip = "10.9.9.9";  // out of range: would ask
    (variant == 0 ? v.dhcp : v.check_address) = variant == 0;
    ASSERT_TRUE(logic.Apply(v, device));
  }
  EXPECT_TRUE(platform.pinged.empty());
  EXPECT_TRUE(user.asked.empty());
  EXPECT_EQ(engine.setups.size(), 2u);
}

TEST_F(Apply, QuestionsThatStop) {
  struct Case {
    std::string port, ip;
    int ping;
    std::deque<bool> answers;
    bool started;
    std::vector<std::string> asked;
  } cases[] = {
      {"99", "192.168.1.50", 1, {false}, false, {kPort99}},
      {"99", "192.168.1.50", 1, {true}, true, {kPort99}},
      {"80", "192.168.1.50", 0, {false}, false, {kAssigned}},  // the device's own address answers
      {"80", "192.168.1.50", 0, {true}, true, {kAssigned}},
  };
  // An answer of No stops Apply before Setup and Yes lets it go on; with ping result 1 the port-99
  // cases see only the port question.
  for (const Case& c : cases) {
    DetailValues v = values;
    v.port = c.port;
    v.ip = c.ip;
    platform.ping_result = c.ping;
    // user lives across the loop, so its record and its script are reset for every case.
    user.asked.clear();
    user.answers = c.answers;
    EXPECT_EQ(logic.Apply(v, device), c.started) << c.port;
    EXPECT_EQ(user.asked, c.asked) << c.port;
  }
}

TEST_F(Apply, PingNotPossiblePausesAndGoesOn) {
  // -1 means the ping could not be run: Apply pauses 5000 ms and sends anyway.
  platform.ping_result = -1;
  ASSERT_TRUE(logic.Apply(values, device));
  EXPECT_EQ(statuses.back(), "Testing ping failed. Sending new settings...");
  EXPECT_EQ(platform.pauses, std::vector<int>{5000});
}

TEST_F(Apply, RefusedBeforeAnythingIsWritten) {
  DetailValues bad_port = values;
  bad_port.port = "8o";
  EXPECT_FALSE(logic.Apply(bad_port, device));
  EXPECT_EQ(user.errors, std::vector<std::string>{"'8o' is not a valid integer value"});
  DetailValues bad_mask = values;
  bad_mask.mask = "255.255.255.255";
  EXPECT_FALSE(logic.Apply(bad_mask, device));
  EXPECT_EQ(user.errors.back(), "Some of network parameters is not correct?");
  // With auth_required set and no scripted login, AskLogin returns nothing and Apply gives up.
  device.auth_required = 1;  // login cancelled
  EXPECT_FALSE(logic.Apply(values, device));
  // None of the three refusals reached Setup or changed the stored name.
  EXPECT_TRUE(engine.setups.empty());
  EXPECT_STREQ(device.name, "Old name");
}

TEST_F(Apply, ProtectedDeviceUsesTheLogin) {
  device.auth_required = 1;
  user.login = Login{"", ""};
  ASSERT_TRUE(logic.Apply(values, device));
  EXPECT_EQ(engine.logins.size(), 1u);
}

TEST_F(Apply, FailedSetupStartIsReported) {
  // A negative Setup result becomes an error message and a false return.
  engine.setup_result = -1;
  EXPECT_FALSE(logic.Apply(values, device));
  EXPECT_EQ(user.errors, std::vector<std::string>{"Sending new setting failed"});
}

TEST_F(Apply, LongNamesAreCutOnACharacterBoundary) {
  // 31 bytes plus the two-byte character would make 33, over the 32-byte limit, so the whole
  // character goes and 31 bytes remain; 40 plain bytes are cut to 32.
  values.name = std::string(31, 'a') + "\xC3\xA9" + "tail";  // 31 bytes, then a two-byte character
  ASSERT_TRUE(logic.Apply(values, device));
  EXPECT_EQ(std::string(device.name), std::string(31, 'a'));
  values.name = std::string(40, 'b');
  ASSERT_TRUE(logic.Apply(values, device));
  EXPECT_EQ(std::string(device.name), std::string(32, 'b'));
}

TEST_F(Apply, LoadDefaultsAndTheSetupPoll) {
  // SetupFinish reports running once, so the first tick is Running and the second Finished.
  engine.setup_running_polls = 1;
  ASSERT_TRUE(logic.LoadDefaults(device));
  EXPECT_EQ(engine.setups[0].load_defaults, 1);
  EXPECT_STREQ(engine.setups[0].name, "Old name");
  EXPECT_EQ(logic.SetupTick(), DetailLogic::Tick::Running);
  // The spinner's first frame is a backslash.
  EXPECT_EQ(statuses.back(), "Sending new settings (remains 20 seconds) ... \\");
  EXPECT_EQ(logic.SetupTick(), DetailLogic::Tick::Finished);

  engine.setup_running_polls = 10000;
  ASSERT_TRUE(logic.LoadDefaults(device));
  // With polls that never finish, exactly 200 Running ticks pass before the timeout.
  int ticks = 0;
  while (logic.SetupTick() == DetailLogic::Tick::Running) ++ticks;
  EXPECT_EQ(ticks, 200);
  EXPECT_EQ(statuses.back(), "Sending new settings... timeout error");
}

TEST(DetailValues, ShownFromTheRecord) {
  // DeviceTypeText joins the type name and the code; a non-zero filter mask alone is enough to
  // enable the filter, even with filter_ip at 0.0.0.0.
  veludps_module device = Device("00:00:00:00:00:01", "10.0.0.1", "", "Gateway", 31);
  device.port = 502;
  EXPECT_EQ(DeviceTypeText(device), "Gateway (31)");
  EXPECT_FALSE(DetailValuesOf(device).filter_enabled);
  std::strcpy(device.filter_mask, "255.0.0.0");
  const DetailValues values = DetailValuesOf(device);
  EXPECT_TRUE(values.filter_enabled);
  EXPECT_EQ(values.port, "502");
}

}  // namespace
}  // namespace velconfig
