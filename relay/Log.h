#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The relay's one logging function: every line goes to standard output, to
// the log file and to every connected control client.
namespace relay {

enum class LogClass { Information = 1, Error = 2, Detail = 3, Warning = 4 };

// Where a text line goes besides standard output and the file: the control
// server's broadcast. `length` counts the terminating zero.
using LogBroadcast = void (*)(void* context, const char* text, std::size_t length);

// The program path with the extension of its file name replaced by ".log".
// Only the file name is searched for the extension: a dot in a directory
// name never cuts the path.
std::string LogPathFor(std::string_view program_path);

// The file is renamed to PATH.1 (replacing an older one) when it has reached
// this size, so that no sender can fill the disk through the log.
constexpr std::size_t kLogRotateSize = 10 << 20;

void SetLogPath(std::string path);
void SetLogRotateSize(std::size_t bytes);
void SetLogBroadcast(LogBroadcast broadcast, void* context);

void Log(LogClass log_class, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace relay
