// velo batch against a fleet of 100 simulated devices: a plan with every kind
// of problem, an apply that re-addresses the whole fleet with backups and a
// result file, and a second apply that finds nothing left to do.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "labkit.h"

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Fleet size for both tests. The "101 rows" in the plan summary and the "100 unchanged" in the
// second apply are written for this value.
constexpr int kDevices = 100;

// Types whose setup document can be downloaded (the low byte of the type code).
bool offers_setup_document(int type_code) {
  // Only the low byte of the type code is looked at, so for example 0x0102 and 2 give the same
  // answer.
  const int c = type_code & 0xFF;
  return (c >= 2 && c <= 6) || c == 8 || (c >= 10 && c <= 17) || (c >= 21 && c <= 26) || c == 34 || c == 39 ||
         c == 40;
}

// Skips when the environment describes no lab, and gives each test a fresh temporary directory
// that TearDown removes with everything in it.
class BatchLab : public ::testing::Test {
 protected:
  void SetUp() override {
    auto found = labkit::Lab::from_env();
    if (!found) GTEST_SKIP() << "not inside a lab (run through lab/run-test)";
    lab = *found;
    // mkdtemp replaces the trailing XXXXXX in place, so pattern then holds the name of the
    // directory it created.
    std::string pattern = (fs::temp_directory_path() / "velo-batch-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    // dir stays empty when SetUp skipped before making it, so nothing is removed then.
    if (!dir.empty()) fs::remove_all(dir);
  }
  // Runs the velo binary in the lab's PC network namespace, with the program path put before the
  // given arguments.
  labkit::CommandResult velo(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), VELO_BINARY);
    return labkit::run_in(lab.pc_ns, arguments);
  }
  std::string write(const std::string& name, const std::string& text) {
    const fs::path path = dir / name;
    // Binary mode writes the CRLF line ends exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  labkit::Lab lab;
  fs::path dir;
};

// Row i sits on file line i + 2 and moves device i to spare address i + 1 in a /16. Four rows are
// made wrong, and one more row names an unknown MAC. The plan must exit with status 1, report each
// problem and leave the fleet untouched.
TEST_F(BatchLab, PlanFlagsEveryKindOfProblemAndChangesNothing) {
  labkit::Devsim fleet(lab, {"--count", std::to_string(kDevices), "--seed", "5", "--quiet"});
  const json& devices = fleet.initial()["devices"];
  std::string csv = "mac,ip,mask,gateway\r\n";
  for (int i = 0; i < kDevices; ++i) {
    std::string ip = lab.lan.spare_address(i + 1), gateway;
    if (i == 10) ip = lab.lan.spare_address(1);  // the same new IP as device 0
    if (i == 20) ip = devices[21]["ip"];         // held by device 21, which stays
    // Device 21's empty ip cell means it keeps the address row 20 asks for, so row 21 counts as
    // unchanged.
    if (i == 21) ip = "";                        // (device 21 keeps its address)
    if (i == 30) gateway = "10.99.0.1";          // outside 10.77.0.0/16
    csv += devices[i]["mac"].get<std::string>() + "," + ip + ",255.255.0.0," + gateway + "\r\n";
  }
  csv += "02:00:00:00:00:99,10.77.200.250,,\r\n";  // nobody has this MAC
  const auto result = velo({"batch", "plan", write("fleet.csv", csv)});
  EXPECT_EQ(result.status, 1);
  const auto has = [&](const std::string& text) { return result.output.find(text) != std::string::npos; };
  EXPECT_TRUE(has("line 102  02:00:00:00:00:99  -                no change\n          problem: not found"));
  EXPECT_TRUE(has("problem: new IP " + lab.lan.spare_address(1) + " is also wanted on line 2"));
  EXPECT_TRUE(has("problem: new IP " + devices[21]["ip"].get<std::string>() + " is used by " +
                  devices[21]["mac"].get<std::string>()));
  EXPECT_TRUE(has("problem: gateway 10.99.0.1 is outside " + lab.lan.spare_address(31) + "/255.255.0.0"));
  // Of 101 rows, device 21 is unchanged, and rows 10, 20, 30 and the unknown MAC have problems;
  // the other 96 change.
  EXPECT_TRUE(has("101 rows: 96 to change, 1 unchanged, 4 with problems")) << result.output;
  // One row's change is shown as current → wanted.
  EXPECT_TRUE(has("ip " + devices[0]["ip"].get<std::string>() + " → " + lab.lan.spare_address(1)));
  // The whole device list still equals the initial one, so the plan sent nothing.
  EXPECT_EQ(fleet.state()["devices"], devices);

  // With a problem in the plan, apply sends nothing either.
  EXPECT_EQ(velo({"batch", "apply", dir / "fleet.csv", "--backup", dir / "unused"}).status, 1);
  // When apply refuses, it does not even create the backup directory.
  EXPECT_FALSE(fs::exists(dir / "unused"));
  EXPECT_EQ(fleet.state()["devices"], devices);
}

// Moves every device to a new address, with the port cell left empty, and times the run. It then
// checks the addresses, the result file, the backups and that each device got one setup. A second
// apply of the same file must find nothing to do.
TEST_F(BatchLab, ApplyReaddressesTheFleetOnceAndKeepsBackups) {
  labkit::Devsim fleet(lab, {"--count", std::to_string(kDevices), "--seed", "6", "--quiet"});
  const json& devices = fleet.initial()["devices"];
  std::string csv = "mac,ip,port\n";
  int documents = 0;
  for (int i = 0; i < kDevices; ++i) {
    csv += devices[i]["mac"].get<std::string>() + "," + lab.lan.spare_address(i + 1) + ",\n";
    // Counts the devices with a nonzero web port whose type offers a setup document; the test
    // expects one backup file for each of them.
    documents += devices[i]["web_port"] != 0 && offers_setup_document(devices[i]["type_code"]);
  }
  const std::string file = write("readdress.csv", csv);

  const auto started = std::chrono::steady_clock::now();
  const auto first = velo({"batch", "apply", file, "--backup", dir / "backup"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(first.status, 0) << first.output;
  std::printf("velo batch apply: %d devices re-addressed and verified in %.1f s\n", kDevices, seconds);
  RecordProperty("apply_seconds_100_devices", std::to_string(seconds));

  const json now = fleet.state()["devices"];
  for (int i = 0; i < kDevices; ++i) EXPECT_EQ(now[i]["ip"], lab.lan.spare_address(i + 1)) << i;
  // The result file is named after the input, so readdress.csv gives readdress-result.csv in the
  // same directory.
  const std::string results = read(dir / "readdress-result.csv");
  EXPECT_EQ(results.rfind("mac,result,detail\r\n", 0), 0u);
  EXPECT_NE(results.find(devices[0]["mac"].get<std::string>() + ",changed,\r\n"), std::string::npos);
  size_t changed = 0;
  // Counts each ",changed," in the file, starting the next search one past each match.
  for (size_t at = 0; (at = results.find(",changed,", at)) != std::string::npos; ++at) ++changed;
  EXPECT_EQ(changed, size_t(kDevices));

  int saved = 0;
  for (const auto& entry : fs::directory_iterator(dir / "backup")) {
    // Each backup must contain at least one '<'.
    EXPECT_NE(read(entry.path()).find("<"), std::string::npos) << entry.path();
    ++saved;
  }
  EXPECT_GT(documents, 0);
  EXPECT_EQ(saved, documents);
  const std::string mac0 = devices[0]["mac"];
  // Each device got exactly one setup.
  int setups = 0;
  while (fleet.wait_line("setup ", setups < kDevices ? 5000ms : 500ms)) ++setups;
  // The loop waits up to 5 s for each setup line until 100 are seen, then 500 ms more, so a single
  // extra setup would push the count past 100.
  EXPECT_EQ(setups, kDevices);

  // Everything is as wanted: the second run sends nothing and saves nothing.
  const auto second = velo({"batch", "apply", file, "--backup", dir / "backup2"});
  EXPECT_EQ(second.status, 0) << second.output;
  // All 100 devices already have their wanted addresses, so the summary counts none as changed.
  EXPECT_NE(second.output.find("0 changed, 100 unchanged, 0 failed"), std::string::npos) << second.output;
  // With nothing to change, no backup directory is made.
  EXPECT_FALSE(fs::exists(dir / "backup2"));
  EXPECT_FALSE(fleet.wait_line("setup ", 500ms));
  EXPECT_EQ(fleet.state()["devices"], now);
  // The second run rewrote the result file, which now marks each row unchanged.
  EXPECT_NE(read(dir / "readdress-result.csv").find(mac0 + ",unchanged,\r\n"), std::string::npos);
}

// Four devices of types 2 and 31 get a quoted name that contains a comma, plus a new address. For
// both types, name and address must read back as asked. A second apply then changes nothing.
TEST_F(BatchLab, NamesGoInTheSetupOrOverHttpAsTheDeviceKeepsThem) {
  // Type 2 keeps its name in its XML documents, type 31 takes it in the setup request.
  labkit::Devsim fleet(lab, {"--count", "4", "--types", "2,31", "--quiet"});
  const json& devices = fleet.initial()["devices"];
  std::string csv = "mac,name,ip\n";
  for (int i = 0; i < 4; ++i)
    csv += devices[i]["mac"].get<std::string>() + ",\"Hall " + std::to_string(i) + ", east\"," +
           lab.lan.spare_address(50 + i) + "\n";
  const std::string file = write("names.csv", csv);
  const auto first = velo({"batch", "apply", file, "--backup", dir / "backup"});
  ASSERT_EQ(first.status, 0) << first.output;
  const json now = fleet.state()["devices"];
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(now[i]["name"], "Hall " + std::to_string(i) + ", east") << devices[i]["type_code"];
    EXPECT_EQ(now[i]["ip"], lab.lan.spare_address(50 + i));
  }
  const auto second = velo({"batch", "apply", file, "--backup", dir / "backup2"});
  EXPECT_NE(second.output.find("0 changed, 4 unchanged, 0 failed"), std::string::npos) << second.output;
}

}  // namespace
