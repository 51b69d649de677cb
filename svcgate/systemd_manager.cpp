#include "systemd_manager.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace svcgate {

namespace {

constexpr const char* kService = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";

struct BusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~BusError() { sd_bus_error_free(&error); }
};

struct MessageUnref {
  void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

struct FreeString {
  void operator()(char* s) const { std::free(s); }
};
using String = std::unique_ptr<char, FreeString>;

// A string property of the unit object at path, empty when it cannot be read.
std::string unit_property(sd_bus* bus, const char* path, const char* property) {
  BusError error;
  char* raw = nullptr;
  if (sd_bus_get_property_string(bus, kService, path, kUnit, property, &error.error, &raw) < 0) return {};
  String value(raw);
  return value.get();
}

// The object path a unit-returning manager method (LoadUnit, GetUnit) answers with.
// Sets no_such_unit when the manager answers that the unit is not loaded.
std::string unit_path(sd_bus* bus, const char* method, const std::string& unit,
                      bool* no_such_unit = nullptr) {
  BusError error;
  sd_bus_message* raw = nullptr;
  if (sd_bus_call_method(bus, kService, kManagerPath, kManager, method, &error.error, &raw, "s",
                         unit.c_str()) < 0) {
    if (no_such_unit)
      *no_such_unit = sd_bus_error_has_name(&error.error, "org.freedesktop.systemd1.NoSuchUnit");
    return {};
  }
  Message reply(raw);
  const char* path = nullptr;
  if (sd_bus_message_read(reply.get(), "o", &path) < 0) return {};
  return path;
}

}  // namespace

std::string unit_name(const std::string& service) {
  return service.find('.') == std::string::npos ? service + ".service" : service;
}

SystemdManager::~SystemdManager() { sd_bus_flush_close_unref(bus_); }

namespace {

// Opening only prepares a connection; a ping proves that the manager itself answers on it.
bool manager_answers(sd_bus* bus) {
  BusError error;
  return sd_bus_call_method(bus, kService, kManagerPath, "org.freedesktop.DBus.Peer", "Ping", &error.error,
                            nullptr, "") >= 0;
}

// The manager's own socket, which it serves to root also on systems without a bus daemon.
sd_bus* open_private_connection() {
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, "unix:path=/run/systemd/private") < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

}  // namespace

bool SystemdManager::connect() {
  if (sd_bus_open_system(&bus_) >= 0 && manager_answers(bus_)) return true;
  bus_ = sd_bus_flush_close_unref(bus_);
  // A bus address chosen in the environment is the one to use; only root may use the private socket.
  if (std::getenv("DBUS_SYSTEM_BUS_ADDRESS") || ::geteuid() != 0) return false;
  bus_ = open_private_connection();
  return bus_ && manager_answers(bus_);
}

bool SystemdManager::unit_exists(const std::string& unit) {
  std::string path = unit_path(bus_, "LoadUnit", unit);
  if (path.empty()) return false;
  std::string state = unit_property(bus_, path.c_str(), "LoadState");
  return state == "loaded" || state == "masked";
}

bool SystemdManager::call_manager(const char* method, const char* signature, ...) {
  BusError error;
  sd_bus_message* reply = nullptr;
  va_list args;
  va_start(args, signature);
  int r = sd_bus_call_methodv(bus_, kService, kManagerPath, kManager, method, &error.error, &reply, signature,
                              args);
  va_end(args);
  sd_bus_message_unref(reply);
  return r >= 0;
}

void SystemdManager::start(const std::string& unit) {
  call_manager("StartUnit", "ss", unit.c_str(), "replace");
}

void SystemdManager::stop(const std::string& unit) {
  call_manager("StopUnit", "ss", unit.c_str(), "replace");
}

// Like systemctl, a changed unit file is followed by a reload so that the manager sees the new links.
void SystemdManager::enable(const std::string& unit) {
  if (call_manager("EnableUnitFiles", "asbb", 1, unit.c_str(), 0, 0)) call_manager("Reload", "");
}

void SystemdManager::disable(const std::string& unit) {
  if (call_manager("DisableUnitFiles", "asb", 1, unit.c_str(), 0)) call_manager("Reload", "");
}

bool SystemdManager::is_stopped(const std::string& unit) {
  bool no_such_unit = false;
  std::string path = unit_path(bus_, "GetUnit", unit, &no_such_unit);
  if (path.empty()) return no_such_unit;  // unloaded after stopping
  std::string state = unit_property(bus_, path.c_str(), "ActiveState");
  return state == "inactive" || state == "failed";
}

}  // namespace svcgate
