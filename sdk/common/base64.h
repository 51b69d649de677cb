// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for HTTP basic authorisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vel {

// Without an output buffer (out null) returns the text length 4 * ceil(n / 3).
// With a buffer smaller than that returns 0 and sets *error to 1. Otherwise
// writes the text without terminator, sets *error to 0 and returns its length.
// error may be null.
size_t base64_encode(std::span<const uint8_t> in, char* out, size_t out_size, int* error);

}  // namespace vel
