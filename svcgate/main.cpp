// svcgate: starts or stops a systemd service, or sets it to start automatically or manually.
#include <unistd.h>

#include <cstdio>

#include "command_line.h"
#include "stop_wait.h"
#include "systemd_manager.h"

namespace {

// -1 of the service control tool, as the shell sees it.
constexpr int kFailure = 255;

int act(const svcgate::Request& request) {
  using svcgate::Action;
  svcgate::SystemdManager manager;
  if (!manager.connect()) {
    std::printf("error4\n");
    return kFailure;
  }
  const std::string unit = svcgate::unit_name(request.service);
  if (!manager.unit_exists(unit)) {
    std::printf("error5\n");
    return kFailure;
  }
  switch (request.action) {
    case Action::Start:
      manager.start(unit);
      break;
    case Action::Auto:
      manager.enable(unit);
      break;
    case Action::Manual:
      manager.disable(unit);
      break;
    case Action::Stop:
      manager.stop(unit);
      if (!svcgate::wait_until_stopped(
              request.timeout, [&] { return manager.is_stopped(unit); }, [] { ::sleep(1); })) {
        std::printf("error6 - timeout\n");
        return kFailure;
      }
      break;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    auto parsed = svcgate::parse_command_line({argv + 1, static_cast<size_t>(argc > 0 ? argc - 1 : 0)});
    if (auto* error = std::get_if<svcgate::UsageError>(&parsed)) {
      std::printf("error%d\n", error->code);
      svcgate::print_usage(stdout);
      return 0;
    }
    const auto& request = std::get<svcgate::Request>(parsed);
    svcgate::print_report(stdout, request);
    std::fflush(stdout);  // the report is out before anything is done
    return act(request);
  } catch (const svcgate::TimeoutError& e) {
    std::fprintf(stderr, "svcgate: %s\n", e.what());
    return 1;
  }
}
