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

// XML character data as plain text: the five predefined entity references
// and character references (written as UTF-8) are replaced; anything else,
// a malformed reference included, stays as written.
std::string xml_unescape(std::string_view text);

// The encoding named in the XML declaration of a document ("" when none).
std::string_view xml_declared_encoding(std::string_view document);

// Text in the named encoding converted to UTF-8. UTF-8, an empty or unknown
// encoding name and text that is not valid in its encoding pass unchanged.
std::string to_utf8(std::string_view text, std::string_view encoding);

// The longest start of text of at most max bytes that does not end inside
// a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, size_t max);

}  // namespace vel
