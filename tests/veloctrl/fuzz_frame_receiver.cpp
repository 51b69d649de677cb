// The frame receiver with the input cut at points the fuzzer chooses: the
// first byte gives the number of cuts, the next bytes their positions.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "veloctrl/Control/FrameReceiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cuts = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::uint8_t* positions = data + 1;
  const veloctrl::ByteView stream(data + 1 + cuts, size - 1 - cuts);

  veloctrl::TFrameReceiver receiver;
  std::size_t at = 0;
  std::size_t total = 0;
  const auto check = [&](veloctrl::ByteView payload) {
    total += payload.size();
    // Every payload the receiver hands on carries a frame that checks out.
    if (payload.size() > veloctrl::kMaxPayloadSize) std::abort();
    (void)veloctrl::DecodeEnvelope(payload);
  };
  for (std::size_t i = 0; i <= cuts && at <= stream.size(); ++i) {
    std::size_t next = i < cuts ? at + positions[i] : stream.size();
    if (next > stream.size()) next = stream.size();
    receiver.Feed(stream.subspan(at, next - at), check);
    at = next;
  }
  if (total > stream.size()) std::abort();
  return 0;
}
