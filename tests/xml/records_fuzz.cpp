// Device documents into records: the first byte picks values or setup; a
// values text that claims Model 45 also runs the meter pass.
#include <cstdint>
#include <memory>
#include <vector>

#include "record_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<char> text(data + 1, data + size);
  if (data[0] & 1) {
    auto record = std::make_unique<velxml_setup>();
    velxml_setup_counts counts;
    vel::xml::parse_setup(text.data(), text.size(), *record, counts);
  } else {
    auto record = std::make_unique<velxml_values>();
    velxml_values_counts counts;
    vel::xml::parse_values(text.data(), text.size(), *record, counts);
  }
  return 0;
}
