// Frames and envelopes of the control connection.
//
// Frame:    '#' | payload length n (u16 LE) | reserved | n payload bytes | CRC (u16 LE)
// Envelope: message type (u16 LE) | body length m (u16 LE) | m body bytes
// The CRC is CRC-16/XMODEM over the four header bytes and the payload.
// These functions are pure: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace veloctrl {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline constexpr std::uint8_t kFrameStart = 0x23;
inline constexpr std::size_t kFrameHeaderSize = 4;
inline constexpr std::size_t kFrameCrcSize = 2;
inline constexpr std::size_t kEnvelopeHeaderSize = 4;
inline constexpr std::size_t kMaxPayloadSize = 0xFFFF;
inline constexpr std::size_t kMaxBodySize = kMaxPayloadSize - kEnvelopeHeaderSize;

enum MessageType : std::uint16_t {
  kLogLine = 0,    // one log line: its characters and a zero byte
  kConnected = 1,  // veloctrlproto.TConStatus, raised inside the server
  kEnded = 2,      // veloctrlproto.TConStatus, raised inside the server
  kCommand = 3,    // udpsproto.TCommand, request and reply
  kGreeting = 4,   // veloctrlproto.TSessionStatus, once after accept
};

std::uint16_t FrameCrc(ByteView bytes);
// Continues a CRC over more bytes (the receiver computes it piecewise).
std::uint16_t FrameCrc(std::uint16_t crc, ByteView bytes);

// The envelope of a message; nullopt when the body does not fit 16 bits.
std::optional<Bytes> BuildEnvelope(std::uint16_t type, ByteView body);
// The frame around a payload; nullopt when the payload does not fit 16 bits.
std::optional<Bytes> BuildFrame(ByteView payload);
// Envelope and frame in one: what goes on the wire for one message.
std::optional<Bytes> BuildMessageFrame(std::uint16_t type, ByteView body);
// A log line as message type 0: the text and its terminating zero; a line
// too long for one frame is cut.
Bytes BuildLogLineFrame(std::string_view line);

struct Envelope {
  std::uint16_t type;
  ByteView body;  // points into the payload given to DecodeEnvelope
};

// Splits a payload into type and body. A payload shorter than the envelope
// header, or whose body length claims more bytes than it holds, is refused;
// bytes after the declared body are ignored.
std::optional<Envelope> DecodeEnvelope(ByteView payload);

// The text of a type-0 body: its bytes up to the first zero byte.
std::string_view LogLineText(ByteView body);

}  // namespace veloctrl
