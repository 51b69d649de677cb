// The relay's UDP side on a LAN it cannot trust: who may be a requester,
// which answers are stored, how long a search may last, and what a failed
// broadcast does. Hostile datagrams are forged from inside the lab.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "control_client.h"
#include "forger.h"
#include "labkit.h"
#include "packet.h"
#include "process.h"
#include "udp_requester.h"

namespace {

using namespace relaytest;

constexpr int kDevices = 20;
constexpr std::uint16_t kRelayPort = 9999;

udpsproto::TCommand SearchCommand(const std::string& client) {
  udpsproto::TCommand command;
  command.set_command(1);
  command.set_text(client);
  return command;
}

std::map<std::string, int> MacCounts(const std::vector<udpsproto::TDevice>& devices) {
  std::map<std::string, int> counts;
  for (const auto& device : devices) ++counts[device.mac()];
  return counts;
}

class RelayUdpRules : public testing::Test {
 protected:
  void SetUp() override {
    auto lab = labkit::Lab::from_env();
    if (!lab) GTEST_SKIP() << "runs inside a lab (lab/run-test)";
    lab_ = *lab;
  }

  // Starts a search through a control client; returns once it runs.
  void StartSearch(ControlClient& client) {
    client.SendCommand(SearchCommand("rules"));
    const auto running = client.ReceiveCommand();
    ASSERT_TRUE(running && running->state() == 1);
  }

  labkit::Lab lab_;
};

TEST_F(RelayUdpRules, OnlyLocalProgramsAreUdpRequesters) {
  struct Case {
    bool any;       // the relay runs with --udp-clients any
    bool from_lan;  // forged in the LAN, else on the PC's loopback
    std::uint16_t port;
    std::uint8_t kind;
    bool accepted;
  };
  const Case cases[] = {
      {false, true, 4000, vel::udps::kProxySearch, false},   // a victim's address would get every answer
      {false, true, 4000, vel::udps::kProxySetup, false},    // a setup from one network onto all others
      {false, false, 9999, vel::udps::kProxySearch, false},  // port 9999 is a relay or a device
      {false, false, 4000, vel::udps::kProxySearch, true},
      {true, true, 4000, vel::udps::kProxySearch, true},
      {true, true, 4000, vel::udps::kProxySetup, true},
      {true, true, 9999, vel::udps::kProxySearch, false},
  };
  Forger lan(lab_.lan.ns), pc(lab_.pc_ns);
  const std::vector<std::uint8_t> answer = ForgedAnswer(1);
  const auto search = vel::udps::search_request();
  for (const bool any : {false, true}) {
    RelayProcess relay(any ? std::vector<std::string>{"--udp-clients", "any"} : std::vector<std::string>{});
    UdpRequester marker;
    int n = 0;
    for (const auto& c : cases) {
      if (c.any != any) continue;
      const std::string name = "case" + std::to_string(n++);
      SCOPED_TRACE(name + (any ? " any" : " loopback"));
      const auto request = c.kind == vel::udps::kProxySearch ? std::span<const std::uint8_t>(search)
                                                             : std::span<const std::uint8_t>(answer);
      const auto datagram = vel::udps::wrap_proxy(c.kind, name, request);
      if (c.from_lan)
        lan.Send("10.77.200.9", c.port, lab_.lan.pc_addr, kRelayPort, datagram);
      else
        pc.Send("127.0.0.1", c.port, "127.0.0.1", kRelayPort, datagram);
      // A search through the same socket after it: the relay has read the case's datagram.
      marker.Search("marker" + name);
      ASSERT_TRUE(relay.WaitLine("Searching request... marker" + name));
      const std::string said =
          c.kind == vel::udps::kProxySearch ? "Searching request... " : "Setup request... ";
      bool logged = false;
      for (const auto& line : relay.Lines()) logged = logged || line.starts_with(said + name + "<");
      EXPECT_EQ(logged, c.accepted);
    }
  }
}

TEST_F(RelayUdpRules, AnswersCountOnlyFromOthersWhileASearchRuns) {
  labkit::Devsim fleet(lab_, {"--count", std::to_string(kDevices), "--seed", "31", "--udp-only"});
  RelayProcess relay;
  ControlClient client;
  Forger lan(lab_.lan.ns), pc(lab_.pc_ns);
  StartSearch(client);
  // An interface address that came after the relay started, as DHCP or a VPN brings one.
  ASSERT_EQ(labkit::run_in(lab_.pc_ns, {"ip", "addr", "add", "10.77.0.77/16", "dev", lab_.lan.pc_if}).status,
            0);
  lan.Send("10.77.200.20", 9998, lab_.lan.pc_addr, kRelayPort, ForgedAnswer(1));
  pc.Send(lab_.lan.pc_addr, 9998, lab_.lan.pc_addr, kRelayPort,
          ForgedAnswer(2));                                                    // a local direct-mode setup
  pc.Send("10.77.0.77", 9999, lab_.lan.pc_addr, kRelayPort, ForgedAnswer(3));  // own broadcast on the new one
  const auto list = client.ReceiveDeviceList();
  ASSERT_TRUE(list);
  const auto counts = MacCounts(*list);
  EXPECT_EQ(counts.count(ForgedMac(1)), 1u);
  EXPECT_EQ(counts.count(ForgedMac(2)), 0u);
  EXPECT_EQ(counts.count(ForgedMac(3)), 0u);
  EXPECT_EQ(list->size(), std::size_t{kDevices} + 1);

  // After the search an answer is not stored: a setup for its device goes nowhere.
  ASSERT_TRUE(relay.WaitLine("Searching finished"));
  lan.Send("10.77.200.20", 9998, lab_.lan.pc_addr, kRelayPort, ForgedAnswer(4));
  UdpRequester requester;
  requester.SendRaw(vel::udps::wrap_proxy(vel::udps::kProxySetup, "late", ForgedAnswer(4)));
  requester.Search("marker");
  ASSERT_TRUE(relay.WaitLine("Searching request... marker"));
  for (const auto& line : relay.Lines())
    EXPECT_FALSE(line.starts_with("Setup forwarded to 10.99.0.4")) << line;
}

TEST_F(RelayUdpRules, RepeatsAreStoredOnceAndTheListIsBounded) {
  RelayProcess relay;
  ControlClient client;
  Forger lan(lab_.lan.ns);
  StartSearch(client);
  for (int copy = 0; copy < 3; ++copy)
    for (std::uint32_t serial = 1; serial <= 30; ++serial)
      lan.Send("10.77.200.30", 5000, lab_.lan.pc_addr, kRelayPort, ForgedAnswer(serial));
  // More than the list holds, paced so that the receive buffer loses none.
  const std::uint32_t flood = 25000;
  for (std::uint32_t serial = 100; serial < 100 + flood; ++serial) {
    lan.Send("10.77.200.31", 5000, lab_.lan.pc_addr, kRelayPort, ForgedAnswer(serial));
    if (serial % 1000 == 0) std::this_thread::sleep_for(10ms);
  }
  const auto list = client.ReceiveDeviceList(60s);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 20000u);
  const auto counts = MacCounts(*list);
  for (std::uint32_t serial = 1; serial <= 30; ++serial) EXPECT_EQ(counts.at(ForgedMac(serial)), 1) << serial;
  EXPECT_TRUE(relay.WaitLine("Answer list full [20000 devices]"));
}

TEST_F(RelayUdpRules, LongAnswersAreBoundedInBytes) {
  RelayProcess relay;
  ControlClient client;
  Forger lan(lab_.lan.ns);
  StartSearch(client);
  // Long answers (one Ethernet frame each): the code covers only the first
  // 40 bytes, the rest is anyone's.
  for (std::uint32_t serial = 1; serial <= 13000; ++serial) {
    auto answer = ForgedAnswer(serial);
    answer.resize(1400, 0xEE);
    lan.Send("10.77.200.32", 5000, lab_.lan.pc_addr, kRelayPort, answer);
    if (serial % 100 == 0) std::this_thread::sleep_for(10ms);
  }
  const auto list = client.ReceiveDeviceList(60s);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), (16u << 20) / 1400);
  EXPECT_TRUE(relay.WaitLine("Answer list full [11983 devices]"));
}

TEST_F(RelayUdpRules, SearchEndsWhileDatagramsKeepComing) {
  RelayProcess relay;
  ControlClient client;
  std::atomic<bool> done = false;
  std::thread sender([&] {
    Forger lan(lab_.lan.ns);
    // Ten answers a second, for longer than the client waits.
    for (std::uint32_t serial = 1; serial < 400 && !done; ++serial) {
      lan.Send("10.77.200.40", 5000, lab_.lan.pc_addr, kRelayPort, ForgedAnswer(serial));
      std::this_thread::sleep_for(100ms);
    }
  });
  StartSearch(client);
  const auto list = client.ReceiveDeviceList(25s);
  done = true;
  sender.join();
  ASSERT_TRUE(list);
  EXPECT_GT(list->size(), 10u);
}

TEST_F(RelayUdpRules, FailedBroadcastFailsTheSearch) {
  // So few descriptors that the sessions take them all, and reading the
  // interfaces fails, as ~1000 sessions did under the usual limit of 1024.
  RelayProcess relay({}, true, {"prlimit", "--nofile=20:20"});
  ControlClient client;
  ASSERT_TRUE(client.ReceiveType(veloctrl::kGreeting));
  std::vector<std::unique_ptr<ControlClient>> others;
  for (int i = 0; i < 30; ++i) {
    others.push_back(std::make_unique<ControlClient>());
    if (!others.back()->ReceiveType(veloctrl::kGreeting, 2s)) break;
  }
  ASSERT_TRUE(relay.WaitLine("ERROR on accept: Too many open files"));
  client.SendCommand(SearchCommand("starved"));
  const auto reply = client.ReceiveCommand();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->state(), -1);
  EXPECT_NE(reply->text().find("TUdpsSocket::SendBroadcastToAll(): Too many open files"), std::string::npos)
      << reply->text();
  EXPECT_FALSE(client.ReceiveCommand(1500ms));  // no empty list as if it had worked
}

TEST_F(RelayUdpRules, AnswersWaitingWhenTheIdleSecondEndsAreRead) {
  labkit::Devsim fleet(
      lab_, {"--count", std::to_string(kDevices), "--seed", "33", "--udp-only", "--delay-spread", "400"});
  RelayProcess relay;
  ControlClient client;
  client.SendCommand(SearchCommand("frozen"));
  ASSERT_TRUE(relay.WaitLine("Sending broadcast..."));
  // The relay's loop held up for longer than the idle second (as by a pass
  // over a thousand busy sessions) while the answers arrive.
  kill(relay.pid(), SIGSTOP);
  std::this_thread::sleep_for(1500ms);
  kill(relay.pid(), SIGCONT);
  ASSERT_TRUE(client.ReceiveCommand());  // running
  const auto list = client.ReceiveDeviceList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), std::size_t{kDevices});
}

TEST_F(RelayUdpRules, RequestersAreMergedAndBounded) {
  labkit::Devsim fleet(lab_, {"--count", std::to_string(kDevices), "--seed", "35", "--udp-only"});
  RelayProcess relay;
  ControlClient client;
  // One session asking thrice and one UDP address:port asking thrice are one
  // requester each: one list, each answer once.
  UdpRequester repeated;
  for (int i = 0; i < 3; ++i) repeated.Search("repeated");
  for (int i = 0; i < 3; ++i) client.SendCommand(SearchCommand("thrice"));
  // More UDP requesters than one search serves.
  std::vector<std::unique_ptr<UdpRequester>> crowd;
  for (std::size_t i = 0; i < 70; ++i) {
    crowd.push_back(std::make_unique<UdpRequester>());
    crowd.back()->Search("crowd");
  }
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.ReceiveCommand());  // running
  const auto list = client.ReceiveDeviceList();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), std::size_t{kDevices});
  ASSERT_TRUE(relay.WaitLine("Searching finished"));
  ASSERT_TRUE(relay.WaitLine("Answer forwarded to 127.0.0.1:" + std::to_string(repeated.port())));
  const auto lines = relay.Lines();
  const auto count = [&](const std::string& start) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(start); });
  };
  EXPECT_EQ(count("Device list sent to"), 1);
  EXPECT_EQ(count("Searching request refused: 64 UDP requesters already wait"), 7);
  repeated.Drain();
  EXPECT_EQ(repeated.received().size(), std::size_t{kDevices});
}

TEST_F(RelayUdpRules, ControlPortOptionsAndDescriptorLimit) {
  // The soft descriptor limit is raised to the hard one at start.
  RelayProcess relay({"--control-listen", "127.0.0.1:1300", "--max-sessions", "1"}, true,
                     {"prlimit", "--nofile=64:4096"});
  std::ifstream limits("/proc/" + std::to_string(relay.pid()) + "/limits");
  std::string limit_line;
  for (std::string line; std::getline(limits, line);)
    if (line.starts_with("Max open files")) limit_line = line;
  EXPECT_NE(limit_line.find("4096                 4096"), std::string::npos) << limit_line;

  ControlClient first(1300);
  EXPECT_TRUE(first.ReceiveType(veloctrl::kGreeting));
  ControlClient second(1300);  // over the limit: closed at once
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_TRUE(relay.WaitLine("WARNING: 1 sessions open, connection raw://127.0.0.1:"));
  // Only the loopback address listens.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in lan{};
  lan.sin_family = AF_INET;
  lan.sin_port = htons(1300);
  inet_pton(AF_INET, lab_.lan.pc_addr.c_str(), &lan.sin_addr);
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&lan), sizeof lan), 0);
  close(fd);

  struct Case {
    std::vector<std::string> args;
  };
  const Case bad[] = {{{"--udp-clients", "some"}},
                      {{"--control-listen", "1.2.3"}},
                      {{"--control-listen", "1.2.3.4:0"}},
                      {{"--max-sessions", "0"}},
                      {{"--max-sessions"}},
                      {{"--bogus"}},
                      {{"log-a", "log-b"}}};
  for (const auto& c : bad) {
    std::vector<std::string> argv{RELAY_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Process started(argv);
    EXPECT_EQ(started.Wait(), 2) << c.args.front();
  }
}

}  // namespace
