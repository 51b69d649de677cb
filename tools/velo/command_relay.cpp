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
#include "fleet_commands.h"
#include "module_output.h"
#include "relay_client.h"
#include "relay_fleet.h"
#include "setup_options.h"
#include "veloctrl/Control/Custom/Log.h"

namespace {

// fprintf rather than fputs, because the relays file path and the shared setup options text are
// filled in through the two %s.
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
      "          relays that saw each (RELAY) and the interface on which the first of\n"
      "          them heard it (IFACE); names kept in devices' XML documents\n"
      "          are read over HTTP unless --no-names (table, or --json / --csv)\n"
      "  setup   search through the relays, then send new settings to the device with\n"
      "          this MAC address through the relay that saw it:\n"
      "%s"
      "  log     print a relay's log lines as they come, until interrupted\n\n"
      "Exit status: 0 done, 1 no relay could be reached or one refused, 2 bad usage,\n"
      "3 (find) some relays did not answer: the list is partial.\n",
      velo::relays_file_path().c_str(), velo::kSetupOptionsHelp);
}

// Reports a runtime failure of a subcommand and yields exit status 1.
int fail(const char* what, const std::string& error) {
  std::fprintf(stderr, "velo relay %s: %s\n", what, error.c_str());
  return 1;
}

// Reports bad usage with the offending value quoted and yields exit status 2.
int usage(const char* what, const char* value) {
  std::fprintf(stderr, "velo relay: %s '%s'\n", what, value);
  return 2;
}

// Takes --server out of the arguments; 0, or the exit status of a bad value.
int take_server(int& argc, char** argv, std::vector<velo::ControlAddress>& servers) {
  // Compacts argv in place: every word that is not --server or its value is copied down to index
  // kept. Example: find --server a,b --json becomes find --json with argc 2. kept starts at 1 so
  // that argv[0], the subcommand, stays.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = nullptr;
    // Accepts both "--server VALUE" and "--server=VALUE"; a bare "--server" as the last word is
    // the error case two branches down.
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
    // A later --server replaces the list from an earlier one rather than adding to it.
    servers = *parsed;
  }
  argc = kept;
  argv[argc] = nullptr;
  return 0;
}

int relay_find(int argc, char** argv, const std::vector<velo::ControlAddress>& servers) {
  velo::OutputFormat format = velo::OutputFormat::table;
  bool names = true;
  // find takes only these three flags and no positional words; anything else is exit 2.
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
  return velo::find_through_relays("relay find", servers, format, names);
}

int relay_setup(int argc, char** argv, const std::vector<velo::ControlAddress>& servers) {
  velo::SetupArguments arguments;
  // A non-negative status from parse_setup_arguments means stop now with that exit code (help or
  // bad usage); a negative one means the arguments are complete.
  if (const int status = velo::parse_setup_arguments("relay setup", argc, argv, print_help, arguments);
      status >= 0)
    return status;
  // These options belong to velo setup; here the relays come from --server, and the error text
  // states that the relays code setups with their own key.
  if (arguments.relays || arguments.proxy || arguments.user) {
    std::fprintf(stderr,
                 "velo relay setup: --relay, --proxy and --login do not apply: --server names the relays, "
                 "which code setups with their own key\n");
    return 2;
  }
  return velo::setup_through_relays("relay setup", servers, arguments);
}

int relay_log(int argc, char** argv, const std::vector<velo::ControlAddress>& servers) {
  if (argc > 1) return usage("unknown option of log:", argv[1]);
  if (servers.size() != 1) return usage("log follows one relay, not", "--server LIST");
  velo::RelayClient relay;
  if (!relay.connect(servers.front())) return fail("log", relay.error());
  // Interrupting is the normal end: Ctrl-C ends the process with status 0.
  std::signal(SIGINT, [](int) { std::_Exit(0); });
  // follow_log calls the callback once per received line and returns only when the connection ends
  // or fails, which is always reported as a failure with status 1.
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
  // Before the shift below, argv[1] is the subcommand word.
  const std::string_view what = argv[1];
  if (what == "--help" || what == "-h" || what == "help") {
    print_help(stdout);
    return 0;
  }
  std::vector<velo::ControlAddress> servers;
  // After the shift, argv[0] is the subcommand, so take_server and the subcommand parsers all
  // start reading at index 1.
  argc -= 1;
  argv += 1;
  // A help flag anywhere after the subcommand wins before --server or any other option is checked.
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      print_help(stdout);
      return 0;
    }
  if (const int status = take_server(argc, argv, servers)) return status;
  // Without --server: a missing relays file (nullopt) is exit 2; a file that exists but lists no
  // relays gives one default-constructed ControlAddress, which the help text describes as the
  // relay on 127.0.0.1.
  if (servers.empty()) {
    const auto listed = velo::default_relays();
    if (!listed) return 2;
    servers = listed->empty() ? std::vector{velo::ControlAddress{}} : *listed;
  }
  if (what == "find") return relay_find(argc, argv, servers);
  if (what == "setup") return relay_setup(argc, argv, servers);
  if (what == "log") return relay_log(argc, argv, servers);
  // argv[0] here is the subcommand word, because of the shift above.
  std::fprintf(stderr, "velo relay: unknown command '%s'\n", argv[0]);
  print_help(stderr);
  return 2;
}
