/*
 * Runs commands inside the test container with nsenter, entering every namespace of the process
 * whose pid VELO_CONTAINER_PID holds. unit_property reads one systemctl property value through
 * that. settled_state polls the unit's Job property until it is empty and then reads ActiveState.
 */
#include "container_kit.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace velotest {

namespace {

std::string container_pid() {
  const char* pid = std::getenv("VELO_CONTAINER_PID");
  // An unset or empty variable makes every helper here throw at its first call.
  if (!pid || !*pid)
    throw std::runtime_error("VELO_CONTAINER_PID is not set: run me through run-in-container");
  return pid;
}

}  // namespace

ProgramResult in_container(const std::vector<std::string>& command) {
  std::vector<std::string> argv{"nsenter", "-t", container_pid(), "-a"};
  argv.insert(argv.end(), command.begin(), command.end());
  return run_program(argv);
}

std::string unit_property(const std::string& unit, const std::string& property) {
  std::string value = in_container({"systemctl", "show", "--value", "-p", property, unit}).out;
  // systemctl ends the value with a newline, which would otherwise break string comparisons.
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::string settled_state(const std::string& unit) {
  // The bound only keeps a broken service from hanging the test; jobs here end within seconds.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  // The loop polls every 50 ms. After 90 s it stops waiting and returns whatever state the unit
  // has.
  while (!unit_property(unit, "Job").empty() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return unit_property(unit, "ActiveState");
}

}  // namespace velotest
