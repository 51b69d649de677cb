// What a device does with a datagram that is not a search: a setup request
// whose code verifies is applied to the device whose MAC it carries.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fleet.h"

namespace devsim {

enum class SetupVerdict {
  Applied,
  NotForUs,     // shorter than a base block, or no device has its MAC
  BadCode,      // the code does not verify under the device's key
  BadAddress,   // 0.0.0.0 or 255.255.255.255 as the new address
};

struct SetupOutcome {
  SetupVerdict verdict = SetupVerdict::NotForUs;
  Device* device = nullptr;  // the device addressed (all verdicts but NotForUs)
  bool moved = false;        // its address or a served port changed
  bool defaults = false;     // it restored its defaults
};

// Applies a setup request to the first device whose MAC and key match.
// A set bit 5 of the flags byte restores the device's defaults instead of
// taking the request's values. A type-31 device takes its name from the
// request's name entry.
SetupOutcome apply_setup(std::span<const uint8_t> request, std::vector<Device>& fleet,
                         const veludps_tea_key& search_key);

const char* verdict_name(SetupVerdict verdict);

}  // namespace devsim
