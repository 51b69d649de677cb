// How the UDP setup engine takes a burst of answers: 1000 simulated devices
// answer one direct-mode search at once. Runs in the PC namespace of a lab
// (see run-burst) and prints, per round and summarised: answers lost, the
// time from the request to the last answer decoded, and the worker's CPU
// time per answer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine_internal.h"
#include "engine_state.h"
#include "labkit.h"
#include "veludps.h"

using namespace std::chrono;

namespace {

void wait_until_idle() {
  for (;;) {
    {
      vel::udps::EngineLock hold;
      if (vel::udps::engine().idle) return;
    }
    std::this_thread::sleep_for(1ms);
  }
}

struct Round {
  int lost;
  double last_answer_ms;
  double cpu_us_per_answer;
};

}  // namespace

int main(int argc, char** argv) {
  const int devices = 1000;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  const auto lab = labkit::Lab::from_env();
  if (!lab) {
    std::fprintf(stderr, "burst_bench: run me through bench/udps_lab/run-burst (inside a lab)\n");
    return 2;
  }
  labkit::Devsim fleet(*lab,
                       {"--count", std::to_string(devices), "--udp-only", "--quiet", "--types", "2,7,13,31"});
  if (veludps_init() != 0) return 1;

  std::vector<Round> results;
  std::printf("%5s  %6s  %22s  %22s\n", "round", "lost", "last answer after (ms)", "CPU per answer (us)");
  for (int r = 0; r < rounds; ++r) {
    wait_until_idle();
    if (veludps_search(0, nullptr) != 0) return 1;
    while (veludps_search_finish() != 0) std::this_thread::sleep_for(5ms);
    const auto stats = vel::udps::last_search_stats();
    const Round round{devices - veludps_count(),
                      duration<double, std::milli>(stats.last_decoded - stats.sent).count(),
                      stats.decoded ? stats.worker_cpu_ns / 1000.0 / stats.decoded : 0.0};
    results.push_back(round);
    std::printf("%5d  %6d  %22.2f  %22.2f\n", r + 1, round.lost, round.last_answer_ms,
                round.cpu_us_per_answer);
  }
  const auto median = [&](auto field) {
    std::vector<double> values;
    for (const auto& r : results) values.push_back(field(r));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  int lost = 0;
  for (const auto& r : results) lost += r.lost;
  std::printf(
      "\n%d devices, %d rounds: %d answers lost in all; median last answer after %.2f ms; "
      "median worker CPU %.2f us per answer\n",
      devices, rounds, lost, median([](const Round& r) { return r.last_answer_ms; }),
      median([](const Round& r) { return r.cpu_us_per_answer; }));
  veludps_uninit();
  return 0;
}
