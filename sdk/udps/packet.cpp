/*
 * Builds and parses the device protocol's datagrams. search_request is the fixed broadcast block.
 * Answers pass answer_valid (authentication code) before decode_answer fills a veludps_module,
 * reading TLV extensions only for the extended type. For a setup, setup_source merges the pending
 * values into the found record, and build_setup_request serialises it with a fresh code.
 * wrap_proxy adds the relay header with a CRC-16, which classify_proxy_datagram checks on the
 * relay side.
 */
#include "packet.h"

#include <arpa/inet.h>

#include <algorithm>
#include <boost/crc.hpp>
#include <cstdio>
#include <cstring>

#include "text.h"

namespace vel::udps {
namespace {

constexpr uint8_t kNameEntry = 2;
constexpr uint8_t kEndMarker = 0xFF;
constexpr unsigned kExtendedType = 31;

uint32_t read_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | p[2] << 8 | p[3];
}

void write_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Copies bytes into a text field cleared first, cut so that it stays terminated.
template <size_t N>
void set_text(char (&field)[N], std::span<const uint8_t> bytes) {
  // Clearing first means a shorter value leaves no bytes of the previous text behind.
  std::memset(field, 0, N);
  std::memcpy(field, bytes.data(), std::min(bytes.size(), N - 1));
}

template <size_t N>
void format_address(char (&field)[N], const uint8_t* p) {
  std::snprintf(field, N, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
}

void format_mac(char (&field)[18], const uint8_t* p) {
  copy_text(field, mac_text(std::span<const uint8_t, 6>(p, 6)));
}

// Four bytes in network order of a dotted decimal text; 0xFFFFFFFF when the
// text is not a valid address. The field need not be terminated.
template <size_t N>
bool read_address(const char (&field)[N], in_addr& address) {
  // One byte longer than the field, so a field filled to its end is still terminated for
  // inet_pton.
  char text[N + 1] = {};
  std::memcpy(text, field, N);
  return inet_pton(AF_INET, text, &address) == 1;
}

template <size_t N>
void parse_address(uint8_t* out, const char (&field)[N]) {
  in_addr address{};
  if (read_address(field, address)) {
    std::memcpy(out, &address, 4);
  } else {
    // An address that does not parse becomes four 0xFF bytes in the request.
    std::memset(out, 0xFF, 4);
  }
}

template <size_t N>
bool valid_address(const char (&field)[N]) {
  in_addr address{};
  return read_address(field, address);
}

// Numbers of extension entries: one byte, a big-endian 16-bit value, else 0.
uint16_t entry_number(std::span<const uint8_t> value) {
  // Example: {0x1F, 0x90} gives 8080; an empty or three-byte value gives 0.
  if (value.size() == 1) return value[0];
  if (value.size() == 2) return uint16_t(value[0] << 8 | value[1]);
  return 0;
}

// Entry 1 is a capability bit set: bit 0 auth, bit 1 web, bit 2 defaults, bit 3 NVT, bit 4 TEA,
// bit 5 TCP setup, bit 6 IP filter. Unknown types are ignored.
void apply_entry(uint8_t type, std::span<const uint8_t> value, veludps_module& out) {
  switch (type) {
    case 1:
      if (value.empty()) return;
      out.auth_required = value[0] & 1;
      out.web_supported = value[0] >> 1 & 1;
      out.defaults_supported = value[0] >> 2 & 1;
      out.nvt_supported = value[0] >> 3 & 1;
      out.tea_supported = value[0] >> 4 & 1;
      out.tcp_setup_supported = value[0] >> 5 & 1;
      out.ip_filter_supported = value[0] >> 6 & 1;
      return;
    case 2:
      set_text(out.name, value);
      out.name_supported = 1;
      return;
    case 3:
      set_text(out.type_name, value);
      return;
    case 4:
      out.type_code = entry_number(value);
      return;
    case 5:
      out.web_port = entry_number(value);
      return;
    case 6:
      out.tcp_setup_port = entry_number(value);
      return;
    case 7:
      out.extra_value = entry_number(value);
      return;
    case 8:
      std::memset(out.extra_data, 0, sizeof out.extra_data);
      std::memcpy(out.extra_data, value.data(), std::min(value.size(), sizeof out.extra_data));
      return;
    case 9:
      // Only an exactly six-byte value counts. The comparison works because decode_answer formats
      // the primary MAC before the extensions are read.
      if (value.size() != 6) return;
      format_mac(out.alt_mac, value.data());
      out.alt_mac_differs = std::strcmp(out.alt_mac, out.mac) != 0;
      return;
    default:
      return;
  }
}

// Entries are type byte, length byte, value. Reading stops at 0xFF or at an entry that would run
// past the end. Example: {2, 3, 'a', 'b', 'c', 0xFF} sets the name to "abc".
void decode_extensions(std::span<const uint8_t> list, veludps_module& out) {
  size_t at = 0;
  while (at < list.size() && list[at] != kEndMarker) {
    if (at + 2 > list.size()) return;
    const size_t length = list[at + 1];
    if (at + 2 + length > list.size()) return;
    apply_entry(list[at], list.subspan(at + 2, length), out);
    at += 2 + length;
  }
}

// Used for types without extensions: capabilities come from per-type tables. A web-capable
// device's web port is its reported port, and the TCP setup port is fixed at 99.
void apply_type_table(veludps_module& out) {
  const unsigned code = out.type_code;
  out.web_supported = type_web(code);
  if (out.web_supported) out.web_port = out.port;
  out.defaults_supported = type_defaults(code);
  out.nvt_supported = type_nvt(code);
  out.tea_supported = type_tea(code);
  out.tcp_setup_supported = type_tcp_setup(code);
  if (out.tcp_setup_supported) out.tcp_setup_port = 99;
  out.name_supported = type_name(code);
  out.ip_filter_supported = type_ip_filter(code);
  out.extra_value = 0;
}

}  // namespace

std::string mac_text(std::span<const uint8_t, 6> b) {
  char text[18];
  // Upper-case hex pairs joined by colons: 17 characters plus the terminator.
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4], b[5]);
  return text;
}

std::array<uint8_t, kBlockSize> search_request() {
  static constexpr char kPlaceholders[] = "IIIIMMMMFFFFWWWWUC12345678(c)Kestrelmoor01";
  // Ties the placeholder text plus six leading 0xFF bytes to exactly one block.
  static_assert(sizeof kPlaceholders - 1 + 6 == kBlockSize);
  std::array<uint8_t, kBlockSize> block;
  std::fill_n(block.begin(), 6, 0xFF);
  std::copy_n(kPlaceholders, kBlockSize - 6, block.begin() + 6);
  return block;
}

uint16_t crc16_xmodem(std::span<const uint8_t> bytes) {
  // Polynomial 0x1021, initial value 0, no reflection and no final XOR.
  boost::crc_optimal<16, 0x1021, 0, 0, false, false> crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

void tea_encrypt(uint32_t& l, uint32_t& r, const veludps_tea_key& key) {
  uint32_t sum = 0;
  // 32 cycles; sum grows by the key's own delta each cycle, and both halves are updated in place.
  for (int cycle = 0; cycle < 32; ++cycle) {
    sum += key.delta;
    l += ((r << 4) + key.k0) ^ (r + sum) ^ ((r >> 5) + key.k1);
    r += ((l << 4) + key.k2) ^ (l + sum) ^ ((l >> 5) + key.k3);
  }
}

// Chains the block in 8-byte steps from a zero state: each step XORs the next eight bytes (read
// big-endian) into l and r, then encrypts. The final state, written big-endian, is the code.
std::array<uint8_t, 8> auth_code(std::span<const uint8_t, kCodedSize> block, const veludps_tea_key& key) {
  uint32_t l = 0, r = 0;
  for (size_t at = 0; at < kCodedSize; at += 8) {
    l ^= read_be32(&block[at]);
    r ^= read_be32(&block[at + 4]);
    tea_encrypt(l, r, key);
  }
  std::array<uint8_t, 8> code;
  write_be32(&code[0], l);
  write_be32(&code[4], r);
  return code;
}

veludps_tea_key default_search_key() { return {0x56454C4F, 0x2D534554, 0x55502D4B, 0x45593031, kTeaDelta}; }

bool answer_valid(std::span<const uint8_t> datagram, const veludps_tea_key& key) {
  // The eight bytes after the coded part must equal the code computed over it with the given key.
  if (datagram.size() < kBlockSize) return false;
  const auto code = auth_code(datagram.first<kCodedSize>(), key);
  return std::equal(code.begin(), code.end(), datagram.begin() + kCodedSize);
}

void decode_answer(std::span<const uint8_t> datagram, veludps_module& out, std::array<uint8_t, 6>& raw_mac) {
  out = {};
  raw_mac = {};
  // A datagram shorter than one block leaves out and raw_mac all zero.
  if (datagram.size() < kBlockSize) return;
  const uint8_t* b = datagram.data();
  format_mac(out.mac, b);
  format_address(out.ip, b + 6);
  format_address(out.mask, b + 10);
  format_address(out.filter_ip, b + 14);
  format_address(out.filter_mask, b + 18);
  format_address(out.gateway, b + 24);
  out.flags_byte = b[28];
  out.reserved_byte = b[29];
  out.version_byte = b[22];
  out.type_byte = b[23];
  std::memcpy(out.device_block, b + 32, 8);
  std::memcpy(out.auth_code, b + 40, 8);
  std::copy_n(b, 6, raw_mac.begin());

  // Flag byte bits: 0 TEA, 1 NVT, 2 TCP setup, 3 DHCP supported, 4 DHCP enabled, 5 load defaults.
  out.tea_enabled = b[28] & 1;
  out.nvt_enabled = b[28] >> 1 & 1;
  out.tcp_setup_enabled = b[28] >> 2 & 1;
  out.dhcp_supported = b[28] >> 3 & 1;
  out.dhcp_enabled = b[28] >> 4 & 1;
  out.load_defaults = b[28] >> 5 & 1;
  // Example: b[23] = 0x2B gives type 5 and major 3; b[22] = 0x12 gives minor 1 and patch 2, so
  // firmware reads "3.1.2".
  out.version_major = b[23] & 7;
  out.version_minor = b[22] >> 4;
  out.version_patch = b[22] & 15;
  out.type_code = b[23] >> 3;
  std::strcpy(out.type_name, type_display_name(out.type_code));
  std::snprintf(out.firmware, sizeof out.firmware, "%i.%i.%i", out.version_major, out.version_minor,
                out.version_patch);
  // Big-endian: b[30] = 0x1F and b[31] = 0x90 give port 8080.
  out.port = uint16_t(b[30] << 8 | b[31]);

  // Only the extended type reads entries after the block; any other type takes its capabilities
  // from the tables, overwriting nothing that came from the wire.
  if (out.type_code == kExtendedType) {
    decode_extensions(datagram.subspan(kBlockSize), out);
  } else {
    apply_type_table(out);
  }
}

std::vector<uint8_t> wrap_proxy(uint8_t kind, std::string_view client_name,
                                std::span<const uint8_t> request) {
  std::vector<uint8_t> datagram(kProxyHeaderSize + request.size(), 0);
  datagram[0] = kind;
  // The client name is cut to kClientNameSize - 1 bytes. The zero fill keeps it terminated.
  std::copy_n(client_name.begin(), std::min(client_name.size(), kClientNameSize - 1), datagram.begin() + 1);
  const uint16_t crc = crc16_xmodem(request);
  // The CRC covers only the wrapped request and is stored low byte first, as
  // classify_proxy_datagram reads it back.
  datagram[17] = uint8_t(crc);
  datagram[18] = uint8_t(crc >> 8);
  std::copy(request.begin(), request.end(), datagram.begin() + kProxyHeaderSize);
  return datagram;
}

// Bits 3, 6 and 7 of the reported byte are kept, the rest come from the pending setup. Example:
// reported 0xFF with pending TEA and DHCP on gives 0xC8 | 0x01 | 0x10 = 0xD9.
uint32_t setup_flags_byte(uint32_t reported, const veludps_module& pending) {
  return (reported & 0xC8) | (pending.tea_enabled & 1u) | (pending.nvt_enabled & 1u) << 1 |
         (pending.tcp_setup_enabled & 1u) << 2 | (pending.dhcp_enabled & 1u) << 4 |
         (pending.load_defaults & 1u) << 5;
}

// Starts from the found record, so the MAC, type, version and device block stay as the device
// reported them. Only the editable fields are taken from the pending setup.
veludps_module setup_source(const veludps_module& pending, const veludps_module& found) {
  veludps_module source = found;
  std::memcpy(source.ip, pending.ip, sizeof source.ip);
  std::memcpy(source.mask, pending.mask, sizeof source.mask);
  std::memcpy(source.filter_ip, pending.filter_ip, sizeof source.filter_ip);
  std::memcpy(source.filter_mask, pending.filter_mask, sizeof source.filter_mask);
  std::memcpy(source.gateway, pending.gateway, sizeof source.gateway);
  std::memcpy(source.name, pending.name, sizeof source.name);
  source.port = pending.port;
  source.tea_enabled = pending.tea_enabled;
  source.nvt_enabled = pending.nvt_enabled;
  source.tcp_setup_enabled = pending.tcp_setup_enabled;
  source.dhcp_enabled = pending.dhcp_enabled;
  source.load_defaults = pending.load_defaults;
  source.flags_byte = setup_flags_byte(found.flags_byte, pending);
  return source;
}

// Names the first invalid field in the order ip, mask, filter_ip, filter_mask, gateway; an empty
// view means all parse.
std::string_view invalid_address_field(const veludps_module& setup) {
  if (!valid_address(setup.ip)) return "ip";
  if (!valid_address(setup.mask)) return "mask";
  if (!valid_address(setup.filter_ip)) return "filter_ip";
  if (!valid_address(setup.filter_mask)) return "filter_mask";
  if (!valid_address(setup.gateway)) return "gateway";
  return {};
}

std::vector<uint8_t> build_setup_request(const veludps_module& device, std::span<const uint8_t, 6> raw_mac,
                                         const veludps_tea_key& key) {
  // The block mirrors decode_answer's layout, so a decoded record re-encodes to the same
  // positions.
  std::vector<uint8_t> request(kBlockSize, 0);
  uint8_t* b = request.data();
  std::copy(raw_mac.begin(), raw_mac.end(), b);
  parse_address(b + 6, device.ip);
  parse_address(b + 10, device.mask);
  parse_address(b + 14, device.filter_ip);
  parse_address(b + 18, device.filter_mask);
  b[22] = device.version_byte;
  b[23] = device.type_byte;
  parse_address(b + 24, device.gateway);
  b[28] = uint8_t(device.flags_byte);
  b[29] = uint8_t(device.reserved_byte);
  b[30] = uint8_t(device.port >> 8);
  b[31] = uint8_t(device.port);
  std::memcpy(b + 32, device.device_block, 8);
  const auto code = auth_code(std::span<const uint8_t, kBlockSize>(request).first<kCodedSize>(), key);
  std::copy(code.begin(), code.end(), b + kCodedSize);

  // The extended type appends a single name entry, at most kMaxSetupName bytes, followed by the
  // end marker. The authentication code above does not cover it.
  if (device.type_byte >> 3 == kExtendedType) {
    const size_t n = strnlen(device.name, kMaxSetupName);
    request.push_back(kNameEntry);
    request.push_back(uint8_t(n));
    request.insert(request.end(), device.name, device.name + n);
    request.push_back(kEndMarker);
  }
  return request;
}

// Accepts a datagram only if its CRC matches. A search must be exactly kProxySearchSize long with
// the exact search block. A setup may be any length from that minimum. The client name runs to its
// first zero, or fills the whole field.
ProxyDatagram classify_proxy_datagram(std::span<const uint8_t> datagram) {
  if (datagram.size() < kProxySearchSize) return {};
  const auto name = datagram.subspan(1, kClientNameSize);
  const auto request = datagram.subspan(kProxyHeaderSize);
  const uint16_t crc = uint16_t(datagram[17] | datagram[18] << 8);
  if (crc != crc16_xmodem(request)) return {};

  ProxyKind kind = ProxyKind::Neither;
  if (datagram[0] == kProxySearch && datagram.size() == kProxySearchSize) {
    const auto search = search_request();
    if (std::equal(search.begin(), search.end(), request.begin())) kind = ProxyKind::Search;
  } else if (datagram[0] == kProxySetup) {
    kind = ProxyKind::Setup;
  }
  if (kind == ProxyKind::Neither) return {};
  const auto name_end = std::find(name.begin(), name.end(), 0);
  return {kind, std::string_view(reinterpret_cast<const char*>(name.data()), size_t(name_end - name.begin())),
          request};
}

}  // namespace vel::udps
