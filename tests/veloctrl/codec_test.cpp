// Frames, envelopes, the incremental receiver and the message encodings.
#include <gtest/gtest.h>

#include <string>

#include "veloctrl/Control/Frame.h"
#include "veloctrl/Control/FrameReceiver.h"
#include "veloctrl/Control/Messages.h"

namespace veloctrl {
namespace {

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(FrameCrc, IsXmodemOverHeaderAndPayloadLowByteFirst) {
  EXPECT_EQ(FrameCrc(AsBytes("123456789")), 0x31C3);
  // Continuing a CRC piecewise gives the CRC of the whole.
  EXPECT_EQ(FrameCrc(FrameCrc(AsBytes("1234")), AsBytes("56789")), 0x31C3);

  const Bytes body(10, 0xAB);
  // 20 bytes: a 4-byte frame header (start byte 0x23, payload length 0x0E = 14 = 4 envelope bytes
  // + 10 body bytes), then the envelope (the type, then the body length 10, each low byte first),
  // the 10 body bytes and 2 CRC bytes.
  const Bytes frame = *BuildMessageFrame(kCommand, body);
  ASSERT_EQ(frame.size(), 20u);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), (Bytes{0x23, 0x0E, 0x00, 0x00, 0x03, 0x00, 0x0A, 0x00}));
  EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 18), body);
  // The CRC covers everything before it: header, envelope and body, 18 bytes in all.
  const std::uint16_t crc = FrameCrc(ByteView(frame.data(), 18));
  EXPECT_EQ(frame[18], crc & 0xFF);
  EXPECT_EQ(frame[19], crc >> 8);
}

TEST(Frame, LogLineCarriesItsZeroAndLongLinesAreCut) {
  // "Bye!" plus its zero is a 5-byte body. The payload is 4 + 5 = 9, and the frame 4 + 9 + 2 = 15
  // bytes. The zero sits at 4 + 4 + 4 = byte 12.
  const Bytes bye = BuildLogLineFrame("Bye!");
  ASSERT_EQ(bye.size(), 15u);
  EXPECT_EQ(bye[1], 9);  // n = m + 4
  EXPECT_EQ(bye[6], 5);  // m: four characters and the zero
  EXPECT_EQ(bye[12], 0);

  // A line too long for one frame is cut to the largest payload rather than refused.
  const Bytes longest = BuildLogLineFrame(std::string(70000, 'x'));
  EXPECT_EQ(longest.size(), kMaxPayloadSize + kFrameHeaderSize + kFrameCrcSize);
}

TEST(Frame, LengthsNeverWrap) {
  // The largest body is accepted and one byte more is refused with nullopt, so the length fields
  // cannot wrap. BuildFrame does the same at the payload limit.
  EXPECT_TRUE(BuildMessageFrame(kCommand, Bytes(kMaxBodySize)).has_value());
  EXPECT_FALSE(BuildMessageFrame(kCommand, Bytes(kMaxBodySize + 1)).has_value());
  EXPECT_FALSE(BuildFrame(Bytes(kMaxPayloadSize + 1)).has_value());
}

TEST(Envelope, DecodesWithinThePayloadOnly) {
  struct Case {
    const char* name;
    Bytes payload;
    bool accepted;
    std::uint16_t type;
    std::size_t body;
  };
  // The envelope is a 2-byte type and a 2-byte body length, low bytes first: 0x00 0x01 reads as
  // type 0x100. A body must fit in the payload, and bytes after it are ignored.
  const Case cases[] = {
      {"exact", {0x03, 0x00, 0x02, 0x00, 0xAA, 0xBB}, true, 3, 2},
      {"empty body", {0x00, 0x01, 0x00, 0x00}, true, 0x100, 0},
      {"trailing bytes ignored", {0x04, 0x00, 0x01, 0x00, 0xAA, 0xBB}, true, 4, 1},
      {"body longer than payload", {0x03, 0x00, 0x03, 0x00, 0xAA, 0xBB}, false, 0, 0},
      {"shorter than header", {0x03, 0x00, 0x00}, false, 0, 0},
      {"empty", {}, false, 0, 0},
  };
  for (const auto& c : cases) {
    const auto envelope = DecodeEnvelope(c.payload);
    ASSERT_EQ(envelope.has_value(), c.accepted) << c.name;
    if (!envelope) continue;
    EXPECT_EQ(envelope->type, c.type) << c.name;
    EXPECT_EQ(envelope->body.size(), c.body) << c.name;
  }
  // The text ends at the first zero and "%s" is kept literally. Without a zero the whole body is
  // the text.
  EXPECT_EQ(LogLineText(AsBytes(std::string_view("a%sb\0rest", 9))), "a%sb");
  EXPECT_EQ(LogLineText(AsBytes("no zero")), "no zero");
}

TEST(Messages, CommandEncodingAndSchemaConstants) {
  udpsproto::TCommand command;
  command.set_command(1);
  // command = 1 is field 1 as a varint: tag 0x08, value 0x01. A negative int32 takes a 10-byte
  // varint plus a 1-byte tag, so state = -1 adds 11 bytes.
  EXPECT_EQ(*EncodeMessage(command), std::string("\x08\x01", 2));
  command.set_state(-1);
  EXPECT_EQ(EncodeMessage(command)->size(), 2u + 11u);

  // The getters return schema default values, while has_cmd_search stays false because nothing was
  // set.
  const auto& defaults = CommandDefaults();
  EXPECT_EQ(defaults.cmd_search(), 1);
  EXPECT_EQ(defaults.cmd_setup(), 2);
  EXPECT_EQ(defaults.state_finished(), 0);
  EXPECT_EQ(defaults.state_running(), 1);
  EXPECT_EQ(defaults.state_error(), -1);
  EXPECT_FALSE(defaults.has_cmd_search());
  EXPECT_EQ(defaults.GetTypeName(), "udpsproto.TCommand");
  EXPECT_EQ(udpsproto::TDevice().GetTypeName(), "udpsproto.TDevice");
  EXPECT_EQ(veloctrlproto::TConStatus().GetTypeName(), "veloctrlproto.TConStatus");
  EXPECT_EQ(veloctrlproto::TSessionStatus().GetTypeName(), "veloctrlproto.TSessionStatus");
}

TEST(Messages, IncompleteMessagesAreNeverEncodedButStillDecoded) {
  udpsproto::TCommand command;
  command.set_command(2);
  command.add_device()->set_ip("10.0.0.9");  // no mac: incomplete
  // A device without a mac makes the command incomplete. Neither encoding nor framing produces
  // bytes for it.
  EXPECT_FALSE(EncodeMessage(command).has_value());
  EXPECT_FALSE(BuildMessageFrame(kCommand, command).has_value());

  std::string bytes;
  // The partial serialiser writes the incomplete message anyway, to give the decoder input.
  ASSERT_TRUE(command.SerializePartialToString(&bytes));
  udpsproto::TCommand decoded;
  decoded.set_text("stale");
  // Decoding reports failure for the incomplete message yet still fills in the fields it read.
  EXPECT_FALSE(DecodeMessage(decoded, AsBytes(bytes)));
  EXPECT_EQ(decoded.command(), 2);
  ASSERT_EQ(decoded.device_size(), 1);
  EXPECT_EQ(decoded.device(0).ip(), "10.0.0.9");
  EXPECT_FALSE(decoded.has_text());  // decoding starts from a cleared message

  // Without `command` the request reads as 0 and is ignored by the relay.
  EXPECT_FALSE(DecodeMessage(decoded, AsBytes(std::string("\x2a\x01x", 3))));
  EXPECT_EQ(decoded.command(), 0);
  // Bytes that do not parse are refused as well.
  EXPECT_FALSE(DecodeMessage(decoded, AsBytes(std::string("\xff\xff\xff", 3))));
}

// Feeds the stream in the pieces given by `cuts` and collects the payloads.
struct Fed {
  std::vector<Bytes> payloads;
  TFrameReceiver::Status status;
};
// The cuts are absolute offsets, expected in rising order. The stream size is appended so the last
// piece reaches the end, and the status kept is that of the last Feed.
Fed FeedInPieces(const Bytes& stream, std::vector<std::size_t> cuts) {
  TFrameReceiver receiver;
  Fed fed{{}, TFrameReceiver::Status::Ok};
  std::size_t at = 0;
  cuts.push_back(stream.size());
  for (const std::size_t cut : cuts) {
    fed.status = receiver.Feed(ByteView(stream).subspan(at, cut - at),
                               [&](ByteView payload) { fed.payloads.emplace_back(payload.begin(), payload.end()); });
    at = cut;
  }
  return fed;
}

TEST(FrameReceiver, DeliversEachFrameOnceWhereverTheStreamIsCut) {
  const Bytes first = *BuildMessageFrame(kCommand, AsBytes("first"));
  Bytes second = *BuildMessageFrame(kLogLine, Bytes{});
  // Only the reserved byte differs once the CRC is rewritten below, so the receiver must still
  // accept the frame.
  second[3] = 0x5A;  // the reserved byte is not checked
  second[second.size() - 2] = static_cast<std::uint8_t>(FrameCrc(ByteView(second.data(), second.size() - 2)) & 0xFF);
  second[second.size() - 1] = static_cast<std::uint8_t>(FrameCrc(ByteView(second.data(), second.size() - 2)) >> 8);
  const Bytes stream = Concat({first, second});
  // The payload is the frame without its 4-byte header and 2-byte CRC.
  const Bytes first_payload(first.begin() + 4, first.end() - 2);

  for (std::size_t i = 0; i <= stream.size(); ++i) {
    for (std::size_t j = i; j <= stream.size(); ++j) {
      // Every pair i <= j splits the stream into three pieces, some of them possibly empty, so
      // each cut position is tried.
      const Fed fed = FeedInPieces(stream, {i, j});
      ASSERT_EQ(fed.status, TFrameReceiver::Status::Ok) << i << "," << j;
      ASSERT_EQ(fed.payloads.size(), 2u) << i << "," << j;
      EXPECT_EQ(fed.payloads[0], first_payload);
      // An empty log line's payload is just the four envelope bytes.
      EXPECT_EQ(fed.payloads[1], (Bytes{0, 0, 0, 0}));
    }
  }
}

TEST(FrameReceiver, StopsAtTheFirstBrokenFrame) {
  const Bytes good = *BuildMessageFrame(kCommand, AsBytes("ok"));
  Bytes bad_start = good;
  bad_start[0] = 0x24;
  Bytes bad_crc = good;
  bad_crc.back() ^= 0x01;
  Bytes bad_payload = good;
  // Byte 8 is the first body byte, so flipping it leaves the CRC stale.
  bad_payload[8] ^= 0x80;

  struct Case {
    const char* name;
    Bytes stream;
    std::size_t delivered;
    TFrameReceiver::Status status;
  };
  // After a broken frame nothing more is delivered, not even the good frame after it. The status
  // is the same at every cut.
  const Case cases[] = {
      {"wrong start byte", Concat({good, bad_start, good}), 1, TFrameReceiver::Status::BadStart},
      {"wrong crc", Concat({good, bad_crc, good}), 1, TFrameReceiver::Status::BadCrc},
      {"payload changed", Concat({bad_payload, good}), 0, TFrameReceiver::Status::BadCrc},
  };
  for (const auto& c : cases) {
    for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
      const Fed fed = FeedInPieces(c.stream, {cut});
      EXPECT_EQ(fed.status, c.status) << c.name << " cut " << cut;
      EXPECT_EQ(fed.payloads.size(), c.delivered) << c.name << " cut " << cut;
    }
  }
}

TEST(FrameReceiver, BufferGrowsForALargeFrameAndShrinksAfterIt) {
  TFrameReceiver receiver;
  EXPECT_EQ(receiver.buffer_capacity(), TFrameReceiver::kInitialBuffer);
  const Bytes big = *BuildFrame(Bytes(2000, 0x11));
  std::size_t delivered = 0;
  const auto count = [&](ByteView payload) { delivered += payload.size(); };
  // Half of a 2000-byte payload is already held, so the buffer must have grown; after the frame
  // completes it returns to its initial size.
  receiver.Feed(ByteView(big).first(1000), count);
  EXPECT_GT(receiver.buffer_capacity(), 2000u);
  receiver.Feed(ByteView(big).subspan(1000), count);
  EXPECT_EQ(delivered, 2000u);
  EXPECT_EQ(receiver.buffer_capacity(), TFrameReceiver::kInitialBuffer);
}

}  // namespace
}  // namespace veloctrl
