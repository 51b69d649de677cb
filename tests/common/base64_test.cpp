/*
 * Tests vel::base64_encode through its two calls: one call with a null buffer returns the needed
 * length, and a second call fills a buffer of that size and reports through the error flag.
 */
#include "base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string encode(const std::vector<uint8_t>& in) {
  // The measuring call sizes the string to exactly the text length, leaving no room counted for a
  // terminator.
  std::string out(vel::base64_encode(in, nullptr, 0, nullptr), '\0');
  int error = -1;
  EXPECT_EQ(vel::base64_encode(in, out.data(), out.size(), &error), out.size());
  EXPECT_EQ(error, 0);
  return out;
}

TEST(Base64, KnownTexts) {
  struct Case {
    std::vector<uint8_t> in;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{'a', 'b', 'c'}, "YWJj"},
      {{0x00}, "AA=="},
      {{0xFF, 0xEF}, "/+8="},
      {{'a', 'd', 'm', 'i', 'n', ':', 'p', 'w'}, "YWRtaW46cHc="},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.in), c.text);
}

TEST(Base64, LongInputAcrossChunks) {
  // 6145 zero bytes are 2048 full groups of three plus one byte, spanning more than one 3072-byte
  // chunk. So 2048 "AAAA" groups are followed by "AA==".
  const std::vector<uint8_t> zeros(2 * 3072 + 1, 0);
  std::string expected;
  for (int i = 0; i < 2048; ++i) expected += "AAAA";
  EXPECT_EQ(encode(zeros), expected + "AA==");
}

TEST(Base64, LengthQueryAndShortBuffer) {
  const std::vector<uint8_t> ten(10, 'x');
  EXPECT_EQ(vel::base64_encode(ten, nullptr, 0, nullptr), 16u);

  char out[17];
  std::memset(out, '#', sizeof out);
  int error = 0;
  // One byte short of the 16 needed: 0 is returned, error becomes 1 and nothing is written.
  EXPECT_EQ(vel::base64_encode(ten, out, 15, &error), 0u);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(out[0], '#');  // nothing written

  EXPECT_EQ(vel::base64_encode(ten, out, 16, &error), 16u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(out[16], '#');  // no terminator past the text
}

}  // namespace
