#pragma once
// What a found device offers, as the windows decide it.

#include <cstdint>

namespace velconfig {

// Whether configuration download and upload are offered for the low byte of a device-type code.
bool SupportsXmlConfig(uint8_t code);

}  // namespace velconfig
