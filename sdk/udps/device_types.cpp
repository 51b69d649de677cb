/*
 * Answers device-type queries from fixed tables: a name array indexed by type code and 32-bit
 * capability masks built at compile time, one bit per code. Each capability query tests its code's
 * bit in one mask, and several queries share the same mask. Codes of 32 and above have no bit and
 * answer false, except type_tcp_setup, which is true for every code.
 */
#include "device_types.h"

#include <array>
#include <cstdint>
#include <initializer_list>

namespace vel::udps {
namespace {

constexpr std::array<const char*, 27> kNames{
    "Unspecified device",
    "Development version",
    "SM-110 Sensor Monitor",
    "SM-120 Sensor Monitor",
    "TH-200 Thermo-Hygro Monitor",
    "DIO-8 Digital I/O Controller",
    "SM-130 Sensor Monitor",
    "SG-1 Serial Gateway RS-232",
    "DIO-16 Digital I/O Controller",
    "SG-2 Serial Gateway RS-485",
    "TH-210 Thermo-Hygro Monitor",
    "PM-300 Power Monitor",
    "RC-4 Relay Controller",
    "SM-200 Sensor Monitor",
    "SM-210 Sensor Monitor",
    "EM-400 Environment Monitor",
    "EM-410 Environment Monitor",
    "DIO-32 Digital I/O Controller",
    "SG-4 Quad Serial Gateway",
    "SG-1i Industrial Serial Gateway",
    "AIO-8 Analog I/O Controller",
    "TH-220 Thermo-Hygro Monitor",
    "EM-420 Environment Monitor",
    "PM-310 Power Monitor",
    "DIO-8P PoE I/O Controller",
    "SM-300 Sensor Monitor",
    "EM-500 Environment Monitor",
};

// One bit per type code 0-31.
constexpr uint32_t bits(std::initializer_list<unsigned> codes) {
  uint32_t set = 0;
  // Example: bits({2, 8}) sets 1<<2 and 1<<8, giving 0x104; codes must be below 32, the width of
  // the mask.
  for (unsigned c : codes) set |= 1u << c;
  return set;
}
constexpr uint32_t range(unsigned first, unsigned last) {
  uint32_t set = 0;
  // Both ends are included: range(2, 6) sets codes 2, 3, 4, 5 and 6.
  for (unsigned c = first; c <= last; ++c) set |= 1u << c;
  return set;
}

constexpr uint32_t kWeb = range(2, 6) | bits({8}) | range(10, 17) | range(20, 26);
constexpr uint32_t kDefaults = bits({2}) | range(13, 17) | bits({20}) | range(22, 26);
constexpr uint32_t kSerial = bits({0, 7, 9, 18, 19});  // NVT, TEA and IP filter alike
constexpr uint32_t kName = range(2, 4) | bits({6}) | range(10, 17) | range(21, 26);

// The code < 32 test comes first, so the shift never reaches the mask's width; type_web(40) is
// false.
bool in(uint32_t set, unsigned code) { return code < 32 && (set >> code & 1u) != 0; }

}  // namespace

const char* type_display_name(unsigned type_code) {
  return type_code < kNames.size() ? kNames[type_code] : "Reserved for future devices";
}

bool type_web(unsigned type_code) { return in(kWeb, type_code); }
bool type_defaults(unsigned type_code) { return in(kDefaults, type_code); }
bool type_nvt(unsigned type_code) { return in(kSerial, type_code); }
bool type_tea(unsigned type_code) { return in(kSerial, type_code); }
bool type_tcp_setup(unsigned) { return true; }
bool type_name(unsigned type_code) { return in(kName, type_code); }
bool type_ip_filter(unsigned type_code) { return in(kSerial, type_code); }
bool type_http_name(unsigned type_code) { return in(kName, type_code); }

}  // namespace vel::udps
