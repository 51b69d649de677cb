// Shared set-up of the engine tests: the library started for each test,
// short readiness passes, and helpers for modules and error codes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "http_transport.h"
#include "script_server.h"
#include "velxml.h"

namespace xmltest {

// Readiness passes of 100 ms: a silent device ends an exchange after one second.
inline constexpr int test_pass_ms = 100;

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    vel::xml::set_wait_pass_ms(test_pass_ms);
    ASSERT_EQ(velxml_init(), 0);
  }
  void TearDown() override {
    velxml_count_ref2zero();
    EXPECT_EQ(velxml_uninit(), 0);
  }
};

inline int32_t code_of(int32_t id) {
  vel_error error{};
  velxml_error(id, &error);
  return error.code;
}

// Opens a module on 127.0.0.1:port and waits until its worker runs.
inline int32_t open_local(int port, const velxml_settings* settings = nullptr, void* user_data = nullptr) {
  int32_t id = velxml_open("127.0.0.1", port, settings, user_data);
  if (id > 0 && velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5) != 0) return -1;
  return id;
}

inline const char* values_document =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<Agent><Version>1.4.2</Version>"
    "<DeviceName>Cellar probe</DeviceName><Model>33</Model></Agent>\n<SenSet>"
    "<Entry><Name>Air</Name><ID>1</ID><Value>21.5</Value></Entry>"
    "<Entry><Name>Water</Name><ID>2</ID><Value>9.0</Value></Entry></SenSet>\n</Root>\n";

inline std::string setup_document(const std::string& snmp_traps) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>\n<Agent><DeviceName>Cellar "
         "probe</DeviceName></Agent>\n"
         "<SnmpTraps>" +
         snmp_traps +
         "</SnmpTraps>\n<Network><Name>cellar</Name><IPAddr>10.0.0.5</IPAddr></Network>\n</Root>\n";
}

}  // namespace xmltest
