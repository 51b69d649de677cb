// Any upload file through the sensor filter: it never grows the document,
// and a filtered document that kept its sensor list ends at the root's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foreign_sensors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string document = input;
  const int32_t result = veloapi::RemoveForeignSensors(document, [](uint32_t id) { return id % 2 == 1; });
  if (result != 0 && result != veloapi::kSensorFilterStructureError) std::abort();
  if (result == 0 && document.size() > input.size()) std::abort();
  if (result == 0 && input.find("<SenSet>") != std::string::npos && !document.ends_with("</Root>") &&
      !document.ends_with("</set:Root>"))
    std::abort();
  return 0;
}
