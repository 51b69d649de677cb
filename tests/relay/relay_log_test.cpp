// The relay's log: its file name rule and what each line becomes in the file
// and for the control clients.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Log.h"

namespace {

// The text of a log file line "YYYY-MM-DD HH:MM:SS: text", or nothing when the stamp is malformed.
std::optional<std::string> Unstamped(const std::string& line) {
  const std::string shape = "dddd-dd-dd dd:dd:dd: ";
  if (line.size() < shape.size()) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return std::nullopt;
  }
  return line.substr(shape.size());
}

TEST(LogPath, ExtensionOfTheFileNameIsReplaced) {
  struct Case {
    const char* program;
    const char* log;
  };
  const Case cases[] = {
      {"/usr/bin/setup-relay", "/usr/bin/setup-relay.log"},
      {"/opt/relay/setup-relay.bin", "/opt/relay/setup-relay.log"},
      {"/opt/relay.d/setup-relay", "/opt/relay.d/setup-relay.log"},  // a dot in a directory is kept
      {"./setup-relay", "./setup-relay.log"},
      {"setup-relay", "setup-relay.log"},
      {"/srv/.relay", "/srv/.relay.log"},  // a name that starts with its only dot
      {"a.b.c", "a.b.log"},
  };
  for (const auto& c : cases) EXPECT_EQ(relay::LogPathFor(c.program), c.log) << c.program;
}

class LogTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("relay-log-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    relay::SetLogPath((dir_ / "relay.log").string());
    relay::SetLogBroadcast(
        [](void* context, const char* text, std::size_t length) {
          static_cast<std::vector<std::string>*>(context)->emplace_back(text, length);
        },
        &broadcast_);
  }
  void TearDown() override {
    relay::SetLogBroadcast(nullptr, nullptr);
    relay::SetLogPath("");
    std::filesystem::remove_all(dir_);
  }
  std::vector<std::string> FileLines() {
    std::ifstream file(dir_ / "relay.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

  std::filesystem::path dir_;
  std::vector<std::string> broadcast_;
};

TEST_F(LogTest, EveryLineReachesFileAndClients) {
  const std::string long_text(300, 'x');
  relay::Log(relay::LogClass::Information, "Start [%d.%d.%d]", 1, 1, 1);
  relay::Log(relay::LogClass::Warning, "%s", long_text.c_str());
  relay::Log(relay::LogClass::Information, "%s", "client said %s%n");

  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), 3u);
  const std::string expected[] = {"Start [1.1.1]", long_text, "client said %s%n"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Unstamped(lines[i]), expected[i]) << lines[i];
    // Clients get the text with its terminating zero.
    EXPECT_EQ(broadcast_[i], expected[i] + '\0');
  }
}

TEST_F(LogTest, UnwritableFileIsSkipped) {
  relay::SetLogPath((dir_ / "missing" / "relay.log").string());
  relay::Log(relay::LogClass::Error, "ERROR: %s", "still told");
  EXPECT_EQ(broadcast_, std::vector<std::string>{std::string("ERROR: still told") + '\0'});
}

}  // namespace
