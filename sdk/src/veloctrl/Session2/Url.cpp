/*
 * Parses session address text with helpers that each consume the front of a string_view and say
 * whether their part matched. ParseUrl chains them with &&, so the first mismatch stops parsing
 * and leaves the later fields at their defaults.
 */
#include "veloctrl/Session2/Url.h"

#include <cctype>
#include <charconv>

namespace velotcp {

namespace {

// Takes 1..limit characters up to the first `stop`; false when none is there.
bool TakeUntil(std::string_view& text, char stop, std::size_t limit, std::string& out) {
  std::size_t length = 0;
  while (length < text.size() && length < limit && text[length] != stop) ++length;
  if (length == 0) return false;
  out.assign(text.substr(0, length));
  text.remove_prefix(length);
  return true;
}

bool TakeLiteral(std::string_view& text, std::string_view literal) {
  if (!text.starts_with(literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

// A decimal integer after optional white space and sign, at most 99 characters.
bool TakeNumber(std::string_view& text, int& out) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  std::size_t length = 0;
  if (length < text.size() && (text[length] == '+' || text[length] == '-')) ++length;
  const std::size_t digits_start = length;
  while (length < text.size() && length < 99 && std::isdigit(static_cast<unsigned char>(text[length]))) {
    ++length;
  }
  if (length == digits_start) return false;
  // A leading plus is skipped because from_chars rejects it; a value outside int gives 0 but still
  // consumes its digits, so port 99999999999 reads as 0.
  std::string_view number = text.substr(text[0] == '+' ? 1 : 0, text[0] == '+' ? length - 1 : length);
  int value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  out = (error == std::errc() && end == number.data() + number.size()) ? value : 0;
  text.remove_prefix(length);
  return true;
}

}  // namespace

Url ParseUrl(std::string_view text) {
  Url url;
  (void)(TakeUntil(text, ':', 9, url.scheme) && TakeLiteral(text, "://") && TakeUntil(text, ':', 99, url.host) &&
      TakeLiteral(text, ":") && TakeNumber(text, url.port) && TakeLiteral(text, "/") &&
      TakeUntil(text, '\n', 99, url.path));
  return url;
}

}  // namespace velotcp
