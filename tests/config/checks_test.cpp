// The network checks, the out-of-network confirmation text, the MAC filter,
// the transfer-capable types and the side files.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "device_caps.h"
#include "fakes.h"
#include "instance_marker.h"
#include "local_adapter.h"
#include "mac_filter.h"
#include "network_checks.h"
#include "ping.h"
#include "side_files.h"

namespace velconfig {
namespace {

// Builds the PC network that the checks compare against, deriving the numeric forms from the
// dotted texts. ParseAddress is dereferenced, so only valid addresses may be passed.
LocalNetwork Pc(const std::string& ip, const std::string& mask) {
  LocalNetwork local{ip, mask, "", 0, 0};
  local.ip_number = *ParseAddress(ip);
  local.mask_number = *ParseAddress(mask);
  return local;
}

// The three conflict questions the fake user records, and the single error shown for unusable
// parameters.
const std::string kOut =
    "IP address is out of your local network range!\r\n\r\nAre you sure to use this conflict IP address?";
const std::string kNet =
    "IP address is local network address!\r\n\r\nAre you sure to use this conflict IP address?";
const std::string kBcast =
    "IP address is local broadcast address!\r\n\r\nAre you sure to use this conflict IP address?";
const std::string kBad = "Some of network parameters is not correct?";

TEST(CheckNetworkParameters, QuestionsInOrder) {
  const LocalNetwork pc = Pc("192.168.1.10", "255.255.255.0");
  struct Case {
    std::string ip, mask, gateway;
    std::deque<bool> answers;
    bool result;
    std::vector<std::string> asked;
    std::vector<std::string> errors;
  } cases[] = {
      {"192.168.1.20", "255.255.255.0", "192.168.1.1", {}, true, {}, {}},
      {"192.168.2.20", "255.255.255.0", "192.168.1.1", {false}, false, {kOut}, {}},
      // Yes to out-of-range skips the other questions, even for a network address elsewhere.
      {"192.168.2.0", "255.255.255.0", "192.168.1.1", {true}, true, {kOut}, {}},
      {"192.168.1.0", "255.255.255.0", "192.168.1.1", {false}, false, {kNet}, {}},
      {"192.168.1.0", "255.255.255.0", "192.168.1.1", {true}, true, {kNet}, {}},
      {"192.168.1.255", "255.255.255.0", "192.168.1.1", {false}, false, {kBcast}, {}},
      {"192.168.1.255", "255.255.255.0", "192.168.1.1", {true}, true, {kBcast}, {}},
      {"192.168.1.20", "255.255.255.255", "192.168.1.1", {}, false, {}, {kBad}},
      {"", "255.255.255.0", "192.168.1.1", {}, false, {}, {kBad}},
      {"192.168.1.20", "255.255.255.0", "192.168.1", {}, false, {}, {kBad}},
      {"192.168.1.300", "255.255.255.0", "192.168.1.1", {}, false, {}, {kBad}},
  };
  // A fresh FakeUser per case keeps asked and errors to that case alone; a case with no answers
  // expects no question at all.
  for (const Case& c : cases) {
    testing::FakeUser user;
    user.answers = c.answers;
    EXPECT_EQ(CheckNetworkParameters(c.ip, c.mask, c.gateway, pc, user), c.result) << c.ip;
    EXPECT_EQ(user.asked, c.asked) << c.ip;
    EXPECT_EQ(user.errors, c.errors) << c.ip;
  }
}

// A default LocalNetwork stands for no adapter; against it no address counts as out of range, so
// nothing is asked.
TEST(CheckNetworkParameters, WithoutAdapterEveryAddressIsInside) {
  testing::FakeUser user;
  EXPECT_TRUE(CheckNetworkParameters("10.1.2.3", "255.0.0.0", "10.0.0.1", LocalNetwork{}, user));
  EXPECT_TRUE(user.asked.empty());
}

TEST(CheckDeviceReachable, PrivateNetworkRule) {
  const LocalNetwork pc = Pc("192.168.1.10", "255.255.255.0");
  struct Case {
    LocalNetwork local;
    std::string device;
    int ping;
    bool confirm;
    int result;
    bool pinged, confirmed;
  } cases[] = {
      {pc, "10.0.0.5", 1, false, kReachable, false, false},
      {Pc("10.0.0.1", "255.0.0.0"), "192.168.2.5", 1, false, kReachable, false, false},
      {pc, "192.168.1.77", 1, false, kReachable, false, false},
      {pc, "192.168.2.5", 0, false, kReachable, true, false},
      {pc, "192.168.2.5", 1, false, kDeclined, true, true},
      {pc, "192.168.2.5", -1, true, kReachable, true, true},
      {pc, "192.168.2.500", 1, true, kInvalidAddress, false, false},
  };
  // A ping result of 0 is accepted at once. Both 1 and -1 lead to the confirmation, whose answer
  // decides between kReachable and kDeclined.
  for (const Case& c : cases) {
    testing::FakeUser user;
    testing::FakePlatform platform;
    platform.ping_result = c.ping;
    user.confirm_answer = c.confirm;
    EXPECT_EQ(CheckDeviceReachable(c.device, c.local, user, platform), c.result) << c.device;
    EXPECT_EQ(!platform.pinged.empty(), c.pinged) << c.device;
    EXPECT_EQ(!user.confirmations.empty(), c.confirmed) << c.device;
    if (c.confirmed) {
      EXPECT_EQ(user.confirmations[0], std::make_pair(c.device, std::string("192.168.1.X")));
    }
    if (c.result == kInvalidAddress) {
      EXPECT_EQ(user.errors, std::vector<std::string>{"Device IP address is not correct!"});
    }
  }
}

TEST(Confirm, MessageAndRichText) {
  EXPECT_EQ(ConfirmMessage("192.168.5.7", "192.168.1.X"),
            "IP address 192.168.5.7 is out of your local network range 192.168.1.X !\r\n\r\nPlease, choose "
            "'No' and "
            "check address of your device or click on 'Yes' to continue.\r\n\r\nDo you want to continue?");
  // The rich text splits the device address where it leaves the local network. The shared 192.168.
  // is in bold and the differing 5.7 in bold red, followed by the network in bold.
  const std::string html = ConfirmRichText("192.168.5.7", "192.168.1.X");
  EXPECT_EQ(html.substr(0, html.find("range")),
            "IP address <b>192.168.</b><b><span style=\"color:#ff0000\">5.7</span></b> is out of your local "
            "network ");
  EXPECT_NE(html.find("<b>192.168.1.X</b> !<br><br>Please"), std::string::npos) << html;
  EXPECT_EQ(NetworkText(Pc("10.20.30.40", "255.255.0.0")), "10.20.0.X");
}

TEST(MacFilter, Lines) {
  MacFilter filter;
  filter.Load({"02:00:00:00:12:34", " \t02:aa:BB:cc:00:01\t ", "02:00:00:01:00:00 - 02:00:00:01:ff:ff",
               "02:00:00:02:00:00\t-\t02:00:00:02:00:10", "# comment", "", "02:00:00:00:12",
               "02-00-00-00-12-35", "02:00:00:03:00:00 - 02:00:00:03:00", "xx 02:00:00:00:12:36"});
  // Four ranges survive: the two single addresses, each a range of one, and the two dash ranges.
  // Comments, blank lines, five-part addresses, dash-separated bytes, a range with a short end and
  // a line with text before the address are all dropped.
  ASSERT_EQ(filter.ranges().size(), 4u);
  struct Case {
    const char* mac;
    bool filtered;
  } cases[] = {
      {"02:00:00:00:12:34", true},  {"02:00:00:00:12:35", false}, {"02:AA:BB:CC:00:01", true},
      {"02:00:00:01:00:00", true},  {"02:00:00:01:FF:FF", true},  {"02:00:00:01:80:00", true},
      {"02:00:00:02:00:11", false}, {"02:00:00:03:00:00", false}, {"02:00:00:00:12:36", false},
      {"not a mac", false},
  };
  // Matching ignores letter case and includes both ends of a range. 02:00:00:02:00:11, one past an
  // end, is not filtered, and neither is an unparsable text.
  for (const Case& c : cases) EXPECT_EQ(filter.IsFiltered(c.mac), c.filtered) << c.mac;
  // An empty filter filters nothing.
  EXPECT_FALSE(MacFilter().IsFiltered("02:00:00:00:12:34"));
}

// All 256 codes are tried, so the string must match exactly. Any code added to or dropped from
// SupportsXmlConfig changes it.
TEST(SupportsXmlConfig, CodeTable) {
  std::string offered;
  for (int code = 0; code < 256; ++code)
    if (SupportsXmlConfig(static_cast<uint8_t>(code))) offered += std::to_string(code) + " ";
  EXPECT_EQ(offered, "2 3 4 5 6 8 10 11 12 13 14 15 16 17 21 22 23 24 25 26 34 39 40 ");
}

// The table is laid out as /proc/net/route with hexadecimal addresses, and the test expects
// 0101A8C0 to read as 192.168.1.1. eth0 takes its gateway from its row with a nonzero gateway.
// eth1 has only a row with gateway 00000000, which gives an empty text.
TEST(LocalAdapter, GatewayFromTheRouteTable) {
  const std::string table =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
      "eth1\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n"
      "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\n"
      "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\n";
  EXPECT_EQ(GatewayOf("eth0", table), "192.168.1.1");
  EXPECT_EQ(GatewayOf("eth1", table), "");
}

class SideFiles : public ::testing::Test {
 protected:
  // mkdtemp makes a fresh directory for each test: bin holds the program, and the folder under
  // config stands for the user folder.
  void SetUp() override {
    char pattern[] = "/tmp/velo_config_test.XXXXXX";
    root = mkdtemp(pattern);
    std::filesystem::create_directories(root / "bin");
    std::filesystem::create_directories(root / "config" / "Norvale");
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  // Creates or truncates the file and writes the text.
  void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }
  std::filesystem::path root;
};

TEST_F(SideFiles, BesideTheProgramFirstThenTheUserFolder) {
  const auto program = root / "bin" / "Velo_Config";
  // The suffix is appended to the whole program path, so the dot in a directory name is not taken
  // as an extension.
  EXPECT_EQ(SideFilePath("/opt/a.b/Velo_Config", ".ini"), "/opt/a.b/Velo_Config.ini");
  // With the file in neither place, the result tests false.
  EXPECT_FALSE(FindSideFile(program, ".ini", root / "config"));
  Write(root / "config" / "Norvale" / "Velo_Config.ini", "");
  EXPECT_EQ(FindSideFile(program, ".ini", root / "config"), root / "config" / "Norvale" / "Velo_Config.ini");
  Write(root / "bin" / "Velo_Config.ini", "");
  // Once a file sits beside the program, it wins over the one in the user folder.
  EXPECT_EQ(FindSideFile(program, ".ini", root / "config"), root / "bin" / "Velo_Config.ini");
}

// With no section the defaults are disabled and port 9100. The section name ignores case and a
// trailing \r, keys and values are trimmed, and "true" counts as enabled. A non-numeric port keeps
// 9100. Keys outside [VELLOADER] are ignored, even when they come before it.
TEST(LoaderSettings, IniSection) {
  struct Case {
    std::vector<std::string> lines;
    bool enabled;
    int port;
  } cases[] = {
      {{}, false, 9100},
      {{"[VELLOADER]", "Enabled=1", "Port=9200"}, true, 9200},
      {{"[velloader]\r", " Enabled = true ", "Port=abc"}, true, 9100},
      {{"[Other]", "Enabled=1", "[VELLOADER]", "Enabled=0"}, false, 9100},
      {{"[Other]", "Enabled=1", "Port=1"}, false, 9100},
  };
  for (const Case& c : cases) {
    const LoaderSettings settings = ReadLoaderSettings(c.lines);
    EXPECT_EQ(settings.enabled, c.enabled);
    EXPECT_EQ(settings.port, c.port);
  }
}

}  // namespace
}  // namespace velconfig

namespace velconfig {
namespace {

TEST(PingAddress, LoopbackAnswersAndBadAddressesCannotBePinged) {
  EXPECT_EQ(PingAddress("not an address"), -1);
  const int loopback = PingAddress("127.0.0.1");  // the only address a test may ping outside a lab
  // -1 also stands for an ICMP socket that could not be opened, so the test skips rather than
  // fails when loopback gives -1.
  if (loopback == -1) GTEST_SKIP() << "no ICMP socket may be opened here";
  EXPECT_EQ(loopback, 0);
}

// While the first marker lives, a second one in the same process is refused. After the block
// destroys both, a new marker holds again.
TEST(InstanceMarker, ExistsExactlyWhileHeld) {
  {
    InstanceMarker running;
    if (!running.held()) GTEST_SKIP() << "another Velo_Config runs on this machine";
    InstanceMarker second;
    EXPECT_FALSE(second.held());  // the name is taken while the first lives
  }
  InstanceMarker again;
  EXPECT_TRUE(again.held());
}

}  // namespace
}  // namespace velconfig
