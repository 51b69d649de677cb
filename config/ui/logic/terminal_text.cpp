/*
 * Converts clipboard text into the bytes the terminal sends, one byte for each UTF-16 unit.
 */
#include "terminal_text.h"

namespace velconfig {

std::string ClipboardBytes(std::u16string_view text) {
  // The cut counts UTF-16 units before CR LF pairs merge, so the result can be shorter than 255.
  text = text.substr(0, 255);
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // For CR LF the LF is skipped, so the pair gives one CR.
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    if (c == u'\n') c = u'\r';
    bytes += c <= 0xFF ? static_cast<char>(c) : '?';
  }
  return bytes;
}

}  // namespace velconfig
