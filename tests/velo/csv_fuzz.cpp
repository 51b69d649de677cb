// The CSV reader and the batch file checks over any bytes: every cell comes
// from the input, and the line of every record and error lies within it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "batch_file.h"
#include "csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto table = velo::read_csv(text);
  size_t bytes = 0, last_line = 0;
  for (const auto& record : table.records) {
    if (record.line < last_line || record.line > size + 1) std::abort();
    last_line = record.line;
    for (const auto& cell : record.cells) bytes += cell.size();
  }
  for (const auto& error : table.errors)
    if (error.line == 0 || error.line > size + 1) std::abort();
  if (bytes > size) std::abort();
  velo::parse_batch_file(text);
  return 0;
}
