// `velo find --proxy` end to end on the loopback address: a fake relay on
// 127.0.0.1 receives velo's request and answers for two devices. `velo relay
// log` against a control port on 127.0.0.1 that sends control characters.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "child.h"
#include "fake_relay.h"
#include "packet.h"
#include "veloctrl/Control/Frame.h"

namespace {

// The test plays the relay itself. It reads velo's one request, then answers for two devices and
// checks velo's JSON list.
TEST(VeloThroughRelay, FindListsTheRelaysDevicesSortedByAddress) {
  fixture::FakeRelay relay;
  const std::string command =
      std::string(VELO_BINARY) + " find --json --no-names --proxy 127.0.0.1:" + std::to_string(relay.port());
  // popen starts velo through the shell and returns at once. The relay below can then answer while
  // velo waits, and its output is read from the pipe.
  FILE* velo = popen(command.c_str(), "r");
  ASSERT_NE(velo, nullptr);

  // velo's request must equal the plain search request wrapped by wrap_proxy with exactly these
  // arguments.
  const auto request = relay.receive();
  ASSERT_TRUE(request);
  EXPECT_EQ(*request, vel::udps::wrap_proxy(1, "velo", vel::udps::search_request()));
  relay.answer(fixture::device_answer(2, {10, 77, 1, 20}, 0x3A, 80));
  relay.answer(fixture::device_answer(1, {10, 77, 1, 3}, 0xFB, 80, {2, 4, 'P', '"', '1', '\\', 0xFF}));

  std::string output;
  char buffer[4096];
  // Reads until fread returns 0, that is until velo closes its end of the pipe.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, velo)) > 0;) output.append(buffer, n);
  // pclose gives velo's exit status; the collected output is printed if it is not 0.
  ASSERT_EQ(pclose(velo), 0) << output;

  const auto listed = nlohmann::json::parse(output);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["ip"], "10.77.1.3");
  EXPECT_EQ(listed[0]["name"], "P\"1\\");
  EXPECT_EQ(listed[0]["mac"], "00:1A:0A:00:00:01");
  EXPECT_EQ(listed[1]["ip"], "10.77.1.20");
  EXPECT_EQ(listed[1]["firmware"], "2.1.5");
}

TEST(VeloRelayLog, ReceivedLinesArePrintedEscaped) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // sin_port was value-initialised to 0, so bind lets the kernel pick a free port. getsockname
  // reads that port back, and size is both input and output there.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  velotest::Child velo(
      {VELO_BINARY, "relay", "log", "--server", "127.0.0.1:" + std::to_string(ntohs(address.sin_port))});
  pollfd waiting{listener, POLLIN, 0};
  // Waits at most 20 s for velo to connect, so a velo that never connects fails here instead of
  // blocking in accept.
  ASSERT_EQ(poll(&waiting, 1, 20000), 1);
  const int relay = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  // Whoever answers on the control port may send anything.
  for (const std::string line : {"forged\nSETUP FINISHED\x1b[2J\x1b]0;t\x07", "end"}) {
    // Each line goes out as a log-line frame with its terminating zero appended.
    const auto frame = *veloctrl::BuildMessageFrame(veloctrl::kLogLine, veloctrl::AsBytes(line + '\0'));
    ASSERT_EQ(send(relay, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));
  }
  const auto is_end = [](std::string_view line) { return line == "end"; };
  // "end" is sent last, so once velo prints it every earlier line has been printed too.
  ASSERT_TRUE(velo.wait_line(is_end, 0, std::chrono::seconds(20)));
  const auto lines = velo.lines();
  ASSERT_EQ(lines.size(), 2u);
  // Exactly two lines came out, so the embedded newline did not start a line of its own. The
  // escape and bell bytes appear as \xNN text.
  EXPECT_EQ(lines[0], "forged\\nSETUP FINISHED\\x1b[2J\\x1b]0;t\\x07");
  close(relay);
  close(listener);
  velo.stop();
}

}  // namespace
