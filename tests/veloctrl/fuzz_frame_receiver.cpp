// The frame receiver with the input cut at points the fuzzer chooses (the
// first byte gives the number of cuts, the next bytes the piece lengths):
// whatever the cuts, it must deliver exactly what it delivers for the whole
// stream in one piece, and end in the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "veloctrl/Control/FrameReceiver.h"

using Payloads = std::vector<veloctrl::Bytes>;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cuts = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::uint8_t* lengths = data + 1;
  const veloctrl::ByteView stream(data + 1 + cuts, size - 1 - cuts);

  const auto collect = [](Payloads& into) {
    return [&into](veloctrl::ByteView payload) {
      if (payload.size() > veloctrl::kMaxPayloadSize) std::abort();
      (void)veloctrl::DecodeEnvelope(payload);
      into.emplace_back(payload.begin(), payload.end());
    };
  };
  Payloads whole;
  veloctrl::TFrameReceiver at_once;
  at_once.Feed(stream, collect(whole));

  Payloads pieces;
  veloctrl::TFrameReceiver in_pieces;
  std::size_t at = 0;
  for (std::size_t i = 0; i <= cuts; ++i) {
    const std::size_t next = i < cuts ? std::min(at + lengths[i], stream.size()) : stream.size();
    in_pieces.Feed(stream.subspan(at, next - at), collect(pieces));
    at = next;
  }
  if (pieces != whole || in_pieces.status() != at_once.status()) std::abort();
  return 0;
}
