// The real relay on a hostile LAN, everything at once: forged searches and
// setups from LAN addresses, replayed and forged answers, garbage, 2000
// connection attempts and 50 control clients that never read; and a second
// relay on the same LAN, each fed a search forged from the other. A real
// control client and a loopback UDP requester must still get every device,
// and the relay's memory and descriptors must stay bounded (both printed).
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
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
using Clock = std::chrono::steady_clock;

constexpr int kDevices = 1000;
constexpr std::uint16_t kRelayPort = 9999;

struct Usage {
  long rss_kib = 0;
  long descriptors = 0;
};

Usage UsageOf(pid_t pid) {
  Usage usage;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) usage.rss_kib = std::stol(line.substr(6));
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++usage.descriptors;
  return usage;
}

std::string MacOf(const std::vector<std::uint8_t>& answer) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", answer[0], answer[1], answer[2],
                answer[3], answer[4], answer[5]);
  return text;
}

// The device's answer turned into a coded setup that moves it elsewhere, as a
// forger on the LAN would make it.
std::vector<std::uint8_t> HostileSetup(std::vector<std::uint8_t> answer) {
  answer.resize(vel::udps::kBlockSize);
  answer[6] = 10, answer[7] = 66, answer[8] = 6, answer[9] = 6;
  const auto code = vel::udps::auth_code(std::span<const std::uint8_t, 40>(answer.data(), 40),
                                         vel::udps::default_search_key());
  std::copy(code.begin(), code.end(), answer.begin() + 40);
  return answer;
}

int LanTcpSocket() { return socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

class RelayHostileLan : public testing::Test {
 protected:
  void SetUp() override {
    auto lab = labkit::Lab::from_env();
    if (!lab) GTEST_SKIP() << "runs inside a lab (lab/run-test)";
    if (!lab->lan2) GTEST_SKIP() << "needs a lab with a second LAN";
    lab_ = *lab;
    dir_ = std::filesystem::temp_directory_path() / ("relay-hostile-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // The test itself holds the flood's connections.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  labkit::Lab lab_;
  std::filesystem::path dir_;
};

TEST_F(RelayHostileLan, RealClientsGetEveryDeviceWhileTheLanAttacks) {
  const auto started = Clock::now();
  labkit::Devsim fleet(lab_, {"--count", std::to_string(kDevices), "--seed", "41", "--udp-only"});
  std::set<std::string> fleet_macs;
  for (const auto& device : fleet.initial().at("devices"))
    fleet_macs.insert(device.at("mac").get<std::string>());

  RelayProcess relay({(dir_ / "relay-a").string()});
  // The second relay shares the second LAN with the first.
  Process relay_b({"ip", "netns", "exec", lab_.lan2->ns, RELAY_BINARY, (dir_ / "relay-b").string()});
  ASSERT_TRUE(relay_b.WaitLine("Creating VeloCTRL TCP server..."));

  // A clean search first: the real answers, and the relay's usage when warm.
  UdpRequester baseline;
  baseline.Search("baseline");
  ASSERT_TRUE(baseline.WaitFor(kDevices, 30s));
  ASSERT_TRUE(relay.WaitLine("Searching finished [1000 devices found]", 0, 30s));
  const Usage before = UsageOf(relay.pid());
  const std::vector<std::uint8_t> real_answer = baseline.received().front();

  ControlClient client;  // connected before the flood fills the session limit
  ASSERT_TRUE(client.ReceiveType(veloctrl::kGreeting));

  std::atomic<bool> stop = false;
  std::atomic<long> peak_descriptors = 0, peak_rss = 0;
  std::vector<std::jthread> attackers;
  // Forged searches and setups, forged and replayed answers, garbage: from the LAN.
  attackers.emplace_back([&] {
    Forger lan(lab_.lan.ns);
    std::mt19937 random(7);
    const auto search = vel::udps::wrap_proxy(vel::udps::kProxySearch, "victim", vel::udps::search_request());
    const auto setup = vel::udps::wrap_proxy(vel::udps::kProxySetup, "evil", HostileSetup(real_answer));
    std::vector<std::uint8_t> garbage(600);
    for (std::uint32_t i = 0; !stop; ++i) {
      const std::string from = "10.77.200." + std::to_string(1 + i % 250);
      const auto port = static_cast<std::uint16_t>(1024 + random() % 60000);
      for (auto& byte : garbage) byte = static_cast<std::uint8_t>(random());
      garbage.resize(1 + random() % 600);
      lan.Send(from, port, lab_.lan.pc_addr, kRelayPort, search);
      lan.Send(from, port, lab_.lan.pc_addr, kRelayPort, setup);
      lan.Send(from, port, lab_.lan.pc_addr, kRelayPort, real_answer);            // replayed
      lan.Send(from, kRelayPort, lab_.lan.pc_addr, kRelayPort, ForgedAnswer(i));  // forged, new each time
      lan.Send(from, port, lab_.lan.pc_addr, kRelayPort, garbage);
      if (i % 50 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  // 2000 connection attempts from the LAN, at most 300 held at once.
  attackers.emplace_back([&] {
    std::deque<int> held;
    sockaddr_in relay_address{};
    relay_address.sin_family = AF_INET;
    relay_address.sin_port = htons(1241);
    inet_pton(AF_INET, lab_.lan.pc_addr.c_str(), &relay_address.sin_addr);
    for (int i = 0; i < 2000 && !stop; ++i) {
      const int fd = InNamespace(lab_.lan.ns, &LanTcpSocket);
      connect(fd, reinterpret_cast<sockaddr*>(&relay_address), sizeof relay_address);
      held.push_back(fd);
      if (held.size() > 300) {
        close(held.front());
        held.pop_front();
      }
      std::this_thread::sleep_for(2ms);
    }
    while (!stop) std::this_thread::sleep_for(10ms);
    for (const int fd : held) close(fd);
  });
  // 50 control clients that ask and never read.
  attackers.emplace_back([&] {
    std::vector<std::unique_ptr<ControlClient>> silent;
    for (int i = 0; i < 50; ++i) {
      silent.push_back(std::make_unique<ControlClient>());
      const int small = 4096;
      setsockopt(silent.back()->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
      udpsproto::TCommand search;
      search.set_command(1);
      search.set_text("silent");
      silent.back()->SendCommand(search);
    }
    while (!stop) std::this_thread::sleep_for(10ms);
  });
  // Each relay fed a search forged from the other's address and port 9999.
  {
    Forger lan2(lab_.lan2->ns), pc(lab_.pc_ns);
    const auto search = vel::udps::wrap_proxy(vel::udps::kProxySearch, "relay", vel::udps::search_request());
    lan2.Send(lab_.lan2->addr, kRelayPort, lab_.lan2->pc_addr, kRelayPort, search);
    pc.Send(lab_.lan2->pc_addr, kRelayPort, lab_.lan2->addr, kRelayPort, search);
  }
  attackers.emplace_back([&] {
    while (!stop) {
      const Usage now = UsageOf(relay.pid());
      peak_descriptors = std::max(peak_descriptors.load(), now.descriptors);
      peak_rss = std::max(peak_rss.load(), now.rss_kib);
      std::this_thread::sleep_for(50ms);
    }
  });

  // Meanwhile the real clients search: the control client reads all along.
  UdpRequester requester;
  std::set<std::string> forwarded;
  std::jthread collecting([&] {
    while (!stop) {
      requester.WaitFor(requester.received().size() + 1, 100ms);
    }
  });
  udpsproto::TCommand search;
  search.set_command(1);
  search.set_text("real");
  client.SendCommand(search);
  requester.Search("real");
  const auto during = client.ReceiveCommand(30s);
  ASSERT_TRUE(during && during->state() == 1);
  const auto list = client.ReceiveDeviceList(30s);
  // Logged once every answer has gone to the requester.
  EXPECT_TRUE(relay.WaitLine("Answer forwarded to 127.0.0.1:" + std::to_string(requester.port())));
  stop = true;
  attackers.clear();
  collecting.join();
  requester.Drain();
  ASSERT_TRUE(list);
  std::set<std::string> listed;
  for (const auto& device : *list) listed.insert(device.mac());
  for (const auto& answer : requester.received()) forwarded.insert(MacOf(answer));
  std::size_t listed_real = 0, forwarded_real = 0;
  for (const auto& mac : fleet_macs) {
    listed_real += listed.count(mac);
    forwarded_real += forwarded.count(mac);
  }
  EXPECT_EQ(listed_real, fleet_macs.size());
  EXPECT_EQ(forwarded_real, fleet_macs.size());
  EXPECT_LE(list->size(), 20000u);

  // Afterwards the relay is as it was: a clean search lists exactly the fleet.
  ControlClient after;
  after.SendCommand(search);
  ASSERT_TRUE(after.ReceiveCommand());
  const auto clean = after.ReceiveDeviceList(30s);
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->size(), std::size_t{kDevices});

  // Descriptors come back once the attackers' connections are gone.
  Usage end = UsageOf(relay.pid());
  for (int i = 0; i < 200 && end.descriptors > before.descriptors + 2; ++i) {
    std::this_thread::sleep_for(50ms);
    end = UsageOf(relay.pid());
  }
  std::printf(
      "hostile LAN: RSS %ld KiB before, %ld KiB peak, %ld KiB after; descriptors %ld before, %ld peak, %ld "
      "after\n",
      before.rss_kib, peak_rss.load(), end.rss_kib, before.descriptors, peak_descriptors.load(),
      end.descriptors);
  std::printf(
      "hostile LAN: control client listed %zu of %zu real devices (%zu entries in all), UDP requester got "
      "%zu "
      "of them; %.1f s in all\n",
      listed_real, fleet_macs.size(), list->size(), forwarded_real,
      std::chrono::duration<double>(Clock::now() - started).count());
  EXPECT_LE(peak_descriptors.load(), 256 + 30);  // the session limit and the relay's own few
  EXPECT_LE(end.descriptors, before.descriptors + 2);
  EXPECT_LT(peak_rss.load(), 256 * 1024);

  // No setup got through to the fleet, and the relays never took each other for requesters.
  EXPECT_FALSE(fleet.wait_line("setup", 0s));
  for (const auto& line : relay.Lines()) {
    EXPECT_FALSE(line.starts_with("Searching request... relay<")) << line;
    EXPECT_FALSE(line.starts_with("Searching request... victim<")) << line;
    EXPECT_FALSE(line.starts_with("Setup request... evil<")) << line;
  }
  relay_b.Stop();
  for (const auto& line : relay_b.Lines()) EXPECT_FALSE(line.starts_with("Searching request...")) << line;
}

}  // namespace
