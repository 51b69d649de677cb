// velo relay: works through the setup relay's control port (TCP 1241): find
// devices, set one up, follow the service log.

#include <getopt.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "device_types.h"
#include "http_name.h"
#include "module_output.h"
#include "relay_client.h"
#include "setup_options.h"
#include "veloctrl/Control/Custom/Log.h"

namespace {

void print_help(FILE* out) {
  std::fprintf(out,
               "usage: velo relay find [--server HOST[:PORT]] [--json | --csv]\n"
               "       velo relay setup MAC [--server HOST[:PORT]] [OPTIONS of velo setup]\n"
               "       velo relay log [--server HOST[:PORT]]\n"
               "Works through the setup relay's control port (127.0.0.1:1241 unless --server\n"
               "names another): the relay searches on every network of its machine.\n\n"
               "  find    search and list the devices (table, or --json / --csv)\n"
               "  setup   search through the relay, then send new settings to the device\n"
               "          with this MAC address:\n"
               "%s"
               "  log     print the relay's log lines as they come, until interrupted\n\n"
               "Exit status: 0 done, 1 the relay could not be reached or refused, 2 bad usage.\n",
               velo::kSetupOptionsHelp);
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
int take_server(int& argc, char** argv, velo::ControlAddress& server) {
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
    const auto parsed = velo::parse_control_address(value);
    if (!parsed) return usage("bad relay address (expected HOST or HOST:PORT):", value);
    server = *parsed;
  }
  argc = kept;
  argv[argc] = nullptr;
  return 0;
}

int relay_find(int argc, char** argv, const velo::ControlAddress& server) {
  velo::OutputFormat format = velo::OutputFormat::table;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--json")
      format = velo::OutputFormat::json;
    else if (arg == "--csv")
      format = velo::OutputFormat::csv;
    else
      return usage("unknown option of find:", argv[i]);
  }
  velo::RelayClient relay;
  std::vector<udpsproto::TDevice> found;
  if (!relay.connect(server) || !relay.search(found)) return fail("find", relay.error());
  std::vector<veludps_module> modules;
  for (const auto& device : found) modules.push_back(velo::module_from_device(device));
  velo::sort_modules(modules);
  velo::print_modules(stdout, modules, format);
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

int relay_setup(int argc, char** argv, const velo::ControlAddress& server) {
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
  velo::RelayClient relay;
  std::vector<udpsproto::TDevice> found;
  if (!relay.connect(server) || !relay.search(found)) return fail("setup", relay.error());
  const auto device =
      std::find_if(found.begin(), found.end(), [&](const auto& d) { return d.mac() == arguments.mac; });
  if (device == found.end())
    return fail("setup", "no device with the MAC address " + arguments.mac + " answered");
  udpsproto::TDevice changed = *device;
  apply_changes(arguments.changes, changed);
  const std::optional<std::string>& name = arguments.changes.name;
  if (name && !device->name_supported())
    std::fprintf(stderr, "velo relay setup: note: device %s keeps no name; --name is ignored\n",
                 arguments.mac.c_str());
  if (!relay.setup(changed)) return fail("setup", relay.error());
  std::printf("setup sent to %s; 'velo relay find' shows its new state once it has applied it\n",
              arguments.mac.c_str());
  // The relay carries a name only in the setup request of extended devices;
  // the others keep theirs in their XML documents, where it is set over HTTP.
  if (name && vel::udps::type_http_name(static_cast<unsigned>(device->type_code()))) {
    const std::string failure = velo::set_name_over_http(changed.ip(), changed.port(), *name);
    if (!failure.empty())
      return fail("setup", "the name was not set: the relay cannot set it, and setting it over HTTP at " +
                               changed.ip() + ":" + std::to_string(changed.port()) + " failed: " + failure);
    std::printf("name of %s set over HTTP\n", arguments.mac.c_str());
  }
  return 0;
}

int relay_log(int argc, char** argv, const velo::ControlAddress& server) {
  if (argc > 1) return usage("unknown option of log:", argv[1]);
  velo::RelayClient relay;
  if (!relay.connect(server)) return fail("log", relay.error());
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
  velo::ControlAddress server;
  argc -= 1;
  argv += 1;
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      print_help(stdout);
      return 0;
    }
  if (const int status = take_server(argc, argv, server)) return status;
  if (what == "find") return relay_find(argc, argv, server);
  if (what == "setup") return relay_setup(argc, argv, server);
  if (what == "log") return relay_log(argc, argv, server);
  std::fprintf(stderr, "velo relay: unknown command '%s'\n", argv[0]);
  print_help(stderr);
  return 2;
}
