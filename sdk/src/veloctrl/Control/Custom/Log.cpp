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

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace veloctrl
