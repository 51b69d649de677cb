// Device bytes split into reads at arbitrary points: the text shown never
// holds a negotiation byte or a control byte other than CR and LF, and the
// split does not change it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "receive_filter.h"

namespace {

std::string Shown(velconfig::ReceiveFilter& filter, std::string_view bytes) {
  std::string area;
  for (const auto& step : filter.Filter(bytes)) {
    if (step.kind == velconfig::TerminalStep::kAppend) area += step.bytes;
    if (step.kind == velconfig::TerminalStep::kDeleteLast) area += '\b';
  }
  return area;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t split = data[0] % (bytes.size() + 1);
  velconfig::ReceiveFilter whole, parts;
  std::string at_once = Shown(whole, bytes);
  std::string in_two = Shown(parts, bytes.substr(0, split)) + Shown(parts, bytes.substr(split));
  if (at_once != in_two) std::abort();
  for (char c : at_once) {
    auto byte = static_cast<unsigned char>(c);
    if (byte == 255 || (byte < 32 && byte != '\r' && byte != '\n' && byte != '\b')) std::abort();
  }
  return 0;
}
