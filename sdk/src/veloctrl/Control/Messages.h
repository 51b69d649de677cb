// Encoding and decoding of the control messages (protobuf lite).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Local.pb.h"
#include "Udps.pb.h"
#include "veloctrl/Control/Frame.h"

namespace veloctrl {

// The message's bytes, or nullopt when a required field is unset: such a
// message is never sent.
std::optional<std::string> EncodeMessage(const google::protobuf::MessageLite& message);

// Clears the message and decodes the body into it. Returns true only when the
// bytes decoded and every required field is present; the fields that did
// decode are kept either way, so the caller may still act on them.
bool DecodeMessage(google::protobuf::MessageLite& message, ByteView body);

// The frame of one message of the given type; nullopt when the message is
// incomplete or does not fit one frame.
std::optional<Bytes> BuildMessageFrame(std::uint16_t type,
                                       const google::protobuf::MessageLite& message);

// The constants of TCommand, read from the schema's defaults.
const udpsproto::TCommand& CommandDefaults();

}  // namespace veloctrl
