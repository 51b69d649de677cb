/*
 * Tests the error table lookups and the error record. vel_error_i2s and vel::error_text map an
 * index to its text, and any index outside the table falls back to row 0. The record functions
 * fill a vel_error under a lock, copy it, and print it in a UDP form and an XML form.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "error_record.h"
#include "error_table.h"
#include "vel_common.h"

namespace {

TEST(ErrorTable, TextsByIndexAndCode) {
  struct Case {
    int index;
    const char* text;
  } cases[] = {
      {0, "NULL"},
      {vel::err::Timeout, "Timeout"},
      {41, "Count modules = VEL*_MODULES_MAX"},
      {63, "HTTP: Requested Range Not Satisfiable"},  // the longest text: 37 characters
      {79, "TEA authorization failure"},
      {89, "Resolve address failed"},
      {90, "NULL"},  // outside the table: row 0
      {-1, "NULL"},
  };
  for (const Case& c : cases) {
    char text[VEL_ERROR_TEXT_MAX];
    // Prefilling with 'x' shows that vel_error_i2s writes a terminated text and returns the buffer
    // it was given.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(vel_error_i2s(c.index, text), text);
    EXPECT_STREQ(text, c.text) << c.index;
    EXPECT_EQ(vel::error_text(c.index), c.text) << c.index;
  }
  EXPECT_EQ(vel::error_row(vel::err::ResolveAddressFailed), 89);
  EXPECT_EQ(vel::error_row(90), 0);
  EXPECT_EQ(vel::error_row(-1), 0);
}

class ErrorRecord : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vel_thread_mutex_init(&lock), 0); }
  void TearDown() override { vel_thread_mutex_destroy(&lock); }

  // Prints through fmemopen into a zeroed buffer. fclose flushes the stream, and the zeros keep a
  // short result terminated.
  static std::string printed(void (*print)(const vel_error&, std::FILE*), const vel_error& rec) {
    char buffer[512] = {};
    std::FILE* out = fmemopen(buffer, sizeof buffer, "w");
    print(rec, out);
    std::fclose(out);
    return buffer;
  }

  vel_thread_mutex lock;
  vel_error rec{};
};

TEST_F(ErrorRecord, UdpFormCarriesErrnoTextAndPrints) {
  // The UDP form keeps the errno passed, leaves code at 0 and stores strerror's text as the
  // detail. It prints as the message, the errno in parentheses, then the detail.
  vel::error_record(rec, lock, "Bind socket failed", EADDRINUSE);
  EXPECT_EQ(rec.sys_errno, EADDRINUSE);
  EXPECT_EQ(rec.code, 0);
  EXPECT_STREQ(rec.detail, std::strerror(EADDRINUSE));
  EXPECT_EQ(printed(vel::error_print_udp, rec),
            "Bind socket failed (" + std::to_string(EADDRINUSE) + "): " + std::strerror(EADDRINUSE) + "\n");

  // A refusal of the engine's own carries errno 0 and an empty detail, and
  // replaces every field of the earlier error.
  vel::error_record(rec, lock, "Search already run", 0);
  EXPECT_EQ(printed(vel::error_print_udp, rec), "Search already run (0): \n");
}

TEST_F(ErrorRecord, XmlFormTakesTableTextAndPrints) {
  // The XML form takes no errno argument, yet its printout is expected to end with
  // strerror(ETIMEDOUT) and that number, so errno is set beforehand.
  errno = ETIMEDOUT;
  vel::error_record_code(rec, lock, vel::err::Timeout);
  EXPECT_EQ(rec.code, 19);
  EXPECT_STREQ(rec.message, "Timeout");
  EXPECT_EQ(printed(vel::error_print_xml, rec), std::string("Timeout (19): ") + std::strerror(ETIMEDOUT) +
                                                    " (" + std::to_string(ETIMEDOUT) + ")\n");
  vel_error copy;
  vel::error_copy(rec, lock, copy);
  // The copy must match byte for byte over the whole struct.
  EXPECT_EQ(std::memcmp(&copy, &rec, sizeof rec), 0);
}

TEST_F(ErrorRecord, LongMessageIsCutAndTerminated) {
  vel::error_record(rec, lock, std::string(300, 'm'), 0);
  // 300 characters are cut to one less than the message field, keeping the last byte for the
  // terminator.
  EXPECT_EQ(std::strlen(rec.message), sizeof rec.message - 1);
}

}  // namespace
