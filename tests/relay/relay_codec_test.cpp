// Decoding of stored device answers into TDevice messages and building of
// setup requests from them.
#include <gtest/gtest.h>

#include <vector>

#include "DeviceCodec.h"
#include "packet.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 48-byte answer with a valid code, then the given extension bytes.
Bytes Answer(std::uint8_t type_byte, std::uint8_t version_byte, Bytes extension = {}) {
  // Bytes 40..47 start as zero and are overwritten by the code below.
  Bytes a = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0xFF,  // MAC
             10,   77,   1,    0,                 // ip
             255,  255,  0,    0,                 // mask
             0,    0,    0,    0,                 // filter ip
             255,  255,  255,  255,               // filter mask
             version_byte, type_byte,
             10,   77,   0,    254,               // gateway
             0x1D,                                // flags: tea, tcp setup, dhcp supported, dhcp enabled
             0x66,                                // reserved
             0x27, 0x10,                          // port 10000
             1,    2,    3,    4,    5,    6,    7,    8,  // device block
             0,    0,    0,    0,    0,    0,    0,    0};
  // The code is computed over the finished 40 bytes. The extension is appended afterwards, so the
  // code never covers it.
  const auto code = vel::udps::auth_code(std::span<const std::uint8_t, 40>(a.data(), 40),
                                         vel::udps::default_search_key());
  std::copy(code.begin(), code.end(), a.begin() + 40);
  a.insert(a.end(), extension.begin(), extension.end());
  return a;
}

TEST(DecodeAnswer, BaseBlockFieldsAndTableCapabilities) {
  // 0x3A >> 3 is 7, the type code checked below.
  const auto device = relay::DecodeAnswer(Answer(0x3A, 0x15));
  EXPECT_EQ(device.mac(), "0A:1B:2C:3D:4E:FF");
  EXPECT_EQ(device.ip(), "10.77.1.0");
  EXPECT_EQ(device.mask(), "255.255.0.0");
  EXPECT_EQ(device.filter_ip(), "0.0.0.0");
  EXPECT_EQ(device.filter_mask(), "255.255.255.255");
  EXPECT_EQ(device.gateway(), "10.77.0.254");
  EXPECT_EQ(device.port(), 10000);
  EXPECT_EQ(device.type_code(), 7);
  EXPECT_EQ(device.version_major(), 2);
  EXPECT_EQ(device.version_minor(), 1);
  EXPECT_EQ(device.version_patch(), 5);
  EXPECT_EQ(device.firmware(), "2.1.5");
  EXPECT_EQ(device.type_name(), vel::udps::type_display_name(7));
  EXPECT_EQ(device.tea_enabled(), 1);
  EXPECT_EQ(device.nvt_enabled(), 0);
  EXPECT_EQ(device.tcp_setup_enabled(), 1);
  EXPECT_EQ(device.dhcp_supported(), 1);
  EXPECT_EQ(device.dhcp_enabled(), 1);
  // The decoder does not report load_defaults from an answer.
  EXPECT_FALSE(device.has_load_defaults());
  // Type 7 is one of the console types: no web, NVT, TEA and the IP filter.
  EXPECT_EQ(device.web_supported(), 0);
  EXPECT_FALSE(device.has_web_port());
  EXPECT_EQ(device.nvt_supported(), 1);
  EXPECT_EQ(device.tea_supported(), 1);
  EXPECT_EQ(device.ip_filter_supported(), 1);
  EXPECT_EQ(device.tcp_setup_supported(), 1);
  // With no extension entry, setup port 99 comes from what the decoder knows of type 7.
  EXPECT_EQ(device.tcp_setup_port(), 99);
  EXPECT_EQ(device.alt_mac_differs(), 0);
  EXPECT_FALSE(device.has_name());
  EXPECT_FALSE(device.has_auth_required());
  EXPECT_FALSE(device.has_extra_value());
}

TEST(DecodeAnswer, WebTypeTakesItsPortAsWebPort) {
  // 2 << 3 is type code 2, whose answer port is also reported as the web port.
  const auto device = relay::DecodeAnswer(Answer(2 << 3, 0));
  EXPECT_EQ(device.web_supported(), 1);
  EXPECT_EQ(device.web_port(), 10000);
  EXPECT_EQ(device.name_supported(), 1);
  EXPECT_EQ(device.defaults_supported(), 1);
}

TEST(DecodeAnswer, ExtensionEntries) {
  // Entry 2 (name) of 150 bytes; built whole, since GCC 12 at -O2 reports a false overflow for an
  // insert behind a two-byte vector.
  Bytes name_entry(2 + 150, 'n');
  // Entry type 2 (name), length 150, then the 150 name bytes.
  name_entry[0] = 2;
  name_entry[1] = 150;
  struct Case {
    const char* what;
    Bytes extension;
    // Lambdas without captures convert to this function pointer.
    void (*check)(const udpsproto::TDevice&);
  };
  // Each entry is a type byte, a length byte and that many data bytes. For example {6, 1, 23} is
  // type 6 carrying setup port 23.
  const Case cases[] = {
      {"no entries: only the base block", {},
       [](const udpsproto::TDevice& d) {
         // 0xFB >> 3 is 31, a type with no capability table, so every capability in the other
         // cases comes from the extension.
         EXPECT_EQ(d.type_code(), 31);
         EXPECT_EQ(d.type_name(), "Reserved for future devices");
         EXPECT_FALSE(d.has_web_supported());
         EXPECT_FALSE(d.has_tcp_setup_port());
         EXPECT_FALSE(d.has_name_supported());
       }},
      {"capability bits", {1, 1, 0x55, 0xFF},
       [](const udpsproto::TDevice& d) {
         // 0x55 sets every other bit, so the expectations alternate between 1 and 0.
         EXPECT_EQ(d.auth_required(), 1);
         EXPECT_EQ(d.web_supported(), 0);
         EXPECT_EQ(d.defaults_supported(), 1);
         EXPECT_EQ(d.nvt_supported(), 0);
         EXPECT_EQ(d.tea_supported(), 1);
         EXPECT_EQ(d.tcp_setup_supported(), 0);
         EXPECT_EQ(d.ip_filter_supported(), 1);
       }},
      {"a long name is kept whole", name_entry,
       [](const udpsproto::TDevice& d) {
         EXPECT_EQ(d.name(), std::string(150, 'n'));
         EXPECT_EQ(d.name_supported(), 1);
       }},
      {"type name and one-byte type code", {3, 2, 'X', 'Y', 4, 1, 0x14},
       [](const udpsproto::TDevice& d) {
         EXPECT_EQ(d.type_name(), "XY");
         // The two-byte name "XY" comes first, then type 4 with one byte 0x14, which is 20.
         EXPECT_EQ(d.type_code(), 20);
       }},
      {"two-byte type code", {4, 2, 0x01, 0x14}, [](const udpsproto::TDevice& d) { EXPECT_EQ(d.type_code(), 0x114); }},
      {"three-byte type code reads 0", {4, 3, 0, 0, 0x14}, [](const udpsproto::TDevice& d) { EXPECT_EQ(d.type_code(), 0); }},
      {"web port sets web support", {5, 2, 0x1F, 0x90},
       [](const udpsproto::TDevice& d) {
         // 0x1F, 0x90 read high byte first is 0x1F90 = 8080.
         EXPECT_EQ(d.web_port(), 8080);
         EXPECT_EQ(d.web_supported(), 1);
       }},
      {"web port of odd length is 0", {5, 3, 1, 2, 3},
       [](const udpsproto::TDevice& d) {
         EXPECT_EQ(d.web_port(), 0);
         EXPECT_FALSE(d.has_web_supported());
       }},
      {"setup port, extra value, extra data", {6, 1, 23, 7, 2, 0x12, 0x34, 8, 3, 0, 'a', 0},
       [](const udpsproto::TDevice& d) {
         EXPECT_EQ(d.tcp_setup_port(), 23);
         // The extra value reads high byte first, and the extra data keeps its zero bytes, so its
         // length is 3.
         EXPECT_EQ(d.extra_value(), 0x1234);
         EXPECT_EQ(d.extra_data(), std::string("\0a\0", 3));
       }},
      {"second MAC equal to the first", {9, 6, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0xFF},
       [](const udpsproto::TDevice& d) {
         EXPECT_EQ(d.alt_mac(), "0A:1B:2C:3D:4E:FF");
         EXPECT_EQ(d.alt_mac_differs(), 0);
       }},
      {"second MAC that differs", {9, 6, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0xFE},
       [](const udpsproto::TDevice& d) { EXPECT_EQ(d.alt_mac_differs(), 1); }},
      {"second MAC of another length is skipped", {9, 5, 1, 2, 3, 4, 5, 6, 1, 23},
       [](const udpsproto::TDevice& d) {
         // The 5-byte entry is skipped by its length, and the walk goes on to {6, 1, 23}.
         EXPECT_FALSE(d.has_alt_mac());
         EXPECT_EQ(d.tcp_setup_port(), 23);
       }},
      {"unknown entries are skipped", {0x42, 2, 0, 0, 6, 1, 23},
       [](const udpsproto::TDevice& d) { EXPECT_EQ(d.tcp_setup_port(), 23); }},
      {"the end marker ends the list", {6, 1, 23, 0xFF, 7, 1, 5},
       [](const udpsproto::TDevice& d) { EXPECT_FALSE(d.has_extra_value()); }},
      {"an entry running past the end ends the list", {6, 1, 23, 2, 10, 'a', 'b'},
       [](const udpsproto::TDevice& d) {
         // The name entry claims 10 bytes, but only 2 remain, so the setup port read before it is
         // kept and no name is set.
         EXPECT_EQ(d.tcp_setup_port(), 23);
         EXPECT_FALSE(d.has_name());
       }},
      {"a type byte alone at the end", {6, 1, 23, 2},
       [](const udpsproto::TDevice& d) { EXPECT_FALSE(d.has_name()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(relay::DecodeAnswer(Answer(0xFB, 0x00, c.extension)));
  }
}

TEST(DecodeAnswer, NoEntryStartsAtOrAfterOffset511) {
  // Filler entries carry the walk to offset 511, where a name entry would start.
  Bytes extension;
  // The extension starts right after the 48-byte base block.
  std::size_t offset = 48;
  while (offset + 2 + 255 <= 511) {
    extension.insert(extension.end(), {0x42, 255});
    extension.insert(extension.end(), 255, 0);
    offset += 257;
  }
  // 48 + 257 = 305 still fits, and 305 + 257 = 562 does not. The filler is 511 - 305 - 2 = 204
  // bytes, so the name entry starts at exactly 511.
  const std::size_t filler = 511 - offset - 2;
  extension.insert(extension.end(), {0x42, static_cast<std::uint8_t>(filler)});
  extension.insert(extension.end(), filler, 0);
  extension.insert(extension.end(), {2, 1, 'x'});
  EXPECT_FALSE(relay::DecodeAnswer(Answer(0xFB, 0, extension)).has_name());
}

bool CodeValid(const Bytes& request) {
  // Only the base block is covered by the code, so the extension is left out of the check.
  return vel::udps::answer_valid(std::span(request).first(48), vel::udps::default_search_key());
}

TEST(BuildSetup, UnchangedDeviceGivesBackTheAnswer) {
  const Bytes answer = Answer(0x3A, 0x15);
  udpsproto::TDevice device;
  device.set_mac("0A:1B:2C:3D:4E:FF");
  // A device carrying only its MAC changes nothing, so the answer comes back byte for byte, code
  // included.
  EXPECT_EQ(relay::BuildSetup(device, answer, vel::udps::default_search_key()), answer);
}

TEST(BuildSetup, PresentFieldsAreWritten) {
  const Bytes answer = Answer(0x3A, 0x15);
  udpsproto::TDevice device = relay::DecodeAnswer(answer);
  device.set_ip("192.168.7.9");
  device.set_mask("255.255.255.0");
  device.set_filter_ip("1.2.3.4");
  // An unparsable mask leaves bytes 18..21 as the answer had them, the four 255s expected below.
  device.set_filter_mask("10.0.0");  // does not parse
  device.set_gateway("192.168.7.1");
  device.set_port(4001);
  device.set_tea_enabled(0);
  device.set_nvt_enabled(1);
  device.set_tcp_setup_enabled(0);
  device.set_dhcp_enabled(0);
  device.set_load_defaults(1);
  // Bit 28 still shows DHCP as supported: the field is taken from the answer, not from the device
  // message.
  device.set_dhcp_supported(0);  // not the device's to be told
  const Bytes request = relay::BuildSetup(device, answer, vel::udps::default_search_key());
  ASSERT_EQ(request.size(), 48u);
  EXPECT_EQ(Bytes(request.begin() + 6, request.begin() + 22),
            (Bytes{192, 168, 7, 9, 255, 255, 255, 0, 1, 2, 3, 4, 255, 255, 255, 255}));
  EXPECT_EQ(Bytes(request.begin() + 24, request.begin() + 28), (Bytes{192, 168, 7, 1}));
  EXPECT_EQ(request[28], 0x2A);  // nvt, dhcp supported as reported, load defaults
  EXPECT_EQ(request[30], 0x0F);
  // 4001 is 0x0FA1, written high byte first.
  EXPECT_EQ(request[31], 0xA1);
  // Bytes the device sent come back as they were.
  EXPECT_EQ(Bytes(request.begin(), request.begin() + 6), Bytes(answer.begin(), answer.begin() + 6));
  EXPECT_EQ(request[22], answer[22]);
  EXPECT_EQ(request[23], answer[23]);
  EXPECT_EQ(request[29], answer[29]);
  EXPECT_EQ(Bytes(request.begin() + 32, request.begin() + 40), Bytes(answer.begin() + 32, answer.begin() + 40));
  // Fields changed, so the code must have been recomputed with the key.
  EXPECT_TRUE(CodeValid(request));
}

TEST(BuildSetup, ExtendedTypeCarriesItsEntries) {
  // The answer already carries a name "old". The tails below show that none of the answer's
  // entries come back, only those the device message sets.
  const Bytes answer = Answer(0xFB, 0, {2, 3, 'o', 'l', 'd', 0xFF});
  struct Case {
    const char* what;
    void (*change)(udpsproto::TDevice&);
    Bytes tail;
  };
  const Case cases[] = {
      {"nothing to add: the end marker alone", [](udpsproto::TDevice&) {}, {0xFF}},
      {"extra value low byte first", [](udpsproto::TDevice& d) { d.set_extra_value(0x1234); }, {7, 2, 0x34, 0x12, 0xFF}},
      {"name, extra data, extra value in this order",
       [](udpsproto::TDevice& d) {
         d.set_extra_value(1);
         d.set_extra_data("xy");
         d.set_name("new");
       },
       {2, 3, 'n', 'e', 'w', 8, 2, 'x', 'y', 7, 2, 1, 0, 0xFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    udpsproto::TDevice device;
    device.set_mac("0A:1B:2C:3D:4E:FF");
    c.change(device);
    const Bytes request = relay::BuildSetup(device, answer, vel::udps::default_search_key());
    EXPECT_TRUE(CodeValid(request));
    // Everything after the 48-byte base block is the entry list and its end marker.
    EXPECT_EQ(Bytes(request.begin() + 48, request.end()), c.tail);
  }
}

TEST(BuildSetup, NamesLongerThanAnEntryAreCut) {
  udpsproto::TDevice device;
  device.set_mac("0A:1B:2C:3D:4E:FF");
  device.set_name(std::string(300, 'n'));
  const Bytes request = relay::BuildSetup(device, Answer(0xFB, 0), vel::udps::default_search_key());
  // 48 base bytes, then the type and length bytes, 255 name bytes and the end marker: 306.
  ASSERT_EQ(request.size(), 48u + 2 + 255 + 1);
  // request[48] is the entry type, and request[49] its length, cut from 300 to 255.
  EXPECT_EQ(request[49], 255);
  EXPECT_EQ(request.back(), 0xFF);
}

TEST(BuildSetup, OtherTypesIgnoreTheName) {
  udpsproto::TDevice device;
  device.set_mac("0A:1B:2C:3D:4E:FF");
  device.set_name("ignored");
  // For a type 2 answer no entry list is written, not even the end marker.
  EXPECT_EQ(relay::BuildSetup(device, Answer(2 << 3, 0), vel::udps::default_search_key()).size(), 48u);
}

}  // namespace
