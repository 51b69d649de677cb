// Answers and setups as the engine's own packet code sees them.
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "answer.h"
#include "fleet.h"
#include "packet.h"
#include "setup_request.h"

namespace devsim {
namespace {

// Every answer in these tests is encoded with this key. It is also the key that devices without
// authorisation accept for setups.
const veludps_tea_key kSearchKey = vel::udps::default_search_key();

// Encodes the device's answer, requires the engine's validator to accept it, then decodes it. The
// raw MAC bytes are optionally handed back for addressing setups.
veludps_module decode(const Device& d, std::array<uint8_t, 6>* raw = nullptr) {
  auto answer = encode_answer(d, kSearchKey);
  EXPECT_TRUE(vel::udps::answer_valid(answer, kSearchKey));
  veludps_module m;
  std::array<uint8_t, 6> mac;
  vel::udps::decode_answer(answer, m, mac);
  if (raw) *raw = mac;
  return m;
}

Device plain_device() {
  FleetOptions options;
  options.types = {2};
  Device d = generate_fleet(options)[0];
  d.settings.filter_ip = 0xC0A80000;
  d.settings.filter_mask = 0xFFFF0000;
  d.settings.flags = 0x0E;
  return d;
}

Device extended_device() {
  FleetOptions options;
  options.types = {31};
  // auth_every 1 makes the single generated device require authorisation.
  options.auth_every = 1;
  return generate_fleet(options)[0];
}

TEST(Answer, BaseBlockDecodesToTheDevice) {
  Device d = plain_device();
  std::array<uint8_t, 6> raw;
  veludps_module m = decode(d, &raw);
  EXPECT_EQ(raw, d.mac);
  EXPECT_STREQ(m.mac, mac_text(d.mac).c_str());
  EXPECT_STREQ(m.ip, ip_text(d.settings.ip).c_str());
  EXPECT_STREQ(m.mask, "255.255.0.0");
  EXPECT_STREQ(m.filter_ip, "192.168.0.0");
  EXPECT_STREQ(m.filter_mask, "255.255.0.0");
  EXPECT_STREQ(m.gateway, ip_text(d.settings.gateway).c_str());
  EXPECT_EQ(m.port, d.settings.port);
  EXPECT_EQ(m.web_port, d.web_port());
  EXPECT_EQ(m.tcp_setup_port, d.tcp_setup_port());
  EXPECT_EQ(m.type_code, 2);
  EXPECT_EQ(m.version_byte, d.version_byte);
  EXPECT_EQ(m.reserved_byte, d.reserved_byte);
  EXPECT_EQ(m.flags_byte, 0x0Eu);
  EXPECT_EQ(0, std::memcmp(m.device_block, d.device_block.data(), 8));
  EXPECT_STREQ(m.name, "") << "a type-2 device keeps its name in its XML documents";
}

TEST(Answer, ExtensionListCarriesEveryEntry) {
  Device d = extended_device();
  // 300 does not fit in one byte, so the type code entry needs its wider form.
  d.extension.type_code = 300;  // two bytes
  d.extension.tcp_setup_port = 2323;
  d.extension.extra_data = std::vector<uint8_t>{0xde, 0xad};
  d.extension.alt_mac = Mac{2, 0, 0, 0, 0, 9};
  d.settings.name = std::string(120, 'n');
  veludps_module m = decode(d);
  EXPECT_EQ(m.type_code, 300);
  EXPECT_STREQ(m.type_name, d.extension.type_name->c_str());
  EXPECT_EQ(m.auth_required, 1);
  EXPECT_EQ(m.web_supported, 1);
  EXPECT_EQ(m.web_port, d.web_port());
  EXPECT_EQ(m.tcp_setup_port, 2323);
  EXPECT_EQ(m.extra_value, *d.extension.extra_value);
  EXPECT_EQ(m.extra_data[0], 0xde);
  // Only two bytes were set, so index 2 must be zero.
  EXPECT_EQ(m.extra_data[2], 0);
  EXPECT_STREQ(m.alt_mac, "02:00:00:00:00:09");
  EXPECT_EQ(m.alt_mac_differs, 1);
  EXPECT_EQ(m.name_supported, 1);
  // A 120-character name comes back cut to 99.
  EXPECT_EQ(std::string(m.name), std::string(99, 'n'));
}

TEST(Answer, ExtendedDeviceWithoutEntriesIsBare) {
  Device d = extended_device();
  d.extension = Extension{};
  auto answer = encode_answer(d, kSearchKey);
  // With every extension entry empty, only the base block and the end marker remain. The type code
  // comes from the base, and both ports decode as 0.
  EXPECT_EQ(answer.size(), 49u) << "base block and end marker";
  veludps_module m = decode(d);
  EXPECT_EQ(m.type_code, 31);
  EXPECT_EQ(m.web_port, 0);
  EXPECT_EQ(m.tcp_setup_port, 0);
}

// A setup request as the engine builds it for the device found by a search.
std::vector<uint8_t> setup_for(const Device& d, const veludps_tea_key& key, void (*edit)(veludps_module&)) {
  std::array<uint8_t, 6> raw;
  veludps_module found = decode(d, &raw);
  veludps_module pending = found;
  edit(pending);
  // The raw MAC bytes from the answer address the request.
  return vel::udps::build_setup_request(vel::udps::setup_source(pending, found), raw, key);
}

TEST(Setup, AppliesAddressesPortAndSwitches) {
  std::vector<Device> fleet = {plain_device()};
  // Overrides the flags from plain_device before the setup runs.
  fleet[0].settings.flags = 0x08 | 0x04;  // DHCP supported, TCP setup on
  auto request = setup_for(fleet[0], kSearchKey, [](veludps_module& m) {
    std::strcpy(m.ip, "10.77.200.9");
    std::strcpy(m.mask, "255.255.255.0");
    std::strcpy(m.gateway, "10.77.200.1");
    std::strcpy(m.filter_ip, "10.0.0.0");
    std::strcpy(m.filter_mask, "255.0.0.0");
    m.port = 8088;
    m.tea_enabled = 1;
    m.tcp_setup_enabled = 0;
    m.dhcp_enabled = 1;
    m.dhcp_supported = 0;
  });
  auto outcome = apply_setup(request, fleet, kSearchKey);
  ASSERT_EQ(outcome.verdict, SetupVerdict::Applied);
  EXPECT_TRUE(outcome.moved);
  const Settings& s = fleet[0].settings;
  EXPECT_EQ(ip_text(s.ip), "10.77.200.9");
  EXPECT_EQ(ip_text(s.mask), "255.255.255.0");
  EXPECT_EQ(ip_text(s.gateway), "10.77.200.1");
  EXPECT_EQ(ip_text(s.filter_ip), "10.0.0.0");
  EXPECT_EQ(ip_text(s.filter_mask), "255.0.0.0");
  EXPECT_EQ(s.port, 8088);
  // The request asked to clear DHCP support, yet 0x08 stays. TCP setup, 0x04, is cleared as asked.
  EXPECT_EQ(s.flags, 0x01 | 0x08 | 0x10) << "DHCP support is the device's own";
  EXPECT_EQ(fleet[0].web_port(), 8088) << "the web server follows the port";
}

TEST(Setup, VerdictsByKeyMacAndAddress) {
  Device plain = plain_device();
  Device locked = extended_device();
  // Flipping the lowest bit of the last MAC byte keeps the two devices' MACs apart, so each
  // request matches only its own device.
  locked.mac[5] ^= 1;
  const veludps_tea_key right = locked.setup_key();
  const veludps_tea_key wrong = login_key(locked.user, locked.password + "x");
  auto keep = [](veludps_module&) {};
  auto to_zero = [](veludps_module& m) { std::strcpy(m.ip, "0.0.0.0"); };
  auto not_an_address = [](veludps_module& m) { std::strcpy(m.ip, "10.77.1"); };
  struct Case {
    const char* what;
    const Device* device;
    veludps_tea_key key;
    void (*edit)(veludps_module&);
    SetupVerdict verdict;
  } cases[] = {
      {"plain device, search key", &plain, kSearchKey, keep, SetupVerdict::Applied},
      {"plain device, a login key", &plain, right, keep, SetupVerdict::BadCode},
      {"locked device, its login", &locked, right, keep, SetupVerdict::Applied},
      {"locked device, search key", &locked, kSearchKey, keep, SetupVerdict::BadCode},
      {"locked device, wrong password", &locked, wrong, keep, SetupVerdict::BadCode},
      {"locked device, never keyed", &locked, veludps_tea_key{}, keep, SetupVerdict::BadCode},
      {"address 0.0.0.0", &plain, kSearchKey, to_zero, SetupVerdict::BadAddress},
      {"invalid address text", &plain, kSearchKey, not_an_address, SetupVerdict::BadAddress},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh fleet. outcome.device must point at the matched device even when the
    // verdict refuses the request, and a refused request must leave that device's JSON unchanged.
    std::vector<Device> fleet = {plain, locked};
    const Device& target = fleet[c.device == &plain ? 0 : 1];
    const auto before = device_to_json(target);
    auto outcome = apply_setup(setup_for(*c.device, c.key, c.edit), fleet, kSearchKey);
    EXPECT_EQ(outcome.verdict, c.verdict);
    EXPECT_EQ(outcome.device, &target);
    if (c.verdict != SetupVerdict::Applied) {
      EXPECT_EQ(device_to_json(target), before);
    }
  }

  std::vector<Device> fleet = {plain};
  auto request = setup_for(plain, kSearchKey, keep);
  // Changing a bit of byte 5 alters the addressed MAC, so no device matches. Cutting the request
  // to 47 bytes also gives NotForUs.
  request[5] ^= 0x40;
  EXPECT_EQ(apply_setup(request, fleet, kSearchKey).verdict, SetupVerdict::NotForUs);
  request.resize(47);
  EXPECT_EQ(apply_setup(request, fleet, kSearchKey).verdict, SetupVerdict::NotForUs);
}

TEST(Setup, ExtendedDeviceTakesItsNameFromTheRequest) {
  std::vector<Device> fleet = {extended_device()};
  auto request = setup_for(fleet[0], fleet[0].setup_key(), [](veludps_module& m) { std::strcpy(m.name, "Lab"); });
  // Setting the name "Lab" makes the request 54 bytes.
  EXPECT_EQ(request.size(), 54u);
  ASSERT_EQ(apply_setup(request, fleet, kSearchKey).verdict, SetupVerdict::Applied);
  EXPECT_EQ(fleet[0].settings.name, "Lab");
  EXPECT_EQ(decode(fleet[0]).name, std::string("Lab")) << "the next answer carries it";

  // A name entry whose length runs past the datagram is not taken.
  request[49] = 40;
  fleet[0].settings.name = "Old";
  ASSERT_EQ(apply_setup(request, fleet, kSearchKey).verdict, SetupVerdict::Applied);
  EXPECT_EQ(fleet[0].settings.name, "Old");
}

TEST(Setup, LoadDefaultsRestoresTheStartingSettings) {
  std::vector<Device> fleet = {plain_device()};
  const Settings start = fleet[0].settings;
  ASSERT_EQ(apply_setup(setup_for(fleet[0], kSearchKey,
                                  [](veludps_module& m) {
                                    std::strcpy(m.ip, "10.77.200.3");
                                    m.port = 81;
                                  }),
                        fleet, kSearchKey)
                .verdict,
            SetupVerdict::Applied);
  // Renaming directly, not through a setup, checks that defaults restore the name too.
  fleet[0].settings.name = "Renamed";
  auto outcome = apply_setup(setup_for(fleet[0], kSearchKey,
                                       [](veludps_module& m) {
                                         std::strcpy(m.ip, "10.77.200.4");
                                         m.load_defaults = 1;
                                       }),
                             fleet, kSearchKey);
  EXPECT_EQ(outcome.verdict, SetupVerdict::Applied);
  EXPECT_TRUE(outcome.defaults);
  EXPECT_TRUE(outcome.moved);
  // load_defaults outranks the address in the same request. moved is still reported because the
  // address returns to the start.
  EXPECT_EQ(fleet[0].settings.ip, start.ip) << "the request's address is not taken";
  EXPECT_EQ(fleet[0].settings.port, start.port);
  EXPECT_EQ(fleet[0].settings.name, start.name);
  // The load-defaults bit is a command and is not stored.
  EXPECT_EQ(fleet[0].settings.flags & 0x20, 0);
}

TEST(Setup, RepeatedMacIsMatchedByKey) {
  // Two devices sharing a MAC: the request goes to the one whose key verifies.
  Device open = plain_device();
  Device locked = extended_device();
  locked.mac = open.mac;
  std::vector<Device> fleet = {open, locked};
  // Both devices share a MAC, and the open one would accept the search key. The request carries
  // the locked device's login key, so only fleet[1] verifies and changes.
  auto request = setup_for(locked, locked.setup_key(), [](veludps_module& m) { std::strcpy(m.ip, "10.77.200.7"); });
  auto outcome = apply_setup(request, fleet, kSearchKey);
  EXPECT_EQ(outcome.verdict, SetupVerdict::Applied);
  EXPECT_EQ(outcome.device, &fleet[1]);
  EXPECT_EQ(fleet[0].settings.ip, open.settings.ip);
}

}  // namespace
}  // namespace devsim
