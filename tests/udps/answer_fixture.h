// Builds device answers byte by byte for the packet tests.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "packet.h"

namespace fixture {

// A base block with a distinctive value in every field, coded under key,
// followed by extension bytes.
inline std::vector<uint8_t> answer(uint8_t type_byte, uint8_t version_byte,
                                   std::initializer_list<uint8_t> extension = {},
                                   const veludps_tea_key& key = vel::udps::default_search_key()) {
  // clang-format off
  std::vector<uint8_t> d = {
      0x00, 0x1A, 0x0A, 0xB0, 0xFF, 0x01,  // MAC
      192,  168,  0,    255,                // IP
      255,  255,  255,  0,                  // mask
      10,   0,    0,    1,                  // filter address
      255,  0,    0,    0,                  // filter mask
      version_byte, type_byte,
      192,  168,  0,    1,                  // gateway
      0x9D,                                 // flags: bits 0, 2, 3, 4 and 7
      0x42,                                 // reserved
      0x1F, 0x90,                           // port 8080
      1,    2,    3,    4,    5,    6,    7,    8,  // device block
  };
  // clang-format on
  const auto code = vel::udps::auth_code(std::span<const uint8_t, 40>(d.data(), 40), key);
  d.insert(d.end(), code.begin(), code.end());
  d.insert(d.end(), extension);
  return d;
}

inline veludps_module decode(const std::vector<uint8_t>& datagram) {
  veludps_module m;
  std::array<uint8_t, 6> raw_mac;
  vel::udps::decode_answer(datagram, m, raw_mac);
  return m;
}

}  // namespace fixture
