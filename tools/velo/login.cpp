/*
 * Reads a login password without putting it on the command line. On a terminal the prompt and the
 * read use a stream on a duplicate of the descriptor, with echo switched off during the read.
 * Otherwise one line is taken from standard input. to_latin1 converts UTF-8 text to one byte per
 * character for devices.
 */
#include "login.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace velo {
namespace {

std::string strip_line_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

std::optional<std::string> read_from_terminal(int fd, std::string_view user) {
  // fdopen runs on a duplicate, so fclose below closes only the copy and standard input stays
  // open.
  FILE* terminal = fdopen(dup(fd), "r+");
  if (!terminal) return std::nullopt;
  std::fprintf(terminal, "Password for %.*s: ", static_cast<int>(user.size()), user.data());
  std::fflush(terminal);
  termios saved{};
  // If the terminal settings cannot be read, echo stays on and the password is still read.
  const bool hide = tcgetattr(fd, &saved) == 0;
  if (hide) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  char buffer[1024];
  // fgets stores at most 1023 bytes, so a longer line is cut.
  const bool got = std::fgets(buffer, sizeof buffer, terminal) != nullptr;
  // Echo is restored before the newline is written; the newline is needed because the user's Enter
  // was not echoed.
  if (hide) tcsetattr(fd, TCSAFLUSH, &saved);
  std::fputs("\n", terminal);
  std::fclose(terminal);
  if (!got) return std::nullopt;
  return strip_line_end(buffer);
}

}  // namespace

std::optional<std::string> read_password(std::string_view user) {
  if (isatty(STDIN_FILENO)) return read_from_terminal(STDIN_FILENO, user);
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  return strip_line_end(line);
}

std::string to_latin1(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const auto next = [&](size_t k) {
      // Past the end this returns 0, which fails the continuation test, so a sequence cut off at
      // the end is kept byte by byte.
      return i + k < utf8.size() ? static_cast<unsigned char>(utf8[i + k]) : 0;
    };
    // The sequence length comes from the lead byte's high bits; 0 marks a byte that cannot start a
    // sequence.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    for (size_t k = 1; k < length; ++k)
      if ((next(k) & 0xC0) != 0x80) length = 0;
    if (length == 0) {  // not UTF-8: keep the byte
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (length == 1) {
      out += static_cast<char>(c);
    } else if (length == 2 && c <= 0xC3) {
      out += static_cast<char>(((c & 0x1F) << 6) | (next(1) & 0x3F));
    } else {
      // A valid sequence beyond Latin-1 becomes a single '?', and all of its bytes are consumed.
      out += '?';
    }
    i += length;
  }
  return out;
}

}  // namespace velo
