#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "answer_fixture.h"
#include "packet.h"

namespace {

using namespace vel::udps;

struct Found {
  veludps_module record;
  std::array<uint8_t, 6> raw_mac;
};

Found found(uint8_t type_byte) {
  Found f;
  decode_answer(fixture::answer(type_byte, 0x15), f.record, f.raw_mac);
  return f;
}

template <size_t N>
void set(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

TEST(SetupRequest, TakesDeviceBytesFromListAndEditsFromCaller) {
  const Found device = found(0x11);
  veludps_module edited = device.record;
  set(edited.ip, "10.1.2.3");
  set(edited.mask, "255.255.0.0");
  set(edited.filter_ip, "0.0.0.0");
  set(edited.filter_mask, "not an address");
  set(edited.gateway, "10.1.0.254");
  edited.port = 0x1234;
  edited.tea_enabled = 0;
  edited.nvt_enabled = 1;
  edited.tcp_setup_enabled = 0;
  edited.dhcp_enabled = 0;
  edited.load_defaults = 1;
  edited.dhcp_supported = 0;  // a capability: the device's bit is sent
  // Fields a setup must not take from the caller.
  edited.type_byte = 0xF8;
  edited.version_byte = 0;
  edited.reserved_byte = 0;
  std::memset(edited.device_block, 0, 8);
  edited.flags_byte = 0;

  const veludps_module source = setup_source(edited, device.record);
  const auto key = default_search_key();
  const auto request = build_setup_request(source, device.raw_mac, key);

  // clang-format off
  const std::vector<uint8_t> expected_block = {
      0x00, 0x1A, 0x0A, 0xB0, 0xFF, 0x01,  // the device's raw MAC
      10, 1, 2, 3, 255, 255, 0, 0, 0, 0, 0, 0,
      0xFF, 0xFF, 0xFF, 0xFF,              // an invalid address text
      0x15, 0x11,                          // the device's version and type
      10, 1, 0, 254,
      0xAA,  // device 0x9D: bits 3 and 7 kept; NVT and load defaults set; TEA, TCP setup, DHCP cleared
      0x42, 0x12, 0x34, 1, 2, 3, 4, 5, 6, 7, 8,
  };
  // clang-format on
  ASSERT_EQ(request.size(), 48u);  // type 2 carries no name entry
  EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 40), expected_block);
  const auto code = auth_code(std::span<const uint8_t, 40>(request.data(), 40), key);
  EXPECT_TRUE(std::equal(code.begin(), code.end(), request.begin() + 40));
  EXPECT_EQ(setup_flags_byte(0xFF, veludps_module{}), 0xC8u);
}

TEST(SetupRequest, TypeThirtyOneCarriesNameEntry) {
  const Found device = found(0xF9);
  veludps_module edited = device.record;
  set(edited.name, "Lab");
  veludps_tea_key setup_key{0, 0, 0, 0, 0};  // never installed: the all-zero record
  const auto request = build_setup_request(setup_source(edited, device.record), device.raw_mac, setup_key);
  ASSERT_EQ(request.size(), 54u);
  EXPECT_EQ(std::vector<uint8_t>(request.begin() + 48, request.end()),
            (std::vector<uint8_t>{0x02, 0x03, 'L', 'a', 'b', 0xFF}));
  EXPECT_TRUE(answer_valid(request, setup_key));

  const auto wrapped = wrap_proxy(kProxySetup, "Velo_Config", request);
  ASSERT_EQ(wrapped.size(), 73u);
  const uint16_t crc = crc16_xmodem(request);  // over the extension too
  EXPECT_EQ(wrapped[17] | wrapped[18] << 8, crc);

  // A name filling its whole field without terminator is sent as 99 bytes.
  std::memset(edited.name, 'n', sizeof edited.name);
  const auto full = build_setup_request(setup_source(edited, device.record), device.raw_mac, setup_key);
  ASSERT_EQ(full.size(), 99u + 51u);
  EXPECT_EQ(full[49], 99);
  EXPECT_EQ(full.back(), 0xFF);
}

}  // namespace
