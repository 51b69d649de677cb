/*
 * Reads a device's search answer into a TDevice and writes a setup request back from one. The
 * answer begins with a fixed 48-byte block: MAC at 0, addresses at 6, 10, 14, 18 and 24, flags at
 * 28, version and type code at 22-23, port at 30-31. BuildSetup starts from that same block,
 * overwrites only the fields present in the device and then puts the code of bytes 0-39 at 40.
 * Answers of type code 31 carry type-length-value entries after the block, read by
 * DecodeExtensions; the capabilities of every other type code come from the vel::udps tables.
 */
#include "DeviceCodec.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "packet.h"

namespace relay {
namespace {

// Size of the fixed block; extension entries begin right after it.
constexpr std::size_t kBlock = 48;
constexpr std::size_t kExtensionLimit = 511;  // no entry starts at or after this offset
// Type byte that ends the extension list.
constexpr std::uint8_t kEndMarker = 0xFF;
// Type code whose answers carry the extension list instead of table capabilities.
constexpr unsigned kTypeCodeExtended = 31;

std::string AddressText(const std::uint8_t* bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

// Numbers of extension entries: one byte, or two bytes big-endian; any other
// length reads as 0.
int EntryNumber(std::span<const std::uint8_t> value) {
  if (value.size() == 1) return value[0];
  // Example: the bytes 0x23 0x84 read as 0x2384, which is 9092.
  if (value.size() == 2) return value[0] << 8 | value[1];
  return 0;
}

// Each entry is a type byte, a length byte and that many value bytes. The walk stops at the end
// marker, at an entry whose header or value runs past the answer, or once the offset reaches 511;
// unknown types are skipped by their length, and a later entry of a type overwrites an earlier
// one.
void DecodeExtensions(std::span<const std::uint8_t> answer, udpsproto::TDevice& device) {
  std::size_t offset = kBlock;
  const std::size_t end = answer.size();
  while (offset < std::min(end, kExtensionLimit)) {
    const std::uint8_t type = answer[offset];
    // The second test makes sure the length byte lies inside the answer before it is read.
    if (type == kEndMarker || offset + 2 > end) break;
    const std::size_t length = answer[offset + 1];
    if (offset + 2 + length > end) break;  // an entry running past the datagram ends the list
    const auto value = answer.subspan(offset + 2, length);
    const std::string text(value.begin(), value.end());
    switch (type) {
      case 1: {
        // An empty flags entry changes nothing.
        if (length == 0) break;
        const std::uint8_t bits = value[0];
        // Bits 0-6 of the first value byte; bit 7 and any further bytes are ignored.
        device.set_auth_required(bits & 1);
        device.set_web_supported(bits >> 1 & 1);
        device.set_defaults_supported(bits >> 2 & 1);
        device.set_nvt_supported(bits >> 3 & 1);
        device.set_tea_supported(bits >> 4 & 1);
        device.set_tcp_setup_supported(bits >> 5 & 1);
        device.set_ip_filter_supported(bits >> 6 & 1);
        break;
      }
      case 2:
        device.set_name(text);
        device.set_name_supported(1);
        break;
      case 3:
        device.set_type_name(text);
        break;
      case 4:
        device.set_type_code(EntryNumber(value));
        break;
      case 5:
        device.set_web_port(EntryNumber(value));
        // Only a one- or two-byte port marks the web page as present; any other length stores port
        // 0 and leaves that flag as it was.
        if (length == 1 || length == 2) device.set_web_supported(1);
        break;
      case 6:
        device.set_tcp_setup_port(EntryNumber(value));
        break;
      case 7:
        device.set_extra_value(EntryNumber(value));
        break;
      case 8:
        device.set_extra_data(text);
        break;
      case 9:
        // The alternate MAC counts only at six bytes and is compared as text with the MAC from
        // bytes 0-5.
        if (length == 6) {
          device.set_alt_mac(MacText(value.data()));
          device.set_alt_mac_differs(device.alt_mac() != device.mac());
        }
        break;
      default:
        break;
    }
    offset += length + 2;
  }
}

// Sets the capabilities from the type code for answers without an extension list; TCP setup is set
// unconditionally, on port 99.
void DecodeCapabilities(unsigned type_code, udpsproto::TDevice& device) {
  namespace udps = vel::udps;
  device.set_web_supported(udps::type_web(type_code));
  // Needs the port already decoded, which DecodeAnswer does before it calls this.
  if (device.web_supported()) device.set_web_port(device.port());
  device.set_defaults_supported(udps::type_defaults(type_code));
  device.set_ip_filter_supported(udps::type_ip_filter(type_code));
  device.set_nvt_supported(udps::type_nvt(type_code));
  device.set_tea_supported(udps::type_tea(type_code));
  device.set_tcp_setup_supported(1);
  device.set_tcp_setup_port(99);
  device.set_name_supported(udps::type_name(type_code));
}

// Writes a dotted-decimal address text; a text that does not parse writes
// 255.255.255.255.
void WriteAddress(const std::string& text, std::uint8_t* out) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) address.s_addr = INADDR_NONE;
  std::memcpy(out, &address, 4);
}

// Changes the bit only when the field is present, so an absent field keeps the bit of the stored
// answer.
void WriteFlag(bool present, int value, int bit, std::uint8_t& flags) {
  if (!present) return;
  if (value)
    flags |= 1u << bit;
  else
    flags &= ~(1u << bit);
}

void AppendEntry(std::vector<std::uint8_t>& out, std::uint8_t type, const std::string& value) {
  // A value is cut to 255 bytes, the most its length byte can state.
  const std::size_t length = std::min<std::size_t>(value.size(), 255);
  out.push_back(type);
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace

std::string MacText(const std::uint8_t* bytes) {
  // Seventeen characters plus the zero.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", bytes[0], bytes[1], bytes[2], bytes[3],
                bytes[4], bytes[5]);
  return text;
}

udpsproto::TDevice DecodeAnswer(std::span<const std::uint8_t> answer) {
  udpsproto::TDevice device;
  const std::uint8_t* a = answer.data();
  device.set_mac(MacText(a));
  // Starts at 0, so it stays 0 unless an entry of type 9 holds a different MAC.
  device.set_alt_mac_differs(0);
  device.set_ip(AddressText(a + 6));
  device.set_mask(AddressText(a + 10));
  device.set_filter_ip(AddressText(a + 14));
  device.set_filter_mask(AddressText(a + 18));
  device.set_gateway(AddressText(a + 24));
  device.set_port(a[30] << 8 | a[31]);
  const std::uint8_t flags = a[28];
  device.set_tea_enabled(flags & 1);
  device.set_nvt_enabled(flags >> 1 & 1);
  device.set_tcp_setup_enabled(flags >> 2 & 1);
  device.set_dhcp_supported(flags >> 3 & 1);
  device.set_dhcp_enabled(flags >> 4 & 1);
  // Byte 23 holds the major version in its low 3 bits and the type code in its high 5; byte 22
  // holds minor and patch. Example: 0xFA and 0x15 give type code 31 and firmware "2.1.5".
  device.set_version_major(a[23] & 7);
  device.set_version_minor(a[22] >> 4);
  device.set_version_patch(a[22] & 15);
  const unsigned type_code = a[23] >> 3;
  device.set_type_code(static_cast<int>(type_code));
  device.set_type_name(vel::udps::type_display_name(type_code));
  char firmware[16];
  std::snprintf(firmware, sizeof firmware, "%d.%d.%d", device.version_major(), device.version_minor(),
                device.version_patch());
  device.set_firmware(firmware);
  // Type code 31 takes its name and capabilities from the extension list, every other code from
  // the type tables.
  if (type_code == kTypeCodeExtended)
    DecodeExtensions(answer, device);
  else
    DecodeCapabilities(type_code, device);
  return device;
}

// Fields are checked in the listed order and only the first bad one is named; absent fields are
// not checked.
std::optional<std::string> InvalidAddressField(const udpsproto::TDevice& device) {
  struct Field {
    const char* name;
    bool present;
    const std::string& text;
  };
  const Field fields[] = {{"ip", device.has_ip(), device.ip()},
                          {"mask", device.has_mask(), device.mask()},
                          {"gateway", device.has_gateway(), device.gateway()},
                          {"filter_ip", device.has_filter_ip(), device.filter_ip()},
                          {"filter_mask", device.has_filter_mask(), device.filter_mask()}};
  for (const auto& field : fields) {
    in_addr address{};
    // Strict: four decimal numbers 0-255 without leading zeros, nothing more.
    if (field.present && inet_pton(AF_INET, field.text.c_str(), &address) != 1)
      return std::string("Invalid address in field ") + field.name;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> BuildSetup(const udpsproto::TDevice& device, std::span<const std::uint8_t> answer,
                                     const veludps_tea_key& key) {
  // Reads the first 48 bytes of the answer, so it must hold at least that many; bytes no field
  // overwrites, such as the version and type code at 22-23, are kept.
  std::vector<std::uint8_t> request(answer.begin(), answer.begin() + kBlock);
  std::uint8_t* r = request.data();
  if (device.has_ip()) WriteAddress(device.ip(), r + 6);
  if (device.has_mask()) WriteAddress(device.mask(), r + 10);
  if (device.has_filter_ip()) WriteAddress(device.filter_ip(), r + 14);
  if (device.has_filter_mask()) WriteAddress(device.filter_mask(), r + 18);
  if (device.has_gateway()) WriteAddress(device.gateway(), r + 24);
  if (device.has_port()) {
    r[30] = static_cast<std::uint8_t>(device.port() >> 8);
    r[31] = static_cast<std::uint8_t>(device.port());
  }
  WriteFlag(device.has_tea_enabled(), device.tea_enabled(), 0, r[28]);
  WriteFlag(device.has_nvt_enabled(), device.nvt_enabled(), 1, r[28]);
  WriteFlag(device.has_tcp_setup_enabled(), device.tcp_setup_enabled(), 2, r[28]);
  // Bit 3 (DHCP supported) is left as the answer had it.
  WriteFlag(device.has_dhcp_enabled(), device.dhcp_enabled(), 4, r[28]);
  // Bit 5 is only ever set here; a false or absent load_defaults leaves the answer's bit.
  if (device.has_load_defaults() && device.load_defaults()) r[28] |= 1u << 5;

  // Computed after every field is written, so the code covers the final bytes 0-39.
  const auto code = vel::udps::auth_code(std::span<const std::uint8_t, 40>(r, 40), key);
  std::copy(code.begin(), code.end(), r + 40);

  // The type code is read from the copied answer, not from device.type_code().
  if (r[23] >> 3 == kTypeCodeExtended) {
    if (device.has_name()) AppendEntry(request, 2, device.name());
    if (device.has_extra_data()) AppendEntry(request, 8, device.extra_data());
    if (device.has_extra_value()) {
      // Sent as type 7, length 2, low byte first; only the low 16 bits of the value are kept.
      const auto value = static_cast<std::uint16_t>(device.extra_value());
      request.insert(request.end(),
                     {7, 2, static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)});
    }
    // The end marker closes the list even when no entry was added.
    request.push_back(kEndMarker);
  }
  return request;
}

}  // namespace relay
