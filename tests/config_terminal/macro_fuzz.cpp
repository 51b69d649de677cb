// Any macro line, in either form: the parse ends with at most 256 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "macro_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  velconfig::MacroBytes result = velconfig::ParseMacro(text, data[0] & 1);
  if (result.bytes.size() > velconfig::kMacroMaxBytes || (result.message && !result.bytes.empty()))
    std::abort();
  return 0;
}
