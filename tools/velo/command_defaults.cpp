// velo defaults: asks one device, found by MAC, to restore its default settings.

#include <getopt.h>

#include <cstdio>

#include "commands.h"
#include "device_setup.h"

namespace {

void print_help(FILE* out) {
  std::fputs(
      "usage: velo defaults MAC [--login USER] [--relay HOST[:PORT]]\n"
      "Searches for the device with this MAC address and asks it to restore its\n"
      "default settings.\n\n"
      "  --login USER          log in as USER on devices that demand it; the password\n"
      "                        is asked on the terminal or read from standard input\n"
      "  --relay HOST[:PORT]   work through the setup relay at HOST\n"
      "  -h, --help            show this help\n\n"
      "Exit status: 0 request sent, 1 device not found or sending failed, 2 bad usage.\n",
      out);
}

}  // namespace

int run_defaults(int argc, char** argv) {
  enum { kLogin = 1, kRelay };
  const option options[] = {{"login", required_argument, nullptr, kLogin},
                            {"relay", required_argument, nullptr, kRelay},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};
  std::optional<velo::RelayAddress> relay;
  std::optional<std::string> user;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    switch (c) {
      case kLogin:
        user = optarg;
        break;
      case kRelay:
        relay = velo::parse_relay(optarg);
        if (!relay) {
          std::fprintf(stderr, "velo defaults: bad relay address '%s' (expected HOST or HOST:PORT)\n",
                       optarg);
          return 2;
        }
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
  if (optind != argc - 1) {
    std::fprintf(stderr, "velo defaults: give exactly one MAC address\n");
    print_help(stderr);
    return 2;
  }
  const auto mac = velo::normalise_mac(argv[optind]);
  if (!mac) {
    std::fprintf(stderr, "velo defaults: not a MAC address: '%s'\n", argv[optind]);
    return 2;
  }
  velo::SetupChanges changes;
  changes.load_defaults = true;
  return velo::run_device_setup("defaults", *mac, relay, user, changes);
}
