#pragma once
// The parameter dialog's behaviour without its controls: what it shows of a
// device, the checks and the write on "Apply changes", and the setup poll.

#include <functional>
#include <string>

#include "network_checks.h"
#include "ports.h"
#include "spinner.h"

namespace velconfig {

// The dialog's editable controls.
struct DetailValues {
  std::string name, ip, port, mask, gateway, filter_ip, filter_mask;
  bool dhcp = false, nvt = false, tcp_setup = false, tea = false;
  bool filter_enabled = false;
  bool check_address = true;  // "Check if new IP address is empty"
};

// The controls' values for a device.
DetailValues DetailValuesOf(const veludps_module& device);
// "Type name (code)"
std::string DeviceTypeText(const veludps_module& device);

// The integer of a text as the dialog reads it; nothing when it is not one.
std::optional<int32_t> ParseInteger(const std::string& text);
// The port text as the record takes it: its low 16 bits; nothing when it is
// not an integer.
std::optional<uint16_t> ParsePort(const std::string& text);
// The conversion error shown for a port text that is not an integer.
std::string NotAnIntegerText(const std::string& text);

// Writes the controls into the record: the name (UTF-8, cut on a character
// boundary to fit 32 bytes and a terminator), addresses, port and switches.
void WriteValues(const DetailValues& values, veludps_module& device);

class DetailLogic {
 public:
  enum class Tick { Running, Finished, TimedOut };
  using StatusSink = std::function<void(const std::string&)>;

  DetailLogic(UdpEngine& engine, UserPort& user, PlatformPort& platform, const LocalNetwork& local,
              Spinner& spinner, StatusSink status)
      : engine_(engine),
        user_(user),
        platform_(platform),
        local_(local),
        spinner_(spinner),
        status_(std::move(status)) {}

  // "Apply changes": true when the setup started (the dialog then polls SetupTick).
  bool Apply(const DetailValues& values, veludps_module& device);
  // "Load defaults" after its question: true when the setup started.
  bool LoadDefaults(veludps_module& device);
  Tick SetupTick();

 private:
  bool SendSetup(veludps_module& device);

  UdpEngine& engine_;
  UserPort& user_;
  PlatformPort& platform_;
  const LocalNetwork& local_;
  Spinner& spinner_;
  StatusSink status_;
  int countdown_ = 0;
};

}  // namespace velconfig
