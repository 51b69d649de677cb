/*
 * Turns the arguments after the program name into a Request or a UsageError, and prints the usage
 * text or a report of the request. parse_command_line picks the form by argument count: two
 * arguments are an option and a service name, and three are --stop, a timeout and the name. Any
 * other count or option yields a usage error code. A malformed timeout is not returned as a value:
 * parse_timeout throws TimeoutError instead. action_name supplies the upper-case names that
 * print_report shows.
 */
#include "command_line.h"

#include <charconv>
#include <string_view>

namespace svcgate {

// The message quotes the rejected text as given, e.g. timeout "1.5" is not a decimal integer
// number of seconds.
TimeoutError::TimeoutError(const std::string& text)
    : std::invalid_argument("timeout \"" + text + "\" is not a decimal integer number of seconds") {}

namespace {

// Only the two-argument form comes through here, so "--stop" means a stop with the default
// timeout. An unknown option gives nullopt, which parse_command_line turns into UsageError 1.
std::optional<Action> two_argument_action(std::string_view option) {
  if (option == "--auto") return Action::Auto;
  if (option == "--manual") return Action::Manual;
  if (option == "--start") return Action::Start;
  if (option == "--stop") return Action::Stop;
  return std::nullopt;
}

// from_chars takes optional leading minus signs and then digits only. So "+5", " 5", "5s" and
// values beyond the range of int are all rejected: either ec is set or ptr stops before end.
int parse_timeout(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end) throw TimeoutError(std::string(text));
  return value;
}

}  // namespace

std::variant<Request, UsageError> parse_command_line(std::span<const char* const> args) {
  if (args.size() == 2) {
    auto action = two_argument_action(args[0]);
    if (!action) return UsageError{1};
    // With two arguments only Stop carries a timeout, the default of 10 seconds. Every other
    // action gets kNoTimeout, which print_report leaves out.
    int timeout = *action == Action::Stop ? kDefaultStopTimeout : kNoTimeout;
    return Request{*action, timeout, args[1]};
  }
  // Three arguments are accepted only as "--stop <timeout> <service>". For example, "--start 5
  // svc" gives UsageError 2. A bad timeout throws rather than returning a usage error.
  if (args.size() == 3) {
    if (std::string_view(args[0]) != "--stop") return UsageError{2};
    return Request{Action::Stop, parse_timeout(args[1]), args[2]};
  }
  // Zero, one, or more than three arguments.
  return UsageError{3};
}

const char* action_name(Action action) {
  switch (action) {
    case Action::Start:
      return "START";
    case Action::Stop:
      return "STOP";
    case Action::Auto:
      return "AUTO";
    case Action::Manual:
      return "MANUAL";
  }
  // Reached only for a value outside the four enumerators.
  return "";
}

void print_usage(std::FILE* out) {
  std::fprintf(out, "Usage:\n");
  std::fprintf(out, "\tsvcgate.exe <options> <service name>\n\n");
  std::fprintf(out, "Options:\n");
  std::fprintf(out, "\t--start\t\t\tStart service\n");
  std::fprintf(out, "\t--stop [timeout]\tStop service and wait for finish\n");
  std::fprintf(out, "\t\t\t\t(default timeout is %us)\n", unsigned(kDefaultStopTimeout));
  std::fprintf(out, "\t--auto\t\t\tSet automatical starting of service\n");
  std::fprintf(out, "\t--manual\t\tSet manual starting of service\n");
}

void print_report(std::FILE* out, const Request& request) {
  std::fprintf(out, "Action: %s\n", action_name(request.action));
  // The Timeout line is left out for kNoTimeout, the value that every non-Stop request carries.
  if (request.timeout != kNoTimeout) std::fprintf(out, "Timeout: %i\n", request.timeout);
  std::fprintf(out, "Service name: %s\n", request.service.c_str());
}

}  // namespace svcgate
