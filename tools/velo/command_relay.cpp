// velo relay: works through the setup relay's control port (TCP 1241): find
// devices, set one up, follow the service log.

#include <getopt.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "commands.h"
#include "device_types.h"
#include "http_name.h"
#include "http_names.h"
#include "module_output.h"
#include "relay_client.h"
#include "relay_fleet.h"
#include "setup_options.h"
#include "veloctrl/Control/Custom/Log.h"

namespace {

void print_help(FILE* out) {
  std::fprintf(
      out,
      "usage: velo relay find [--server HOST[:PORT][,HOST[:PORT]...]] [--json | --csv] [--no-names]\n"
      "       velo relay setup MAC [--server HOST[:PORT][,...]] [OPTIONS of velo setup]\n"
      "       velo relay log [--server HOST[:PORT]]\n"
      "Works through setup relays' control ports (TCP 1241 unless :PORT names another),\n"
      "which cross routers: a relay in each network segment reaches what no broadcast\n"
      "can. Without --server the relays listed in %s are used\n"
      "(one HOST[:PORT] a line), else the relay on 127.0.0.1.\n\n"
      "  find    ask every relay at once and list the devices merged by MAC, with the\n"
      "          relays that saw each (RELAY); names kept in devices' XML documents\n"
      "          are read over HTTP unless --no-names (table, or --json / --csv)\n"
      "  setup   search through the relays, then send new settings to the device with\n"
      "          this MAC address through the relay that saw it:\n"
      "%s"
      "  log     print a relay's log lines as they come, until interrupted\n\n"
      "Exit status: 0 done, 1 no relay could be reached or one refused, 2 bad usage,\n"
      "3 (find) some relays did not answer: the list is partial.\n",
      velo::relays_file_path().c_str(), velo::kSetupOptionsHelp);
}

int fail(const char* what, const std::string& error) {
  std::fprintf(stderr, "velo relay %s: %s\n", what, error.c_str());
  return 1;
}

int usage(const char* what, const char* value) {
  std::fprintf(stderr, "velo relay: %s '%s'\n", what, value);
  return 2;
}

// Takes --server out of the arguments; 0, or the exit status of a bad value.
int take_server(int& argc, char** argv, std::vector<velo::ControlAddress>& servers) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = nullptr;
    if (arg == "--server" && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.starts_with("--server=")) {
      value = argv[i] + std::strlen("--server=");
    } else if (arg == "--server") {
      return usage("missing value of", "--server");
    } else {
      argv[kept++] = argv[i];
      continue;
    }
    const auto parsed = velo::parse_relay_list(value);
    if (!parsed) return usage("bad relay address (expected HOST[:PORT][,HOST[:PORT]...]):", value);
    servers = *parsed;
  }
  argc = kept;
  argv[argc] = nullptr;
  return 0;
}

// The relays file when it exists, else the relay on this machine; false
// after a message when the file cannot be used.
bool default_servers(std::vector<velo::ControlAddress>& servers) {
  const std::string path = velo::relays_file_path();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    servers = {velo::ControlAddress{}};
    return true;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string error;
  const auto listed = velo::parse_relays_file(text.str(), error);
  if (!listed) {
    std::fprintf(stderr, "velo relay: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  servers = *listed;
  return true;
}

// Prints why each relay that did not answer is missing; the number of them.
size_t report_silent(const char* what, const std::vector<velo::RelayAnswer>& answers) {
  size_t silent = 0;
  for (const auto& answer : answers) {
    if (answer.answered) continue;
    std::fprintf(stderr, "velo relay %s: %s: %s\n", what, velo::relay_label(answer.address).c_str(),
                 answer.error.c_str());
    ++silent;
  }
  return silent;
}

int relay_find(int argc, char** argv, const std::vector<velo::ControlAddress>& servers) {
  velo::OutputFormat format = velo::OutputFormat::table;
  bool names = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json")
      format = velo::OutputFormat::json;
    else if (arg == "--csv")
      format = velo::OutputFormat::csv;
    else if (arg == "--no-names")
      names = false;
    else
      return usage("unknown option of find:", argv[i]);
  }
  const auto answers = velo::search_relays(servers);
  const size_t silent = report_silent("find", answers);
  if (silent == answers.size()) return 1;
  std::vector<veludps_module> modules;
  std::map<std::string, std::string> relays;
  for (const auto& device : velo::merge_by_mac(answers)) {
    modules.push_back(velo::module_from_device(device.device));
    std::string& seen_by = relays[device.device.mac()];
    for (const size_t r : device.relays)
      seen_by += (seen_by.empty() ? "" : ",") + velo::relay_label(answers[r].address);
  }
  if (names) velo::read_names_over_http(modules);
  velo::sort_modules(modules);
  velo::print_modules(stdout, modules, format, &relays);
  if (silent) {
    std::fprintf(stderr, "velo relay find: the list is partial: %zu of %zu relays did not answer\n", silent,
                 answers.size());
    return 3;
  }
  return 0;
}

void apply_changes(const velo::SetupChanges& changes, udpsproto::TDevice& device) {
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

int relay_setup(int argc, char** argv, const std::vector<velo::ControlAddress>& servers) {
  velo::SetupArguments arguments;
  if (const int status = velo::parse_setup_arguments("relay setup", argc, argv, print_help, arguments);
      status >= 0)
    return status;
  if (arguments.relay || arguments.user) {
    std::fprintf(
        stderr,
        "velo relay setup: --relay and --login do not apply: the relay codes setups with its own key\n");
    return 2;
  }
  const auto answers = velo::search_relays(servers);
  report_silent("setup", answers);
  const auto fleet = velo::merge_by_mac(answers);
  const auto device = std::find_if(fleet.begin(), fleet.end(),
                                   [&](const auto& d) { return d.device.mac() == arguments.mac; });
  if (device == fleet.end())
    return fail("setup", "no device with the MAC address " + arguments.mac + " answered");
  // Through the relay that saw the device: its broadcast reaches the device's network.
  const velo::ControlAddress& through = answers[device->relays.front()].address;
  udpsproto::TDevice changed = device->device;
  apply_changes(arguments.changes, changed);
  const std::optional<std::string>& name = arguments.changes.name;
  if (name && !changed.name_supported())
    std::fprintf(stderr, "velo relay setup: note: device %s keeps no name; --name is ignored\n",
                 arguments.mac.c_str());
  velo::RelayClient relay;
  if (!relay.connect(through) || !relay.setup(changed))
    return fail("setup", velo::relay_label(through) + ": " + relay.error());
  if (servers.size() > 1)
    std::fprintf(stderr, "velo relay setup: sent through %s\n", velo::relay_label(through).c_str());
  std::printf("setup sent to %s; 'velo relay find' shows its new state once it has applied it\n",
              arguments.mac.c_str());
  // The relay carries a name only in the setup request of extended devices;
  // the others keep theirs in their XML documents, where it is set over HTTP.
  if (name && vel::udps::type_http_name(static_cast<unsigned>(changed.type_code()))) {
    const std::string failure = velo::set_name_over_http(changed.ip(), changed.port(), *name);
    if (!failure.empty())
      return fail("setup", "the name was not set: the relay cannot set it, and setting it over HTTP at " +
                               changed.ip() + ":" + std::to_string(changed.port()) + " failed: " + failure);
    std::printf("name of %s set over HTTP\n", arguments.mac.c_str());
  }
  return 0;
}

int relay_log(int argc, char** argv, const std::vector<velo::ControlAddress>& servers) {
  if (argc > 1) return usage("unknown option of log:", argv[1]);
  if (servers.size() != 1) return usage("log follows one relay, not", "--server LIST");
  velo::RelayClient relay;
  if (!relay.connect(servers.front())) return fail("log", relay.error());
  // Interrupting is the normal end: Ctrl-C ends the process with status 0.
  std::signal(SIGINT, [](int) { std::_Exit(0); });
  relay.follow_log([](std::string_view received) {
    // Whatever the relay (or someone posing as one) sends, the terminal gets no control character.
    const std::string line = veloctrl::EscapeControlCharacters(received);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  });
  return fail("log", relay.error());
}

}  // namespace

int run_relay(int argc, char** argv) {
  if (argc < 2) {
    print_help(stderr);
    return 2;
  }
  const std::string_view what = argv[1];
  if (what == "--help" || what == "-h" || what == "help") {
    print_help(stdout);
    return 0;
  }
  std::vector<velo::ControlAddress> servers;
  argc -= 1;
  argv += 1;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      print_help(stdout);
      return 0;
    }
  if (const int status = take_server(argc, argv, servers)) return status;
  if (servers.empty() && !default_servers(servers)) return 2;
  if (what == "find") return relay_find(argc, argv, servers);
  if (what == "setup") return relay_setup(argc, argv, servers);
  if (what == "log") return relay_log(argc, argv, servers);
  std::fprintf(stderr, "velo relay: unknown command '%s'\n", argv[0]);
  print_help(stderr);
  return 2;
}
