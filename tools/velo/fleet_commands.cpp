/*
 * Runs find and setup through relays: it reads the default relay list, asks every relay to search,
 * merges the answers by MAC, and then either prints the merged fleet or sends a setup through a
 * relay that saw the device. run_setup_command chooses between a direct or proxied setup through
 * run_device_setup and the relay path, reading the relays file only when neither --relay nor
 * --proxy is given. A relay that does not answer is reported on stderr without stopping the
 * others; find returns 1 when none answered and 3 when only some did.
 */
#include "fleet_commands.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "device_types.h"
#include "http_name.h"
#include "http_names.h"
#include "relay_fleet.h"

namespace velo {
namespace {

int fail(const char* command, const std::string& error) {
  std::fprintf(stderr, "velo %s: %s\n", command, error.c_str());
  return 1;
}

// Prints why each relay that did not answer is missing; the number of them.
size_t report_silent(const char* what, const std::vector<RelayAnswer>& answers) {
  size_t silent = 0;
  for (const auto& answer : answers) {
    if (answer.answered) continue;
    std::fprintf(stderr, "velo %s: %s: %s\n", what, relay_label(answer.address).c_str(),
                 answer.error.c_str());
    ++silent;
  }
  return silent;
}

// This version works through the TDevice setters, since the relay path carries udpsproto::TDevice;
// here load_defaults is set only when asked for and never cleared.
void apply_changes(const SetupChanges& changes, udpsproto::TDevice& device) {
  if (changes.ip) device.set_ip(*changes.ip);
  if (changes.mask) device.set_mask(*changes.mask);
  if (changes.gateway) device.set_gateway(*changes.gateway);
  if (changes.filter_ip) device.set_filter_ip(*changes.filter_ip);
  if (changes.filter_mask) device.set_filter_mask(*changes.filter_mask);
  if (changes.name) device.set_name(*changes.name);
  if (changes.port) device.set_port(*changes.port);
  if (changes.dhcp) device.set_dhcp_enabled(*changes.dhcp);
  if (changes.tea) device.set_tea_enabled(*changes.tea);
  if (changes.nvt) device.set_nvt_enabled(*changes.nvt);
  if (changes.tcp_setup) device.set_tcp_setup_enabled(*changes.tcp_setup);
  if (changes.load_defaults) device.set_load_defaults(1);
}

}  // namespace

std::optional<std::vector<ControlAddress>> default_relays() {
  const std::string path = relays_file_path();
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable relays file means an empty list of relays, not an error; only a file
  // that fails to parse gives nullopt.
  if (!in) return std::vector<ControlAddress>{};
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  auto listed = parse_relays_file(text.str(), error);
  if (!listed) std::fprintf(stderr, "velo: %s: %s\n", path.c_str(), error.c_str());
  return listed;
}

int find_through_relays(const char* command, const std::vector<ControlAddress>& servers, OutputFormat format,
                        bool names) {
  const auto answers = search_relays(servers);
  const size_t silent = report_silent(command, answers);
  // When every relay is silent, including an empty server list where 0 == 0, nothing is printed
  // and the result is 1.
  if (silent == answers.size()) return 1;
  std::vector<veludps_module> modules;
  std::map<std::string, std::string> relays;
  // The interface of the first relay that saw the device, as relays report it.
  std::map<std::string, std::string> ifaces;
  bool any_iface = false;
  for (const auto& device : merge_by_mac(answers)) {
    modules.push_back(module_from_device(device.device));
    // The interface map is filled for every device but passed to print_modules only when at least
    // one device reported an interface name.
    ifaces[device.device.mac()] = device.device.interface_name();
    any_iface = any_iface || device.device.has_interface_name();
    // seen_by joins the labels of every relay that saw the device with commas, so two relays give
    // "label1,label2".
    std::string& seen_by = relays[device.device.mac()];
    for (const size_t r : device.relays)
      seen_by += (seen_by.empty() ? "" : ",") + relay_label(answers[r].address);
  }
  // Names are read after merging, so each device is asked only once.
  if (names) read_names_over_http(modules);
  sort_modules(modules);
  print_modules(stdout, modules, format, &relays, any_iface ? &ifaces : nullptr);
  // A printed but partial list returns 3, so callers can tell it from a complete list (0) and from
  // no answers at all (1).
  if (silent) {
    std::fprintf(stderr, "velo %s: the list is partial: %zu of %zu relays did not answer\n", command, silent,
                 answers.size());
    return 3;
  }
  return 0;
}

int setup_through_relays(const char* command, const std::vector<ControlAddress>& servers,
                         const SetupArguments& arguments) {
  const auto answers = search_relays(servers);
  // Unlike find, setup goes on when some relays are silent and fails only when the device is not
  // among the answers.
  report_silent(command, answers);
  const auto fleet = merge_by_mac(answers);
  const auto device = std::find_if(fleet.begin(), fleet.end(),
                                   [&](const auto& d) { return d.device.mac() == arguments.mac; });
  if (device == fleet.end())
    return fail(command, "no device with the MAC address " + arguments.mac + " answered");
  // Through the relay that saw the device: its broadcast reaches the device's network.
  const ControlAddress& through = answers[device->relays.front()].address;
  // The record is copied from the relay's answer, so fields that are not changed are sent back as
  // the relay reported them.
  udpsproto::TDevice changed = device->device;
  apply_changes(arguments.changes, changed);
  const std::optional<std::string>& name = arguments.changes.name;
  if (name && !changed.name_supported())
    std::fprintf(stderr, "velo %s: note: device %s keeps no name; --name is ignored\n", command,
                 arguments.mac.c_str());
  RelayClient relay;
  if (!relay.connect(through) || !relay.setup(changed))
    return fail(command, relay_label(through) + ": " + relay.error());
  // The relay is named only when there was more than one to choose from.
  if (servers.size() > 1)
    std::fprintf(stderr, "velo %s: sent through %s\n", command, relay_label(through).c_str());
  std::printf("setup sent to %s; 'velo %s' shows its new state once it has applied it\n",
              arguments.mac.c_str(),
              std::string_view(command).starts_with("relay") ? "relay find" : "find --relay ...");
  // The relay carries a name only in the setup request of extended devices;
  // the others keep theirs in their XML documents, where it is set over HTTP.
  if (name && vel::udps::type_http_name(static_cast<unsigned>(changed.type_code()))) {
    const std::string failure = set_name_over_http(changed.ip(), changed.port(), *name);
    if (!failure.empty())
      return fail(command, "the name was not set: the relay cannot set it, and setting it over HTTP at " +
                               changed.ip() + ":" + std::to_string(changed.port()) + " failed: " + failure);
    std::printf("name of %s set over HTTP\n", arguments.mac.c_str());
  }
  return 0;
}

int run_setup_command(const char* command, const SetupArguments& arguments) {
  // proxy is the address run_device_setup passes to the engine as its relay, so the two paths
  // cannot be combined.
  if (arguments.relays && arguments.proxy) {
    std::fprintf(stderr, "velo %s: --relay and --proxy exclude each other\n", command);
    return 2;
  }
  std::optional<std::vector<ControlAddress>> relays = arguments.relays;
  if (!relays && !arguments.proxy) {
    const auto listed = default_relays();
    // A relays file that fails to parse counts as bad usage (2); its error has already been
    // printed.
    if (!listed) return 2;
    // An empty list leaves relays unset, so the setup falls back to the direct path.
    if (!listed->empty()) relays = listed;
  }
  if (!relays)
    return run_device_setup(command, arguments.mac, arguments.proxy, arguments.user, arguments.changes);
  // The login is refused only on the relay path, which can also come from the relays file, so this
  // check must follow the choice of path.
  if (arguments.user) {
    std::fprintf(stderr,
                 "velo %s: --login does not apply through relays' control ports: they code setups "
                 "with their own key (use --proxy or a direct setup)\n",
                 command);
    return 2;
  }
  return setup_through_relays(command, *relays, arguments);
}

}  // namespace velo
