/*
 * Passes traffic to the host program's callback: Deliver opens a payload's envelope and forwards
 * only well-formed ones to Notify, which calls the callback.
 */
#include "veloctrl/Control/Custom/Custom.h"

namespace veloctrl {

TCustom::TCustom(event_base* base, Callback callback) : base_(base), callback_(std::move(callback)) {}

void TCustom::Deliver(ByteView payload, TSession& session) {
  const auto envelope = DecodeEnvelope(payload);
  if (envelope) Notify(envelope->type, envelope->body, session);
}

int TCustom::Notify(std::uint16_t type, ByteView body, TSession& session) {
  return callback_ ? callback_(*this, type, body, session) : 0;
}

}  // namespace veloctrl
