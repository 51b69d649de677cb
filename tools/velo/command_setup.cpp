// velo setup: writes new network parameters into one device found by MAC.

#include <arpa/inet.h>
#include <getopt.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "commands.h"
#include "device_setup.h"

namespace {

void print_help(FILE* out) {
  std::fputs(
      "usage: velo setup MAC [OPTIONS]\n"
      "Searches for the device with this MAC address and sends it new settings;\n"
      "settings not given keep the device's current values.\n\n"
      "  --ip ADDRESS          new IP address\n"
      "  --mask MASK           new network mask\n"
      "  --gateway ADDRESS     new default gateway\n"
      "  --port PORT           new data port (1-65535)\n"
      "  --name NAME           new device name (at most 99 bytes)\n"
      "  --filter IP/MASK      IP access filter (0.0.0.0/0.0.0.0 lets every host in)\n"
      "  --dhcp on|off         DHCP\n"
      "  --tea on|off          TEA authorisation\n"
      "  --nvt on|off          NVT\n"
      "  --tcp-setup on|off    TCP setup console\n"
      "  --login USER          log in as USER on devices that demand it; the password\n"
      "                        is asked on the terminal or read from standard input\n"
      "  --relay HOST[:PORT]   work through the setup relay at HOST\n"
      "  -h, --help            show this help\n\n"
      "The device does not acknowledge a setup: velo waits 15 seconds while it\n"
      "applies it; 'velo find' then shows its new state.\n"
      "Exit status: 0 setup sent, 1 device not found or sending failed, 2 bad usage.\n",
      out);
}

bool valid_address(const char* text) {
  in_addr a{};
  return inet_pton(AF_INET, text, &a) == 1;
}

std::optional<bool> parse_switch(std::string_view text) {
  if (text == "on") return true;
  if (text == "off") return false;
  return std::nullopt;
}

}  // namespace

int run_setup(int argc, char** argv) {
  enum { kIp = 1, kMask, kGateway, kPort, kName, kFilter, kDhcp, kTea, kNvt, kTcpSetup, kLogin, kRelay };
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
                            {"help", no_argument, nullptr, 'h'},
                            {nullptr, 0, nullptr, 0}};
  velo::SetupChanges changes;
  std::optional<velo::RelayAddress> relay;
  std::optional<std::string> user;
  const auto usage = [](const char* what, const char* value) {
    std::fprintf(stderr, "velo setup: %s '%s'\n", what, value);
    return 2;
  };
  opterr = 0;
  // Options may come before or after the MAC.
  for (int c; (c = getopt_long(argc, argv, "h", options, nullptr)) != -1;) {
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
        user = optarg;
        break;
      case kRelay:
        relay = velo::parse_relay(value);
        if (!relay) return usage("bad relay address (expected HOST or HOST:PORT):", optarg);
        break;
      case 'h':
        print_help(stdout);
        return 0;
      default:
        std::fprintf(stderr, "velo setup: unknown or incomplete option '%s'\n", argv[optind - 1]);
        print_help(stderr);
        return 2;
    }
  }
  if (optind != argc - 1) {
    std::fprintf(stderr, "velo setup: give exactly one MAC address\n");
    print_help(stderr);
    return 2;
  }
  const auto mac = velo::normalise_mac(argv[optind]);
  if (!mac) return usage("not a MAC address:", argv[optind]);
  if (!changes.ip && !changes.mask && !changes.gateway && !changes.port && !changes.name &&
      !changes.filter_ip && !changes.dhcp && !changes.tea && !changes.nvt && !changes.tcp_setup) {
    std::fprintf(stderr, "velo setup: nothing to change (see velo setup --help)\n");
    return 2;
  }
  return velo::run_device_setup("setup", *mac, relay, user, changes);
}
