/*
 * Holds the process-wide log sink in a function-local static, so it exists before first use.
 * LogLine hands each line to that sink, or prints it to standard output when none is set. The file
 * also escapes control characters in lines from clients and does printf-style formatting into a
 * std::string.
 */
#include "veloctrl/Control/Custom/Log.h"

#include <cstdarg>
#include <cstdio>

namespace veloctrl {

namespace {
LogSink& Sink() {
  static LogSink sink;
  return sink;
}
}  // namespace

void SetLogSink(LogSink sink) { Sink() = std::move(sink); }

void LogLine(LogClass log_class, std::string_view line) {
  if (Sink()) {
    Sink()(log_class, line);
  } else {
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  }
}

std::string EscapeControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto hex = [&out](unsigned char byte) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Past the end this is 0, so a 0xC2 in the last byte is copied unchanged.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      hex(byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080-U+009F, CSI among them
      hex(byte);
      hex(next);
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf consumes args, so the second pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  // When formatting yields nothing or fails, an empty string is returned.
  if (length > 0) {
    // One extra byte holds the zero that vsnprintf always writes; it is cut off afterwards.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace veloctrl
