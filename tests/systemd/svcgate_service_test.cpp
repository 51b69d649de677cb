// svcgate against a real systemd: start, stop, automatic and manual start of small test services.
#include <gtest/gtest.h>

#include "container_kit.h"

namespace {

using velotest::in_container;
using velotest::settled_state;
using velotest::unit_property;

// Both test units are named to svcgate without a suffix, while settled_state and unit_property get
// the full unit name with ".service" appended; svcgate also accepts the suffixed form, as the
// second stop in the first test shows.
const std::string kPrompt = "velo-test-notify";
const std::string kSlow = "velo-test-slow-stop";

// Puts the program name before the arguments and runs the command inside the container, returning
// its output and exit code; each call is a separate svcgate process.
velotest::ProgramResult svcgate(const std::vector<std::string>& args) {
  std::vector<std::string> command{"svcgate"};
  command.insert(command.end(), args.begin(), args.end());
  return in_container(command);
}

TEST(SvcgateService, StartsAndStopsAService) {
  auto started = svcgate({"--start", kPrompt});
  EXPECT_EQ(started.out, "Action: START\nService name: velo-test-notify\n");
  EXPECT_EQ(started.exit_code, 0);
  EXPECT_EQ(settled_state(kPrompt + ".service"), "active");

  // Starting a running service changes nothing and is not an error.
  EXPECT_EQ(svcgate({"--start", kPrompt}).exit_code, 0);
  EXPECT_EQ(settled_state(kPrompt + ".service"), "active");

  auto stopped = svcgate({"--stop", kPrompt});
  // With no number after --stop the reported timeout is 10, while --start prints no timeout line
  // at all; the whole output text is compared, so any change to its wording or order fails here.
  EXPECT_EQ(stopped.out, "Action: STOP\nTimeout: 10\nService name: velo-test-notify\n");
  EXPECT_EQ(stopped.exit_code, 0);
  // The state is read once, right after svcgate returns, so a zero exit code has to mean the
  // service already reached inactive, not merely that a stop was requested.
  EXPECT_EQ(unit_property(kPrompt + ".service", "ActiveState"), "inactive");

  // Stopping a stopped (or unloaded) service ends at the first query.
  auto again = svcgate({"--stop", "0", kPrompt + ".service"});
  EXPECT_EQ(again.out, "Action: STOP\nTimeout: 0\nService name: velo-test-notify.service\n");
  EXPECT_EQ(again.exit_code, 0);
}

TEST(SvcgateService, AutoAndManualChangeOnlyTheStartType) {
  const std::string unit = kPrompt + ".service";
  // The service must be inactive on entry, as StartsAndStopsAService leaves it; this test in turn
  // ends by stopping and disabling it again.
  ASSERT_EQ(settled_state(unit), "inactive");

  auto enabled = svcgate({"--auto", kPrompt});
  EXPECT_EQ(enabled.out, "Action: AUTO\nService name: velo-test-notify\n");
  EXPECT_EQ(enabled.exit_code, 0);
  EXPECT_EQ(unit_property(unit, "UnitFileState"), "enabled");
  EXPECT_EQ(settled_state(unit), "inactive") << "--auto must not start the service";

  ASSERT_EQ(svcgate({"--start", kPrompt}).exit_code, 0);
  ASSERT_EQ(settled_state(unit), "active");
  auto disabled = svcgate({"--manual", kPrompt});
  EXPECT_EQ(disabled.out, "Action: MANUAL\nService name: velo-test-notify\n");
  EXPECT_EQ(disabled.exit_code, 0);
  EXPECT_EQ(unit_property(unit, "UnitFileState"), "disabled");
  EXPECT_EQ(settled_state(unit), "active") << "--manual must not stop the service";

  // Enabling a service that is already running switches only its start type and leaves it running.
  EXPECT_EQ(svcgate({"--auto", kPrompt}).exit_code, 0);
  EXPECT_EQ(unit_property(unit, "UnitFileState"), "enabled");
  EXPECT_EQ(settled_state(unit), "active");

  ASSERT_EQ(svcgate({"--stop", kPrompt}).exit_code, 0);
  ASSERT_EQ(svcgate({"--manual", kPrompt}).exit_code, 0);
}

TEST(SvcgateService, GivesUpOnAServiceSlowToStop) {
  const std::string unit = kSlow + ".service";
  ASSERT_EQ(svcgate({"--start", kSlow}).exit_code, 0);
  ASSERT_EQ(settled_state(unit), "active");

  // Two queries and one second: the service still lingers for three more.
  auto gave_up = svcgate({"--stop", "0", kSlow});
  EXPECT_EQ(gave_up.out, "Action: STOP\nTimeout: 0\nService name: velo-test-slow-stop\nerror6 - timeout\n");
  // Giving up prints "error6 - timeout" after the usual lines and exits with 255, yet the unit is
  // left deactivating, so svcgate does not force the stop when its wait ends.
  EXPECT_EQ(gave_up.exit_code, 255);
  EXPECT_EQ(unit_property(unit, "ActiveState"), "deactivating");

  // With the default timeout the wait outlasts the lingering.
  auto waited = svcgate({"--stop", kSlow});
  EXPECT_EQ(waited.out, "Action: STOP\nTimeout: 10\nService name: velo-test-slow-stop\n");
  EXPECT_EQ(waited.exit_code, 0);
  EXPECT_EQ(unit_property(unit, "ActiveState"), "inactive");
}

TEST(SvcgateService, UnknownServiceIsError5) {
  // Every action reports an unknown service the same way: error5 on the line after the echoed
  // name, and exit code 255.
  for (std::string action : {"--start", "--stop", "--auto", "--manual"}) {
    auto result = svcgate({action, "velo-no-such-service"});
    EXPECT_TRUE(result.out.ends_with("Service name: velo-no-such-service\nerror5\n")) << result.out;
    EXPECT_EQ(result.exit_code, 255) << action;
  }
  // A name ending in another unit suffix is echoed unchanged and also rejected with error5.
  EXPECT_EQ(svcgate({"--start", "velo-no-such.socket"}).out,
            "Action: START\nService name: velo-no-such.socket\nerror5\n");
  // Afterwards the unknown name reads as inactive, so none of the four actions left a unit of that
  // name running.
  EXPECT_EQ(unit_property("velo-no-such-service.service", "ActiveState"), "inactive");
}

TEST(SvcgateService, ReachesTheManagerWithoutABusDaemon) {
  // Stopping both the socket and the service takes the bus daemon away entirely; svcgate must
  // still start and stop the unit while no bus address is set in its environment.
  ASSERT_EQ(in_container({"systemctl", "stop", "dbus.socket", "dbus.service"}).exit_code, 0);
  auto started = svcgate({"--start", kPrompt});
  EXPECT_EQ(started.out, "Action: START\nService name: velo-test-notify\n");
  EXPECT_EQ(settled_state(kPrompt + ".service"), "active");
  EXPECT_EQ(svcgate({"--stop", kPrompt}).exit_code, 0);
  EXPECT_EQ(unit_property(kPrompt + ".service", "ActiveState"), "inactive");

  // A bus chosen in the environment is used or nothing: here it is not there.
  auto chosen = in_container({"env", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket",
                              "svcgate", "--start", kPrompt});
  // The failed connection shows as error4 after the echoed name, with exit code 255.
  EXPECT_EQ(chosen.out, "Action: START\nService name: velo-test-notify\nerror4\n");
  EXPECT_EQ(chosen.exit_code, 255);
  // The bus daemon is started again so that later tests in the container find it as before.
  ASSERT_EQ(in_container({"systemctl", "start", "dbus.socket", "dbus.service"}).exit_code, 0);
}

}  // namespace
