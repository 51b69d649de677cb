// setup-relay: owns UDP port 9999, sends the setup searches and requests out
// of every interface, and serves control clients on TCP port 1241.
#include <event2/event.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "Dispatch.h"
#include "Log.h"
#include "ServiceHost.h"
#include "UdpsNew.h"
#include "veloctrl/Control/Custom/Log.h"
#include "veloctrl/Control/Custom/Server.h"

namespace {

constexpr char kUsage[] =
    "usage: setup-relay [LOG-BASE]\n"
    "Relays the UDP setup searches and setup requests of Velo devices: owns UDP\n"
    "port 9999, broadcasts out of every interface, forwards the answers to UDP\n"
    "clients and serves control clients on TCP port 1241. Run by systemd as\n"
    "Velo_DCD2_srv.service; started by hand it runs in the foreground until\n"
    "SIGTERM or SIGINT.\n"
    "\n"
    "The log goes to standard output, to every control client and to a file:\n"
    "the program's path (or LOG-BASE when given) with the extension of its file\n"
    "name replaced by \".log\".\n";

}  // namespace

int main(int argc, char** argv) {
  const char* log_base = argv[0];
  if (argc > 1) {
    const bool help = !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h");
    if (help || argc > 2 || argv[1][0] == '-') {
      std::fputs(kUsage, help ? stdout : stderr);
      return help ? 0 : 2;
    }
    log_base = argv[1];
  }
  std::signal(SIGPIPE, SIG_IGN);
  relay::BlockStopSignals();
  relay::SetLogPath(relay::LogPathFor(log_base));
  veloctrl::SetLogSink([](veloctrl::LogClass log_class, std::string_view line) {
    relay::Log(static_cast<relay::LogClass>(log_class), "%.*s", static_cast<int>(line.size()), line.data());
  });
  event_base* loop = event_base_new();

  relay::Log(relay::LogClass::Information, "Start [%d.%d.%d]", 1, 1, 1);
  int status = 0;
  try {
    auto udps = std::make_unique<relay::TUdpsNew>(loop);
    // The server, its sessions and sockets live until the process ends.
    auto* server = new veloctrl::TServer(loop, relay::MakeDispatch(*udps));
    relay::SetLogBroadcast(
        [](void* context, const char* text, std::size_t length) {
          static_cast<veloctrl::TServer*>(context)->BroadcastLog(std::string_view(text, length - 1));
        },
        server);
    server->Listen();
    relay::RunService(loop);
    udps.reset();
  } catch (const std::runtime_error& error) {
    relay::Log(relay::LogClass::Error, "ERROR: %s", error.what());
    status = 1;
  }
  relay::Log(relay::LogClass::Information, "Bye!");
  return status;
}
