/*
 * Reads the lab's layout from VELO_LAB_* environment variables into Lab and Lan, derives device
 * and spare addresses by adding to an IPv4 address as a 32-bit number, and runs commands in a
 * namespace through `ip netns exec`. Lab::from_env decides whether a test runs inside a lab at
 * all.
 */
#include "labkit.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "run_program.h"

namespace labkit {
namespace {

std::string env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  // An unset variable and an empty one both come back as "", so callers can only test for
  // emptiness.
  return value ? value : "";
}

std::optional<Lan> lan_from_env(const std::string& prefix) {
  Lan lan;
  lan.ns = env(prefix + "_NS");
  // A LAN counts as present exactly when its _NS variable is non-empty. Its other fields may still
  // be empty.
  if (lan.ns.empty()) return std::nullopt;
  lan.pc_if = env(prefix + "_PC_IF");
  lan.pc_addr = env(prefix + "_PC_ADDR");
  lan.addr = env(prefix + "_ADDR");
  lan.first_device = env(prefix + "_FIRST_DEVICE");
  // atoi gives 0 for a missing or non-numeric count.
  lan.devices = std::atoi(env(prefix + "_DEVICES").c_str());
  lan.spare_net = env(prefix + "_SPARE_NET");
  return lan;
}

std::string add_to_address(const std::string& base, uint32_t n) {
  in_addr addr{};
  if (inet_pton(AF_INET, base.c_str(), &addr) != 1) throw std::invalid_argument("bad address " + base);
  // The addition is done in host order so that it carries across octets: an address ending .0.250
  // plus 10 ends .1.4. It wraps modulo 2^32 past the last address.
  addr.s_addr = htonl(ntohl(addr.s_addr) + n);
  char text[INET_ADDRSTRLEN];
  // INET_ADDRSTRLEN holds any dotted quad with its terminator.
  inet_ntop(AF_INET, &addr, text, sizeof text);
  return text;
}

}  // namespace

// Device 0 is first_device itself. i is not checked against devices.
std::string Lan::device_address(int i) const { return add_to_address(first_device, uint32_t(i)); }

std::string Lan::spare_address(int n) const {
  // The prefix length after '/' is cut off before adding. Without a '/', find gives npos and the
  // whole string is used.
  return add_to_address(spare_net.substr(0, spare_net.find('/')), uint32_t(n));
}

std::optional<Lab> Lab::from_env() {
  Lab lab;
  lab.id = env("VELO_LAB_ID");
  lab.pc_ns = env("VELO_LAB_PC_NS");
  auto lan = lan_from_env("VELO_LAB_LAN");
  // Only the id, the PC namespace and the first LAN are required. Everything read after this check
  // may be empty.
  if (lab.id.empty() || lab.pc_ns.empty() || !lan) return std::nullopt;
  lab.lan = *lan;
  // Stays nullopt when VELO_LAB_LAN2_NS is unset or empty.
  lab.lan2 = lan_from_env("VELO_LAB_LAN2");
  lab.relay1_ns = env("VELO_LAB_RELAY1_NS");
  lab.relay1_addr = env("VELO_LAB_RELAY1_ADDR");
  lab.relay2_ns = env("VELO_LAB_RELAY2_NS");
  lab.relay2_addr = env("VELO_LAB_RELAY2_ADDR");
  lab.lab_dir = env("VELO_LAB_DIR");
  lab.devsim = env("VELO_DEVSIM");
  return lab;
}

CommandResult run_in(const std::string& ns, const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"ip", "netns", "exec", ns};
  full.insert(full.end(), argv.begin(), argv.end());
  auto result = velotest::run_program(full);
  // What the command says on its standard error belongs in the test's log.
  std::cerr << result.err;
  // The exit code becomes status, and only standard output is handed back.
  return {result.exit_code, std::move(result.out)};
}

}  // namespace labkit
