/*
 * Checks decode_answer, which turns a device answer into a veludps_module record plus the six raw
 * MAC bytes. Answers come from fixture::answer: a 40-byte base block with a distinct value in each
 * field, the 8-byte code computed over it, then whatever extension bytes a test supplies;
 * fixture::decode returns only the record. The tests cover the base fields, the capabilities taken
 * from the device type table when no extension list is present, the type-length-value extension
 * entries with their size limits and cut-off cases, and a datagram too short to hold block and
 * code.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "answer_fixture.h"
#include "packet.h"

namespace {

using fixture::answer;
using fixture::decode;

TEST(Decode, BaseBlockFields) {
  const auto datagram = answer(0x3A, 0x15);
  veludps_module m;
  std::array<uint8_t, 6> raw_mac;
  vel::udps::decode_answer(datagram, m, raw_mac);

  // The MAC text is uppercase hex pairs joined by colons, while raw_mac keeps the six bytes as
  // they arrived.
  EXPECT_STREQ(m.mac, "00:1A:0A:B0:FF:01");
  EXPECT_EQ(raw_mac, (std::array<uint8_t, 6>{0x00, 0x1A, 0x0A, 0xB0, 0xFF, 0x01}));
  EXPECT_STREQ(m.ip, "192.168.0.255");
  EXPECT_STREQ(m.mask, "255.255.255.0");
  EXPECT_STREQ(m.filter_ip, "10.0.0.1");
  EXPECT_STREQ(m.filter_mask, "255.0.0.0");
  EXPECT_STREQ(m.gateway, "192.168.0.1");
  EXPECT_EQ(m.port, 8080);
  EXPECT_EQ(m.flags_byte, 0x9Du);
  EXPECT_EQ(m.reserved_byte, 0x42u);
  EXPECT_EQ(m.version_byte, 0x15);
  EXPECT_EQ(m.type_byte, 0x3A);
  EXPECT_EQ(std::memcmp(m.device_block, "\1\2\3\4\5\6\7\10", 8), 0);
  // The record keeps the eight code bytes that follow the 40-byte base block, at offsets 40 to 47.
  EXPECT_EQ(std::memcmp(m.auth_code, &datagram[40], 8), 0);
  // flags 0x9D: TEA, TCP setup, DHCP supported, DHCP enabled; bit 7 is no switch.
  EXPECT_EQ((std::array<int, 6>{m.tea_enabled, m.nvt_enabled, m.tcp_setup_enabled, m.dhcp_supported,
                                m.dhcp_enabled, m.load_defaults}),
            (std::array<int, 6>{1, 0, 1, 1, 1, 0}));
  // Without an extension list there is no name entry, so the name stays empty.
  EXPECT_EQ(m.name[0], '\0');
}

// Capabilities of answers without extension list come from the type table.
TEST(Decode, TypeByteAndCapabilities) {
  struct Case {
    uint8_t type_byte, version_byte;
    const char* firmware;
    int type_code;
    const char* type_name;  // null: a model name of the table
    // web, defaults, nvt, tea, tcp_setup, name, ip_filter, auth_required
    std::array<int, 8> caps;
    int web_port, tcp_setup_port;
  } cases[] = {
      {0x3A, 0x15, "2.1.5", 7, nullptr, {0, 0, 1, 1, 1, 0, 1, 0}, 0, 99},
      {0x11, 0xF0, "1.15.0", 2, nullptr, {1, 1, 0, 0, 1, 1, 0, 0}, 8080, 99},
      {0x00, 0x00, "0.0.0", 0, "Unspecified device", {0, 0, 1, 1, 1, 0, 1, 0}, 0, 99},
      {0xDF, 0x99, "7.9.9", 27, "Reserved for future devices", {0, 0, 0, 0, 1, 0, 0, 0}, 0, 99},
      // type 31 without any extension bytes: nothing from the table at all
      {0xFB, 0x10, "3.1.0", 31, "Reserved for future devices", {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0},
  };
  // No case has extension bytes, so the type code is the type byte shifted right by three (0x3A
  // gives 7, 0xFB gives 31). The firmware text is the type byte's low three bits, then the version
  // byte's high and low nibbles: type 0x3A with version 0x15 gives 2.1.5, and type 0x11 with
  // version 0xF0 gives 1.15.0.
  for (const Case& c : cases) {
    const veludps_module m = decode(answer(c.type_byte, c.version_byte));
    SCOPED_TRACE(c.firmware);
    EXPECT_STREQ(m.firmware, c.firmware);
    EXPECT_EQ(m.type_code, c.type_code);
    if (c.type_name != nullptr) {
      EXPECT_STREQ(m.type_name, c.type_name);
    }
    EXPECT_STREQ(m.type_name, vel::udps::type_display_name(m.type_code));
    EXPECT_EQ(
        (std::array<int, 8>{m.web_supported, m.defaults_supported, m.nvt_supported, m.tea_supported,
                            m.tcp_setup_supported, m.name_supported, m.ip_filter_supported, m.auth_required}),
        c.caps);
    EXPECT_EQ(m.web_port, c.web_port);
    // Types from the table get 99 as the TCP setup port; type 31 without extensions takes nothing
    // from the table, so both ports stay 0.
    EXPECT_EQ(m.tcp_setup_port, c.tcp_setup_port);
    EXPECT_EQ(m.extra_value, 0);
  }
}

TEST(Decode, ExtensionEntries) {
  const auto m = decode(answer(0xFB, 0x10,
                               {
                                   1,    1, 0x7F,                   // every capability
                                   2,    3, 'L',  'a',  'b',        // name
                                   3,    4, 'P',  'r',  'o',  'x',  // type name
                                   5,    2, 0x1F, 0x91,             // web port 8081
                                   6,    1, 23,                     // TCP setup port 23
                                   7,    2, 0x12, 0x34,             // extra value
                                   8,    3, 0xAA, 0xBB, 0xCC,       // extra data
                                   0x33, 2, 0,    0,                // unknown type: skipped
                                   4,    1, 0x14,                   // type code 20
                                   0xFF,                            // end marker
                                   2,    1, 'Z',                    // past the end marker
                               }));
  // The single capability byte 0x7F turns on auth_required and all six flags summed below.
  EXPECT_EQ(m.auth_required, 1);
  EXPECT_EQ(m.web_supported + m.defaults_supported + m.nvt_supported + m.tea_supported +
                m.tcp_setup_supported + m.ip_filter_supported,
            6);
  EXPECT_STREQ(m.name, "Lab");
  EXPECT_EQ(m.name_supported, 1);
  EXPECT_STREQ(m.type_name, "Prox");
  EXPECT_EQ(m.web_port, 8081);
  EXPECT_EQ(m.tcp_setup_port, 23);
  EXPECT_EQ(m.extra_value, 0x1234);
  // Three data bytes fill the start of the 16-byte field and the rest stays zero.
  EXPECT_EQ(std::memcmp(m.extra_data, "\xAA\xBB\xCC\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(m.type_code, 20);  // the display name is not looked up again
}

TEST(Decode, ExtensionNumbersAndAltMac) {
  struct Case {
    const char* what;
    std::initializer_list<uint8_t> extension;
    int type_code;
    const char* alt_mac;
    int alt_mac_differs;
  } cases[] = {
      {"code, one byte", {4, 1, 0x14}, 20, "", 0},
      {"code, two bytes", {4, 2, 0x00, 0x14}, 20, "", 0},
      {"code, three bytes", {4, 3, 0x00, 0x00, 0x14}, 0, "", 0},
      {"code, no bytes", {4, 0}, 0, "", 0},
      {"own address", {9, 6, 0x00, 0x1A, 0x0A, 0xB0, 0xFF, 0x01}, 31, "00:1A:0A:B0:FF:01", 0},
      {"other address", {9, 6, 0x00, 0x1A, 0x0A, 0xB0, 0xFF, 0x02}, 31, "00:1A:0A:B0:FF:02", 1},
      {"address of five bytes", {9, 5, 0x00, 0x1A, 0x0A, 0xB0, 0xFF}, 31, "", 0},
  };
  for (const Case& c : cases) {
    // A type-code entry of one or two bytes is read as a big-endian number; three or zero bytes
    // give 0 rather than the 31 that type byte 0xF8 yields when no code entry is present. An
    // alternate MAC needs exactly six bytes, and alt_mac_differs is 1 only when it differs from
    // the base block's MAC.
    const auto m = decode(answer(0xF8, 0, c.extension));
    EXPECT_EQ(m.type_code, c.type_code) << c.what;
    EXPECT_STREQ(m.alt_mac, c.alt_mac) << c.what;
    EXPECT_EQ(m.alt_mac_differs, c.alt_mac_differs) << c.what;
  }
}

TEST(Decode, LongAndCutEntries) {
  // Offset 50 is the 40-byte block, the 8 code bytes and the entry's type and length bytes; of a
  // 150-byte name only the first 99 are kept, leaving room for the terminator.
  std::vector<uint8_t> name_150 = answer(0xF8, 0, {2, 150});
  for (int i = 0; i < 150; ++i) name_150.push_back(uint8_t('a' + i % 26));
  const auto named = decode(name_150);
  EXPECT_EQ(std::strlen(named.name), 99u);
  EXPECT_EQ(std::string(named.name), std::string(reinterpret_cast<const char*>(&name_150[50]), 99));

  std::vector<uint8_t> type_name_255 = answer(0xF8, 0, {3, 255});
  type_name_255.resize(type_name_255.size() + 255, 'T');
  // A type name is kept to 100 characters even when the entry holds 255.
  EXPECT_EQ(std::strlen(decode(type_name_255).type_name), 100u);

  std::vector<uint8_t> data_20 = answer(0xF8, 0, {8, 20});
  data_20.resize(data_20.size() + 20, 0x5A);
  // Byte 15, the last of the 16-byte field, is filled from a 20-byte entry.
  EXPECT_EQ(decode(data_20).extra_data[15], 0x5A);

  // An entry that runs past the datagram ends the list; earlier entries stay.
  const auto cut = decode(answer(0xF8, 0, {5, 1, 80, 2, 10, 'a', 'b'}));
  EXPECT_EQ(cut.web_port, 80);
  EXPECT_EQ(cut.name[0], '\0');
  EXPECT_EQ(cut.name_supported, 0);
  // A type byte without its length byte, and a capability entry without value.
  EXPECT_EQ(decode(answer(0xF8, 0, {6, 1, 23, 2})).tcp_setup_port, 23);
  // A capability entry of length zero is skipped, and the entry after it is still read.
  EXPECT_EQ(decode(answer(0xF8, 0, {1, 0, 6, 1, 23})).tcp_setup_port, 23);
}

TEST(Decode, ShortDatagramLeavesRecordCleared) {
  veludps_module m;
  // The record is filled with 0x77 first, so the zeros checked below show that a 47-byte datagram,
  // one byte short of block plus code, still leaves the record cleared.
  std::memset(&m, 0x77, sizeof m);
  std::array<uint8_t, 6> raw_mac;
  const auto datagram = answer(0x3A, 0x15);
  vel::udps::decode_answer(std::span(datagram).first(47), m, raw_mac);
  EXPECT_EQ(m.mac[0], '\0');
  EXPECT_EQ(m.port, 0);
}

}  // namespace
