/*
 * Checks the packet building blocks against fixed expected values: the CRC-16/XMODEM sum, the TEA
 * block cipher, and the 8-byte auth_code computed under a key over a 40-byte block. It then covers
 * the fixed search request, the relay wrapping with its kind byte, 16-byte client name field and
 * CRC, the check of device answers, and how a relay classifies the datagrams it receives from
 * clients.
 */
#include "packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "answer_fixture.h"

namespace {

using namespace vel::udps;

// Copies the characters of a C string without its terminating zero.
std::vector<uint8_t> bytes(const char* text) { return {text, text + std::strlen(text)}; }

TEST(Packet, KnownAnswers) {
  EXPECT_EQ(crc16_xmodem(bytes("123456789")), 0x31C3);  // the CRC's published check value

  // Published TEA vector: all-zero key and block.
  uint32_t l = 0, r = 0;
  tea_encrypt(l, r, veludps_tea_key{0, 0, 0, 0, kTeaDelta});
  EXPECT_EQ(l, 0x41EA3A0Au);
  EXPECT_EQ(r, 0x94BAA940u);

  // CBC-MAC codes computed with an independent implementation.
  std::array<uint8_t, 40> block;
  for (int i = 0; i < 40; ++i) block[i] = uint8_t(i);
  const std::array<uint8_t, 8> under_default = {0x44, 0x9F, 0x2A, 0x55, 0xD7, 0x39, 0xD6, 0x4D};
  const std::array<uint8_t, 8> under_1234 = {0x3A, 0x58, 0x87, 0x33, 0xE2, 0x0B, 0xC4, 0xD4};
  EXPECT_EQ(auth_code(block, default_search_key()), under_default);
  EXPECT_EQ(auth_code(block, veludps_tea_key{1, 2, 3, 4, kTeaDelta}), under_1234);
}

TEST(Packet, SearchRequestAndProxyWrap) {
  const auto search = search_request();
  const std::string expected = std::string(6, '\xFF') + "IIIIMMMMFFFFWWWWUC12345678(c)Kestrelmoor01";
  ASSERT_EQ(search.size(), 48u);
  EXPECT_EQ(std::string(search.begin(), search.end()), expected);

  const auto wrapped = wrap_proxy(kProxySearch, "Velo_Confi", search);
  // 67 bytes are one kind byte, a 16-byte client name field, two CRC bytes and the 48-byte
  // request.
  ASSERT_EQ(wrapped.size(), 67u);
  EXPECT_EQ(wrapped[0], 1);
  EXPECT_EQ(std::string(wrapped.begin() + 1, wrapped.begin() + 17),
            std::string("Velo_Confi") + std::string(6, '\0'));
  EXPECT_EQ(wrapped[17], 0x41);  // CRC 0xF541 of the search bytes, low byte first
  EXPECT_EQ(wrapped[18], 0xF5);
  EXPECT_TRUE(std::equal(search.begin(), search.end(), wrapped.begin() + 19));

  // A client name is cut to 15 characters so the field keeps a zero.
  const auto long_name = wrap_proxy(kProxySetup, "a-very-long-client-name", search);
  EXPECT_EQ(std::string(long_name.begin() + 1, long_name.begin() + 17),
            std::string("a-very-long-cli") + '\0');
}

TEST(Packet, AnswerCheck) {
  const auto key = default_search_key();
  const auto good = fixture::answer(0x3A, 0x15);
  EXPECT_TRUE(answer_valid(good, key));
  // Forty-seven bytes are one short of the block and its eight code bytes, so the answer is
  // rejected.
  EXPECT_FALSE(answer_valid(std::span(good).first(47), key));
  EXPECT_TRUE(answer_valid(fixture::answer(0xFB, 0x10, {2, 1, 'x', 0xFF}), key));  // extension not coded
  EXPECT_FALSE(answer_valid(good, veludps_tea_key{1, 2, 3, 4, kTeaDelta}));
  // Flipping the lowest bit of a byte at either end of the base block, or of the code, makes the
  // check fail.
  for (size_t at : {size_t(0), size_t(23), size_t(39), size_t(40), size_t(47)}) {
    auto bad = good;
    bad[at] ^= 0x01;
    EXPECT_FALSE(answer_valid(bad, key)) << "byte " << at;
  }
}

TEST(Packet, ProxyClassification) {
  const auto search = search_request();
  const auto proxy_search = wrap_proxy(kProxySearch, "desk", search);
  const auto setup_block = fixture::answer(0x11, 0x10);
  const auto proxy_setup = wrap_proxy(kProxySetup, "desk", setup_block);
  const auto named_setup =
      wrap_proxy(kProxySetup, "desk", fixture::answer(0xF9, 0x10, {2, 3, 'L', 'a', 'b', 0xFF}));

  auto longer_search = proxy_search;
  longer_search.push_back(0);
  auto other_block = search;
  other_block[47] = 'X';
  // A flipped CRC bit, a kind byte of 3, or a setup marked as a search is each classified as
  // Neither.
  auto bad_crc = proxy_setup;
  bad_crc[17] ^= 1;
  auto kind3 = proxy_setup;
  kind3[0] = 3;
  auto setup_as_search = proxy_setup;
  setup_as_search[0] = kProxySearch;
  auto full_name = proxy_search;
  // A name filling all 16 bytes without a zero is still accepted and read as 16 characters.
  std::memset(&full_name[1], 'n', 16);

  struct Case {
    const char* what;
    std::vector<uint8_t> datagram;
    ProxyKind kind;
    std::string_view name;
  } cases[] = {
      {"search", proxy_search, ProxyKind::Search, "desk"},
      {"setup", proxy_setup, ProxyKind::Setup, "desk"},
      {"setup with name entry", named_setup, ProxyKind::Setup, "desk"},
      {"name without zero", full_name, ProxyKind::Search, "nnnnnnnnnnnnnnnn"},
      {"66 bytes", {proxy_search.begin(), proxy_search.end() - 1}, ProxyKind::Neither, ""},
      {"68-byte search", longer_search, ProxyKind::Neither, ""},
      {"other 48 bytes as search", wrap_proxy(kProxySearch, "desk", other_block), ProxyKind::Neither, ""},
      {"setup block as search", setup_as_search, ProxyKind::Neither, ""},
      {"CRC mismatch", bad_crc, ProxyKind::Neither, ""},
      {"kind 3", kind3, ProxyKind::Neither, ""},
      {"bare search request", {search.begin(), search.end()}, ProxyKind::Neither, ""},
      {"empty", {}, ProxyKind::Neither, ""},
  };
  for (const Case& c : cases) {
    const ProxyDatagram got = classify_proxy_datagram(c.datagram);
    EXPECT_EQ(got.kind, c.kind) << c.what;
    EXPECT_EQ(got.client_name, c.name) << c.what;
    if (c.kind != ProxyKind::Neither) {
      // The request is a view into the datagram just after the 19-byte header, not a copy, so its
      // data pointer is checked as well as its size.
      EXPECT_EQ(got.request.size(), c.datagram.size() - 19) << c.what;
      EXPECT_EQ(got.request.data(), c.datagram.data() + 19) << c.what;
    }
  }
}

}  // namespace
