// A device's answer to a search: the base block, coded with the search key,
// and for type code 31 the extension list.
#pragma once

#include <cstdint>
#include <vector>

#include "fleet.h"

namespace devsim {

std::vector<uint8_t> encode_answer(const Device& device, const veludps_tea_key& search_key);

// The base block of a device as it is now, without its code (bytes 40-47 zero).
std::vector<uint8_t> base_block(const Device& device);

}  // namespace devsim
