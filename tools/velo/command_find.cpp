// velo find: searches the LAN (or asks a relay) and lists the devices.

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "commands.h"
#include "local_relay.h"
#include "module_output.h"
#include "udp_engine.h"

namespace {

void print_help(FILE* out) {
  std::fputs(
      "usage: velo find [--relay HOST[:PORT] | --direct] [--json | --csv] [--no-names]\n"
      "Searches for devices and lists them, sorted by IP address. When a setup\n"
      "relay runs on this machine (it holds UDP port 9999), the search goes\n"
      "through it; otherwise velo broadcasts on the local network itself.\n\n"
      "  --relay HOST[:PORT]  ask the setup relay at HOST (port 9999 by default)\n"
      "  --direct             broadcast on the local network, even when a relay runs\n"
      "  --json               print a JSON array of devices\n"
      "  --csv                print CSV with a header line\n"
      "  --no-names           do not read names over HTTP from devices that keep\n"
      "                       them in their XML documents\n"
      "  -h, --help           show this help\n\n"
      "Exit status: 0 search done (also when nothing answered), 1 search failed,\n"
      "2 bad usage.\n",
      out);
}

}  // namespace

int run_find(int argc, char** argv) {
  enum { kRelay = 1, kDirect, kJson, kCsv, kNoNames };
  const option options[] = {{"relay", required_argument, nullptr, kRelay},
                            {"direct", no_argument, nullptr, kDirect},
                            {"json", no_argument, nullptr, kJson},
                            {"csv", no_argument, nullptr, kCsv},
                            {"no-names", no_argument, nullptr, kNoNames},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};
  std::optional<velo::RelayAddress> relay;
  auto format = velo::OutputFormat::table;
  bool names = true;
  bool direct = false;
  opterr = 0;
  for (int c; (c = getopt_long(argc, argv, "+h", options, nullptr)) != -1;) {
    switch (c) {
      case kRelay:
        relay = velo::parse_relay(optarg);
        if (!relay) {
          std::fprintf(stderr, "velo find: bad relay address '%s' (expected HOST or HOST:PORT)\n", optarg);
          return 2;
        }
        break;
      case kDirect:
        direct = true;
        break;
      case kJson:
        format = velo::OutputFormat::json;
        break;
      case kCsv:
        format = velo::OutputFormat::csv;
        break;
      case kNoNames:
        names = false;
        break;
      case 'h':
        print_help(stdout);
        return 0;
      default:
        std::fprintf(stderr, "velo find: unknown or incomplete option '%s'\n", argv[optind - 1]);
        print_help(stderr);
        return 2;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "velo find: unexpected argument '%s'\n", argv[optind]);
    return 2;
  }

  if (relay && direct) {
    std::fprintf(stderr, "velo find: --relay and --direct exclude each other\n");
    return 2;
  }
  if (!relay && !direct && velo::local_relay_running()) relay = velo::RelayAddress{"127.0.0.1", 9999};

  velo::UdpEngine engine;
  std::vector<veludps_module> found;
  if (!engine.start(relay) || !engine.search(names, found)) {
    std::fprintf(stderr, "velo find: search failed: %s\n", velo::UdpEngine::error_text().c_str());
    return 1;
  }
  // Devices that did not give their name, a full list: worth a note, not a failure.
  if (const std::string note = engine.note(); !note.empty())
    std::fprintf(stderr, "velo find: note: %s\n", note.c_str());
  velo::sort_modules(found);
  velo::print_modules(stdout, found, format);
  return 0;
}
