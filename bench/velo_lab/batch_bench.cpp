// How long `velo batch apply` takes to re-address 100 devices and verify
// them: backups, sending, the devices' settling time and the verifying
// search, as a user runs it. Each round moves the fleet into the spare
// network and back; prints every run and the median.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "labkit.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const int devices = 100;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const auto lab = labkit::Lab::from_env();
  if (!lab) {
    std::fprintf(stderr, "batch_bench: run me through bench/velo_lab/run-batch (inside a lab)\n");
    return 2;
  }
  labkit::Devsim fleet(*lab, {"--count", std::to_string(devices), "--quiet"});
  // The simulator's starting list; the MAC and IP of devices 0..99 define both CSV files.
  const auto& list = fleet.initial()["devices"];
  // mkdtemp replaces the XXXXXX in place, so the buffer must be writable; this is the string's own
  // data.
  std::string pattern = (fs::temp_directory_path() / "velo-batch-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;
  std::ofstream away(dir / "away.csv"), back(dir / "back.csv");
  away << "mac,ip\n";
  back << "mac,ip\n";
  for (int i = 0; i < devices; ++i) {
    // away.csv moves device i to spare address i+1, and back.csv returns it to its starting IP.
    away << list[i]["mac"].get<std::string>() << ',' << lab->lan.spare_address(i + 1) << '\n';
    back << list[i]["mac"].get<std::string>() << ',' << list[i]["ip"].get<std::string>() << '\n';
  }
  // Closed so both files are flushed before any velo run reads them.
  away.close();
  back.close();

  std::vector<double> runs;
  // Runs rounds × 2 times, alternating away.csv (even runs) and back.csv (odd runs), so the fleet
  // ends on its starting addresses. With rounds = 3 there are six runs.
  for (int round = 0; round < rounds * 2; ++round) {
    const std::string file = (dir / (round % 2 ? "back.csv" : "away.csv")).string();
    // The timed span includes starting the velo process, as a user would see it.
    const auto start = std::chrono::steady_clock::now();
    // Each run gets its own backup directory, so no run overwrites another's backups.
    const auto result = labkit::run_in(lab->pc_ns, {VELO_BINARY, "batch", "apply", file, "--backup",
                                                    (dir / ("backup" + std::to_string(round))).string()});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The first failing run removes the temporary directory and ends the program; the remaining
    // runs do not happen.
    if (result.status != 0) {
      std::fprintf(stderr, "batch_bench: velo batch apply failed:\n%s", result.output.c_str());
      fs::remove_all(dir);
      return 1;
    }
    std::printf("run %d: %d devices re-addressed and verified in %.2f s\n", round + 1, devices, seconds);
    runs.push_back(seconds);
  }
  fs::remove_all(dir);
  // The median is runs[size/2]; with an even count such as 6, it is the upper of the two middle
  // values, runs[3].
  std::sort(runs.begin(), runs.end());
  std::printf(
      "velo batch apply, %d devices (backups, setups, 3 s settling, verifying search): median %.2f s\n",
      devices, runs[runs.size() / 2]);
  return 0;
}
