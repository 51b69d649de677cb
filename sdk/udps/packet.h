// The UDP setup packets: search request, device answers, setup requests, the
// proxy header and the TEA authentication code. Pure functions over bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device_types.h"
#include "veludps.h"

namespace vel::udps {

constexpr uint16_t kPort = 9999;
constexpr size_t kBlockSize = 48;        // the base block
constexpr size_t kCodedSize = 40;        // bytes covered by the authentication code
constexpr size_t kProxyHeaderSize = 19;  // kind, client name, CRC
constexpr size_t kClientNameSize = 16;
constexpr size_t kMaxDatagram = 512;
constexpr size_t kProxySearchSize = kProxyHeaderSize + kBlockSize;  // 67
constexpr size_t kMaxSetupName = 99;
constexpr uint32_t kTeaDelta = 0x9E3779B9;
constexpr uint8_t kProxySearch = 1;
constexpr uint8_t kProxySetup = 2;

// Six MAC bytes as six upper-case hexadecimal pairs joined by colons
// ("00:1A:2B:3C:4D:5E"), the one form of every MAC text of the suite.
std::string mac_text(std::span<const uint8_t, 6> bytes);

// The fixed 48-byte search request.
std::array<uint8_t, kBlockSize> search_request();

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
uint16_t crc16_xmodem(std::span<const uint8_t> bytes);

// One TEA encryption (32 cycles) of the state words l, r in place.
void tea_encrypt(uint32_t& l, uint32_t& r, const veludps_tea_key& key);

// TEA CBC-MAC over the five 8-byte blocks of bytes 0-39, as 8 big-endian bytes.
std::array<uint8_t, 8> auth_code(std::span<const uint8_t, kCodedSize> block, const veludps_tea_key& key);

// The built-in search key every device and relay of an installation shares.
veludps_tea_key default_search_key();

// A device answer is accepted when it holds at least 48 bytes and bytes 40-47
// carry the code of bytes 0-39 under key.
bool answer_valid(std::span<const uint8_t> datagram, const veludps_tea_key& key);

// Decodes an accepted answer into out (cleared first) and its six raw MAC
// bytes. Never fails: an extension entry that runs past the datagram ends the
// list; a datagram shorter than the base block leaves out cleared.
void decode_answer(std::span<const uint8_t> datagram, veludps_module& out, std::array<uint8_t, 6>& raw_mac);

// kind (kProxySearch or kProxySetup), the client name cut to 15 characters
// and zero-padded, the CRC of request low byte first, then request.
std::vector<uint8_t> wrap_proxy(uint8_t kind, std::string_view client_name, std::span<const uint8_t> request);

// The flags byte a setup sends: bits 0, 1, 2, 4, 5 from the pending switches,
// bit 3 (DHCP supported) and bits 6-7 as the device reported them.
uint32_t setup_flags_byte(uint32_t reported, const veludps_module& pending);

// The record a setup request is built from: the device's record as found by
// the search, with the caller's addresses, port, switches and name.
veludps_module setup_source(const veludps_module& pending, const veludps_module& found);

// The name of the first address field of a setup ("ip", "mask", "filter_ip",
// "filter_mask", "gateway") whose text is not a dotted decimal IPv4 address,
// or an empty view when all are valid. Such a setup must not be sent: the
// request would carry 255.255.255.255 and re-address the device to it.
std::string_view invalid_address_field(const veludps_module& setup);

// The setup request for device (all fields as they are to be sent, see
// setup_source): base block coded under key, and for type code 31 the name
// entry (at most 99 bytes) and the end marker.
std::vector<uint8_t> build_setup_request(const veludps_module& device, std::span<const uint8_t, 6> raw_mac,
                                         const veludps_tea_key& key);

// What a relay makes of a datagram from a client.
enum class ProxyKind { Neither, Search, Setup };
struct ProxyDatagram {
  ProxyKind kind = ProxyKind::Neither;
  std::string_view client_name;      // up to its first zero, at most 16 bytes
  std::span<const uint8_t> request;  // the bytes after the header
};

// A search is kind 1, exactly 67 bytes, the search request after the header;
// a setup is kind 2 and at least 67 bytes; both with a matching CRC.
ProxyDatagram classify_proxy_datagram(std::span<const uint8_t> datagram);

}  // namespace vel::udps
