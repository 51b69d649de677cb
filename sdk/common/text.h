#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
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

// Text with the five characters XML gives meaning written as references, so
// it can stand as element text or as an attribute value.
std::string xml_escape(std::string_view text);

}  // namespace vel
