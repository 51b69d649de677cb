// Many relays, one list: a relay host behind each of two LANs, reached from
// the PC only through the LAN namespace that routes for it. velo asks both
// over their control ports, merges the fleets by MAC, sets a device up
// through the relay that saw it, and reports a stopped relay as a partial list.

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "child.h"
#include "labkit.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// A setup-relay in a relay host's namespace. Its readiness comes through a
// notification socket in the file system: an abstract one would not cross
// network namespaces.
class RelayHost {
 public:
  RelayHost(const std::string& ns, const fs::path& dir) : socket_path_(dir / (ns + ".notify")) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path_.c_str());
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      throw std::runtime_error("no notification socket");
    relay_.emplace(std::vector<std::string>{"ip", "netns", "exec", ns, RELAY_BINARY, (dir / ns).string()},
                   std::vector<std::string>{"NOTIFY_SOCKET=" + socket_path_.string()});
    if (!wait_ready()) throw std::runtime_error("setup-relay in " + ns + " did not become ready");
  }
  ~RelayHost() { close(fd_); }
  void stop() { relay_.reset(); }

 private:
  bool wait_ready() {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20000) != 1) return false;
      char message[256] = {};
      if (recv(fd_, message, sizeof message - 1, 0) > 0 &&
          std::string_view(message).find("READY=1") != std::string_view::npos)
        return true;
    }
  }

  fs::path socket_path_;
  int fd_ = -1;
  std::optional<velotest::Child> relay_;
};

class RelaysLab : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = labkit::Lab::from_env();
    if (!found || found->relay1_ns.empty()) GTEST_SKIP() << "not inside a lab with relay hosts";
    lab = *found;
    std::string pattern = (fs::temp_directory_path() / "velo-relays-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  // velo in the PC namespace; standard error joins the output when asked.
  labkit::CommandResult velo(const std::string& arguments, bool with_errors = false) {
    return labkit::run_in(lab.pc_ns, {"sh", "-c",
                                      "XDG_CONFIG_HOME='" + dir.string() + "' exec " + VELO_BINARY + " " +
                                          arguments + (with_errors ? " 2>&1" : "")});
  }
  labkit::Lab lab;
  fs::path dir;
};

std::set<std::string> macs_of(const json& devices) {
  std::set<std::string> macs;
  for (const auto& d : devices) macs.insert(d["mac"]);
  return macs;
}

TEST_F(RelaysLab, OneListFromTwoSegmentsSetupThroughTheRightRelayAndAPartialList) {
  labkit::Devsim fleet1(lab, {"--count", "3", "--seed", "1", "--types", "2,31", "--quiet"});
  labkit::Devsim fleet2(lab, {"--count", "2", "--seed", "2", "--types", "2,31", "--quiet"}, &*lab.lan2);
  RelayHost relay1(lab.relay1_ns, dir), relay2(lab.relay2_ns, dir);
  const std::set<std::string> macs1 = macs_of(fleet1.initial()["devices"]),
                              macs2 = macs_of(fleet2.initial()["devices"]);

  const auto found = velo("find --json --relay " + lab.relay1_addr + "," + lab.relay2_addr);
  ASSERT_EQ(found.status, 0);
  const json listed = json::parse(found.output);
  EXPECT_EQ(listed.size(), macs1.size() + macs2.size());
  for (const auto& d : listed) {
    const std::string mac = d["mac"];
    EXPECT_EQ(d["relays"], json::array({macs1.contains(mac) ? lab.relay1_addr : lab.relay2_addr})) << d;
    if (d["type_code"] == 2) {
      EXPECT_FALSE(d["name"].get<std::string>().empty()) << d;  // read over HTTP
    }
  }

  // The relays file stands in for --server.
  fs::create_directories(dir / "velo");
  std::ofstream(dir / "velo" / "relays") << "# one relay per segment\n"
                                         << lab.relay1_addr << "\n"
                                         << lab.relay2_addr << ":1241\n";
  const auto from_file = velo("find --csv --no-names");
  EXPECT_EQ(from_file.status, 0);
  EXPECT_NE(from_file.output.find(",relay\r\n"), std::string::npos);
  EXPECT_NE(from_file.output.find("," + lab.relay2_addr + "\r\n"), std::string::npos);

  const std::string mac = *macs2.begin();
  const auto setup = velo("setup " + mac + " --relay " + lab.relay1_addr + "," + lab.relay2_addr + " --ip " +
                              lab.lan2->spare_address(7),
                          true);
  EXPECT_EQ(setup.status, 0) << setup.output;
  EXPECT_NE(setup.output.find("sent through " + lab.relay2_addr), std::string::npos) << setup.output;
  EXPECT_TRUE(fleet2.wait_line("setup " + mac + " applied", 10s));
  EXPECT_FALSE(fleet1.wait_line("setup ", 0ms));

  {  // velo watch through both relays sees both fleets appear
    velotest::Child watch({"ip", "netns", "exec", lab.pc_ns, VELO_BINARY, "watch", "--json", "--no-names",
                           "--relay", lab.relay1_addr + "," + lab.relay2_addr});
    std::set<std::string> appeared;
    while (appeared.size() < macs1.size() + macs2.size()) {
      const auto line =
          watch.wait_line([](std::string_view l) { return l.find("\"appeared\"") != l.npos; }, 0, 20s, true);
      ASSERT_TRUE(line) << "appeared so far: " << appeared.size();
      appeared.insert(json::parse(*line)["mac"].get<std::string>());
    }
    EXPECT_EQ(watch.stop(), 0);
  }

  relay2.stop();
  const auto partial = velo("relay find --no-names", true);  // the relays file, through `velo relay`
  EXPECT_EQ(partial.status, 3);
  EXPECT_NE(partial.output.find(lab.relay2_addr + ": cannot reach the relay"), std::string::npos)
      << partial.output;
  EXPECT_NE(partial.output.find("the list is partial: 1 of 2 relays did not answer"), std::string::npos);
  for (const auto& m : macs1) EXPECT_NE(partial.output.find(m), std::string::npos) << m;
  for (const auto& m : macs2) EXPECT_EQ(partial.output.find(m), std::string::npos) << m;
}

}  // namespace
