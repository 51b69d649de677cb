// Velo_Config on a real X display (Xvfb) with a found fleet: the picture of
// its window is saved under the build folder and must not be blank.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <set>

#include "labkit.h"

using namespace std::chrono_literals;

namespace {

// Waits up to timeout for a line of the child's output that contains text, and returns false when
// no such line arrives.
bool HasLine(velotest::Child& child, const std::string& text, std::chrono::milliseconds timeout) {
  return child
      .wait_line([&](std::string_view line) { return line.find(text) != std::string_view::npos; }, 0, timeout)
      .has_value();
}

TEST(ConfigScreenshot, MainWindowWithAFoundFleet) {
  const auto lab = labkit::Lab::from_env();
  if (!lab) GTEST_SKIP() << "not inside a lab (run through lab/run-test)";
  // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable char array and not a
  // string literal.
  char pattern[] = "/tmp/velo_config_shot.XXXXXX";
  const std::filesystem::path folder = mkdtemp(pattern);

  velotest::Child relay({RELAY_BINARY, folder / "setup-relay"});
  // The relay must be listening before the simulated fleet and Velo_Config start.
  ASSERT_TRUE(HasLine(relay, "Creating VeloCTRL TCP server", 20s));
  // A fixed count, seed and type list give the same 25 simulated devices on every run.
  labkit::Devsim fleet(*lab, {"--count", "25", "--seed", "2026", "--types", "2,3,7,13,19,24,31", "--quiet"});
  // Xvfb prints its display number once it accepts clients.
  velotest::Child xvfb({"Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  const auto display = xvfb.wait_line([](std::string_view) { return true; }, 0, 20s);
  ASSERT_TRUE(display) << "Xvfb did not start";

  // Any old screenshot is removed first, so a leftover file cannot make the test pass.
  std::filesystem::remove(SCREENSHOT_FILE);
  velotest::Child program(
      {VELO_CONFIG_BINARY, "--screenshot", SCREENSHOT_FILE},
      {"DISPLAY=:" + *display, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + (folder / "config").string()});
  ASSERT_TRUE(HasLine(program, "Screenshot saved", 60s));

  QImage picture(SCREENSHOT_FILE);
  ASSERT_FALSE(picture.isNull());
  EXPECT_GT(picture.width(), 400);
  EXPECT_GT(picture.height(), 300);
  // Every third pixel in each direction is sampled. More than 16 distinct colours shows the window
  // actually drew something.
  std::set<QRgb> colours;
  for (int y = 0; y < picture.height(); y += 3)
    for (int x = 0; x < picture.width(); x += 3) colours.insert(picture.pixel(x, y));
  EXPECT_GT(colours.size(), 16u) << "the picture is blank";
  std::filesystem::remove_all(folder);
  std::printf("screenshot: %s\n", SCREENSHOT_FILE);
}

}  // namespace
