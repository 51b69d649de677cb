// The engine and `velo xml` against simulated devices in a lab: documents of
// every kind of device, faulty web servers, a login on the setup document, a
// POSTed setup that the device keeps, and a group pass over the fleet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "http_transport.h"
#include "labkit.h"
#include "velxml.h"

namespace {

using namespace std::chrono_literals;

// Device 0 has a login; the faulty ones follow the healthy ones.
const char* fleet_file = R"({"count": 9, "types": [13], "devices": [
  {"model": 33, "web_login": {"user": "admin", "password": "secret"}},
  {"model": 45}, {"model": 34}, {"model": 33, "http_mode": "prefixed"},
  {"http_mode": "unauthorized"}, {"http_mode": "truncated"}, {"http_mode": "silent"},
  {"http_mode": "huge"}, {"http_mode": "forbidden"}]})";

int32_t code_of(int32_t id) {
  vel_error error{};
  velxml_error(id, &error);
  return error.code;
}

class DevsimLab : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto found = labkit::Lab::from_env();
    if (!found) return;
    lab_ = new labkit::Lab(*found);
    fleet_path_ = testing::TempDir() + "xml_fleet.json";
    std::ofstream(fleet_path_) << fleet_file;
    fleet_ = new labkit::Devsim(*lab_, {"--fleet", fleet_path_});
  }
  static void TearDownTestSuite() {
    delete fleet_;
    delete lab_;
    std::remove(fleet_path_.c_str());
  }
  void SetUp() override {
    if (!fleet_) GTEST_SKIP() << "not inside a lab (run through lab/run-test)";
    vel::xml::set_wait_pass_ms(200);  // a silent device ends its exchange after two seconds
    ASSERT_EQ(velxml_init(), 0);
  }
  void TearDown() override {
    if (fleet_) {
      EXPECT_EQ(velxml_uninit(), 0);
    }
  }

  static std::string ip(int device) { return fleet_->initial()["devices"][device]["ip"]; }
  static int port(int device) { return fleet_->initial()["devices"][device]["web_port"]; }

  static int32_t open(int device, const velxml_settings* settings = nullptr) {
    int32_t id = velxml_open(ip(device).c_str(), port(device), settings, nullptr);
    return id > 0 && velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5) == 0 ? id : -1;
  }

  static labkit::Lab* lab_;
  static labkit::Devsim* fleet_;
  static std::string fleet_path_;
};

labkit::Lab* DevsimLab::lab_ = nullptr;
labkit::Devsim* DevsimLab::fleet_ = nullptr;
std::string DevsimLab::fleet_path_;

TEST_F(DevsimLab, ValuesOfEveryKindOfDeviceAndFaultyServer) {
  struct Row {
    int device;
    int32_t code;  // of the module after the fetch
    int sensors, inputs, outputs;
    const char* first_sensor;
  } rows[] = {
      {0, 0, 4, 2, 1, "Sensor 1"},  // sensor monitor (values need no login)
      {1, 0, 6, 2, 0, "L1.U"},      // meter dialect
      {2, 0, 0, 8, 8, ""},          // I/O controller
      {3, 0, 4, 2, 1, "Sensor 1"},  // prefixed root
      {4, 48, 0, 0, 0, ""},        {6, 45, 0, 0, 0, ""}, {7, 12, 0, 0, 0, ""}, {8, 50, 0, 0, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.device);
    int32_t id = open(row.device);
    ASSERT_GT(id, 0);
    ASSERT_EQ(velxml_get_values(id), 0);
    ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 15), 0);
    EXPECT_EQ(code_of(id), row.code);
    velxml_values* values = nullptr;
    velxml_values_counts* counts = nullptr;
    if (row.code == 0) {
      ASSERT_EQ(velxml_get_values_cache(id, &values, &counts), 0);
      EXPECT_EQ(counts->SenSet, row.sensors);
      EXPECT_EQ(counts->BinaryInSet, row.inputs);
      EXPECT_EQ(counts->BinaryOutSet, row.outputs);
      EXPECT_STREQ(values->Root_SenSet_Entry_Name[0], row.first_sensor);
      EXPECT_EQ(values->Root_Agent_DeviceName, fleet_->initial()["devices"][row.device]["name"]);
    } else {
      EXPECT_EQ(velxml_get_values_cache(id, &values, &counts), -1);
    }
    EXPECT_EQ(velxml_close(id), 0);
  }
  // A meter's values are rewritten with their exponent.
  int32_t id = open(1);
  ASSERT_EQ(velxml_get_values(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 15), 0);
  velxml_values values{};
  velxml_values_counts counts{};
  ASSERT_EQ(velxml_get_values_cache_copy(id, &values, &counts), 0);
  EXPECT_STREQ(values.Root_SenSet_Entry_Min[0], "253.0");
  EXPECT_STREQ(values.Root_SenSet_Entry_Max[1], "0.00");
}

TEST_F(DevsimLab, SetupBehindLoginIsChangedAndKeptByTheDevice) {
  int32_t id = open(0);
  ASSERT_GT(id, 0);
  ASSERT_EQ(velxml_get_setup(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SETUP, 15), 0);
  EXPECT_EQ(code_of(id), 48);

  ASSERT_EQ(velxml_authenticate_get(id, "admin", "secret"), 0);
  ASSERT_EQ(velxml_get_setup(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SETUP, 15), 0);
  velxml_setup setup{};
  velxml_setup_counts counts{};
  ASSERT_EQ(velxml_get_setup_cache_copy(id, &setup, &counts), 0);
  EXPECT_EQ(counts.SenSet, 4);
  EXPECT_EQ(counts.User, 2);

  // The record form: rename a sensor and the device; without the send login it is refused.
  std::strcpy(setup.Root_SenSet_Entry_Name[2], "Cellar & well");
  std::strcpy(setup.Root_Network_Name, "Pump house");
  ASSERT_EQ(velxml_send_setup(id, &setup, &counts), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SEND, 15), 0);
  EXPECT_EQ(code_of(id), 48);
  ASSERT_EQ(velxml_authenticate_set(id, "admin", "secret"), 0);
  ASSERT_EQ(velxml_send_setup(id, &setup, &counts), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SEND, 15), 0);
  EXPECT_EQ(code_of(id), 0);

  ASSERT_EQ(velxml_get_values(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 15), 0);
  velxml_values* values = nullptr;
  velxml_values_counts* value_counts = nullptr;
  ASSERT_EQ(velxml_get_values_cache(id, &values, &value_counts), 0);
  EXPECT_STREQ(values->Root_SenSet_Entry_Name[2], "Cellar & well");
  EXPECT_STREQ(values->Root_Agent_DeviceName, "Pump house");
  EXPECT_EQ(fleet_->state()["devices"][0]["name"], "Pump house");

  // The SNMP trap destination goes the same way.
  ASSERT_EQ(velxml_set_snmp_manager(id, "10.77.0.1", 1162), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SEND, 15), 0);
  EXPECT_EQ(code_of(id), 48);  // this request never carries a login
}

TEST_F(DevsimLab, GroupPassKeepsEachDevicesOutcome) {
  int32_t id = velxml_open_many(nullptr);
  ASSERT_GT(id, 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5), 0);
  for (int device = 0; device < 9; ++device)
    ASSERT_EQ(velxml_add_module(id, ip(device).c_str(), port(device), nullptr), device);
  ASSERT_EQ(velxml_add_module(id, "no-such-device.invalid", 80, nullptr), 9);
  ASSERT_EQ(velxml_get_values(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 120), 0);
  EXPECT_EQ(code_of(id), 0);  // failures stay with their devices
  const int32_t codes[] = {0, 0, 0, 0, 48, 0, 45, 12, 50, 89};
  for (int32_t index = 0; index < 10; ++index) {
    vel_error error{};
    ASSERT_EQ(velxml_error_many(id, index, &error), 0);
    EXPECT_EQ(error.code, codes[index]) << index;
    int32_t time = 0;
    EXPECT_EQ(velxml_get_values_many_status(id, index, &time), codes[index] == 0 ? 0 : -1) << index;
    EXPECT_GT(time, 0) << index;
  }
}

// Runs velo in this namespace with `input` on its standard input.
std::string velo(const std::string& args, const std::string& input = "", int* status = nullptr) {
  std::string in = testing::TempDir() + "velo_input";
  std::ofstream(in) << input;
  FILE* pipe = popen((std::string(VELO_BINARY) + " " + args + " < " + in).c_str(), "r");
  std::string out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int result = pclose(pipe);
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return out;
}

TEST_F(DevsimLab, VeloXmlCommands) {
  const std::string sensor = ip(3) + ":" + std::to_string(port(3));
  int status = -1;
  auto values = nlohmann::json::parse(velo("xml values " + sensor + " --json", "", &status));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(values["sensors"].size(), 4u);
  EXPECT_EQ(values["device"]["name"], fleet_->initial()["devices"][3]["name"]);

  // A configuration saved from the meter, sent to the sensor monitor with its own sensors only.
  const std::string saved = testing::TempDir() + "setup.xml";
  velo("xml get-setup " + ip(2) + ":" + std::to_string(port(2)) + " -o " + saved, "", &status);
  ASSERT_EQ(status, 0);
  std::stringstream text;
  text << std::ifstream(saved).rdbuf();
  std::string document = text.str();
  ASSERT_NE(document.find("<BinaryOutSet>"), std::string::npos);
  size_t list = document.find("<SenSet>");
  ASSERT_NE(list, std::string::npos);
  document.insert(
      list + 8,
      "<Entry><Name>Sensor 1b</Name><ID>1</ID></Entry><Entry><Name>Foreign</Name><ID>99</ID></Entry>");
  std::ofstream(saved) << document;
  std::string out = velo("xml put-setup " + sensor + " " + saved + " --own-sensors-only", "", &status);
  EXPECT_EQ(status, 0) << out;
  values = nlohmann::json::parse(velo("xml values " + sensor + " --json"));
  EXPECT_EQ(values["sensors"][0]["name"], "Sensor 1b");
  EXPECT_EQ(values["sensors"].size(), 4u);

  // A login is asked for and read from standard input.
  const std::string locked = ip(0) + ":" + std::to_string(port(0));
  velo("xml get-setup " + locked, "", &status);
  EXPECT_EQ(status, 1);
  out = velo("xml get-setup " + locked + " --user admin", "secret\n", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("<User>"), std::string::npos);

  const std::string hosts = testing::TempDir() + "hosts";
  std::ofstream(hosts) << "# two devices\n" << sensor << "\n\n" << ip(4) << ":" << port(4) << "\n";
  auto group = nlohmann::json::parse(velo("xml group values --hosts " + hosts + " --json", "", &status));
  EXPECT_EQ(status, 1);
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0]["sensors"].size(), 4u);
  EXPECT_EQ(group[1]["error"], "HTTP: Unauthorized (48)");
}

// Names with every character XML gives meaning, beyond ASCII, and from a
// document in Latin-1 go out through the writer or the normaliser, are
// POSTed to the device, and come back equal through the values document,
// the name exchange of a search and velo's JSON.
TEST_F(DevsimLab, TextSurvivesEveryRoundTrip) {
  struct Row {
    int device;
    std::string name;      // what every reader must see
    std::string document;  // posted as it is; empty: the setup record is sent with the name
  } rows[] = {
      {1, "R&D <lab> \"quoted\" 'single' &amp;", ""},
      {2,
       "K\xC3\xBC"
       "che \xC2\xB0"
       "C \xE2\x82\xAC \xE2\x98\x83",
       ""},
      {3, "Caf\xC3\xA9 M\xC3\xBCller & S\xC3\xB6hne",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Root><Network><Name>Caf\xE9 M\xFCller &amp; "
       "S\xF6hne</Name></Network></Root>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int32_t id = open(row.device);
    ASSERT_GT(id, 0);
    if (row.document.empty()) {
      ASSERT_EQ(velxml_get_setup(id), 0);
      ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SETUP, 15), 0);
      velxml_setup setup{};
      velxml_setup_counts counts{};
      ASSERT_EQ(velxml_get_setup_cache_copy(id, &setup, &counts), 0);
      std::strcpy(setup.Root_Network_Name, row.name.c_str());
      ASSERT_EQ(velxml_send_setup(id, &setup, &counts), 0);
    } else {
      ASSERT_EQ(velxml_send_setup_xml(id, row.document.c_str(), row.document.size()), 0);
    }
    ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SEND, 15), 0);
    EXPECT_EQ(code_of(id), 0);
    EXPECT_EQ(fleet_->state()["devices"][row.device]["name"], row.name);

    ASSERT_EQ(velxml_get_values(id), 0);
    ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 15), 0);
    velxml_values* values = nullptr;
    velxml_values_counts* counts = nullptr;
    ASSERT_EQ(velxml_get_values_cache(id, &values, &counts), 0);
    EXPECT_EQ(values->Root_Agent_DeviceName, row.name);
    EXPECT_EQ(velxml_close(id), 0);

    const auto shown = nlohmann::json::parse(
        velo("xml values " + ip(row.device) + ":" + std::to_string(port(row.device)) + " --json"));
    EXPECT_EQ(shown["device"]["name"], row.name);
  }
  // The search reads each name with the name exchange.
  int status = -1;
  const auto found = nlohmann::json::parse(velo("find --direct --json", "", &status));
  EXPECT_EQ(status, 0);
  for (const Row& row : rows) {
    const auto device = std::find_if(found.begin(), found.end(),
                                     [&](const nlohmann::json& d) { return d["ip"] == ip(row.device); });
    ASSERT_NE(device, found.end()) << row.name;
    EXPECT_EQ((*device)["name"], row.name);
  }
}

}  // namespace
