// The name taken from a device's HTTP answer: any bytes, a bounded name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_state.h"
#include "name_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name;
  if (vel::udps::find_device_name({reinterpret_cast<const char*>(data), size}, name)) {
    if (name.size() >= vel::udps::kNameFieldSize) std::abort();
    char field[vel::udps::kNameFieldSize];
    vel::copy_text(field, name);
  }
  return 0;
}
