/*
 * Handles a datagram that is not a search. apply_setup matches the MAC in its first six bytes,
 * then checks the code that follows the first 40 bytes against the device's login key or the
 * installation's search key. A verified request either restores the defaults or copies the
 * addresses, port and switch flags, and for type-31 devices a name. The outcome tells the caller
 * which device was addressed and whether its served sockets must move.
 */
#include "setup_request.h"

#include <algorithm>

#include "packet.h"

namespace devsim {
namespace {

uint32_t get32(std::span<const uint8_t> b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

bool code_matches(std::span<const uint8_t> request, const veludps_tea_key& key) {
  // The code is computed over the first 40 bytes and compared with the bytes that follow them.
  auto code = vel::udps::auth_code(request.first<40>(), key);
  return std::equal(code.begin(), code.end(), request.begin() + 40);
}

// The name entry of a type-31 request: type 2, length, text; the list ends
// at 0xFF or at the end of the datagram, and an entry running past it ends it.
std::optional<std::string> name_entry(std::span<const uint8_t> request) {
  size_t at = vel::udps::kBlockSize;
  while (at + 2 <= request.size() && request[at] != 0xFF) {
    size_t length = request[at + 1];
    if (at + 2 + length > request.size()) break;
    if (request[at] == 2)
      return std::string(reinterpret_cast<const char*>(request.data() + at + 2), std::min<size_t>(length, 99));
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

const char* verdict_name(SetupVerdict verdict) {
  switch (verdict) {
    case SetupVerdict::Applied: return "applied";
    case SetupVerdict::NotForUs: return "not-for-us";
    case SetupVerdict::BadCode: return "bad-code";
    case SetupVerdict::BadAddress: return "bad-address";
  }
  return "?";
}

SetupOutcome apply_setup(std::span<const uint8_t> request, std::vector<Device>& fleet,
                         const veludps_tea_key& search_key) {
  SetupOutcome outcome;
  if (request.size() < vel::udps::kBlockSize) return outcome;
  Device* target = nullptr;
  for (Device& d : fleet) {
    // With a duplicated MAC, a failing code moves on to the next device with that MAC.
    // outcome.device keeps the last one seen, so BadCode still names a device.
    if (!std::equal(d.mac.begin(), d.mac.end(), request.begin())) continue;
    outcome.device = &d;
    if (code_matches(request, d.auth_required ? d.setup_key() : search_key)) {
      target = &d;
      break;
    }
  }
  if (!outcome.device) return outcome;
  if (!target) {
    outcome.verdict = SetupVerdict::BadCode;
    return outcome;
  }
  outcome.device = target;
  Device& d = *target;
  const Settings before = d.settings;
  // Bit 5 of this byte selects a restore; otherwise its switch bits are copied below.
  const uint8_t flags = request[28];
  if (flags & 0x20) {
    restore_defaults(d);
    outcome.defaults = true;
  } else {
    uint32_t ip = get32(request, 6);
    // This check comes before any assignment, so a BadAddress request leaves the device as it was.
    if (ip == 0 || ip == 0xFFFFFFFF) {
      outcome.verdict = SetupVerdict::BadAddress;
      return outcome;
    }
    Settings& s = d.settings;
    s.ip = ip;
    s.mask = get32(request, 10);
    s.filter_ip = get32(request, 14);
    s.filter_mask = get32(request, 18);
    s.gateway = get32(request, 24);
    s.port = uint16_t(request[30] << 8 | request[31]);
    // The switches of bits 0, 1, 2 and 4; DHCP support (bit 3) and bits 6-7
    // are the device's own.
    constexpr uint8_t kSwitches = 0x01 | 0x02 | 0x04 | 0x10;
    s.flags = uint8_t((s.flags & ~kSwitches) | (flags & kSwitches));
    // The device must be type 31 and the request's own type byte (offset 23) must carry code 31
    // too.
    if (d.extended() && request[23] >> 3 == 31) {
      if (auto name = name_entry(request)) s.name = *name;
    }
  }
  outcome.verdict = SetupVerdict::Applied;
  // moved compares the address, the port and the console switch (0x04), so the caller rebinds only
  // when one of them changed, for a restore as for new values.
  outcome.moved = before.ip != d.settings.ip || before.port != d.settings.port ||
                  (before.flags & 0x04) != (d.settings.flags & 0x04);
  return outcome;
}

}  // namespace devsim
