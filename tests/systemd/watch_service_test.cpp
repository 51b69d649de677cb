// velo watch as the systemd unit velo-watch: accepted by systemd, its lines go
// to the journal, and a stop ends it cleanly. The container has loopback only,
// so every search fails (and nothing leaves it): the watch says so once and
// keeps running.
#include <gtest/gtest.h>

#include "container_kit.h"

namespace {

using velotest::in_container;
using velotest::settled_state;
using velotest::unit_property;

const std::string kUnit = "velo-watch.service";

TEST(WatchService, RunsUnderSystemdAndStopsCleanly) {
  const auto verified = in_container({"systemd-analyze", "verify", "/usr/local/lib/systemd/system/" + kUnit});
  EXPECT_EQ(verified.exit_code, 0) << verified.err;
  EXPECT_EQ(verified.err, "");

  ASSERT_EQ(in_container({"systemctl", "start", kUnit}).exit_code, 0);
  EXPECT_EQ(settled_state(kUnit), "active");
  // The first search fails at once; its message reaches the journal (waited for, up to 20 s).
  const auto journal = in_container({"bash", "-c",
                                     "grep -m1 'velo watch: search failed' <(timeout 20 journalctl -f -o cat "
                                     "--lines all -u " +
                                         kUnit + " 2>/dev/null)"});
  EXPECT_EQ(journal.exit_code, 0) << in_container({"journalctl", "-u", kUnit, "--no-pager"}).out;

  EXPECT_EQ(in_container({"systemctl", "stop", kUnit}).exit_code, 0);
  EXPECT_EQ(unit_property(kUnit, "Result"), "success");
  EXPECT_EQ(unit_property(kUnit, "ExecMainStatus"), "0");
}

}  // namespace
