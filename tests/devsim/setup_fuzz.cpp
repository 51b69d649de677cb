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
  // The fuzzer cannot forge codes: the first bytes pick a device whose MAC is written in.
  std::vector<uint8_t> request(data, data + size);
  if (!request.empty()) {
    const auto& mac = start[request[0] % start.size()].mac;
    std::copy(mac.begin(), mac.begin() + std::min<size_t>(6, request.size()), request.begin());
  }
  auto fleet = start;
  devsim::apply_setup(request, fleet, vel::udps::default_search_key());
  return 0;
}
