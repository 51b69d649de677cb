#pragma once
// Text the terminal sends: the clipboard as one line of at most 255
// characters, and typed keys, each as one 8-bit byte.

#include <string>
#include <string_view>

namespace velconfig {

// At most 255 characters; CR LF and lone LF become CR; a character outside
// Latin-1 becomes "?".
std::string ClipboardBytes(std::u16string_view text);

}  // namespace velconfig
