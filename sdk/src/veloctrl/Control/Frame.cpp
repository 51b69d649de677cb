/*
 * Builds and parses the control wire format. BuildEnvelope puts the type and body length before
 * the body, and BuildFrame wraps a payload in the start byte, length, reserved byte and CRC.
 * BuildMessageFrame chains the two, and DecodeEnvelope undoes the envelope without copying. The
 * builders refuse sizes that the 16-bit length fields cannot carry.
 */
#include "veloctrl/Control/Frame.h"

#include <algorithm>
#include <boost/crc.hpp>

namespace veloctrl {

namespace {

using Crc16Xmodem = boost::crc_optimal<16, 0x1021, 0, 0, false, false>;

// Writes the low byte first: 0x1234 becomes 34 12. Callers keep the value within 16 bits.
void PutU16(Bytes& out, std::size_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

std::uint16_t GetU16(ByteView bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

std::uint16_t FrameCrc(std::uint16_t crc, ByteView bytes) {
  // Seeding the engine with a running value lets the receiver check a frame in pieces, header
  // first, and get the same result as over all bytes at once.
  Crc16Xmodem engine(crc);
  engine.process_bytes(bytes.data(), bytes.size());
  return engine.checksum();
}

std::uint16_t FrameCrc(ByteView bytes) { return FrameCrc(0, bytes); }

std::optional<Bytes> BuildEnvelope(std::uint16_t type, ByteView body) {
  if (body.size() > kMaxBodySize) return std::nullopt;
  Bytes out;
  out.reserve(kEnvelopeHeaderSize + body.size());
  PutU16(out, type);
  PutU16(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::optional<Bytes> BuildFrame(ByteView payload) {
  if (payload.size() > kMaxPayloadSize) return std::nullopt;
  Bytes out;
  out.reserve(kFrameHeaderSize + payload.size() + kFrameCrcSize);
  out.push_back(kFrameStart);
  PutU16(out, payload.size());
  // The reserved byte, always 0 when sent.
  out.push_back(0);
  out.insert(out.end(), payload.begin(), payload.end());
  // At this point out holds the four header bytes and the payload, which is exactly what the CRC
  // covers; an empty payload yields 23 00 00 00 followed by two CRC bytes.
  PutU16(out, FrameCrc(out));
  return out;
}

std::optional<Bytes> BuildMessageFrame(std::uint16_t type, ByteView body) {
  auto envelope = BuildEnvelope(type, body);
  if (!envelope) return std::nullopt;
  return BuildFrame(*envelope);
}

Bytes BuildLogLineFrame(std::string_view line) {
  // One byte is left for the terminating zero, so the body is at most kMaxBodySize and
  // BuildMessageFrame always returns a value to dereference.
  line = line.substr(0, kMaxBodySize - 1);
  Bytes body(line.begin(), line.end());
  body.push_back(0);
  return *BuildMessageFrame(kLogLine, body);
}

std::optional<Envelope> DecodeEnvelope(ByteView payload) {
  if (payload.size() < kEnvelopeHeaderSize) return std::nullopt;
  const std::size_t length = GetU16(payload, 2);
  // The size check above keeps the subtraction from underflowing. Example: a 6-byte payload leaves
  // 2 body bytes, so a declared length of 3 is refused.
  if (length > payload.size() - kEnvelopeHeaderSize) return std::nullopt;
  return Envelope{GetU16(payload, 0), payload.subspan(kEnvelopeHeaderSize, length)};
}

std::string_view LogLineText(ByteView body) {
  // Without a zero byte, the whole body is the text.
  const auto end = std::find(body.begin(), body.end(), std::uint8_t{0});
  return {reinterpret_cast<const char*>(body.data()), static_cast<std::size_t>(end - body.begin())};
}

}  // namespace veloctrl
