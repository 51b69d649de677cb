#pragma once
// Saves devices' setup documents (GET /setup.xml) into a folder, many devices
// at a time through the SDK's group modules.

#include <string>
#include <vector>

namespace velo {

struct BackupTarget {
  std::string mac, host;
  int port = 80;
  std::string user, password;  // Basic authentication, when the device asks for it
};

// The file a device's document is saved to: DIR/001A2B3C4D5E-setup.xml.
std::string backup_path(const std::string& dir, const std::string& mac);

// Saves every target's document; per target "" when saved, else the reason.
// step is called once per target as it is done.
std::vector<std::string> save_setup_documents(const std::vector<BackupTarget>& targets,
                                              const std::string& dir, void (*step)(void*), void* context);

}  // namespace velo
