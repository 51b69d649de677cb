#pragma once
// The main window's behaviour without its drawing: the search cycle, the
// restoring of defaults, the popup's enabling and the link cells.

#include <string>

#include "device_list.h"
#include "mac_filter.h"
#include "network_checks.h"
#include "ports.h"
#include "spinner.h"

namespace velconfig {

inline constexpr int kSearchTicks = 609;
inline constexpr int kSetupTicks = 200;

// Which device items of the popup are enabled for the selected device.
struct PopupEnabling {
  bool detail = false;
  bool web = false;
  bool tcp_setup = false;
  bool download = false;
  bool upload = false;
  bool defaults = false;
  bool export_devices = false;
};
PopupEnabling PopupFor(const veludps_module* device, int shown_count);

// Whether a grid cell is a link (underlined, hand cursor): the MAC of a
// device, or its IP when the row is listed and the device has a web page.
bool IsLinkCell(const veludps_module* device, int column, bool row_listed);

// "http://HOST:PORT"
std::string BrowserUrl(const std::string& host, uint16_t port);
inline uint16_t WebPort(const veludps_module& device) { return device.web_port ? device.web_port : 80; }
inline uint16_t TcpSetupPort(const veludps_module& device) {
  return device.tcp_setup_port ? device.tcp_setup_port : 99;
}

// Asks for a login when the device demands one and installs its key.
// True when the user cancelled.
bool AskAuthorization(const veludps_module& device, UserPort& user, UdpEngine& engine);

class MainLogic {
 public:
  enum class Tick { Running, Finished, Stopped };

  MainLogic(UdpEngine& engine, const MacFilter& filter, Spinner& spinner)
      : engine_(engine), filter_(filter), spinner_(spinner) {}

  // Starts a search unless one runs. False when none started (the status says why).
  bool StartSearch();
  // One 100 ms poll of the search: Finished once the table is filled and sorted.
  Tick SearchTick();
  bool searching() const { return searching_; }

  // Restores a device's defaults after the question and the login; true when the setup started.
  bool RestoreDefaults(veludps_module& device, UserPort& user);
  // One 100 ms poll of the restore: Finished when a new search is due.
  Tick DefaultsTick();

  // A header click: sorts by the column unless a search runs or the column does not sort.
  bool SortBy(int column);
  // A new filter choice.
  void SelectType(int key);

  const std::string& status() const { return status_; }
  void set_status(std::string text) { status_ = std::move(text); }
  DeviceList& devices() { return devices_; }
  const DeviceList& devices() const { return devices_; }

 private:
  UdpEngine& engine_;
  const MacFilter& filter_;
  Spinner& spinner_;
  DeviceList devices_;
  std::string status_ = "Loading application...";
  bool searching_ = false;
  int search_countdown_ = 0;
  int defaults_countdown_ = 0;
};

}  // namespace velconfig
