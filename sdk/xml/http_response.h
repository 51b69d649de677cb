#pragma once

#include <cstddef>
#include <span>

namespace vel::xml {

// Collects a device's HTTP answer chunk by chunk into a fixed text area.
// Pure logic over bytes (no socket), so it can be tested and fuzzed alone.
//
// Each chunk is scanned for the end of an HTTP header (CR LF CR LF) from its
// byte 14 on; a chunk that holds one has its status checked and only the part
// after the header is kept. A chunk without one is kept whole. The area is
// NUL-terminated after the stored text at all times.
class ResponseReader {
 public:
  explicit ResponseReader(std::span<char> area);

  // Adds one received chunk. Returns 0, or the error code that fails the
  // exchange: an HTTP error status, or 12 when the text would fill the area.
  int feed(std::span<const char> chunk);

  std::size_t length() const { return length_; }

 private:
  std::span<char> area_;
  std::size_t length_ = 0;
};

// Offset of the first body byte of a chunk, or 0 when the chunk holds no
// header end at or after byte 14.
std::size_t header_end_scan(std::span<const char> chunk);

// The error code an HTTP status fails with, or 0 when the status is accepted.
int http_status_error(int status);

}  // namespace vel::xml
