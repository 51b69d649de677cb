/*
 * Finds and reads files kept beside the program. SideFilePath swaps the program's extension.
 * FindSideFile looks beside the program first, then under the configuration directory from
 * UserConfigHome. ReadLines splits a file into lines without carriage returns, and
 * ReadLoaderSettings takes enabled and port from one INI section of such lines.
 */
#include "side_files.h"

#include <algorithm>
#include <boost/lexical_cast.hpp>
#include <cstdlib>
#include <fstream>

namespace velconfig {

namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  // Strips spaces, tabs and CRs at both ends; an all-blank text gives empty.
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::filesystem::path SideFilePath(const std::filesystem::path& program, const std::string& extension) {
  std::filesystem::path path = program;
  // replace_extension also adds an extension where there is none: "/opt/app/tool" with ".ini"
  // gives "/opt/app/tool.ini".
  return path.replace_extension(extension);
}

std::optional<std::filesystem::path> FindSideFile(const std::filesystem::path& program,
                                                  const std::string& extension,
                                                  const std::filesystem::path& config_home) {
  std::error_code error;
  const auto beside = SideFilePath(program, extension);
  // The error_code form makes a missing or unreadable path count as not found instead of throwing.
  if (std::filesystem::is_regular_file(beside, error)) return beside;
  if (config_home.empty()) return std::nullopt;
  // Only the program's file name is used under the configuration directory.
  const auto in_config = config_home / "Norvale" / SideFilePath(program.filename(), extension);
  if (std::filesystem::is_regular_file(in_config, error)) return in_config;
  return std::nullopt;
}

std::filesystem::path UserConfigHome() {
  // A non-empty XDG_CONFIG_HOME wins, then $HOME/.config. Without either the path is empty, and
  // FindSideFile looks only beside the program.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
  return {};
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  // A file that cannot be opened yields no lines.
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

LoaderSettings ReadLoaderSettings(const std::vector<std::string>& ini_lines) {
  LoaderSettings settings;
  bool in_section = false;
  for (const std::string& raw : ini_lines) {
    const std::string line = Trim(raw);
    if (line.starts_with("[")) {
      // Section names compare case-insensitively, and any other header ends the section, so keys
      // after it are ignored.
      in_section = Lower(line) == "[velloader]";
      continue;
    }
    const auto equals = line.find('=');
    if (!in_section || equals == std::string::npos) continue;
    const std::string key = Lower(Trim(line.substr(0, equals)));
    const std::string value = Trim(line.substr(equals + 1));
    int number = 0;
    // The whole value must be an integer: "8080" converts, "80x" does not.
    const bool is_number = boost::conversion::try_lexical_convert(value, number);
    if (key == "enabled") {
      const std::string word = Lower(value);
      // Any nonzero number or true, yes or on in any case enables; other words disable. A later
      // duplicate key overrides an earlier one.
      settings.enabled = is_number ? number != 0 : (word == "true" || word == "yes" || word == "on");
    } else if (key == "port" && is_number) {
      settings.port = number;
    }
  }
  return settings;
}

}  // namespace velconfig
