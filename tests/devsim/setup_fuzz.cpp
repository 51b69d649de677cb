// Datagrams a simulated device receives: any bytes, as a setup request.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fleet.h"
#include "packet.h"
#include "setup_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<devsim::Device> start = [] {
    devsim::FleetOptions options;
    options.count = 4;
    options.types = {2, 31};
    options.auth_every = 2;
    return devsim::generate_fleet(options);
  }();
  // The fuzzer cannot forge MACs: the last MAC byte picks the device whose MAC
  // is written in, so a real request to any device of the fleet keeps its own.
  std::vector<uint8_t> request(data, data + size);
  if (request.size() >= 6) {
    const auto& mac = start[request[5] % start.size()].mac;
    std::copy(mac.begin(), mac.end(), request.begin());
  }
  auto fleet = start;
  devsim::apply_setup(request, fleet, vel::udps::default_search_key());
  return 0;
}
