// A received payload: its envelope, then the body as each message it may carry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "veloctrl/Control/Frame.h"
#include "veloctrl/Control/Messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const veloctrl::ByteView payload(data, size);
  const auto envelope = veloctrl::DecodeEnvelope(payload);
  if (!envelope) return 0;
  if (envelope->body.data() < data || envelope->body.data() + envelope->body.size() > data + size) std::abort();

  (void)veloctrl::LogLineText(envelope->body);
  udpsproto::TCommand command;
  if (veloctrl::DecodeMessage(command, envelope->body)) {
    // A complete command encodes again (the relay echoes requests).
    if (!veloctrl::EncodeMessage(command)) std::abort();
  }
  veloctrlproto::TConStatus status;
  veloctrl::DecodeMessage(status, envelope->body);
  veloctrlproto::TSessionStatus greeting;
  veloctrl::DecodeMessage(greeting, envelope->body);
  return 0;
}
