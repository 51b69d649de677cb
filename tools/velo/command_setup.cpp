// velo setup: writes new network parameters into one device found by MAC.

#include <cstdio>

#include "commands.h"
#include "device_setup.h"
#include "fleet_commands.h"
#include "setup_options.h"

namespace {

// fprintf fills the %s with the option text shared with velo relay setup.
void print_help(FILE* out) {
  std::fprintf(out,
               "usage: velo setup MAC [OPTIONS]\n"
               "Searches for the device with this MAC address and sends it new settings;\n"
               "settings not given keep the device's current values.\n\n"
               "%s"
               "  --login USER          log in as USER on devices that demand it; the password\n"
               "                        is asked on the terminal or read from standard input\n"
               "  --relay HOST[:PORT][,HOST[:PORT]...]\n"
               "                        search through these relays' control ports (TCP 1241)\n"
               "                        and send the setup through the relay that saw the device\n"
               "                        (default: the relays listed in ~/.config/velo/relays)\n"
               "  --proxy HOST[:PORT]   work through the setup relay's UDP port at HOST (9999)\n"
               "  -h, --help            show this help\n\n"
               "The device does not acknowledge a setup: velo waits 15 seconds while it\n"
               "applies it; 'velo find' then shows its new state.\n"
               "Exit status: 0 setup sent, 1 device not found or sending failed, 2 bad usage.\n",
               velo::kSetupOptionsHelp);
}

}  // namespace

int run_setup(int argc, char** argv) {
  velo::SetupArguments arguments;
  // parse_setup_arguments reads the MAC, the options and any help request; a status of 0 or more
  // ends the command with that code, and a negative one means it should go on.
  if (const int status = velo::parse_setup_arguments("setup", argc, argv, print_help, arguments); status >= 0)
    return status;
  // run_setup_command searches for the device, logs in when needed and sends the changes; its
  // return value is the exit status.
  return velo::run_setup_command("setup", arguments);
}
