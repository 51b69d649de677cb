// Where the control library's log lines go. The program that hosts the
// server installs its own log function as the sink (the relay's service log
// prints, appends to its file and broadcasts to the clients); without one the
// lines go to standard output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace veloctrl {

enum class LogClass { Information = 1, Error = 2, Detail = 3, Warning = 4 };

using LogSink = std::function<void(LogClass, std::string_view line)>;

void SetLogSink(LogSink sink);
void LogLine(LogClass log_class, std::string_view line);

// The text with its control characters written as escapes (\n, \r, \t,
// \x1b ...; C1 controls in their UTF-8 form too), so that a line from a
// client can neither forge further log lines nor drive a terminal. Text
// without control characters comes back unchanged, so escaping twice
// changes nothing.
std::string EscapeControlCharacters(std::string_view text);

// printf-style formatting into a string of any length.
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace veloctrl
