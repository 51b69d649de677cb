// Group modules against scripted devices on 127.0.0.1: passes over active
// devices, per-device results and errors, and the group's own checks.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace xmltest {
namespace {

using Group = Engine;

// What the callbacks of a group saw during its passes.
struct Seen {
  // The callbacks may run on the group's worker while the test thread reads these, so the two
  // vectors are only touched under this mutex; the pass counter is atomic instead.
  std::mutex mutex;
  std::vector<std::pair<int32_t, bool>> values;  // device index, record given
  std::atomic<int> group_values{0};
  std::vector<std::pair<int32_t, int32_t>> sent;  // device index, time of the record given
};

// Every callback casts the user pointer back to Seen, so the group must be opened with a Seen that
// outlives it. A device given no record is logged as false, and a send given no setup as time -1.
velxml_callbacks recording_callbacks() {
  velxml_callbacks callbacks{};
  callbacks.on_values = [](int32_t, void* user, int32_t index, velxml_values* values, velxml_values_counts*) {
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> hold(seen->mutex);
    seen->values.emplace_back(index, values != nullptr);
  };
  callbacks.on_group_values = [](int32_t, void* user) { ++static_cast<Seen*>(user)->group_values; };
  callbacks.on_send_setup = [](int32_t, void* user, int32_t index, velxml_setup* setup,
                               velxml_setup_counts*) {
    auto* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> hold(seen->mutex);
    seen->sent.emplace_back(index, setup ? setup->time : -1);
  };
  return callbacks;
}

// Opens a group with `seen` as user data, waits until its worker runs, then installs the recording
// callbacks. Any failed step yields -1, so the callers' ASSERT_GT stops the test.
int32_t open_group(Seen& seen) {
  int32_t id = velxml_open_many(&seen);
  if (id <= 0 || velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5) != 0) return -1;
  velxml_callbacks callbacks = recording_callbacks();
  return velxml_callback(id, &callbacks) == 0 ? id : -1;
}

// The server is destroyed when this returns, so the port handed back belongs to a server already
// gone; the tests add it as a device whose exchange fails.
int unused_port() {
  ScriptServer gone([](const std::string&) { return Reply{}; });
  return gone.port();
}

TEST_F(Group, ValuesPassKeepsEachDevicesResultAndError) {
  ScriptServer first([](const std::string&) { return Reply{http_answer(200, values_document)}; });
  ScriptServer third([](const std::string&) { return Reply{http_answer(200, values_document)}; });
  Seen seen;
  int32_t id = open_group(seen);
  ASSERT_GT(id, 0);
  // A group reports type 1; a single module reports type 0, as the next tests show.
  EXPECT_EQ(velxml_type_of(id), 1);
  ASSERT_EQ(velxml_add_module(id, "127.0.0.1", first.port(), nullptr), 0);
  // Indexes follow the order of adding, starting at 0; the unreachable device still takes index 1.
  ASSERT_EQ(velxml_add_module(id, "127.0.0.1", unused_port(), nullptr), 1);
  ASSERT_EQ(velxml_add_module(id, "127.0.0.1", third.port(), nullptr), 2);
  ASSERT_EQ(velxml_count_modules(id), 3);

  ASSERT_EQ(velxml_get_values(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 20), 0);
  // One group callback per pass, and one per-device callback in index order, with no record for
  // the device that failed.
  EXPECT_EQ(seen.group_values, 1);
  EXPECT_EQ(seen.values, (std::vector<std::pair<int32_t, bool>>{{0, true}, {1, false}, {2, true}}));
  // The pass itself succeeds: a device's failure stays in that device's own record, read through
  // velxml_error_many.
  EXPECT_EQ(code_of(id), 0);
  vel_error error{};
  ASSERT_EQ(velxml_error_many(id, 1, &error), 0);
  EXPECT_EQ(error.code, 28);

  char* text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(velxml_get_values_xml_many(id, 2, &text, &length), 0);
  EXPECT_EQ(std::string(text, length), values_document);
  velxml_values* values = nullptr;
  velxml_values_counts* counts = nullptr;
  ASSERT_EQ(velxml_get_values_cache_many(id, 0, &values, &counts), 0);
  EXPECT_STREQ(values->Root_Agent_DeviceName, "Cellar probe");
  EXPECT_EQ(counts->SenSet, 2);
  // Reading the failed device's document fails, and that device's code is copied into the group's
  // record.
  EXPECT_EQ(velxml_get_values_xml_many(id, 1, &text, &length), -1);
  EXPECT_EQ(code_of(id), 28);  // the device's failure, copied to the group's record

  int32_t time = -1;
  EXPECT_EQ(velxml_get_values_many_status(id, 0, &time), 0);
  EXPECT_GT(time, 0);
  // Device 1 never got values, and no device has fetched a setup yet, so both status calls fail
  // with 10.
  EXPECT_EQ(velxml_get_values_many_status(id, 1, &time), -1);
  EXPECT_EQ(code_of(id), 10);
  EXPECT_EQ(velxml_get_setup_many_status(id, 0, &time), -1);
  EXPECT_EQ(code_of(id), 10);

  char address[16];
  int32_t port = 0;
  ASSERT_EQ(velxml_get_module_many(id, 2, address, &port), 0);
  EXPECT_STREQ(address, "127.0.0.1");
  EXPECT_EQ(port, third.port());
  // Index 3 is one past the three devices; the two getters leave different codes, 3 and 4, for the
  // same range error.
  EXPECT_EQ(velxml_get_module_many(id, 3, address, &port), -1);
  EXPECT_EQ(code_of(id), 3);
  EXPECT_EQ(velxml_get_values_xml_many(id, 3, &text, &length), -1);
  EXPECT_EQ(code_of(id), 4);
  // A single-module getter on a group leaves 16, the same code a group call on a single module
  // leaves below.
  EXPECT_EQ(velxml_get_module(id, address, &port), -1);
  EXPECT_EQ(code_of(id), 16);
}

TEST_F(Group, PassWithoutActiveDevicesEndsAtOnce) {
  ScriptServer device([](const std::string&) { return Reply{http_answer(200, values_document)}; });
  Seen seen;
  int32_t id = open_group(seen);
  ASSERT_GT(id, 0);
  ASSERT_EQ(velxml_add_module(id, "127.0.0.1", device.port(), nullptr), 0);
  // Flag 0 marks device 0 inactive, so the pass has no device to visit.
  const int32_t inactive[] = {0};
  ASSERT_EQ(velxml_active_modules(id, inactive), 0);
  ASSERT_EQ(velxml_get_values(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_VALUES, 10), 0);
  // The pass still ends with its group callback, but no device is called back and the device
  // receives no request.
  EXPECT_EQ(seen.group_values, 1);
  EXPECT_TRUE(seen.values.empty());
  EXPECT_TRUE(device.requests().empty());
}

TEST_F(Group, DevicesAreAddedWithinTheirLimits) {
  Seen seen;
  int32_t id = open_group(seen);
  ASSERT_GT(id, 0);
  // A single module on port 9 is enough here: no request is ever made to it.
  int32_t single = open_local(9);
  ASSERT_GT(single, 0);
  EXPECT_EQ(velxml_type_of(single), 0);
  EXPECT_EQ(velxml_add_module(single, "127.0.0.1", 80, nullptr), -1);
  EXPECT_EQ(code_of(single), 16);
  EXPECT_EQ(velxml_count_modules(single), -1);
  // Id 100 is out of range; errors for an id with no record are left in record 0.
  EXPECT_EQ(velxml_add_module(100, "127.0.0.1", 80, nullptr), -1);
  EXPECT_EQ(code_of(0), 18);

  ASSERT_EQ(velxml_add_module(id, "127.0.0.1", 80, nullptr), 0);
  // The duplicate check compares host text and port, so the same text and port again is refused
  // with 15.
  EXPECT_EQ(velxml_add_module(id, "127.0.0.1", 80, nullptr), -1);
  EXPECT_EQ(code_of(id), 15);
  EXPECT_EQ(velxml_add_module(id, "localhost", 80, nullptr), 1);  // same address, other text
  // Hosts of 100 characters are refused with 13, the same limit velxml_open keeps.
  EXPECT_EQ(velxml_add_module(id, std::string(100, 'h').c_str(), 80, nullptr), -1);
  EXPECT_EQ(code_of(id), 13);
  // Each added device gets a new port on one host, so none is a duplicate and the loop runs until
  // the group is full.
  for (int port = 1; velxml_count_modules(id) < VELXML_MODULES_MAX; ++port)
    ASSERT_GE(velxml_add_module(id, "10.0.0.1", port, nullptr), 0);
  // A full group refuses any further device with 41.
  EXPECT_EQ(velxml_add_module(id, "10.0.0.2", 80, nullptr), -1);
  EXPECT_EQ(code_of(id), 41);

  // A closed group's slot serves a single module again.
  ASSERT_EQ(velxml_close(id), 0);
  int32_t reused = open_local(9);
  ASSERT_GT(reused, 0);
  EXPECT_EQ(velxml_type_of(reused), 0);
}

TEST_F(Group, SetupIsSentToEveryActiveDeviceWithItsOwnCredentials) {
  ScriptServer first([](const std::string&) { return Reply{http_answer(200, setup_document(""))}; });
  ScriptServer second([](const std::string&) { return Reply{http_answer(200, setup_document(""))}; });
  Seen seen;
  int32_t id = open_group(seen);
  ASSERT_GT(id, 0);
  // Credentials given when adding a device belong to that device only; the second device is added
  // without any.
  velxml_settings admin{};
  std::strcpy(admin.set_user, "admin");
  std::strcpy(admin.set_password, "pw");
  ASSERT_EQ(velxml_add_module(id, "127.0.0.1", first.port(), &admin), 0);
  ASSERT_EQ(velxml_add_module(id, "127.0.0.1", second.port(), nullptr), 1);
  // A send goes to the address of the last exchange: fetch the setups first.
  ASSERT_EQ(velxml_get_setup(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SETUP, 10), 0);
  velxml_setup* setup = nullptr;
  velxml_setup_counts* counts = nullptr;
  ASSERT_EQ(velxml_get_setup_cache_many(id, 1, &setup, &counts), 0);
  EXPECT_STREQ(setup->Root_Network_Name, "cellar");

  // The function edits each device's fetched record before it is sent, so every device is sent the
  // name "attic".
  ASSERT_EQ(velxml_send_setup_many(id, [](velxml_setup* s) { std::strcpy(s->Root_Network_Name, "attic"); }),
            0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SEND, 10), 0);
  // Each server saw the setup GET and then the POST, so index 1 is the send.
  ASSERT_EQ(first.requests().size(), 2u);
  ASSERT_EQ(second.requests().size(), 2u);
  std::string to_first = first.requests()[1], to_second = second.requests()[1];
  // Only the device added with credentials gets an Authorization line in its POST.
  EXPECT_NE(to_first.find("Authorization: Basic YWRtaW46cHc=\r\n"), std::string::npos);
  EXPECT_EQ(to_second.find("Authorization"), std::string::npos);
  EXPECT_NE(to_second.find("<Name>attic</Name>"), std::string::npos) << to_second;
}

TEST_F(Group, SendPassStampsEveryDeviceAndKeepsTheFetchedSetup) {
  // POST answers carry the name "answer" instead of "cellar", so the test can tell whether the
  // cache keeps the fetched setup or the send's answer.
  ScriptServer fetched([](const std::string& request) {
    std::string answer = setup_document("");
    if (request.rfind("POST", 0) == 0) answer.replace(answer.find("cellar"), 6, "answer");
    return Reply{http_answer(200, answer)};
  });
  Seen seen;
  int32_t id = open_group(seen);
  ASSERT_GT(id, 0);
  ASSERT_EQ(velxml_add_module(id, "127.0.0.1", fetched.port(), nullptr), 0);
  ASSERT_EQ(velxml_add_module(id, "127.0.0.1", unused_port(), nullptr), 1);
  // Only device 0 is active for the fetch, so device 1 ends up with no fetched setup.
  const int32_t first_only[] = {1, 0};
  ASSERT_EQ(velxml_active_modules(id, first_only), 0);
  ASSERT_EQ(velxml_get_setup(id), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SETUP, 10), 0);

  // Device 1 was never fetched: it has no address, so its send fails.
  const int32_t both[] = {1, 1};
  ASSERT_EQ(velxml_active_modules(id, both), 0);
  std::string document = setup_document("");
  // The same document is sent to every active device.
  ASSERT_EQ(velxml_send_setup_xml_many(id, document.c_str(), document.size()), 0);
  ASSERT_EQ(velxml_wait_finish(id, VELXML_ACTION_SEND, 10), 0);

  // Both devices are called back: device 0 with a record whose time is set, device 1 with none,
  // logged as time -1.
  ASSERT_EQ(seen.sent.size(), 2u);
  EXPECT_EQ(seen.sent[0].first, 0);
  EXPECT_GT(seen.sent[0].second, 0);
  EXPECT_EQ(seen.sent[1], std::make_pair(1, -1));
  velxml_setup* setup = nullptr;
  velxml_setup_counts* counts = nullptr;
  ASSERT_EQ(velxml_get_setup_cache_many(id, 0, &setup, &counts), 0);
  EXPECT_STREQ(setup->Root_Network_Name, "cellar");  // what was fetched, not the send's answer
  int32_t time = 0;
  // The status of device 1 fails, yet the send pass wrote a time into it, and its own error record
  // holds 28.
  EXPECT_EQ(velxml_get_setup_many_status(id, 1, &time), -1);
  EXPECT_GT(time, 0);
  vel_error error{};
  ASSERT_EQ(velxml_error_many(id, 1, &error), 0);
  EXPECT_EQ(error.code, 28);
}

}  // namespace
}  // namespace xmltest
