/*
 * Text helpers for the XML engine: escaping and unescaping character data, reading the encoding
 * named in an XML declaration, converting text to UTF-8 through iconv, and cutting UTF-8 text to a
 * byte limit without splitting a character. xml_unescape relies on referenced to decode each
 * "&name;" and on put_utf8 to write the resulting code point. Anything it cannot decode is copied
 * as written.
 */
#include "text.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace vel {

namespace {

// Encodes one code point as 1 to 4 UTF-8 bytes. For example, 0xE9 (233) gives 0xC0 | 3 = 0xC3,
// then 0x80 | 41 = 0xA9.
void put_utf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | code >> 6);
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | code >> 12);
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | code >> 18);
    out += char(0x80 | (code >> 12 & 0x3F));
    out += char(0x80 | (code >> 6 & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// The character of a reference's name ("amp", "#233", "#xE9"), or 0.
uint32_t referenced(std::string_view name) {
  static constexpr std::pair<std::string_view, char> named[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [n, c] : named)
    if (name == n) return static_cast<unsigned char>(c);
  if (name.size() < 2 || name[0] != '#') return 0;
  // Only a lowercase x marks hexadecimal. In "#X41" the digits become "X41", and the X makes the
  // whole name invalid.
  const bool hex = name[1] == 'x';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  uint32_t code = 0;
  for (const char d : digits) {
    // In decimal, hex letters map to -1, so "#1a" returns 0.
    const int v = std::isdigit(static_cast<unsigned char>(d)) ? d - '0'
                  : hex && std::isxdigit(static_cast<unsigned char>(d))
                      ? std::tolower(static_cast<unsigned char>(d)) - 'a' + 10
                      : -1;
    if (v < 0) return 0;
    code = code * (hex ? 16 : 10) + static_cast<uint32_t>(v);
    // Checking after every digit stops an overflow of code. Any value past 0x10FFFF, the highest
    // code point, rejects the reference.
    if (code > 0x10FFFF) return 0;
  }
  // "#0" yields 0, which callers treat as invalid.
  return code;
}

}  // namespace

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string xml_unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // The text between '&' and the next ';' is taken as the candidate reference name.
    const size_t semi = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    // A span of more than 10 from '&' to ';' is not tried. The longest valid form, "&#x10FFFF;",
    // has its ';' at 9.
    const uint32_t code =
        semi == std::string_view::npos || semi - i > 10 ? 0 : referenced(text.substr(i + 1, semi - i - 1));
    // Undecodable references, "&#0;" included, keep their '&', and scanning resumes at the next
    // character.
    if (code == 0) {
      out += text[i];
      continue;
    }
    put_utf8(out, code);
    // Jumps to the ';', and the loop's ++i then steps past it.
    i = semi;
  }
  return out;
}

std::string_view xml_declared_encoding(std::string_view document) {
  const size_t start = document.find("<?xml");
  if (start == std::string_view::npos) return {};
  // If "?>" is missing, the huge count clamps and the declaration runs to the end of the document.
  const std::string_view declaration = document.substr(start, document.find("?>", start) - start);
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  // The value starts at the first quote of either kind after "encoding" and ends at the next quote
  // of the same kind.
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return {};
  const size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return {};
  return declaration.substr(at + 1, end - at - 1);
}

std::string to_utf8(std::string_view text, std::string_view encoding) {
  const std::string name(encoding);
  if (name.empty() || strcasecmp(name.c_str(), "utf-8") == 0 || strcasecmp(name.c_str(), "utf8") == 0)
    return std::string(text);
  // The name comes from the document: only what an encoding name is made of goes to iconv.
  const bool plain =
      name.size() <= 40 && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.' || c == ':';
      });
  if (!plain) return std::string(text);
  const iconv_t converter = iconv_open("UTF-8", name.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  // Each input byte gives at most 4 output bytes (for example, one UTF-16 unit to 3 bytes), plus 4
  // bytes of spare room.
  std::string out(text.size() * 4 + 4, '\0');  // every character takes at most 4 bytes
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* to = out.data();
  size_t out_left = out.size();
  // One iconv call converts everything. On any failure, such as an invalid or incomplete sequence,
  // the original text is returned.
  const bool converted = iconv(converter, &in, &in_left, &to, &out_left) != static_cast<size_t>(-1);
  iconv_close(converter);
  if (!converted) return std::string(text);
  // out_left is the unused room left, so the string is shrunk to the bytes written.
  out.resize(out.size() - out_left);
  return out;
}

std::string_view utf8_prefix(std::string_view text, size_t max) {
  if (text.size() <= max) return text;
  size_t end = max;
  // Step back over continuation bytes to the start of the sequence cut.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace vel
