#pragma once
// The program's side files: the MAC filter (".filter") and the settings
// (".ini") beside the program, or in the user's configuration folder.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velconfig {

// The program path with the extension of its file name replaced.
std::filesystem::path SideFilePath(const std::filesystem::path& program, const std::string& extension);
// The side file beside the program, else "<config_home>/Norvale/<name><extension>"; nothing when neither
// exists.
std::optional<std::filesystem::path> FindSideFile(const std::filesystem::path& program,
                                                  const std::string& extension,
                                                  const std::filesystem::path& config_home);
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path UserConfigHome();

std::vector<std::string> ReadLines(const std::filesystem::path& file);

// Section "VELLOADER" of the ini file.
struct LoaderSettings {
  bool enabled = false;
  int port = 9100;
};
LoaderSettings ReadLoaderSettings(const std::vector<std::string>& ini_lines);

}  // namespace velconfig
