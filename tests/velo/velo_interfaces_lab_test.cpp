// A PC with two networks: a direct search leaves every interface and finds
// both fleets, each device with the interface it answered on; a direct setup
// reaches a device behind the interface that is not the default route.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "labkit.h"

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

TEST(VeloInterfaces, DirectSearchAndSetupOnEveryNetwork) {
  const auto lab = labkit::Lab::from_env();
  if (!lab || !lab->lan2) GTEST_SKIP() << "needs a lab with two LANs (run through lab/run-test)";
  labkit::Devsim fleet1(*lab, {"--count", "3", "--types", "31", "--quiet"});
  labkit::Devsim fleet2(*lab, {"--count", "2", "--seed", "2", "--types", "31", "--quiet"}, &*lab->lan2);
  std::set<std::string> macs2;
  for (const auto& d : fleet2.initial()["devices"]) macs2.insert(d["mac"]);

  const auto found = labkit::run_in(lab->pc_ns, {VELO_BINARY, "find", "--direct", "--json", "--no-names"});
  ASSERT_EQ(found.status, 0);
  const json listed = json::parse(found.output);
  EXPECT_EQ(listed.size(), 5u);
  for (const auto& d : listed)
    EXPECT_EQ(d["iface"], macs2.contains(d["mac"]) ? lab->lan2->pc_if : lab->lan.pc_if) << d;

  // The default route leads to the first LAN; the setup still reaches the second.
  const std::string mac = *macs2.begin(), new_ip = lab->lan2->spare_address(4);
  EXPECT_EQ(labkit::run_in(lab->pc_ns, {VELO_BINARY, "setup", mac, "--ip", new_ip}).status, 0);
  EXPECT_TRUE(fleet2.wait_line("setup " + mac + " applied", 1s));

  // So does a batch, which sends its setups itself.
  const std::string other = *std::next(macs2.begin()), dir = std::filesystem::temp_directory_path() /
                                                             ("velo-interfaces-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/two.csv") << "mac,ip\n" << other << "," << lab->lan2->spare_address(5) << "\n";
  const auto batch = labkit::run_in(
      lab->pc_ns, {VELO_BINARY, "batch", "apply", dir + "/two.csv", "--backup", dir + "/backup"});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(batch.status, 0) << batch.output;
  EXPECT_TRUE(fleet2.wait_line("setup " + other + " applied", 1s));
}

}  // namespace
