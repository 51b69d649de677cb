/*
 * Builds the bytes a simulated device sends back to a search. base_block lays the device's
 * settings and fixed bytes into a zeroed block of kBlockSize bytes at fixed offsets, with
 * multi-byte numbers big-endian. encode_answer then writes the auth code of the first 40 bytes,
 * under the search key, from byte 40 onward. Extended devices also get type-length-value entries
 * appended, one per present Extension field, closed by 0xFF.
 */
#include "answer.h"

#include <algorithm>
#include <span>

#include "packet.h"

namespace devsim {
namespace {

// Writes value big-endian into four bytes starting at `at`, so 0xC0A80001 becomes C0 A8 00 01. out
// must already hold those bytes.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

void entry(std::vector<uint8_t>& out, uint8_t type, std::span<const uint8_t> value) {
  out.push_back(type);
  out.push_back(uint8_t(value.size()));
  out.insert(out.end(), value.begin(), value.end());
}

void text_entry(std::vector<uint8_t>& out, uint8_t type, const std::string& text) {
  // One length byte: longer texts are cut to 255 bytes.
  auto size = std::min<size_t>(text.size(), 255);
  entry(out, type, {reinterpret_cast<const uint8_t*>(text.data()), size});
}

// Numbers of one byte when they fit, else two bytes big-endian.
void number_entry(std::vector<uint8_t>& out, uint8_t type, uint16_t value) {
  // For example 80 is sent as the single byte 0x50, and 8080 as the two bytes 0x1F 0x90.
  if (value <= 0xFF) {
    uint8_t one = uint8_t(value);
    entry(out, type, {&one, 1});
  } else {
    uint8_t two[2] = {uint8_t(value >> 8), uint8_t(value)};
    entry(out, type, two);
  }
}

}  // namespace

std::vector<uint8_t> base_block(const Device& d) {
  const Settings& s = d.settings;
  std::vector<uint8_t> block(vel::udps::kBlockSize, 0);
  std::copy(d.mac.begin(), d.mac.end(), block.begin());
  put32(block, 6, s.ip);
  put32(block, 10, s.mask);
  put32(block, 14, s.filter_ip);
  put32(block, 18, s.filter_mask);
  block[22] = d.version_byte;
  block[23] = d.type_byte;
  put32(block, 24, s.gateway);
  block[28] = s.flags;
  block[29] = d.reserved_byte;
  block[30] = uint8_t(s.port >> 8);
  block[31] = uint8_t(s.port);
  std::copy(d.device_block.begin(), d.device_block.end(), block.begin() + 32);
  return block;
}

std::vector<uint8_t> encode_answer(const Device& d, const veludps_tea_key& search_key) {
  std::vector<uint8_t> out = base_block(d);
  // Only bytes 0-39 are coded, and the code is then copied in at offset 40.
  auto code = vel::udps::auth_code(std::span<const uint8_t, 40>(out.data(), 40), search_key);
  std::copy(code.begin(), code.end(), out.begin() + 40);
  if (!d.extended()) return out;

  const Extension& e = d.extension;
  if (e.capabilities) entry(out, 1, std::span<const uint8_t>(&*e.capabilities, 1));
  if (e.name_entry) text_entry(out, 2, d.settings.name);
  if (e.type_name) text_entry(out, 3, *e.type_name);
  if (e.type_code) number_entry(out, 4, *e.type_code);
  if (e.web_port) number_entry(out, 5, *e.web_port);
  if (e.tcp_setup_port) number_entry(out, 6, *e.tcp_setup_port);
  if (e.extra_value) number_entry(out, 7, *e.extra_value);
  if (e.extra_data) entry(out, 8, *e.extra_data);
  if (e.alt_mac) entry(out, 9, *e.alt_mac);
  out.push_back(0xFF);
  return out;
}

}  // namespace devsim
