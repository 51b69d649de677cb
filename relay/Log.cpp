#include "Log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <utility>

namespace relay {
namespace {

std::string log_path;
LogBroadcast log_broadcast = nullptr;
void* log_broadcast_context = nullptr;

std::string Format(const char* format, va_list args) {
  std::string text(100, '\0');
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(text.data(), text.size() + 1, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) > text.size()) {
    text.resize(static_cast<std::size_t>(needed));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  text.resize(static_cast<std::size_t>(needed));
  return text;
}

void AppendToFile(const std::string& text) {
  FILE* file = std::fopen(log_path.c_str(), "a");
  if (!file) return;  // an unwritable log file must not stop the relay
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(file, "%s: %s\n", stamp, text.c_str());
  std::fclose(file);
}

}  // namespace

std::string LogPathFor(std::string_view program_path) {
  std::size_t name_start = program_path.rfind('/');
  name_start = name_start == std::string_view::npos ? 0 : name_start + 1;
  std::size_t dot = program_path.rfind('.');
  std::string path(program_path);
  if (dot != std::string_view::npos && dot > name_start) path.resize(dot);
  return path + ".log";
}

void SetLogPath(std::string path) { log_path = std::move(path); }

void SetLogBroadcast(LogBroadcast broadcast, void* context) {
  log_broadcast = broadcast;
  log_broadcast_context = context;
}

void Log(LogClass, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = Format(format, args);
  va_end(args);

  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (log_broadcast) log_broadcast(log_broadcast_context, text.c_str(), text.size() + 1);
  if (!log_path.empty()) AppendToFile(text);
}

}  // namespace relay
