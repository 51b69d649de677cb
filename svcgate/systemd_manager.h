// The units of systemd, reached through its manager on the system bus (sd-bus).
#pragma once

#include <string>

struct sd_bus;

namespace svcgate {

// The unit a service name stands for: a name without a dot is a service unit.
std::string unit_name(const std::string& service);

class SystemdManager {
 public:
  SystemdManager() = default;
  SystemdManager(const SystemdManager&) = delete;
  SystemdManager& operator=(const SystemdManager&) = delete;
  ~SystemdManager();

  // Opens the system bus, or for root the manager's private socket when there is no bus daemon (and no
  // bus address is set in the environment), and checks that the manager answers.
  bool connect();
  // True when the unit can be loaded: its unit file exists and is valid (a masked unit exists).
  bool unit_exists(const std::string& unit);

  // Each of these queues its request; whether systemd carries it out is not examined.
  void start(const std::string& unit);
  void stop(const std::string& unit);
  void enable(const std::string& unit);
  void disable(const std::string& unit);

  // True when the unit is inactive or failed, or no longer loaded at all.
  bool is_stopped(const std::string& unit);

 private:
  bool call_manager(const char* method, const char* signature, ...);

  sd_bus* bus_ = nullptr;
};

}  // namespace svcgate
