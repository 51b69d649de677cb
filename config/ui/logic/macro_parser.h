#pragma once
// The terminal's macro notation: a text with #ddd, $hh, <NAME> escapes
// (## $$ << for the characters themselves), or hexadecimal pairs.

#include <optional>
#include <string>
#include <string_view>

namespace velconfig {

// The bytes a macro sends; a refused macro sends nothing and has a message.
struct MacroBytes {
  struct Message {
    std::string caption;
    std::string text;
  };
  std::string bytes;
  std::optional<Message> message;
};

inline constexpr std::size_t kMacroMaxBytes = 256;

// The help shown for a macro that does not follow the notation.
extern const char* const kMacroHelp;

// `text` is the macro line as 8-bit (Latin-1) text. A text macro whose
// output would pass kMacroMaxBytes is refused with the format message.
MacroBytes ParseMacro(std::string_view text, bool hex);

}  // namespace velconfig
