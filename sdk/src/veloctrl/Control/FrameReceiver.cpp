/*
 * Reassembles frames from a byte stream that may split them anywhere. The four header bytes
 * collect in header_, then the payload and CRC collect in buffer_, and this partial state carries
 * from one Feed to the next. Each complete frame whose CRC matches goes to the handler, and the
 * state is then reset for the next frame. A wrong start byte or CRC sets a status that Reset does
 * not clear, so every later Feed returns it without consuming input.
 */
#include "veloctrl/Control/FrameReceiver.h"

#include <algorithm>

namespace veloctrl {

TFrameReceiver::TFrameReceiver() { buffer_.reserve(kInitialBuffer); }

void TFrameReceiver::Reset() {
  header_held_ = 0;
  payload_length_ = 0;
  crc_ = 0;
  buffer_.clear();
  // After a large frame, the buffer goes back to its initial capacity.
  if (buffer_.capacity() > kInitialBuffer) {
    Bytes fresh;
    fresh.reserve(kInitialBuffer);
    buffer_.swap(fresh);
  }
}

TFrameReceiver::Status TFrameReceiver::Feed(ByteView bytes, const FrameHandler& on_frame) {
  while (status_ == Status::Ok && !bytes.empty()) {
    if (header_held_ < kFrameHeaderSize) {
      const std::size_t take = std::min(kFrameHeaderSize - header_held_, bytes.size());
      std::copy_n(bytes.begin(), take, header_.begin() + header_held_);
      header_held_ += take;
      bytes = bytes.subspan(take);
      // The header is still incomplete; the rest comes with the next Feed.
      if (header_held_ < kFrameHeaderSize) break;
      if (header_[0] != kFrameStart) {
        status_ = Status::BadStart;
        break;
      }
      // A header of 23 05 00 00 gives a payload length of 5, so 7 bytes (payload and CRC) are
      // wanted.
      payload_length_ = static_cast<std::size_t>(header_[1] | (header_[2] << 8));
      // The header's CRC is computed once here, and the payload is added to it when the frame is
      // complete.
      crc_ = FrameCrc(header_);
      if (buffer_.capacity() < payload_length_ + kFrameCrcSize) {
        buffer_.reserve(payload_length_ + kFrameCrcSize + kInitialBuffer);
      }
    }
    const std::size_t wanted = payload_length_ + kFrameCrcSize;
    const std::size_t take = std::min(wanted - buffer_.size(), bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    if (buffer_.size() < wanted) break;

    const ByteView payload(buffer_.data(), payload_length_);
    const std::uint16_t crc = FrameCrc(crc_, payload);
    const std::uint16_t sent =
        static_cast<std::uint16_t>(buffer_[payload_length_] | (buffer_[payload_length_ + 1] << 8));
    if (crc != sent) {
      status_ = Status::BadCrc;
      break;
    }
    // payload points into buffer_, which Reset clears right after the call, so the handler must
    // copy whatever it keeps.
    on_frame(payload);
    Reset();
  }
  return status_;
}

}  // namespace veloctrl
