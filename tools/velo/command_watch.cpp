// velo watch: searches again and again and prints one line per device that
// appeared, changed or vanished. Meant to run for a long time (as a systemd
// unit its lines go to the journal); SIGTERM or SIGINT ends it cleanly.

#include <getopt.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "commands.h"
#include "device_watch.h"
#include "fleet_commands.h"
#include "http_names.h"
#include "relay_fleet.h"
#include "search_route.h"
#include "udp_engine.h"

namespace {

void print_help(FILE* out) {
  std::fputs(
      "usage: velo watch [--interval SECONDS] [--json] [--relay HOST[:PORT],... | --proxy HOST[:PORT] |\n"
      "                  --direct] [--no-names]\n"
      "Searches every interval and prints one line per event: a device appeared, changed\n"
      "(IP, name, firmware, switches: old → new) or vanished (missing from two searches\n"
      "in a row). The first search reports every device as appeared. Runs until SIGTERM\n"
      "or SIGINT. Like velo find, it asks the relays listed in ~/.config/velo/relays\n"
      "when neither --relay, --proxy nor --direct is given and the file exists. A\n"
      "search that fails, or that some relay does not answer, reports no events.\n\n"
      "  --interval SECONDS   time from one search to the next (default 10)\n"
      "  --json               one JSON object per line (JSON Lines)\n"
      "  --relay HOST[:PORT],...  ask these relays' control ports (TCP 1241 by default)\n"
      "  --proxy HOST[:PORT]  search through the setup relay's UDP port at HOST (9999)\n"
      "  --direct             broadcast on the local network, even when a relay runs\n"
      "  --no-names           do not read names over HTTP\n\n"
      "Exit status: 0 stopped by a signal, 1 the engine did not start, 2 bad usage.\n",
      out);
}

// One search through every relay; false (with the reasons) when any relay did
// not answer: devices behind it would look vanished.
bool search_relays(const std::vector<velo::ControlAddress>& relays, bool names,
                   std::vector<veludps_module>& found, std::string& error) {
  // Collects one message per relay that did not answer, as "label: error" joined by "; ", for
  // example "a: timeout; b: refused".
  const auto answers = velo::search_relays(relays);
  error.clear();
  for (const auto& answer : answers)
    if (!answer.answered)
      error += (error.empty() ? "" : "; ") + velo::relay_label(answer.address) + ": " + answer.error;
  // One silent relay fails the whole search, so that its devices are not reported as vanished.
  if (!error.empty()) return false;
  // The answers are merged by MAC into the same module records the UDP engine produces, and names
  // are then read over HTTP only if asked for.
  for (const auto& device : velo::merge_by_mac(answers))
    found.push_back(velo::module_from_device(device.device));
  if (names) velo::read_names_over_http(found);
  return true;
}

// Uses gmtime_r, the reentrant form, and produces "YYYY-MM-DDTHH:MM:SSZ", 20 characters, which fit
// the 32-byte buffer.
std::string utc_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

int run_watch(int argc, char** argv) {
  enum { kInterval = 1, kJson, kRelay, kProxy, kDirect, kNoNames };
  const option options[] = {{"interval", required_argument, nullptr, kInterval},
                            {"json", no_argument, nullptr, kJson},
                            {"relay", required_argument, nullptr, kRelay},
                            {"proxy", required_argument, nullptr, kProxy},
                            {"direct", no_argument, nullptr, kDirect},
                            {"no-names", no_argument, nullptr, kNoNames},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};
  long interval = 10;
  bool json = false, names = true;
  velo::SearchRoute route;
  opterr = 0;
  // The leading '+' keeps a stray positional word at argv[optind], where the check after the loop
  // reports it.
  for (int c; (c = getopt_long(argc, argv, "+h", options, nullptr)) != -1;) {
    switch (c) {
      case kInterval: {
        char* end = nullptr;
        // Three checks: nothing may follow the digits ("5s" fails on *end), something must have
        // been read ("" fails on end == optarg), and the range is 1 to 86400 seconds, one day.
        interval = std::strtol(optarg, &end, 10);
        if (*end || end == optarg || interval < 1 || interval > 86400) {
          std::fprintf(stderr, "velo watch: not a number of seconds (1-86400): '%s'\n", optarg);
          return 2;
        }
        break;
      }
      case kJson:
        json = true;
        break;
      case kRelay:
        if (!velo::take_relays_option("watch", optarg, route.relays)) return 2;
        break;
      case kProxy:
        if (!velo::take_proxy_option("watch", optarg, route.proxy)) return 2;
        break;
      case kDirect:
        route.direct = true;
        break;
      case kNoNames:
        names = false;
        break;
      case 'h':
        print_help(stdout);
        return 0;
      default:
        std::fprintf(stderr, "velo watch: unknown or incomplete option '%s'\n", argv[optind - 1]);
        print_help(stderr);
        return 2;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "velo watch: unexpected argument '%s'\n", argv[optind]);
    return 2;
  }
  if (!velo::settle_search_route("watch", route)) return 2;

  // The stop signals are taken synchronously between searches: blocked here,
  // before the engine starts its thread, so that thread never takes them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  velo::UdpEngine engine;
  // The engine is started even on the relay route, so if it fails to start, watch exits 1 on any
  // route.
  if (!engine.start(route.proxy)) {
    std::fprintf(stderr, "velo watch: the search engine does not start: %s\n",
                 velo::UdpEngine::error_text().c_str());
    return 1;
  }
  // DeviceWatch keeps the previous state across iterations; update compares a new search with it
  // and returns the appeared, changed and vanished events.
  velo::DeviceWatch watch;
  // failing makes a run of failed searches print one message, then one "works again" message when
  // a search succeeds.
  bool failing = false;
  for (;;) {
    // Taken before the search, so that the interval runs from the start of one search to the start
    // of the next.
    const auto started = std::chrono::steady_clock::now();
    std::vector<veludps_module> found;
    std::string error;
    if (route.relays ? search_relays(*route.relays, names, found, error) : engine.search(names, found)) {
      if (failing) std::fprintf(stderr, "velo watch: searching works again\n");
      failing = false;
      // All events of one search carry the same timestamp.
      const std::string time = utc_now();
      for (const auto& event : watch.update(found))
        std::printf("%s\n", json ? velo::event_json(event, time).c_str()
                                 : (time + " " + velo::event_text(event)).c_str());
      // Flushed after every round so that a pipe or the journal sees the events at once, not when
      // a buffer fills.
      std::fflush(stdout);
    } else if (!failing) {
      // A failed search tells nothing about the devices: no event, one message until it works again.
      std::fprintf(stderr, "velo watch: search failed: %s\n",
                   route.relays ? error.c_str() : velo::UdpEngine::error_text().c_str());
      failing = true;
    }
    // Example: with an interval of 10 and a search that took 3.2 s, left is 6800 ms and the wait
    // is {6 s, 800000000 ns}; a search longer than the interval clamps to 0, so the next one
    // starts right after checking for a signal.
    const auto next = started + std::chrono::seconds(interval);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
    const long ms = std::max<long>(0, left.count());
    const timespec wait{ms / 1000, (ms % 1000) * 1'000'000};
    // sigtimedwait returns the signal number when SIGTERM or SIGINT is pending, which ends watch
    // with status 0; a timeout or an interruption returns -1, and the loop searches again.
    if (sigtimedwait(&stop, nullptr, &wait) > 0) return 0;
  }
}
