// The command line of svcgate: which action, on which service, with which stop timeout.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <variant>

namespace svcgate {

enum class Action { Start, Stop, Auto, Manual };

inline constexpr int kNoTimeout = -1;
inline constexpr int kDefaultStopTimeout = 10;

struct Request {
  Action action;
  int timeout;  // seconds, kNoTimeout unless the action is Stop
  std::string service;
};

// A command line the table does not accept; code is 1, 2 or 3 ("error1" ... "error3").
struct UsageError {
  int code;
};

// A timeout argument that is not a decimal integer within the range of int.
class TimeoutError : public std::invalid_argument {
 public:
  explicit TimeoutError(const std::string& text);
};

// The arguments after the program name. Returns the request or the usage error; throws TimeoutError.
std::variant<Request, UsageError> parse_command_line(std::span<const char* const> args);

const char* action_name(Action action);

void print_usage(std::FILE* out);
void print_report(std::FILE* out, const Request& request);

}  // namespace svcgate
