/*
 * Builds the loader line and turns each non-ASCII character, and each byte that is not valid
 * UTF-8, into one '?'.
 */
#include "loader_line.h"

namespace velconfig {

namespace {

// The length of the UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t SequenceLength(const std::string& text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // Lead bytes C2-DF start two-byte sequences, E0-EF three-byte and F0-F4 four-byte; C0, C1 and
  // continuation bytes get 0.
  std::size_t length = lead >= 0xF0 && lead <= 0xF4  ? 4
                       : lead >= 0xE0                ? 3
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                                                     : 0;
  // Bytes F5 and above would otherwise take the three-byte branch.
  if (lead >= 0xF5) length = 0;
  if (length == 0 || i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return length;
}

std::string Ascii(const std::string& utf8) {
  std::string ascii;
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ascii += utf8[i++];
      continue;
    }
    std::size_t length = SequenceLength(utf8, i);
    ascii += '?';
    // A bad byte becomes one '?' and is skipped alone, so a lone C3 followed by A gives ?A.
    i += length == 0 ? 1 : length;
  }
  return ascii;
}

}  // namespace

std::string LoaderLine(const std::string& mac, const std::string& name, uint16_t type_code,
                       const std::string& ip) {
  return Ascii(mac) + ";" + Ascii(name) + ";" + std::to_string(type_code) + ";" + Ascii(ip) + "\r\n";
}

}  // namespace velconfig
