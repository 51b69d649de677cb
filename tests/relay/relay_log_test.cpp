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
#include "veloctrl/Control/Custom/Log.h"

namespace {

// The text of a log file line "YYYY-MM-DD HH:MM:SS: text", or nothing when the stamp is malformed.
std::optional<std::string> Unstamped(const std::string& line) {
  const std::string shape = "dddd-dd-dd dd:dd:dd: ";
  if (line.size() < shape.size()) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
      return std::nullopt;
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

TEST_F(LogTest, ControlCharactersAreEscaped) {
  struct Case {
    std::string text;  // as a client sent it
    std::string logged;
  };
  const Case cases[] = {
      {"name\n2026-01-01 00:00:00: SETUP FINISHED",
       "name\\n2026-01-01 00:00:00: SETUP FINISHED"},  // no forged line
      {"a\rb\tc", "a\\rb\\tc"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},  // terminal escapes
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b"
       "31m",
       "csi\\xc2\\x9b31m"},  // C1 control in UTF-8
      {"K\xc3\xbc"
       "che \\x1b stays",
       "K\xc3\xbc"
       "che \\x1b stays"},  // text and a literal backslash unchanged
  };
  for (const auto& c : cases) relay::Log(relay::LogClass::Information, "%s", c.text.c_str());
  const auto lines = FileLines();
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // %s stops at a zero byte; the case with one checks the escaper directly.
    const std::string expected =
        cases[i].text.find('\0') == std::string::npos ? cases[i].logged : std::string("nul");
    EXPECT_EQ(Unstamped(lines[i]), expected) << i;
    EXPECT_EQ(broadcast_[i], expected + '\0') << i;
  }
  EXPECT_EQ(veloctrl::EscapeControlCharacters(cases[3].text), cases[3].logged);
}

TEST_F(LogTest, FileIsRotatedAtItsSizeLimitKeepingOneOldCopy) {
  relay::SetLogRotateSize(1000);
  const std::string line(100, 'r');
  for (int i = 0; i < 35; ++i) relay::Log(relay::LogClass::Information, "%02d %s", i, line.c_str());
  relay::SetLogRotateSize(relay::kLogRotateSize);
  const auto size = std::filesystem::file_size(dir_ / "relay.log");
  EXPECT_LE(size, 1000u + 130u);
  EXPECT_GT(std::filesystem::file_size(dir_ / "relay.log.1"), 1000u - 130u);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "relay.log.2"));
  // The newest lines are in the file, the ones before them in the copy.
  EXPECT_EQ(Unstamped(FileLines().back()), "34 " + line);
}

}  // namespace
