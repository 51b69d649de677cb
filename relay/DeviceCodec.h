#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Udps.pb.h"
#include "veludps.h"

// Conversion between a stored device answer (raw datagram bytes) and the
// TDevice message that control clients see; pure functions over bytes.
namespace relay {

// "%02X:%02X:%02X:%02X:%02X:%02X" of the first six bytes.
std::string MacText(const std::uint8_t* bytes);

// Decodes a stored answer that passed the code check (at least 48 bytes).
// Only the fields the answer describes are set; the others stay absent.
udpsproto::TDevice DecodeAnswer(std::span<const std::uint8_t> answer);

// The reason a setup must not be sent when an address field present in
// `device` (ip, mask, gateway, filter_ip, filter_mask) is not a valid dotted
// address: it names the field. Nothing when all are valid.
std::optional<std::string> InvalidAddressField(const udpsproto::TDevice& device);

// Builds the setup request for `device` from its stored answer: the answer's
// first 48 bytes with the fields present in `device` written over them, the
// code of bytes 0-39 under `key`, and for type code 31 the extension list
// (name, extra data, extra value, end marker). Texts longer than one entry
// can carry (255 bytes) are cut.
std::vector<std::uint8_t> BuildSetup(const udpsproto::TDevice& device, std::span<const std::uint8_t> answer,
                                     const veludps_tea_key& key);

}  // namespace relay
