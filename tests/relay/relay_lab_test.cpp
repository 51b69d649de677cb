// The relay process in a lab: simulated devices in the LAN, UDP requesters
// and control clients on the PC, as the configuration program and `velo` are.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "Local.pb.h"
#include "Udps.pb.h"
#include "control_client.h"
#include "labkit.h"
#include "packet.h"
#include "process.h"
#include "udp_requester.h"
#include "veloctrl/Control/Frame.h"
#include "veloctrl/Session2/Session.h"

namespace {

using namespace relaytest;
using Bytes = std::vector<std::uint8_t>;

// Fleet size for tests that do not set their own count.
constexpr int kDevices = 20;
// Exact text of both the error reply and the log line for a setup of a MAC that is not in the
// relay's list; it is compared verbatim.
constexpr char kDeviceNotFound[] = "Device not found (before setup you have to use search)";

// Accepts a fleet state given either as a bare array or as an object holding a "devices" array.
const nlohmann::json& Devices(const nlohmann::json& fleet) {
  return fleet.is_array() ? fleet : fleet.at("devices");
}

// MAC sets let lists be compared regardless of order and duplicates.
std::set<std::string> Macs(const nlohmann::json& fleet) {
  std::set<std::string> macs;
  for (const auto& device : Devices(fleet)) macs.insert(device.at("mac").get<std::string>());
  return macs;
}

std::set<std::string> Macs(const udpsproto::TCommand& list) {
  std::set<std::string> macs;
  for (const auto& device : list.device()) macs.insert(device.mac());
  return macs;
}

std::string LocalUrl(const ControlClient& client) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(client.fd(), reinterpret_cast<sockaddr*>(&address), &size);
  return "raw://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// Command 1 is a search. The text is the requester's name, which the relay echoes in its running
// reply and logs as "Searching request... name<address:port>".
udpsproto::TCommand SearchCommand(const std::string& client) {
  udpsproto::TCommand command;
  command.set_command(1);
  command.set_text(client);
  return command;
}

class RelayLab : public testing::Test {
 protected:
  void SetUp() override {
    auto lab = labkit::Lab::from_env();
    if (!lab) GTEST_SKIP() << "runs inside a lab (lab/run-test)";
    lab_ = *lab;
  }

  // Searches through the control client; the final reply, after the immediate "running" one.
  udpsproto::TCommand Search(ControlClient& client, const std::string& name = "labtest") {
    client.SendCommand(SearchCommand(name));
    auto running = client.ReceiveCommand();
    // The running reply must carry state 1 and the name back. value_or hands callers an empty
    // command when no final reply came, so their checks fail instead of the test crashing.
    EXPECT_TRUE(running && running->state() == 1 && running->text() == name);
    auto finished = client.ReceiveCommand();
    EXPECT_TRUE(finished);
    return finished.value_or(udpsproto::TCommand{});
  }

  labkit::Lab lab_;
};

TEST_F(RelayLab, ControlClientIsGreetedSearchesAndSetsUp) {
  labkit::Devsim fleet(lab_, {"--count", std::to_string(kDevices), "--seed", "11"});
  RelayProcess relay;
  ControlClient client;

  // Its own connection is the first line it sees, then the greeting.
  const auto connect = client.Receive();
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->type, veloctrl::kLogLine);
  // A log-line body is NUL-terminated text. The first line a client gets is the relay announcing
  // that same client's connection.
  EXPECT_EQ(veloctrl::LogLineText(veloctrl::AsBytes(connect->body)), "* CONNECT: " + LocalUrl(client));
  const auto greeting = client.Receive();
  ASSERT_TRUE(greeting);
  ASSERT_EQ(greeting->type, veloctrl::kGreeting);
  veloctrlproto::TSessionStatus status;
  ASSERT_TRUE(status.ParseFromString(greeting->body));
  EXPECT_EQ(status.code(), 0);
  EXPECT_EQ(status.version(), "0.0.0");
  // The session id must be one to five decimal digits.
  EXPECT_TRUE(!status.session_id().empty() && status.session_id().size() <= 5 &&
              status.session_id().find_first_not_of("0123456789") == std::string::npos)
      << status.session_id();

  const auto list = Search(client);
  EXPECT_EQ(list.command(), 1);
  EXPECT_EQ(list.state(), 0);
  // The final list has state 0 and no text, unlike the running reply, which echoes the name.
  EXPECT_FALSE(list.has_text());
  EXPECT_EQ(Macs(list), Macs(fleet.initial()));

  // Set up one device to a spare address: running at once, finished on the third tick.
  udpsproto::TCommand setup;
  setup.set_command(2);
  setup.set_text("labtest");
  *setup.add_device() = list.device(0);
  // An unused address in the fleet's LAN, so the device moves to a free address.
  const std::string new_ip = lab_.lan.spare_address(7);
  setup.mutable_device(0)->set_ip(new_ip);
  client.SendCommand(setup);
  const auto running = client.ReceiveCommand();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->state(), 1);
  // The running reply already shows the requested address. The finished reply names the same
  // device by MAC.
  EXPECT_EQ(running->device(0).ip(), new_ip);
  const auto finished = client.ReceiveCommand();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->state(), 0);
  EXPECT_EQ(finished->device(0).mac(), list.device(0).mac());

  // The simulator logs "setup" once a device has applied one; its state then holds the new
  // address.
  ASSERT_TRUE(fleet.wait_line("setup", 20s));
  std::string ip_now;
  const auto state = fleet.state();
  for (const auto& device : Devices(state))
    if (device.at("mac") == list.device(0).mac()) ip_now = device.at("ip").get<std::string>();
  EXPECT_EQ(ip_now, new_ip);

  // The client saw the service log as it was written, in order.
  const std::string url = LocalUrl(client);
  const std::string client_lines[] = {
      "Searching request... labtest<127.0.0.1:" + url.substr(url.rfind(':') + 1) + ">",
      "Sending broadcast... interface " + lab_.lan.pc_addr,
      "Device list sent to 127.0.0.1:" + url.substr(url.rfind(':') + 1) + " [" + std::to_string(kDevices) +
          " devices]",
      "Searching finished [" + std::to_string(kDevices) + " devices found]",
      "SETUP RUNNING",
      "ITEM: 3",
      "ITEM: 2",
      "ITEM: 1",
      "SETUP FINISHED"};
  ASSERT_TRUE(client.WaitLog("SETUP FINISHED"));
  auto from = client.logs().begin();
  // Each search starts where the previous line was found. This checks order while allowing other
  // lines in between; once a line is missing, from stays at end and the later lines fail too.
  for (const auto& line : client_lines) {
    from = std::find(from, client.logs().end(), line);
    EXPECT_NE(from, client.logs().end()) << line;
  }
}

// `velo` as a control client and as a UDP requester of a relay on this machine.
TEST_F(RelayLab, VeloWorksThroughTheRelay) {
  labkit::Devsim fleet(lab_, {"--count", "6", "--seed", "17", "--udp-only"});
  RelayProcess relay;
  // `velo relay log` follows the relay's log as a control client of its own.
  Process log({VELO_BINARY, "relay", "log"});
  // The follower sees only what is logged after it has connected.
  ASSERT_TRUE(log.WaitLine("* CONNECT"));
  // Runs velo inside the PC's network namespace, where the relay listens.
  const auto velo = [&](std::vector<std::string> args) {
    args.insert(args.begin(), VELO_BINARY);
    return labkit::run_in(lab_.pc_ns, args);
  };
  const auto listed_macs = [](const std::string& json) {
    std::set<std::string> macs;
    for (const auto& device : nlohmann::json::parse(json)) macs.insert(device.at("mac").get<std::string>());
    return macs;
  };

  // `relay find` asks the relay over its control port and must list exactly the fleet.
  const auto relay_find = velo({"relay", "find", "--json"});
  ASSERT_EQ(relay_find.status, 0);
  EXPECT_EQ(listed_macs(relay_find.output), Macs(fleet.initial()));
  EXPECT_TRUE(log.WaitLine("Searching request... velo<127.0.0.1:"));

  // A relay holds UDP port 9999 here: `velo find` asks it; --direct does not.
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct" : "through the relay");
    // Lines logged from this count on belong to this run. A 0 ms wait checks once without waiting.
    const std::size_t from = relay.LineCount();
    const auto find =
        direct ? velo({"find", "--json", "--no-names", "--direct"}) : velo({"find", "--json", "--no-names"});
    ASSERT_EQ(find.status, 0);
    EXPECT_EQ(listed_macs(find.output), Macs(fleet.initial()));
    // Only the run without --direct shows up in the relay's log as a search request from velo.
    EXPECT_EQ(relay.WaitLine("Searching request... velo<127.0.0.1:", from, 0ms).has_value(), !direct);
  }

  const std::string mac = Devices(fleet.initial())[2].at("mac").get<std::string>();
  const std::string new_ip = lab_.lan.spare_address(9);
  // A setup by MAC through the relay also changes the port, to 4001. The simulator's state must
  // then show both values.
  const auto setup = velo({"relay", "setup", mac, "--ip", new_ip, "--port", "4001"});
  EXPECT_EQ(setup.status, 0) << setup.output;
  ASSERT_TRUE(fleet.wait_line("setup", 20s));
  const auto state = fleet.state();
  for (const auto& device : Devices(state)) {
    if (device.at("mac") != mac) continue;
    EXPECT_EQ(device.at("ip").get<std::string>(), new_ip);
    EXPECT_EQ(device.at("port").get<int>(), 4001);
  }
  EXPECT_TRUE(log.WaitLine("SETUP FINISHED"));

  // A MAC the relay never listed: velo exits with status 1.
  const auto unknown = velo({"relay", "setup", "02:00:00:00:00:01", "--ip", new_ip});
  EXPECT_EQ(unknown.status, 1);
}

TEST_F(RelayLab, OwnSetupBroadcastsAreNotTakenForAnswers) {
  labkit::Devsim fleet(lab_, {"--count", "5", "--seed", "23", "--udp-only"});
  RelayProcess relay;
  UdpRequester requester;
  ControlClient client;
  requester.Search("first");
  ASSERT_TRUE(requester.WaitFor(5));
  // A setup while the search still runs: the relay hears its own broadcast (a
  // coded request from port 9999) once per interface and must not store it.
  const auto& answer = requester.received()[1];
  char mac[18];
  std::snprintf(mac, sizeof mac, "%02X:%02X:%02X:%02X:%02X:%02X", answer[0], answer[1], answer[2], answer[3],
                answer[4], answer[5]);
  udpsproto::TCommand setup;
  setup.set_command(2);
  // Only the MAC and a port are given. The relay answers at once with running while the search is
  // still in progress.
  setup.add_device()->set_mac(mac);
  setup.mutable_device(0)->set_port(4002);
  client.SendCommand(setup);
  const auto running = client.ReceiveCommand();
  ASSERT_TRUE(running);
  EXPECT_EQ(running->state(), 1);
  ASSERT_TRUE(relay.WaitLine("Searching finished"));
  // The count must stay five. The relay's own setup broadcasts from port 9999 were heard but not
  // stored as answers.
  EXPECT_TRUE(relay.WaitLine("Searching finished [5 devices found]", 0, 0ms));
  requester.Drain();
  // The requester got no extra datagrams from those broadcasts either.
  EXPECT_EQ(requester.received().size(), 5u);
}

TEST_F(RelayLab, SetupOfAnUnknownDeviceFails) {
  labkit::Devsim fleet(lab_, {"--count", "3", "--seed", "5"});
  RelayProcess relay;
  ControlClient client;
  const auto list = Search(client);
  ASSERT_EQ(list.device_size(), 3);
  // A lower-cased copy of the MAC. If the MAC has no hex letters it is already lower-case, so its
  // first character becomes 'x' to keep it different from the listed one.
  std::string lower = list.device(0).mac();
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  if (lower == list.device(0).mac()) lower[0] = 'x';

  struct Case {
    const char* what;
    std::optional<std::string> mac;  // nothing: no device element at all
  };
  const Case cases[] = {
      {"unknown MAC", "02:00:00:00:00:01"},
      {"lower-case MAC", lower},
      {"no device", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    udpsproto::TCommand setup;
    setup.set_command(2);
    if (c.mac) {
      *setup.add_device() = list.device(0);
      setup.mutable_device(0)->set_mac(*c.mac);
    }
    client.SendCommand(setup);
    const auto reply = client.ReceiveCommand();
    ASSERT_TRUE(reply);
    // State -1 is an error reply carrying the reason as text.
    EXPECT_EQ(reply->state(), -1);
    EXPECT_EQ(reply->text(), kDeviceNotFound);
  }
  EXPECT_TRUE(relay.WaitLine(std::string("SETUP ERROR: ") + kDeviceNotFound));
  // No refused setup reached the fleet; 0 s checks the simulator's lines once.
  EXPECT_FALSE(fleet.wait_line("setup", 0s));
}

TEST_F(RelayLab, SetupWithAnAddressTextThatIsNoAddressIsRefused) {
  labkit::Devsim fleet(lab_, {"--count", "2", "--seed", "6"});
  RelayProcess relay;
  ControlClient client;
  const auto list = Search(client);
  ASSERT_EQ(list.device_size(), 2);
  struct Case {
    const char* field;
    // A pointer to a setter member function, so each case sets exactly one field of the copied
    // device.
    void (udpsproto::TDevice::*set)(const std::string&);
    const char* text;
  };
  const Case cases[] = {
      {"ip", &udpsproto::TDevice::set_ip, "192.168.001.010"},  // leading zeros: octal elsewhere
      {"mask", &udpsproto::TDevice::set_mask, "255.255.0"},
      {"gateway", &udpsproto::TDevice::set_gateway, "10.0.0.256"},
      {"filter_ip", &udpsproto::TDevice::set_filter_ip, "any"},
      {"filter_mask", &udpsproto::TDevice::set_filter_mask, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    udpsproto::TCommand setup;
    setup.set_command(2);
    *setup.add_device() = list.device(0);
    (setup.mutable_device(0)->*c.set)(c.text);
    client.SendCommand(setup);
    const auto reply = client.ReceiveCommand();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->state(), -1);
    // Each refusal names the field whose text is not a valid address.
    EXPECT_EQ(reply->text(), std::string("Invalid address in field ") + c.field);
  }
  // A good setup of the other device after them is the first the fleet sees.
  udpsproto::TCommand good;
  good.set_command(2);
  *good.add_device() = list.device(1);
  // The valid setup changes only the port.
  good.mutable_device(0)->set_port(4005);
  client.SendCommand(good);
  const auto seen = fleet.wait_line("setup", 20s);
  ASSERT_TRUE(seen);
  // The first setup line the fleet logs is this device's, so none of the refused setups reached
  // it.
  EXPECT_EQ(*seen, "setup " + list.device(1).mac() + " applied");
}

TEST_F(RelayLab, ProtocolErrorsEndOnlyThatSession) {
  RelayProcess relay;
  ControlClient watcher;
  // A well-formed log-line frame with "hi". The two cases below each spoil one part of a copy of
  // it.
  const Bytes good =
      *veloctrl::BuildMessageFrame(veloctrl::kLogLine, veloctrl::AsBytes(std::string("hi") + '\0'));
  struct Case {
    const char* what;
    Bytes frame;
  };
  Bytes wrong_start = good;
  wrong_start[0] = 0x24;
  Bytes wrong_crc = good;
  // Flipping the lowest bit of the last byte spoils the frame's CRC.
  wrong_crc.back() ^= 1;
  const Case cases[] = {{"wrong start byte", wrong_start}, {"wrong CRC", wrong_crc}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ControlClient client;
    const std::string url = LocalUrl(client);
    client.SendRaw(c.frame);
    // The relay closes only this session. The watcher stays connected and sees it end with code 0.
    EXPECT_TRUE(client.WaitClosed());
    EXPECT_TRUE(watcher.WaitLog("* DONE: " + url + " => (0) Connection closed"));
  }
  EXPECT_TRUE(relay.WaitLine("* DONE: "));
  // Neither spoiled frame was taken as a log line, so "hi" never appears.
  EXPECT_FALSE(relay.WaitLine("hi", 0, 0ms));
}

TEST_F(RelayLab, TextFromAClientIsLoggedAsItIs) {
  // A directory whose name contains a dot, so the log file must still be named after the file name
  // only: "setup-relay.log".
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("relay.d-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  RelayProcess relay({(dir / "setup-relay").string()});
  ControlClient sender, listener;
  // printf conversions that the relay must log as plain text.
  const std::string text = "format %s %d %n stays text";
  sender.Send(veloctrl::kLogLine, veloctrl::AsBytes(text + '\0'));
  EXPECT_TRUE(relay.WaitLine(text));
  EXPECT_TRUE(listener.WaitLog(text));
  EXPECT_EQ(relay.Stop(), 0);

  // The log file is named after the file name only, despite the dot in the directory.
  std::ifstream file(dir / "setup-relay.log");
  std::string content((std::istreambuf_iterator<char>(file)), {});
  std::filesystem::remove_all(dir);
  // %n is stored only if everything before it matched, so end > 0 proves that the file starts with
  // a "date time: Start [1.1.1]" line.
  int year, month, day, hour, minute, second, end = 0;
  std::sscanf(content.c_str(), "%4d-%2d-%2d %2d:%2d:%2d: Start [1.1.1]\n%n", &year, &month, &day, &hour,
              &minute, &second, &end);
  EXPECT_GT(end, 0) << content;
  EXPECT_NE(content.find(": " + text + "\n"), std::string::npos);
  // Stopping the relay writes "Bye!" to the file.
  EXPECT_NE(content.find(": Bye!\n"), std::string::npos);
}

TEST_F(RelayLab, UdpRequestersGetEveryAnswer) {
  // Answers spread over 600 ms, so that the second requester joins a running search.
  labkit::Devsim fleet(lab_, {"--count", std::to_string(kDevices), "--seed", "3", "--delay-spread", "600"});
  RelayProcess relay;
  UdpRequester first, second;
  first.Search("first");
  // The second requester asks only after the first has an answer, so it joins a running search.
  ASSERT_TRUE(first.WaitFor(1));
  second.Search("second");
  ASSERT_TRUE(relay.WaitLine("Searching finished [" + std::to_string(kDevices) + " devices found]"));
  first.Drain();
  second.Drain();

  ASSERT_EQ(first.received().size(), std::size_t{kDevices});
  ASSERT_EQ(second.received().size(), std::size_t{kDevices});
  // Logged once every stored answer has gone to the second requester.
  const auto line = relay.WaitLine("Answer forwarded to 127.0.0.1:" + std::to_string(second.port()));
  ASSERT_TRUE(line);
  int devices = 0, late = 0;
  // sscanf returns 2 only when both counts parse. late counts the answers that came before the
  // second requester joined.
  ASSERT_EQ(
      std::sscanf(line->substr(line->find('[')).c_str(), "[%d devices, %d post-forwarded]", &devices, &late),
      2)
      << *line;
  EXPECT_EQ(devices, kDevices);
  EXPECT_GE(late, 1);
  // The late requester got the answers from its joining on at once, and the
  // ones before it at the end, in the order they came.
  auto expected = first.received();
  // The late requester's order is the first requester's order rotated left by late. With late = 3,
  // answers a b c d … arrive as d … a b c.
  std::rotate(expected.begin(), expected.begin() + late, expected.end());
  EXPECT_EQ(second.received(), expected);
  // One search, one broadcast (out of each LAN interface).
  const auto lines = relay.Lines();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Sending broadcast..."); }),
            lab_.lan2 ? 2 : 1);
  for (const auto& answer : first.received())
    EXPECT_TRUE(vel::udps::answer_valid(answer, vel::udps::default_search_key()));
}

TEST_F(RelayLab, BroadcastLeavesEachLanFromPort9999) {
  if (!lab_.lan2) GTEST_SKIP() << "needs a lab with a second LAN";
  // A Python listener bound to port 9999 in a LAN namespace. It prints the sender's host, port and
  // length for the first datagram it gets.
  const std::string listener =
      "import socket\n"
      "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
      "s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)\n"
      "s.bind(('', 9999))\n"
      "print('ready', flush=True)\n"
      "data, (host, port) = s.recvfrom(600)\n"
      "print('from', host, port, len(data), flush=True)\n";
  Process lan({"ip", "netns", "exec", lab_.lan.ns, "python3", "-c", listener});
  Process lan2({"ip", "netns", "exec", lab_.lan2->ns, "python3", "-c", listener});
  ASSERT_TRUE(lan.WaitLine("ready"));
  ASSERT_TRUE(lan2.WaitLine("ready"));
  RelayProcess relay;
  ControlClient client;
  client.SendCommand(SearchCommand("broadcast"));
  // A 48-byte search request must come from the PC's own address on each LAN, with source port
  // 9999.
  EXPECT_TRUE(lan.WaitLine("from " + lab_.lan.pc_addr + " 9999 48"));
  EXPECT_TRUE(lan2.WaitLine("from " + lab_.lan2->pc_addr + " 9999 48"));
}

// Two networks with twin fleets (same MACs): each device is listed with the
// interface its answer came in on, and a setup leaves only that interface, so
// the twin on the other network never sees it.
TEST_F(RelayLab, SetupLeavesOnlyTheInterfaceTheDeviceAnsweredOn) {
  if (!lab_.lan2) GTEST_SKIP() << "needs a lab with a second LAN";
  // Same seed, so both fleets have the same MACs; the twins live on the second LAN.
  labkit::Devsim fleet(lab_, {"--count", "2", "--seed", "23"});
  labkit::Devsim twins(lab_, {"--count", "2", "--seed", "23"}, &*lab_.lan2);
  std::set<std::string> twin_ips;
  for (const auto& device : Devices(twins.initial())) twin_ips.insert(device.at("ip").get<std::string>());
  RelayProcess relay;

  // velo shows the interface as its IFACE column.
  const auto found =
      labkit::run_in(lab_.pc_ns, {VELO_BINARY, "find", "--relay", "127.0.0.1", "--json", "--no-names"});
  ASSERT_EQ(found.status, 0) << found.output;
  const auto listed = nlohmann::json::parse(found.output);
  // velo merges devices by MAC, so two entries come back, each with an iface field.
  EXPECT_EQ(listed.size(), 2u);  // merged by MAC
  for (const auto& device : listed) EXPECT_TRUE(device.contains("iface")) << device;

  ControlClient client;
  const auto list = Search(client);
  // The relay's own list keeps both copies of each MAC, one per interface.
  ASSERT_EQ(list.device_size(), 4);
  for (const auto& device : list.device())
    EXPECT_EQ(device.interface_name(), twin_ips.contains(device.ip()) ? lab_.lan2->pc_if : lab_.lan.pc_if)
        << device.mac() << " " << device.ip();

  // The relay sets up the first device listed with that MAC.
  const bool on_lan2 = twin_ips.contains(list.device(0).ip());
  const labkit::Lan& lan = on_lan2 ? *lab_.lan2 : lab_.lan;
  labkit::Devsim& target = on_lan2 ? twins : fleet;
  labkit::Devsim& other = on_lan2 ? fleet : twins;
  udpsproto::TCommand setup;
  setup.set_command(2);
  *setup.add_device() = list.device(0);
  // A spare address in the LAN of the device being set up.
  setup.mutable_device(0)->set_ip(lan.spare_address(9));
  client.SendCommand(setup);
  ASSERT_TRUE(client.ReceiveCommand());
  const auto finished = client.ReceiveCommand();
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished->state(), 0);

  const std::string mac = list.device(0).mac();
  EXPECT_TRUE(target.wait_line("setup " + mac + " applied", 1s));
  // The setup went out three seconds before it finished: the twin had it by now if ever.
  EXPECT_FALSE(other.wait_line("setup " + mac, 0ms));
  // The setup broadcast is logged as leaving only that interface.
  EXPECT_TRUE(relay.WaitLine("Sending broadcast... interface " + lan.pc_addr + " (" + lan.pc_if + " only"));
}

TEST_F(RelayLab, ClientThatNeverReadsIsDroppedAlone) {
  labkit::Devsim fleet(lab_, {"--count", "5", "--seed", "9"});
  RelayProcess relay;
  ControlClient stalled;
  const int small = 4096;
  // A small receive buffer makes the unread data back up sooner.
  setsockopt(stalled.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const std::string stalled_url = LocalUrl(stalled);
  ControlClient busy;
  // Every line goes to every client: the stalled one's queue grows (past what
  // the kernel buffers hold) until it is dropped, while the busy one reads on.
  const std::string dropped =
      "* DONE: " + stalled_url + " => (" + std::to_string(velotcp::TSession::kDropped) + ")";
  // Each line carries 16000 filler bytes, so the stalled client's queue grows fast. The loop gives
  // up after 2000 lines.
  const std::string filler(16000, 'f');
  bool gone = false;
  for (int i = 0; i < 2000 && !gone; ++i) {
    const std::size_t from = relay.LineCount();
    const std::string line = std::to_string(i) + filler;
    busy.Send(veloctrl::kLogLine, veloctrl::AsBytes(line + '\0'));
    // The busy client reads every line before the next is sent, so it never falls behind.
    ASSERT_TRUE(busy.WaitLog(line)) << i;
    gone = relay.WaitLine(dropped, from, 0ms).has_value();
  }
  EXPECT_TRUE(gone);
  // After the drop, the busy client can still search and gets the whole fleet.
  EXPECT_EQ(Macs(Search(busy)), Macs(fleet.initial()));
}

TEST_F(RelayLab, GarbageDatagramsAreIgnored) {
  RelayProcess relay;
  ControlClient client;
  UdpRequester sender;
  // A valid proxy search: the CRC sits in bytes 17 and 18, low byte first, over everything from
  // byte 19 on.
  auto search = vel::udps::wrap_proxy(vel::udps::kProxySearch, "x", vel::udps::search_request());
  auto bad_crc = search;
  bad_crc[17] ^= 1;
  auto not_search = search;  // kind 1, right CRC, but not the search request
  // Changes byte 10 of the wrapped request. The CRC is then recomputed so that only the content is
  // wrong.
  not_search[19 + 10] ^= 1;
  const auto crc = vel::udps::crc16_xmodem(std::span(not_search).subspan(19));
  not_search[17] = static_cast<std::uint8_t>(crc);
  not_search[18] = static_cast<std::uint8_t>(crc >> 8);
  // 48 bytes, as long as a stored answer, with a code that does not match.
  Bytes bad_code(48, 0x11);
  // Empty, one byte, 18 bytes (shorter than the header), a bad CRC, the wrong request, a bad code,
  // and 4000 bytes.
  const Bytes datagrams[] = {{}, {1}, Bytes(18, 2), bad_crc, not_search, bad_code, Bytes(4000, 0xFF)};
  // Waiting for the client's CONNECT line keeps it out of the lines checked below.
  ASSERT_TRUE(relay.WaitLine("* CONNECT: " + LocalUrl(client)));
  const std::size_t before = relay.LineCount();
  for (const auto& datagram : datagrams) sender.SendRaw(datagram);
  // A marker through the control port: everything sent before it has been read.
  client.Send(veloctrl::kLogLine, veloctrl::AsBytes(std::string("marker") + '\0'));
  ASSERT_TRUE(relay.WaitLine("marker", before));
  const auto lines = relay.Lines();
  // Nothing but the marker may appear after the starting count, so no datagram caused any log
  // line.
  for (std::size_t i = before; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], "marker");
  }
}

TEST_F(RelayLab, StartStopAndPortTaken) {
  RelayProcess relay;
  // A second relay cannot have UDP port 9999: it says why and ends, never ready.
  RelayProcess second({}, false);
  EXPECT_NE(second.Wait(), 0);
  EXPECT_FALSE(second.WaitNotified("READY=1", 0ms));
  const auto second_lines = second.Lines();
  // The second relay logs four lines: start, binding, the error, and Bye.
  ASSERT_EQ(second_lines.size(), 4u);
  EXPECT_TRUE(second_lines[2].starts_with("ERROR: ")) << second_lines[2];
  // The error names the socket constructor that failed to bind the port that was already taken.
  EXPECT_NE(second_lines[2].find("TUdpsSocket::TUdpsSocket(): Address already in use"), std::string::npos);
  EXPECT_EQ(second_lines[3], "Bye!");

  EXPECT_EQ(relay.Stop(), 0);
  // After a clean stop the relay has sent the service manager a STOPPING=1 notification.
  EXPECT_TRUE(relay.WaitNotified("STOPPING=1", 0ms));
  const auto lines = relay.Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Start [1.1.1]");
  EXPECT_EQ(lines[1], "Binding address... 0.0.0.0:9999");
  EXPECT_EQ(lines[2], "Creating VeloCTRL TCP server...");
  EXPECT_EQ(lines.back(), "Bye!");

  Process help({RELAY_BINARY, "--help"});
  EXPECT_EQ(help.Wait(), 0);
  // --help prints the usage and exits with 0.
  EXPECT_TRUE(help.WaitLine("usage: setup-relay", 0, 0ms));
}

}  // namespace
