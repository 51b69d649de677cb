/*
 * Turns a device's HTTP answer into body text. Each chunk is searched for the CR LF CR LF header
 * end; a chunk holding one has its status mapped to an error code, and only the bytes after it go
 * into the NUL-terminated area.
 */
#include "http_response.h"

#include <cstring>

namespace vel::xml {

namespace {

// The status line's three digits start here ("HTTP/1.0 200").
constexpr std::size_t status_offset = 9;
// The header end is looked for from this byte of a chunk on.
constexpr std::size_t scan_start = 14;
constexpr int code_file_too_large = 12;

int status_of(std::span<const char> chunk) {
  int status = 0;
  for (std::size_t i = status_offset; i < status_offset + 3 && i < chunk.size(); ++i) {
    char c = chunk[i];
    if (c < '0' || c > '9') break;
    status = status * 10 + (c - '0');
  }
  return status;
}

}  // namespace

std::size_t header_end_scan(std::span<const char> chunk) {
  // state counts the bytes of CR LF CR LF seen in order, and any other byte resets it to 0; at 4
  // the body starts just after the last LF.
  int state = 0;
  for (std::size_t i = scan_start; i < chunk.size(); ++i) {
    char c = chunk[i];
    if (c == '\r')
      state = (state == 0 || state == 2) ? state + 1 : 0;
    else if (c == '\n')
      state = (state == 1 || state == 3) ? state + 1 : 0;
    else
      state = 0;
    if (state == 4) return i + 1;
  }
  return 0;
}

int http_status_error(int status) {
  // For example 404 gives 47 + 4 = 51, and 503 gives 68.
  if (status >= 400 && status <= 417) return 47 + (status - 400);
  if (status >= 500 && status <= 505) return 65 + (status - 500);
  return 0;
}

ResponseReader::ResponseReader(std::span<char> area) : area_(area) {
  if (!area_.empty()) area_[0] = '\0';
}

int ResponseReader::feed(std::span<const char> chunk) {
  std::size_t body = header_end_scan(chunk);
  if (body != 0) {
    if (int code = http_status_error(status_of(chunk))) return code;
  }
  std::size_t add = chunk.size() - body;
  // Using >= keeps one byte free for the terminator written below.
  if (length_ + add >= area_.size()) return code_file_too_large;
  std::memcpy(area_.data() + length_, chunk.data() + body, add);
  length_ += add;
  area_[length_] = '\0';
  return 0;
}

}  // namespace vel::xml
