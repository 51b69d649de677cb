// Device answers: the check and the decoder take any bytes. A decoded record
// keeps every text terminated and every flag 0 or 1, and an accepted answer
// re-encoded as a setup request gives back its own base block.
#include <cstring>

#include "packet.h"

namespace {

template <size_t N>
void require_terminated(const char (&field)[N]) {
  if (strnlen(field, N) == N) __builtin_trap();
}

void require_flag(uint8_t flag) {
  if (flag > 1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vel::udps;
  if (size > kMaxDatagram) return 0;  // never read more than one datagram
  const std::span<const uint8_t> datagram(data, size);
  const veludps_tea_key key = default_search_key();
  const bool valid = answer_valid(datagram, key);

  veludps_module m;
  std::array<uint8_t, 6> raw_mac;
  decode_answer(datagram, m, raw_mac);
  require_terminated(m.name);
  require_terminated(m.ip);
  require_terminated(m.gateway);
  require_terminated(m.firmware);
  require_terminated(m.type_name);
  require_terminated(m.mac);
  require_terminated(m.alt_mac);
  for (uint8_t flag : {m.web_supported, m.defaults_supported, m.nvt_supported, m.tea_supported,
                       m.tcp_setup_supported, m.name_supported, m.ip_filter_supported, m.auth_required,
                       m.alt_mac_differs, m.tea_enabled, m.dhcp_supported, m.load_defaults})
    require_flag(flag);

  if (valid) {
    const auto request = build_setup_request(m, raw_mac, key);
    if (request.size() < kBlockSize || std::memcmp(request.data(), data, kBlockSize) != 0) __builtin_trap();
  }
  return 0;
}
