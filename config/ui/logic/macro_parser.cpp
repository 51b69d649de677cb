/*
 * Turns a terminal macro line into the bytes to send. ParseMacro picks ParseHex in hex mode, which
 * pairs hex digits and ignores spaces. Otherwise it picks ParseText, a per-character state machine
 * that copies plain characters and decodes #ddd decimal, $hh hex and <NAME> escapes; a doubled #,
 * $ or < stands for itself. Either path returns the bytes or, when refused, empty bytes with a
 * caption and text for the user. NameCode maps control names to codes through kAsciiNames plus XON
 * and XOFF.
 */
#include "macro_parser.h"

#include <array>
#include <cctype>

namespace velconfig {

const char* const kMacroHelp =
    "Use ASCII directly, to transmit chars \"#\",\"$\" and \"<\" you have to double them (to transmit "
    "\"T#B\" "
    "insert \"T##B\" e.g.) With checked \"HEX\" you can insert \"48 65 79 20 59 6F 75\" or without spaces "
    "\"48657920596F75\" to transmit \"Hey You\". You can also send HEXa characters with \"$\" prefix (\"Hey "
    "Y$6Fu\" e.g.) or DECIMAL numbers with \"#\" prefix (\"Hey Y#111u\" e.g.) Special ASCII sequences you "
    "can "
    "send as <LF>, <NUL>, <Xon>, and that's continue...";

namespace {

// The position is the code: the name at index n names byte n, for 0 to 31.
constexpr std::array<std::string_view, 32> kAsciiNames{"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                                       "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                                       "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                                       "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

MacroBytes Refused(const char* caption, std::string text) {
  return {{}, MacroBytes::Message{caption, std::move(text)}};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

MacroBytes ParseHex(std::string_view text) {
  std::string digits;
  // Only the first 255 characters are read. Spaces vanish and letters are lowercased before
  // pairing.
  for (char c : text.substr(0, 255))
    if (c != ' ') digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string bytes;
  // Pairing stops at the first non-hex digit. The size check below then refuses, because fewer
  // bytes were made than the digits allow: "48 6" gives digits "486" and one byte, and 2 differs
  // from 3.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    int high = HexValue(digits[i]), low = HexValue(digits[i + 1]);
    if (high < 0 || low < 0) break;
    bytes += static_cast<char>(high * 16 + low);
  }
  // Refuses empty input, an odd digit count and any bad digit.
  if (bytes.empty() || bytes.size() * 2 != digits.size())
    return Refused("Hexadecimal data format error", kMacroHelp);
  return {bytes, std::nullopt};
}

std::optional<int> NameCode(const std::string& name) {
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Names compare case-insensitively, so "<lf>" gives 10 and "<xon>" gives 17.
  if (upper == "XON") return 17;
  if (upper == "XOFF") return 19;
  for (std::size_t code = 0; code < kAsciiNames.size(); ++code)
    if (kAsciiNames[code] == upper) return static_cast<int>(code);
  return std::nullopt;
}

// kHash1 and kHash2 hold one and two collected decimal digits, kDollar1 one hex digit, kAngle
// follows '<' and kName is inside a name.
enum State { kPlain, kHash, kHash1, kHash2, kDollar, kDollar1, kAngle, kName };

MacroBytes ParseText(std::string_view text) {
  const MacroBytes format_error = Refused("Macro string format error", kMacroHelp);
  std::string bytes, collected;
  State state = kPlain;
  // Each character either puts a byte, collects it into an escape, or leaves ok false, which
  // refuses the whole macro with the format message.
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool hex_digit = digit || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    const bool name_char = c != '#' && c != '$' && c != '<' && c != '>';
    // Outputs a byte and returns to plain text; false once the output is too long.
    auto put = [&](char byte) {
      bytes += byte;
      collected.clear();
      state = kPlain;
      // A 256-byte output is allowed; the 257th byte fails.
      return bytes.size() <= kMacroMaxBytes;
    };
    auto collect = [&](State next) {
      collected += c;
      state = next;
      return true;
    };
    bool ok = false;
    switch (state) {
      case kPlain:
        ok = true;
        if (c == '#')
          state = kHash;
        else if (c == '$')
          state = kDollar;
        else if (c == '<')
          state = kAngle;
        else
          ok = put(c);
        break;
      case kHash:
        // After '#', a digit starts a number, a second '#' outputs '#', and anything else refuses.
        ok = digit ? collect(kHash1) : c == '#' && put('#');
        break;
      case kHash1:
        // A decimal escape needs exactly three digits: "#111" outputs byte 111, while "#11u" fails
        // at 'u'.
        ok = digit && collect(kHash2);
        break;
      case kHash2: {
        if (!digit) break;
        collected += c;
        const int value = std::stoi(collected);
        // Three digits can reach 999, so values from 256 up get their own message instead of the
        // format help.
        if (value >= 256)
          return Refused("Send", "Decimal number " + collected + " not valid value ASCII char!");
        ok = put(static_cast<char>(value));
        break;
      }
      case kDollar:
        ok = hex_digit ? collect(kDollar1) : c == '$' && put('$');
        break;
      case kDollar1:
        // Exactly two hex digits: "$6F" outputs 0x6F, and "$6u" refuses.
        ok = hex_digit && put(static_cast<char>(HexValue(collected[0]) * 16 + HexValue(c)));
        break;
      case kAngle:
        // "<<" outputs '<'. A '#', '$' or '>' right after '<' refuses.
        ok = name_char ? collect(kName) : c == '<' && put('<');
        break;
      case kName:
        // Anything but the four escape characters belongs to a name, spaces included. A '#', '$'
        // or '<' inside a name leaves ok false.
        if (name_char) {
          ok = collect(kName);
        } else if (c == '>') {
          const std::optional<int> code = NameCode(collected);
          if (!code) return Refused("Send", "ASCII name <" + collected + "> not exists!");
          ok = put(static_cast<char>(*code));
        }
        break;
    }
    if (!ok) return format_error;
  }
  // Input that ends inside an escape, such as "#12" or "<LF", is refused.
  if (state != kPlain) return format_error;
  return {bytes, std::nullopt};
}

}  // namespace

MacroBytes ParseMacro(std::string_view text, bool hex) { return hex ? ParseHex(text) : ParseText(text); }

}  // namespace velconfig
