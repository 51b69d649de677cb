// The Debian packages of the relay and the tools, installed with dpkg in a systemd container the way an
// administrator installs them, then started, upgraded, removed and purged.
#include <gtest/gtest.h>

#include "container_kit.h"

namespace {

using velotest::in_container;
using velotest::settled_state;
using velotest::unit_property;

const std::string kUnit = "Velo_DCD2_srv.service";
// Where run-in-container puts the packages (see CMakeLists.txt).
const std::string kPackages = "/var/cache/velo-test/";

std::string journal() { return in_container({"journalctl", "--no-pager", "-u", kUnit}).out; }

velotest::ProgramResult dpkg(const std::vector<std::string>& args) {
  // dpkg looks for ldconfig and start-stop-daemon in PATH, which a test's environment may lack.
  std::vector<std::string> command{"env", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "dpkg"};
  command.insert(command.end(), args.begin(), args.end());
  return in_container(command);
}

std::string program_of(const std::string& pid) {
  return in_container({"readlink", "/proc/" + pid + "/exe"}).out;
}

class Packages : public testing::Test {
 protected:
  // The container starts as a copy of this machine, whose image may forbid maintainer scripts to
  // start or stop services (a policy-rc.d answering 101, as in container images); the packages
  // honour that, so the copy is made an ordinary system first.
  static void SetUpTestSuite() { in_container({"rm", "-f", "/usr/sbin/policy-rc.d"}); }
};

TEST_F(Packages, RelayIsInstalledStoppedStartsWithSvcgateAndLeavesWithItsPackage) {
  auto installed =
      dpkg({"-i", kPackages + "libvelosdk.deb", kPackages + "velo-relay.deb", kPackages + "velo-tools.deb"});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;

  // Installed in the distribution's place, and not switched on behind the administrator's back.
  const std::string unit_file = "/usr/lib/systemd/system/" + kUnit;
  EXPECT_EQ(in_container({"readlink", "-f", unit_property(kUnit, "FragmentPath")}).out, unit_file + "\n");
  for (const std::string& unit : {kUnit, std::string("velo-watch.service")}) {
    EXPECT_EQ(unit_property(unit, "UnitFileState"), "disabled") << unit;
    EXPECT_EQ(unit_property(unit, "ActiveState"), "inactive") << unit;
  }
  // The tools find the packaged library, and the manual pages are in place.
  auto help = in_container({"/usr/bin/velo", "--help"});
  EXPECT_EQ(help.exit_code, 0) << help.err;
  for (const char* page : {"velo", "svcgate", "setup-relay"}) {
    EXPECT_EQ(in_container({"man", "-w", page}).exit_code, 0) << page;
  }

  auto started = in_container({"/usr/bin/svcgate", "--start", "Velo_DCD2_srv"});
  EXPECT_EQ(started.exit_code, 0) << started.out;
  ASSERT_EQ(settled_state(kUnit), "active") << journal();
  const std::string pid = unit_property(kUnit, "MainPID");
  EXPECT_EQ(program_of(pid), "/usr/bin/setup-relay\n");
  std::string log = in_container({"cat", "/var/log/velo/setup-relay.log"}).out;
  EXPECT_NE(log.find(": Creating VeloCTRL TCP server...\n"), std::string::npos) << log;

  // An upgrade (here the same version again) restarts the running relay, so the new program serves.
  auto upgraded = dpkg({"-i", kPackages + "velo-relay.deb"});
  EXPECT_EQ(upgraded.exit_code, 0) << upgraded.out << upgraded.err;
  EXPECT_EQ(settled_state(kUnit), "active") << journal();
  EXPECT_NE(unit_property(kUnit, "MainPID"), pid) << "the relay was not restarted";

  // Removal stops the relay and takes its unit away; purging also removes its log.
  auto removed = dpkg({"-r", "velo-relay"});
  EXPECT_EQ(removed.exit_code, 0) << removed.out << removed.err;
  EXPECT_EQ(unit_property(kUnit, "ActiveState"), "inactive");
  EXPECT_NE(in_container({"test", "-e", unit_file}).exit_code, 0) << "the unit file is left";
  EXPECT_EQ(in_container({"test", "-e", "/var/log/velo/setup-relay.log"}).exit_code, 0)
      << "removed before purge";
  auto purged = dpkg({"-P", "velo-relay"});
  EXPECT_EQ(purged.exit_code, 0) << purged.out << purged.err;
  EXPECT_NE(in_container({"test", "-e", "/var/log/velo"}).exit_code, 0) << "the log is left after purge";
  // Removal masked the unit, so that links left behind cannot start it; purging lifts the mask.
  EXPECT_EQ(unit_property(kUnit, "LoadState"), "not-found");
}

TEST_F(Packages, RelayStoppedByTheAdministratorStaysStoppedOnUpgrade) {
  auto installed = dpkg({"-i", kPackages + "libvelosdk.deb", kPackages + "velo-relay.deb"});
  ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
  auto upgraded = dpkg({"-i", kPackages + "velo-relay.deb"});
  EXPECT_EQ(upgraded.exit_code, 0) << upgraded.out << upgraded.err;
  EXPECT_EQ(settled_state(kUnit), "inactive") << journal();
  dpkg({"-P", "velo-relay"});
}

}  // namespace
