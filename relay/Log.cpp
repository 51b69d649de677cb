/*
 * Keeps the log settings in file-scope variables set through SetLogPath, SetLogRotateSize and
 * SetLogBroadcast. Log formats each line and removes its control characters, then writes it to
 * standard output, to the broadcast and to the file, in that order. The file is checked for
 * rotation, opened, stamped with local time, written and closed again for every line.
 */
#include "Log.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <utility>

#include "veloctrl/Control/Custom/Log.h"

namespace relay {
namespace {

std::string log_path;
std::size_t rotate_size = kLogRotateSize;
LogBroadcast log_broadcast = nullptr;
void* log_broadcast_context = nullptr;

std::string Format(const char* format, va_list args) {
  // The first try goes into 100 bytes; vsnprintf may also write the zero into the slot std::string
  // keeps after its last character.
  std::string text(100, '\0');
  va_list copy;
  // The copy is used up by the first try, so args stays usable for the second.
  va_copy(copy, args);
  int needed = std::vsnprintf(text.data(), text.size() + 1, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  // Example: a 150-character line returns 150, so the text grows to 150 and is formatted again.
  if (static_cast<std::size_t>(needed) > text.size()) {
    text.resize(static_cast<std::size_t>(needed));
    std::vsnprintf(text.data(), text.size() + 1, format, args);
  }
  // Shrinks the text to its real length when it was shorter than 100.
  text.resize(static_cast<std::size_t>(needed));
  return text;
}

// At the size limit the file becomes the one old copy (".1"), and a new one begins.
void RotateIfFull() {
  struct stat status {};
  // A failed stat, as when the file does not exist yet, skips rotation; the rename replaces an
  // older ".1".
  if (stat(log_path.c_str(), &status) == 0 && static_cast<std::size_t>(status.st_size) >= rotate_size)
    std::rename(log_path.c_str(), (log_path + ".1").c_str());
}

void AppendToFile(const std::string& text) {
  RotateIfFull();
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
  // Examples: "/opt/relay.d/velrelay" gives "/opt/relay.d/velrelay.log", and "/usr/bin/relay.bin"
  // gives "/usr/bin/relay.log"; a name that starts with its only dot keeps it.
  if (dot != std::string_view::npos && dot > name_start) path.resize(dot);
  return path + ".log";
}

void SetLogPath(std::string path) { log_path = std::move(path); }

void SetLogRotateSize(std::size_t bytes) { rotate_size = bytes; }

void SetLogBroadcast(LogBroadcast broadcast, void* context) {
  log_broadcast = broadcast;
  log_broadcast_context = context;
}

void Log(LogClass, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Client-supplied text (names, command texts, relayed lines) reaches the
  // file, the journal and every client's terminal: no control character passes.
  const std::string text = veloctrl::EscapeControlCharacters(Format(format, args));
  va_end(args);

  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  if (log_broadcast) log_broadcast(log_broadcast_context, text.c_str(), text.size() + 1);
  // An empty path, the initial state, writes no file.
  if (!log_path.empty()) AppendToFile(text);
}

}  // namespace relay
