#pragma once
// Seams of the UDP setup engine for the project's own tests and benchmarks;
// not part of the public API.

#include <chrono>
#include <cstdint>

namespace vel::udps {

// How long a setup waits for the device to apply it (15 s when shipped).
void set_setup_wait(std::chrono::milliseconds wait);
std::chrono::milliseconds setup_wait();

// Figures of the last search, written by the worker, read after it finished.
struct SearchStats {
  std::chrono::steady_clock::time_point sent{};
  std::chrono::steady_clock::time_point last_decoded{};
  int64_t worker_cpu_ns = 0;  // worker CPU time from the send to the end of the collection
  int datagrams = 0;          // datagrams read, valid or not
  int decoded = 0;            // answers that became records
};
SearchStats last_search_stats();

}  // namespace vel::udps
