// Outgoing setup documents through the normaliser, in an area of the size
// the transport uses.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "setup_normalizer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> area(20000, '\0');
  std::copy_n(data, std::min(size, area.size()), area.begin());
  vel::xml::normalize_setup_document(area);
  return 0;
}
