// Test support for lab tests: they run inside the PC namespace of a lab made
// by lab/run-test and learn the lab from their environment.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "child.h"

namespace labkit {

// One LAN of the lab: its namespace and address plan.
struct Lan {
  std::string ns;            // namespace name
  std::string pc_if;         // the PC's interface towards it
  std::string pc_addr;       // the PC's address on it
  std::string addr;          // the LAN namespace's own address
  std::string first_device;  // address of device 0
  int devices = 0;           // device addresses the lab made
  std::string spare_net;     // a /24 the LAN answers as a whole (room to re-address)

  // Address of device i (i < devices), in the lab's plan.
  std::string device_address(int i) const;
  // Address number n of the spare network.
  std::string spare_address(int n) const;
};

struct Lab {
  std::string id;
  std::string pc_ns;
  Lan lan;
  std::optional<Lan> lan2;
  // Relay hosts behind the first and the second LAN (--relay-hosts): namespace and address.
  std::string relay1_ns, relay1_addr, relay2_ns, relay2_addr;
  std::string lab_dir;  // the folder of the lab scripts
  std::string devsim;   // path of velo-devsim

  // The lab this process runs in, or nothing when started outside one.
  static std::optional<Lab> from_env();
};

struct CommandResult {
  int status = -1;  // exit code, or -1 when the command could not run or was killed
  std::string output;
};

// Runs argv (no shell) inside namespace ns and collects its standard output.
CommandResult run_in(const std::string& ns, const std::vector<std::string>& argv);

// A velo-devsim process serving a fleet inside a LAN namespace (the first
// LAN unless another is given), its devices from the LAN's first device
// address on unless args say otherwise. The
// constructor returns once the simulator has printed its "ready" line (throws
// std::runtime_error if it ends or stays silent); the destructor stops it.
class Devsim {
 public:
  Devsim(const Lab& lab, const std::vector<std::string>& args, const Lan* lan = nullptr,
         std::chrono::seconds ready_within = std::chrono::seconds(60));
  Devsim(const Devsim&) = delete;
  Devsim& operator=(const Devsim&) = delete;

  // The fleet as it is now (after every setup applied so far).
  nlohmann::json state();
  // The fleet as it was when the simulator became ready.
  const nlohmann::json& initial() const { return initial_; }
  // Changes a device while the fleet runs ("change" command: fields as a
  // fleet file gives them); returns once the simulator has applied them.
  void change(const std::string& mac, const nlohmann::json& fields);
  // Takes the first line the simulator printed (or prints within timeout)
  // that starts with prefix; other lines stay for later calls.
  std::optional<std::string> wait_line(const std::string& prefix, std::chrono::milliseconds timeout);
  pid_t pid() const { return child_.pid(); }

 private:
  void send_command(const std::string& line);

  velotest::Child child_;
  nlohmann::json initial_;
};

}  // namespace labkit
