// The setup relay as the systemd service Velo_DCD2_srv, driven by svcgate and systemctl.
#include <gtest/gtest.h>

#include "container_kit.h"

namespace {

using velotest::in_container;
using velotest::settled_state;
using velotest::unit_property;

// The unit name given to systemctl, with the suffix that svcgate adds to a bare name.
const std::string kUnit = "Velo_DCD2_srv.service";
const std::string kLogFile = "/var/log/velo/setup-relay.log";

// Runs svcgate inside the container and returns its output and exit code.
velotest::ProgramResult svcgate(const std::vector<std::string>& args) {
  std::vector<std::string> command{"svcgate"};
  command.insert(command.end(), args.begin(), args.end());
  return in_container(command);
}

// The whole log file as it stands now, read inside the container.
std::string relay_log() { return in_container({"cat", kLogFile}).out; }

// Each line appears in the log, in this order, after position from; returns the position after the last.
size_t expect_in_order(const std::string& log, const std::vector<std::string>& lines, size_t from = 0) {
  for (const auto& line : lines) {
    // The ": " prefix and the "\n" suffix make the line match a whole log message after its
    // prefix, not part of a longer one.
    size_t at = log.find(": " + line + "\n", from);
    EXPECT_NE(at, std::string::npos) << "\"" << line << "\" missing in the relay's log:\n"
                                     << log.substr(from);
    // On a miss the remaining lines are not searched, so only the first missing line is reported.
    if (at == std::string::npos) return from;
    // The next line is searched for only beyond this match, which enforces the order.
    from = at + line.size();
  }
  return from;
}

class RelayService : public testing::Test {
 protected:
  // reset-failed clears a failed state left by a test. Removing the log means each test reads only
  // the lines from its own run.
  void TearDown() override {
    in_container({"systemctl", "stop", kUnit});
    in_container({"systemctl", "reset-failed", kUnit});
    in_container({"rm", "-f", kLogFile});
  }
};

TEST_F(RelayService, UnitFileIsAcceptedBySystemd) {
  // systemd-analyze verify must pass and also print no warnings.
  auto verified = in_container({"systemd-analyze", "verify", "/usr/local/lib/systemd/system/" + kUnit});
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_EQ(verified.err, "");
}

TEST_F(RelayService, SvcgateStartsAndStopsTheRelay) {
  auto started = svcgate({"--start", "Velo_DCD2_srv"});
  // The absence of an errorN line shows that svcgate reached systemd.
  EXPECT_EQ(started.out, "Action: START\nService name: Velo_DCD2_srv\n");
  EXPECT_EQ(started.exit_code, 0);
  // The state settles first, because a start job may still be running. The journal is shown if the
  // unit did not become active.
  ASSERT_EQ(settled_state(kUnit), "active") << in_container({"journalctl", "-u", kUnit}).out;
  // end lets the "Bye!" check below ignore any earlier output.
  size_t end = expect_in_order(
      relay_log(), {"Start [1.1.1]", "Binding address... 0.0.0.0:9999", "Creating VeloCTRL TCP server..."});

  // With no timeout argument svcgate waits up to its 10 s default, so the state is read right
  // after without settled_state.
  auto stopped = svcgate({"--stop", "Velo_DCD2_srv"});
  EXPECT_EQ(stopped.out, "Action: STOP\nTimeout: 10\nService name: Velo_DCD2_srv\n");
  EXPECT_EQ(stopped.exit_code, 0);
  EXPECT_EQ(unit_property(kUnit, "ActiveState"), "inactive");
  EXPECT_EQ(unit_property(kUnit, "Result"), "success");
  EXPECT_EQ(unit_property(kUnit, "ExecMainStatus"), "0");
  expect_in_order(relay_log(), {"Bye!"}, end);
}

TEST_F(RelayService, StartReturnsOnceTheRelayIsReady) {
  auto started = in_container({"systemctl", "start", kUnit});
  ASSERT_EQ(started.exit_code, 0) << started.err;
  // No waiting: the readiness notice comes after the sockets are open and the lines are logged.
  EXPECT_EQ(unit_property(kUnit, "ActiveState"), "active");
  expect_in_order(relay_log(),
                  {"Start [1.1.1]", "Binding address... 0.0.0.0:9999", "Creating VeloCTRL TCP server..."});
  // StatusErrno 0 means the service reported no error number to systemd.
  EXPECT_EQ(unit_property(kUnit, "StatusErrno"), "0");
}

TEST_F(RelayService, AutoAndManualLeaveTheRunningRelayRunning) {
  ASSERT_EQ(svcgate({"--start", "Velo_DCD2_srv"}).exit_code, 0);
  ASSERT_EQ(settled_state(kUnit), "active");
  // MainPID is compared after each command to show that enabling or disabling does not restart the
  // relay.
  const std::string pid = unit_property(kUnit, "MainPID");

  EXPECT_EQ(svcgate({"--auto", "Velo_DCD2_srv"}).exit_code, 0);
  EXPECT_EQ(unit_property(kUnit, "UnitFileState"), "enabled");
  EXPECT_EQ(settled_state(kUnit), "active");
  EXPECT_EQ(unit_property(kUnit, "MainPID"), pid) << "the relay was restarted";

  EXPECT_EQ(svcgate({"--manual", "Velo_DCD2_srv"}).exit_code, 0);
  EXPECT_EQ(unit_property(kUnit, "UnitFileState"), "disabled");
  EXPECT_EQ(settled_state(kUnit), "active");
  EXPECT_EQ(unit_property(kUnit, "MainPID"), pid) << "the relay was restarted";
}

TEST_F(RelayService, StartFailsWhenUdpPort9999IsTaken) {
  // A service that holds UDP port 9999 (without address reuse) and reports ready once it is bound.
  auto holder = in_container({"systemd-run", "--unit=velo-port-holder", "-p", "Type=notify", "-p",
                              "NotifyAccess=all", "python3", "-c",
                              "import os, socket, time\n"
                              "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                              "s.bind(('0.0.0.0', 9999))\n"
                              "n = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)\n"
                              "n.connect(os.environ['NOTIFY_SOCKET'])\n"
                              "n.send(b'READY=1')\n"
                              "time.sleep(3600)\n"});
  ASSERT_EQ(holder.exit_code, 0) << holder.err;

  auto started = svcgate({"--start", "Velo_DCD2_srv"});
  // svcgate exits 0 even though the relay fails to start.
  EXPECT_EQ(started.exit_code, 0) << "a failed start is not reported";
  EXPECT_EQ(settled_state(kUnit), "failed");
  EXPECT_NE(unit_property(kUnit, "ExecMainStatus"), "0");
  std::string log = relay_log();
  size_t error = log.find(": ERROR: ");
  EXPECT_NE(error, std::string::npos) << log;
  // "Bye!" must come after the error, which shows the relay shuts down through its normal exit
  // path.
  expect_in_order(log, {"Bye!"}, error == std::string::npos ? 0 : error);
  // The missing TCP server line shows that startup stopped at the UDP bind.
  EXPECT_EQ(log.find("Creating VeloCTRL TCP server..."), std::string::npos) << log;

  // A failed service is not running: stopping it ends at the first query.
  auto stopped = svcgate({"--stop", "0", "Velo_DCD2_srv"});
  EXPECT_EQ(stopped.out, "Action: STOP\nTimeout: 0\nService name: Velo_DCD2_srv\n");
  EXPECT_EQ(stopped.exit_code, 0);

  // The holder unit is stopped here, since TearDown only handles the relay's unit.
  in_container({"systemctl", "stop", "velo-port-holder"});
}

}  // namespace
