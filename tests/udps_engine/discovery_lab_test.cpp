// The UDP setup engine in direct mode against a simulated LAN: it runs in the
// PC namespace of a lab (lab/run-test) and broadcasts there only.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "device_types.h"
#include "engine_internal.h"
#include "engine_state.h"
#include "labkit.h"
#include "setup_key.h"
#include "veludps.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Copies the engine's current error record and returns its message text, which appears in failure
// output and is compared directly by tests that expect an error.
std::string error_message() {
  vel_error error{};
  veludps_error(&error);
  return error.message;
}

// Waits for the engine to go back to sleep after a request (polled: the
// engine reports nothing when it does).
void wait_until_idle() {
  // The lock is held only while idle is read and is released before each 1 ms sleep, so the engine
  // can change its state in between.
  for (;;) {
    {
      vel::udps::EngineLock hold;
      if (vel::udps::engine().idle) return;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// Starts a search once the engine is idle, then polls veludps_search_finish every 10 ms until it
// returns 0; a refused start records a fatal failure with the engine's message and returns before
// polling.
void wait_search(int names) {
  wait_until_idle();
  ASSERT_EQ(veludps_search(names, nullptr), 0) << error_message();
  while (veludps_search_finish() != 0) std::this_thread::sleep_for(10ms);
}

// Works like wait_search, but sends the given record as a setup request and polls
// veludps_setup_finish.
void wait_setup(const veludps_module& record, int names) {
  wait_until_idle();
  ASSERT_EQ(veludps_setup(&record, names, nullptr), 0) << error_message();
  while (veludps_setup_finish() != 0) std::this_thread::sleep_for(10ms);
}

// Rewinds the list and copies records until veludps_record_copy returns nonzero; keying by MAC
// text merges duplicates, so comparing this map's size with veludps_count shows whether any device
// was listed twice.
std::map<std::string, veludps_module> found_by_mac() {
  std::map<std::string, veludps_module> found;
  veludps_rewind();
  for (veludps_module m; veludps_record_copy(&m) == 0;) found[m.mac] = m;
  return found;
}

// Writes two lowercase hex digits per byte, the text form the simulator's JSON uses for
// device_block.
std::string hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    out += pair;
  }
  return out;
}

// The record must say what the simulated device is.
void expect_describes(const veludps_module& m, const json& d) {
  SCOPED_TRACE(d.dump());
  EXPECT_EQ(m.ip, d["ip"]);
  EXPECT_EQ(m.mask, d["mask"]);
  EXPECT_EQ(m.gateway, d["gateway"]);
  EXPECT_EQ(m.filter_ip, d["filter_ip"]);
  EXPECT_EQ(m.filter_mask, d["filter_mask"]);
  EXPECT_EQ(m.port, d["port"]);
  EXPECT_EQ(m.firmware, d["firmware"]);
  EXPECT_EQ(m.type_byte, d["type_byte"]);
  EXPECT_EQ(m.version_byte, d["version_byte"]);
  EXPECT_EQ(m.flags_byte, d["flags_byte"]);
  EXPECT_EQ(m.reserved_byte, d["reserved_byte"]);
  EXPECT_EQ(hex(m.device_block, 8), d["device_block"]);
  EXPECT_EQ(m.type_code, d["type_code"]);
  EXPECT_EQ(m.auth_required != 0, d["auth_required"].get<bool>());
  // The top five bits of the type byte are the type code; 31 means the answer carries an extension
  // list, whose values the simulator reports under "extension".
  const unsigned byte_code = d["type_byte"].get<unsigned>() >> 3;
  if (byte_code == 31) {
    const json& e = d["extension"];
    const unsigned caps = e["capabilities"];
    EXPECT_EQ(m.type_name, e["type_name"]);
    EXPECT_EQ(m.web_port, e["web_port"]);
    EXPECT_EQ(m.tcp_setup_port, e["tcp_setup_port"]);
    EXPECT_EQ(m.extra_value, e["extra_value"]);
    EXPECT_EQ(m.alt_mac, e["alt_mac"]);
    EXPECT_EQ(m.alt_mac_differs, e["alt_mac"] != d["mac"]);
    // Capability bits from the extension byte: bit 1 is web, bit 5 is TCP setup and bit 6 is the
    // IP filter.
    EXPECT_EQ(m.web_supported, (caps >> 1) & 1);
    EXPECT_EQ(m.tcp_setup_supported, (caps >> 5) & 1);
    EXPECT_EQ(m.ip_filter_supported, (caps >> 6) & 1);
    EXPECT_EQ(m.name, d["name_in_answer"] ? d["name"].get<std::string>() : "");
  } else {
    EXPECT_STREQ(m.type_name, vel::udps::type_display_name(byte_code));
    EXPECT_EQ(m.web_port, d["web_port"]);
    // Types from the table always report 99 as the TCP setup port.
    EXPECT_EQ(m.tcp_setup_port, 99);
    // Names of these types are read over HTTP; the others have none.
    EXPECT_EQ(m.name, vel::udps::type_http_name(byte_code) ? d["name"].get<std::string>() : "");
  }
}

class DiscoveryLab : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The engine is initialised once for the whole suite, and every test reuses it.
    ASSERT_EQ(veludps_init(), 0);
    // A relay set and then cleared: the engine is back in direct mode.
    veludps_set_proxy("127.0.0.1", 9999, "lab");
    veludps_set_proxy(nullptr, 0, nullptr);
    vel::udps::set_setup_wait(1s);
  }
  void SetUp() override {
    auto found = labkit::Lab::from_env();
    // Each test is skipped unless the lab environment is present, so the suite does nothing
    // outside a lab.
    if (!found) GTEST_SKIP() << "not inside a lab (run through lab/run-test)";
    lab = *found;
  }
  labkit::Lab lab;
};

TEST_F(DiscoveryLab, FindsExactlyTheFleetOnceEachWithNamesReadOverHttp) {
  // Sixty devices each answer twice at spread-out delays, and every third asks for a login; the
  // count and the map size must both equal the fleet size, so each device is listed exactly once.
  labkit::Devsim fleet(lab, {"--count", "60", "--seed", "11", "--answer-copies", "2", "--delay-spread", "200",
                             "--auth-every", "3", "--quiet"});
  wait_search(1);
  const auto found = found_by_mac();
  const json& devices = fleet.initial()["devices"];
  ASSERT_EQ(veludps_count(), static_cast<int>(devices.size()));
  ASSERT_EQ(found.size(), devices.size());
  for (const json& d : devices) {
    const auto it = found.find(d["mac"]);
    ASSERT_NE(it, found.end()) << d["mac"];
    expect_describes(it->second, d);
  }
}

TEST_F(DiscoveryLab, WithPort9999TakenTheEngineSearchesFromTheNextFreePort) {
  labkit::Devsim fleet(lab, {"--count", "5", "--types", "7", "--quiet"});
  std::vector<int> taken;
  // Binding 9999 and 9998 on all local addresses before the search keeps the engine off both
  // ports; it must still find all five devices.
  for (int port : {9999, 9998}) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<uint16_t>(port));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    taken.push_back(fd);
  }
  wait_search(0);
  EXPECT_EQ(veludps_count(), 5);
  for (int fd : taken) ::close(fd);
}

TEST_F(DiscoveryLab, TheThousandAndFirstDeviceEndsTheSearchWithAFullList) {
  labkit::Devsim fleet(lab, {"--count", "1001", "--types", "7,31", "--udp-only", "--quiet"});
  wait_search(0);
  // One device beyond the limit: the list stops at 1000 entries and the error record names the
  // limit.
  EXPECT_EQ(veludps_count(), 1000);
  EXPECT_EQ(found_by_mac().size(), 1000u);
  EXPECT_EQ(error_message(), "Count modules >= MAX_MODULES");
}

TEST_F(DiscoveryLab, ASetupChangesTheDeviceAndTheNextSearchShowsIt) {
  labkit::Devsim fleet(lab, {"--count", "3", "--types", "2", "--quiet"});
  wait_search(0);
  const json device = fleet.initial()["devices"][1];
  veludps_module record = found_by_mac().at(device["mac"]);
  const std::string new_ip = lab.lan.spare_address(7);
  std::strcpy(record.ip, new_ip.c_str());
  record.port = 8181;
  record.dhcp_enabled = 1;
  // The name holds <, > and &, which must arrive whole; it is checked both in the simulator's
  // state and after a fresh search.
  std::strcpy(record.name, "Lab <1> & co");
  wait_setup(record, 1);
  // The simulator's log lines confirm that the setup was applied and the name changed before its
  // state is read.
  ASSERT_TRUE(fleet.wait_line("setup " + device["mac"].get<std::string>() + " applied", 20s));
  ASSERT_TRUE(fleet.wait_line("renamed " + device["mac"].get<std::string>(), 20s));

  const json now = fleet.state()["devices"][1];
  EXPECT_EQ(now["ip"], new_ip);
  EXPECT_EQ(now["port"], 8181);
  EXPECT_EQ(now["name"], "Lab <1> & co");  // escaped on the way, whole on arrival
  wait_search(1);
  const veludps_module seen = found_by_mac().at(device["mac"]);
  EXPECT_EQ(seen.ip, new_ip);
  EXPECT_EQ(seen.port, 8181);
  EXPECT_EQ(seen.dhcp_enabled, 1);
  // The device writes its name escaped into its XML; it is decoded once on the way back.
  EXPECT_STREQ(seen.name, "Lab <1> & co");
}

TEST_F(DiscoveryLab, ADeviceDemandingALoginTakesTheRightOneOnly) {
  labkit::Devsim fleet(lab, {"--count", "1", "--types", "31", "--auth-every", "1", "--quiet"});
  wait_search(0);
  const json device = fleet.initial()["devices"][0];
  ASSERT_TRUE(device["auth_required"]);
  const std::string mac = device["mac"], user = device["login"]["user"],
                    password = device["login"]["password"];
  veludps_module record = found_by_mac().at(mac);
  ASSERT_EQ(record.auth_required, 1);
  std::strcpy(record.ip, lab.lan.spare_address(8).c_str());

  // A password with one extra character yields setup keys the device rejects: it logs bad-code and
  // keeps its old address.
  ASSERT_EQ(veludps_setup_keys_from_login(user.c_str(), (password + "x").c_str()), 0);
  wait_setup(record, 0);
  ASSERT_TRUE(fleet.wait_line("setup " + mac + " bad-code", 20s));
  EXPECT_EQ(fleet.state()["devices"][0]["ip"], device["ip"]);

  // Keys made from the right login are accepted, and the device moves to the new address.
  ASSERT_EQ(veludps_setup_keys_from_login(user.c_str(), password.c_str()), 0);
  wait_setup(record, 0);
  ASSERT_TRUE(fleet.wait_line("setup " + mac + " applied", 20s));
  EXPECT_EQ(fleet.state()["devices"][0]["ip"], lab.lan.spare_address(8));
}

// A device whose HTTP side misbehaves leaves its name empty and the reason
// in the error record; the search itself succeeds.
TEST_F(DiscoveryLab, NameExchangeFailuresLeaveTheNameEmpty) {
  // Each HTTP mode of the simulated device is paired with the message the engine leaves in its
  // error record.
  const struct {
    const char* mode;
    const char* message;
  } cases[] = {
      {"no-name", "DeviceName not found"},
      {"huge", "XML file size >= UDPS_XML_FILE_SIZE"},
      {"silent", "XML file not found"},
      {"off", "Socket connect failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    labkit::Devsim fleet(lab, {"--count", "1", "--types", "13", "--http-mode", c.mode, "--quiet"});
    wait_search(1);
    ASSERT_EQ(veludps_count(), 1);
    veludps_module* record = nullptr;
    veludps_rewind();
    // After the rewind, veludps_record hands out a pointer to the record instead of copying it as
    // veludps_record_copy does.
    ASSERT_EQ(veludps_record(&record), 0);
    EXPECT_STREQ(record->name, "");
    EXPECT_EQ(error_message(), c.message);
  }
}

}  // namespace
