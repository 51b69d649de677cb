/*
 * These tests check the simulated device's setup console. Its greeting opens with Telnet
 * negotiation, holds the MAC and ends with the "> " prompt. feed takes the received bytes and
 * returns the echo plus any command output, without Telnet commands. It runs a line ended by CR,
 * LF or CR LF, and sets closing on "quit". A Console keeps a partly received Telnet command
 * between feeds.
 */
#include <gtest/gtest.h>

#include "console.h"
#include "fleet.h"

namespace devsim {
namespace {

TEST(Console, NegotiatesThenGreets) {
  Device d = generate_fleet({})[0];
  Console console(d);
  std::string greeting = console.greeting();
  EXPECT_EQ(greeting.substr(0, 6), std::string("\xFF\xFB\x01\xFF\xFB\x03", 6)) << "will echo, will suppress go-ahead";
  EXPECT_NE(greeting.find(mac_text(d.mac)), std::string::npos);
  EXPECT_EQ(greeting.substr(greeting.size() - 2), "> ");
}

TEST(Console, EchoesAndRunsCommands) {
  Device d = generate_fleet({})[0];
  struct Case {
    std::string received;
    std::string reply_contains;
    bool closing;
  } cases[] = {
      {"in", "in", false},                                               // echo, no line yet
      {"info\r\n", "IP:      " + ip_text(d.settings.ip), false},       // CR LF ends a line
      {"info\r", "Port:", false},                                        // CR alone too
      {std::string("\xFF\xFD\x01\xFF\xF1info\r", 10), "MAC:", false},  // Telnet commands are not echoed
      {"inXX\b\bfo\n", "Gateway:", false},                               // backspace edits the line
      {"nonsense\r", "Unknown command 'nonsense'", false},
      {"quit\r\ninfo\r", "Bye.", true},                                  // nothing after quit
  };
  // A fresh Console per case keeps one case's partial line from reaching the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.received);
    Console console(d);
    bool closing = false;
    std::string reply = console.feed(c.received, closing);
    EXPECT_NE(reply.find(c.reply_contains), std::string::npos) << reply;
    EXPECT_EQ(reply.find('\xFF'), std::string::npos);
    EXPECT_EQ(closing, c.closing);
    // Nothing after "quit" runs, so the "info" that follows it prints no "Name:".
    if (c.closing) {
      EXPECT_EQ(reply.find("Name:"), std::string::npos);
    }
  }
}

TEST(Console, TelnetCommandSplitOverReads) {
  Device d = generate_fleet({})[0];
  Console console(d);
  bool closing = false;
  // Three bytes of a Telnet command, split over two feeds, give no echo.
  EXPECT_EQ(console.feed("\xFF", closing), "");
  EXPECT_EQ(console.feed("\xFB", closing), "");
  EXPECT_EQ(console.feed("\x18OK", closing), "OK");
  std::string longline(1000, 'a');
  // Of 1000 characters fed on one line, only 254 are echoed.
  EXPECT_EQ(console.feed(longline, closing).size(), 254u) << "a line holds 256 characters";
}

}  // namespace
}  // namespace devsim
