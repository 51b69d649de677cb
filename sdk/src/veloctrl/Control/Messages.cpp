/*
 * Wraps protobuf lite serialisation for the control messages. Encoding refuses a message with
 * unset required fields; decoding keeps whatever parsed even when it reports failure. Building a
 * frame chains encoding into the byte-level BuildMessageFrame overload.
 */
#include "veloctrl/Control/Messages.h"

#include <cstdio>

namespace veloctrl {

std::optional<std::string> EncodeMessage(const google::protobuf::MessageLite& message) {
  // The required-field check comes first, so the partial serialiser below never produces an
  // incomplete message.
  if (!message.IsInitialized()) return std::nullopt;
  std::string bytes;
  if (!message.SerializePartialToString(&bytes)) return std::nullopt;
  return bytes;
}

bool DecodeMessage(google::protobuf::MessageLite& message, ByteView body) {
  // Clearing first stops fields left from an earlier decode into the same object from passing as
  // decoded ones.
  message.Clear();
  const bool decoded = message.ParsePartialFromArray(body.data(), static_cast<int>(body.size()));
  if (!decoded) return false;
  if (!message.IsInitialized()) {
    // Report the missing fields in the library's words, as its strict parse would.
    std::fprintf(stderr, "Can't parse message of type \"%s\" because it is missing required fields: %s\n",
                 message.GetTypeName().c_str(), message.InitializationErrorString().c_str());
    return false;
  }
  return true;
}

std::optional<Bytes> BuildMessageFrame(std::uint16_t type,
                                       const google::protobuf::MessageLite& message) {
  auto body = EncodeMessage(message);
  if (!body) return std::nullopt;
  return BuildMessageFrame(type, AsBytes(*body));
}

const udpsproto::TCommand& CommandDefaults() { return udpsproto::TCommand::default_instance(); }

}  // namespace veloctrl
