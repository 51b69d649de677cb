/*
 * Parses the command line of a device setup into SetupArguments: each option is checked as it is
 * read and stored in SetupChanges or in the login and route fields, and exactly one MAC must
 * remain. The first bad value ends parsing with status 2, --help returns 0, and a complete parse
 * returns -1 so the caller goes on.
 */
#include "setup_options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <charconv>
#include <cstring>
#include <string_view>

#include "relay_fleet.h"

namespace velo {
namespace {

bool valid_address(const char* text) {
  in_addr a{};
  // inet_pton with AF_INET takes only dotted-quad text, so "10.1" or a host name is refused.
  return inet_pton(AF_INET, text, &a) == 1;
}

std::optional<bool> parse_switch(std::string_view text) {
  // Only the exact lowercase words pass; "On" or "yes" do not.
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

}  // namespace

const char* const kSetupOptionsHelp =
    "  --ip ADDRESS          new IP address\n"
    "  --mask MASK           new network mask\n"
    "  --gateway ADDRESS     new default gateway\n"
    "  --port PORT           new data port (1-65535)\n"
    "  --name NAME           new device name (at most 99 bytes)\n"
    "  --filter IP/MASK      IP access filter (0.0.0.0/0.0.0.0 lets every host in)\n"
    "  --dhcp on|off         DHCP\n"
    "  --tea on|off          TEA authorisation\n"
    "  --nvt on|off          NVT\n"
    "  --tcp-setup on|off    TCP setup console\n";

int parse_setup_arguments(const char* command, int argc, char** argv, void (*help)(FILE*),
                          SetupArguments& out) {
  // Starting at 1 keeps the option codes apart from 0, from 'h' and from the '?' getopt_long
  // returns for errors.
  enum {
    kIp = 1,
    kMask,
    kGateway,
    kPort,
    kName,
    kFilter,
    kDhcp,
    kTea,
    kNvt,
    kTcpSetup,
    kLogin,
    kRelay,
    kProxy
  };
  const option options[] = {{"ip", required_argument, nullptr, kIp},
                            {"mask", required_argument, nullptr, kMask},
                            {"gateway", required_argument, nullptr, kGateway},
                            {"port", required_argument, nullptr, kPort},
                            {"name", required_argument, nullptr, kName},
                            {"filter", required_argument, nullptr, kFilter},
                            {"dhcp", required_argument, nullptr, kDhcp},
                            {"tea", required_argument, nullptr, kTea},
                            {"nvt", required_argument, nullptr, kNvt},
                            {"tcp-setup", required_argument, nullptr, kTcpSetup},
                            {"login", required_argument, nullptr, kLogin},
                            {"relay", required_argument, nullptr, kRelay},
                            {"proxy", required_argument, nullptr, kProxy},
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};
  SetupChanges& changes = out.changes;
  const auto usage = [command](const char* what, const char* value) {
    std::fprintf(stderr, "velo %s: %s '%s'\n", command, what, value);
    return 2;
  };
  // Silences getopt's own messages; unknown options and missing values come back as '?' and are
  // reported in the default case.
  opterr = 0;
  // Options may come before or after the MAC.
  for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
    // optarg is null for --help, so value is the empty view there.
    const std::string_view value = optarg ? optarg : "";
    switch (c) {
      case kIp:
      case kMask:
      case kGateway:
        if (!valid_address(optarg)) return usage("not an IPv4 address:", optarg);
        (c == kIp ? changes.ip : c == kMask ? changes.mask : changes.gateway) = optarg;
        break;
      case kPort: {
        unsigned port = 0;
        // from_chars into unsigned refuses a sign and the end check refuses trailing text: "80"
        // passes, "80x", "-1", "0" and "70000" do not.
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), port);
        if (ec != std::errc() || end != value.data() + value.size() || port < 1 || port > 65535)
          return usage("not a port (1-65535):", optarg);
        changes.port = static_cast<uint16_t>(port);
        break;
      }
      case kName:
        if (value.size() > 99) return usage("name longer than 99 bytes:", optarg);
        changes.name = optarg;
        break;
      case kFilter: {
        const size_t slash = value.find('/');
        const std::string ip(value.substr(0, slash));
        const std::string mask(slash == std::string_view::npos ? "" : value.substr(slash + 1));
        if (!valid_address(ip.c_str()) || !valid_address(mask.c_str())) return usage("not IP/MASK:", optarg);
        changes.filter_ip = ip;
        changes.filter_mask = mask;
        break;
      }
      case kDhcp:
      case kTea:
      case kNvt:
      case kTcpSetup: {
        const auto on = parse_switch(value);
        if (!on) return usage("expected on or off, got", optarg);
        (c == kDhcp  ? changes.dhcp
         : c == kTea ? changes.tea
         : c == kNvt ? changes.nvt
                     : changes.tcp_setup) = on;
        break;
      }
      case kLogin:
        out.user = optarg;
        break;
      case kRelay:
        out.relays = parse_relay_list(value);
        if (!out.relays) return usage("bad relay address (expected HOST[:PORT][,HOST[:PORT]...]):", optarg);
        break;
      case kProxy:
        out.proxy = parse_relay(value);
        if (!out.proxy) return usage("bad relay address (expected HOST or HOST:PORT):", optarg);
        break;
      case 'h':
        help(stdout);
        return 0;
      default:
        // optind has already moved past the offending word, so argv[optind - 1] is that word.
        std::fprintf(stderr, "velo %s: unknown or incomplete option '%s'\n", command, argv[optind - 1]);
        help(stderr);
        return 2;
    }
  }
  // After permutation the one non-option sits last; none or several leave optind elsewhere.
  if (optind != argc - 1) {
    std::fprintf(stderr, "velo %s: give exactly one MAC address\n", command);
    help(stderr);
    return 2;
  }
  const auto mac = normalise_mac(argv[optind]);
  if (!mac) return usage("not a MAC address:", argv[optind]);
  // --login, --relay and --proxy alone change nothing; filter_mask needs no test because it is
  // only ever set together with filter_ip.
  if (!changes.ip && !changes.mask && !changes.gateway && !changes.port && !changes.name &&
      !changes.filter_ip && !changes.dhcp && !changes.tea && !changes.nvt && !changes.tcp_setup) {
    std::fprintf(stderr, "velo %s: nothing to change (see velo %s --help)\n", command, command);
    return 2;
  }
  out.mac = *mac;
  return -1;
}

}  // namespace velo
