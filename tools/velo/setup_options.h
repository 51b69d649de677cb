#pragma once
// The settings of `velo setup` on the command line, shared by every command
// that sets a device up (directly or through the relay's control port).

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "device_setup.h"
#include "relay_client.h"
#include "udp_engine.h"

namespace velo {

struct SetupArguments {
  std::string mac;  // normalised: upper case, colons
  SetupChanges changes;
  std::optional<std::vector<ControlAddress>> relays;  // --relay: control ports
  std::optional<RelayAddress> proxy;                  // --proxy: a relay's UDP port
  std::optional<std::string> user;
};

// The options of `velo setup` as `--help` lists them.
extern const char* const kSetupOptionsHelp;

// Parses "MAC [OPTIONS]" (options before or after the MAC). Returns -1 when
// the arguments are complete; otherwise the exit status: 0 after printing
// the help (`help`), 2 after a message on standard error naming `command`.
int parse_setup_arguments(const char* command, int argc, char** argv, void (*help)(FILE*),
                          SetupArguments& out);

}  // namespace velo
