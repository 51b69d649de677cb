#pragma once

#include <string>

// The relay's text for a failed system call: "file[line]: error operation(): message",
// the system's message with trailing line breaks turned into spaces.
namespace relay {

std::string SystemErrorText(const char* file, int line, const char* operation, int error);

}  // namespace relay

#define RELAY_SYSTEM_ERROR(operation, error) \
  ::relay::SystemErrorText(__FILE_NAME__, __LINE__, operation, error)
