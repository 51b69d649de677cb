#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace vel {

// Copies text into a fixed field cleared first, cut so that it stays
// zero-terminated.
template <size_t N>
void copy_text(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  text.copy(field, n);
  std::fill(field + n, field + N, '\0');
}

}  // namespace vel
