// velo-devsim: a simulated fleet of devices for tests and the demo.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "fleet.h"
#include "packet.h"
#include "simulator.h"

namespace {

const char kUsage[] =
    "usage: velo-devsim [OPTIONS]\n"
    "Simulates a fleet of devices: answers UDP setup searches on port 9999, applies\n"
    "setup requests, serves /values.xml and /setup.xml and the TCP setup console.\n"
    "Every device needs its IPv4 address on an interface of the network namespace\n"
    "it runs in (see lab/). Prints \"ready N devices\" once every socket is open;\n"
    "reads the commands \"state\" (prints the fleet as JSON), \"change MAC {FIELDS}\" (a\n"
    "device takes fields as a fleet file gives them) and \"quit\" from a pipe on\n"
    "standard input; reports setups and renames on standard output.\n"
    "\n"
    "fleet:\n"
    "  --count N             devices, 1 to 5000 (default 1)\n"
    "  --seed S              varies addresses, types, versions and ports (default 1)\n"
    "  --types LIST          type codes to cycle through, e.g. 2,7,13,31 (default 0-26 and 31)\n"
    "  --auth-every K        every K-th type-31 device requires a login (default 0: none)\n"
    "  --delay-spread MS     each device answers after 0..MS milliseconds (default 0)\n"
    "  --answer-copies N     each device answers every search N times (default 1)\n"
    "  --http-mode MODE      normal, no-name, huge, silent, off, unauthorized, forbidden,\n"
    "                        not-found, server-error, truncated or prefixed (default normal)\n"
    "  --first-ip ADDR       address of the first device (default 10.77.1.0)\n"
    "  --mask MASK           network mask of the devices (default 255.255.0.0)\n"
    "  --gateway ADDR        their gateway (default 10.77.0.2)\n"
    "  --fleet FILE          JSON file with these settings by name (count, seed, types,\n"
    "                        auth_every, delay_spread_ms, answer_copies, http_mode,\n"
    "                        first_ip, mask, gateway) and \"devices\": per-device fields;\n"
    "                        options on the command line take precedence\n"
    "  --search-key K0,K1,K2,K3  the installation's search key, four hexadecimal words\n"
    "\n"
    "running:\n"
    "  --state-file FILE     keep the fleet's current state in FILE (JSON)\n"
    "  --log FILE            log what the devices receive to FILE (default standard error)\n"
    "  --quiet               do not log\n"
    "  --udp-only            no web servers or consoles (for very large fleets)\n"
    "  --udp-port P          UDP port to listen on (default 9999)\n"
    "  --describe            print the fleet as JSON and exit without opening sockets\n"
    "  --help                show this help\n";

// Every command-line or startup error ends the process with status 2 and a prefixed message on
// standard error.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "velo-devsim: %s\n", message.c_str());
  std::exit(2);
}

// Rejects empty text, trailing characters ("12x") and values out of range (errno ERANGE). Signs
// and leading blanks pass, and ranges are left to fleet_from_json.
long long whole(const char* option, const char* text) {
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(text, &end, 10);
  if (errno || end == text || *end) fail(std::string(option) + ": not a whole number: " + text);
  return value;
}

veludps_tea_key parse_key(const char* text) {
  veludps_tea_key key = vel::udps::default_search_key();
  unsigned k[4];
  char tail;
  // The trailing %c catches extra text: "1,2,3,4" scans 4 fields, while "1,2,3,4x" scans 5 and
  // fails.
  if (std::sscanf(text, "%x,%x,%x,%x%c", &k[0], &k[1], &k[2], &k[3], &tail) != 4)
    fail("--search-key: expected four hexadecimal words separated by commas");
  key.k0 = k[0], key.k1 = k[1], key.k2 = k[2], key.k3 = k[3];
  return key;
}

// Each device may hold an HTTP and a console listener plus its connections, so the soft descriptor
// limit is raised to the hard limit. A refusal is ignored.
void raise_file_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // settings holds the --fleet file and overrides holds the command-line values. They are merged
  // after parsing, so the command line wins whatever the order of the options.
  nlohmann::json settings = nlohmann::json::object();
  nlohmann::json overrides = nlohmann::json::object();
  devsim::SimulatorOptions options;
  options.search_key = vel::udps::default_search_key();
  std::string log_file;
  bool quiet = false, describe = false;

  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (option == "--quiet") { quiet = true; continue; }
    if (option == "--udp-only") { options.udp_only = true; continue; }
    if (option == "--describe") { describe = true; continue; }
    // Every option not handled above takes a value, so a last argument without one fails here.
    if (i + 1 >= argc) fail("unknown option or missing value: " + option + " (see --help)");
    const char* value = argv[++i];
    // argv[i - 1] is the option's own text, used in whole's error message.
    if (option == "--count") overrides["count"] = whole(argv[i - 1], value);
    else if (option == "--seed") overrides["seed"] = whole(argv[i - 1], value);
    else if (option == "--auth-every") overrides["auth_every"] = whole(argv[i - 1], value);
    else if (option == "--delay-spread") overrides["delay_spread_ms"] = whole(argv[i - 1], value);
    else if (option == "--answer-copies") overrides["answer_copies"] = whole(argv[i - 1], value);
    else if (option == "--http-mode") overrides["http_mode"] = value;
    else if (option == "--first-ip") overrides["first_ip"] = value;
    else if (option == "--mask") overrides["mask"] = value;
    else if (option == "--gateway") overrides["gateway"] = value;
    else if (option == "--types") {
      nlohmann::json types = nlohmann::json::array();
      std::stringstream list(value);
      // For example, "2,7,31" becomes [2, 7, 31], while an empty element such as "2,,7" fails as
      // not a whole number.
      for (std::string code; std::getline(list, code, ',');) types.push_back(whole("--types", code.c_str()));
      overrides["types"] = types;
    } else if (option == "--fleet") {
      std::ifstream in(value);
      if (!in) fail(std::string("cannot read ") + value + ": " + std::strerror(errno));
      try {
        // A later --fleet replaces the file read by an earlier one.
        settings = nlohmann::json::parse(in);
      } catch (const std::exception& e) {
        fail(std::string(value) + ": " + e.what());
      }
    } else if (option == "--search-key") options.search_key = parse_key(value);
    else if (option == "--state-file") options.state_file = value;
    else if (option == "--log") log_file = value;
    else if (option == "--udp-port") options.udp_port = uint16_t(whole(argv[i - 1], value));
    else fail("unknown option " + option + " (see --help)");
  }

  std::vector<devsim::Device> fleet;
  try {
    // Overrides replace the file's keys of the same name. They are merged only when the file holds
    // a JSON object.
    if (settings.is_object()) settings.update(overrides);
    // Default-constructed options serve as the base for every key the JSON leaves out.
    fleet = devsim::fleet_from_json(settings, devsim::FleetOptions{});
  } catch (const std::exception& e) {
    fail(e.what());
  }
  if (describe) {
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& d : fleet) devices.push_back(devsim::device_to_json(d));
    // The replace handler prints invalid UTF-8 in names with replacement characters instead of
    // throwing during the dump.
    std::printf("%s\n", nlohmann::json{{"devices", devices}}
                            .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                            .c_str());
    return 0;
  }

  // --quiet wins over --log. With neither, the log stays at the SimulatorOptions default.
  if (quiet) options.log = nullptr;
  else if (!log_file.empty()) {
    // Opened for appending, so consecutive runs share one log.
    options.log = std::fopen(log_file.c_str(), "a");
    if (!options.log) fail("cannot open " + log_file + ": " + std::strerror(errno));
  }
  // The limit is raised before the simulator opens any socket.
  raise_file_limit();
  try {
    // Socket failures thrown while run opens the fleet's sockets reach fail and exit with status
    // 2.
    devsim::Simulator simulator(std::move(fleet), options);
    simulator.run();
  } catch (const std::exception& e) {
    fail(e.what());
  }
  // Reached after "quit", SIGTERM or SIGINT stops the loop.
  return 0;
}
