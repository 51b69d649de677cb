// velo's own pieces: output escaping, login text, argument checks. Every
// command line run here fails its checks before any request is sent, and
// names a relay on 127.0.0.1 where it can, so nothing leaves this machine.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "device_setup.h"
#include "host_port.h"
#include "login.h"
#include "module_output.h"
#include "udp_engine.h"

namespace {

TEST(VeloText, JsonStringsStayValid) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"line\nend\x01", "\"line\\u000aend\\u0001\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff\xc3", "\"bad\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a UTF-16 surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(velo::json_string(c.in), c.out) << c.in;
}

// A two-byte UTF-8 sequence for a Latin-1 character becomes one byte, and a character beyond
// Latin-1 becomes '?'. A byte that does not start valid UTF-8 is kept as it is.
TEST(VeloText, LoginsBecomeLatin1) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"admin", "admin"},
      {"p\xc3\xa4ss", "p\xe4ss"},  // a-umlaut: one byte
      {"\xe2\x82\xac", "?"},       // the euro sign is not Latin-1
      {"raw\xe4", "raw\xe4"},      // already Latin-1: kept
  };
  for (const auto& c : cases) EXPECT_EQ(velo::to_latin1(c.in), c.out) << c.in;
}

// Colons or dashes in any letter case are accepted, and the result is upper case with colons. Five
// groups, non-hex digits and stray separators are refused.
TEST(VeloText, MacArguments) {
  EXPECT_EQ(velo::normalise_mac("00:1a:2b:3c:4d:5e"), "00:1A:2B:3C:4D:5E");
  EXPECT_EQ(velo::normalise_mac("00-1A-2B-3C-4D-5E"), "00:1A:2B:3C:4D:5E");
  for (const char* bad :
       {"", "00:1A:2B:3C:4D", "00:1A:2B:3C:4D:5G", "001A:2B:3C:4D:5E:", "00:1A:2B:3C:4D:5E:"})
    EXPECT_FALSE(velo::normalise_mac(bad)) << bad;
}

// The 7 passed below is the port used when the text has no ":PORT", as with "relay.lan". A given
// port must be plain digits from 1 to 65535 with no sign or space, and the host must not be empty.
TEST(VeloText, HostAndPort) {
  const struct {
    const char* text;
    const char* host;
    int port;  // 0: refused
  } cases[] = {
      {"10.0.0.5:1241", "10.0.0.5", 1241},
      {"relay.lan", "relay.lan", 7},
      {"h:65535", "h", 65535},
      {"", "", 0},
      {":9999", "", 0},
      {"host:", "", 0},
      {"host:0", "", 0},
      {"host:65536", "", 0},
      {"host:9x", "", 0},
      {"host:+80", "", 0},
      {"host: 80", "", 0},
  };
  for (const auto& c : cases) {
    const auto parsed = velo::parse_host_port(c.text, 7);
    ASSERT_EQ(parsed.has_value(), c.port != 0) << c.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
  }
  // parse_relay supplies its own default port, 9999 here.
  EXPECT_EQ(velo::parse_relay("relay.lan")->port, 9999);
}

// Runs velo through the shell with all output thrown away. A process killed by a signal gives -1,
// so it never matches an expected status.
int exit_status(const std::string& arguments) {
  const std::string command = std::string(VELO_BINARY) + " " + arguments + " >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each malformed command line must exit with status 2, and each help request with 0.
TEST(VeloCommandLine, RefusesBadUsageWithStatus2) {
  const char* const cases[] = {
      "",
      "frobnicate",
      "find --relay 127.0.0.1:1 extra",
      "find --relay 127.0.0.1:0",
      "find --relay 127.0.0.1:1 --colour",
      "setup --relay 127.0.0.1:1",
      "setup 00:11:22:33:44:55 --relay 127.0.0.1:1",
      "setup 00:11:22:33:44:55 --relay 127.0.0.1:1 --ip 10.1.2",
      "setup 00:11:22:33:44:55 --relay 127.0.0.1:1 --dhcp maybe",
      "setup 00:11:22:33:44:55 --relay 127.0.0.1:1 --port 70000",
      "setup 00:11:22:33:44:55 --relay 127.0.0.1:1 --filter 10.0.0.0",
      "setup 00:11:22:33:44 --relay 127.0.0.1:1 --ip 10.1.2.3",
      "defaults --relay 127.0.0.1:1",
      "defaults nonsense --relay 127.0.0.1:1",
      "xml values 127.0.0.1:+80",  // every HOST:PORT takes digits only
      "xml values '127.0.0.1: 80'",
  };
  for (const char* arguments : cases) EXPECT_EQ(exit_status(arguments), 2) << arguments;
  for (const char* arguments : {"--help", "find --help", "setup --help", "defaults --help"})
    EXPECT_EQ(exit_status(arguments), 0) << arguments;
}

}  // namespace
