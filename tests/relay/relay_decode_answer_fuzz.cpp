// Stored device answers of any content: decoding them into TDevice messages,
// and building a setup request back from them, stays within their bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "DeviceCodec.h"
#include "packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 48) return 0;  // the relay stores nothing shorter
  const std::span<const std::uint8_t> answer(data, size);
  const udpsproto::TDevice device = relay::DecodeAnswer(answer);
  (void)relay::BuildSetup(device, answer, vel::udps::default_search_key());
  return 0;
}
