// How long one group pass takes over 500 simulated devices: a group module
// fetches every device's values document (and, once, every setup document)
// in index order, one HTTP exchange each. Runs in the PC namespace of a lab
// (see run-group-pass) and prints the time per pass and per device.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "labkit.h"
#include "velxml.h"

using namespace std::chrono;

namespace {

constexpr int devices = VELXML_MODULES_MAX;

// One pass of `kind`; returns its wall time in milliseconds and counts failures.
double pass(int32_t id, int32_t (*request)(int32_t), int32_t action, int& failed) {
  auto start = steady_clock::now();
  if (request(id) != 0 || velxml_wait_finish(id, action, 600) != 0) {
    std::fprintf(stderr, "group_pass_bench: the pass did not finish\n");
    std::exit(1);
  }
  double ms = duration<double, std::milli>(steady_clock::now() - start).count();
  failed = 0;
  for (int32_t index = 0; index < devices; ++index) {
    vel_error error{};
    velxml_error_many(id, index, &error);
    if (error.code != 0) ++failed;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const auto lab = labkit::Lab::from_env();
  if (!lab) {
    std::fprintf(stderr,
                 "group_pass_bench: run me through bench/xmlhttp_lab/run-group-pass (inside a lab)\n");
    return 2;
  }
  // Sensor monitors, I/O controllers and meters, all with a web server.
  labkit::Devsim fleet(*lab, {"--count", std::to_string(devices), "--quiet", "--types", "3,4,13,15,25"});
  if (velxml_init() != 0) return 1;
  int32_t id = velxml_open_many(nullptr);
  if (id < 0 || velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5) != 0) return 1;
  const auto& list = fleet.initial()["devices"];
  for (int i = 0; i < devices; ++i) {
    std::string ip = list[i]["ip"];
    if (velxml_add_module(id, ip.c_str(), list[i]["web_port"].get<int>(), nullptr) != i) return 1;
  }

  std::vector<double> times;
  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    double ms = pass(id, velxml_get_values, VELXML_ACTION_VALUES, failed);
    times.push_back(ms);
    std::printf("values pass %d: %.1f ms for %d devices (%.3f ms per device), %d failed\n", round + 1, ms,
                devices, ms / devices, failed);
  }
  std::sort(times.begin(), times.end());
  std::printf("values pass over %d devices: median %.1f ms, best %.1f ms, %.0f documents per second\n",
              devices, times[times.size() / 2], times.front(), devices * 1000.0 / times[times.size() / 2]);
  double setup_ms = pass(id, velxml_get_setup, VELXML_ACTION_SETUP, failed);
  std::printf("setup pass over %d devices: %.1f ms (%.3f ms per device), %d failed\n", devices, setup_ms,
              setup_ms / devices, failed);
  velxml_uninit();
  return 0;
}
