#pragma once
// The commands over many relays' control ports, shared by `velo find` /
// `velo setup` (--relay) and `velo relay find` / `velo relay setup` (--server).

#include <optional>
#include <vector>

#include "module_output.h"
#include "relay_client.h"
#include "setup_options.h"

namespace velo {

// The relays file's list, empty when there is none; nothing after a message
// when it cannot be used.
std::optional<std::vector<ControlAddress>> default_relays();

// Lists the devices of every relay, merged; the exit status (3: some relays
// did not answer, the list is partial; 1: none did).
int find_through_relays(const char* command, const std::vector<ControlAddress>& servers, OutputFormat format,
                        bool names);

// A setup as `velo setup` and `velo defaults` run it: through the relays'
// control ports (--relay, or the relays file when neither --relay nor --proxy
// is given), else through the SDK's engine. The exit status.
int run_setup_command(const char* command, const SetupArguments& arguments);

// Finds the device through the relays and sets it up through the relay that saw it; the exit status.
int setup_through_relays(const char* command, const std::vector<ControlAddress>& servers,
                         const SetupArguments& arguments);

}  // namespace velo
