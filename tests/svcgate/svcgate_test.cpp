// svcgate without a service manager: the command-line table, the reports, the stop wait and unit names.
#include <gtest/gtest.h>

#include <climits>

#include "run_program.h"
#include "stop_wait.h"
#include "systemd_manager.h"

namespace {

using velotest::run_program;

// This is the exact usage text, tabs included, expected after every errorN line.
const std::string kUsage =
    "Usage:\n"
    "\tsvcgate.exe <options> <service name>\n\n"
    "Options:\n"
    "\t--start\t\t\tStart service\n"
    "\t--stop [timeout]\tStop service and wait for finish\n"
    "\t\t\t\t(default timeout is 10s)\n"
    "\t--auto\t\t\tSet automatical starting of service\n"
    "\t--manual\t\tSet manual starting of service\n";

// A system bus that does not exist: every accepted command line ends at "error4".
const std::vector<std::string> kNoBus = {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/velo-test-bus"};

// One command line, with the standard output and exit code it must produce.
struct CommandLineCase {
  std::vector<std::string> args;
  std::string out;
  int exit_code;
};

TEST(SvcgateCommandLine, PrintsTheTabledOutputAndExitCode) {
  // The table's rules: an option with the wrong case, or an option after the name, gives error1.
  // Extra arguments give error2. A missing name or an unknown option gives error3. All of these
  // exit 0. An accepted line that reaches the absent bus exits 255. A timeout of -1 prints no
  // Timeout line, while -7 does.
  const std::vector<CommandLineCase> cases = {
      {{"--START", "x"}, "error1\n" + kUsage, 0},
      {{"--Stop", "x"}, "error1\n" + kUsage, 0},
      {{"x", "--start"}, "error1\n" + kUsage, 0},
      {{"--start", "a", "b"}, "error2\n" + kUsage, 0},
      {{"--auto", "5", "x"}, "error2\n" + kUsage, 0},
      {{"--start"}, "error3\n" + kUsage, 0},
      {{"--help"}, "error3\n" + kUsage, 0},
      {{}, "error3\n" + kUsage, 0},
      {{"--stop", "1", "x", "y"}, "error3\n" + kUsage, 0},
      {{"--stop", "x"}, "Action: STOP\nTimeout: 10\nService name: x\nerror4\n", 255},
      {{"--stop", "0", "x"}, "Action: STOP\nTimeout: 0\nService name: x\nerror4\n", 255},
      {{"--stop", "-1", "x"}, "Action: STOP\nService name: x\nerror4\n", 255},
      {{"--stop", "-7", "x"}, "Action: STOP\nTimeout: -7\nService name: x\nerror4\n", 255},
      {{"--start", "Velo_DCD2_srv"}, "Action: START\nService name: Velo_DCD2_srv\nerror4\n", 255},
      {{"--auto", "a.b"}, "Action: AUTO\nService name: a.b\nerror4\n", 255},
      {{"--manual", "x"}, "Action: MANUAL\nService name: x\nerror4\n", 255},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{SVCGATE_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto result = run_program(argv, kNoBus);
    // The arguments are printed with each failure so the failing row can be found.
    std::string shown = testing::PrintToString(c.args);
    EXPECT_EQ(result.out, c.out) << shown;
    EXPECT_EQ(result.exit_code, c.exit_code) << shown;
    EXPECT_EQ(result.err, "") << shown;
  }
}

TEST(SvcgateCommandLine, TimeoutThatIsNotADecimalIntegerFailsBeforeTheReport) {
  // The values cover letters, trailing characters, an empty string, a leading space, a fraction,
  // hexadecimal and one past the int range.
  for (std::string timeout : {"ten", "5x", "", " 5", "1.5", "0x10", "99999999999"}) {
    auto result = run_program({SVCGATE_PATH, "--stop", timeout, "x"}, kNoBus);
    // Empty output shows that the check runs before any "Action:" line.
    EXPECT_EQ(result.out, "") << timeout;
    EXPECT_NE(result.err.find("is not a decimal integer"), std::string::npos)
        << timeout << ": " << result.err;
    EXPECT_NE(result.exit_code, 0) << timeout;
    // -1 means the program did not exit normally, so this rules out a crash.
    EXPECT_NE(result.exit_code, -1) << timeout << " (did not exit normally)";
  }
}

// queries and sleeps are the counts the two callbacks must see.
struct StopWaitCase {
  int timeout;
  int stopped_at_query;  // 0: never stops
  bool stopped;
  int queries;
  int sleeps;
};

TEST(StopWait, QueriesTimeoutPlusTwoTimesBeforeGivingUp) {
  // For example, timeout 10 that never stops gives 12 queries and 11 sleeps. A negative timeout
  // queries once without sleeping. Stopping at query 4 gives 4 queries and 3 sleeps, one sleep
  // between each pair of queries.
  const std::vector<StopWaitCase> cases = {
      {0, 0, false, 2, 1},  {10, 0, false, 12, 11},    {-1, 0, false, 1, 0},
      {-5, 0, false, 1, 0}, {INT_MIN, 0, false, 1, 0}, {10, 1, true, 1, 0},
      {10, 4, true, 4, 3},  {0, 2, true, 2, 1},        {-1, 1, true, 1, 0},
  };
  for (const auto& c : cases) {
    int queries = 0, sleeps = 0;
    bool stopped = svcgate::wait_until_stopped(
        c.timeout, [&] { return ++queries == c.stopped_at_query; }, [&] { ++sleeps; });
    EXPECT_EQ(stopped, c.stopped) << "timeout " << c.timeout << ", stops at " << c.stopped_at_query;
    EXPECT_EQ(queries, c.queries) << "timeout " << c.timeout << ", stops at " << c.stopped_at_query;
    EXPECT_EQ(sleeps, c.sleeps) << "timeout " << c.timeout << ", stops at " << c.stopped_at_query;
  }
}

// A name gains ".service" only when it has no dot, so "getty@tty1" gains it and "dbus.socket" does
// not.
TEST(UnitName, NameWithoutADotIsAService) {
  EXPECT_EQ(svcgate::unit_name("Velo_DCD2_srv"), "Velo_DCD2_srv.service");
  EXPECT_EQ(svcgate::unit_name("getty@tty1"), "getty@tty1.service");
  EXPECT_EQ(svcgate::unit_name("dbus.socket"), "dbus.socket");
  EXPECT_EQ(svcgate::unit_name("Velo_DCD2_srv.service"), "Velo_DCD2_srv.service");
}

}  // namespace
