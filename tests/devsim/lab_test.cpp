// The lab and the simulator together: run inside the PC namespace of a lab
// with 1000 device addresses (lab/run-test).
#include <arpa/inet.h>
#include <cstring>
#include <map>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fleet.h"
#include "labkit.h"
#include "packet.h"

namespace {

using namespace std::chrono_literals;
// This key checks every search answer. It is also the key for setups of devices that do not
// require authorisation.
const veludps_tea_key kSearchKey = vel::udps::default_search_key();

class LabTest : public testing::Test {
 protected:
  void SetUp() override {
    auto found = labkit::Lab::from_env();
    // Skipping inside SetUp ends the test before its body runs, so these tests pass vacuously
    // outside a lab.
    if (!found) GTEST_SKIP() << "not inside a lab (run through lab/run-test)";
    lab = *found;
  }
  labkit::Lab lab;
};

// Closes the descriptor when it leaves scope. This includes the early returns in exchange and the
// ASSERT returns in send_setup.
struct Fd {
  int fd;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

sockaddr_in address(const std::string& ip, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
  return a;
}

// The sender's address as text, kept apart from the address the module reports, so tests can
// compare the two.
struct Answer {
  std::string from;
  veludps_module module;
};

// Broadcasts a search from port 9999 of the PC and collects valid answers by
// MAC until `expected` devices answered or nothing came for `quiet`.
std::map<std::string, Answer> search(size_t expected, int* datagrams = nullptr,
                                     std::chrono::milliseconds quiet = 3000ms) {
  Fd s(socket(AF_INET, SOCK_DGRAM, 0));
  // Forces a 4 MiB receive buffer (4 << 20) past the system limit, so a burst of a thousand
  // answers is not dropped before it is read.
  int on = 1, buffer = 4 << 20;
  setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  setsockopt(s.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(s.fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
  sockaddr_in any = address("0.0.0.0", 9999);
  EXPECT_EQ(bind(s.fd, reinterpret_cast<sockaddr*>(&any), sizeof any), 0) << std::strerror(errno);
  auto request = vel::udps::search_request();
  sockaddr_in all = address("255.255.255.255", 9999);
  EXPECT_EQ(sendto(s.fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&all), sizeof all),
            ssize_t(request.size()))
      << std::strerror(errno);

  std::map<std::string, Answer> found;
  int count = 0;
  pollfd p{s.fd, POLLIN, 0};
  // The quiet timeout restarts with each poll. The loop ends after quiet milliseconds with nothing
  // new, not after a fixed total time.
  while (found.size() < expected && poll(&p, 1, int(quiet.count())) == 1) {
    uint8_t buf[600];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    ssize_t n = recvfrom(s.fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &size);
    std::span<const uint8_t> datagram(buf, size_t(n));
    if (n <= 0 || !vel::udps::answer_valid(datagram, kSearchKey)) continue;  // our own request, too
    ++count;
    Answer a;
    std::array<uint8_t, 6> raw;
    vel::udps::decode_answer(datagram, a.module, raw);
    char text[INET_ADDRSTRLEN];
    a.from = inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    // Answers are keyed by MAC text, so repeats overwrite each other. found then counts distinct
    // devices while count counts every valid datagram.
    found[a.module.mac] = a;
  }
  if (datagrams) *datagrams = count;
  return found;
}

// Sends a setup request built by the engine's packet code, as a broadcast.
void send_setup(const veludps_module& found, const std::string& mac_text, const veludps_tea_key& key,
                void (*edit)(veludps_module&)) {
  veludps_module pending = found;
  edit(pending);
  auto mac = devsim::parse_mac(mac_text);
  ASSERT_TRUE(mac);
  // The request is addressed to the MAC bytes parsed from text and broadcast, so it reaches the
  // device whatever address it is leaving.
  auto request = vel::udps::build_setup_request(vel::udps::setup_source(pending, found), *mac, key);
  Fd s(socket(AF_INET, SOCK_DGRAM, 0));
  int on = 1;
  setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in all = address("255.255.255.255", 9999);
  ASSERT_EQ(sendto(s.fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&all), sizeof all),
            ssize_t(request.size()));
}

// One TCP exchange: connects, sends, reads until the peer closes or `until` appears.
std::optional<std::string> exchange(const std::string& ip, uint16_t port, const std::string& send,
                                    const std::string& until = "") {
  // Returns nullopt only when connect or the write fails. Otherwise it returns whatever arrived
  // before the peer closed, until appeared, or 10 s passed with no data.
  Fd s(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in to = address(ip, port);
  if (connect(s.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
  if (!send.empty() && write(s.fd, send.data(), send.size()) != ssize_t(send.size())) return std::nullopt;
  std::string got;
  pollfd p{s.fd, POLLIN, 0};
  while (poll(&p, 1, 10000) == 1) {
    char buf[4096];
    ssize_t n = read(s.fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
    if (!until.empty() && got.find(until) != std::string::npos) break;
  }
  return got;
}

// The lab namespace's veth-pc carries one address per device plus one more. The PC has one
// permanent neighbour entry per device. The ping group range covering every group lets
// unprivileged ICMP sockets work.
TEST_F(LabTest, LabIsBuiltAsPlanned) {
  auto pc = labkit::run_in(lab.pc_ns, {"ip", "-4", "-o", "addr", "show", "dev", lab.lan.pc_if});
  EXPECT_NE(pc.output.find(lab.lan.pc_addr + "/16"), std::string::npos) << pc.output;
  auto route = labkit::run_in(lab.pc_ns, {"ip", "route", "show", "default"});
  EXPECT_NE(route.output.find("via " + lab.lan.addr + " dev " + lab.lan.pc_if), std::string::npos) << route.output;

  auto lan = labkit::run_in(lab.lan.ns, {"ip", "-4", "-o", "addr", "show", "dev", "veth-pc"});
  EXPECT_EQ(std::count(lan.output.begin(), lan.output.end(), '\n'), lab.lan.devices + 1);
  EXPECT_NE(lan.output.find(lab.lan.device_address(lab.lan.devices - 1) + "/16"), std::string::npos);
  auto neighbours = labkit::run_in(lab.pc_ns, {"ip", "neigh", "show", "nud", "permanent"});
  EXPECT_EQ(std::count(neighbours.output.begin(), neighbours.output.end(), '\n'), lab.lan.devices);

  auto ping = labkit::run_in(lab.pc_ns, {"sysctl", "-n", "net.ipv4.ping_group_range"});
  EXPECT_EQ(ping.output, "0\t2147483647\n");
}

TEST_F(LabTest, SearchFindsTheFleetAsDescribed) {
  labkit::Devsim fleet(lab, {"--count", "40", "--seed", "3", "--auth-every", "2", "--delay-spread", "50"});
  const auto& devices = fleet.initial()["devices"];
  auto found = search(devices.size());
  ASSERT_EQ(found.size(), devices.size());
  int extended = 0;
  for (const auto& d : devices) {
    std::string mac = d["mac"];
    SCOPED_TRACE(mac);
    ASSERT_TRUE(found.count(mac));
    const Answer& a = found[mac];
    // from is where the datagram came from, and module.ip is what the answer claims. Both must
    // equal the described address.
    EXPECT_EQ(a.from, d["ip"]) << "each device answers from its own address";
    EXPECT_EQ(a.module.ip, d["ip"]);
    EXPECT_EQ(a.module.port, d["port"]);
    EXPECT_EQ(a.module.type_code, d["type_code"]);
    EXPECT_EQ(a.module.web_port, d["web_port"]);
    EXPECT_EQ(a.module.tcp_setup_port, d["tcp_setup_port"]);
    EXPECT_EQ(a.module.auth_required, d["auth_required"].get<bool>());
    EXPECT_EQ(a.module.firmware, d["firmware"]);
    // Name and extra value are compared only for devices whose answers carry a name. The check
    // after the loop makes sure at least one of the 40 does.
    if (d["name_in_answer"].get<bool>()) {
      ++extended;
      EXPECT_EQ(a.module.name, d["name"]);
      EXPECT_EQ(a.module.extra_value, d["extension"]["extra_value"]);
    }
  }
  EXPECT_GT(extended, 0);
}

TEST_F(LabTest, SetupMovesTheDeviceWithItsServices) {
  // With auth-every 1, the test expects device 0 (type 13) to accept the search key and device 1
  // (type 31) to require its login.
  labkit::Devsim fleet(lab, {"--count", "2", "--types", "13,31", "--auth-every", "1", "--seed", "5"});
  const auto& devices = fleet.initial()["devices"];
  auto found = search(2);
  ASSERT_EQ(found.size(), 2u);
  const std::string web_mac = devices[0]["mac"], locked_mac = devices[1]["mac"];
  const std::string old_ip = devices[0]["ip"], new_ip = lab.lan.spare_address(10);

  // A plain device takes the search key; its web server and console follow it.
  static std::string target;
  target = new_ip;
  send_setup(found[web_mac].module, web_mac, kSearchKey, [](veludps_module& m) {
    std::strcpy(m.ip, target.c_str());
    m.port = 8090;
  });
  ASSERT_TRUE(fleet.wait_line("setup " + web_mac + " applied", 20s));
  EXPECT_EQ(fleet.state()["devices"][0]["ip"], new_ip);
  auto values = exchange(new_ip, 8090, "GET /values.xml HTTP/1.0\r\n\r\n");
  ASSERT_TRUE(values);
  EXPECT_NE(values->find("<DeviceName>" + devices[0]["name"].get<std::string>() + "</DeviceName>"),
            std::string::npos);
  // A refused connection at the old address and port means the web server moved with the setup.
  EXPECT_FALSE(exchange(old_ip, uint16_t(devices[0]["port"].get<int>()), "")) << "nothing is left at the old place";
  auto console = exchange(new_ip, 99, "info\r\n", "Gateway:");
  ASSERT_TRUE(console);
  // The console's first three bytes must be exactly these, before any text.
  EXPECT_EQ(console->substr(0, 3), "\xFF\xFB\x01");
  EXPECT_NE(console->find("info\r\n"), std::string::npos) << "typed characters are echoed";
  EXPECT_NE(console->find("IP:      " + new_ip), std::string::npos);

  // The HTTP name exchange renames it; the next search finds it at its new address.
  std::string doc = "<Root><Network><Name>Hall &amp; yard</Name></Network></Root>";
  // Content-Length is taken from doc.size(), so the server reads exactly the document.
  auto posted = exchange(new_ip, 8090,
                         "POST /setup.xml HTTP/1.0\r\nContent-Type: text/xml\r\nContent-Length: " +
                             std::to_string(doc.size()) + "\r\n\r\n" + doc);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->rfind("HTTP/1.0 200", 0), 0u);
  // The log line shows the name unescaped, with &amp; turned back into &.
  EXPECT_TRUE(fleet.wait_line("renamed " + web_mac + " \"Hall & yard\"", 5s));
  auto again = search(2);
  EXPECT_EQ(again[web_mac].from, new_ip);
  EXPECT_EQ(again[web_mac].module.port, 8090);

  // A device that requires authorisation ignores the search key and a wrong
  // login, and takes its own login (and its new name from the request).
  const auto& login = devices[1]["login"];
  const std::string user = login["user"], password = login["password"];
  auto rename = [](veludps_module& m) { std::strcpy(m.name, "Locked 1"); };
  send_setup(found[locked_mac].module, locked_mac, kSearchKey, rename);
  EXPECT_TRUE(fleet.wait_line("setup " + locked_mac + " bad-code", 20s));
  send_setup(found[locked_mac].module, locked_mac, devsim::login_key(user, password + "!"), rename);
  EXPECT_TRUE(fleet.wait_line("setup " + locked_mac + " bad-code", 20s));
  EXPECT_EQ(fleet.state()["devices"][1]["name"], devices[1]["name"]);
  send_setup(found[locked_mac].module, locked_mac, devsim::login_key(user, password), rename);
  EXPECT_TRUE(fleet.wait_line("setup " + locked_mac + " applied", 20s));
  EXPECT_EQ(search(2)[locked_mac].module.name, std::string("Locked 1"));

  // Restoring the defaults brings the first device back to where it started.
  send_setup(again[web_mac].module, web_mac, kSearchKey, [](veludps_module& m) { m.load_defaults = 1; });
  ASSERT_TRUE(fleet.wait_line("setup " + web_mac + " applied", 20s));
  // Load defaults must restore the whole described device, address and port included. The old
  // address then serves HTTP again.
  EXPECT_EQ(fleet.state()["devices"][0], devices[0]);
  EXPECT_TRUE(exchange(old_ip, uint16_t(devices[0]["port"].get<int>()), "GET /values.xml HTTP/1.0\r\n\r\n"));
}

TEST_F(LabTest, AThousandAnswersArriveWhole) {
  // With a thousand devices, distinct MACs and total valid datagrams must both reach 1000. This
  // means no answer is lost and none arrives twice.
  labkit::Devsim fleet(lab, {"--count", "1000", "--udp-only", "--quiet"});
  int datagrams = 0;
  auto found = search(1000, &datagrams);
  EXPECT_EQ(found.size(), 1000u);
  EXPECT_EQ(datagrams, 1000);
}

}  // namespace
