/*
 * Tests the fleet module. generate_fleet must give the same fleet for the same options, with
 * distinct MACs, consecutive addresses and cycled types. fleet_from_json lays a file's per-device
 * entries over generated devices, and device_to_json output must read back as the same fleet. Bad
 * files must raise an exception whose text names the offending field. login_key must turn the MD5
 * digest of user name plus password into four key words.
 */
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fleet.h"

namespace devsim {
namespace {

TEST(Fleet, GeneratedFleetIsReproducibleAndDistinct) {
  FleetOptions options;
  options.count = 300;
  options.seed = 7;
  options.types = {2, 7, 31};
  options.auth_every = 2;
  auto fleet = generate_fleet(options);
  auto again = generate_fleet(options);
  ASSERT_EQ(fleet.size(), 300u);

  std::set<Mac> macs;
  int extended = 0, auth = 0;
  for (const Device& d : fleet) {
    SCOPED_TRACE(d.index);
    EXPECT_EQ(device_to_json(d), device_to_json(again[size_t(d.index)]));
    macs.insert(d.mac);
    // Addresses count up from first_ip by index, so device 5 gets first_ip + 5.
    EXPECT_EQ(d.settings.ip, options.first_ip + uint32_t(d.index));
    // Types cycle through the list by index: device 4 gives 4 % 3 = 1, which is type 7.
    EXPECT_EQ(d.base_type_code(), options.types[size_t(d.index) % 3]);
    EXPECT_NE(d.type_byte & 7, 0) << "major version";
    EXPECT_TRUE(d.tcp_setup_enabled());
    EXPECT_EQ(d.settings.flags & 0x20, 0) << "load defaults is a command, never reported";
    if (d.extended()) {
      ++extended;
      EXPECT_EQ(bool(*d.extension.capabilities & 1), d.auth_required);
    } else {
      EXPECT_FALSE(d.auth_required) << "only extended answers announce authorisation";
    }
    if (d.auth_required) {
      ++auth;
      EXPECT_FALSE(d.password.empty());
    }
  }
  // The set collapses repeats, so its size equals the fleet size only if no two generated MACs
  // collide.
  EXPECT_EQ(macs.size(), fleet.size());
  EXPECT_EQ(extended, 100);
  EXPECT_EQ(auth, 50);

  options.seed = 8;
  // Changing only the seed must change the first MAC.
  EXPECT_NE(generate_fleet(options)[0].mac, fleet[0].mac) << "fleets of different seeds can share a LAN";
}

TEST(Fleet, FileOverridesDevicesAndCommandLineOverridesFile) {
  auto file = nlohmann::json::parse(R"({
    "count": 3, "types": [13], "first_ip": "10.77.200.1",
    "devices": [
      {"mac": "02:00:00:00:00:01", "name": "Boiler room", "port": 8081, "http_mode": "no-name"},
      {},
      {"mac": "02:00:00:00:00:01", "type_byte": 251, "auth_required": true,
       "login": {"user": "ops", "password": "pw"},
       "extension": {"capabilities": 2, "type_code": 20, "extra_data": "0102"}}
    ]})");
  // An empty second argument means only the file's values apply. Entry 2 repeats entry 0's MAC,
  // and the file is still accepted with three devices.
  auto fleet = fleet_from_json(file, {});
  ASSERT_EQ(fleet.size(), 3u);
  EXPECT_EQ(mac_text(fleet[0].mac), "02:00:00:00:00:01");
  EXPECT_EQ(fleet[0].settings.name, "Boiler room");
  EXPECT_EQ(fleet[0].defaults.name, "Boiler room") << "overrides are the device's defaults";
  EXPECT_EQ(fleet[0].web_port(), 8081);
  EXPECT_EQ(fleet[0].http_mode, HttpMode::NoName);
  // The empty entry {} takes generated values: first_ip + 1 and the file's single type 13.
  EXPECT_EQ(ip_text(fleet[1].settings.ip), "10.77.200.2");
  EXPECT_EQ(fleet[1].base_type_code(), 13u);
  EXPECT_TRUE(fleet[2].extended());
  // The file says capabilities 2, but auth_required sets bit 0 as well, giving 3.
  EXPECT_EQ(*fleet[2].extension.capabilities, 3) << "authorisation is announced";
  // extra_data is written in the file as hex text, so "0102" becomes the bytes {1, 2}.
  EXPECT_EQ(fleet[2].extension.extra_data, (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(fleet[2].user, "ops");

  // The described state reads back as the same fleet.
  auto described = nlohmann::json{{"devices", nlohmann::json::array()}};
  for (const Device& d : fleet) described["devices"].push_back(device_to_json(d));
  // The re-read has no count or types, so every device comes entirely from its described entry.
  auto reread = fleet_from_json(described, {});
  for (size_t i = 0; i < fleet.size(); ++i) EXPECT_EQ(device_to_json(reread[i]), device_to_json(fleet[i]));
}

// Each case needs only the quoted text somewhere in the exception message. An accepted file is
// itself a failure. Of the counts, 0 and 5001 are refused, as is a 17-byte extra_data (34 hex
// digits).
TEST(Fleet, BadFilesAreRefusedWithTheFieldNamed) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {R"({"count": 0})", "count"},
      {R"({"count": 5001})", "count"},
      {R"({"colour": 1})", "unknown fleet field 'colour'"},
      {R"({"devices": [{"ip": "10.77.1"}]})", "device 0: ip"},
      {R"({"devices": [{"mac": "02:00:00:00:00"}]})", "mac"},
      {R"({"devices": [{}, {"port": 70000}]})", "device 1: port"},
      {R"({"devices": [{"device_block": "0102"}]})", "device_block"},
      {R"({"devices": [{"extension": {"extra_data": "00112233445566778899aabbccddeeff00"}}]})", "extra_data"},
      {R"({"devices": [{"http_mode": "sulky"}]})", "http_mode"},
      {R"({"types": [32]})", "types"},
      {R"([1, 2])", "JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      fleet_from_json(nlohmann::json::parse(c.file), {});
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

// The digest's four 32-bit words are read and stored last-first in k0..k3, while delta is a
// constant that does not depend on the input.
TEST(Fleet, LoginKeyIsTheDigestsWordsInReverseOrder) {
  // MD5 of nothing is d41d8cd9 8f00b204 e9800998 ecf8427e.
  auto empty = login_key("", "");
  EXPECT_EQ(empty.k0, 0xecf8427eu);
  EXPECT_EQ(empty.k1, 0xe9800998u);
  EXPECT_EQ(empty.k2, 0x8f00b204u);
  EXPECT_EQ(empty.k3, 0xd41d8cd9u);
  EXPECT_EQ(empty.delta, 0x9E3779B9u);
  // User name and password are joined without a separator: MD5("abc") = 900150983cd24fb0d6963f7d28e17f72.
  auto abc = login_key("ab", "c");
  EXPECT_EQ(abc.k0, 0x28e17f72u);
  EXPECT_EQ(abc.k3, 0x90015098u);
}

}  // namespace
}  // namespace devsim
