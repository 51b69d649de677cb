// velo defaults: asks one device, found by MAC, to restore its default settings.

#include <getopt.h>

#include <cstdio>

#include "commands.h"
#include "device_setup.h"
#include "fleet_commands.h"
#include "search_route.h"

namespace {

// Printed to stdout for -h or --help (exit 0) and to stderr before a usage error (exit 2).
void print_help(FILE* out) {
  std::fputs(
      "usage: velo defaults MAC [--login USER] [--relay HOST[:PORT][,...] | --proxy HOST[:PORT]]\n"
      "Searches for the device with this MAC address and asks it to restore its\n"
      "default settings.\n\n"
      "  --login USER          log in as USER on devices that demand it; the password\n"
      "                        is asked on the terminal or read from standard input\n"
      "  --relay HOST[:PORT][,...]  through these relays' control ports (TCP 1241), the\n"
      "                        one that saw the device (default: ~/.config/velo/relays)\n"
      "  --proxy HOST[:PORT]   work through the setup relay's UDP port at HOST (9999)\n"
      "  -h, --help            show this help\n\n"
      "Exit status: 0 request sent, 1 device not found or sending failed, 2 bad usage.\n",
      out);
}

}  // namespace

int run_defaults(int argc, char** argv) {
  // The option codes start at 1, so they cannot clash with 'h' or with the '?' that getopt_long
  // returns for an unknown option or a missing value.
  enum { kLogin = 1, kRelay, kProxy };
  const option options[] = {{"login", required_argument, nullptr, kLogin},
                            {"relay", required_argument, nullptr, kRelay},
                            {"proxy", required_argument, nullptr, kProxy},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};
  velo::SetupArguments arguments;
  // getopt prints nothing itself; the default case below names the bad word as argv[optind - 1].
  opterr = 0;
  // The optstring has no leading '+', so GNU getopt permutes: the MAC may come before or after the
  // options, and it ends up at argv[optind] once the loop is done.
  for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    switch (c) {
      case kLogin:
        arguments.user = optarg;
        break;
      case kRelay:
        if (!velo::take_relays_option("defaults", optarg, arguments.relays)) return 2;
        break;
      case kProxy:
        if (!velo::take_proxy_option("defaults", optarg, arguments.proxy)) return 2;
        break;
      case 'h':
        print_help(stdout);
        return 0;
      default:
        std::fprintf(stderr, "velo defaults: unknown or incomplete option '%s'\n", argv[optind - 1]);
        print_help(stderr);
        return 2;
    }
  }
  // After permutation, exactly one non-option word must remain: none or two give exit 2.
  if (optind != argc - 1) {
    std::fprintf(stderr, "velo defaults: give exactly one MAC address\n");
    print_help(stderr);
    return 2;
  }
  // normalise_mac yields an empty optional for text it does not take as a MAC, which is reported
  // as bad usage.
  const auto mac = velo::normalise_mac(argv[optind]);
  if (!mac) {
    std::fprintf(stderr, "velo defaults: not a MAC address: '%s'\n", argv[optind]);
    return 2;
  }
  arguments.mac = *mac;
  // Restoring defaults is a setup whose only change is the load_defaults flag, so it shares the
  // search, login and send path of velo setup; run_setup_command's return is the exit status.
  arguments.changes.load_defaults = true;
  return velo::run_setup_command("defaults", arguments);
}
