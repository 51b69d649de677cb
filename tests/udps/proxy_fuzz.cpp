// Client datagrams as a relay sees them: only a well-formed search or setup
// is taken, and what is taken lies inside the datagram.
#include "packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vel::udps;
  const std::span<const uint8_t> datagram(data, size);
  const ProxyDatagram got = classify_proxy_datagram(datagram);
  switch (got.kind) {
    case ProxyKind::Neither:
      if (!got.request.empty() || !got.client_name.empty()) __builtin_trap();
      return 0;
    case ProxyKind::Search:
      if (size != kProxySearchSize || data[0] != kProxySearch) __builtin_trap();
      break;
    case ProxyKind::Setup:
      if (size < kProxySearchSize || data[0] != kProxySetup) __builtin_trap();
      break;
  }
  if (got.request.data() != data + kProxyHeaderSize || got.request.size() != size - kProxyHeaderSize)
    __builtin_trap();
  if (got.client_name.size() > kClientNameSize) __builtin_trap();
  const auto rewrapped = wrap_proxy(data[0], got.client_name, got.request);
  if (crc16_xmodem(got.request) != (rewrapped[17] | rewrapped[18] << 8)) __builtin_trap();
  return 0;
}
