// Feeds arbitrary bytes to the HTTP response reader in chunks of varying size,
// as the transport receives them, into an area of the real capacity.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "http_request.h"
#include "http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the chunk size (1..1024), the rest is the answer.
  std::size_t chunk = 1 + ((data[0] << 8 | data[1]) % 1024);
  std::vector<char> area(vel::xml::area_size);
  vel::xml::ResponseReader reader(area);
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  std::size_t left = size - 2;
  while (left > 0) {
    std::size_t n = std::min(chunk, left);
    if (reader.feed({bytes, n}) != 0) break;
    bytes += n;
    left -= n;
  }
  return 0;
}
