/*
 * Drives the main window without drawing it. StartSearch clears the table and starts the engine's
 * search, and the window then calls SearchTick every 100 ms until it gets Finished or Stopped. On
 * Finished the device list is loaded through the MAC filter, sorted and filled. RestoreDefaults
 * starts a setup that DefaultsTick polls the same way. The status text, the searching flag and two
 * countdowns are the state these calls share, and the spinner gives the status its moving
 * character.
 */
#include "main_logic.h"

#include "device_caps.h"

namespace velconfig {

PopupEnabling PopupFor(const veludps_module* device, int shown_count) {
  if (!device) return {};
  PopupEnabling items;
  items.detail = true;
  items.web = device->web_supported == 1;
  items.defaults = device->defaults_supported == 1;
  // Only the low byte of the type code decides XML support, and download and upload share the
  // answer.
  items.download = SupportsXmlConfig(static_cast<uint8_t>(device->type_code & 0xFF));
  items.upload = items.download;
  items.tcp_setup = device->tcp_setup_supported == 1;
  items.export_devices = shown_count > 0;
  return items;
}

bool IsLinkCell(const veludps_module* device, int column, bool row_listed) {
  if (!device) return false;
  // Column 0 is a link for any device; column 2 only for a listed row with web support.
  return column == 0 || (column == 2 && row_listed && device->web_supported == 1);
}

std::string BrowserUrl(const std::string& host, uint16_t port) {
  return "http://" + host + ":" + std::to_string(port);
}

bool AskAuthorization(const veludps_module& device, UserPort& user, UdpEngine& engine) {
  // Returns false at once when no login is needed, so callers go on; it returns true only on a
  // cancelled login.
  if (device.auth_required == 0) return false;
  const auto login = user.AskLogin();
  if (!login) return true;
  engine.SetSetupKeysFromLogin(login->user, login->password);
  return false;
}

bool MainLogic::StartSearch() {
  if (searching_) return false;
  devices_.ClearRows();
  status_ = "Searching modules... -";
  // A failing Search leaves searching_ false, so a later click may try again.
  if (engine_.Search() != 0) {
    status_ = "Searching modules... error";
    return false;
  }
  searching_ = true;
  spinner_.Reset();
  search_countdown_ = kSearchTicks;
  devices_.SearchStarted();
  return true;
}

MainLogic::Tick MainLogic::SearchTick() {
  if (engine_.SearchFinish() != 0) {
    const char spin = spinner_.Step();
    // Ten polls a second, so the division gives seconds: 609 shows 60 at the start.
    status_ = "Searching modules (remains " + std::to_string(search_countdown_ / 10) + " seconds)... " + spin;
    // The countdown drops below zero on the 610th unfinished poll, about 61 s after the start.
    if (--search_countdown_ < 0) {
      status_ = "Searching modules... timed out after 60 seconds";
      // The user may search again; the engine refuses while its own search still runs.
      searching_ = false;
      return Tick::Stopped;
    }
    return Tick::Running;
  }
  devices_.Load(
      engine_.Count(), [this](veludps_module** record) { return engine_.Record(record); }, filter_);
  // Re-sorts by the column last chosen, so the user's order survives a new search.
  devices_.Sort(devices_.sort_column());
  devices_.Fill();
  searching_ = false;
  status_ = devices_.CountsText();
  return Tick::Finished;
}

bool MainLogic::RestoreDefaults(veludps_module& device, UserPort& user) {
  if (!user.Ask("Are you sure to set default values?")) return false;
  // The question comes before the login; declining either stops before the record is changed.
  if (AskAuthorization(device, user, engine_)) return false;
  // The flag is set on the caller's record and stays set after the call.
  device.load_defaults = 1;
  if (engine_.Setup(device, false) != 0) {
    user.ShowError("Sending new setting failed");
    return false;
  }
  defaults_countdown_ = kSetupTicks;
  return true;
}

MainLogic::Tick MainLogic::DefaultsTick() {
  if (engine_.SetupFinish() == 0) return Tick::Finished;
  status_ = std::string("Sending default settings... ") + spinner_.Step();
  if (--defaults_countdown_ < 0) {
    status_ = "Sending default settings... timeout error";
    return Tick::Stopped;
  }
  return Tick::Running;
}

bool MainLogic::SortBy(int column) {
  // Columns from kParametersColumn upward do not sort, and no sort happens while a search runs.
  if (searching_ || column < 0 || column >= kParametersColumn) return false;
  devices_.set_sort_column(column);
  devices_.Sort(column);
  devices_.Fill();
  return true;
}

void MainLogic::SelectType(int key) {
  devices_.SelectType(key);
  devices_.Fill();
  status_ = devices_.CountsText();
}

}  // namespace velconfig
