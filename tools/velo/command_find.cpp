// velo find: searches the LAN (or asks a relay) and lists the devices.

#include <getopt.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "commands.h"
#include "fleet_commands.h"
#include "module_output.h"
#include "search_route.h"
#include "udp_engine.h"

namespace {

void print_help(FILE* out) {
  std::fputs(
      "usage: velo find [--relay HOST[:PORT][,...] | --proxy HOST[:PORT] | --direct] [--json | --csv]\n"
      "                 [--no-names]\n"
      "Searches for devices and lists them, sorted by IP address. With --relay (or\n"
      "the relays listed in ~/.config/velo/relays, one HOST[:PORT] a line) every\n"
      "relay is asked over its control port at once and the lists are merged, with\n"
      "the relays that saw each device. Otherwise, when a setup relay runs on this\n"
      "machine (it holds UDP port 9999), the search goes through it; else velo\n"
      "broadcasts on the local network itself.\n\n"
      "  --relay HOST[:PORT],...  ask these relays' control ports (TCP 1241 by default)\n"
      "  --proxy HOST[:PORT]  search through the setup relay's UDP port at HOST (9999)\n"
      "  --direct             broadcast on the local network, even when a relay runs\n"
      "  --json               print a JSON array of devices\n"
      "  --csv                print CSV with a header line\n"
      "  --no-names           do not read names over HTTP from devices that keep\n"
      "                       them in their XML documents\n"
      "  -h, --help           show this help\n\n"
      "Exit status: 0 search done (also when nothing answered), 1 search failed,\n"
      "2 bad usage, 3 some relays did not answer: the list is partial.\n",
      out);
}

}  // namespace

int run_find(int argc, char** argv) {
  // The codes start at 1, clear of 'h' and of the '?' that getopt_long returns for unknown
  // options.
  enum { kRelay = 1, kProxy, kDirect, kJson, kCsv, kNoNames };
  const option options[] = {
      {"relay", required_argument, nullptr, kRelay}, {"proxy", required_argument, nullptr, kProxy},
      {"direct", no_argument, nullptr, kDirect},     {"json", no_argument, nullptr, kJson},
      {"csv", no_argument, nullptr, kCsv},           {"no-names", no_argument, nullptr, kNoNames},
      {"help", no_argument, nullptr, 'h'},           {nullptr, 0, nullptr, 0}};
  velo::SearchRoute route;
  auto format = velo::OutputFormat::table;
  bool names = true;
  opterr = 0;
  // The leading '+' stops parsing at the first non-option word instead of permuting, so any stray
  // argument is left at argv[optind] for the check below.
  for (int c; (c = getopt_long(argc, argv, "+h", options, nullptr)) != -1;) {
    switch (c) {
      case kRelay:
        if (!velo::take_relays_option("find", optarg, route.relays)) return 2;
        break;
      case kProxy:
        if (!velo::take_proxy_option("find", optarg, route.proxy)) return 2;
        break;
      case kDirect:
        route.direct = true;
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
  // find takes no positional arguments at all.
  if (optind < argc) {
    std::fprintf(stderr, "velo find: unexpected argument '%s'\n", argv[optind]);
    return 2;
  }

  // settle_search_route decides between relays, proxy and direct broadcast (it may fill
  // route.relays from the relays file); false means bad usage.
  if (!velo::settle_search_route("find", route)) return 2;
  // With relays the whole job is delegated; its status can be 3 when some relay did not answer, as
  // the help text says.
  if (route.relays) return velo::find_through_relays("find", *route.relays, format, names);

  // start and search share one message; the reason comes from the engine's static error_text.
  velo::UdpEngine engine;
  std::vector<veludps_module> found;
  if (!engine.start(route.proxy) || !engine.search(names, found)) {
    std::fprintf(stderr, "velo find: search failed: %s\n", velo::UdpEngine::error_text().c_str());
    return 1;
  }
  // Devices that did not give their name, a full list: worth a note, not a failure.
  if (const std::string note = engine.note(); !note.empty())
    std::fprintf(stderr, "velo find: note: %s\n", note.c_str());
  // A direct search knows on which interface each device answered.
  std::map<std::string, std::string> ifaces;
  // Maps each MAC to the interface name the engine recorded, or to an empty string; any_iface is
  // true once a single device has a non-empty name.
  bool any_iface = false;
  for (const auto& m : found) {
    // Zeroed so that a device without a recorded interface leaves an empty string rather than
    // garbage. Example: devices A on "eth0" and B with none give {A: "eth0", B: ""}, and any_iface
    // becomes true.
    char name[16] = {};
    veludps_record_iface(m.mac, name);
    ifaces[m.mac] = name;
    any_iface = any_iface || name[0];
  }
  // Sorted just before printing, after the interface map has been built, so the map, being keyed
  // by MAC, is unaffected by the order.
  velo::sort_modules(found);
  // The interface map is passed only when at least one device had an interface; otherwise nullptr
  // is passed.
  velo::print_modules(stdout, found, format, nullptr, any_iface ? &ifaces : nullptr);
  // 0 even when nothing answered: an empty list is a successful search.
  return 0;
}
