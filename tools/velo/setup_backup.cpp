/*
 * Saves each target's setup document to DIR by cutting the targets into groups of kGroupSize,
 * opening one SDK group per chunk, adding its modules, running one setup read for the group and
 * then writing each module's document to its own file. results holds one entry per target; an
 * entry already holding a reason makes later steps skip that target.
 */
#include "setup_backup.h"

#include <algorithm>
#include <cstdio>

#include "velxml.h"

namespace velo {
namespace {

constexpr size_t kGroupSize = 500;  // modules one group serves
constexpr int kSecondsPerGroup = 60;

std::string error_text(const vel_error& error) {
  return std::string(error.message) + " (" + std::to_string(error.code) + ")";
}

// One group of at most kGroupSize targets, starting at first.
void save_group(const std::vector<BackupTarget>& targets, size_t first, const std::string& dir,
                std::vector<std::string>& results, void (*step)(void*), void* context) {
  // The last group takes the remainder: with 1201 targets groups start at 0, 500 and 1000, the
  // last holding 201.
  const size_t count = std::min(kGroupSize, targets.size() - first);
  const int32_t id = velxml_open_many(nullptr);
  vel_error error{};
  if (id < 0 || velxml_wait_finish(id, VELXML_ACTION_RUNNING, 5) != 0) {
    // With no group id, 0 is passed to fetch the error.
    velxml_error(id < 0 ? 0 : id, &error);
    for (size_t i = 0; i < count; ++i) results[first + i] = "cannot open a group: " + error_text(error);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const BackupTarget& t = targets[first + i];
    velxml_settings settings{};
    // snprintf cuts credentials longer than the fixed fields and always terminates them.
    std::snprintf(settings.get_user, sizeof settings.get_user, "%s", t.user.c_str());
    std::snprintf(settings.get_password, sizeof settings.get_password, "%s", t.password.c_str());
    if (velxml_add_module(id, t.host.c_str(), t.port, &settings) < 0) {
      velxml_error(id, &error);
      results[first + i] = error_text(error);
    }
  }
  // Devices that fail are told apart below; the group's own verdict is not needed.
  if (velxml_get_setup(id) == 0) velxml_wait_finish(id, VELXML_ACTION_SETUP, kSecondsPerGroup);
  for (size_t i = 0; i < count; ++i) {
    const BackupTarget& t = targets[first + i];
    if (results[first + i].empty() &&
        velxml_get_setup_to_file_many(id, static_cast<int32_t>(i), backup_path(dir, t.mac).c_str()) != 0) {
      error = {};
      velxml_error_many(id, static_cast<int32_t>(i), &error);
      // A module error with code 0 means nothing was recorded for that module, so the group's
      // error is reported.
      if (error.code == 0) velxml_error(id, &error);
      results[first + i] = error_text(error);
    }
    step(context);
  }
  velxml_close(id);
}

}  // namespace

std::string backup_path(const std::string& dir, const std::string& mac) {
  std::string name;
  // Colons are dropped: 00:1A:2B:3C:4D:5E gives DIR/001A2B3C4D5E-setup.xml.
  for (const char c : mac)
    if (c != ':') name += c;
  return dir + "/" + name + "-setup.xml";
}

std::vector<std::string> save_setup_documents(const std::vector<BackupTarget>& targets,
                                              const std::string& dir, void (*step)(void*), void* context) {
  std::vector<std::string> results(targets.size());
  // No targets: returns before the engine is started.
  if (targets.empty()) return results;
  if (velxml_init() != 0) {
    for (auto& r : results) r = "the XML engine does not start";
    return results;
  }
  for (size_t first = 0; first < targets.size(); first += kGroupSize)
    save_group(targets, first, dir, results, step, context);
  velxml_count_ref2zero();
  velxml_uninit();
  return results;
}

}  // namespace velo
