// Cuts a byte stream into frame payloads, whatever the pieces it arrives in.
// Several frames may come in one piece and one frame in many; each byte is
// examined once. After a wrong start byte or CRC the receiver stays failed
// and takes no more bytes: the connection is to be ended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "veloctrl/Control/Frame.h"

namespace veloctrl {

class TFrameReceiver {
 public:
  enum class Status { Ok, BadStart, BadCrc };
  using FrameHandler = std::function<void(ByteView payload)>;

  // The payload buffer starts at this size, grows only for a larger frame
  // and returns to this size after it.
  static constexpr std::size_t kInitialBuffer = 1024;

  TFrameReceiver();

  // Hands every complete payload to on_frame, in order. Stops at the first
  // protocol error; the bytes after it are dropped.
  Status Feed(ByteView bytes, const FrameHandler& on_frame);

  Status status() const { return status_; }
  std::size_t buffer_capacity() const { return buffer_.capacity(); }

 private:
  void Reset();

  Status status_ = Status::Ok;
  std::array<std::uint8_t, kFrameHeaderSize> header_{};
  std::size_t header_held_ = 0;
  std::size_t payload_length_ = 0;
  std::uint16_t crc_ = 0;
  Bytes buffer_;  // payload followed by its two CRC bytes
};

}  // namespace veloctrl
