/*
 * Formats a failed system call as the header describes; std::strerror's trailing CR and LF become
 * spaces, and snprintf cuts the result at 511 characters.
 */
#include "SystemError.h"

#include <cstdio>
#include <cstring>

namespace relay {

std::string SystemErrorText(const char* file, int line, const char* operation, int error) {
  std::string message = std::strerror(error);
  for (auto it = message.rbegin(); it != message.rend() && (*it == '\r' || *it == '\n'); ++it) *it = ' ';
  char text[512];
  std::snprintf(text, sizeof text, "%s[%d]: error %s(): %s", file, line, operation, message.c_str());
  return text;
}

}  // namespace relay
