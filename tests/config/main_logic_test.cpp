// The main window's search cycle, restore of defaults, popup and links.
#include "main_logic.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace velconfig {
namespace {

using testing::Device;

// Each test gets a fresh fixture. The engine, filter and spinner are declared above logic so they
// are built before its initializer uses them, because members are constructed in declaration
// order.
class MainLogicTest : public ::testing::Test {
 protected:
  testing::FakeEngine engine;
  testing::FakeUser user;
  MacFilter filter;
  Spinner spinner;
  MainLogic logic{engine, filter, spinner};
};

TEST_F(MainLogicTest, SearchCycleTexts) {
  // Before any search has started, the status still shows the start-up text.
  EXPECT_EQ(logic.status(), "Loading application...");
  engine.records = {Device("00:00:00:00:00:01", "10.0.0.1")};
  // Two polls that report the search as still running give two Running ticks before Finished. Each
  // tick moves the spinner on from the starting "-" to "\" and then to "|".
  engine.running_polls = 2;
  ASSERT_TRUE(logic.StartSearch());
  EXPECT_EQ(logic.status(), "Searching modules... -");
  EXPECT_FALSE(logic.StartSearch());  // one search at a time
  EXPECT_EQ(logic.SearchTick(), MainLogic::Tick::Running);
  EXPECT_EQ(logic.status(), "Searching modules (remains 60 seconds)... \\");
  EXPECT_EQ(logic.SearchTick(), MainLogic::Tick::Running);
  EXPECT_EQ(logic.status(), "Searching modules (remains 60 seconds)... |");
  EXPECT_EQ(logic.SearchTick(), MainLogic::Tick::Finished);
  EXPECT_FALSE(logic.searching());
  // The final text counts the records the engine found and the rows the filter let through. With
  // one record and a default filter, both counts are 1.
  EXPECT_EQ(logic.status(),
            "Searching modules... 1 device(s) found on network, 1 device(s) filtered and displayed");
}

TEST_F(MainLogicTest, SearchThatCannotStart) {
  engine.search_result = -1;
  EXPECT_FALSE(logic.StartSearch());
  EXPECT_EQ(logic.status(), "Searching modules... error");
  EXPECT_FALSE(logic.searching());
}

TEST_F(MainLogicTest, GuardEndsTheSearchAndAllowsAnother) {
  // 10000 running polls outlast the guard, so the loop ends with Stopped instead of Finished. The
  // test pins the guard at 609 Running ticks.
  engine.running_polls = 10000;
  ASSERT_TRUE(logic.StartSearch());
  int ticks = 0;
  MainLogic::Tick tick;
  while ((tick = logic.SearchTick()) == MainLogic::Tick::Running) ++ticks;
  EXPECT_EQ(tick, MainLogic::Tick::Stopped);
  EXPECT_EQ(ticks, 609);
  EXPECT_EQ(logic.status(), "Searching modules... timed out after 60 seconds");
  EXPECT_FALSE(logic.searching());
  // Once the guard has stopped the search, searching() is false and a new StartSearch succeeds.
  engine.running_polls = 0;
  EXPECT_TRUE(logic.StartSearch());
}

TEST_F(MainLogicTest, HeaderClicksSortExceptParametersAndDuringASearch) {
  // The two records are in opposite order by MAC and by IP, so the first row shows which key
  // sorted the list.
  engine.records = {Device("00:00:00:00:00:02", "10.0.0.1"), Device("00:00:00:00:00:01", "10.0.0.2")};
  logic.StartSearch();
  EXPECT_FALSE(logic.SortBy(0));  // a search runs
  logic.SearchTick();
  EXPECT_EQ(std::string(logic.devices().Row(0)->record->mac), "00:00:00:00:00:02");  // by IP
  // Column 5 refuses to sort even when no search is running.
  EXPECT_FALSE(logic.SortBy(5));
  EXPECT_TRUE(logic.SortBy(0));
  EXPECT_EQ(std::string(logic.devices().Row(0)->record->mac), "00:00:00:00:00:01");
  // The header of the sorted column gets a "* " marker in front of its title.
  EXPECT_EQ(logic.devices().Headers()[0], "* MAC");
}

TEST_F(MainLogicTest, RestoreDefaults) {
  veludps_module device = Device("00:00:00:00:00:01", "10.0.0.1");
  // With auth_required set, RestoreDefaults asks the user for a login before it sends anything.
  device.auth_required = 1;

  // FakeUser answers the confirmation from answers. Here false declines, so no setup reaches the
  // engine.
  user.answers = {false};
  EXPECT_FALSE(logic.RestoreDefaults(device, user));
  EXPECT_EQ(user.asked.back(), "Are you sure to set default values?");
  EXPECT_TRUE(engine.setups.empty());

  user.answers = {true};  // login cancelled
  EXPECT_FALSE(logic.RestoreDefaults(device, user));
  EXPECT_TRUE(engine.setups.empty());

  user.answers = {true};
  user.login = Login{"admin", "secret"};
  // One running poll gives one Running tick, showing the spinner's next character, and then
  // Finished.
  engine.setup_running_polls = 1;
  ASSERT_TRUE(logic.RestoreDefaults(device, user));
  EXPECT_EQ(engine.logins.back(), std::make_pair(std::string("admin"), std::string("secret")));
  ASSERT_EQ(engine.setups.size(), 1u);
  // The setup sent to the device asks it to load defaults and does not carry a name.
  EXPECT_EQ(engine.setups[0].load_defaults, 1);
  EXPECT_FALSE(engine.setup_name_flags[0]);
  EXPECT_EQ(logic.DefaultsTick(), MainLogic::Tick::Running);
  EXPECT_EQ(logic.status(), "Sending default settings... \\");
  EXPECT_EQ(logic.DefaultsTick(), MainLogic::Tick::Finished);

  // When the setup call fails, the error goes to the user as a message and RestoreDefaults returns
  // false.
  engine.setup_result = -1;
  user.answers = {true};
  EXPECT_FALSE(logic.RestoreDefaults(device, user));
  EXPECT_EQ(user.errors, std::vector<std::string>{"Sending new setting failed"});
}

TEST_F(MainLogicTest, RestoreDefaultsTimesOut) {
  veludps_module device = Device("00:00:00:00:00:01", "10.0.0.1");
  user.answers = {true};
  engine.setup_running_polls = 10000;
  ASSERT_TRUE(logic.RestoreDefaults(device, user));
  EXPECT_EQ(user.login_dialogs, 0);  // no login for an unprotected device
  int ticks = 0;
  while (logic.DefaultsTick() == MainLogic::Tick::Running) ++ticks;
  // The test pins the defaults guard at 200 Running ticks, after which the status reports a
  // timeout.
  EXPECT_EQ(ticks, 200);
  EXPECT_EQ(logic.status(), "Sending default settings... timeout error");
}

// Each case mixes capability flags, a type code and a count of shown rows. PopupFor with nullptr
// disables every entry.
TEST(Popup, EnablingPerCapabilityMix) {
  struct Case {
    uint8_t web, defaults, tcp;
    uint16_t type_code;
    int shown;
    PopupEnabling expected;  // detail, web, tcp, download, upload, defaults, export
  } cases[] = {
      {0, 0, 0, 7, 1, {true, false, false, false, false, false, true}},
      {1, 1, 1, 2, 3, {true, true, true, true, true, true, true}},
      {1, 0, 0, 0x0127, 1, {true, true, false, true, true, false, true}},  // low byte 39 offers transfer
      {0, 1, 1, 9, 0, {true, false, true, false, false, true, false}},
  };
  // In every case detail is enabled for a real device. export_devices follows whether any row is
  // shown (shown 0 turns it off). Download and upload are enabled together in each case.
  for (const Case& c : cases) {
    veludps_module device{};
    device.web_supported = c.web;
    device.defaults_supported = c.defaults;
    device.tcp_setup_supported = c.tcp;
    device.type_code = c.type_code;
    const PopupEnabling got = PopupFor(&device, c.shown);
    const auto as_tuple = [](const PopupEnabling& p) {
      return std::make_tuple(p.detail, p.web, p.tcp_setup, p.download, p.upload, p.defaults,
                             p.export_devices);
    };
    EXPECT_EQ(as_tuple(got), as_tuple(c.expected)) << "type " << c.type_code;
  }
  const PopupEnabling none = PopupFor(nullptr, 5);
  EXPECT_FALSE(none.detail || none.web || none.tcp_setup || none.download || none.upload || none.defaults ||
               none.export_devices);
}

// Column 0 is a link for any device. Column 2 is a link only for a device with web support and
// only when the third argument is true. Column 1 and a null device never are.
TEST(Links, MacAlwaysIpOnlyWithAWebPage) {
  veludps_module web{}, plain{};
  web.web_supported = 1;
  EXPECT_TRUE(IsLinkCell(&plain, 0, true));
  EXPECT_TRUE(IsLinkCell(&web, 2, true));
  EXPECT_FALSE(IsLinkCell(&web, 2, false));
  EXPECT_FALSE(IsLinkCell(&plain, 2, true));
  EXPECT_FALSE(IsLinkCell(&web, 1, true));
  EXPECT_FALSE(IsLinkCell(nullptr, 0, true));
  // A zero web_port gives port 80 in the URL, while 8080 is used as it is given.
  EXPECT_EQ(BrowserUrl("10.0.0.5", WebPort(plain)), "http://10.0.0.5:80");
  web.web_port = 8080;
  EXPECT_EQ(BrowserUrl("10.0.0.5", WebPort(web)), "http://10.0.0.5:8080");
  EXPECT_EQ(TcpSetupPort(plain), 99);
}

}  // namespace
}  // namespace velconfig
