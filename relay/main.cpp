// setup-relay: owns UDP port 9999, sends the setup searches and requests out
// of every interface, and serves control clients on TCP port 1241.
#include <arpa/inet.h>
#include <event2/event.h>
#include <sys/resource.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Dispatch.h"
#include "Log.h"
#include "ServiceHost.h"
#include "UdpsNew.h"
#include "veloctrl/Control/Custom/Log.h"
#include "veloctrl/Control/Custom/Server.h"

namespace {

constexpr char kUsage[] =
    "usage: setup-relay [OPTIONS] [LOG-BASE]\n"
    "Relays the UDP setup searches and setup requests of Velo devices: owns UDP\n"
    "port 9999, broadcasts out of every interface, forwards the answers to UDP\n"
    "clients and serves control clients on TCP port 1241. Run by systemd as\n"
    "Velo_DCD2_srv.service; started by hand it runs in the foreground until\n"
    "SIGTERM or SIGINT.\n"
    "\n"
    "  --udp-clients loopback|any   who may send proxy searches and setups to UDP\n"
    "                               port 9999 (default loopback: programs on this\n"
    "                               machine). 'any' lets every host of every\n"
    "                               attached network search and re-address devices\n"
    "                               through the relay, and a forged source address\n"
    "                               makes the relay send device answers to a victim.\n"
    "  --control-listen ADDRESS[:PORT]\n"
    "                               the control port's address (default\n"
    "                               0.0.0.0:1241). It takes setups without any\n"
    "                               authentication: limit who may reach it.\n"
    "  --max-sessions N             control sessions open at once (default 256);\n"
    "                               a connection over the limit is closed at once.\n"
    "\n"
    "The log goes to standard output, to every control client and to a file:\n"
    "the program's path (or LOG-BASE when given) with the extension of its file\n"
    "name replaced by \".log\"; at 10 MiB it is renamed to \".log.1\".\n";

struct Arguments {
  const char* log_base = nullptr;
  relay::UdpsOptions udps;
  std::string control_address = "0.0.0.0";
  std::uint16_t control_port = veloctrl::TServer::kDefaultPort;
  std::size_t max_sessions = 256;
};

// Accepts only text that is wholly a number of the type and at least min, and writes out only on
// success: for uint16_t, "70000" fails as out of range, "80x" as trailing text, "0" with min 1 as
// too small.
template <typename Number>
bool ParseNumber(std::string_view text, Number& out, Number min) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < min) return false;
  out = value;
  return true;
}

// ADDRESS or ADDRESS:PORT, a dotted IPv4 address.
bool ParseListen(std::string_view text, Arguments& arguments) {
  const auto colon = text.find(':');
  const std::string address(text.substr(0, colon));
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  if (colon != std::string_view::npos &&
      !ParseNumber<std::uint16_t>(text.substr(colon + 1), arguments.control_port, 1))
    return false;
  arguments.control_address = address;
  return true;
}

// 0 to run, else the exit status (help printed, or a usage error).
int ParseArguments(int argc, char** argv, Arguments& arguments) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    // Help returns -1, which main turns into exit status 0.
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return -1;
    }
    const bool takes_value =
        option == "--udp-clients" || option == "--control-listen" || option == "--max-sessions";
    // A value option given as the last argument has no value and falls through to the usage error
    // below.
    if (takes_value && i + 1 < argc) {
      const std::string_view value = argv[++i];
      bool good = true;
      if (option == "--udp-clients") {
        good = value == "any" || value == "loopback";
        // The flag is set even for a bad value, but that value ends the program with status 2.
        arguments.udps.udp_clients_any = value == "any";
      } else if (option == "--control-listen") {
        good = ParseListen(value, arguments);
      } else {
        good = ParseNumber<std::size_t>(value, arguments.max_sessions, 1);
      }
      if (good) continue;
      // i was already advanced past the option, so argv[i - 1] names the option.
      std::fprintf(stderr, "setup-relay: bad value for %s: %.*s\n", argv[i - 1],
                   static_cast<int>(value.size()), value.data());
      return 2;
    }
    // An unknown dash option or a second positional argument prints the usage to stderr.
    if (takes_value || option.starts_with("-") || arguments.log_base) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    arguments.log_base = argv[i];
  }
  return 0;
}

// Every session, the log file and the interface list each take a
// descriptor: the soft limit (often 1024) is raised to the hard one.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    // A failure is ignored; the program runs on with the old limit.
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  // A nonzero status ends at once: -1 from help exits with 0, 2 from a usage error with 2.
  if (const int status = ParseArguments(argc, argv, arguments)) return status < 0 ? 0 : status;
  // With SIGPIPE ignored, writing to a control client that has closed fails with EPIPE instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  relay::BlockStopSignals();
  RaiseDescriptorLimit();
  // The log path is set before anything is logged, from LOG-BASE or else the program's own path.
  relay::SetLogPath(relay::LogPathFor(arguments.log_base ? arguments.log_base : argv[0]));
  // Lines logged by the veloctrl library go into the relay's log, with their class cast across.
  veloctrl::SetLogSink([](veloctrl::LogClass log_class, std::string_view line) {
    relay::Log(static_cast<relay::LogClass>(log_class), "%.*s", static_cast<int>(line.size()), line.data());
  });
  event_base* loop = event_base_new();

  relay::Log(relay::LogClass::Information, "Start [%d.%d.%d]", 1, 1, 1);
  int status = 0;
  try {
    // Its constructor throws std::runtime_error when port 9999 cannot be set up; the catch below
    // turns that into exit status 1.
    auto udps = std::make_unique<relay::TUdpsNew>(loop, arguments.udps);
    // The server, its sessions and sockets live until the process ends.
    auto* server = new veloctrl::TServer(loop, relay::MakeDispatch(*udps), arguments.control_port,
                                         arguments.control_address);
    // Set before Listen, so the limit holds from the first connection.
    server->set_max_sessions(arguments.max_sessions);
    // Every log line from here on also goes to the connected control clients, passed with one
    // character less than the given length.
    relay::SetLogBroadcast(
        [](void* context, const char* text, std::size_t length) {
          static_cast<veloctrl::TServer*>(context)->BroadcastLog(std::string_view(text, length - 1));
        },
        server);
    server->Listen();
    relay::RunService(loop);
    // The relay socket is destroyed before the final log line, freeing its events while the loop
    // still exists.
    udps.reset();
  } catch (const std::runtime_error& error) {
    relay::Log(relay::LogClass::Error, "ERROR: %s", error.what());
    status = 1;
  }
  relay::Log(relay::LogClass::Information, "Bye!");
  return status;
}
