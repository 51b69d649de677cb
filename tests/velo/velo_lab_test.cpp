// velo's commands against a simulated fleet, run in the PC namespace of a
// lab (lab/run-test) as a user would run them.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "labkit.h"
#include "process.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Skips when the environment describes no lab; otherwise velo runs in the lab's PC namespace.
class VeloLab : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = labkit::Lab::from_env();
    if (!found) GTEST_SKIP() << "not inside a lab (run through lab/run-test)";
    lab = *found;
  }
  // Runs velo with `input` on its standard input.
  labkit::CommandResult velo(const std::vector<std::string>& arguments, const std::string& input = "") {
    // sh -c takes the first word after the script as $0 and the rest as "$@". So input is printed
    // with a newline and piped into velo, and exec makes velo's exit status the command's.
    std::vector<std::string> argv = {"sh", "-c", "printf '%s\\n' \"$0\" | exec \"$@\"", input, VELO_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return labkit::run_in(lab.pc_ns, argv);
  }
  // A nonzero status is recorded as a failure, but the output is still parsed as JSON.
  json find_json() {
    const auto result = velo({"find", "--json"});
    EXPECT_EQ(result.status, 0);
    return json::parse(result.output);
  }
  labkit::Lab lab;
};

// The JSON list must hold the same MAC and IP pairs as the simulator. The CSV starts with a
// "mac,ip," header and has one line per device, and the table reports the device count.
TEST_F(VeloLab, FindListsTheFleetInEveryFormat) {
  labkit::Devsim fleet(lab, {"--count", "6", "--types", "2,7,31", "--seed", "3", "--quiet"});
  const json& devices = fleet.initial()["devices"];

  const json listed = find_json();
  ASSERT_EQ(listed.size(), devices.size());
  std::set<std::pair<std::string, std::string>> expected, seen;
  const auto mac_and_ip = [](const json& d) {
    return std::pair(d["mac"].get<std::string>(), d["ip"].get<std::string>());
  };
  for (const json& d : devices) expected.insert(mac_and_ip(d));
  for (const json& d : listed) seen.insert(mac_and_ip(d));
  EXPECT_EQ(seen, expected);
  for (const json& d : listed) {
    // Type 2 devices must have a non-empty name in the JSON listing.
    if (d["type_code"] == 2) {
      EXPECT_FALSE(d["name"].get<std::string>().empty()) << d.dump();
    }
  }

  const auto csv = velo({"find", "--csv", "--no-names"});
  EXPECT_EQ(csv.status, 0);
  std::istringstream lines(csv.output);
  std::string header, line;
  std::getline(lines, header);
  EXPECT_EQ(header.rfind("mac,ip,", 0), 0u);
  // Every line after the header counts as one device row.
  size_t rows = 0;
  while (std::getline(lines, line)) ++rows;
  EXPECT_EQ(rows, devices.size());

  const auto table = velo({"find"});
  EXPECT_EQ(table.status, 0);
  EXPECT_NE(table.output.find(std::to_string(devices.size()) + " devices found"), std::string::npos);
}

// Every device demands a login. Without --login, setup exits with 2, and an unknown MAC gives 1.
// With --login, the password is fed on standard input. defaults then puts the device back on its
// first address.
TEST_F(VeloLab, SetupWithALoginThenDefaultsRestoresTheDevice) {
  labkit::Devsim fleet(lab, {"--count", "2", "--types", "31", "--auth-every", "1", "--quiet"});
  const json device = fleet.initial()["devices"][0];
  const std::string mac = device["mac"], user = device["login"]["user"],
                    password = device["login"]["password"];
  const std::string new_ip = lab.lan.spare_address(9);

  EXPECT_EQ(velo({"setup", mac, "--ip", new_ip}).status, 2);  // demands --login
  EXPECT_EQ(velo({"setup", "02:00:00:00:00:01", "--ip", new_ip}).status, 1);

  ASSERT_EQ(velo({"setup", mac, "--ip", new_ip, "--login", user}, password).status, 0);
  ASSERT_TRUE(fleet.wait_line("setup " + mac + " applied", 5s));
  bool moved = false;
  // If the MAC were listed twice, the last entry would decide.
  for (const json& d : find_json())
    if (d["mac"] == mac) moved = d["ip"] == new_ip;
  EXPECT_TRUE(moved);

  ASSERT_EQ(velo({"defaults", mac, "--login", user}, password).status, 0);
  ASSERT_TRUE(fleet.wait_line("setup " + mac + " applied", 5s));
  // Only the address is checked after defaults.
  EXPECT_EQ(fleet.state()["devices"][0]["ip"], device["ip"]);
}

// The relay carries no name for a device type that keeps it in its XML
// documents: velo sets it over HTTP, or says that it was not set.
TEST_F(VeloLab, RelaySetupSetsAnXmlKeptNameOverHttp) {
  // Two type-13 devices, the second of which answers HTTP as unauthorised.
  const std::string fleet_path = testing::TempDir() + "relay_name_fleet.json";
  std::ofstream(fleet_path)
      << R"({"count": 2, "types": [13], "devices": [{}, {"http_mode": "unauthorized"}]})";
  labkit::Devsim fleet(lab, {"--fleet", fleet_path, "--quiet"});
  relaytest::RelayProcess relay;
  const std::string mac = fleet.initial()["devices"][0]["mac"];
  const std::string name =
      "R&D <1> \"K\xC3\xBC"
      "che\"";
  const auto setup = velo({"relay", "setup", mac, "--ip", lab.lan.spare_address(4), "--name", name});
  EXPECT_EQ(setup.status, 0) << setup.output;
  EXPECT_NE(setup.output.find("set over HTTP"), std::string::npos) << setup.output;
  ASSERT_TRUE(fleet.wait_line("renamed " + mac, 5s));
  EXPECT_EQ(fleet.state()["devices"][0]["name"], name);

  const std::string refusing = fleet.initial()["devices"][1]["mac"];
  const auto refused = labkit::run_in(  // with its error output
      lab.pc_ns,
      {"sh", "-c", "exec \"$0\" \"$@\" 2>&1", VELO_BINARY, "relay", "setup", refusing, "--name", name});
  // The refused name gives status 1 and a message saying that the name was not set, with the HTTP
  // error.
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("the name was not set"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("HTTP: Unauthorized (48)"), std::string::npos) << refused.output;
  // Deletes the fleet file this test wrote.
  std::remove(fleet_path.c_str());
}

}  // namespace
